// The generated streams' reference pictures (ffmpeg's decodes) and the
// decoder's output samples laid out the same way, to compare them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdk.h"

namespace decodertest {

enum class Format { Yv12, Yuy2, Rgb24, Rgb32 };

const GUID& SubtypeOf(Format format);
const char* NameOf(Format format);

// How a picture lies in an output sample: the type's subtype and bitmap.
struct Layout {
    GUID subtype = GUID_NULL;
    LONG biWidth = 0;
    LONG biHeight = 0;
};
// The layout of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type; false for others.
bool LayoutOf(const AM_MEDIA_TYPE& type, Layout* layout);

// A stream of the test data with its frame count and size.
struct Stream {
    std::string name;
    int width = 0;
    int height = 0;
    int frames = 0;
};
Stream StreamInfo(const std::string& name, int width, int height);

// ffmpeg's pictures of a stream in `format`'s reference form: I420 for YV12,
// YUYV for YUY2, BGR top-down for RGB24, BGRA top-down for RGB32. Empty when
// the test data has none.
std::vector<std::vector<uint8_t>> LoadReference(const Stream& stream, Format format);

// The picture of `width` x `height` in `data` (laid out as `layout` says),
// rearranged into the reference form. False when the sample is too short.
bool ToReferenceForm(const uint8_t* data, size_t size, const Layout& layout, int width, int height,
                     std::vector<uint8_t>* picture);

// The largest difference of two pictures in reference form; RGB32's fourth
// byte is not compared. -1 when their sizes differ.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Format format);

uint64_t Fingerprint(const std::vector<uint8_t>& bytes);

// Which reference picture `picture` is exactly (by fingerprint); -1 for none.
class PictureIndex {
public:
    explicit PictureIndex(const std::vector<std::vector<uint8_t>>& reference);
    int Find(const std::vector<uint8_t>& picture) const;

private:
    std::vector<uint64_t> fingerprints_;
};

}  // namespace decodertest
