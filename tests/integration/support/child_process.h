// Programs the tests start (regsvr32, vantor.exe) waited for by the rule of
// the graph tests: however long they take while they work, and counted as hung
// only when nothing of theirs has moved for the quiet period.
#pragma once

#include <string>
#include <vector>

#include "platform/sdk.h"

namespace graphtest {

// Waits for `process` to end while it moves: while its processor time grows,
// or one of the `watched` files (its output, say) changes size. When nothing
// moved for kQuietPeriodMs it is ended (exit code 99) and false comes back.
bool WaitForChild(HANDLE process, const std::vector<std::string>& watched = {});

// `regsvr32.exe /s ARGUMENTS`, waited for so; its exit code (-1 when it could
// not start or hung).
DWORD RunRegsvr32(const std::wstring& arguments);

// A copy of a module alone in a directory of its own (no .tlb beside it),
// under the module's own file name; removed with the object.
class ScratchCopy {
public:
    explicit ScratchCopy(const std::wstring& source);
    ~ScratchCopy();
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;
    bool Copied() const { return copied_; }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring directory_;
    std::wstring path_;
    bool copied_ = false;
};

}  // namespace graphtest
