// The colour-format codes of the UMC frame descriptions (UMC::VideoData and the
// engines). They live below the UMC layer so that the video format table
// (formats/video_formats.h) can name them; platform/umc/video_data.h includes
// this header, and the numbers are those ColorFormatFromSubtype answers.
#pragma once

#include <cstdint>

namespace UMC {

enum ColorFormat : int32_t {
    YV12 = 0,
    NV12 = 1,
    YUY2 = 2,
    UYVY = 3,
    YUV411 = 4,
    YUV420 = 5,
    YUV422 = 6,
    YUV444 = 7,
    RGB32 = 11,
    RGB24 = 12,
    RGB565 = 13,
    RGB555 = 14,
    GRAY = 16,
    YVU9 = 20,
    COLOR_FORMAT_NONE = -1,
};

}  // namespace UMC
