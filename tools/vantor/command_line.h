// The command line of the vantor program: its commands, their options and the
// usage text. Shared by the native program and the Windows one, which run the
// same jobs in different ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture_format.h"
#include "platform/umc/mpeg2_encoder_params.h"
#include "sample_cutter.h"

namespace vantor::tool {

enum class OutputKind {
    Y4m,   // .y4m: YUV4MPEG2 frames
    Raw,   // .yuv, .rgb, .raw: the output samples' bytes as delivered
    Null,  // "null": decode and discard
};

struct DecodeOptions {
    std::string input;
    std::string output;
    OutputKind outputKind = OutputKind::Raw;
    PictureFormat format = PictureFormat::Yv12;
    CutOption cut;
    // Decoder slice threads; 0 lets the engine choose.
    uint32_t threads = 0;
    // --threads was given (the Windows program has no such setting and refuses it).
    bool threadsGiven = false;
    // Windows: let the graph find the decoder in the registry instead of
    // loading the module beside the program.
    bool registered = false;
    // -v: say on stderr which output type the decoder and its sink agreed on.
    bool verbose = false;
    // --cc FILE: the field-1 closed captions as a Scenarist SCC file; empty: none.
    std::string captions;
};

// The field order asked for; FromInput takes the y4m header's I tag.
enum class Interlacing { FromInput, TopFieldFirst, BottomFieldFirst };

// The largest M the encoder settings have room for.
inline constexpr int32_t kMaxRefDistance = 8;
// quantiser_scale_code is five bits; 0 is forbidden.
inline constexpr int32_t kMaxQuantiser = 31;

// Values left at 0 (or unset) keep what the stream type's reset gives.
struct EncodeOptions {
    std::string input;
    std::string output;
    UMC::StreamType stream = UMC::StreamType::Mpeg2;
    uint32_t bitRate = 0;  // bit/s
    int32_t vbvUnits = 0;  // vbv_buffer_size in 16 384 bits (--vbv kbit, rounded up)
    int32_t gopLength = 0;
    int32_t refDistance = 0;
    std::optional<UMC::RateControlMode> rateControlMode;
    // I, P, B quantiser_scale_code for the fixed-quantiser modes.
    int32_t quantiser[3] = {0, 0, 0};
    bool quantiserGiven = false;
    PictureFormat inputFormat = PictureFormat::Yv12;
    Interlacing interlacing = Interlacing::FromInput;
    std::string label;
    bool labelGiven = false;
    // Encoder threads; 0 (also without --threads) lets the encoder choose, as the filter does.
    uint32_t threads = 0;
    bool threadsGiven = false;
};

// register, unregister and filters work on the DirectShow module (Windows only).
enum class Command { Help, Decode, Encode, Register, Unregister, Filters, Invalid };

struct CommandLine {
    Command command = Command::Invalid;
    DecodeOptions decode;
    EncodeOptions encode;
    // For Invalid: what is wrong, in one line.
    std::string error;
};

// The arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The output kind a path asks for, by its name; false for an unknown extension.
bool OutputKindFromPath(const std::string& path, OutputKind* kind);

// "5000000", "5000k", "5M", "1.5M" (k and M in either case): a whole number of
// bit/s from 1 to 4 294 967 295. False with a message.
bool ParseBitRate(const std::string& text, uint32_t* bitsPerSecond, std::string* error);
// --vbv KBITS: kbit of 1000 bits, as ffmpeg's -bufsize 1835k, rounded up to
// the header's units of 16 384 bits (1835 gives 112, 9781 gives 597).
bool ParseVbvSize(const std::string& text, int32_t* units, std::string* error);

std::string UsageText();

}  // namespace vantor::tool
