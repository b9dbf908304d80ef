/*
 * Answers run-time kind queries by class name, passing other names to BaseCodec.
 */
#include "platform/umc/video_encoder.h"

#include <cstring>

namespace UMC {

bool VideoEncoder::IsKindOf(const char* className) const {
    return (className && std::strcmp(className, "VideoEncoder") == 0) || BaseCodec::IsKindOf(className);
}

}  // namespace UMC
