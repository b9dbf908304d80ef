// The main of the graph test programs: the graph manager and the runtime's
// filters call ours on threads of their own, so the test thread joins the
// multithreaded apartment.
#include <gtest/gtest.h>

#include "platform/sdk.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 2;
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
