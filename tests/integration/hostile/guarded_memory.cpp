/*
 * Places blocks so that their last byte touches a no-access page, and turns a fault there into a
 * message and the end of the process. GuardedBytes takes such blocks directly; for COM task memory
 * a malloc spy swaps them in for heap blocks of the armed size and swaps them back on free or
 * reallocation. A map under a lock ties each guarded address to its heap block. The spy must be
 * installed before arming has any effect, and the fault handler before a fault can be reported
 * with the current case.
 */
#include "guarded_memory.h"

#include <objidl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

namespace hostile {

namespace {

size_t PageSize() {
    static const size_t size = [] {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return static_cast<size_t>(info.dwPageSize);
    }();
    return size;
}

// The block's bytes end exactly at the guard page; `*region` is what to free.
BYTE* AllocateGuarded(size_t size, void** region) {
    const size_t page = PageSize();
    // With pages of 4096 bytes, a size of 88 takes one data page plus the guard page, and the
    // result is base + 4008. A size of 0 takes the guard page alone, and the result points
    // straight at it, so even one byte read faults.
    const size_t pages = (size + page - 1) / page;
    const size_t total = (pages + 1) * page;
    BYTE* base = static_cast<BYTE*>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!base)
        return nullptr;
    DWORD old = 0;
    if (!VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &old)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    *region = base;
    // The end is what gets aligned, not the start: 87 bytes begin at the odd address base + 4009.
    return base + pages * page - size;
}

// MEM_RELEASE wants the base address of the reservation and a size of 0, which is why callers keep
// `region` beside the data pointer.
void FreeGuarded(void* region) {
    if (region)
        VirtualFree(region, 0, MEM_RELEASE);
}

// A fixed array, so the fault handler can read the name without allocating or locking.
char g_case[256] = "(no case)";

LONG CALLBACK ReportGuardFault(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const auto* address = reinterpret_cast<const void*>(record->ExceptionInformation[1]);
    MEMORY_BASIC_INFORMATION memory{};
    // Guard pages are committed but not accessible. A null or wild pointer usually hits memory
    // that isn't committed, and that fault passes on to the other handlers.
    if (!VirtualQuery(address, &memory, sizeof memory) || memory.State != MEM_COMMIT || memory.Protect != PAGE_NOACCESS)
        return EXCEPTION_CONTINUE_SEARCH;
    std::fprintf(stderr, "FATAL: %s past a guarded block at %p in case \"%s\"\n",
                 record->ExceptionInformation[0] ? "write" : "read", address, g_case);
    std::fflush(stderr);
    // Ends the process at once, without destructors or exit handlers that could run into the same
    // broken state.
    TerminateProcess(GetCurrentProcess(), 4);
    return EXCEPTION_CONTINUE_SEARCH;
}

// COM hands the spy every task-memory allocation: PostAlloc may answer another
// pointer than the heap's, PreFree maps it back. Only blocks of the armed size
// move into guarded pages; the heap block stays allocated beside them.
class GuardingSpy final : public IMallocSpy {
public:
    GuardingSpy() { InitializeCriticalSection(&lock_); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
            *object = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives as long as the program.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override {
        // PostAlloc is told only the pointer, so the size has to be remembered here.
        pending_ = request;
        return request;
    }
    // Swaps in a guarded block when the size matches exactly: armed with 88, requests for 87 or 89
    // stay on the heap. If no guarded pages can be had, the caller gets the heap block and the
    // count doesn't move.
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override {
        const size_t armed = armed_.load();
        if (!actual || armed == 0 || pending_ != armed)
            return actual;
        void* region = nullptr;
        BYTE* guarded = AllocateGuarded(armed, &region);
        if (!guarded)
            return actual;
        EnterCriticalSection(&lock_);
        blocks_[guarded] = Block{actual, region, armed};
        LeaveCriticalSection(&lock_);
        ++guardedCount_;
        return guarded;
    }
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override { return Unguard(request, false); }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    // The heap resizes its own block, so the guarded one is given up first. The result stays an
    // ordinary heap block, whatever its new size.
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) override {
        *newRequest = Unguard(request, true);
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return Actual(request); }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return Actual(request); }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

    std::atomic<size_t> armed_{0};
    std::atomic<long> guardedCount_{0};

private:
    struct Block {
        void* actual;
        void* region;
        size_t size;
    };

    // Pointers not in the map, such as blocks allocated while disarmed, come back unchanged.
    void* Actual(void* request) {
        EnterCriticalSection(&lock_);
        auto found = blocks_.find(request);
        void* actual = found == blocks_.end() ? request : found->second.actual;
        LeaveCriticalSection(&lock_);
        return actual;
    }

    // The heap block behind `request`, the guarded one released; for a
    // reallocation its bytes go back into the heap block first.
    void* Unguard(void* request, bool keepBytes) {
        EnterCriticalSection(&lock_);
        auto found = blocks_.find(request);
        if (found == blocks_.end()) {
            LeaveCriticalSection(&lock_);
            return request;
        }
        const Block block = found->second;
        // The entry must go before the pages are released. Once they are free, another thread may
        // get the same address for a new guarded block, and a late erase would remove that block's
        // entry.
        blocks_.erase(found);
        LeaveCriticalSection(&lock_);
        if (keepBytes)
            std::memcpy(block.actual, request, block.size);
        FreeGuarded(block.region);
        return block.actual;
    }

    CRITICAL_SECTION lock_;
    std::map<void*, Block> blocks_;
    // COM holds its own lock from PreAlloc to PostAlloc.
    SIZE_T pending_ = 0;
};

// Never deleted, so task memory freed while the program shuts down still finds its map.
GuardingSpy& Spy() {
    static GuardingSpy* spy = new GuardingSpy;
    return *spy;
}

}  // namespace

// If the pages can't be had, Data() is null while Size() still gives the requested size.
GuardedBytes::GuardedBytes(size_t size) : size_(size) {
    data_ = AllocateGuarded(size, &region_);
    if (data_)
        std::memset(data_, 0, size);
}

GuardedBytes::GuardedBytes(const void* bytes, size_t size) : GuardedBytes(size) {
    if (data_ && size)
        std::memcpy(data_, bytes, size);
}

GuardedBytes::~GuardedBytes() { FreeGuarded(region_); }

bool TaskMemoryGuard::Install() { return SUCCEEDED(CoRegisterMallocSpy(&Spy())); }

// A size of 0 is the same as disarming, because PostAlloc reads 0 as off.
void TaskMemoryGuard::Arm(size_t size) {
    Spy().guardedCount_ = 0;
    Spy().armed_ = size;
}

// Stops new swaps only. Blocks already guarded keep their map entries and are still translated
// when freed.
void TaskMemoryGuard::Disarm() { Spy().armed_ = 0; }

long TaskMemoryGuard::Guarded() { return Spy().guardedCount_.load(); }

void SetCurrentCase(const std::string& name) { std::snprintf(g_case, sizeof g_case, "%s", name.c_str()); }

// The 1 puts this handler at the front of the vectored ones, which run before any __except block,
// so no frame handler can swallow the fault first.
void InstallFaultReporter() { AddVectoredExceptionHandler(1, ReportGuardFault); }

}  // namespace hostile
