// A VideoData laid over a buffer of exactly one frame, followed by guard bytes
// that must survive every write (libswscale and libavcodec are not built with
// the sanitizers, so their overruns show only here).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/umc/video_data.h"

namespace test {

class FrameBuffer {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xE7;

    FrameBuffer(int32_t width, int32_t height, UMC::ColorFormat format, bool bottomUp = false, uint8_t fill = 0) {
        frame.SetBottomUp(bottomUp);
        EXPECT_EQ(frame.Init(width, height, format), UMC::UMC_OK);
        size = frame.GetFrameSize();
        bytes.assign(size + kGuard, fill);
        std::fill(bytes.begin() + static_cast<ptrdiff_t>(size), bytes.end(), kGuardByte);
        EXPECT_EQ(frame.SetBufferPointer(bytes.data(), size), UMC::UMC_OK);
    }
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    ::testing::AssertionResult GuardIntact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuardByte)
                return ::testing::AssertionFailure() << "written " << (i - size) << " bytes past the frame";
        return ::testing::AssertionSuccess();
    }

    // Sample (x, y) of plane `plane` in memory order, byte `b` of it.
    uint8_t At(int plane, int x, int y, int b = 0) const {
        const UMC::PlaneInfo& p = frame.GetPlane(plane);
        return p.data[y * p.pitch + x * p.bytesPerSample + b];
    }

    UMC::VideoData frame;
    std::vector<uint8_t> bytes;
    size_t size = 0;
};

}  // namespace test
