// CVantorMpeg12Decoder: the "Vantor Mpeg2 Decoder" filter, the decoder filter
// base with the MPEG-1/2 decoder codec object.
#pragma once

#include "VantorMpeg2Codec.h"
#include "dshow_base_video_decoder.h"

class CVantorMpeg12Decoder : public CVantorDShowBaseVideoDecoder, public IVantorMpeg2VideoDecoder {
public:
    // The class factory's creation function: null and E_OUTOFMEMORY when the
    // object cannot be allocated; otherwise the object, with `result` telling
    // whether its codec object exists (E_FAIL: the factory destroys it).
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    CVantorMpeg12Decoder(IUnknown* outer, HRESULT* result);
    ~CVantorMpeg12Decoder() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;
};
