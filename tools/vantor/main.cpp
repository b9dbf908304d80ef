// vantor: the console program over the decoder and encoder codec objects.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "decode_job.h"
#include "encode_job.h"
#include "ignored_options.h"

namespace {

// Usage errors and requests this build cannot serve share exit status 2, so a caller can tell them
// from the 1 that main returns after an exception.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "vantor: %s (see vantor --help)\n", why.c_str());
    return 2;
}

}  // namespace

// The exit status is 0 for help, whatever the job returns for decode and encode, 2 for a refusal
// and 1 when an exception gets this far.
int main(int argc, char** argv) {
    using namespace vantor::tool;
    try {
        const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        switch (line.command) {
            case Command::Help:
                std::fputs(UsageText().c_str(), stdout);
                return 0;
            case Command::Decode:
                if (line.decode.registered)
                    return Refuse("--registered needs the Windows program: no filter graph here");
                return RunNativeDecode(line.decode);
            case Command::Encode:
                WarnAboutIgnoredOptions(line.encode, EncoderRoute::CodecObject);
                return RunNativeEncode(line.encode);
            case Command::Register:
            case Command::Unregister:
            case Command::Filters:
                return Refuse("register, unregister and filters need the Windows program (vantor.exe)");
            case Command::Invalid:
                return Refuse(line.error);
        }
        // Each case above returns, so control comes here only for a command value that has no
        // case.
        return Refuse("unknown command");
    } catch (const std::bad_alloc&) {
        // This handler must stay ahead of the std::exception one, which would also match
        // bad_alloc. It prints a fixed text and so builds no string while memory is short.
        std::fputs("vantor: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantor: %s\n", e.what());
    }
    return 1;
}
