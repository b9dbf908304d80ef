// Plane copies between the 4:2:0 layouts (planar with either chroma order, or
// NV12), shared by the decoder engine and the colour conversion. Internal to
// the UMC-shaped layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/umc/video_data.h"

namespace UMC {

// One 4:2:0 picture: separate U and V planes, or (uv set) NV12's interleaved
// UV plane in place of them.
struct Planes420 {
    uint8_t* y = nullptr;
    ptrdiff_t yPitch = 0;
    uint8_t* u = nullptr;
    ptrdiff_t uPitch = 0;
    uint8_t* v = nullptr;
    ptrdiff_t vPitch = 0;
    uint8_t* uv = nullptr;
    ptrdiff_t uvPitch = 0;
};

bool IsPlanar420(ColorFormat format);

// The planes of a YV12, YUV420 or NV12 frame; false for other formats or
// before a buffer is set.
bool Planes420Of(const VideoData& frame, Planes420* planes);

// Copies the top-left width x height luma samples and the chroma that covers
// them ((width+1)/2 x (height+1)/2), one memcpy per row where the chroma
// arrangement is the same.
void Copy420(const Planes420& source, const Planes420& target, int32_t width, int32_t height);

}  // namespace UMC
