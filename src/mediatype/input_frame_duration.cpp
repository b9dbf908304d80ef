/*
 * Gives the time one input frame lasts. The type's own AvgTimePerFrame wins, and the format
 * block's header is parsed when that is zero or negative.
 */
#include "mediatype/input_frame_duration.h"

#include "mediatype/em_media_type.h"
#include "mpeg/sequence_header.h"

REFERENCE_TIME SequenceHeaderFrameDuration(const AM_MEDIA_TYPE& type) {
    const BYTE* bytes = CEMMediaType::ExtraDataOf(type);
    const DWORD size = CEMMediaType::ExtraDataSizeOf(type);
    if (!bytes || size == 0)
        return NO_TIME;
    vantor::mpeg::SequenceHeader header;
    const vantor::mpeg::SequenceHeaderParse parsed = vantor::mpeg::ParseSequenceHeader(bytes, size, &header);
    if (parsed.status != vantor::mpeg::SequenceHeaderStatus::kOk)
        return NO_TIME;
    const vantor::mpeg::Ratio rate = header.FrameRate();
    if (rate.numerator == 0 || rate.denominator == 0)
        return NO_TIME;
    const int64_t n = rate.numerator, d = rate.denominator;
    // Duration is the inverse of the rate, so d stands over n, and n / 2 rounds to nearest:
    // 30000/1001 gives (10010000000 + 15000) / 30000 = 333667.
    return (int64_t{10000000} * d + n / 2) / n;
}

REFERENCE_TIME InputFrameDuration(const AM_MEDIA_TYPE& type) {
    const REFERENCE_TIME perFrame = CEMMediaType::AvgTimePerFrameOf(type);
    return perFrame > 0 ? perFrame : SequenceHeaderFrameDuration(type);
}
