// Test streams made in-process with libavcodec's MPEG-1/2 encoders (the Windows
// test programs have no ffmpeg program), cut into access units at start codes,
// and the pictures a plain libavcodec decode makes of them: AccessUnitStream and
// MakeAccessUnitStream, ReferencePicture and ReferenceDecode. (support/
// stream_maker.h makes whole streams with their I420 pictures instead.)
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <vector>

namespace test {

using Bytes = std::vector<uint8_t>;

struct AccessUnitStreamOptions {
    AVCodecID codec = AV_CODEC_ID_MPEG2VIDEO;
    int width = 160;
    int height = 96;
    int frames = 12;
    int gopSize = 6;
    int maxBFrames = 2;
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    bool closedGop = true;
    int firstFrame = 0;  // picture content index of the first frame
    // Interlaced frames (field DCT and motion, progressive_sequence 0) in this
    // field order.
    bool interlaced = false;
    bool topFieldFirst = true;
};

struct AccessUnitStream {
    Bytes elementary;          // the whole elementary stream
    Bytes sequenceHeader;      // first sequence header up to the first group start code
    std::vector<Bytes> units;  // access units, as a stream corrector cuts them
};

// Picture content for frame `index`: texture that moves, so that P and B
// pictures carry motion. Every plane gets its own pattern.
uint8_t PatternSample(int plane, int x, int y, int index);

AccessUnitStream MakeAccessUnitStream(const AccessUnitStreamOptions& options);

// Access units: each starts at the sequence header, group or picture start code
// that follows the previous unit's picture, and holds one picture with its
// slices (a sequence end code stays with the picture before it).
std::vector<Bytes> SplitAccessUnits(const Bytes& elementary);

// One decoded picture, planes tightly packed.
struct ReferencePicture {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVPictureType type = AV_PICTURE_TYPE_NONE;
    bool interlacedFrame = false;
    bool topFieldFirst = false;
    int repeatPict = 0;
    Bytes planes[3];
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return format == AV_PIX_FMT_YUV420P ? (height + 1) / 2 : height; }
};

// A plain libavcodec decode (simple IDCT, one thread unless asked) of the
// units, sent one by one and drained at the end: the pictures in the order they
// come out. Slice threads conceal damaged slices differently, so tests of
// damaged streams decode with the same threads on both sides.
std::vector<ReferencePicture> ReferenceDecode(const Bytes& sequenceHeader, const std::vector<Bytes>& units,
                                              int threads = 1);

}  // namespace test
