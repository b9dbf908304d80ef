/*
 * Collects a warning line for each given option that the encoder will not act on, and prints the
 * lines to stderr; the options themselves are left unchanged.
 */
#include "ignored_options.h"

#include <cstdio>

namespace vantor::tool {

std::vector<std::string> IgnoredOptionWarnings(const EncodeOptions& options, [[maybe_unused]] EncoderRoute route) {
    std::vector<std::string> lines;
    auto warn = [&lines](const char* option, const char* why) {
        lines.push_back(std::string("vantor: warning: ") + option + " has no effect: " + why);
    };
    // The MPEG-1 encoder codes progressive pictures at the bit rate, always.
    if (options.stream == UMC::StreamType::Mpeg1) {
        // Tests whether a mode was given, not which one: even a mode that matches what MPEG-1 does
        // is reported.
        if (options.rateControlMode)
            warn("--rate-control", "an MPEG-1 stream is coded at the bit rate");
        if (options.quantiserGiven)
            warn("--quantiser", "an MPEG-1 stream is coded at the bit rate");
        if (options.interlacing != Interlacing::FromInput)
            warn("--interlaced", "an MPEG-1 stream has progressive pictures only");
    }
    // Outside the MPEG-1 branch, since the label warning holds for both stream types.
    if (options.labelGiven)
        warn("--label", "the encoder keeps the label but writes it into no stream");
    return lines;
}

void WarnAboutIgnoredOptions(const EncodeOptions& options, EncoderRoute route) {
    for (const std::string& line : IgnoredOptionWarnings(options, route))
        std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace vantor::tool
