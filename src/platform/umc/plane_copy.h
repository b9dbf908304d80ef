// Plane copies between the planar YUV layouts of one chroma subsampling
// (planar with either chroma order, or NV12's interleaved chroma), shared by
// the decoder engine and the colour conversion. Internal to the UMC-shaped
// layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/umc/video_data.h"

namespace UMC {

// One planar YUV picture: separate U and V planes, or (uv set) NV12's
// interleaved UV plane in place of them.
struct YuvPlanes {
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

// The planes of a YV12, YUV420, NV12 or YUV422 frame; false for other formats
// or before a buffer is set.
bool YuvPlanesOf(const VideoData& frame, YuvPlanes* planes);

// Copies the top-left width x height luma samples and the chroma that covers
// them ((width+1)/2 samples across, height rows divided by `chromaDivY` rounded
// up: 2 for 4:2:0, 1 for 4:2:2), one memcpy per row where the chroma
// arrangement is the same.
void CopyYuvPlanes(const YuvPlanes& source, const YuvPlanes& target, int32_t width, int32_t height, int32_t chromaDivY);

// Packs the top-left width x height of a planar 4:2:2 picture into YUY2 (Y0 U
// Y1 V) or, with `uyvy`, UYVY (U Y0 V Y1) rows of `pitch` bytes: the same
// samples, rearranged. An odd width's last pair repeats its luma sample.
void Pack422(const YuvPlanes& source, uint8_t* target, ptrdiff_t pitch, int32_t width, int32_t height, bool uyvy);

inline void Copy420(const YuvPlanes& source, const YuvPlanes& target, int32_t width, int32_t height) {
    CopyYuvPlanes(source, target, width, height, 2);
}

}  // namespace UMC
