// Drives MPEG2VideoEncoder the way the encoder core does (one frame per call,
// start time in seconds, display order, a drain at the end) over synthetic
// frames, and decodes what it wrote with libavcodec's own decoder.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/umc/mpeg2_video_encoder.h"
#include "stream_parser.h"

namespace test {

// The record as the encoder settings reset it for MPEG-2, at the given size
// and 25 frames per second.
UMC::MPEG2EncoderParams Mpeg2Record(int width, int height);
UMC::MPEG2EncoderParams Mpeg1Record(int width, int height);

// Planar 4:2:0 picture content for frame `index`: moving stripes and texture,
// integer arithmetic only so that every build makes the same frames.
class SyntheticFrame {
public:
    SyntheticFrame(int width, int height);
    // Fills the frame with picture `index`; `noise` gives incompressible content.
    void Fill(int index, bool noise = false);
    UMC::VideoData& frame() { return frame_; }
    const Bytes& bytes() const { return bytes_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    Bytes bytes_;
    UMC::VideoData frame_;
};

struct CodedPicture {
    Bytes bytes;
    UMC::FrameType type = UMC::NONE_PICTURE;
    double start = 0.0;
    double end = 0.0;
    int afterFrames = 0;  // frames given to the engine when it came out
};

struct RunOptions {
    int frames = 12;
    bool noise = false;
    // The picture structure of frame i (default: a plain frame).
    std::function<UMC::PictureStructure(int)> structure;
    // The engine's fixed kernels, for streams that must match on every build.
    bool bitExact = false;
};

inline RunOptions Frames(int frames, bool noise = false) {
    RunOptions options;
    options.frames = frames;
    options.noise = noise;
    return options;
}

// Encodes frames 0..frames-1 (frame i starts at (i + 1) / frameRate seconds,
// as the encoder core stamps them), then drains. Fails the current test when
// the engine answers anything but a picture or "not yet".
std::vector<CodedPicture> Encode(UMC::MPEG2VideoEncoder& engine, const UMC::MPEG2EncoderParams& record,
                                 const RunOptions& options);
std::vector<CodedPicture> Encode(const UMC::MPEG2EncoderParams& record, const RunOptions& options);

Bytes Concatenate(const std::vector<CodedPicture>& pictures);

struct DecodedStream {
    bool clean = true;        // no packet refused, no picture with decode errors
    std::vector<Bytes> luma;  // in display order, width x height each
    std::vector<int> types;   // AVPictureType of each, display order
    int width = 0;
    int height = 0;
};

// libavcodec's decoder (simple IDCT, errors fatal) on each picture.
DecodedStream Decode(const std::vector<CodedPicture>& pictures, bool mpeg1);

// Mean absolute luma difference between a decoded picture and synthetic frame `index`.
double LumaDistance(const Bytes& decoded, SyntheticFrame& source, int index);

}  // namespace test
