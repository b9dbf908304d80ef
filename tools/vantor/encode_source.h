// What `vantor encode` feeds the encoder, for both programs: the frames of a
// y4m file packed into the chosen raw layout, the input media type that
// describes them, and the field order of interlaced input.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"
#include "mediatype/media_type.h"
#include "raw_input_type.h"
#include "y4m_reader.h"

namespace vantor::tool {

// The shortest frame duration DirectShow video types carry here (10 µs).
inline constexpr REFERENCE_TIME kMinFrameDuration = 100;

class EncodeSource {
public:
    // Opens the y4m file and checks that the encoder can take its pictures
    // (4:2:0, even width and height, a usable rate). False with a message.
    bool Open(const EncodeOptions& options, std::string* error);

    const Y4mInfo& Info() const { return reader_.Info(); }
    PictureFormat Format() const { return format_; }
    FieldOrder Fields() const { return fields_; }
    const CMediaType& MediaType() const { return type_; }
    REFERENCE_TIME FrameDuration() const { return frameDuration_; }
    // Bytes of one packed frame: the sample size of the media type.
    size_t SampleBytes() const { return sampleBytes_; }
    // dwTypeSpecificFlags for every sample of interlaced input.
    DWORD FieldFlags() const { return FieldFlagsOf(fields_); }

    // The next frame into `sample` (SampleBytes() bytes). False at the end of
    // the file (with `error` left empty) or with a message.
    bool Next(uint8_t* sample, std::string* error);
    // The next Next gives frame `index` (0 is the first).
    bool SeekToFrame(uint64_t index, std::string* error);

    uint64_t FramesRead() const { return reader_.FramesRead(); }
    uint64_t FileSize() const { return reader_.FileSize(); }
    uint64_t BytesRead() const { return reader_.BytesRead(); }
    // The frame count, when the file size tells it; 0 otherwise.
    uint64_t FramesBySize() const { return reader_.FramesBySize(); }

private:
    Y4mReader reader_;
    PictureFormat format_ = PictureFormat::Yv12;
    FieldOrder fields_ = FieldOrder::Progressive;
    CMediaType type_;
    REFERENCE_TIME frameDuration_ = 0;
    size_t sampleBytes_ = 0;
};

// "encoded N frames WxH in S s (F fps), B bit/s": B is the stream's bits over
// its duration at the input's frame rate.
std::string EncodeSummary(uint64_t frames, uint32_t width, uint32_t height, double seconds, uint64_t streamBytes,
                          uint32_t rateNumerator, uint32_t rateDenominator);

}  // namespace vantor::tool
