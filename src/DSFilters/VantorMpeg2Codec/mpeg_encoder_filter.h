// VantorMpeg2VideoEncoder: the "Vantor Mpeg2 Encoder" filter: the encoder filter
// base with the MPEG-1/2 encoder codec object, and the settings interfaces
// through which an application chooses the stream type and sets the encoder's
// main values, also through ICodecAPI (encoder_codec_api.h). Every value
// lives in the settings of the current codec object; IPersistStream saves and
// restores them (layout in encoder_persist.h).
#pragma once

#include <ocidl.h>

#include "VantorMpeg2Codec.h"
#include "dshow_base_video_encoder.h"
#include "encoder/encoder_settings.h"
#include "encoder_codec_api.h"

struct EncoderPersistedSettings;

class VantorMpeg2VideoEncoder : public CVantorDShowBaseVideoEncoder,
                                public IVantorMpeg2VideoEncoder,
                                public IVantorBaseRateControlInfo,
                                public IPersistStream,
                                public ISpecifyPropertyPages {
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

    // IPersist (both through IBaseFilter and IPersistStream): the filter's CLSID.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    // IPersistStream. Load follows the setters' rules (E_ACCESSDENIED unless
    // stopped) and changes nothing unless the whole stream is sound; Save works
    // in any state. IsDirty is S_OK after a change through a setter since the
    // last Load or clearing Save.
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;

    // ISpecifyPropertyPages: the one page of encoder_property_page.h, in task
    // memory the caller frees.
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

private:
    friend class VantorEncoderCodecApi;

    // Selects the stream type's codec object and resets its settings to the
    // type's values; E_FAIL leaves the filter without a current codec object.
    HRESULT SwitchStreamType(UMC::StreamType type);
    // A copy of what Save writes, and the change count it reflects.
    HRESULT SnapshotSettings(EncoderPersistedSettings* saved, uint64_t* changes);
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

    // Counts the setters' changes; the settings are clean while it equals the
    // count that the last Load or clearing Save saw. Under the filter lock.
    uint64_t settingsChanges_ = 0;
    uint64_t cleanChanges_ = 0;
    VantorEncoderCodecApi codecApi_{*this};
};
