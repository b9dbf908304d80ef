/*
 * Turns the input media type into start parameters for the decoding engine. PrepareParams has
 * ExtractSequenceHeader copy the sequence header out of the type's extra data, wraps that copy in
 * sequenceHeaderData and points engineInitParams at it. A header that cannot be extracted is only
 * flagged, while an unsupported format type fails the call.
 */
#include "decoder/decoder_settings.h"

#include <cstring>

#include "mpeg/start_codes.h"

namespace mpeg = vantor::mpeg;

HRESULT CVantorMpeg12DecoderSettings::ExtractSequenceHeader(const BYTE* bytes, DWORD length) {
    sequenceHeaderBytes.Free();
    if (!bytes)
        return E_POINTER;
    if (length < 8)
        return E_INVALIDARG;
    int64_t start = -1;
    DWORD end = length;
    // Only start codes with a byte after them count: the last four bytes alone
    // make no header.
    const size_t searched = length - 1;
    for (size_t p = mpeg::FindStartCode(bytes, searched); p != mpeg::kNoStartCode;
         p = mpeg::FindStartCode(bytes, searched, p + 1)) {
        const uint8_t code = bytes[p + 3];
        if (code == mpeg::kSequenceHeaderCode) {
            // A later sequence header replaces an earlier one: with headers at 0 and 40 and a
            // group at 100, bytes 40 to 99 are kept.
            start = static_cast<int64_t>(p);
        } else if (code == mpeg::kGroupStartCode || code == mpeg::kPictureStartCode) {
            // Picture data never belongs to the header: without group headers
            // (optional in MPEG-2) a picture start code ends it as well.
            end = static_cast<DWORD>(p);
            // Stopping here also keeps start below end, so the size cannot wrap.
            break;
        }
    }
    if (start < 0)
        return E_INVALIDARG;
    const uint32_t size = end - static_cast<DWORD>(start);
    // Reserves the full size first, so the append does not have to grow the block.
    HRESULT hr = sequenceHeaderBytes.Reserve(size);
    if (FAILED(hr))
        return hr;
    hr = sequenceHeaderBytes.Append(static_cast<int32_t>(size), bytes + start);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CVantorMpeg12DecoderSettings::PrepareParams(const CEMMediaType* inputType, CDecoderOutputStage*) {
    sequenceHeaderMissing = 0;
    if (!inputType || !inputType->GetBitmapInfoHeader())
        return E_POINTER;
    if (FAILED(ExtractSequenceHeader(inputType->GetExtraData(), inputType->GetExtraDataSize())))
        sequenceHeaderMissing = 1;
    // Checked after the extraction, so on E_INVALIDARG the header bytes and the missing flag
    // already describe the new type.
    if (!IsEqualGUID(inputType->formattype, FORMAT_MPEG2Video) && !IsEqualGUID(inputType->formattype, FORMAT_MPEGVideo))
        return E_INVALIDARG;
    sequenceHeaderData.Close();
    if (sequenceHeaderData.SetBufferPointer(sequenceHeaderBytes.Data(), sequenceHeaderBytes.Size()) != UMC::UMC_OK ||
        sequenceHeaderData.SetDataSize(sequenceHeaderBytes.Size()) != UMC::UMC_OK)
        return E_FAIL;

    // Starts from a fresh value so that nothing from an earlier call carries over.
    engineInitParams = UMC::VideoDecoderParams();
    engineInitParams.threadCount = threadCount_;
    engineInitParams.allocator = nullptr;
    // Points at a member of this object, so the settings must stay alive and in place while the
    // parameters are used.
    engineInitParams.initialData = &sequenceHeaderData;
    std::memset(engineInitParams.streamInfo, 0, sizeof engineInitParams.streamInfo);
    engineInitParams.decoderFlags = kDecoderFlags;
    engineInitParams.rate = 1.0;
    return S_OK;
}
