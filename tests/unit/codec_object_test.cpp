/*
 * Checks what the codec base classes give every codec: identity, reserved operations, the media
 * type list and the link to the owner. Two minimal subclasses make the bases constructible and
 * expose the list for filling. The list tests follow reference counts and format blocks to prove
 * that entries and handed-out types are separate deep copies. The link tests put fakes in place of
 * the owner, its samples provider and the sample, then check the order of stamping and delivery,
 * the result codes and that no reference is left over.
 */
#include <gtest/gtest.h>

#include "codec/allocation.h"
#include "codec/base_video_decoder.h"
#include "codec/base_video_encoder.h"
#include "codec/codec_ids.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

// The smallest concrete codec objects: the abstract operations are not under test.
class TestDecoder : public CVantorBaseVideoDecoder {
public:
    explicit TestDecoder(ICodecOwner* owner) : CVantorBaseVideoDecoder(owner) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT CheckTransform(const AM_MEDIA_TYPE*, const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    HRESULT SetMediaType(PIN_DIRECTION, const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return S_FALSE; }
    HRESULT StartStreaming() override { return S_OK; }
    HRESULT StopStreaming() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    HRESULT EndOfStream() override { return S_OK; }
    // Gives the tests write access to the base's list, which they fill through Append and read
    // back through GetMediaType or MediaTypes.
    CMediaTypeList& List() { return mediaTypes; }
};

class TestEncoder : public CVantorBaseVideoEncoder {
public:
    explicit TestEncoder(ICodecOwner* owner)
        : CVantorBaseVideoEncoder(CODECID_VantorMpeg1Encoder, kMpeg1EncoderName, kMpeg1EncoderDescription, owner) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT CheckTransform(const AM_MEDIA_TYPE*, const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    HRESULT SetMediaType(PIN_DIRECTION, const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT Transform(IMediaSample*, const AM_SAMPLE2_PROPERTIES*, IMediaSample*) override { return S_FALSE; }
    HRESULT StartStreaming() override { return S_OK; }
    HRESULT StopStreaming() override { return S_OK; }
    CMediaTypeList& List() { return mediaTypes; }
};

TEST(CodecObject, DecoderBaseCarriesTheMpeg12DecoderIdentity) {
    TestDecoder d(nullptr);
    EXPECT_EQ(d.CodecName(), "VantorMpeg12DecoderI");
    EXPECT_EQ(d.CodecDescription(), "Mpeg12 Decoder");
    EXPECT_TRUE(IsEqualGUID(d.CodecId(), CODECID_VantorMpeg12DecoderI));
    EXPECT_TRUE(d.MediaTypes().Empty());
}

TEST(CodecObject, EncoderBaseTakesItsIdentityFromTheDerivedClass) {
    TestEncoder e(nullptr);
    EXPECT_EQ(e.CodecName(), "VantorMpeg1Encoder");
    EXPECT_EQ(e.CodecDescription(), "Mpeg1 encoder");
    EXPECT_TRUE(IsEqualGUID(e.CodecId(), CODECID_VantorMpeg1Encoder));
}

TEST(CodecObject, ReservedOperationsAnswerNotImplemented) {
    TestDecoder d(nullptr);
    TestEncoder e(nullptr);
    int dummy = 0;
    EXPECT_EQ(d.ReservedOperation1(&dummy), E_NOTIMPL);
    EXPECT_EQ(d.ReservedOperation2(&dummy, nullptr), E_NOTIMPL);
    EXPECT_EQ(e.ReservedOperation1(nullptr), E_NOTIMPL);
    EXPECT_EQ(e.ReservedOperation2(nullptr, &dummy), E_NOTIMPL);
}

TEST(CodecObject, GetMediaTypeArgumentRules) {
    TestDecoder d(nullptr);
    AM_MEDIA_TYPE t;
    EXPECT_EQ(d.GetMediaType(0, &t), VFW_S_NO_MORE_ITEMS) << "empty list";
    EXPECT_EQ(d.GetMediaType(-1, &t), E_INVALIDARG);
    // The pointer is judged before the position: -1 with a null pointer gives E_POINTER, not the
    // E_INVALIDARG it gives with a valid one.
    for (int position : {-1, 0, 5})
        EXPECT_EQ(d.GetMediaType(position, nullptr), E_POINTER) << position;

    test::OwnedType yv12(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(16, 16, 1));
    ASSERT_EQ(d.List().Append(*yv12), S_OK);
    // With one entry the only valid position is 0, so 1 is already past the end, which is a
    // success code and not an error.
    EXPECT_EQ(d.GetMediaType(1, &t), VFW_S_NO_MORE_ITEMS);
    TestEncoder e(nullptr);
    ASSERT_EQ(e.List().Append(*yv12), S_OK);
    EXPECT_EQ(e.GetMediaType(0, &t), S_OK);
    // The caller owns the type it was handed, format block included, and has to free it.
    FreeMediaType(t);
}

TEST(CodecObject, GetMediaTypeHandsOutIndependentDeepCopies) {
    test::CountingUnknown unk;
    TestDecoder d(nullptr);
    test::OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, test::VideoInfoBlock(32, 16, 7));
    source->pUnk = &unk;
    unk.AddRef();
    ASSERT_EQ(d.List().Append(*source), S_OK);
    // One reference is the object's own, one was added by hand for the source, and the third came
    // with Append.
    EXPECT_EQ(unk.references, 3) << "the entry holds its own reference";

    AM_MEDIA_TYPE first, second;
    ASSERT_EQ(d.GetMediaType(0, &first), S_OK);
    ASSERT_EQ(d.GetMediaType(0, &second), S_OK);
    EXPECT_NE(first.pbFormat, second.pbFormat);
    EXPECT_NE(first.pbFormat, d.MediaTypes().At(0).pbFormat);
    // Overwriting the first copy before freeing it would show in the entry or in the second copy
    // if any of them shared a format block.
    std::memset(first.pbFormat, 0xFF, first.cbFormat);
    FreeMediaType(first);
    EXPECT_EQ(std::memcmp(second.pbFormat, d.MediaTypes().At(0).pbFormat, second.cbFormat), 0)
        << "changing or freeing a copy leaves the entry intact";
    FreeMediaType(second);
    EXPECT_EQ(unk.references, 3);

    // The armed fault makes the copy fail. The FreeMediaType that follows needs the failed call to
    // leave a type that can still be freed.
    vantor::AllocationFaults::Arm(1);
    EXPECT_EQ(d.GetMediaType(0, &first), E_OUTOFMEMORY);
    vantor::AllocationFaults::Disarm();
    FreeMediaType(first);

    d.List().Clear();
    EXPECT_EQ(unk.references, 2) << "removing an entry releases its reference";
    // The source gives up its pointer before the hand-made reference is released, so its own
    // cleanup has nothing left to release a second time.
    source->pUnk = nullptr;
    unk.Release();
}

TEST(CodecObject, DestroyingTheCodecObjectFreesItsEntries) {
    test::CountingUnknown unk;
    {
        TestEncoder e(nullptr);
        test::OwnedType source(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(8, 8, 1));
        source->pUnk = &unk;
        unk.AddRef();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(e.List().Append(*source), S_OK);
        // One own reference, one for the source and three for the entries make 5. Leaving the
        // scope must give back the entries' three, which brings the count to 1 after the manual
        // release.
        EXPECT_EQ(unk.references, 5);
        source->pUnk = nullptr;
        unk.Release();
    }
    EXPECT_EQ(unk.references, 1);
}

TEST(OwnerLink, NullOwnerIsUnderscoreAndDeliversNothing) {
    TestDecoder d(nullptr);
    EXPECT_EQ(d.OwnerLink().OwnerClassName(), "_");
    test::FakeMediaSample sample;
    EXPECT_EQ(d.OwnerLink().DeliverSample(&sample), E_POINTER);
    EXPECT_EQ(sample.references, 1);
    EXPECT_EQ(sample.IsSyncPoint(), S_FALSE) << "the sample is untouched";
    // The pointer starts out non-null so that the check below proves the failing call cleared it.
    IMediaSample* out = &sample;
    EXPECT_EQ(d.OwnerLink().GetDeliveryBuffer(&out), E_POINTER);
    EXPECT_EQ(out, nullptr);
}

TEST(OwnerLink, NamesTheOwnersRuntimeClass) {
    test::FakeCodecOwner owner;
    TestDecoder d(&owner);
    // The expected text has the form of Microsoft's type names, with the leading "class" and the
    // namespace.
    EXPECT_EQ(d.OwnerLink().OwnerClassName(), "class test::FakeCodecOwner");
}

TEST(OwnerLink, StampsThroughTheProviderThenDelivers) {
    test::FakeCodecOwner owner;
    test::FakeSamplesProvider provider;
    owner.provider = &provider;
    TestDecoder d(&owner);
    test::FakeMediaSample sample;
    EXPECT_EQ(d.OwnerLink().DeliverSample(&sample), S_OK);
    ASSERT_EQ(provider.prepared.size(), 1u);
    ASSERT_EQ(owner.delivered.size(), 1u);
    // The fake owner notes at delivery time whether the sample had been stamped, which proves the
    // order and not just that both calls happened.
    EXPECT_TRUE(owner.deliveredWereStamped[0]) << "stamped before delivery";
    EXPECT_EQ(provider.references, 1) << "the provider is released";
    EXPECT_EQ(sample.references, 1) << "the link never releases the sample";
}

// Each row is one path through DeliverSample. A failing provider stops the delivery, while a
// missing one does not. An S_FALSE from downstream reaches the caller as S_OK, but a real failure
// is passed on unchanged.
TEST(OwnerLink, DeliveryAnswers) {
    struct Case {
        const char* name;
        bool hasPin;
        bool hasProvider;
        HRESULT prepare;
        HRESULT deliver;
        HRESULT expected;
        // Counts the calls that reached the owner, so a delivery that was tried and failed still
        // counts as 1.
        size_t deliveries;
    };
    const Case cases[] = {
        {"no output pin", false, true, S_OK, S_OK, E_POINTER, 0},
        {"no provider: delivered unstamped", true, false, S_OK, S_OK, S_OK, 1},
        {"provider fails: not delivered", true, true, E_FAIL, S_OK, E_FAIL, 0},
        {"delivery fails", true, true, S_OK, VFW_E_NOT_CONNECTED, VFW_E_NOT_CONNECTED, 1},
        {"downstream refuses more (S_FALSE) counts as delivered", true, true, S_OK, S_FALSE, S_OK, 1},
    };
    for (const Case& c : cases) {
        test::FakeCodecOwner owner;
        test::FakeSamplesProvider provider;
        provider.answer = c.prepare;
        owner.hasOutputPin = c.hasPin;
        owner.provider = c.hasProvider ? &provider : nullptr;
        owner.deliverAnswer = c.deliver;
        TestEncoder e(&owner);
        test::FakeMediaSample sample;
        EXPECT_EQ(e.OwnerLink().DeliverSample(&sample), c.expected) << c.name;
        EXPECT_EQ(owner.delivered.size(), c.deliveries) << c.name;
        // The counts must be back at 1 on the failing paths too, where an early return could
        // easily skip a release.
        EXPECT_EQ(provider.references, 1) << c.name;
        EXPECT_EQ(sample.references, 1) << c.name;
    }
    test::FakeCodecOwner owner;
    TestDecoder d(&owner);
    EXPECT_EQ(d.OwnerLink().DeliverSample(nullptr), E_POINTER);
}

TEST(OwnerLink, DeliveryBuffersComeFromTheOwnersOutputPin) {
    test::FakeCodecOwner owner;
    TestDecoder d(&owner);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(d.OwnerLink().GetDeliveryBuffer(&sample), S_OK);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->GetSize(), 4096);
    sample->Release();
    owner.hasOutputPin = false;
    EXPECT_EQ(d.OwnerLink().GetDeliveryBuffer(&sample), E_POINTER);
    owner.hasOutputPin = true;
    owner.bufferAnswer = VFW_E_NOT_COMMITTED;
    EXPECT_EQ(d.OwnerLink().GetDeliveryBuffer(&sample), VFW_E_NOT_COMMITTED);
    // A buffer was handed out and released earlier, so a failed call must not leave that old
    // pointer in the caller's variable.
    EXPECT_EQ(sample, nullptr);
}

}  // namespace
