// The graph manager and the runtime's filters call ours on threads of their
// own: the test thread joins the multithreaded apartment. The task-memory
// guard goes in before any test makes a media type.
#include <gtest/gtest.h>

#include <cstdio>

#include "guarded_memory.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 2;
    hostile::InstallFaultReporter();
    if (!hostile::TaskMemoryGuard::Install()) {
        std::fprintf(stderr, "COM refused the malloc spy\n");
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
