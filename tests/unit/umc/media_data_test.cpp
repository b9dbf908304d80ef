// MediaData: the compressed-data descriptor, and VideoData: the picture
// descriptor with DirectShow's layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/umc/video_data.h"

namespace {

using namespace UMC;

// Each property is first set to something other than its default, so the values read after Close
// show that Close reset them.
TEST(MediaData, StartsAndClosesEmptyWithoutTime) {
    MediaData data;
    uint8_t bytes[8] = {};
    ASSERT_EQ(data.SetBufferPointer(bytes, sizeof bytes), UMC_OK);
    ASSERT_EQ(data.SetDataSize(8), UMC_OK);
    data.SetTime(1.5, 2.0);
    data.SetFrameType(B_PICTURE);

    EXPECT_EQ(data.Close(), UMC_OK);
    // The variables start at 0, so the -1.0 expected below, which stands for no time, has to come
    // from GetTime.
    double start = 0, end = 0;
    data.GetTime(start, end);
    EXPECT_EQ(start, -1.0);
    EXPECT_EQ(end, -1.0);
    EXPECT_EQ(data.GetBufferPointer(), nullptr);
    EXPECT_EQ(data.GetDataPointer(), nullptr);
    EXPECT_EQ(data.GetBufferSize(), 0u);
    EXPECT_EQ(data.GetDataSize(), 0u);
    EXPECT_EQ(data.GetFrameType(), NONE_PICTURE);
}

// A null buffer is refused whatever its size, and it also drops the buffer set
// before: its owner may have freed it, so no data size may describe it.
TEST(MediaData, NullBufferIsRefusedAndLeavesNoBuffer) {
    // Size 0 is tried as well because a null pointer with nothing behind it could pass for a valid
    // empty buffer; it must give the same error as size 16.
    for (size_t size : {size_t{0}, size_t{16}}) {
        MediaData data;
        uint8_t bytes[16] = {};
        ASSERT_EQ(data.SetBufferPointer(bytes, sizeof bytes), UMC_OK);
        EXPECT_EQ(data.SetBufferPointer(nullptr, size), UMC_ERR_NULL_PTR) << size;
        EXPECT_EQ(data.GetBufferPointer(), nullptr);
        EXPECT_EQ(data.GetBufferSize(), 0u);
        // Without a buffer even a data size of 0 is an error, not a request that is trivially met.
        EXPECT_EQ(data.SetDataSize(size), UMC_ERR_NULL_PTR) << size;
        EXPECT_EQ(data.GetDataSize(), 0u);
    }
}

TEST(MediaData, DataStaysInsideTheBuffer) {
    MediaData data;
    uint8_t bytes[10] = {};
    ASSERT_EQ(data.SetBufferPointer(bytes, sizeof bytes), UMC_OK);
    // Setting a buffer does not declare its contents to be data: the size starts at 0 and the data
    // pointer at the first byte.
    EXPECT_EQ(data.GetDataSize(), 0u);
    EXPECT_EQ(data.GetDataPointer(), bytes);
    EXPECT_EQ(data.SetDataSize(11), UMC_ERR_INVALID_PARAMS);
    ASSERT_EQ(data.SetDataSize(10), UMC_OK);

    // A move past the 10 bytes of data is refused and changes nothing, as the following move by 4
    // shows: it arrives at bytes + 4, with 10 - 4 = 6 bytes left.
    EXPECT_EQ(data.MoveDataPointer(11), UMC_ERR_INVALID_PARAMS);
    ASSERT_EQ(data.MoveDataPointer(4), UMC_OK);
    EXPECT_EQ(data.GetDataPointer(), bytes + 4);
    EXPECT_EQ(data.GetDataSize(), 6u);
    // From the moved data pointer on, 6 bytes are left in the buffer.
    EXPECT_EQ(data.SetDataSize(7), UMC_ERR_INVALID_PARAMS);
    EXPECT_EQ(data.SetDataSize(6), UMC_OK);

    MediaData empty;
    // The missing buffer is reported even for a move of 0 bytes.
    EXPECT_EQ(empty.MoveDataPointer(0), UMC_ERR_NULL_PTR);
}

// The offset counts from the start of the buffer, and the width is in samples, not bytes: NV12's
// chroma plane at width 721 has 361 samples of 2 bytes, which gives its pitch of 722.
struct PlaneLayout {
    ptrdiff_t offset, pitch;
    int32_t width, height, bytesPerSample;
};

// Sizes in the table are written out by hand. Halved chroma rounds up, so 721 x 481 has 361 x 241;
// YVU9 quarters it, so 722 x 577 has 181 x 145. Packed YUV rows hold whole pairs, 361 * 4 = 1444
// bytes for 721 pixels. RGB rows are padded to a multiple of 4 bytes: 722 * 3 = 2166 becomes 2168,
// and 3 * 2 = 6 becomes 8. Planar rows have no padding.
struct LayoutCase {
    const char* name;
    ColorFormat format;
    int32_t width, height;
    size_t frameSize;
    std::vector<PlaneLayout> planes;  // in memory order
};

// DirectShow's layouts, at odd sizes where the rounding shows.
const LayoutCase kLayouts[] = {
    {"YV12",
     YV12,
     721,
     481,
     721 * 481 + 2 * 361 * 241,
     {{0, 721, 721, 481, 1}, {721 * 481, 361, 361, 241, 1}, {721 * 481 + 361 * 241, 361, 361, 241, 1}}},
    {"YUV420",
     YUV420,
     722,
     576,
     722 * 576 * 3 / 2,
     {{0, 722, 722, 576, 1}, {722 * 576, 361, 361, 288, 1}, {722 * 576 + 361 * 288, 361, 361, 288, 1}}},
    {"NV12", NV12, 721, 481, 721 * 481 + 722 * 241, {{0, 721, 721, 481, 1}, {721 * 481, 722, 361, 241, 2}}},
    {"YVU9",
     YVU9,
     722,
     577,
     722 * 577 + 2 * 181 * 145,
     {{0, 722, 722, 577, 1}, {722 * 577, 181, 181, 145, 1}, {722 * 577 + 181 * 145, 181, 181, 145, 1}}},
    {"YUV422",
     YUV422,
     721,
     3,
     721 * 3 + 2 * 361 * 3,
     {{0, 721, 721, 3, 1}, {721 * 3, 361, 361, 3, 1}, {721 * 3 + 361 * 3, 361, 361, 3, 1}}},
    {"YUY2", YUY2, 721, 3, 1444 * 3, {{0, 1444, 721, 3, 2}}},
    {"UYVY", UYVY, 722, 2, 1444 * 2, {{0, 1444, 722, 2, 2}}},
    {"RGB24", RGB24, 722, 3, 2168 * 3, {{0, 2168, 722, 3, 3}}},
    {"RGB24_5", RGB24, 5, 2, 16 * 2, {{0, 16, 5, 2, 3}}},
    {"RGB32", RGB32, 5, 3, 20 * 3, {{0, 20, 5, 3, 4}}},
    {"RGB565", RGB565, 721, 2, 1444 * 2, {{0, 1444, 721, 2, 2}}},
    {"RGB555", RGB555, 3, 1, 8, {{0, 8, 3, 1, 2}}},
};

class VideoDataLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(VideoDataLayout, PlanesLieInTheBufferAsDirectShowLaysThemOut) {
    const LayoutCase& c = GetParam();
    VideoData frame;
    ASSERT_EQ(frame.Init(c.width, c.height, c.format), UMC_OK);
    EXPECT_EQ(frame.GetFrameSize(), c.frameSize);
    EXPECT_EQ(frame.GetNumPlanes(), static_cast<int>(c.planes.size()));
    EXPECT_EQ(frame.GetPlane(0).data, nullptr);  // no buffer yet

    // The buffer has exactly the expected frame size, so a layout that needed one byte more would
    // be refused here.
    std::vector<uint8_t> buffer(c.frameSize);
    ASSERT_EQ(frame.SetBufferPointer(buffer.data(), buffer.size()), UMC_OK);
    // Attaching the buffer places the planes but does not claim that a picture is in them.
    EXPECT_EQ(frame.GetDataSize(), 0u);
    for (size_t i = 0; i < c.planes.size(); ++i) {
        const PlaneInfo& plane = frame.GetPlane(static_cast<int>(i));
        EXPECT_EQ(plane.data, buffer.data() + c.planes[i].offset) << "plane " << i;
        EXPECT_EQ(plane.pitch, c.planes[i].pitch) << "plane " << i;
        EXPECT_EQ(plane.width, c.planes[i].width) << "plane " << i;
        EXPECT_EQ(plane.height, c.planes[i].height) << "plane " << i;
        EXPECT_EQ(plane.bytesPerSample, c.planes[i].bytesPerSample) << "plane " << i;
    }
    // The index just past the last plane may be asked for and gives a plane without data, so a
    // caller can probe for planes by their pointer.
    EXPECT_EQ(frame.GetPlane(static_cast<int>(c.planes.size())).data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoDataLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoData, InitRefusesEmptyOversizedAndUnknownLayouts) {
    struct Case {
        int32_t width, height;
        ColorFormat format;
        Status expected;
    } cases[] = {
        {0, 16, YV12, UMC_ERR_INVALID_PARAMS},
        {16, 0, YV12, UMC_ERR_INVALID_PARAMS},
        {-16, 16, RGB24, UMC_ERR_INVALID_PARAMS},
        {16, -1, RGB24, UMC_ERR_INVALID_PARAMS},
        {INT32_MAX, 1, RGB32, UMC_ERR_INVALID_PARAMS},  // 8 GiB
        {INT32_MAX, INT32_MAX, RGB32, UMC_ERR_INVALID_PARAMS},
        {32768, 16384, RGB32, UMC_ERR_INVALID_PARAMS},  // exactly 2^31 bytes
        {32768, 32768, YUY2, UMC_ERR_INVALID_PARAMS},
        {32767, 16384, RGB32, UMC_OK},  // just below
        {16, 16, YUV444, UMC_ERR_UNSUPPORTED},
        {16, 16, GRAY, UMC_ERR_UNSUPPORTED},
        {16, 16, COLOR_FORMAT_NONE, UMC_ERR_UNSUPPORTED},
    };
    // Each case starts from a valid 8 x 4 RGB24 description with 8 * 3 = 24 bytes per row, so that
    // a refused Init can be seen to leave its 96-byte frame in place.
    for (const Case& c : cases) {
        VideoData frame;
        ASSERT_EQ(frame.Init(8, 4, RGB24), UMC_OK);
        EXPECT_EQ(frame.Init(c.width, c.height, c.format), c.expected) << c.width << "x" << c.height;
        if (c.expected != UMC_OK) {  // a refusal keeps the previous description
            EXPECT_EQ(frame.GetColorFormat(), RGB24);
            EXPECT_EQ(frame.GetFrameSize(), 24u * 4);
        }
    }
}

TEST(VideoData, BufferSmallerThanAFrameIsRefusedAndForgotten) {
    VideoData frame;
    std::vector<uint8_t> buffer(64 * 32 * 3 / 2);
    // The buffer is large enough, but without a layout there is no frame size to hold it against,
    // which is a different error from a buffer that is too small.
    EXPECT_EQ(frame.SetBufferPointer(buffer.data(), buffer.size()), UMC_ERR_FAILED);  // before Init
    ASSERT_EQ(frame.Init(64, 32, YV12), UMC_OK);
    ASSERT_EQ(frame.SetBufferPointer(buffer.data(), buffer.size()), UMC_OK);
    ASSERT_EQ(frame.SetDataSize(frame.GetFrameSize()), UMC_OK);

    // 64 x 32 in YV12 needs 2048 + 1024 = 3072 bytes, and this offers 3071. The refusal also drops
    // the buffer accepted before, with its planes and data size.
    EXPECT_EQ(frame.SetBufferPointer(buffer.data(), buffer.size() - 1), UMC_ERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(frame.GetDataSize(), 0u);
    EXPECT_EQ(frame.GetPlane(0).data, nullptr);
    EXPECT_EQ(frame.GetBufferPointer(), nullptr);

    // A valid buffer is set again first, so the null plane pointer checked below results from the
    // null buffer and not from the earlier refusal.
    ASSERT_EQ(frame.SetBufferPointer(buffer.data(), buffer.size()), UMC_OK);
    EXPECT_EQ(frame.SetBufferPointer(nullptr, buffer.size()), UMC_ERR_NULL_PTR);
    EXPECT_EQ(frame.GetPlane(0).data, nullptr);
}

TEST(VideoData, BottomUpTurnsOnlyRgbRows) {
    for (ColorFormat format : {RGB24, RGB32, RGB565, RGB555, YV12, YUY2}) {
        VideoData frame;
        // The row order is chosen before Init and must survive it.
        frame.SetBottomUp(true);
        ASSERT_EQ(frame.Init(10, 4, format), UMC_OK);
        std::vector<uint8_t> buffer(frame.GetFrameSize());
        ASSERT_EQ(frame.SetBufferPointer(buffer.data(), buffer.size()), UMC_OK);
        const PlaneInfo& plane = frame.GetPlane(0);
        const bool rgb = format == RGB24 || format == RGB32 || format == RGB565 || format == RGB555;
        if (rgb) {
            EXPECT_LT(plane.pitch, 0) << format;
            // RGB24 rows of 10 pixels take 30 bytes, padded to 32, so the pitch is -32 and the
            // plane starts at byte 96. Adding the pitch three times leads to byte 0, the bottom
            // displayed row.
            EXPECT_EQ(plane.data, buffer.data() + 3 * -plane.pitch) << format;  // the last row in memory
        } else {
            EXPECT_GT(plane.pitch, 0) << format;
            EXPECT_EQ(plane.data, buffer.data()) << format;
        }
    }
}

TEST(VideoData, VisibleSizeTakesMagnitudesAndNeverGrows) {
    VideoData frame;
    ASSERT_EQ(frame.Init(720, 576, YV12), UMC_OK);
    EXPECT_EQ(frame.GetWidth(), 720);
    EXPECT_EQ(frame.GetHeight(), 576);
    EXPECT_EQ(frame.SetVisibleSize(721, 576), UMC_ERR_INVALID_PARAMS);
    EXPECT_EQ(frame.SetVisibleSize(720, -577), UMC_ERR_INVALID_PARAMS);
    // INT32_MIN has no positive counterpart in 32 bits, so taking its magnitude must end in a
    // refusal and not in an overflow.
    EXPECT_EQ(frame.SetVisibleSize(INT32_MIN, 1), UMC_ERR_INVALID_PARAMS);
    // Negative sizes count by magnitude, and only the visible size changes; the layout stays at
    // 720 x 576.
    ASSERT_EQ(frame.SetVisibleSize(-704, -480), UMC_OK);
    EXPECT_EQ(frame.GetWidth(), 704);
    EXPECT_EQ(frame.GetHeight(), 480);
    EXPECT_EQ(frame.GetLayoutWidth(), 720);
    EXPECT_EQ(frame.GetLayoutHeight(), 576);
    EXPECT_EQ(frame.SetVisibleSize(720, 576), UMC_ERR_INVALID_PARAMS);  // no growth past the current size
    // Shrinking further is still allowed, and keeping one dimension at its current value does not
    // count as growth.
    EXPECT_EQ(frame.SetVisibleSize(352, 480), UMC_OK);
}

TEST(VideoData, OwnedPlanesAreAlignedDisjointAndFreed) {
    for (ColorFormat format : {YV12, YUV420, NV12, YUY2, RGB24, RGB32}) {
        VideoData frame;
        EXPECT_EQ(frame.Alloc(), UMC_ERR_FAILED);  // no layout yet
        // Bottom-up is requested for each format, but only the RGB ones get a negative pitch, so
        // the loop below handles both signs.
        frame.SetBottomUp(true);
        ASSERT_EQ(frame.Init(721, 35, format), UMC_OK);
        ASSERT_EQ(frame.Alloc(), UMC_OK);
        EXPECT_EQ(frame.GetDataSize(), 0u);
        const uint8_t* end = frame.GetBufferPointer() + frame.GetBufferSize();
        // Starts at the buffer and moves on to the end of each plane in turn, which proves the
        // planes ordered and disjoint while allowing gaps for alignment.
        const uint8_t* previousEnd = frame.GetBufferPointer();
        for (int i = 0; i < frame.GetNumPlanes(); ++i) {
            const PlaneInfo& plane = frame.GetPlane(i);
            const ptrdiff_t pitch = plane.pitch < 0 ? -plane.pitch : plane.pitch;
            // With a negative pitch the lowest address belongs to the last row: for 35 rows it
            // lies 34 pitches before plane.data. Alignment and overlap have to be judged from that
            // address.
            const uint8_t* first = plane.pitch < 0 ? plane.data + (plane.height - 1) * plane.pitch : plane.data;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 32, 0u) << format << " plane " << i;
            EXPECT_EQ(pitch % 32, 0) << format << " plane " << i;
            // The row must fit in the aligned pitch: RGB24 at 721 pixels needs 2163 bytes, and the
            // next multiple of 32 is 2176.
            EXPECT_GE(pitch, int64_t{plane.width} * plane.bytesPerSample);
            EXPECT_GE(first, previousEnd);
            previousEnd = first + pitch * plane.height;
            EXPECT_LE(previousEnd, end);
            // Every row is writable (ASan sees a write outside the allocation).
            for (int32_t row = 0; row < plane.height; ++row)
                std::fill_n(plane.data + row * plane.pitch, plane.width * plane.bytesPerSample, uint8_t{0x5A});
        }
        // Alignment makes the owned buffer no smaller than the tightly packed frame, so a data
        // size of one full frame must be accepted.
        EXPECT_EQ(frame.SetDataSize(frame.GetFrameSize()), UMC_OK);
        // Re-allocation and Close free the planes (LeakSanitizer checks).
        ASSERT_EQ(frame.Alloc(), UMC_OK);
        ASSERT_EQ(frame.Close(), UMC_OK);
        EXPECT_EQ(frame.GetPlane(0).data, nullptr);
        // Close forgets the layout and the row order as well as the memory, so the frame needs a
        // new Init before it can allocate again.
        EXPECT_EQ(frame.GetColorFormat(), COLOR_FORMAT_NONE);
        EXPECT_FALSE(frame.IsBottomUp());
        ASSERT_EQ(frame.Init(16, 16, format), UMC_OK);
        ASSERT_EQ(frame.Alloc(), UMC_OK);  // freed by the destructor
    }
}

// Laying the planes over a caller's buffer lets go of owned planes.
TEST(VideoData, CallersBufferReplacesOwnedPlanes) {
    VideoData frame;
    ASSERT_EQ(frame.Init(32, 16, YV12), UMC_OK);
    ASSERT_EQ(frame.Alloc(), UMC_OK);
    // Declared after the frame, the vector is destroyed before it, so the frame must neither free
    // nor touch this memory in its destructor.
    std::vector<uint8_t> buffer(frame.GetFrameSize());
    ASSERT_EQ(frame.SetBufferPointer(buffer.data(), buffer.size()), UMC_OK);
    EXPECT_EQ(frame.GetPlane(0).data, buffer.data());
    // The chroma pitch is the tight 32 / 2 = 16, where owned planes have multiples of 32, so the
    // layout was recomputed for the caller's buffer.
    EXPECT_EQ(frame.GetPlane(1).pitch, 16);
    EXPECT_EQ(frame.GetBufferSize(), buffer.size());
}

}  // namespace
