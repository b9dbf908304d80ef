/*
 * Answers class-name queries up the base-class chain and passes ProcessFrame on to DecodeFrame.
 */
#include "platform/umc/video_decoder.h"

#include <cstring>

namespace UMC {

bool VideoDecoder::IsKindOf(const char* className) const {
    return (className && std::strcmp(className, "VideoDecoder") == 0) || BaseCodec::IsKindOf(className);
}

Status VideoDecoder::ProcessFrame(MediaData* input, MediaData* output) {
    // The cast gives null for a null output and for another type alike.
    VideoData* frame = dynamic_cast<VideoData*>(output);
    if (!frame)
        return UMC_ERR_NULL_PTR;
    return DecodeFrame(input, frame);
}

}  // namespace UMC
