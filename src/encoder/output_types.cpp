#include "encoder/output_types.h"

#include <cstddef>
#include <cstring>

#include "mpeg/sequence_header.h"

namespace {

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

// The 4:2:2 profile has no AM_MPEG2Profile number: its levels still have one.
DWORD Format422Level(int32_t level) {
    switch (level) {
        case 2:
            return 4;  // High
        case 5:
            return 2;  // Main
        default:
            return 0;
    }
}

struct StreamStatement {
    DWORD profile;
    DWORD level;
    DWORD bitRate;
};

// The engine may raise the level, and with it the rate, over the settings': the
// block states what the sequence header it carries says. The settings' values
// stand where the header is missing or says nothing the block can number.
void TakeStreamStatement(const BYTE* header, uint32_t length, StreamStatement* statement) {
    vantor::mpeg::SequenceHeader parsed;
    if (!header ||
        vantor::mpeg::ParseSequenceHeader(header, length, &parsed).status != vantor::mpeg::SequenceHeaderStatus::kOk ||
        !parsed.IsMpeg2())
        return;
    statement->bitRate = parsed.BitRate() * 400;
    const uint8_t indication = parsed.sequence_extension->profile_and_level_indication;
    const int32_t profile = (indication >> 4) & 7, level = indication & 15;
    const bool escape = (indication & 0x80) != 0;
    const DWORD number = escape ? Format422Level(level) : FormatLevel(level);
    if (number)
        statement->level = number;
    if (!escape && FormatProfile(profile))
        statement->profile = FormatProfile(profile);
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

bool TakeVideoHeader(const CEMMediaType& input, const VIDEOINFOHEADER** vih, const VIDEOINFOHEADER2** vih2) {
    *vih = input.GetVideoInfoHeader();
    *vih2 = input.GetVideoInfoHeader2();
    return *vih || *vih2;
}

}  // namespace

HRESULT BuildMpeg1OutputType(const CEMMediaType& input, const BYTE* header, uint32_t length,
                             const UMC::MPEG2EncoderParams& params, CMediaType* out) {
    const VIDEOINFOHEADER* vih = nullptr;
    const VIDEOINFOHEADER2* vih2 = nullptr;
    if (!TakeVideoHeader(input, &vih, &vih2))
        return E_INVALIDARG;
    const bool useHeader = header && length > 8;
    // The block's own size with the header's first byte in it, then the rest.
    const ULONG size = useHeader ? sizeof(MPEG1VIDEOINFO) - 1 + length : sizeof(MPEG1VIDEOINFO);
    auto* block = reinterpret_cast<MPEG1VIDEOINFO*>(out->AllocFormatBuffer(size));
    if (!block)
        return E_OUTOFMEMORY;
    std::memset(block, 0, size);
    out->majortype = MEDIATYPE_Video;
    out->subtype = MEDIASUBTYPE_MPEG1Payload;
    out->formattype = FORMAT_MPEGVideo;
    out->bTemporalCompression = TRUE;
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
    return S_OK;
}

HRESULT BuildMpeg2OutputType(const CEMMediaType& input, const BYTE* header, uint32_t length,
                             const UMC::MPEG2EncoderParams& params, CMediaType* out) {
    const VIDEOINFOHEADER* vih = nullptr;
    const VIDEOINFOHEADER2* vih2 = nullptr;
    if (!TakeVideoHeader(input, &vih, &vih2))
        return E_INVALIDARG;
    StreamStatement statement{FormatProfile(params.profile), FormatLevel(params.level), params.bitRate};
    if (!statement.profile || !statement.level)
        return E_INVALIDARG;
    const bool useHeader = header && length > 8;
    if (useHeader)
        TakeStreamStatement(header, length, &statement);
    const ULONG size = useHeader ? offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + length : sizeof(MPEG2VIDEOINFO);
    auto* block = reinterpret_cast<MPEG2VIDEOINFO*>(out->AllocFormatBuffer(size));
    if (!block)
        return E_OUTOFMEMORY;
    std::memset(block, 0, size);
    out->majortype = MEDIATYPE_Video;
    out->subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    out->formattype = FORMAT_MPEG2Video;
    out->bTemporalCompression = TRUE;
    if (useHeader) {
        std::memcpy(block->dwSequenceHeader, header, length);
        block->cbSequenceHeader = length;
    }
    block->dwProfile = statement.profile;
    block->dwLevel = statement.level;
    if (vih2) {
        block->hdr = *vih2;
    } else {
        block->hdr.bmiHeader = vih->bmiHeader;
        block->hdr.AvgTimePerFrame = vih->AvgTimePerFrame;
    }
    block->hdr.dwBitRate = statement.bitRate;
    block->hdr.dwBitErrorRate = 0;
    FinishBitmapHeader(block->hdr.bmiHeader);
    return S_OK;
}
