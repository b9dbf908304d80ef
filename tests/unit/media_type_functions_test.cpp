/*
 * Checks how AM_MEDIA_TYPE records are set up, copied and released, with attention to who owns the
 * format block and the pUnk reference. Copies are compared with their source by pointer and by
 * content, and a counting object shows each reference taken or given back. Armed allocation faults
 * then make the copying calls fail, to show what they leave behind.
 */
#include <gtest/gtest.h>

#include "codec/allocation.h"
#include "codec/media_type_functions.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

TEST(MediaTypeFunctions, EmptyStateIsTheBaseClassesOne) {
    AM_MEDIA_TYPE t;
    // The filler makes a field that InitMediaType leaves untouched differ from the expected value.
    std::memset(&t, 0xCD, sizeof t);
    InitMediaType(&t);
    EXPECT_TRUE(IsEqualGUID(t.majortype, GUID_NULL));
    EXPECT_EQ(t.bFixedSizeSamples, TRUE);
    EXPECT_EQ(t.lSampleSize, 1u);
    EXPECT_EQ(t.pbFormat, nullptr);
    EXPECT_EQ(t.pUnk, nullptr);
    EXPECT_EQ(t.cbFormat, 0u);
}

TEST(MediaTypeFunctions, CopyIsDeepAndHoldsAReference) {
    test::CountingUnknown unk;
    test::OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(64, 48, 400000));
    source->pUnk = &unk;
    unk.AddRef();

    AM_MEDIA_TYPE copy;
    ASSERT_EQ(CopyMediaType(&copy, source.get()), S_OK);
    EXPECT_NE(copy.pbFormat, source->pbFormat);
    EXPECT_EQ(copy.cbFormat, source->cbFormat);
    EXPECT_EQ(std::memcmp(copy.pbFormat, source->pbFormat, copy.cbFormat), 0);
    // The count is 2 with the source's own reference; the copy makes it 3, and freeing the copy
    // brings it back to 2.
    EXPECT_EQ(unk.references, 3);
    FreeMediaType(copy);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(copy.pUnk, nullptr);
    EXPECT_EQ(unk.references, 2);
}

TEST(MediaTypeFunctions, FailedCopyHoldsNoBlockAndNoReference) {
    test::CountingUnknown unk;
    test::OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(64, 48, 1));
    source->pUnk = &unk;
    unk.AddRef();
    AM_MEDIA_TYPE copy;
    vantor::AllocationFaults::Arm(1);
    EXPECT_EQ(CopyMediaType(&copy, source.get()), E_OUTOFMEMORY);
    vantor::AllocationFaults::Disarm();
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(copy.pUnk, nullptr);
    // The plain fields are still copied when the format block cannot be allocated.
    EXPECT_TRUE(IsEqualGUID(copy.subtype, MEDIASUBTYPE_YV12));
    EXPECT_EQ(unk.references, 2);
    FreeMediaType(copy);
    source->pUnk = nullptr;
}

TEST(MediaTypeFunctions, CreateAndDeleteOwnTheirRecord) {
    test::OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, test::VideoInfoBlock(8, 8, 1));
    AM_MEDIA_TYPE* created = CreateMediaType(source.get());
    ASSERT_NE(created, nullptr);
    EXPECT_NE(created->pbFormat, source->pbFormat);
    DeleteMediaType(created);
    DeleteMediaType(nullptr);

    // Creation needs two allocations, the record and its format block; the failure of either one
    // must give null.
    for (uint64_t failing : {1u, 2u}) {
        vantor::AllocationFaults::Arm(failing);
        EXPECT_EQ(CreateMediaType(source.get()), nullptr) << "allocation " << failing;
        vantor::AllocationFaults::Disarm();
    }
}

}  // namespace
