/*
 * Finds the plane pointers of a picture and moves its samples between chroma arrangements without
 * changing a value. YuvPlanesOf turns a frame descriptor into a YuvPlanes; from there on the
 * colour format is not consulted, and CopyYuvPlanes picks its path by which `uv` pointers are set.
 * Nothing here allocates or checks the room behind a pointer, so both pictures must already hold
 * the size passed in.
 */
#include "platform/umc/plane_copy.h"

#include <cstring>

namespace UMC {

namespace {

// Only `rowBytes` of each row are written, so padding between rows keeps its contents. The signed
// pitches let either side run bottom-up.
void CopyRows(uint8_t* target, ptrdiff_t targetPitch, const uint8_t* source, ptrdiff_t sourcePitch, size_t rowBytes,
              int32_t rows) {
    for (int32_t row = 0; row < rows; ++row)
        std::memcpy(target + row * targetPitch, source + row * sourcePitch, rowBytes);
}

// `width` counts chroma samples, not luma: each row reads `width` bytes from U and from V and
// writes 2 * width bytes.
void Interleave(const YuvPlanes& source, const YuvPlanes& target, int32_t width, int32_t rows) {
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* u = source.u + row * source.uPitch;
        const uint8_t* v = source.v + row * source.vPitch;
        uint8_t* uv = target.uv + row * target.uvPitch;
        for (int32_t x = 0; x < width; ++x) {
            uv[2 * x] = u[x];
            uv[2 * x + 1] = v[x];
        }
    }
}

void Deinterleave(const YuvPlanes& source, const YuvPlanes& target, int32_t width, int32_t rows) {
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* uv = source.uv + row * source.uvPitch;
        uint8_t* u = target.u + row * target.uPitch;
        uint8_t* v = target.v + row * target.vPitch;
        for (int32_t x = 0; x < width; ++x) {
            u[x] = uv[2 * x];
            v[x] = uv[2 * x + 1];
        }
    }
}

}  // namespace

bool IsPlanar420(ColorFormat format) { return format == YV12 || format == YUV420 || format == NV12; }

bool YuvPlanesOf(const VideoData& frame, YuvPlanes* planes) {
    const ColorFormat format = frame.GetColorFormat();
    // Plane 0 has no data until a buffer is set or planes are allocated. On this refusal `*planes`
    // is left untouched.
    if ((!IsPlanar420(format) && format != YUV422) || !frame.GetPlane(0).data)
        return false;
    YuvPlanes p;
    p.y = frame.GetPlane(0).data;
    p.yPitch = frame.GetPlane(0).pitch;
    // YV12 stores V ahead of U, so its planes 1 and 2 are taken in the opposite order to YUV420
    // and YUV422. The check above leaves only NV12 for the default case; a format newly admitted
    // there needs its own case here.
    switch (frame.GetColorFormat()) {
        case YV12:
            p.v = frame.GetPlane(1).data;
            p.vPitch = frame.GetPlane(1).pitch;
            p.u = frame.GetPlane(2).data;
            p.uPitch = frame.GetPlane(2).pitch;
            break;
        case YUV420:
        case YUV422:
            p.u = frame.GetPlane(1).data;
            p.uPitch = frame.GetPlane(1).pitch;
            p.v = frame.GetPlane(2).data;
            p.vPitch = frame.GetPlane(2).pitch;
            break;
        default:
            p.uv = frame.GetPlane(1).data;
            p.uvPitch = frame.GetPlane(1).pitch;
            break;
    }
    *planes = p;
    return true;
}

void CopyYuvPlanes(const YuvPlanes& source, const YuvPlanes& target, int32_t width, int32_t height,
                   int32_t chromaDivY) {
    if (width <= 0 || height <= 0 || chromaDivY <= 0)
        return;
    // Both divisions round up so that an odd edge keeps its chroma. A 5x5 picture has 3 chroma
    // samples across, and (5 + 2 - 1) / 2 = 3 chroma rows for 4:2:0 or 5 for 4:2:2.
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t chromaRows = (height + chromaDivY - 1) / chromaDivY;
    CopyRows(target.y, target.yPitch, source.y, source.yPitch, static_cast<size_t>(width), height);
    if (source.uv && target.uv) {
        CopyRows(target.uv, target.uvPitch, source.uv, source.uvPitch, 2 * static_cast<size_t>(chromaWidth),
                 chromaRows);
    } else if (target.uv) {
        Interleave(source, target, chromaWidth, chromaRows);
    } else if (source.uv) {
        Deinterleave(source, target, chromaWidth, chromaRows);
    } else {
        CopyRows(target.u, target.uPitch, source.u, source.uPitch, static_cast<size_t>(chromaWidth), chromaRows);
        CopyRows(target.v, target.vPitch, source.v, source.vPitch, static_cast<size_t>(chromaWidth), chromaRows);
    }
}

void Pack422(const YuvPlanes& source, uint8_t* target, ptrdiff_t pitch, int32_t width, int32_t height, bool uyvy) {
    const int lumaAt = uyvy ? 1 : 0;
    const int chromaAt = uyvy ? 0 : 1;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* y = source.y + row * source.yPitch;
        const uint8_t* u = source.u + row * source.uPitch;
        const uint8_t* v = source.v + row * source.vPitch;
        uint8_t* out = target + row * pitch;
        // Each step writes four bytes for two pixels, so an odd width still fills a whole pair.
        // Width 5 writes its last pair at bytes 8 to 11 with y[4] twice, and the row needs 12
        // bytes, not 10.
        for (int32_t x = 0; x < width; x += 2) {
            uint8_t* pair = out + 2 * x;
            pair[lumaAt] = y[x];
            pair[lumaAt + 2] = x + 1 < width ? y[x + 1] : y[x];
            pair[chromaAt] = u[x / 2];
            pair[chromaAt + 2] = v[x / 2];
        }
    }
}

}  // namespace UMC
