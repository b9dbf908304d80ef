/*
 * Turns the program's arguments into a CommandLine, which names the command with its options or is
 * Invalid with a message. ParseCommandLine chooses by the first argument; ParseDecode and
 * ParseEncode then walk the rest with an index that TakeValue moves past separate values. What
 * depends on several options is checked after that walk, so options may come in any order. The
 * first error ends the parse, and a help option returns as soon as it is reached, before those
 * final checks.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>

#include "y4m_writer.h"

namespace vantor::tool {

namespace {

// Shared by decode and encode. ParseThreads reads at most three digits, so a limit above 999 needs
// a change there too.
constexpr uint32_t kMaxThreads = 64;

std::string Lowercase(std::string text) {
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF, which a plain char may hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The length is compared first, since the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The options of the returned line keep their defaults, so whatever was parsed before the error is
// dropped.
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
    // With the name "--gop", "--gop=15" has its equals sign at index 5 and gives "15". "--gop="
    // gives an empty value and still succeeds; whether that is acceptable is left to the caller.
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
        *value = arg.substr(name.size() + 1);
        return true;
    }
    // The next argument is taken whatever it looks like, so "-o -v" names an output called "-v".
    // Only the end of the list counts as a missing value.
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
    // The equals sign must follow the name directly, so "--cutter=1" is not taken for "--cut". The
    // short name has no such form: "-o=x" does not match and ends as an unknown option.
    return arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=';
}

bool ParseThreads(const std::string& value, uint32_t* threads, std::string* error) {
    // The digits are checked before std::stoul, which throws on text that is no number or is too
    // large. Leading zeros count towards the three characters: "064" is 64, but "0064" is refused.
    const bool digits = !value.empty() && value.size() <= 3 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoul(value) > kMaxThreads) {
        *error =
            "--threads takes a number from 0 (automatic) to " + std::to_string(kMaxThreads) + ", not '" + value + "'";
        return false;
    }
    *threads = static_cast<uint32_t>(std::stoul(value));
    return true;
}

CommandLine ParseDecode(const std::vector<std::string>& args) {
    CommandLine line;
    line.command = Command::Decode;
    DecodeOptions& options = line.decode;
    // Records that the option was seen, independently of what options.output holds by default.
    bool haveOutput = false;
    // Index 0 is the command itself. An option given twice keeps its last value.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value, error;
        // Order decides here: "decode -h --bad" shows the help, while "decode --bad -h" is an
        // error.
        if (arg == "-h" || arg == "--help") {
            line.command = Command::Help;
            return line;
        } else if (Matches(arg, "--output", "-o")) {
            // The name is passed as the user typed it, because TakeValue both looks for it before
            // an equals sign and quotes it in its message.
            if (!TakeValue(args, &i, arg == "-o" ? "-o" : "--output", &value, &error))
                return Invalid(error);
            options.output = value;
            haveOutput = true;
        } else if (Matches(arg, "--format", "-f")) {
            if (!TakeValue(args, &i, arg == "-f" ? "-f" : "--format", &value, &error))
                return Invalid(error);
            // Only the comparison ignores case; the message shows the value as it was typed.
            if (!ParsePictureFormat(Lowercase(value), &options.format))
                return Invalid("--format takes yv12, yuy2, rgb24, rgb32, nv12 or uyvy, not '" + value + "'");
        } else if (Matches(arg, "--cut")) {
            // If the value is missing, the second call is not made, and error holds the message of
            // whichever step failed.
            if (!TakeValue(args, &i, "--cut", &value, &error) || !ParseCutOption(value, &options.cut, &error))
                return Invalid(error);
        } else if (Matches(arg, "--threads")) {
            if (!TakeValue(args, &i, "--threads", &value, &error) || !ParseThreads(value, &options.threads, &error))
                return Invalid(error);
            // Lets an explicit "--threads 0" be told from the option being left out.
            options.threadsGiven = true;
        } else if (Matches(arg, "--cc")) {
            if (!TakeValue(args, &i, "--cc", &value, &error))
                return Invalid(error);
            if (value.empty())
                return Invalid("--cc needs a file name, such as OUT.scc");
            options.captions = value;
        } else if (arg == "--registered") {
            options.registered = true;
        } else if (arg == "-v" || arg == "--verbose") {
            // A lone "-" is too short for the next test and is therefore taken as the input's
            // name.
            options.verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Invalid("unknown option '" + arg + "' for decode");
        } else if (options.input.empty()) {
            // An empty argument leaves the input empty, so it is reported below as missing, unless
            // a later argument names the file.
            options.input = arg;
        } else {
            return Invalid("decode takes one input file; '" + arg + "' is one too many");
        }
    }
    if (options.input.empty())
        return Invalid("decode needs an input file");
    if (!haveOutput || options.output.empty())
        return Invalid("decode needs an output: -o OUT.y4m, OUT.yuv, OUT.rgb, OUT.raw or null");
    // The kind follows from the name alone and has to be known before the Y4M check that follows.
    if (!OutputKindFromPath(options.output, &options.outputKind))
        return Invalid("cannot tell the output format from '" + options.output +
                       "': name it .y4m, .yuv, .rgb or .raw, or use null");
    std::string why;
    // This needs both the final format and the output kind, so it cannot be done while either
    // option is read.
    if (options.outputKind == OutputKind::Y4m && !Y4mSupports(options.format, &why))
        return Invalid(why);
    return line;
}

// A whole number of at most nine digits (so that it fits an int32).
bool ParseCount(const std::string& text, int32_t* value) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *value = static_cast<int32_t>(std::stol(text));
    return true;
}

// Takes exactly three codes, such as "4,5,6". On failure the codes before the bad one are already
// stored, which does no harm to a caller that drops its options then.
bool ParseQuantisers(const std::string& text, int32_t quantiser[3]) {
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 2;
        // The first two parts need a comma after them and the third must have none. "4,5" fails at
        // the second part, where no comma is found, and "4,5,6,7" fails at the third, where one
        // is.
        if (last != (comma == std::string::npos))
            return false;
        const std::string part = text.substr(start, last ? std::string::npos : comma - start);
        // ParseCount refuses an empty part, as in "4,,6", so a code cannot be skipped to keep its
        // default.
        if (!ParseCount(part, &quantiser[i]) || quantiser[i] < 1 || quantiser[i] > kMaxQuantiser)
            return false;
        start = comma + 1;
    }
    return true;
}

// Without --stream, an .m1v output asks for MPEG-1 (as it names it).
CommandLine ParseEncode(const std::vector<std::string>& args) {
    CommandLine line;
    line.command = Command::Encode;
    EncodeOptions& options = line.encode;
    bool haveOutput = false, haveStream = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value, error;
        // Works on this turn's value and error and moves the loop's own index, so it must be
        // called at most once per option.
        auto take = [&](const char* name) { return TakeValue(args, &i, name, &value, &error); };
        if (arg == "-h" || arg == "--help") {
            line.command = Command::Help;
            return line;
        } else if (Matches(arg, "--output", "-o")) {
            if (!take(arg == "-o" ? "-o" : "--output"))
                return Invalid(error);
            options.output = value;
            haveOutput = true;
        } else if (Matches(arg, "--stream")) {
            if (!take("--stream"))
                return Invalid(error);
            const std::string lower = Lowercase(value);
            if (lower != "mpeg2" && lower != "mpeg1")
                return Invalid("--stream takes mpeg2 or mpeg1, not '" + value + "'");
            options.stream = lower == "mpeg1" ? UMC::StreamType::Mpeg1 : UMC::StreamType::Mpeg2;
            // Keeps an explicit "--stream mpeg2" in force even when the output is named .m1v.
            haveStream = true;
        } else if (Matches(arg, "--bitrate")) {
            if (!take("--bitrate") || !ParseBitRate(value, &options.bitRate, &error))
                return Invalid(error);
        } else if (Matches(arg, "--gop")) {
            if (!take("--gop"))
                return Invalid(error);
            // ParseCount accepts zero, so the lower bound is tested here; signs are refused there
            // already.
            if (!ParseCount(value, &options.gopLength) || options.gopLength < 1)
                return Invalid("--gop takes the pictures per group of pictures, 1 or more, not '" + value + "'");
        } else if (Matches(arg, "--ref-distance")) {
            if (!take("--ref-distance"))
                return Invalid(error);
            // The number is stored before its range is tested, which is harmless because a value
            // out of range discards the whole line.
            if (!ParseCount(value, &options.refDistance) || options.refDistance < 1 ||
                options.refDistance > kMaxRefDistance)
                return Invalid("--ref-distance takes the distance M between reference pictures, 1 to " +
                               std::to_string(kMaxRefDistance) + ", not '" + value + "'");
        } else if (Matches(arg, "--rate-control")) {
            if (!take("--rate-control"))
                return Invalid(error);
            static const struct {
                const char* name;
                UMC::RateControlMode mode;
            } kModes[] = {{"cbr", UMC::RateControlMode::ConstantBitRate},
                          {"fixed", UMC::RateControlMode::FixedQuantisers},
                          {"vbr", UMC::RateControlMode::FixedWithinVbv}};
            // Clears the mode of an earlier --rate-control, so that a wrong name given later is
            // noticed instead of leaving the earlier mode in place.
            options.rateControlMode.reset();
            for (const auto& mode : kModes)
                if (Lowercase(value) == mode.name)
                    options.rateControlMode = mode.mode;
            if (!options.rateControlMode)
                return Invalid("--rate-control takes cbr, fixed or vbr, not '" + value + "'");
        } else if (Matches(arg, "--quantiser")) {
            if (!take("--quantiser"))
                return Invalid(error);
            // Nothing can be checked against the rate control yet, as that option may still
            // follow.
            if (!ParseQuantisers(value, options.quantiser))
                return Invalid("--quantiser takes three quantiser codes I,P,B from 1 to " +
                               std::to_string(kMaxQuantiser) + ", not '" + value + "'");
            options.quantiserGiven = true;
        } else if (Matches(arg, "--vbv")) {
            if (!take("--vbv") || !ParseVbvSize(value, &options.vbvUnits, &error))
                return Invalid(error);
        } else if (Matches(arg, "--input-format")) {
            if (!take("--input-format"))
                return Invalid(error);
            // NV12 is a decoder output only.
            if (!ParsePictureFormat(Lowercase(value), &options.inputFormat) ||
                options.inputFormat == PictureFormat::Nv12)
                return Invalid("--input-format takes yv12, yuy2, uyvy, rgb24 or rgb32, not '" + value + "'");
        } else if (Matches(arg, "--interlaced")) {
            if (!take("--interlaced"))
                return Invalid(error);
            const std::string lower = Lowercase(value);
            if (lower != "tff" && lower != "bff")
                return Invalid("--interlaced takes tff or bff, not '" + value + "'");
            options.interlacing = lower == "tff" ? Interlacing::TopFieldFirst : Interlacing::BottomFieldFirst;
        } else if (Matches(arg, "--label")) {
            if (!take("--label"))
                return Invalid(error);
            if (value.empty())
                return Invalid("--label needs a text");
            options.label = value;
            // Marks that the user gave the label, so that it need not be recognised by its text.
            options.labelGiven = true;
        } else if (Matches(arg, "--threads")) {
            if (!take("--threads") || !ParseThreads(value, &options.threads, &error))
                return Invalid(error);
            // As for decode, tells a given 0 from no option at all.
            options.threadsGiven = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Invalid("unknown option '" + arg + "' for encode");
        } else if (options.input.empty()) {
            options.input = arg;
        } else {
            return Invalid("encode takes one input file; '" + arg + "' is one too many");
        }
    }
    if (options.input.empty())
        return Invalid("encode needs an input file (a .y4m)");
    if (!haveOutput || options.output.empty())
        return Invalid("encode needs an output: -o OUT.m2v (or OUT.m1v)");
    // The ending is compared in lower case, so OUT.M1V counts too.
    if (!haveStream && EndsWith(Lowercase(options.output), ".m1v"))
        options.stream = UMC::StreamType::Mpeg1;
    // An empty mode is unequal to both, so --quantiser without --rate-control is refused as well
    // as --quantiser with cbr.
    if (options.quantiserGiven && options.rateControlMode != UMC::RateControlMode::FixedQuantisers &&
        options.rateControlMode != UMC::RateControlMode::FixedWithinVbv)
        return Invalid("--quantiser sets the quantisers of --rate-control fixed or vbr");
    return line;
}

}  // namespace

bool OutputKindFromPath(const std::string& path, OutputKind* kind) {
    // Only this exact spelling discards the output. "NULL" goes on to the endings below and is
    // refused, while "null.yuv" is an ordinary raw file.
    if (path == "null") {
        *kind = OutputKind::Null;
        return true;
    }
    const std::string lower = Lowercase(path);
    if (EndsWith(lower, ".y4m")) {
        *kind = OutputKind::Y4m;
        return true;
    }
    // These endings all mean the same raw output; none of them selects or checks a picture format.
    for (const char* raw : {".yuv", ".rgb", ".raw"}) {
        if (EndsWith(lower, raw)) {
            *kind = OutputKind::Raw;
            return true;
        }
    }
    // The caller's kind is left as it was.
    return false;
}

bool ParseVbvSize(const std::string& text, int32_t* units, std::string* error) {
    // The result is rounded up to whole units of 16384 bits: 1835 kbit is 1835000 bits, and
    // (1835000 + 16383) / 16384 gives 112. Even 1 kbit gives one unit, so the result is never
    // zero.
    int32_t kbit = 0;
    // 2 000 000 kbit is 122 071 units, within what the engines' models hold.
    if (!ParseCount(text, &kbit) || kbit < 1 || kbit > 2000000) {
        *error = "--vbv takes the VBV buffer size in kbit (1000 bits), 1 to 2000000, not '" + text + "'";
        return false;
    }
    *units = static_cast<int32_t>((int64_t{kbit} * 1000 + 16383) / 16384);
    return true;
}

// Works in whole numbers throughout, so a decimal such as 1.5M is exact and does not depend on
// floating-point rounding. The output is written only on success.
bool ParseBitRate(const std::string& text, uint32_t* bitsPerSecond, std::string* error) {
    const std::string why =
        "--bitrate takes bit/s as a whole number, or with k or M (5000k, 1.5M), from 1 to "
        "4294967295, not '" +
        text + "'";
    std::string digits = text;
    uint64_t scale = 1;
    // One suffix letter is removed at most, so "5kk" leaves a letter behind and fails the digit
    // check.
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) {
        scale = 1000;
        digits.pop_back();
    } else if (!digits.empty() && (digits.back() == 'm' || digits.back() == 'M')) {
        scale = 1000000;
        digits.pop_back();
    }
    // Without a point the search gives npos, and substr then takes the whole text.
    const size_t point = digits.find('.');
    const std::string whole = digits.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
    // True for an empty string as well, which is why the test below asks separately whether a part
    // is empty.
    auto isDigits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Ten digits are enough for 4294967295 and six for a fraction of a million. These limits also
    // keep the sums below within 64 bits: the largest product is about 10^16. ".5M" and "5." are
    // refused, as digits are needed on both sides of a point.
    if (whole.empty() || whole.size() > 10 || fraction.size() > 6 || !isDigits(whole) || !isDigits(fraction) ||
        (point != std::string::npos && fraction.empty())) {
        *error = why;
        return false;
    }
    // For "1.5M" the fraction becomes 5 over 10, and the value 1 * 1000000 + 5 * 1000000 / 10 =
    // 1500000.
    uint64_t fractionValue = 0, fractionScale = 1;
    for (char c : fraction) {
        fractionValue = fractionValue * 10 + static_cast<uint64_t>(c - '0');
        fractionScale *= 10;
    }
    // A fraction of a bit per second cannot be asked for.
    const uint64_t value = std::stoull(whole) * scale + fractionValue * scale / fractionScale;
    // A remainder means the division above dropped part of a bit. "1.0005k" leaves 5 * 1000 %
    // 10000 = 5000 and is refused, while "1.0" leaves nothing and is 1 bit/s. The upper bound
    // makes the cast to 32 bits lossless.
    if (fractionValue * scale % fractionScale != 0 || value < 1 || value > 0xFFFFFFFFull) {
        *error = why;
        return false;
    }
    *bitsPerSecond = static_cast<uint32_t>(value);
    return true;
}

// Expects the arguments without the program's name, since the first one is read as the command.
// Commands are matched exactly, with no change of case.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return Invalid("no command given");
    const std::string& command = arguments[0];
    // What follows the help word is ignored.
    if (command == "-h" || command == "--help" || command == "help") {
        CommandLine line;
        line.command = Command::Help;
        return line;
    }
    // The whole list is passed on, command included, which is why both parsers start at index 1.
    if (command == "decode")
        return ParseDecode(arguments);
    if (command == "encode")
        return ParseEncode(arguments);
    // These commands have no options of their own, so a table replaces a parser for each.
    static const struct {
        const char* name;
        Command command;
    } kModuleCommands[] = {
        {"register", Command::Register}, {"unregister", Command::Unregister}, {"filters", Command::Filters}};
    for (const auto& entry : kModuleCommands) {
        if (command != entry.name)
            continue;
        // Only the second argument is examined: it either asks for help or is reported as the one
        // too many.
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

// Names, defaults and limits are written out here, such as 1 to 8 for --ref-distance and 1 to 31
// for --quantiser. They do not follow the constants the parsers use, so a changed bound or a new
// option has to be entered here as well.
std::string UsageText() {
    return "usage: vantor decode IN -o OUT [--format yv12|yuy2|rgb24|rgb32|nv12|uyvy]\n"
           "                     [--cut BYTES|random[:SEED]] [--threads N | --registered] [-v]\n"
           "                     [--cc OUT.scc]\n"
           "       vantor encode IN.y4m -o OUT.m2v|OUT.m1v [--stream mpeg2|mpeg1] [--bitrate RATE]\n"
           "                     [--gop N] [--ref-distance M] [--rate-control cbr|fixed|vbr]\n"
           "                     [--vbv KBITS] [--quantiser I,P,B]\n"
           "                     [--input-format yv12|yuy2|uyvy|rgb24|rgb32]\n"
           "                     [--interlaced tff|bff] [--label TEXT] [--threads N]\n"
           "       vantor register | unregister | filters\n"
           "       vantor --help\n"
           "\n"
           "decode  decodes the MPEG-1/2 video of IN (an elementary stream, or the first video\n"
           "        stream of an MPEG-1 system or MPEG-2 program stream such as .mpg or .vob)\n"
           "  -o, --output OUT   OUT.y4m     YUV4MPEG2 (yv12 or yuy2 pictures)\n"
           "                     OUT.yuv, OUT.rgb, OUT.raw\n"
           "                                 the decoder's output samples, byte for byte\n"
           "                     null        decode and discard (to measure speed)\n"
           "  -f, --format FMT   the decoder's output format: yv12 (default), yuy2, rgb24, rgb32,\n"
           "                     nv12, uyvy (nv12 and uyvy as raw files only)\n"
           "  --cc OUT.scc       also write the stream's closed captions (field 1, CC1 and CC2)\n"
           "                     as a Scenarist SCC file, timed by the pictures\n"
           "  --cut BYTES        the size of the input samples the decoder gets (default 65536)\n"
           "  --cut random[:SEED]\n"
           "                     sizes from 1 to 65536 drawn from SEED (default 1)\n"
           "  --threads N        decoder threads; 0 (default) lets the decoder choose\n"
           "                     (native program only: the filter has no such setting)\n"
           "  --registered       Windows: let the graph pick the decoder filter from the\n"
           "                     registry (intelligent connect) instead of loading\n"
           "                     VantorMpeg2Codec.ax from beside the program\n"
           "  -v, --verbose      print the output type agreed with the decoder (subtype, size,\n"
           "                     picture aspect ratio, interlace flags) on stderr, and how\n"
           "                     many leading bytes before the first header were skipped\n"
           "\n"
           "encode  encodes the 4:2:0 pictures of a YUV4MPEG2 file into an MPEG video elementary\n"
           "        stream; options not given keep the stream type's defaults\n"
           "  -o, --output OUT   the stream's file\n"
           "  --stream TYPE      mpeg2 (default; mpeg1 when OUT ends in .m1v) or mpeg1\n"
           "  --bitrate RATE     bit/s, or with k or M: 5000k, 5M (MPEG-2 default 5M)\n"
           "  --gop N            pictures per group of pictures (MPEG-2 default 15)\n"
           "  --ref-distance M   distance between reference pictures, 1 to 8: M - 1 B pictures\n"
           "                     between them (default 3)\n"
           "  --vbv KBITS        the VBV buffer size in kbit of 1000 bits (as ffmpeg's -bufsize),\n"
           "                     rounded up to the stream's units of 16 384 bits; by default\n"
           "                     112 units (1835 kbit), or the bound of the level that a larger\n"
           "                     picture needs (9781 kbit at 1920x1080); the Windows program\n"
           "                     sets it through ICodecAPI\n"
           "  --rate-control RC  cbr (default), fixed (a fixed quantiser per picture type), or\n"
           "                     vbr (fixed quantisers kept within the buffer at RATE)\n"
           "  --quantiser I,P,B  the quantiser codes (1 to 31) of fixed and vbr; default 4,5,6\n"
           "                     (native program only: the filter has no such setting)\n"
           "  --input-format F   the layout the encoder is given the pictures in: yv12 (default),\n"
           "                     yuy2, uyvy, rgb24, rgb32\n"
           "  --interlaced ORDER code interlaced frames, top (tff) or bottom (bff) field first;\n"
           "                     by default the y4m header's It or Ib tag says so\n"
           "  --label TEXT       the encoder's label\n"
           "  --threads N        encoder threads, 0 (default) to let the encoder choose: one per\n"
           "                     processor the program may run on for MPEG-2 (at most 16, and\n"
           "                     one per macroblock row), one for MPEG-1; the Windows program\n"
           "                     sets the filter's count through ICodecAPI\n"
           "\n"
           "Windows program only, on VantorMpeg2Codec.ax beside it:\n"
           "register     registers the module's filters with DirectShow\n"
           "unregister   removes them again\n"
           "filters      lists the filters DirectShow finds for MPEG-2 video, with their merit\n";
}

}  // namespace vantor::tool
