/*
 * Turns a y4m file into input the encoder can take. Opening checks picture size and frame rate and
 * fixes the raw layout, field order, sample size and media type; each later read packs one frame
 * into the caller's buffer. Seeking works by rewinding and reading forward.
 */
#include "encode_source.h"

#include <cstdio>

#include "picture_packer.h"

namespace vantor::tool {

namespace {

// An order asked for by the user wins over the file's tag. With FromInput the tag decides, and a
// tag that names neither field as first counts as progressive.
FieldOrder ChooseFieldOrder(Interlacing asked, Y4mInterlace tagged) {
    switch (asked) {
        case Interlacing::TopFieldFirst:
            return FieldOrder::TopFieldFirst;
        case Interlacing::BottomFieldFirst:
            return FieldOrder::BottomFieldFirst;
        case Interlacing::FromInput:
            break;
    }
    if (tagged == Y4mInterlace::TopFieldFirst)
        return FieldOrder::TopFieldFirst;
    if (tagged == Y4mInterlace::BottomFieldFirst)
        return FieldOrder::BottomFieldFirst;
    return FieldOrder::Progressive;
}

}  // namespace

bool EncodeSource::Open(const EncodeOptions& options, std::string* error) {
    if (!reader_.Open(options.input, error))
        return false;
    const Y4mInfo& info = reader_.Info();
    const std::string size = std::to_string(info.width) + "x" + std::to_string(info.height);
    if (info.width % 2 != 0 || info.height % 2 != 0) {
        *error = options.input + ": its pictures are " + size +
                 "; the encoder takes 4:2:0 pictures of even width and height only";
        return false;
    }
    format_ = options.inputFormat;
    fields_ = ChooseFieldOrder(options.interlacing, info.interlace);
    sampleBytes_ = PictureBytes(format_, info.width, info.height);
    // A media sample's length is a LONG.
    if (sampleBytes_ > 0x7FFFFFFF) {
        *error = options.input + ": a " + size + " picture in " + PictureFormatName(format_) +
                 " is larger than a media sample can hold";
        return false;
    }
    frameDuration_ = FrameDurationOf(info.rateNumerator, info.rateDenominator);
    // Durations are in units of 100 ns, so the minimum of 100 is 10 µs, which is where the
    // message's 100 000 frames per second comes from.
    if (frameDuration_ < kMinFrameDuration) {
        *error = options.input + ": its frame rate F" + std::to_string(info.rateNumerator) + ":" +
                 std::to_string(info.rateDenominator) + " is above the 100 000 frames per second a video type holds";
        return false;
    }
    if (FAILED(BuildRawInputType(info, format_, fields_, &type_))) {
        *error = "out of memory";
        return false;
    }
    return true;
}

bool EncodeSource::Next(uint8_t* sample, std::string* error) {
    const uint8_t* planes = nullptr;
    if (!reader_.NextFrame(&planes, error))
        return false;
    // Reached only with a whole frame in hand, so at the end of the file or on an error the
    // caller's buffer is left as it was.
    PackPicture(format_, Info().width, Info().height, planes, sample);
    return true;
}

bool EncodeSource::SeekToFrame(uint64_t index, std::string* error) {
    if (!reader_.Rewind(error))
        return false;
    const uint8_t* planes = nullptr;
    // Frames are read and dropped until `index` of them are behind: for index 5 frames 0 to 4 go
    // by. Running out of frames leaves the reader's text empty, and a message is supplied since
    // here it is an error.
    while (reader_.FramesRead() < index) {
        if (!reader_.NextFrame(&planes, error)) {
            if (error->empty())
                *error = "the input has fewer than " + std::to_string(index) + " frames";
            return false;
        }
    }
    return true;
}

std::string EncodeSummary(uint64_t frames, uint32_t width, uint32_t height, double seconds, uint64_t streamBytes,
                          uint32_t rateNumerator, uint32_t rateDenominator) {
    // 250 frames at 25:1 last 10 s, so 5 000 000 bytes make 8 * 5 000 000 / 10 = 4 000 000 bit/s.
    // A zero numerator or no frames gives 0 instead of a division by zero.
    const double duration =
        rateNumerator > 0 ? static_cast<double>(frames) * rateDenominator / static_cast<double>(rateNumerator) : 0.0;
    const double bitRate = duration > 0 ? 8.0 * static_cast<double>(streamBytes) / duration : 0.0;
    char text[160];
    std::snprintf(text, sizeof text, "encoded %llu frames %ux%u in %.2f s (%.1f fps), %.0f bit/s",
                  static_cast<unsigned long long>(frames), width, height, seconds,
                  seconds > 0 ? static_cast<double>(frames) / seconds : 0.0, bitRate);
    return text;
}

}  // namespace vantor::tool
