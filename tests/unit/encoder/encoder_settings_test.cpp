/*
 * Exercises the MPEG-1/2 encoder settings directly, with no codec object around them: the default
 * sets, the values taken from an input type, the label, and the sequence header cut out of a trial
 * encoding. For the trial, the settings object gets its engine from a factory, here
 * MakeHeaderEngine, whose engine answers with the bytes in g_trialOutput. A test therefore sets
 * the factory and that global before it calls BuildSequenceHeader. The global and the call counter
 * outlive a test, so each test that relies on one sets it first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "codec/allocation.h"
#include "encoder/encoder_settings.h"
#include "encoder/fake_engine.h"
#include "support/format_blocks.h"

namespace {

using test::OwnedType;

TEST(EncoderSettings, TheTwoResets) {
    CVantorMpeg12EncoderSettings s;
    // A reference, so the checks after SetMpeg1Defaults see the same object. That reset has to
    // overwrite what the MPEG-2 defaults left: the intraVlcFormat sum, for one, goes from 3 to 0.
    const UMC::MPEG2EncoderParams& p = s.params;
    EXPECT_EQ(p.streamType, UMC::StreamType::Mpeg2);
    EXPECT_EQ(p.bitRate, 5000000u);
    EXPECT_EQ(p.gopLength, 15);
    EXPECT_EQ(p.refDistance, 3);
    EXPECT_EQ(p.vbvBufferSize, 112);
    EXPECT_EQ(p.rateControlMode, UMC::RateControlMode::ConstantBitRate);
    EXPECT_EQ(p.intraVlcFormat[0] + p.intraVlcFormat[1] + p.intraVlcFormat[2], 3);
    EXPECT_EQ(p.intraMatrix[0], 8);
    EXPECT_EQ(p.intraMatrix[63], 83);
    EXPECT_EQ(p.nonIntraMatrix[17], 16);
    EXPECT_EQ(p.encoderFlags, 4);
    EXPECT_EQ(p.userData, p.idText);
    ASSERT_NE(p.motionTable, nullptr);
    EXPECT_EQ(p.motionTable[0].forwardRangeH, 24);
    EXPECT_EQ(p.motionTable[0].backwardFCodeH, 15);
    // Only the sum of the four ranges is checked, so values that trade places between forward and
    // backward within an entry would still pass.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(p.motionTable[i].forwardRangeH + p.motionTable[i].forwardRangeV + p.motionTable[i].backwardRangeH +
                      p.motionTable[i].backwardRangeV,
                  32);

    EXPECT_EQ(s.SetMpeg1Defaults(), S_OK);
    EXPECT_EQ(p.streamType, UMC::StreamType::Mpeg1);
    EXPECT_EQ(p.bitRate, 1152000u);
    EXPECT_EQ(p.gopLength, 12);
    EXPECT_EQ(p.vbvBufferSize, 20);
    EXPECT_EQ(p.intraVlcFormat[0] + p.intraVlcFormat[1] + p.intraVlcFormat[2], 0);
    EXPECT_EQ(p.videoFormat, 1);
    EXPECT_EQ(p.colourPrimaries, 5);
    EXPECT_EQ(p.transferCharacteristics, 5);
    EXPECT_EQ(p.matrixCoefficients, 5);
    EXPECT_EQ(p.userData, nullptr);
}

// The settings interface stores any M; the table has room for 8 entries only.
TEST(EncoderSettings, AResetWithALargeMStaysInsideTheMotionTable) {
    CVantorMpeg12EncoderSettings s;
    // 8 is the largest M that fits the table and 9 the first that does not; zero and negative
    // values must not break the reset either. The object is reused, so each reset also works over
    // the table left by the one before.
    for (int32_t m : {8, 9, 41, 1000, -5, 0}) {
        s.params.refDistance = m;
        s.SetMpeg2Defaults();  // the sanitizer build catches a write past the table
        ASSERT_NE(s.params.motionTable, nullptr);
        EXPECT_EQ(s.params.refDistance, 3);
        EXPECT_LE(s.params.motionTable[0].forwardRangeH, 64) << m;
    }
}

TEST(EncoderSettings, FillFromInputType) {
    CVantorMpeg12EncoderSettings s;
    OwnedType vih(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 400000));
    ASSERT_EQ(s.FillFromInputType(vih.get(), 5), S_OK);
    EXPECT_EQ(s.params.width, 720);
    EXPECT_EQ(s.params.height, 576);
    // 10000000 units of 100 ns per second / 400000 = 25.
    EXPECT_DOUBLE_EQ(s.params.frameRate, 25.0);
    EXPECT_EQ(s.params.interlaceType, UMC::InterlaceType::Progressive);
    EXPECT_EQ(s.params.threadCount, 0) << "the engine chooses";
    s.SetThreadCount(6);
    ASSERT_EQ(s.FillFromInputType(vih.get(), 5), S_OK);
    EXPECT_EQ(s.params.threadCount, 6) << "a count asked of the codec object";
    EXPECT_EQ(s.params.aspectX, 4) << "a VIDEOINFOHEADER leaves the aspect ratio";
    // The kind of format block matters here, not just interlacing: the progressive
    // VIDEOINFOHEADER2 type below ends with 0 for qScaleType[1] and 1 for intraVlcFormat[2].
    EXPECT_EQ(s.params.qScaleType[1], 1);
    EXPECT_EQ(s.params.intraVlcFormat[2], 0);
    EXPECT_EQ(s.params.alternateScan[0], 0);

    CVantorMpeg12EncoderSettings progressive;
    OwnedType vih2(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, test::VideoInfo2Block(720, -576, 333667));
    ASSERT_EQ(progressive.FillFromInputType(vih2.get(), 5), S_OK);
    EXPECT_EQ(progressive.params.height, -576) << "taken as it is";
    EXPECT_EQ(progressive.params.aspectX, 4);
    EXPECT_EQ(progressive.params.aspectY, 3);
    EXPECT_EQ(progressive.params.qScaleType[1], 0) << "per-type tools kept without interlacing";
    EXPECT_EQ(progressive.params.intraVlcFormat[2], 1);

    for (DWORD order : {DWORD{0}, DWORD{AMINTERLACE_Field1First}}) {
        CVantorMpeg12EncoderSettings interlaced;
        OwnedType type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2,
                       test::VideoInfo2Block(720, 576, 400000, AMINTERLACE_IsInterlaced | order));
        ASSERT_EQ(interlaced.FillFromInputType(type.get(), 5), S_OK);
        EXPECT_EQ(interlaced.params.interlaceType,
                  order ? UMC::InterlaceType::TopFieldFirst : UMC::InterlaceType::BottomFieldFirst)
            << "field order from the type";
        // With interlacing, alternate scan is on for entries 0 and 2 and stays off for entry 1,
        // whichever field comes first.
        EXPECT_EQ(interlaced.params.alternateScan[0], 1);
        EXPECT_EQ(interlaced.params.alternateScan[1], 0);
        EXPECT_EQ(interlaced.params.alternateScan[2], 1);
    }

    // A frame duration of 0 gives no frame rate, and an MPEG-2 format block does not describe raw
    // pictures. The width of 0 at the end shows that neither refused type left its size behind.
    CVantorMpeg12EncoderSettings untouched;
    OwnedType zeroRate(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, test::VideoInfoBlock(720, 576, 0));
    EXPECT_EQ(untouched.FillFromInputType(zeroRate.get(), 5), E_INVALIDARG);
    OwnedType mpeg(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, test::Mpeg2Block(720, 576, 1, {}));
    EXPECT_EQ(untouched.FillFromInputType(mpeg.get(), 5), E_INVALIDARG);
    EXPECT_EQ(untouched.params.width, 0);
}

TEST(EncoderSettings, Label) {
    CVantorMpeg12EncoderSettings s;
    const OLECHAR text[] = {'c', 'l', 'i', 'p', 0, 'x'};
    BSTR label = SysAllocStringLen(text, 6);
    EXPECT_EQ(s.SetLabel(label), S_OK);
    ASSERT_NE(s.Label(), nullptr);
    // 6 characters of 2 bytes each. A copy that stopped at the NUL would hold "clip" alone, 8
    // bytes.
    EXPECT_EQ(SysStringByteLen(s.Label()), 12u) << "byte-exact, embedded NUL included";
    EXPECT_NE(s.Label(), label) << "a copy";
    SysFreeString(label);

    // An empty BSTR is not a null one, hence the different error code, but it clears the earlier
    // label just the same.
    BSTR empty = SysAllocStringLen(nullptr, 0);
    EXPECT_EQ(s.SetLabel(empty), E_INVALIDARG);
    EXPECT_EQ(s.Label(), nullptr);
    SysFreeString(empty);

    BSTR again = SysAllocString(text);
    EXPECT_EQ(s.SetLabel(again), S_OK);
    EXPECT_EQ(s.SetLabel(nullptr), E_POINTER);
    EXPECT_EQ(s.Label(), nullptr) << "null clears an earlier label";
    // The source string was allocated before the fault is armed, so the failure hits the copy made
    // by SetLabel. Disarm comes before anything else may allocate.
    vantor::AllocationFaults::Arm(1);
    EXPECT_EQ(s.SetLabel(again), E_OUTOFMEMORY);
    vantor::AllocationFaults::Disarm();
    EXPECT_EQ(s.Label(), nullptr);
    SysFreeString(again);
}

// The trial engine answers with what a real one writes first: a sequence
// header and its extension, a group header, a picture.
class HeaderEngine : public test::FakeEncoderEngine {
public:
    explicit HeaderEngine(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
    // The input is ignored. A call is counted before the size check, so one that fails for want of
    // room counts too.
    UMC::Status EncodeFrame(UMC::MediaData* input, UMC::MediaData* output) override {
        ++calls;
        if (bytes_.size() > output->GetBufferSize())
            return UMC::UMC_ERR_NOT_ENOUGH_BUFFER;
        std::copy(bytes_.begin(), bytes_.end(), output->GetDataPointer());
        output->SetDataSize(bytes_.size());
        output->SetFrameType(UMC::I_PICTURE);
        return UMC::UMC_OK;
    }
    // Static because the settings object obtains the engine through the factory, and the test
    // never holds a pointer to it.
    static inline int calls = 0;

private:
    std::vector<BYTE> bytes_;
};

// The factory receives only the stream type, so the bytes reach the engine through this global.
// The engine copies them when it is made; a later change does not reach it.
std::vector<BYTE> g_trialOutput;
UMC::VideoEncoder* MakeHeaderEngine(UMC::StreamType) { return new HeaderEngine(g_trialOutput); }

TEST(EncoderSettings, SequenceHeaderFromATrialEncoding) {
    const std::vector<BYTE> header = {0,    0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23,
                                      0x80, 0, 0, 1,    0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
    struct Case {
        const char* name;
        std::vector<BYTE> output;
        bool built;
    };
    std::vector<BYTE> good = header;
    good.insert(good.end(), {0, 0, 1, 0xB8, 0, 8, 0, 0, 0, 0, 1, 0, 0, 0x0F});
    std::vector<BYTE> noGroup = header;
    noGroup.insert(noGroup.end(), {0, 0, 1, 0, 0, 0x0F, 0, 0});
    // The header runs from the sequence start code up to the group start code: 22 of the 36 bytes
    // in the good case. Without either code there is nothing to cut, and a group that follows
    // after just 4 bytes leaves too little to be a header.
    const Case cases[] = {
        {"header, extension, group", good, true},
        {"no group header", noGroup, false},
        {"no sequence header", std::vector<BYTE>(good.begin() + 4, good.end()), false},
        {"a group right after 4 bytes", {0, 0, 1, 0xB3, 0, 0, 1, 0xB8, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        CVantorMpeg12EncoderSettings s;
        s.SetTrialEngineFactory(MakeHeaderEngine);
        OwnedType vih(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(64, 48, 400000));
        ASSERT_EQ(s.FillFromInputType(vih.get(), 5), S_OK);
        g_trialOutput = c.output;
        const BYTE* built = s.BuildSequenceHeader();
        EXPECT_EQ(built != nullptr, c.built) << c.name;
        if (c.built) {
            ASSERT_EQ(s.sequenceHeader.Size(), header.size()) << c.name;
            EXPECT_TRUE(std::equal(header.begin(), header.end(), built)) << c.name;
        } else {
            // A failed build leaves no partial header behind.
            EXPECT_EQ(s.sequenceHeader.Size(), 0u) << c.name;
        }
    }

    CVantorMpeg12EncoderSettings lowRate;
    lowRate.SetTrialEngineFactory(MakeHeaderEngine);
    lowRate.params.bitRate = 7;
    // The cases above have raised the counter, so it is cleared to show that this call never gets
    // as far as EncodeFrame.
    HeaderEngine::calls = 0;
    EXPECT_EQ(lowRate.BuildSequenceHeader(), nullptr);
    EXPECT_EQ(HeaderEngine::calls, 0) << "nothing is encoded for a bit rate below 8";
}

// The trial picture is sized by its layout, not by the area: areas that are
// not a multiple of 8 used to give a short buffer (none at all for 2 x 2) and
// so an output type without its sequence header.
TEST(EncoderSettings, TrialPictureOfAnAreaNotAMultipleOf8GivesTheHeader) {
    g_trialOutput = {0, 0, 1, 0xB3, 0x00, 0x20, 0x02, 0x33, 0x24, 0x9F, 0x23, 0x80,
                     0, 0, 1, 0xB8, 0,    8,    0,    0,    0,    0,    1,    0};
    // The areas are 4, 324, 60 and 3072; only the last is a multiple of 8. A 2x2 picture still
    // needs 4 luma and 2 chroma bytes.
    for (const auto& [w, h] : {std::pair{2, 2}, {18, 18}, {6, 10}, {64, 48}}) {
        CVantorMpeg12EncoderSettings s;
        s.SetTrialEngineFactory(MakeHeaderEngine);
        OwnedType vih(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(w, h, 400000));
        ASSERT_EQ(s.FillFromInputType(vih.get(), 5), S_OK);
        // Starts as a failure, so that S_OK afterwards proves BuildSequenceHeader wrote it.
        HRESULT hr = E_UNEXPECTED;
        EXPECT_NE(s.BuildSequenceHeader(&hr), nullptr) << w << "x" << h;
        EXPECT_EQ(hr, S_OK) << w << "x" << h;
        EXPECT_EQ(s.sequenceHeader.Size(), 12u) << w << "x" << h;
    }
}

}  // namespace
