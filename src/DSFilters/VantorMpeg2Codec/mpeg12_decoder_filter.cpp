/*
 * Makes the decoder filter and hands its base class one MPEG-1/2 codec object to select;
 * CreateInstance allocates the filter, and the constructor answers through `result` whether a
 * decoder is current afterwards.
 */
#include "mpeg12_decoder_filter.h"

#include <new>

#include "codec/codec_ids.h"
#include "decoder/mpeg12_decoder.h"

CUnknown* CVantorMpeg12Decoder::CreateInstance(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CVantorMpeg12Decoder(outer, result);
    if (!filter && result)
        *result = E_OUTOFMEMORY;
    return filter;
}

CVantorMpeg12Decoder::CVantorMpeg12Decoder(IUnknown* outer, HRESULT* result)
    : CVantorDShowBaseVideoDecoder(L"Vantor Mpeg2 Decoder", outer) {
    HRESULT created = S_OK;
    // The object can exist and still report failure in `created`, so both are tested. After a
    // failed allocation the delete below gets null, which does nothing.
    auto* decoder = new (std::nothrow) CVantorIUMCMpeg12Decoder(this, &created);
    if (decoder && SUCCEEDED(created)) {
        AddDecoder(decoder);
    } else {
        delete decoder;
    }
    SelectDecoder(CODECID_VantorMpeg12DecoderI);
    CAutoLock lock(&m_csFilter);
    if (result)
        *result = m_pCurrentDecoder ? S_OK : E_FAIL;
}

CVantorMpeg12Decoder::~CVantorMpeg12Decoder() = default;

HRESULT CVantorMpeg12Decoder::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IVantorMpeg2VideoDecoder))
        return GetInterface(static_cast<IUnknown*>(static_cast<IVantorMpeg2VideoDecoder*>(this)), object);
    return CVantorDShowBaseVideoDecoder::NonDelegatingQueryInterface(riid, object);
}
