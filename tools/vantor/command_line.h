// The command line of the vantor program: its commands, their options and the
// usage text. Shared by the native program and the Windows one, which run the
// same jobs in different ways.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_format.h"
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
};

// register, unregister and filters work on the DirectShow module (Windows only).
enum class Command { Help, Decode, Register, Unregister, Filters, Invalid };

struct CommandLine {
    Command command = Command::Invalid;
    DecodeOptions decode;
    // For Invalid: what is wrong, in one line.
    std::string error;
};

// The arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The output kind a path asks for, by its name; false for an unknown extension.
bool OutputKindFromPath(const std::string& path, OutputKind* kind);

std::string UsageText();

}  // namespace vantor::tool
