#include "support/filter_library.h"

#include "mpeg12_decoder_filter.h"
#include "mpeg_encoder_filter.h"

namespace graphtest {

namespace {

// As a class factory does: the result starts as success, a failure discards the object.
Ref<IBaseFilter> FromFactoryFunction(CUnknown* (*create)(IUnknown*, HRESULT*)) {
    HRESULT hr = S_OK;
    CUnknown* object = create(nullptr, &hr);
    Ref<IBaseFilter> filter;
    EXPECT_EQ(hr, S_OK);
    if (!object)
        return filter;
    auto* unknown = reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(object));
    unknown->AddRef();
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(unknown->QueryInterface(IID_IBaseFilter, filter.OutVoid()), S_OK);
    }
    unknown->Release();
    return filter;
}

}  // namespace

Ref<IBaseFilter> MakeEncoder() { return FromFactoryFunction(VantorMpeg2VideoEncoder::CreateInstance); }

Ref<IBaseFilter> MakeDecoder() { return FromFactoryFunction(CVantorMpeg12Decoder::CreateInstance); }

}  // namespace graphtest
