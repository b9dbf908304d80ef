// The two memory allocators the contract tests hold side by side: the
// runtime's (the reference) and ours, which must answer the same.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/dshow/memory_allocator.h"
#include "support/com_ref.h"

namespace allocatortest {

enum class AllocatorKind { Runtime, Ours };

inline test::Ref<IMemAllocator> MakeAllocator(AllocatorKind kind) {
    test::Ref<IMemAllocator> allocator;
    if (kind == AllocatorKind::Runtime)
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.OutVoid());
    else
        CMemoryAllocator::Create(allocator.Out());
    return allocator;
}

inline std::string KindName(const ::testing::TestParamInfo<AllocatorKind>& info) {
    return info.param == AllocatorKind::Runtime ? "Runtime" : "Ours";
}

// An allocator of `kind` with `count` buffers of `size` bytes, committed.
class AllocatorTest : public ::testing::TestWithParam<AllocatorKind> {
protected:
    void SetUp() override {
        allocator_ = MakeAllocator(GetParam());
        ASSERT_TRUE(allocator_);
    }
    void Configure(long count, long size, long align = 1, long prefix = 0) {
        ALLOCATOR_PROPERTIES request{count, size, align, prefix};
        ALLOCATOR_PROPERTIES actual{};
        ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    }
    void ConfigureAndCommit(long count, long size) {
        ASSERT_NO_FATAL_FAILURE(Configure(count, size));
        ASSERT_EQ(allocator_->Commit(), S_OK);
    }
    test::Ref<IMediaSample> Take(DWORD flags = AM_GBF_NOWAIT) {
        test::Ref<IMediaSample> sample;
        EXPECT_EQ(allocator_->GetBuffer(sample.Out(), nullptr, nullptr, flags), S_OK);
        return sample;
    }

    test::Ref<IMemAllocator> allocator_;
};

}  // namespace allocatortest
