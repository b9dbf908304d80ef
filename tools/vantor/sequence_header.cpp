#include "sequence_header.h"

#include <cstdio>
#include <numeric>

#include "start_codes.h"

namespace vantor::tool {

namespace {

// Reads bits most significant first; a read past the end answers zeros and
// sets `overrun`, which the parser checks once per header.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t Read(unsigned bits) {
        uint32_t value = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const size_t byte = position_ >> 3;
            uint32_t bit = 0;
            if (byte < size_)
                bit = (data_[byte] >> (7 - (position_ & 7))) & 1;
            else
                overrun = true;
            value = (value << 1) | bit;
            ++position_;
        }
        return value;
    }
    void Skip(size_t bits) {
        position_ += bits;
        if ((position_ + 7) / 8 > size_)
            overrun = true;
    }

    bool overrun = false;

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

struct Rate {
    uint32_t numerator, denominator;
};
// frame_rate_code 1..8
constexpr Rate kFrameRates[9] = {{0, 0},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                 {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};

// MPEG-1 pel aspect ratios (pixel height over width) times 10000, by code 1..14.
constexpr uint32_t kMpeg1PelAspect[15] = {0,    10000, 6735,  7031,  7615,  8055,  8437, 8935,
                                          9157, 9815,  10255, 10695, 10950, 11575, 12015};

// bit_rate_value all ones: an MPEG-1 stream of variable bit rate.
constexpr uint32_t kMpeg1VariableBitRate = 0x3FFFF;

bool Fail(std::string* error, const char* message) {
    *error = message;
    return false;
}

// The header's own fields, from just after its start code (`size` bytes up to
// the next start code).
bool ParseSequenceHeaderFields(const uint8_t* p, size_t size, SequenceHeaderInfo* info, std::string* error) {
    BitReader bits(p, size);
    info->width = bits.Read(12);           // horizontal_size_value
    info->height = bits.Read(12);          // vertical_size_value
    info->aspectRatioCode = bits.Read(4);  // aspect_ratio_information
    info->frameRateCode = bits.Read(4);    // frame_rate_code
    const uint32_t bitRateValue = bits.Read(18);
    const uint32_t marker = bits.Read(1);  // marker_bit
    bits.Read(10);                         // vbv_buffer_size_value
    bits.Read(1);                          // constrained_parameters_flag
    if (bits.Read(1))                      // load_intra_quantiser_matrix
        bits.Skip(8 * 64);
    if (bits.Read(1))  // load_non_intra_quantiser_matrix
        bits.Skip(8 * 64);
    if (bits.overrun)
        return Fail(error, "the sequence header is cut short");
    if (marker != 1)
        return Fail(error, "the sequence header's marker bit is 0 (damaged or not MPEG video)");
    if (info->width == 0 || info->height == 0)
        return Fail(error, "the sequence header gives a picture size of 0");
    if (info->aspectRatioCode == 0)
        return Fail(error, "the sequence header has the forbidden aspect_ratio_information 0");
    if (info->frameRateCode == 0 || info->frameRateCode > 8)
        return Fail(error, "the sequence header has no valid frame_rate_code");
    info->frameRateNumerator = kFrameRates[info->frameRateCode].numerator;
    info->frameRateDenominator = kFrameRates[info->frameRateCode].denominator;
    info->bitRate = bitRateValue * 400;
    return true;
}

bool ParseSequenceExtension(const uint8_t* p, size_t size, SequenceHeaderInfo* info, std::string* error) {
    BitReader bits(p, size);
    bits.Read(4);  // extension_start_code_identifier
    info->profileAndLevel = bits.Read(8);
    info->progressiveSequence = bits.Read(1) != 0;
    info->chromaFormat = bits.Read(2);
    const uint32_t horizontalExtension = bits.Read(2);
    const uint32_t verticalExtension = bits.Read(2);
    const uint32_t bitRateExtension = bits.Read(12);
    const uint32_t marker = bits.Read(1);
    bits.Read(8);                         // vbv_buffer_size_extension
    bits.Read(1);                         // low_delay
    const uint32_t rateN = bits.Read(2);  // frame_rate_extension_n
    const uint32_t rateD = bits.Read(5);  // frame_rate_extension_d
    if (bits.overrun)
        return Fail(error, "the sequence extension is cut short");
    if (marker != 1)
        return Fail(error, "the sequence extension's marker bit is 0 (damaged stream)");
    if (info->chromaFormat == 0)
        return Fail(error, "the sequence extension has the reserved chroma_format 0");
    info->width |= horizontalExtension << 12;
    info->height |= verticalExtension << 12;
    info->frameRateNumerator *= rateN + 1;
    info->frameRateDenominator *= rateD + 1;
    const uint64_t bitRate = ((static_cast<uint64_t>(bitRateExtension) << 18) | (info->bitRate / 400)) * 400;
    info->bitRate = bitRate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bitRate);
    info->mpeg2 = true;
    return true;
}

void Reduce(uint64_t x, uint64_t y, uint32_t* outX, uint32_t* outY) {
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
    size_t start = FindStartCode(data, size, 0);
    while (start != kNoPosition && data[start + 3] != kSequenceHeaderCode)
        start = FindStartCode(data, size, start + 1);
    if (start == kNoPosition) {
        if (!atEnd)
            return HeaderSearch::NeedMore;
        *error = "no sequence header in the video stream";
        return HeaderSearch::Invalid;
    }

    // Walk the units after the header: extensions and user data belong to it;
    // a group, a picture or anything else ends it.
    SequenceHeaderInfo parsed;
    parsed.offset = start;
    size_t unit = start;
    bool sawExtension = false;
    for (;;) {
        const size_t next = FindStartCode(data, size, unit + 4);
        if (next == kNoPosition && !atEnd)
            return HeaderSearch::NeedMore;
        const size_t end = next == kNoPosition ? size : next;
        const uint8_t* body = data + unit + 4;
        const size_t bodySize = end - unit - 4;
        const uint8_t code = data[unit + 3];
        if (code == kSequenceHeaderCode) {
            if (!ParseSequenceHeaderFields(body, bodySize, &parsed, error))
                return HeaderSearch::Invalid;
        } else if (code == kExtensionStartCode && !sawExtension && bodySize > 0 && (body[0] >> 4) == 1) {
            sawExtension = true;
            if (!ParseSequenceExtension(body, bodySize, &parsed, error))
                return HeaderSearch::Invalid;
        }
        if (next == kNoPosition) {
            parsed.length = size - start;
            break;
        }
        const uint8_t following = data[next + 3];
        if (following != kExtensionStartCode && following != kUserDataStartCode) {
            parsed.length = next - start;
            break;
        }
        unit = next;
    }
    if (!parsed.mpeg2 && parsed.bitRate == kMpeg1VariableBitRate * 400)
        parsed.bitRate = 0;
    *info = parsed;
    return HeaderSearch::Found;
}

int64_t FrameDuration100ns(const SequenceHeaderInfo& info) {
    if (info.frameRateNumerator == 0)
        return 0;
    const int64_t num = info.frameRateNumerator;
    const int64_t den = info.frameRateDenominator;
    return (2 * 10000000LL * den + num) / (2 * num);
}

void DisplayAspectRatio(const SequenceHeaderInfo& info, uint32_t* x, uint32_t* y) {
    if (info.mpeg2) {
        switch (info.aspectRatioCode) {
            case 2:
                return Reduce(4, 3, x, y);
            case 3:
                return Reduce(16, 9, x, y);
            case 4:
                return Reduce(221, 100, x, y);
            default:
                break;
        }
    } else if (info.aspectRatioCode >= 2 && info.aspectRatioCode <= 14) {
        // width × (pixel width / height) : height
        return Reduce(uint64_t{info.width} * 10000, uint64_t{info.height} * kMpeg1PelAspect[info.aspectRatioCode], x,
                      y);
    }
    Reduce(info.width, info.height, x, y);
}

void SampleAspectRatio(const SequenceHeaderInfo& info, uint32_t* x, uint32_t* y) {
    if (info.aspectRatioCode == 1)
        return Reduce(1, 1, x, y);
    if (info.mpeg2) {
        if (info.aspectRatioCode >= 2 && info.aspectRatioCode <= 4) {
            uint32_t dx, dy;
            DisplayAspectRatio(info, &dx, &dy);
            return Reduce(uint64_t{dx} * info.height, uint64_t{dy} * info.width, x, y);
        }
    } else if (info.aspectRatioCode <= 14) {
        return Reduce(10000, kMpeg1PelAspect[info.aspectRatioCode], x, y);
    }
    *x = 0;
    *y = 0;
}

}  // namespace vantor::tool
