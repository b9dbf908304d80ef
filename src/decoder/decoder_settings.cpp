#include "decoder/decoder_settings.h"

#include <cstring>

namespace {

constexpr BYTE kSequenceHeaderCode = 0xB3;
constexpr BYTE kGroupStartCode = 0xB8;
constexpr BYTE kPictureStartCode = 0x00;

bool IsStartCode(const BYTE* p, BYTE code) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code; }

}  // namespace

HRESULT CVantorMpeg12DecoderSettings::ExtractSequenceHeader(const BYTE* bytes, DWORD length) {
    sequenceHeaderBytes.Free();
    if (!bytes)
        return E_POINTER;
    if (length < 8)
        return E_INVALIDARG;
    int64_t start = -1;
    DWORD end = length;
    for (DWORD p = 0; p + 4 < length;) {
        if (IsStartCode(bytes + p, kSequenceHeaderCode)) {
            start = p;
            p += 4;
        } else if (IsStartCode(bytes + p, kGroupStartCode) || IsStartCode(bytes + p, kPictureStartCode)) {
            // Picture data never belongs to the header: without group headers
            // (optional in MPEG-2) a picture start code ends it as well.
            end = p;
            break;
        } else {
            p += 1;
        }
    }
    if (start < 0)
        return E_INVALIDARG;
    const uint32_t size = end - static_cast<DWORD>(start);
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
    if (!IsEqualGUID(inputType->formattype, FORMAT_MPEG2Video) && !IsEqualGUID(inputType->formattype, FORMAT_MPEGVideo))
        return E_INVALIDARG;
    sequenceHeaderData.Close();
    if (sequenceHeaderData.SetBufferPointer(sequenceHeaderBytes.Data(), sequenceHeaderBytes.Size()) != UMC::UMC_OK ||
        sequenceHeaderData.SetDataSize(sequenceHeaderBytes.Size()) != UMC::UMC_OK)
        return E_FAIL;

    engineInitParams = UMC::VideoDecoderParams();
    engineInitParams.threadCount = threadCount_;
    engineInitParams.allocator = nullptr;
    engineInitParams.initialData = &sequenceHeaderData;
    std::memset(engineInitParams.streamInfo, 0, sizeof engineInitParams.streamInfo);
    engineInitParams.decoderFlags = kDecoderFlags;
    engineInitParams.rate = 1.0;
    return S_OK;
}
