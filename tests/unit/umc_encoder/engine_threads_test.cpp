// The engine's slice threads: how many it runs for a record, that it says so,
// and that a given count always gives the same stream.
#include <gtest/gtest.h>

#include <algorithm>

#include "encoder_harness.h"
#include "platform/umc/encoder_thread_count.h"
#include "platform/umc/processor_count.h"

namespace {

using namespace UMC;

TEST(EncoderThreadCount, OnePerProcessorOrAsAskedWithinTheRowsAndTheMaximum) {
    const struct {
        int32_t requested;
        unsigned processors;
        int32_t height;
        int32_t threads;
    } cases[] = {
        // Automatic: the processors, up to 16.
        {0, 1, 576, 1},
        {0, 4, 576, 4},
        {0, 15, 576, 15},
        {0, 32, 576, 16},
        {0, 32, 1080, 16},
        // Explicit: taken whatever the processors, up to 16.
        {1, 4, 576, 1},
        {3, 4, 576, 3},
        {8, 4, 576, 8},
        {40, 4, 576, 16},
        {40, 64, 1080, 16},
        // Never more than one per macroblock row (a partial row counts).
        {0, 32, 16, 1},
        {8, 4, 16, 1},
        {0, 32, 17, 2},
        {8, 4, 40, 3},
        {0, 2, 40, 2},
        {16, 32, 240, 15},
        // Below 0: one, as before automatic threads existed.
        {-1, 8, 576, 1},
        {-2147483647 - 1, 8, 576, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncoderThreadCount(c.requested, c.processors, c.height), c.threads)
            << c.requested << " asked, " << c.processors << " processors, " << c.height << " lines";
    }
}

// What GetInfo reports is what libavcodec runs.
TEST(Mpeg2EngineThreads, InfoSaysTheThreadsInUse) {
    const int32_t automatic = static_cast<int32_t>(std::min(UsableProcessorCount(), 16u));
    const struct {
        int32_t requested;
        int width;
        int height;
        int32_t threads;
    } cases[] = {
        {1, 720, 576, 1}, {3, 176, 144, 3},         {40, 720, 576, 16},         {8, 64, 40, 3},
        {0, 64, 16, 1},   {0, 720, 576, automatic}, {0, 1920, 1080, automatic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.requested << " threads at " << c.width << "x" << c.height);
        MPEG2EncoderParams record = test::Mpeg2Record(c.width, c.height);
        record.threadCount = c.requested;
        if (c.height > 576)
            record.level = 4;
        MPEG2VideoEncoder engine;
        ASSERT_EQ(engine.InitEngine(&record), UMC_OK);
        MPEG2EncoderParams info;
        ASSERT_EQ(engine.GetInfo(&info), UMC_OK);
        EXPECT_EQ(info.threadCount, c.threads);
    }
}

// Each slice thread codes fixed rows, so the stream depends on the thread
// count but never on how the threads are scheduled.
TEST(Mpeg2EngineThreads, SameCountGivesTheSameStream) {
    for (int32_t threads : {2, 8}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        MPEG2EncoderParams record = test::Mpeg2Record(352, 288);
        record.threadCount = threads;
        const test::Bytes first = test::Concatenate(test::Encode(record, test::Frames(20)));
        for (int run = 0; run < 3; ++run)
            EXPECT_TRUE(test::Concatenate(test::Encode(record, test::Frames(20))) == first) << "run " << run;
    }
}

}  // namespace
