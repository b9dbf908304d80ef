// VantorMpeg2VideoEncoder: the "Vantor Mpeg2 Encoder" filter: the encoder filter
// base with the MPEG-1/2 encoder codec object, and the settings interfaces
// through which an application chooses the stream type and sets the encoder's
// main values. Every value lives in the settings of the current codec object.
#pragma once

#include "VantorMpeg2Codec.h"
#include "dshow_base_video_encoder.h"
#include "encoder/encoder_settings.h"

class VantorMpeg2VideoEncoder : public CVantorDShowBaseVideoEncoder,
                                public IVantorMpeg2VideoEncoder,
                                public IVantorBaseRateControlInfo {
public:
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    VantorMpeg2VideoEncoder(IUnknown* outer, HRESULT* result);
    ~VantorMpeg2VideoEncoder() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // IVantorMpeg2VideoEncoder
    HRESULT STDMETHODCALLTYPE SetStreamType(LONG type) override;
    HRESULT STDMETHODCALLTYPE GetStreamType(LONG* type) override;
    HRESULT STDMETHODCALLTYPE SetReserved1(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved1(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved2(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved2(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetBitRate(ULONG rate) override;
    HRESULT STDMETHODCALLTYPE GetBitRate(LONG* rate) override;
    HRESULT STDMETHODCALLTYPE SetReferenceDistance(LONG distance) override;
    HRESULT STDMETHODCALLTYPE GetReferenceDistance(LONG* distance) override;
    HRESULT STDMETHODCALLTYPE SetGopLength(LONG length) override;
    HRESULT STDMETHODCALLTYPE GetGopLength(LONG* length) override;
    HRESULT STDMETHODCALLTYPE SetReserved3(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved3(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved4(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved4(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved5(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved5(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved6(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved6(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetRateControlMode(LONG mode) override;
    HRESULT STDMETHODCALLTYPE GetRateControlMode(LONG* mode) override;
    HRESULT STDMETHODCALLTYPE SetReserved7(LONG, LONG, LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved7(LONG*, LONG*, LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved8(LONG, LONG, LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved8(LONG*, LONG*, LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved9(LONG, LONG, LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved9(LONG*, LONG*, LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved10(LONG, LONG, LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved10(LONG*, LONG*, LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved11(LONG, LONG, LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved11(LONG*, LONG*, LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved12(LONG, LONG, LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved12(LONG*, LONG*, LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved13(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved13(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetLabel(BSTR text) override;
    HRESULT STDMETHODCALLTYPE GetLabel(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SetReserved14(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved14(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved15(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved15(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved16(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved16(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved17(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved17(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved18(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved18(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved19(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved19(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved20(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved20(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved21(LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved21(LONG*) override;
    HRESULT STDMETHODCALLTYPE SetReserved22(LONG, LONG) override;
    HRESULT STDMETHODCALLTYPE GetReserved22(LONG*, LONG*) override;

    // IVantorBaseRateControlInfo
    HRESULT STDMETHODCALLTYPE GetControlMode(LONG* mode) override;
    HRESULT STDMETHODCALLTYPE GetQualityLevel(LONG* level) override;
    HRESULT STDMETHODCALLTYPE GetTargetBitRate(LONG* rate) override;
    HRESULT STDMETHODCALLTYPE GetMaxBitRate(LONG* rate) override;
    HRESULT STDMETHODCALLTYPE GetKeyFrameInterval(LONG* interval) override;

private:
    // The settings of the current codec object, when it is one of ours.
    CVantorMpeg12EncoderSettings* KnownSettings();
    // The rules every method follows: the filter lock, setters only while
    // stopped, E_NOTIMPL without a known current codec object.
    template <typename Body>
    HRESULT Setter(Body body);
    template <typename Body>
    HRESULT Getter(Body body);
    HRESULT ReservedSetter();
    HRESULT ReservedGetter();
};
