// vantor: the console program over the decoder (and, later, the encoder).
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "decode_job.h"

int main(int argc, char** argv) {
    using namespace vantor::tool;
    try {
        const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        switch (line.command) {
            case Command::Help:
                std::fputs(UsageText().c_str(), stdout);
                return 0;
            case Command::Decode:
                return RunNativeDecode(line.decode);
            case Command::Invalid:
                break;
        }
        std::fprintf(stderr, "vantor: %s (see vantor --help)\n", line.error.c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fputs("vantor: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantor: %s\n", e.what());
    }
    return 1;
}
