// sequence_header() of ISO/IEC 13818-2 6.2.2.1 (11172-2 2.4.2.3) and
// sequence_extension() of 13818-2 6.2.2.3, read in syntax order.
#include <cstdint>

#include "platform/umc/mpeg2_video_decoder.h"

namespace UMC {

namespace {

constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kUserDataStartCode = 0xB2;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint32_t kSequenceExtensionId = 1;
constexpr uint32_t kMpeg1VariableBitRate = 0x3FFFF;
constexpr int kQuantiserMatrixBits = 64 * 8;

// MSB-first reader. Reading past the end gives zeros and sets a sticky flag,
// so a header is checked once after all its fields are read.
class BitReader {
public:
    BitReader(const uint8_t* bytes, size_t length) : bytes_(bytes), bitLength_(uint64_t{length} * 8) {}

    uint32_t Read(int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            value <<= 1;
            if (position_ < bitLength_)
                value |= (bytes_[position_ >> 3] >> (7 - (position_ & 7))) & 1u;
            else
                overrun_ = true;
            ++position_;
        }
        return value;
    }

    void Skip(int bits) {
        position_ += static_cast<uint64_t>(bits);
        if (position_ > bitLength_)
            overrun_ = true;
    }

    bool Overrun() const { return overrun_; }
    // Bytes consumed, counting a partly read byte as read.
    size_t BytesUsed() const { return static_cast<size_t>((position_ + 7) >> 3); }

private:
    const uint8_t* bytes_;
    uint64_t bitLength_;
    uint64_t position_ = 0;
    bool overrun_ = false;
};

// Offset of the first 00 00 01 xx at or after `from` with its code byte
// present, or `length` when there is none.
size_t FindStartCode(const uint8_t* bytes, size_t length, size_t from) {
    for (size_t p = from; p + 3 < length; ++p)
        if (bytes[p] == 0 && bytes[p + 1] == 0 && bytes[p + 2] == 1)
            return p;
    return length;
}

struct SequenceHeaderFields {
    uint32_t horizontalSizeValue, verticalSizeValue;
    uint32_t aspectRatioInformation, frameRateCode;
    uint32_t bitRateValue, markerBit, vbvBufferSizeValue;
    uint32_t constrainedParametersFlag;
};

struct SequenceExtensionFields {
    uint32_t profileAndLevelIndication, progressiveSequence, chromaFormat;
    uint32_t horizontalSizeExtension, verticalSizeExtension;
    uint32_t bitRateExtension, markerBit, vbvBufferSizeExtension;
    uint32_t lowDelay, frameRateExtensionN, frameRateExtensionD;
};

// From just after sequence_header_code; false when cut short.
bool ReadSequenceHeader(BitReader& r, SequenceHeaderFields* f) {
    f->horizontalSizeValue = r.Read(12);
    f->verticalSizeValue = r.Read(12);
    f->aspectRatioInformation = r.Read(4);
    f->frameRateCode = r.Read(4);
    f->bitRateValue = r.Read(18);
    f->markerBit = r.Read(1);
    f->vbvBufferSizeValue = r.Read(10);
    f->constrainedParametersFlag = r.Read(1);
    const uint32_t loadIntraQuantiserMatrix = r.Read(1);
    if (loadIntraQuantiserMatrix)
        r.Skip(kQuantiserMatrixBits);  // intra_quantiser_matrix[64]
    const uint32_t loadNonIntraQuantiserMatrix = r.Read(1);
    if (loadNonIntraQuantiserMatrix)
        r.Skip(kQuantiserMatrixBits);  // non_intra_quantiser_matrix[64]
    return !r.Overrun();
}

// From just after extension_start_code_identifier; false when cut short.
bool ReadSequenceExtension(BitReader& r, SequenceExtensionFields* f) {
    f->profileAndLevelIndication = r.Read(8);
    f->progressiveSequence = r.Read(1);
    f->chromaFormat = r.Read(2);
    f->horizontalSizeExtension = r.Read(2);
    f->verticalSizeExtension = r.Read(2);
    f->bitRateExtension = r.Read(12);
    f->markerBit = r.Read(1);
    f->vbvBufferSizeExtension = r.Read(8);
    f->lowDelay = r.Read(1);
    f->frameRateExtensionN = r.Read(2);
    f->frameRateExtensionD = r.Read(5);
    return !r.Overrun();
}

enum class ExtensionSearch { kFound, kAbsent, kCutShort };

// Looks for sequence_extension() after the header, past user data and other
// extensions; on kFound, `fields` holds it.
ExtensionSearch FindSequenceExtension(const uint8_t* bytes, size_t length, size_t from,
                                      SequenceExtensionFields* fields) {
    for (size_t p = FindStartCode(bytes, length, from); p < length; p = FindStartCode(bytes, length, p + 4)) {
        const uint8_t code = bytes[p + 3];
        if (code == kUserDataStartCode)
            continue;
        if (code != kExtensionStartCode)
            return ExtensionSearch::kAbsent;
        BitReader r(bytes + p + 4, length - (p + 4));
        const uint32_t extensionStartCodeIdentifier = r.Read(4);
        if (r.Overrun())
            return ExtensionSearch::kCutShort;
        if (extensionStartCodeIdentifier != kSequenceExtensionId)
            continue;
        return ReadSequenceExtension(r, fields) ? ExtensionSearch::kFound : ExtensionSearch::kCutShort;
    }
    return ExtensionSearch::kAbsent;
}

}  // namespace

Status ParseSequenceHeader(const uint8_t* bytes, size_t length, SequenceHeaderInfo* info) {
    if (!bytes || !info)
        return UMC_ERR_NULL_PTR;
    size_t start = FindStartCode(bytes, length, 0);
    while (start < length && bytes[start + 3] != kSequenceHeaderCode)
        start = FindStartCode(bytes, length, start + 1);
    if (start >= length)
        return UMC_ERR_INVALID_PARAMS;

    const size_t fieldsAt = start + 4;
    BitReader r(bytes + fieldsAt, length - fieldsAt);
    SequenceHeaderFields h;
    if (!ReadSequenceHeader(r, &h))
        return UMC_ERR_INVALID_PARAMS;
    // 13818-2 also forbids multiples of 4096 (a size value of 0).
    if (h.horizontalSizeValue == 0 || h.verticalSizeValue == 0 || h.markerBit == 0)
        return UMC_ERR_INVALID_PARAMS;
    if (h.frameRateCode == 0 || h.frameRateCode > 8)
        return UMC_ERR_INVALID_PARAMS;

    SequenceExtensionFields e{};
    const ExtensionSearch search = FindSequenceExtension(bytes, length, fieldsAt + r.BytesUsed(), &e);
    if (search == ExtensionSearch::kCutShort)
        return UMC_ERR_INVALID_PARAMS;

    SequenceHeaderInfo out;
    out.aspectRatioCode = static_cast<int32_t>(h.aspectRatioInformation);
    out.frameRateCode = static_cast<int32_t>(h.frameRateCode);
    if (search == ExtensionSearch::kFound) {
        if (h.aspectRatioInformation == 0 || h.aspectRatioInformation > 4)
            return UMC_ERR_INVALID_PARAMS;
        if (e.markerBit == 0 || e.chromaFormat != 1)
            return UMC_ERR_INVALID_PARAMS;
        out.mpeg2 = true;
        out.width = static_cast<int32_t>(e.horizontalSizeExtension << 12 | h.horizontalSizeValue);
        out.height = static_cast<int32_t>(e.verticalSizeExtension << 12 | h.verticalSizeValue);
        out.bitRate = static_cast<int64_t>(e.bitRateExtension << 18 | h.bitRateValue) * 400;
        out.vbvBufferSize = static_cast<int32_t>(e.vbvBufferSizeExtension << 10 | h.vbvBufferSizeValue);
        out.profileAndLevel = static_cast<int32_t>(e.profileAndLevelIndication);
        out.progressiveSequence = e.progressiveSequence != 0;
        out.chromaFormat = static_cast<int32_t>(e.chromaFormat);
        out.frameRateExtensionN = static_cast<int32_t>(e.frameRateExtensionN);
        out.frameRateExtensionD = static_cast<int32_t>(e.frameRateExtensionD);
        out.lowDelay = e.lowDelay != 0;
    } else {
        // MPEG-1 pel_aspect_ratio: 0 is forbidden, 15 reserved.
        if (h.aspectRatioInformation == 0 || h.aspectRatioInformation == 15)
            return UMC_ERR_INVALID_PARAMS;
        out.width = static_cast<int32_t>(h.horizontalSizeValue);
        out.height = static_cast<int32_t>(h.verticalSizeValue);
        out.bitRate = h.bitRateValue == kMpeg1VariableBitRate ? 0 : int64_t{h.bitRateValue} * 400;
        out.vbvBufferSize = static_cast<int32_t>(h.vbvBufferSizeValue);
    }
    *info = out;
    return UMC_OK;
}

}  // namespace UMC
