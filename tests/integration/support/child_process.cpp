/*
 * Runs child processes under a progress rule instead of a fixed time limit, and makes throwaway
 * copies of modules. WaitForChild polls the child and feeds a count of observed changes to
 * QuietWatch, which decides when the quiet has lasted too long. RunRegsvr32 builds on that wait,
 * while ScratchCopy ties a copied file and its directory to an object's lifetime.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/progress.h"

namespace graphtest {

namespace {

uint64_t ProcessorTime(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return ticks(kernel) + ticks(user);
}

// A file that does not exist yet counts as size 0, so its first bytes register as progress.
uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

bool WaitForChild(HANDLE process, const std::vector<std::string>& watched) {
    // Counts the times any of the readings changed.
    std::vector<uint64_t> readings(watched.size() + 1, 0);
    uint64_t changes = 0;
    auto progress = [&] {
        std::vector<uint64_t> now{ProcessorTime(process)};
        for (const std::string& path : watched)
            now.push_back(FileSize(path));
        // Several readings fold into one counter: if processor time and a file both moved since
        // the last poll, it still rises by one.
        if (now != readings) {
            readings = now;
            ++changes;
        }
        return changes;
    };
    QuietWatch watch(progress);
    for (;;) {
        const DWORD waited = WaitForSingleObject(process, 100);
        if (waited == WAIT_OBJECT_0)
            return true;
        if (waited != WAIT_TIMEOUT || watch.Stalled()) {
            std::fprintf(stderr, "graphtest: a child process stood still for %llu ms: ended\n",
                         static_cast<unsigned long long>(watch.QuietMs()));
            TerminateProcess(process, 99);
            // TerminateProcess returns before the process is gone, so this wait makes sure it has
            // ended before the caller goes on.
            WaitForSingleObject(process, INFINITE);
            return false;
        }
    }
}

DWORD RunRegsvr32(const std::wstring& arguments) {
    std::wstring command = L"regsvr32.exe /s " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, hence the mutable buffer from data().
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return static_cast<DWORD>(-1);
    // A hung child leaves -1 here, not the 99 it was terminated with.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForChild(process.hProcess))
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

ScratchCopy::ScratchCopy(const std::wstring& source) {
    static int serial = 0;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id separates concurrent test processes, the serial the copies within one.
    directory_ = std::wstring(temp) + L"scratch-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++serial) + L"\\";
    CreateDirectoryW(directory_.c_str(), nullptr);
    const size_t slash = source.find_last_of(L"\\/");
    path_ = directory_ + (slash == std::wstring::npos ? source : source.substr(slash + 1));
    copied_ = CopyFileW(source.c_str(), path_.c_str(), FALSE) != FALSE;
}

ScratchCopy::~ScratchCopy() {
    // RemoveDirectoryW takes only an empty directory, so the file goes first; a module still
    // loaded from it would block both.
    DeleteFileW(path_.c_str());
    RemoveDirectoryW(directory_.c_str());
}

}  // namespace graphtest
