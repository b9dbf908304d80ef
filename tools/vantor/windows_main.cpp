// vantor.exe: the console program on Windows, running its jobs in DirectShow
// graphs over VantorMpeg2Codec.ax (which lies beside it).
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "decoder_module.h"
#include "filter_listing.h"
#include "graph_decode_job.h"
#include "graph_encode_job.h"
#include "hresult_text.h"
#include "ignored_options.h"

namespace {

using namespace vantor::tool;

// Exit code 2 stands for a command line that cannot be run as given, and 1, from Failed, for a job
// that was tried and did not succeed.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "vantor: %s (see vantor --help)\n", why.c_str());
    return 2;
}

int Failed(const std::string& why) {
    std::fprintf(stderr, "vantor: %s\n", why.c_str());
    return 1;
}

int RunRegistration(bool unregister) {
    DecoderModule module;
    std::string error;
    if (!module.Load(&error))
        return Failed(error);
    const HRESULT hr = unregister ? module.Unregister() : module.Register();
    const std::string path = Narrow(module.Path());
    if (FAILED(hr))
        return Failed(std::string(unregister ? "cannot unregister " : "cannot register ") + path + ": " +
                      DescribeHResult(hr));
    std::printf("%s %s\n", unregister ? "unregistered" : "registered", path.c_str());
    return 0;
}

int ListFilters() {
    std::vector<RegisteredFilter> filters;
    const HRESULT hr = FindMpeg2VideoFilters(&filters);
    if (FAILED(hr))
        return Failed("the filter mapper cannot list filters: " + DescribeHResult(hr));
    std::printf("filters for MPEG-2 video input (Video/MPEG2_VIDEO):\n");
    for (const RegisteredFilter& filter : filters) {
        // Stays "?" when haveMerit is false. A merit of 0x600000 prints as 0x00600000, ten
        // characters, which is the width of the column below.
        char merit[16] = "?";
        if (filter.haveMerit)
            std::snprintf(merit, sizeof merit, "0x%08lX", static_cast<unsigned long>(filter.merit));
        std::printf("  %-10s %s  %s%s\n", merit, GuidText(filter.clsid).c_str(), Narrow(filter.name).c_str(),
                    IsEqualGUID(filter.clsid, kVantorMpeg2DecoderClsid) ? "  (this module)" : "");
    }
    // An empty list is an answer, not a failure, so the exit code is 0 either way.
    if (filters.empty())
        std::printf("  none\n");
    return 0;
}

int Dispatch(const CommandLine& line) {
    switch (line.command) {
        case Command::Help:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case Command::Decode:
            // Refused before the job starts, so that a decode never runs with the option silently
            // dropped.
            if (line.decode.threadsGiven)
                return Refuse("--threads is for the native program: the decoder filter has no thread setting");
            return RunGraphDecode(line.decode);
        case Command::Encode:
            if (line.encode.quantiserGiven)
                return Refuse(
                    "--quantiser is for the native program: the encoder filter's interfaces have no quantiser setting");
            // Unlike the quantiser option above, whatever this call warns about does not stop the
            // encode.
            WarnAboutIgnoredOptions(line.encode, EncoderRoute::Filter);
            return RunGraphEncode(line.encode);
        case Command::Register:
            return RunRegistration(false);
        case Command::Unregister:
            return RunRegistration(true);
        case Command::Filters:
            return ListFilters();
        case Command::Invalid:
            return Refuse(line.error);
    }
    // The switch has no default, so a command value without a case of its own ends up here.
    return Refuse("unknown command");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        // Neither command needs COM, so help and complaints about the command line work even where
        // COM cannot be started.
        if (line.command == Command::Help || line.command == Command::Invalid)
            return Dispatch(line);
        // The graph manager calls the filters on threads of its own.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // S_FALSE, for a thread where COM was already initialised, passes this test as well, and
        // it too has to be matched by CoUninitialize.
        if (FAILED(com))
            return Failed("cannot start COM: " + DescribeHResult(com));
        // The result is kept in a variable because the jobs use COM and must be over before
        // CoUninitialize runs.
        const int code = Dispatch(line);
        CoUninitialize();
        return code;
    } catch (const std::bad_alloc&) {
        // A fixed string, since building a message could need the very memory that has run out.
        // Both handlers go on to return 1, the same code as Failed.
        std::fputs("vantor: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantor: %s\n", e.what());
    }
    return 1;
}
