/*
 * Pins down how the buffer keeps capacity, size and contents apart, and which result code each
 * call gives. Append grows the allocation to exactly what is needed, DiscardFront moves the
 * remaining bytes to the front and keeps the capacity, and Reserve and Allocate set the room
 * available. Bad arguments and failed allocations are covered too, the latter by arming a fault
 * right before the call and disarming it after. The last test runs append and discard together for
 * many rounds to show that the capacity settles.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/allocation.h"
#include "codec/simple_buffer.h"

namespace {

const BYTE kBytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Covers Size() bytes and not the capacity, so bytes left behind by a discard are not compared.
std::string Contents(const CDSFSimpleBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

TEST(SimpleBuffer, StartsEmptyAndAllocateZeroLeavesNoAllocation) {
    CDSFSimpleBuffer b;
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Capacity(), 0u);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Allocate(16), S_OK);
    EXPECT_EQ(b.Capacity(), 16u);
    // S_FALSE is still a success code: asking for zero bytes frees the block.
    EXPECT_EQ(b.Allocate(0), S_FALSE);
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Capacity(), 0u);
}

TEST(SimpleBuffer, ReserveKeepsALargeEnoughAllocation) {
    CDSFSimpleBuffer b;
    ASSERT_EQ(b.Append(10, kBytes), S_OK);
    const BYTE* before = b.Data();
    EXPECT_EQ(b.Reserve(4), S_OK);
    EXPECT_EQ(b.Data(), before);
    EXPECT_EQ(b.Capacity(), 10u);
    // Reserve resets the size to zero even when it keeps the block, so the old bytes are there but
    // no longer count as contents.
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Data()[9], 10) << "Reserve keeps the bytes";
    EXPECT_EQ(b.Reserve(11), S_OK);
    EXPECT_EQ(b.Capacity(), 11u);
    EXPECT_EQ(b.Size(), 0u);
}

TEST(SimpleBuffer, AppendGrowsByExactlyWhatDoesNotFit) {
    CDSFSimpleBuffer b;
    EXPECT_EQ(b.Append(4, kBytes), S_OK);  // first append allocates exactly n
    EXPECT_EQ(b.Capacity(), 4u);
    EXPECT_EQ(b.Append(6, kBytes + 4), S_OK);
    EXPECT_EQ(b.Capacity(), 10u);
    EXPECT_EQ(Contents(b), std::string(reinterpret_cast<const char*>(kBytes), 10));
    ASSERT_EQ(b.DiscardFront(7), S_OK);
    EXPECT_EQ(b.Append(5, kBytes), S_OK);  // 3 used + 5 fits in 10: no growth
    EXPECT_EQ(b.Capacity(), 10u);
    EXPECT_EQ(b.Size(), 8u);
    // The three bytes left after the discard, 8, 9 and 10, now sit at the front, so the appended 1
    // lands at index 3.
    EXPECT_EQ(b.Data()[0], 8);
    EXPECT_EQ(b.Data()[3], 1);
}

TEST(SimpleBuffer, AppendRefusesBadArguments) {
    CDSFSimpleBuffer b;
    ASSERT_EQ(b.Append(3, kBytes), S_OK);
    EXPECT_EQ(b.Append(0, kBytes), S_FALSE);
    EXPECT_EQ(b.Append(-1, kBytes), E_INVALIDARG);
    EXPECT_EQ(b.Append(2, nullptr), E_POINTER);
    EXPECT_EQ(b.Size(), 3u);
    EXPECT_EQ(b.Capacity(), 3u);
}

TEST(SimpleBuffer, DiscardFrontCases) {
    CDSFSimpleBuffer never;
    EXPECT_EQ(never.DiscardFront(0), S_FALSE);
    EXPECT_EQ(never.DiscardFront(5), S_FALSE);

    CDSFSimpleBuffer b;
    ASSERT_EQ(b.Append(10, kBytes), S_OK);
    EXPECT_EQ(b.DiscardFront(0), S_FALSE);
    EXPECT_EQ(b.DiscardFront(11), E_INVALIDARG);
    EXPECT_EQ(b.Size(), 10u);
    EXPECT_EQ(b.DiscardFront(4), S_OK);
    EXPECT_EQ(Contents(b), std::string(reinterpret_cast<const char*>(kBytes + 4), 6));
    EXPECT_EQ(b.Capacity(), 10u);
    // S_FALSE thus has two meanings: nothing was discarded, or nothing is left.
    EXPECT_EQ(b.DiscardFront(6), S_FALSE) << "discarding every byte empties the buffer";
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Capacity(), 10u);
}

TEST(SimpleBuffer, OutOfMemoryLeavesTheBufferUnchanged) {
    CDSFSimpleBuffer b;
    ASSERT_EQ(b.Append(4, kBytes), S_OK);
    vantor::AllocationFaults::Arm(1);
    // Needs 10 bytes where 4 are allocated, so this append has to allocate and meets the fault.
    EXPECT_EQ(b.Append(6, kBytes), E_OUTOFMEMORY);
    vantor::AllocationFaults::Disarm();
    EXPECT_EQ(b.Size(), 4u);
    EXPECT_EQ(b.Capacity(), 4u);
    EXPECT_EQ(Contents(b), std::string(reinterpret_cast<const char*>(kBytes), 4));

    vantor::AllocationFaults::Arm(1);
    // Allocate differs from Append here: when it fails, the old block is gone as well and the
    // buffer ends up empty.
    EXPECT_EQ(b.Allocate(8), E_OUTOFMEMORY);
    vantor::AllocationFaults::Disarm();
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Capacity(), 0u);
}

TEST(SimpleBuffer, StopsGrowingWhenUsedAsAQueue) {
    CDSFSimpleBuffer b;
    uint32_t capacityAtHalfway = 0;
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(b.Append(7, kBytes), S_OK);
        ASSERT_EQ(b.DiscardFront(5), S_OK);
        // A round adds 7 and removes 5, a net gain of 2. After ten rounds the size is 20; the
        // eleventh peaks at 27, leaves 22 and is emptied, so the size never passes 27.
        if (b.Size() > 20) {
            ASSERT_EQ(b.DiscardFront(b.Size()), S_FALSE);
        }
        if (round == 99)
            capacityAtHalfway = b.Capacity();
    }
    EXPECT_EQ(b.Capacity(), capacityAtHalfway);
    EXPECT_LE(b.Capacity(), 27u + 7u);
}

}  // namespace
