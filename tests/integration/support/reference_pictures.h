// The generated streams' reference pictures (ffmpeg's decodes) and the
// decoder's output samples laid out the same way, to compare them; and the
// recorders' namer that tells which reference picture a sample holds. The
// decoder tests and the counting tests share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdk.h"
#include "support/recording_sink.h"

namespace graphtest {

enum class Format { Yv12, Yuy2, Rgb24, Rgb32, Nv12, Uyvy };

// NV12's FOURCC subtype (MEDIASUBTYPE_NV12).
extern const GUID kSubtypeNv12;

const GUID& SubtypeOf(Format format);
const char* NameOf(Format format);

// A stream of the test data with its frame count and size.
struct Stream {
    std::string name;
    int width = 0;
    int height = 0;
    int frames = 0;
};
Stream StreamInfo(const std::string& name, int width, int height);

// ffmpeg's pictures of a stream in `format`'s reference form: I420 for YV12,
// YUYV for YUY2, BGR top-down for RGB24, BGRA top-down for RGB32, NV12 and
// UYVY as they are, all without padding. Empty when the test data has none.
std::vector<std::vector<uint8_t>> LoadReference(const Stream& stream, Format format);

// The picture of `width` x `height` in `data` (laid out as `layout` says),
// rearranged into the reference form. False when the sample is too short.
bool ToReferenceForm(const uint8_t* data, size_t size, const Layout& layout, int width, int height,
                     std::vector<uint8_t>* picture);

// The largest difference of two pictures in reference form; RGB32's fourth
// byte is not compared. -1 when their sizes differ.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Format format);

// The largest difference allowed between the decoder's picture and ffmpeg's
// conversion: none for the YUV layouts (the same libswscale conversion, or the
// samples rearranged); RGB's arithmetic may round one step apart.
int AllowedDifference(Format format);

uint64_t Fingerprint(const std::vector<uint8_t>& bytes);

// Which reference picture `picture` is exactly (by fingerprint); -1 for none.
class PictureIndex {
public:
    explicit PictureIndex(const std::vector<std::vector<uint8_t>>& reference);
    int Find(const std::vector<uint8_t>& picture) const;

private:
    std::vector<uint64_t> fingerprints_;
};

// What a recorder does with each decoded picture of `width` x `height`.
struct PictureRecording {
    int width = 0;
    int height = 0;
    const PictureIndex* index = nullptr;  // to name the pictures (YV12 only)
    bool keepPixels = false;              // keep each picture in reference form
    DWORD delayMs = 0;                    // a slow sink: the stream stays busy
};
// A namer for `recording`: intact when the sample holds a whole picture of the
// layout, its index the reference picture it is exactly (with an index).
Namer PictureNamer(const PictureRecording& recording);
RecordConfig RecordPictures(const PictureRecording& recording);
// A sink of Video/`format` in a VIDEOINFOHEADER(2) block, recording pictures so.
SinkConfig PictureSink(Format format, const PictureRecording& recording, IMemAllocator* allocator = nullptr);

}  // namespace graphtest
