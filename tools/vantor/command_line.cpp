#include "command_line.h"

#include <algorithm>
#include <cctype>

#include "y4m_writer.h"

namespace vantor::tool {

namespace {

constexpr uint32_t kMaxThreads = 64;

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

CommandLine Invalid(const std::string& error) {
    CommandLine line;
    line.command = Command::Invalid;
    line.error = error;
    return line;
}

// Takes "--name value" or "--name=value"; `i` moves past what it used.
bool TakeValue(const std::vector<std::string>& args, size_t* i, const std::string& name, std::string* value,
               std::string* error) {
    const std::string& arg = args[*i];
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
        *value = arg.substr(name.size() + 1);
        return true;
    }
    if (*i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
    }
    *value = args[++*i];
    return true;
}

bool Matches(const std::string& arg, const char* longName, const char* shortName = nullptr) {
    const std::string name = longName;
    if (arg == name || (shortName && arg == shortName))
        return true;
    return arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=';
}

CommandLine ParseDecode(const std::vector<std::string>& args) {
    CommandLine line;
    line.command = Command::Decode;
    DecodeOptions& options = line.decode;
    bool haveOutput = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value, error;
        if (arg == "-h" || arg == "--help") {
            line.command = Command::Help;
            return line;
        } else if (Matches(arg, "--output", "-o")) {
            if (!TakeValue(args, &i, arg == "-o" ? "-o" : "--output", &value, &error))
                return Invalid(error);
            options.output = value;
            haveOutput = true;
        } else if (Matches(arg, "--format", "-f")) {
            if (!TakeValue(args, &i, arg == "-f" ? "-f" : "--format", &value, &error))
                return Invalid(error);
            if (!ParsePictureFormat(Lowercase(value), &options.format))
                return Invalid("--format takes yv12, yuy2, rgb24 or rgb32, not '" + value + "'");
        } else if (Matches(arg, "--cut")) {
            if (!TakeValue(args, &i, "--cut", &value, &error) || !ParseCutOption(value, &options.cut, &error))
                return Invalid(error);
        } else if (Matches(arg, "--threads")) {
            if (!TakeValue(args, &i, "--threads", &value, &error))
                return Invalid(error);
            const bool digits = !value.empty() && value.size() <= 3 &&
                                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits || std::stoul(value) > kMaxThreads)
                return Invalid("--threads takes a number from 0 (automatic) to " + std::to_string(kMaxThreads) +
                               ", not '" + value + "'");
            options.threads = static_cast<uint32_t>(std::stoul(value));
            options.threadsGiven = true;
        } else if (arg == "--registered") {
            options.registered = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Invalid("unknown option '" + arg + "' for decode");
        } else if (options.input.empty()) {
            options.input = arg;
        } else {
            return Invalid("decode takes one input file; '" + arg + "' is one too many");
        }
    }
    if (options.input.empty())
        return Invalid("decode needs an input file");
    if (!haveOutput || options.output.empty())
        return Invalid("decode needs an output: -o OUT.y4m, OUT.yuv, OUT.rgb, OUT.raw or null");
    if (!OutputKindFromPath(options.output, &options.outputKind))
        return Invalid("cannot tell the output format from '" + options.output +
                       "': name it .y4m, .yuv, .rgb or .raw, or use null");
    std::string why;
    if (options.outputKind == OutputKind::Y4m && !Y4mSupports(options.format, &why))
        return Invalid(why);
    return line;
}

}  // namespace

bool OutputKindFromPath(const std::string& path, OutputKind* kind) {
    if (path == "null") {
        *kind = OutputKind::Null;
        return true;
    }
    const std::string lower = Lowercase(path);
    if (EndsWith(lower, ".y4m")) {
        *kind = OutputKind::Y4m;
        return true;
    }
    for (const char* raw : {".yuv", ".rgb", ".raw"}) {
        if (EndsWith(lower, raw)) {
            *kind = OutputKind::Raw;
            return true;
        }
    }
    return false;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return Invalid("no command given");
    const std::string& command = arguments[0];
    if (command == "-h" || command == "--help" || command == "help") {
        CommandLine line;
        line.command = Command::Help;
        return line;
    }
    if (command == "decode")
        return ParseDecode(arguments);
    static const struct {
        const char* name;
        Command command;
    } kModuleCommands[] = {
        {"register", Command::Register}, {"unregister", Command::Unregister}, {"filters", Command::Filters}};
    for (const auto& entry : kModuleCommands) {
        if (command != entry.name)
            continue;
        if (arguments.size() > 1) {
            if (arguments[1] == "-h" || arguments[1] == "--help") {
                CommandLine line;
                line.command = Command::Help;
                return line;
            }
            return Invalid(command + " takes no arguments; '" + arguments[1] + "' is one too many");
        }
        CommandLine line;
        line.command = entry.command;
        return line;
    }
    return Invalid("unknown command '" + command + "'");
}

std::string UsageText() {
    return "usage: vantor decode IN -o OUT [--format yv12|yuy2|rgb24|rgb32] [--cut BYTES|random[:SEED]]\n"
           "                     [--threads N | --registered]\n"
           "       vantor register | unregister | filters\n"
           "       vantor --help\n"
           "\n"
           "decode  decodes the MPEG-1/2 video of IN (an elementary stream, or the first video\n"
           "        stream of an MPEG-1 system or MPEG-2 program stream such as .mpg or .vob)\n"
           "  -o, --output OUT   OUT.y4m     YUV4MPEG2 (yv12 or yuy2 pictures)\n"
           "                     OUT.yuv, OUT.rgb, OUT.raw\n"
           "                                 the decoder's output samples, byte for byte\n"
           "                     null        decode and discard (to measure speed)\n"
           "  -f, --format FMT   the decoder's output format: yv12 (default), yuy2, rgb24, rgb32\n"
           "  --cut BYTES        the size of the input samples the decoder gets (default 65536)\n"
           "  --cut random[:SEED]\n"
           "                     sizes from 1 to 65536 drawn from SEED (default 1)\n"
           "  --threads N        decoder threads; 0 (default) lets the decoder choose\n"
           "                     (native program only: the filter has no such setting)\n"
           "  --registered       Windows: let the graph pick the decoder filter from the\n"
           "                     registry (intelligent connect) instead of loading\n"
           "                     VantorMpeg2Codec.ax from beside the program\n"
           "\n"
           "Windows program only, on VantorMpeg2Codec.ax beside it:\n"
           "register     registers the module's filters with DirectShow\n"
           "unregister   removes them again\n"
           "filters      lists the filters DirectShow finds for MPEG-2 video, with their merit\n";
}

}  // namespace vantor::tool
