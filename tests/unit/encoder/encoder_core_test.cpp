// The encoder core on an engine of the tests' own: output times, flags and
// lengths, the drain at end of stream with the sequence end code, flushes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "encoder/encoder_settings.h"
#include "encoder/fake_engine.h"
#include "encoder/umc_base_video_encoder.h"
#include "mediatype/color_format.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using test::FakeMediaSample;
using test::OwnedType;

constexpr GUID kTestCodec = {0x1234, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// engine and fake point at the same object: the base class drives it through engine, while the
// tests set it up and read its records through fake. The destructor deletes it through engine, so
// fake must not be used once the encoder is gone.
class TestEncoder : public CVantorUMCBaseVideoEncoder, public CVantorMpeg12EncoderSettings {
public:
    explicit TestEncoder(ICodecOwner* owner) : CVantorUMCBaseVideoEncoder(kTestCodec, "t", "t", owner, nullptr) {
        engine = fake = new test::FakeEncoderEngine;
    }
    ~TestEncoder() override { delete engine; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    HRESULT BuildOutputMediaTypes() override { return S_OK; }
    // engineParams is set only after the type was accepted, so a refused type leaves that pointer
    // as it was. It points into this object and not at a copy, so later changes to params show
    // through it.
    HRESULT PrepareEncoderParams(const CEMMediaType* type, InputFrameConverter* c) override {
        if (FAILED(FillFromInputType(type, c->targetFormat)))
            return E_INVALIDARG;
        engineParams = &params;
        return S_OK;
    }
    test::FakeEncoderEngine* fake;
};

// A VIDEOINFOHEADER has no field for interlace flags, so a nonzero interlace needs the
// FORMAT_VideoInfo2 block. The caller owns the result. The frame duration is in units of 100 ns:
// 400000 is 40 ms, or 25 fps.
OwnedType* RawType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frame, DWORD interlace = 0) {
    if (interlace)
        return new OwnedType(MEDIATYPE_Video, subtype, FORMAT_VideoInfo2,
                             test::VideoInfo2Block(width, height, frame, interlace));
    return new OwnedType(MEDIATYPE_Video, subtype, FORMAT_VideoInfo, test::VideoInfoBlock(width, height, frame));
}

struct Delivered {
    REFERENCE_TIME start = -1, stop = -1;
    bool timed = false, sync = false, discontinuity = false;
    std::vector<BYTE> bytes;
};

// Copies everything out, because the sample may be a local of the caller. IsSyncPoint and
// IsDiscontinuity answer "no" with S_FALSE, which is a success code too, so they are compared with
// S_OK. GetTime has more than one success code, so there the sign decides.
Delivered Read(IMediaSample* s) {
    Delivered d;
    d.timed = s->GetTime(&d.start, &d.stop) >= 0;
    d.sync = s->IsSyncPoint() == S_OK;
    d.discontinuity = s->IsDiscontinuity() == S_OK;
    BYTE* data = nullptr;
    s->GetPointer(&data);
    d.bytes.assign(data, data + s->GetActualDataLength());
    return d;
}

// A connected, streaming encoder fed 16x16 YV12 frames of 25 fps.
class EncoderCore : public ::testing::Test {
protected:
    // The input type has to be set before streaming starts. One test calls this again for a fresh
    // encoder; the owner is kept then, along with its lists and answers.
    void SetUp() override {
        owner.bufferSize = 64;
        encoder = std::make_unique<TestEncoder>(&owner);
        type.reset(RawType(MEDIASUBTYPE_YV12, 16, 16, 400000));
        ASSERT_EQ(encoder->SetMediaType(PINDIR_INPUT, type->get()), S_OK);
        ASSERT_EQ(encoder->StartStreaming(), S_OK);
    }
    // A 16x16 YV12 frame takes 16 * 16 * 3 / 2 = 384 bytes. Only S_OK means that a picture was
    // written to out; S_FALSE means the frame was taken or skipped without output, and nothing is
    // recorded. No time is put on the input sample.
    HRESULT Feed(bool discontinuity = false, bool preroll = false) {
        FakeMediaSample in(16 * 16 * 3 / 2), out(64);
        in.discontinuity = discontinuity;
        in.preroll = preroll;
        HRESULT hr = encoder->Transform(&in, nullptr, &out);
        if (hr == S_OK)
            delivered.push_back(Read(&out));
        return hr;
    }
    // Drained pictures arrive through the owner and not through Transform's output sample. Its
    // list keeps growing, so only the entries added by this call are read, and they join those of
    // Feed in one sequence.
    void EndOfStream() {
        const size_t before = owner.delivered.size();
        EXPECT_EQ(encoder->EndOfStream(), S_OK);
        for (size_t i = before; i < owner.delivered.size(); ++i)
            delivered.push_back(Read(owner.delivered[i]));
    }

    // Declared before the encoder so that it is destroyed after it: the encoder was given a
    // pointer to this owner.
    test::FakeCodecOwner owner;
    std::unique_ptr<TestEncoder> encoder;
    std::unique_ptr<OwnedType> type;
    std::vector<Delivered> delivered;
};

// The fake engine writes the frame number into byte 4 of its 8-byte picture. A bare sequence end
// code has only 4 bytes and gives -1.
int FrameOf(const Delivered& d) { return d.bytes.size() > 4 ? d.bytes[4] : -1; }

// With M = 3 the seven calls to Feed give I0, nothing, nothing, P3, B1, B2, P6. B4 and B5 are
// still queued in the engine and come out of the drain.
TEST_F(EncoderCore, PicturesCarryTheirDisplayIntervalInCodingOrder) {
    for (int i = 0; i < 7; ++i)
        Feed();
    EndOfStream();
    // Coding order I0 P3 B1 B2 P6 B4 B5, then the drain: frame 6's anchor was coded already.
    std::vector<int> frames;
    for (const Delivered& d : delivered)
        if (d.bytes.size() >= 8)
            frames.push_back(FrameOf(d));
    EXPECT_EQ(frames, (std::vector<int>{0, 3, 1, 2, 6, 4, 5}));
    for (const Delivered& d : delivered) {
        if (d.bytes.size() < 8)
            continue;
        const int f = FrameOf(d);
        EXPECT_TRUE(d.timed);
        // The times must follow the display number and not the order of output: P3 comes out
        // second, yet runs from 1200000 to 1600000.
        EXPECT_EQ(d.start, f * 400000LL) << "frame " << f;
        EXPECT_EQ(d.stop, (f + 1) * 400000LL) << "frame " << f;
        EXPECT_EQ(d.sync, f == 0) << "only I pictures are sync points";
    }
    EXPECT_TRUE(delivered.front().discontinuity) << "the first output after a start";
    EXPECT_FALSE(delivered[1].discontinuity);
}

TEST_F(EncoderCore, EveryHeldFrameIsCodedAtEndOfStreamAndTheStreamEnds) {
    for (int i = 0; i < 5; ++i)  // out: I0, P3, B1; B2 waits, frame 4 is held
        Feed();
    const size_t beforeDrain = delivered.size();
    EndOfStream();
    ASSERT_EQ(delivered.size(), beforeDrain + 2) << "B2, then frame 4 as the last anchor";
    EXPECT_EQ(FrameOf(delivered[beforeDrain]), 2);
    const Delivered& last = delivered.back();
    EXPECT_EQ(FrameOf(last), 4);
    // 8 bytes of picture and the 4-byte code appended to the same sample.
    ASSERT_EQ(last.bytes.size(), 12u) << "the last picture carries sequence_end_code";
    EXPECT_EQ(std::vector<BYTE>(last.bytes.end() - 4, last.bytes.end()), (std::vector<BYTE>{0, 0, 1, 0xB7}));
    EXPECT_EQ(encoder->fake->coded.size(), 5u) << "every frame coded once";
}

// The engine has no picture left, so there is none to append the code to. It travels in a sample
// of its own, which has no time and is no sync point.
TEST_F(EncoderCore, WithNothingHeldTheSequenceEndGoesOutAlone) {
    Feed();  // I0 comes out at once
    EndOfStream();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].bytes, (std::vector<BYTE>{0, 0, 1, 0xB7}));
    EXPECT_FALSE(delivered[1].timed);
    EXPECT_FALSE(delivered[1].sync);
}

// The fake counts the frames it receives, so a preroll frame that reached it would have come out
// at once as I0. The second Feed therefore has to be frame 0, with the first interval.
TEST_F(EncoderCore, PrerollIsNotCodedAndDoesNotShiftTimes) {
    EXPECT_EQ(Feed(false, /*preroll=*/true), S_FALSE);
    Feed();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].start, 0);
    EXPECT_EQ(delivered[0].stop, 400000);
}

// The mark belongs to the next sample that leaves and not to the picture of the marked frame:
// frame 1 carries it in, P3 carries it out, while B1 is still queued.
TEST_F(EncoderCore, AnInputDiscontinuityMarksTheNextOutputWithData) {
    Feed();
    EXPECT_EQ(Feed(/*discontinuity=*/true), S_FALSE) << "frame 1 is held for reordering";
    Feed();
    Feed();  // P3 comes out
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_TRUE(delivered[1].discontinuity);
}

TEST_F(EncoderCore, AFlushDropsHeldFramesAndStartsANewStream) {
    for (int i = 0; i < 5; ++i)
        Feed();
    const int initsBefore = encoder->fake->inits;
    EXPECT_EQ(encoder->EndFlush(), S_OK);
    EXPECT_EQ(encoder->fake->inits, initsBefore + 1);
    delivered.clear();
    Feed();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(FrameOf(delivered[0]), 0) << "the next frame starts a new stream";
    EXPECT_EQ(delivered[0].start, 0);
    EXPECT_TRUE(delivered[0].discontinuity);
    EndOfStream();
    EXPECT_EQ(delivered.size(), 2u) << "the frames held before the flush are not owed";
}

TEST_F(EncoderCore, APictureThatDoesNotFitIsAnErrorNotATruncatedSample) {
    encoder->fake->pictureBytes = 100;  // more than the 64-byte output buffer
    EXPECT_EQ(Feed(), E_FAIL);
    EXPECT_TRUE(delivered.empty());
}

// Here the engine itself succeeds, because it swapped in its own 100-byte buffer. The encoder has
// to compare the reported size with the 64 bytes of the sample, as the engine's status does not
// tell.
TEST_F(EncoderCore, AnEngineReportingMoreThanTheBufferHoldsIsAnError) {
    encoder->fake->codesElsewhere = true;
    encoder->fake->pictureBytes = 100;  // into its own buffer, more than the 64-byte sample
    FakeMediaSample in(16 * 16 * 3 / 2), out(64);
    EXPECT_EQ(encoder->Transform(&in, nullptr, &out), E_FAIL);
    EXPECT_EQ(out.GetActualDataLength(), 0);
    for (int i = 0; i < 4; ++i)  // frames held for the drain
        encoder->Transform(&in, nullptr, &out);
    EXPECT_EQ(encoder->EndOfStream(), E_FAIL) << "in the drain as well";
    EXPECT_TRUE(owner.delivered.empty()) << "no picture cut short or empty goes out";
}

// Five frames fed: B2 and frame 4 are left for the drain, then the sequence end.
TEST_F(EncoderCore, ADrainThatCannotDeliverStopsAndSaysWhy) {
    struct Case {
        const char* what;
        HRESULT deliverAnswer, bufferAnswer;
        size_t deliveries;  // the drain's attempts before it gives up
    };
    const Case cases[] = {
        {"downstream refuses the first", E_UNEXPECTED, S_OK, 1},
        // A stop decommits the allocator: its answer must reach the filter.
        {"no buffer to code into", S_OK, VFW_E_NOT_COMMITTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A second start on top of the fixture's own, so that each case has five fresh frames. The
        // answers are S_OK while feeding and change just before the drain.
        SetUp();
        for (int i = 0; i < 5; ++i)
            Feed();
        owner.delivered.clear();
        owner.deliverAnswer = c.deliverAnswer;
        owner.bufferAnswer = c.bufferAnswer;
        EXPECT_EQ(encoder->EndOfStream(), FAILED(c.deliverAnswer) ? c.deliverAnswer : c.bufferAnswer);
        EXPECT_EQ(owner.delivered.size(), c.deliveries);
        // One reference is the owner's own; a higher count would be a buffer the drain failed to
        // release.
        for (FakeMediaSample* s : owner.handedOut)
            EXPECT_EQ(s->references, 1) << "every buffer the drain took is given back";
        // With both answers good again, anything still pending could go out. An unchanged delivery
        // count shows that the failed drain dropped the rest, the sequence end code included.
        owner.deliverAnswer = owner.bufferAnswer = S_OK;
        EXPECT_EQ(encoder->EndOfStream(), S_OK) << "nothing is owed after a failed drain";
        EXPECT_EQ(owner.delivered.size(), c.deliveries);
    }
}

TEST_F(EncoderCore, ASequenceEndThatCannotBeDeliveredIsTheAnswer) {
    Feed();  // I0 comes out at once: the sequence end goes alone
    owner.deliverAnswer = E_UNEXPECTED;
    EXPECT_EQ(encoder->EndOfStream(), E_UNEXPECTED);
}

// The first sample has 383 bytes, one short of a picture. The second claims the full 384, so a
// check of the claimed length alone would accept it and the read would run past its 16 bytes.
TEST_F(EncoderCore, SamplesThatAreNotAPicture) {
    FakeMediaSample out(64);
    FakeMediaSample shortSample(16 * 16 * 3 / 2 - 1);
    EXPECT_EQ(encoder->Transform(&shortSample, nullptr, &out), E_INVALIDARG);
    FakeMediaSample lying(16);  // claims more data than its buffer holds
    lying.actual = 16 * 16 * 3 / 2;
    EXPECT_EQ(encoder->Transform(&lying, nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(encoder->Transform(nullptr, nullptr, &out), E_POINTER);
}

// When sample properties are given, their flags alone decide, even for a progressive type: flags
// of 0 mean bottom field first. Without properties the type decides, and a type without
// interlacing gives whole frames.
TEST(EncoderInput, PictureStructureFromSampleFlagsOrTheTypesFieldOrder) {
    struct Case {
        const char* name;
        DWORD interlace;
        bool withProperties;
        DWORD flags;
        UMC::PictureStructure expected;
    };
    const Case cases[] = {
        {"progressive, no properties", 0, false, 0, UMC::PS_FRAME},
        {"properties, flags 0", 0, true, 0, UMC::PS_BOTTOM_FIELD_FIRST},
        {"properties, field 1 first", 0, true, AM_VIDEO_FLAG_FIELD1FIRST, UMC::PS_TOP_FIELD_FIRST},
        {"interlaced type, top first, no properties", AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First, false, 0,
         UMC::PS_TOP_FIELD_FIRST},
        {"interlaced type, bottom first, no properties", AMINTERLACE_IsInterlaced, false, 0,
         UMC::PS_BOTTOM_FIELD_FIRST},
        {"interlaced type, flags say top first", AMINTERLACE_IsInterlaced, true, AM_VIDEO_FLAG_FIELD1FIRST,
         UMC::PS_TOP_FIELD_FIRST},
    };
    for (const Case& c : cases) {
        test::FakeCodecOwner owner;
        TestEncoder encoder(&owner);
        std::unique_ptr<OwnedType> type(RawType(MEDIASUBTYPE_YV12, 16, 16, 400000, c.interlace));
        ASSERT_EQ(encoder.SetMediaType(PINDIR_INPUT, type->get()), S_OK) << c.name;
        ASSERT_EQ(encoder.StartStreaming(), S_OK);
        FakeMediaSample in(16 * 16 * 3 / 2), out(64);
        AM_SAMPLE2_PROPERTIES props{};
        props.cbData = sizeof props;
        props.dwTypeSpecificFlags = c.flags;
        encoder.Transform(&in, c.withProperties ? &props : nullptr, &out);
        ASSERT_EQ(encoder.fake->structures.size(), 1u);
        EXPECT_EQ(encoder.fake->structures[0], c.expected) << c.name;
        // The sequence's field order comes from the type, whatever the sample says. In the last
        // case the engine is set up as bottom field first while the picture itself is marked top
        // field first.
        if (c.interlace) {
            EXPECT_EQ(encoder.fake->lastParams.interlaceType, (c.interlace & AMINTERLACE_Field1First)
                                                                  ? UMC::InterlaceType::TopFieldFirst
                                                                  : UMC::InterlaceType::BottomFieldFirst)
                << c.name;
        }
    }
}

TEST(EncoderInput, TypesAcceptedAndRefused) {
    struct Case {
        const char* name;
        GUID subtype;
        LONG width, height;
        REFERENCE_TIME frame;
        HRESULT check, set;
    };
    // The two calls are not equally strict. CheckInputType turns down subtypes and odd sizes, but
    // a negative height or a frame duration below 100 is refused only by SetMediaType.
    const Case cases[] = {
        {"YUY2 720x576", MEDIASUBTYPE_YUY2, 720, 576, 400000, S_OK, S_OK},
        {"odd width", MEDIASUBTYPE_YUY2, 721, 576, 400000, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_TYPE_NOT_ACCEPTED},
        {"odd height", MEDIASUBTYPE_YUY2, 720, 575, 400000, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_TYPE_NOT_ACCEPTED},
        {"top-down", MEDIASUBTYPE_YUY2, 720, -576, 400000, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
        {"frame duration 99", MEDIASUBTYPE_YV12, 16, 16, 99, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
        {"frame duration 100", MEDIASUBTYPE_YV12, 16, 16, 100, S_OK, S_OK},
        {"NV12", kSubtypeNV12, 16, 16, 400000, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_TYPE_NOT_ACCEPTED},
        {"YVU9", kSubtypeYVU9, 16, 16, 400000, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB565", kSubtypeRGB565, 16, 16, 400000, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB555", kSubtypeRGB555, 16, 16, 400000, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB32", MEDIASUBTYPE_RGB32, 16, 16, 400000, S_OK, S_OK},
        {"UYVY", MEDIASUBTYPE_UYVY, 16, 16, 400000, S_OK, S_OK},
    };
    for (const Case& c : cases) {
        test::FakeCodecOwner owner;
        TestEncoder encoder(&owner);
        std::unique_ptr<OwnedType> type(RawType(c.subtype, c.width, c.height, c.frame));
        EXPECT_EQ(encoder.CheckInputType(type->get()), c.check) << c.name;
        EXPECT_EQ(encoder.SetMediaType(PINDIR_INPUT, type->get()), c.set) << c.name;
    }
    test::FakeCodecOwner owner;
    TestEncoder encoder(&owner);
    std::unique_ptr<OwnedType> yuy2(RawType(MEDIASUBTYPE_YUY2, 720, 576, 400000));
    ASSERT_EQ(encoder.SetMediaType(PINDIR_INPUT, yuy2->get()), S_OK);
    // 720 * 576 * 3 / 2 = 622080, the size at 12 bits per pixel; the YUY2 input itself takes
    // 829440 bytes.
    EXPECT_EQ(encoder.Converter().frameBytes, 622080);
    ASSERT_EQ(encoder.StartStreaming(), S_OK);
    EXPECT_EQ(encoder.OutputFrameDuration(), 400000);
}

}  // namespace
