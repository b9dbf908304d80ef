/*
 * Finds the first sequence header in a buffer of MPEG video, refuses damaged ones with a message,
 * and derives rates and picture shapes from it. FindSequenceHeader locates and parses the header,
 * CheckHeader judges it, and InfoOf copies it into the plain struct that the timing and aspect
 * functions take. No search state is kept: after NeedMore the caller passes a longer buffer and
 * the search begins again at its first byte.
 */
#include "sequence_header.h"

#include <numeric>

#include "mpeg/sequence_header.h"

namespace vantor::tool {

namespace {

// Returns false so that a check can report and leave in one statement.
bool Fail(std::string* error, const char* message) {
    *error = message;
    return false;
}

// What the tool refuses, in the order a reader meets it.
bool CheckHeader(const mpeg::SequenceHeaderParse& parse, const mpeg::SequenceHeader& header, std::string* error) {
    if (parse.status == mpeg::SequenceHeaderStatus::kHeaderCutShort)
        return Fail(error, "the sequence header is cut short");
    const uint32_t faults = header.Faults();
    if (faults & mpeg::kMarkerBitZero)
        return Fail(error, "the sequence header's marker bit is 0 (damaged or not MPEG video)");
    if (faults & mpeg::kSizeValueZero)
        return Fail(error, "the sequence header gives a picture size of 0");
    if (faults & mpeg::kAspectRatioForbidden)
        return Fail(error, "the sequence header has the forbidden aspect_ratio_information 0");
    if (faults & (mpeg::kFrameRateForbidden | mpeg::kFrameRateReserved))
        return Fail(error, "the sequence header has no valid frame_rate_code");
    // Tested after the faults of the basic header, so that the message names the earliest trouble
    // in the stream.
    if (parse.status == mpeg::SequenceHeaderStatus::kExtensionCutShort)
        return Fail(error, "the sequence extension is cut short");
    if (faults & mpeg::kExtensionMarkerBitZero)
        return Fail(error, "the sequence extension's marker bit is 0 (damaged stream)");
    if (faults & mpeg::kChromaFormatReserved)
        return Fail(error, "the sequence extension has the reserved chroma_format 0");
    return true;
}

SequenceHeaderInfo InfoOf(const mpeg::SequenceHeader& header) {
    SequenceHeaderInfo info;
    info.mpeg2 = header.IsMpeg2();
    info.width = header.HorizontalSize();
    info.height = header.VerticalSize();
    info.aspectRatioCode = header.aspect_ratio_information;
    info.frameRateCode = header.frame_rate_code;
    const mpeg::Ratio rate = header.FrameRate();
    info.frameRateNumerator = rate.numerator;
    info.frameRateDenominator = rate.denominator;
    // The coded value counts units of 400 bits per second: 10000 means 4000000. The MPEG-2
    // extension can push the product past 32 bits, so it is computed in 64 and capped below.
    const uint64_t bitRate = uint64_t{header.BitRate()} * 400;
    // An MPEG-1 stream marked variable skips this and keeps the default 0. The marker value has no
    // such meaning in MPEG-2.
    if (info.mpeg2 || header.bit_rate_value != mpeg::kMpeg1VariableBitRate)
        info.bitRate = bitRate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bitRate);
    info.progressiveSequence = header.IsProgressive();
    if (header.sequence_extension)
        info.profileAndLevel = header.sequence_extension->profile_and_level_indication;
    info.chromaFormat = static_cast<unsigned>(header.Chroma());
    return info;
}

// The 4-bit code as a stream carries it; a wider value means nothing.
uint8_t AspectCode(const SequenceHeaderInfo& info) {
    return info.aspectRatioCode <= 15 ? static_cast<uint8_t>(info.aspectRatioCode) : 0;
}

void Reduce(uint64_t x, uint64_t y, uint32_t* outX, uint32_t* outY) {
    // gcd is 0 only when both terms are 0; the test below then avoids a division by zero and 0:0
    // is returned.
    const uint64_t g = std::gcd(x, y);
    if (g != 0) {
        x /= g;
        y /= g;
    }
    *outX = static_cast<uint32_t>(x);
    *outY = static_cast<uint32_t>(y);
}

}  // namespace

HeaderSearch FindSequenceHeader(const uint8_t* data, size_t size, bool atEnd, SequenceHeaderInfo* info,
                                std::string* error) {
    const size_t start = mpeg::FindStartCodeOf(data, size, mpeg::kSequenceHeaderCode);
    if (start == mpeg::kNoStartCode) {
        if (!atEnd)
            return HeaderSearch::NeedMore;
        *error = "no sequence header in the video stream";
        return HeaderSearch::Invalid;
    }
    // Extensions and user data belong to the header; a group, a picture or
    // anything else ends it. Until that start code has arrived the header may
    // still grow.
    mpeg::SequenceHeader header;
    const mpeg::SequenceHeaderParse parse = mpeg::ParseSequenceHeader(data + start, size - start, &header);
    // This comes before CheckHeader, so a header that is merely incomplete so far is not reported
    // as cut short.
    if (parse.end == mpeg::kNoStartCode && !atEnd)
        return HeaderSearch::NeedMore;
    if (!CheckHeader(parse, header, error))
        return HeaderSearch::Invalid;
    SequenceHeaderInfo parsed = InfoOf(header);
    parsed.offset = start;
    // parse.end counts from the header's own start code, so it is already the length. With no end
    // in a complete stream of 200 bytes and a start at 4, the length is 196.
    parsed.length = parse.end == mpeg::kNoStartCode ? size - start : parse.end;
    *info = parsed;
    return HeaderSearch::Found;
}

int64_t FrameDuration100ns(const SequenceHeaderInfo& info) {
    if (info.frameRateNumerator == 0)
        return 0;
    const int64_t num = info.frameRateNumerator;
    const int64_t den = info.frameRateDenominator;
    // Doubling both terms makes the added half exact even for an odd numerator. 30000/1001 gives
    // 20020030000 / 60000, cut to 333667.
    return (2 * 10000000LL * den + num) / (2 * num);
}

void DisplayAspectRatio(const SequenceHeaderInfo& info, uint32_t* x, uint32_t* y) {
    if (info.mpeg2) {
        const mpeg::Ratio display = mpeg::Mpeg2DisplayAspectRatio(AspectCode(info));
        // A numerator of 0 means that the code names no ratio; the picture size then decides at
        // the end.
        if (display.numerator != 0)
            return Reduce(display.numerator, display.denominator, x, y);
    } else {
        // width × (pel width / pel height) : height
        const mpeg::Ratio pel = mpeg::Mpeg1PelAspectRatio(AspectCode(info));
        // The pel ratio is stored as height over width, so its denominator multiplies the picture
        // width and its numerator the height.
        if (pel.numerator != 0)
            return Reduce(uint64_t{info.width} * pel.denominator, uint64_t{info.height} * pel.numerator, x, y);
    }
    Reduce(info.width, info.height, x, y);
}

void SampleAspectRatio(const SequenceHeaderInfo& info, uint32_t* x, uint32_t* y) {
    // Code 1 means square samples in MPEG-1 and MPEG-2 alike, so it is settled before the tables,
    // whatever the picture size.
    if (info.aspectRatioCode == 1)
        return Reduce(1, 1, x, y);
    if (info.mpeg2) {
        if (mpeg::Mpeg2DisplayAspectRatio(AspectCode(info)).numerator != 0) {
            uint32_t dx, dy;
            DisplayAspectRatio(info, &dx, &dy);
            // Sample shape is display shape times height over width: 4:3 at 720x576 gives
            // 2304:2160, reduced to 16:15.
            return Reduce(uint64_t{dx} * info.height, uint64_t{dy} * info.width, x, y);
        }
    } else if (const mpeg::Ratio pel = mpeg::Mpeg1PelAspectRatio(AspectCode(info)); pel.numerator != 0) {
        // Swapped to give width over height, for the same reason as in DisplayAspectRatio.
        return Reduce(pel.denominator, pel.numerator, x, y);
    }
    *x = 0;
    *y = 0;
}

}  // namespace vantor::tool
