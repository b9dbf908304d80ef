// A memory allocator of the runtime's wrapped so that a test sees every buffer
// the decoder asks downstream for: where the input stood at each call (as the
// test's `position` says), and each sample handed out as a reused buffer comes
// back, with the last user's times, marks and flags still on it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "wrapped_allocator.h"

namespace decodertest {

class RecordingAllocator final : public WrappedAllocator {
public:
    // What a sample carries before the decoder has stamped it.
    static constexpr REFERENCE_TIME kStaleTime = 123456789;
    static constexpr DWORD kStaleTypeFlags = 0x7F000000;

    // One reference for the caller; null when the runtime has no allocator.
    static RecordingAllocator* Create(std::function<uint64_t()> position);

    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override;

    // The position at each GetBuffer call that handed a sample out, in order.
    std::vector<uint64_t> Calls();

private:
    RecordingAllocator(IMemAllocator* inner, std::function<uint64_t()> position);
    std::function<uint64_t()> position_;
    std::mutex lock_;
    std::vector<uint64_t> calls_;
};

}  // namespace decodertest
