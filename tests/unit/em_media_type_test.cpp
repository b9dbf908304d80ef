/*
 * Checks how CEMMediaType owns a media type and how its accessors read the format block behind
 * pbFormat. Most tests build a source with OwnedType and a block builder, copy it into a
 * CEMMediaType, and compare what the accessors return with a table or with fixed values. The
 * blocks are whole, cut short, or carry false lengths, because an accessor has to judge a block by
 * its format type and cbFormat before reading it. Ownership is tested through reference counts,
 * distinct block addresses and forced allocation failures. The fault switch is static, so it has
 * to be disarmed right after the call under test.
 */
#include <gtest/gtest.h>

#include "codec/allocation.h"
#include "mediatype/em_media_type.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using test::OwnedType;

// The length matters to the tests below: with the fixed parts of 96 and 132 bytes it gives blocks
// of 118 and 154 bytes.
const std::vector<BYTE> kSequenceHeader22 = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23,
                                             0x81, 0x10, 0x11, 0x11, 0x12, 0x12, 0x12, 0x13, 0x13, 0x13, 0x13};

// Returns an object with its own copy of the block. In `Wrap(x).GetExtraData()` that object dies
// at the end of the full expression, so the pointer may be tested or read there but not stored.
CEMMediaType Wrap(const OwnedType& t) { return CEMMediaType(*t.get()); }

// An empty type is not all zero: it has fixed-size samples of size 1. Clear must restore the
// sample size as well as free the block and drop pUnk.
TEST(CEMMediaType, EmptyStateAndClear) {
    CEMMediaType t;
    EXPECT_EQ(t.bFixedSizeSamples, TRUE);
    EXPECT_EQ(t.lSampleSize, 1u);
    EXPECT_EQ(t.pbFormat, nullptr);
    OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 400000));
    test::CountingUnknown unk;
    source->pUnk = &unk;
    // Accounts for the reference that `source` holds through its pUnk.
    unk.AddRef();
    ASSERT_EQ(t.Set(*source), S_OK);
    // Set takes a reference of its own, the third. Clear gives back just that one, leaving 2.
    EXPECT_EQ(unk.references, 3);
    t.Clear();
    EXPECT_EQ(unk.references, 2);
    EXPECT_EQ(t.pbFormat, nullptr);
    EXPECT_EQ(t.cbFormat, 0u);
    EXPECT_TRUE(IsEqualGUID(t.majortype, GUID_NULL));
    EXPECT_EQ(t.lSampleSize, 1u);
    // `unk` is a local declared after `source` and so is destroyed before it. Clearing the pointer
    // keeps the destruction of `source` from reaching a dead object, and the Release below returns
    // the reference added by hand.
    source->pUnk = nullptr;
    unk.Release();
}

// Covers the three ways to copy: from a plain media type, by copy constructor and by assignment.
// Each must allocate its own block, since a shared one would be freed twice.
TEST(CEMMediaType, CopiesAreDeep) {
    OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 400000));
    CEMMediaType a(*source);
    CEMMediaType b(a);
    CEMMediaType c;
    c = b;
    EXPECT_NE(a.pbFormat, source->pbFormat);
    EXPECT_NE(b.pbFormat, a.pbFormat);
    EXPECT_NE(c.pbFormat, b.pbFormat);
    EXPECT_EQ(c.GetBitmapInfoHeader()->biWidth, 720);
    // Setting a type from itself is the dangerous case: freeing the old block before copying would
    // destroy the source. The width is read again to show that the block survived.
    EXPECT_EQ(c.Set(c), S_OK) << "self-assignment changes nothing";
    EXPECT_EQ(c.GetBitmapInfoHeader()->biWidth, 720);
}

TEST(CEMMediaType, OutOfMemoryKeepsTheTypeWithoutItsBlock) {
    OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 400000));
    HRESULT hr = S_OK;
    // Armed only after `source` has been built, so that the failure hits the copy and not the
    // test's own set-up.
    vantor::AllocationFaults::Arm(1);
    // A constructor cannot return a result, so the failure comes back through the optional
    // HRESULT. It starts as S_OK here, so E_OUTOFMEMORY must have been written by the constructor.
    CEMMediaType copy(*source, &hr);
    vantor::AllocationFaults::Disarm();
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(copy.pbFormat, nullptr);
    // The length must go to 0 along with the pointer. A null block with its old cbFormat would
    // mislead code that checks only the length.
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_TRUE(IsEqualGUID(copy.subtype, MEDIASUBTYPE_YV12));
    EXPECT_EQ(copy.GetBitmapInfoHeader(), nullptr);

    // The same failure through Set, which reports it as its return value.
    CEMMediaType target;
    vantor::AllocationFaults::Arm(1);
    EXPECT_EQ(target.Set(*source), E_OUTOFMEMORY);
    vantor::AllocationFaults::Disarm();
    EXPECT_EQ(target.pbFormat, nullptr);
}

// What each accessor gives for one well-formed block of each format type.
struct AccessorCase {
    const char* name;
    GUID major;
    GUID format;
    std::vector<BYTE> block;
    // Whether GetBitmapInfoHeader finds a header; the rows show that this depends on the major
    // type as well as on the format.
    bool bitmap;
    // NO_TIME where the block does not count for this major type, which is different from a frame
    // time of 0.
    REFERENCE_TIME frame;
    DWORD interlace;
    size_t extraOffset;  // 0: GetExtraData is null
    // Can be nonzero while extraOffset is 0: "VIH under Stream" expects a size of 12 but a null
    // pointer. Callers therefore cannot take a nonzero size as proof of data.
    DWORD extraSize;
};

// The offsets are where the extra bytes start: 88 and 112 are the sizes of the two video info
// headers, 96 and 132 the places of the sequence header in the MPEG blocks. Under another major
// type the plain headers lose bitmap and frame time, while the MPEG ones keep both and lose only
// the extra data pointer.
std::vector<AccessorCase> AccessorCases() {
    return {
        {"VIH video", MEDIATYPE_Video, FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 400000, 12), true, 400000, 0,
         88, 12},
        {"VIH exactly 88", MEDIATYPE_Video, FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 400000), true, 400000, 0,
         0, 0},
        {"VIH under Stream", MEDIATYPE_Stream, FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 400000, 12), false,
         NO_TIME, 0, 0, 12},
        {"VIH2 interlaced", MEDIATYPE_Video, FORMAT_VideoInfo2, test::VideoInfo2Block(720, 576, 400000, 0x5, 4), true,
         400000, 0x5, 112, 4},
        {"VIH2 under Stream", MEDIATYPE_Stream, FORMAT_VideoInfo2, test::VideoInfo2Block(720, 576, 400000, 0x5), false,
         NO_TIME, 0, 0, 0},
        {"MPEG1 video", MEDIATYPE_Video, FORMAT_MPEGVideo, test::Mpeg1Block(352, 288, 400000, kSequenceHeader22), true,
         400000, 0, 96, 22},
        {"MPEG1 under Stream", MEDIATYPE_Stream, FORMAT_MPEGVideo,
         test::Mpeg1Block(352, 288, 333667, kSequenceHeader22), true, 333667, 0, 0, 22},
        {"MPEG2 video", MEDIATYPE_Video, FORMAT_MPEG2Video, test::Mpeg2Block(720, 576, 400000, kSequenceHeader22, 0x1),
         true, 400000, 0x1, 132, 22},
        {"MPEG2 under PES", MEDIATYPE_MPEG2_PES, FORMAT_MPEG2Video,
         test::Mpeg2Block(720, 576, 400000, kSequenceHeader22, 0x1), true, 400000, 0x1, 0, 22},
        {"MPEG2 without header", MEDIATYPE_Video, FORMAT_MPEG2Video, test::Mpeg2Block(720, 576, 400000, {}), true,
         400000, 0, 0, 0},
    };
}

TEST(CEMMediaType, AccessorsOverEachFormatType) {
    for (const AccessorCase& c : AccessorCases()) {
        OwnedType source(c.major, MEDIASUBTYPE_MPEG2_VIDEO, c.format, c.block);
        CEMMediaType t = Wrap(source);
        const BITMAPINFOHEADER* bmi = t.GetBitmapInfoHeader();
        EXPECT_EQ(bmi != nullptr, c.bitmap) << c.name;
        if (bmi) {
            EXPECT_GT(bmi->biWidth, 0) << c.name;
        }
        EXPECT_EQ(t.GetAvgTimePerFrame(), c.frame) << c.name;
        EXPECT_EQ(t.GetInterlaceFlags(), c.interlace) << c.name;
        const BYTE* extra = t.GetExtraData();
        // Null needs its own branch, because pbFormat + 0 would be the start of the block and not
        // null.
        if (c.extraOffset == 0) {
            EXPECT_EQ(extra, nullptr) << c.name;
        } else {
            // Measured from the copy's own block, since `t` does not share the one in `source`.
            EXPECT_EQ(extra, t.pbFormat + c.extraOffset) << c.name;
        }
        EXPECT_EQ(t.GetExtraDataSize(), c.extraSize) << c.name;
    }
}

// The plain video info accessors want both their format type and the video major type. The MPEG
// accessors look at the format alone, as the Stream and DVD rows show.
TEST(CEMMediaType, BlockAccessorsRequireTheirFormatAndMajorType) {
    OwnedType vih(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(8, 8, 1));
    OwnedType vih2(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, test::VideoInfo2Block(8, 8, 1));
    OwnedType mpeg1(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo, test::Mpeg1Block(8, 8, 1, {}));
    OwnedType mpeg2(MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                    test::Mpeg2Block(8, 8, 1, {}));
    EXPECT_NE(Wrap(vih).GetVideoInfoHeader(), nullptr);
    EXPECT_EQ(Wrap(vih).GetVideoInfoHeader2(), nullptr);
    EXPECT_NE(Wrap(vih2).GetVideoInfoHeader2(), nullptr);
    EXPECT_EQ(Wrap(vih2).GetMpeg2VideoInfo(), nullptr);
    EXPECT_NE(Wrap(mpeg1).GetMpeg1VideoInfo(), nullptr) << "any major type";
    EXPECT_NE(Wrap(mpeg2).GetMpeg2VideoInfo(), nullptr) << "any major type";
    // The block and the format type stay valid; the major type alone makes the header unavailable.
    vih->majortype = MEDIATYPE_Audio;
    EXPECT_EQ(Wrap(vih).GetVideoInfoHeader(), nullptr);
}

TEST(CEMMediaType, NoBlockGivesNothing) {
    OwnedType none(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, {});
    CEMMediaType t = Wrap(none);
    EXPECT_EQ(t.GetAvgTimePerFrame(), NO_TIME);
    EXPECT_EQ(t.GetBitmapInfoHeader(), nullptr);
    EXPECT_EQ(t.GetInterlaceFlags(), 0u);
    EXPECT_EQ(t.GetExtraData(), nullptr);
    EXPECT_EQ(t.GetExtraDataSize(), 0u);
    // Starts nonzero so that the zeros below must have been written: GetSourceRect clears the
    // rectangle even when it fails. The OR of the four sides is 0 only if each of them is.
    RECT r{1, 2, 3, 4};
    EXPECT_EQ(t.GetSourceRect(&r), E_POINTER);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
}

// Blocks shorter than their structure, or announcing a sequence header that runs
// past cbFormat, are absent for every accessor (the block is allocated at its
// cut length, so a read past it would stop the sanitizer build).
TEST(CEMMediaType, BlocksTooShortForTheirStructureCountAsAbsent) {
    struct Case {
        const char* name;
        GUID format;
        std::vector<BYTE> block;
        // The length the block is cut to. 87, 111, 95 and 131 are each one byte less than the
        // format needs, and 96 + 21 and 132 + 21 lack the last byte of a 22-byte sequence header.
        size_t cut;
    };
    const Case cases[] = {
        {"VIH 87", FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 400000), 87},
        {"VIH 4", FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 400000), 4},
        {"VIH2 111", FORMAT_VideoInfo2, test::VideoInfo2Block(720, 576, 400000, 1), 111},
        {"VIH2 88", FORMAT_VideoInfo2, test::VideoInfo2Block(720, 576, 400000, 1), 88},
        {"MPEG1 95", FORMAT_MPEGVideo, test::Mpeg1Block(352, 288, 400000, {}), 95},
        {"MPEG1 header cut", FORMAT_MPEGVideo, test::Mpeg1Block(352, 288, 400000, kSequenceHeader22), 96 + 21},
        {"MPEG2 131", FORMAT_MPEG2Video, test::Mpeg2Block(720, 576, 400000, {}, 1), 131},
        {"MPEG2 header cut", FORMAT_MPEG2Video, test::Mpeg2Block(720, 576, 400000, kSequenceHeader22, 1), 132 + 21},
        {"MPEG2 1 byte", FORMAT_MPEG2Video, test::Mpeg2Block(720, 576, 400000, {}, 1), 1},
    };
    for (const Case& c : cases) {
        OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, c.format, c.block);
        source.Truncate(c.cut);
        CEMMediaType t = Wrap(source);
        // All four block accessors are asked in every row. An 88-byte VIH2 block, for instance, is
        // long enough for a VIDEOINFOHEADER but must not be taken for one.
        EXPECT_EQ(t.GetVideoInfoHeader(), nullptr) << c.name;
        EXPECT_EQ(t.GetVideoInfoHeader2(), nullptr) << c.name;
        EXPECT_EQ(t.GetMpeg1VideoInfo(), nullptr) << c.name;
        EXPECT_EQ(t.GetMpeg2VideoInfo(), nullptr) << c.name;
        EXPECT_EQ(t.GetBitmapInfoHeader(), nullptr) << c.name;
        EXPECT_EQ(t.GetAvgTimePerFrame(), NO_TIME) << c.name;
        EXPECT_EQ(t.GetInterlaceFlags(), 0u) << c.name;
        EXPECT_EQ(t.GetExtraData(), nullptr) << c.name;
        EXPECT_EQ(t.GetExtraDataSize(), 0u) << c.name;
        RECT r;
        EXPECT_EQ(t.GetSourceRect(&r), E_POINTER) << c.name;
    }
}

// The counterpart of the cut blocks: a sequence header that ends exactly at cbFormat is accepted,
// so the bounds check must allow equality.
TEST(CEMMediaType, MpegBlocksExactlyAsLongAsTheirHeaderAreWhole) {
    OwnedType m1(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo,
                 test::Mpeg1Block(352, 288, 400000, kSequenceHeader22));
    OwnedType m2(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                 test::Mpeg2Block(720, 576, 400000, kSequenceHeader22));
    EXPECT_EQ(m1->cbFormat, 96u + 22u);
    EXPECT_EQ(m2->cbFormat, 132u + 22u);
    EXPECT_EQ(Wrap(m1).GetExtraDataSize(), 22u);
    EXPECT_EQ(Wrap(m2).GetExtraDataSize(), 22u);
    EXPECT_EQ(std::memcmp(Wrap(m2).GetExtraData(), kSequenceHeader22.data(), 22), 0);

    // A header length that would wrap offset + length around 32 bits.
    auto lying = test::Mpeg2Block(720, 576, 400000, kSequenceHeader22);
    // In 32 bits 132 + 0xFFFFFFF0 wraps to 116, which is below the real 154 bytes, so a check done
    // in DWORD arithmetic would accept the block.
    test::Poke<DWORD>(lying, offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 0xFFFFFFF0u);
    OwnedType wrapped(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, lying);
    EXPECT_EQ(Wrap(wrapped).GetMpeg2VideoInfo(), nullptr);
    EXPECT_EQ(Wrap(wrapped).GetExtraDataSize(), 0u);
}

TEST(CEMMediaType, WaveFormatExtraData) {
    struct Case {
        const char* name;
        WORD tag;
        // The count of extra bytes the header claims, set apart from blockSize, the bytes really
        // there. "cbSize past the block" claims 18 + 30 = 48 bytes in a block of 24.
        WORD cbSize;
        size_t blockSize;
        bool extra;
        DWORD size;
    };
    const Case cases[] = {
        {"PCM with 6 extra bytes", WAVE_FORMAT_PCM, 6, 24, true, 6},
        {"no extra bytes", WAVE_FORMAT_PCM, 0, 18, false, 0},
        {"extensible", WAVE_FORMAT_EXTENSIBLE, 22, 40, false, 0},
        {"cbSize past the block", WAVE_FORMAT_PCM, 30, 24, false, 0},
        {"block shorter than WAVEFORMATEX", WAVE_FORMAT_PCM, 0, 10, false, 0},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX w{};
        w.wFormatTag = c.tag;
        w.cbSize = c.cbSize;
        auto block = test::BytesOf(w);
        // Pads the 18-byte structure with 0x11 or cuts it down. Size 24 leaves the 6 extra bytes
        // of the first row, and size 10 ends inside the structure.
        block.resize(c.blockSize, 0x11);
        OwnedType audio(MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, block);
        CEMMediaType t = Wrap(audio);
        EXPECT_EQ(t.GetExtraData() != nullptr, c.extra) << c.name;
        if (c.extra) {
            // Extra data starts right after WAVEFORMATEX. The extensible row has 22 bytes there
            // too, but they belong to its larger structure and are not reported.
            EXPECT_EQ(t.GetExtraData(), t.pbFormat + 18) << c.name;
        }
        EXPECT_EQ(t.GetExtraDataSize(), c.size) << c.name;
        EXPECT_EQ(t.GetBitmapInfoHeader(), nullptr) << c.name;
    }
}

// A usable rcSource is returned as it stands. Otherwise the result is the whole picture from the
// bitmap header, from 0, 0 to its width and height.
TEST(CEMMediaType, SourceRectangle) {
    struct Case {
        const char* name;
        RECT source;
        // Goes into the bitmap header, always with a width of 720. A negative height is passed on
        // with its sign in the fallback, so `bottom` can be below `top`.
        LONG height;
        RECT expected;
    };
    // The width row spans INT32_MAX + 2, more than a LONG holds, and must fall back to the picture
    // size. The height row spans 10 - INT32_MIN, also too large, yet its rectangle is expected
    // back unchanged, negative top included.
    const Case cases[] = {
        {"valid", RECT{8, 4, 712, 572}, 576, RECT{8, 4, 712, 572}},
        {"all zero", RECT{0, 0, 0, 0}, 576, RECT{0, 0, 720, 576}},
        {"left -1", RECT{-1, 0, 720, 576}, 576, RECT{0, 0, 720, 576}},
        {"empty height", RECT{0, 10, 720, 10}, 576, RECT{0, 0, 720, 576}},
        {"negative height kept", RECT{0, 0, 0, 0}, -576, RECT{0, 0, 720, -576}},
        {"width that overflows 32 bits", RECT{-2, 0, INT32_MAX, 10}, 576, RECT{0, 0, 720, 576}},
        {"height that overflows 32 bits", RECT{0, INT32_MIN, 720, 10}, 576, RECT{0, INT32_MIN, 720, 10}},
    };
    for (const Case& c : cases) {
        // The rule must not depend on the format, so each row is run through all four block
        // layouts.
        for (const GUID* format : {&FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEGVideo, &FORMAT_MPEG2Video}) {
            std::vector<BYTE> block;
            if (*format == FORMAT_VideoInfo)
                block = test::VideoInfoBlock(720, c.height, 1);
            else if (*format == FORMAT_VideoInfo2)
                block = test::VideoInfo2Block(720, c.height, 1);
            else if (*format == FORMAT_MPEGVideo)
                block = test::Mpeg1Block(720, c.height, 1, {});
            else
                block = test::Mpeg2Block(720, c.height, 1, {});
            test::Poke(block, 0, c.source);  // rcSource is the first field of all four
            OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, *format, block);
            RECT r;
            EXPECT_EQ(Wrap(source).GetSourceRect(&r), S_OK) << c.name;
            EXPECT_EQ(r.left, c.expected.left) << c.name;
            EXPECT_EQ(r.top, c.expected.top) << c.name;
            EXPECT_EQ(r.right, c.expected.right) << c.name;
            EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
        }
    }
    // An audio block is present but has no source rectangle, hence E_INVALIDARG rather than the
    // E_POINTER given for a missing block. The rectangle is cleared here as well.
    OwnedType audio(MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, std::vector<BYTE>(18, 0));
    RECT r{1, 1, 1, 1};
    EXPECT_EQ(Wrap(audio).GetSourceRect(&r), E_INVALIDARG);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    EXPECT_EQ(Wrap(audio).GetSourceRect(nullptr), E_POINTER);

    // A VIDEOINFOHEADER outside the video major type has no bitmap header to fall back on.
    auto block = test::VideoInfoBlock(720, 576, 1);
    test::Poke(block, 0, RECT{0, 0, 0, 0});
    OwnedType stream(MEDIATYPE_Stream, GUID_NULL, FORMAT_VideoInfo, block);
    // The call succeeds with an empty rectangle, so S_OK alone does not promise a usable area.
    EXPECT_EQ(Wrap(stream).GetSourceRect(&r), S_OK);
    EXPECT_EQ(r.right | r.bottom, 0);
}

}  // namespace
