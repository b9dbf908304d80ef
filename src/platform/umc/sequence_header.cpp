// What the engine accepts of a sequence header: the parse is the MPEG syntax
// layer's, the refusals are a conforming decoder's, and 4:2:0 and 4:2:2 are
// decoded (4:4:4 is valid syntax that the engine does not decode).
#include <cstdint>

#include "mpeg/sequence_header.h"
#include "platform/umc/mpeg2_video_decoder.h"

namespace UMC {

namespace {

namespace mpeg = vantor::mpeg;

SequenceHeaderInfo InfoOf(const mpeg::SequenceHeader& h) {
    SequenceHeaderInfo out;
    out.width = static_cast<int32_t>(h.HorizontalSize());
    out.height = static_cast<int32_t>(h.VerticalSize());
    out.aspectRatioCode = h.aspect_ratio_information;
    out.frameRateCode = h.frame_rate_code;
    out.vbvBufferSize = static_cast<int32_t>(h.VbvBufferSize());
    // In MPEG-1 one reserved value of the field marks a variable rate, which is reported as 0
    // instead of being scaled as a number.
    const bool variable = !h.IsMpeg2() && h.bit_rate_value == mpeg::kMpeg1VariableBitRate;
    // The header counts in units of 400 bit/s: 15000 units give 6000000. Widening comes before the
    // multiplication because a large MPEG-2 rate times 400 passes 32 bits.
    out.bitRate = variable ? 0 : int64_t{h.BitRate()} * 400;
    // Without a sequence extension the stream is MPEG-1, and these fields keep the defaults of
    // SequenceHeaderInfo.
    if (const auto& e = h.sequence_extension) {
        out.mpeg2 = true;
        out.profileAndLevel = e->profile_and_level_indication;
        out.progressiveSequence = e->progressive_sequence;
        out.chromaFormat = static_cast<int32_t>(e->chroma_format);
        out.frameRateExtensionN = e->frame_rate_extension_n;
        out.frameRateExtensionD = e->frame_rate_extension_d;
        out.lowDelay = e->low_delay;
    }
    return out;
}

}  // namespace

// `*info` is written only on success; each refusal returns before the assignment.
Status ParseSequenceHeader(const uint8_t* bytes, size_t length, SequenceHeaderInfo* info) {
    if (!bytes || !info)
        return UMC_ERR_NULL_PTR;
    // Bytes ahead of the first sequence header are skipped, so the header need not open the
    // buffer.
    const size_t start = mpeg::FindStartCodeOf(bytes, length, mpeg::kSequenceHeaderCode);
    if (start == mpeg::kNoStartCode)
        return UMC_ERR_INVALID_PARAMS;
    mpeg::SequenceHeader header;
    if (mpeg::ParseSequenceHeader(bytes + start, length - start, &header).status != mpeg::SequenceHeaderStatus::kOk)
        return UMC_ERR_INVALID_PARAMS;
    if (header.Faults() != 0)
        return UMC_ERR_INVALID_PARAMS;
    const mpeg::ChromaFormat chroma = header.Chroma();
    // 4:4:4 has its own status so that a caller can tell a valid stream the engine does not decode
    // from a malformed header.
    if (chroma == mpeg::ChromaFormat::k444)
        return UMC_ERR_UNSUPPORTED;
    if (chroma != mpeg::ChromaFormat::k420 && chroma != mpeg::ChromaFormat::k422)
        return UMC_ERR_INVALID_PARAMS;
    *info = InfoOf(header);
    return UMC_OK;
}

}  // namespace UMC
