// The Windows/COM types the codec layer uses behave the same in the native
// compat layer as in the SDK and Wine's ole32/oleaut32: these tests run on both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "codec/allocation.h"
#include "platform/sdk.h"

namespace {

// Formats a GUID in its usual text form without braces. That takes 36 characters and a terminator,
// which fits in 40. The hex digits are upper case, so the expected texts must be too.
std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// The format blocks contain no pointers, so their sizes are the same in 32-bit and 64-bit builds.
// The last two structures do contain pointers and need a size for each.
TEST(Sdk, StructureLayoutsMatchWindows) {
    EXPECT_EQ(sizeof(VIDEOINFOHEADER), 88u);
    EXPECT_EQ(sizeof(VIDEOINFOHEADER2), 112u);
    // The sequence header bytes start at 96, after the length field at 92. One byte makes 97,
    // which the 8-byte alignment of the frame time rounds up to 104, so sizeof is not where the
    // header begins.
    EXPECT_EQ(sizeof(MPEG1VIDEOINFO), 104u);
    EXPECT_EQ(offsetof(MPEG1VIDEOINFO, cbSequenceHeader), 92u);
    EXPECT_EQ(offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 116u);
    // The 40-byte bitmap header comes last: 72 + 40 gives the 112 checked above.
    EXPECT_EQ(offsetof(VIDEOINFOHEADER2, bmiHeader), 72u);
    EXPECT_EQ(offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40u);
    // Three GUIDs and three 4-byte fields take 60 bytes. Two pointers and a length add 12 to make
    // 72, while 8-byte pointers with their padding bring it to 88.
    EXPECT_EQ(sizeof(AM_MEDIA_TYPE), sizeof(void*) == 8 ? 88u : 72u);
    EXPECT_EQ(sizeof(AM_SAMPLE2_PROPERTIES), sizeof(void*) == 8 ? 64u : 48u);
}

TEST(Sdk, IdentifiersHaveTheirPublishedValues) {
    // The guid is held by reference, so the comparison reads the constant itself.
    struct Case {
        const GUID& guid;
        const char* text;
    };
    // For the FOURCC types the first group is the four characters read as a little-endian number:
    // 'Y' 0x59, 'V' 0x56, '1' 0x31, '2' 0x32 gives 32315659.
    const Case cases[] = {
        {MEDIATYPE_Video, "73646976-0000-0010-8000-00AA00389B71"},
        {MEDIATYPE_Audio, "73647561-0000-0010-8000-00AA00389B71"},
        {MEDIATYPE_Stream, "E436EB83-524F-11CE-9F53-0020AF0BA770"},
        {MEDIATYPE_MPEG2_PES, "E06D8020-DB46-11CF-B4D1-00805F6CBBEA"},
        {MEDIATYPE_MPEG2_PACK, "36523B13-8EE5-11D1-8CA3-0060B057664A"},
        {MEDIATYPE_DVD_ENCRYPTED_PACK, "ED0B916A-044D-11D1-AA78-00C04FC31D60"},
        {FORMAT_VideoInfo, "05589F80-C356-11CE-BF01-00AA0055595A"},
        {FORMAT_VideoInfo2, "F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA"},
        {FORMAT_WaveFormatEx, "05589F81-C356-11CE-BF01-00AA0055595A"},
        {FORMAT_MPEGVideo, "05589F82-C356-11CE-BF01-00AA0055595A"},
        {FORMAT_MPEG2Video, "E06D80E3-DB46-11CF-B4D1-00805F6CBBEA"},
        {MEDIASUBTYPE_YV12, "32315659-0000-0010-8000-00AA00389B71"},
        {MEDIASUBTYPE_YUY2, "32595559-0000-0010-8000-00AA00389B71"},
        {MEDIASUBTYPE_UYVY, "59565955-0000-0010-8000-00AA00389B71"},
        {MEDIASUBTYPE_RGB24, "E436EB7D-524F-11CE-9F53-0020AF0BA770"},
        {MEDIASUBTYPE_RGB32, "E436EB7E-524F-11CE-9F53-0020AF0BA770"},
        {MEDIASUBTYPE_MPEG1Packet, "E436EB80-524F-11CE-9F53-0020AF0BA770"},
        {MEDIASUBTYPE_MPEG1Payload, "E436EB81-524F-11CE-9F53-0020AF0BA770"},
        {MEDIASUBTYPE_MPEG2_VIDEO, "E06D8026-DB46-11CF-B4D1-00805F6CBBEA"},
        {IID_IUnknown, "00000000-0000-0000-C000-000000000046"},
        {IID_IMediaSample, "56A8689A-0AD4-11CE-B03A-0020AF0BA770"},
        {IID_IMediaSample2, "36B73884-C2C8-11CF-8B46-00805F6CEF60"},
        {IID_IMemAllocator, "56A8689C-0AD4-11CE-B03A-0020AF0BA770"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuidText(c.guid), c.text);
}

TEST(Sdk, HresultsHaveTheirPublishedValues) {
    // HRESULT is signed, so the failure codes are negative. The cast allows a comparison with the
    // unsigned hex values.
    EXPECT_EQ(uint32_t(E_NOTIMPL), 0x80004001u);
    EXPECT_EQ(uint32_t(E_POINTER), 0x80004003u);
    EXPECT_EQ(uint32_t(E_FAIL), 0x80004005u);
    EXPECT_EQ(uint32_t(E_OUTOFMEMORY), 0x8007000Eu);
    EXPECT_EQ(uint32_t(E_INVALIDARG), 0x80070057u);
    EXPECT_EQ(uint32_t(VFW_E_TYPE_NOT_ACCEPTED), 0x8004022Au);
    EXPECT_EQ(uint32_t(VFW_S_NO_MORE_ITEMS), 0x00040103u);
    // The top bit is clear, so the end of a list counts as success. A loop that tests only
    // SUCCEEDED would not stop there.
    EXPECT_TRUE(SUCCEEDED(VFW_S_NO_MORE_ITEMS));
    EXPECT_TRUE(FAILED(E_POINTER));
}

TEST(Sdk, BstrsKeepLengthAndEmbeddedNuls) {
    // There is no terminator in this array; the length passed below decides how much is copied,
    // including the zero in the middle.
    const OLECHAR text[] = {'a', 0, 'b', 'c'};
    BSTR copy = SysAllocStringLen(text, 4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(SysStringLen(copy), 4u);
    // Four characters make 8 bytes only if OLECHAR is two bytes wide, which a native wchar_t often
    // is not.
    EXPECT_EQ(SysStringByteLen(copy), 8u);
    EXPECT_EQ(copy[1], 0);
    EXPECT_EQ(copy[3], 'c');
    EXPECT_EQ(copy[4], 0);  // always terminated
    SysFreeString(copy);

    const OLECHAR hello[] = {'h', 'i', 0};
    BSTR short_text = SysAllocString(hello);
    EXPECT_EQ(SysStringLen(short_text), 2u);
    SysFreeString(short_text);

    // An empty string is a real allocation that must be freed, unlike the null that SysAllocString
    // returns for null further down.
    BSTR empty = SysAllocStringLen(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Sdk, TaskMemoryIsFreedByTheSameContractAsWindows) {
    void* block = CoTaskMemAlloc(64);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 64);
    block = CoTaskMemRealloc(block, 128);
    ASSERT_NE(block, nullptr);
    // Byte 63 is the last of the original 64, so finding it intact shows that the old contents
    // reached their end in the resized block.
    EXPECT_EQ(static_cast<unsigned char*>(block)[63], 0xAB);
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}

TEST(AllocationFaults, FailsExactlyTheArmedAllocation) {
    // Both allocators share one count: the second allocation overall fails although it is the
    // first TaskMemAlloc. The count of 3 includes the failed one.
    vantor::AllocationFaults::Arm(2);
    void* first = vantor::AllocBytes(8);
    void* second = vantor::TaskMemAlloc(8);
    void* third = vantor::AllocBytes(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_TRUE(vantor::AllocationFaults::Triggered());
    EXPECT_EQ(vantor::AllocationFaults::Count(), 3u);
    vantor::AllocationFaults::Disarm();
    vantor::FreeBytes(first);
    vantor::FreeBytes(third);

    // A sticky fault fails the armed allocation and those after it, from either allocator, until
    // Disarm.
    vantor::AllocationFaults::Arm(1, /*sticky=*/true);
    EXPECT_EQ(vantor::AllocBytes(1), nullptr);
    EXPECT_EQ(vantor::TaskMemAlloc(1), nullptr);
    vantor::AllocationFaults::Disarm();
    void* after = vantor::AllocBytes(1);
    EXPECT_NE(after, nullptr);
    vantor::FreeBytes(after);
}

}  // namespace
