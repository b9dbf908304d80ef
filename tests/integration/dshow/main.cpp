// The graph manager and the runtime's filters run on threads of their own and
// call ours there: the test thread joins the multithreaded apartment.
#include <gtest/gtest.h>

#include "platform/sdk.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        return 2;
    int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
