#include "encoder/mpeg12_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/allocation.h"
#include "codec/codec_ids.h"
#include "platform/umc/mpeg2_video_encoder.h"

namespace {

UMC::VideoEncoder* MakeTrialEngine(int32_t) { return new (std::nothrow) UMC::MPEG2VideoEncoder(); }

// AM_MPEG2Profile and AM_MPEG2Level numbers of the format block, from the
// ISO/IEC 13818-2 codes of the settings; 0 for a code with no equivalent.
DWORD FormatProfile(int32_t profile) {
    switch (profile) {
        case 1:
            return 5;  // High
        case 2:
            return 4;  // Spatially scalable
        case 3:
            return 3;  // SNR scalable
        case 4:
            return 2;  // Main
        case 5:
            return 1;  // Simple
        default:
            return 0;
    }
}

DWORD FormatLevel(int32_t level) {
    switch (level) {
        case 4:
            return 4;  // High
        case 6:
            return 3;  // High 1440
        case 8:
            return 2;  // Main
        case 10:
            return 1;  // Low
        default:
            return 0;
    }
}

// The output's bitmap header describes the coded picture, not a raw layout.
void FinishBitmapHeader(BITMAPINFOHEADER& bmi) {
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biBitCount = 24;
    bmi.biCompression = 0;
    bmi.biSizeImage = 0;
    bmi.biXPelsPerMeter = bmi.biYPelsPerMeter = 0;
    bmi.biClrUsed = bmi.biClrImportant = 0;
}

}  // namespace

CVantorIUMCMpeg12Encoder::CVantorIUMCMpeg12Encoder(ICodecOwner* owner, HRESULT* result)
    : CVantorUMCBaseVideoEncoder(CODECID_VantorMpeg12EncoderI, kMpeg12EncoderName, kMpeg12EncoderDescription, owner,
                                 nullptr) {
    SetTrialEngineFactory(MakeTrialEngine);
    if (result && FAILED(*result))
        return;
    engine = new (std::nothrow) UMC::MPEG2VideoEncoder();
    if (result)
        *result = engine ? S_OK : E_OUTOFMEMORY;
    converter.targetFormat = InputFrameConverter::kTarget420;
}

CVantorIUMCMpeg12Encoder::~CVantorIUMCMpeg12Encoder() {
    delete engine;
    engine = nullptr;
}

HRESULT CVantorIUMCMpeg12Encoder::CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
    if (!input || !output)
        return E_POINTER;
    if (FAILED(CheckInputType(input)) || !IsEqualGUID(output->majortype, MEDIATYPE_Video))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const bool mpeg1 = params.mpeg1 != 0;
    const GUID& subtype = mpeg1 ? MEDIASUBTYPE_MPEG1Payload : MEDIASUBTYPE_MPEG2_VIDEO;
    const GUID& format = mpeg1 ? FORMAT_MPEGVideo : FORMAT_MPEG2Video;
    if (!IsEqualGUID(output->subtype, subtype) || !IsEqualGUID(output->formattype, format))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CVantorIUMCMpeg12Encoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request)
        return E_POINTER;
    // The VBV buffer (16 000 bits a unit, as the format has always asked) is
    // not the bound of one picture: take what the engine can write.
    int64_t size = int64_t{params.vbvBufferSize} * 16000 / 8;
    if (auto* mpeg2 = dynamic_cast<UMC::MPEG2VideoEncoder*>(engine))
        size = std::max<int64_t>(size, static_cast<int64_t>(mpeg2->MaxPictureBytes()));
    size += sizeof kSequenceEndCode;
    if (size < 1 || size > INT32_MAX)
        return E_INVALIDARG;
    request->cBuffers = std::max(request->cBuffers, kRequestedBuffers);
    request->cbBuffer = static_cast<LONG>(size);
    request->cbAlign = 4;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < kMinimumBuffers || actual.cbBuffer < request->cbBuffer)
        return E_FAIL;
    return S_OK;
}

HRESULT CVantorIUMCMpeg12Encoder::PrepareEncoderParams(const CEMMediaType* type, InputFrameConverter* frameConverter) {
    if (!type || !frameConverter || FAILED(FillFromInputType(type, frameConverter->targetFormat)))
        return E_INVALIDARG;
    engineParams = &params;
    return S_OK;
}

HRESULT CVantorIUMCMpeg12Encoder::BuildOutputMediaTypes() {
    if (IsEqualGUID(inputType.majortype, GUID_NULL))
        return E_INVALIDARG;
    mediaTypes.Clear();
    const BYTE* header = BuildSequenceHeader();
    const uint32_t length = sequenceHeader.Size();
    const bool useHeader = header && length > 8;
    const VIDEOINFOHEADER* vih = inputType.GetVideoInfoHeader();
    const VIDEOINFOHEADER2* vih2 = inputType.GetVideoInfoHeader2();
    if (!vih && !vih2)
        return E_INVALIDARG;

    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.bTemporalCompression = TRUE;
    if (params.mpeg1) {
        const ULONG size = useHeader ? offsetof(MPEG1VIDEOINFO, bSequenceHeader) + length : sizeof(MPEG1VIDEOINFO);
        auto* block = reinterpret_cast<MPEG1VIDEOINFO*>(type.AllocFormatBuffer(size));
        if (!block)
            return E_OUTOFMEMORY;
        std::memset(block, 0, size);
        type.subtype = MEDIASUBTYPE_MPEG1Payload;
        type.formattype = FORMAT_MPEGVideo;
        if (useHeader) {
            std::memcpy(block->bSequenceHeader, header, length);
            block->cbSequenceHeader = length;
        }
        if (vih2) {
            block->hdr.bmiHeader = vih2->bmiHeader;
            block->hdr.AvgTimePerFrame = vih2->AvgTimePerFrame;
        } else {
            block->hdr = *vih;
        }
        block->hdr.dwBitRate = params.bitRate;
        block->hdr.dwBitErrorRate = 0;
        FinishBitmapHeader(block->hdr.bmiHeader);
    } else {
        const DWORD profile = FormatProfile(params.profile), level = FormatLevel(params.level);
        if (!profile || !level)
            return E_INVALIDARG;
        const ULONG size = useHeader ? offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + length : sizeof(MPEG2VIDEOINFO);
        auto* block = reinterpret_cast<MPEG2VIDEOINFO*>(type.AllocFormatBuffer(size));
        if (!block)
            return E_OUTOFMEMORY;
        std::memset(block, 0, size);
        type.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
        type.formattype = FORMAT_MPEG2Video;
        if (useHeader) {
            std::memcpy(block->dwSequenceHeader, header, length);
            block->cbSequenceHeader = length;
        }
        block->dwProfile = profile;
        block->dwLevel = level;
        if (vih2) {
            block->hdr = *vih2;
        } else {
            block->hdr.bmiHeader = vih->bmiHeader;
            block->hdr.AvgTimePerFrame = vih->AvgTimePerFrame;
        }
        block->hdr.dwBitRate = params.bitRate;
        block->hdr.dwBitErrorRate = 0;
        FinishBitmapHeader(block->hdr.bmiHeader);
    }
    return mediaTypes.Append(type);
}
