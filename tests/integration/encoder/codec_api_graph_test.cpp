// Streams from an encoder configured through ICodecAPI alone, before its pins
// connect, as an application written for Windows encoders does it: the
// stream's headers, group structure and quantisers say what was set.
#include "mpeg_encoder_filter.h"
#include "support/encoder_graph.h"

#include <codecapi.h>

namespace encodertest {

using namespace graphtest;

namespace {

constexpr REFERENCE_TIME kFrame = 400000;

struct Setting {
    GUID api;
    uint32_t value;
};

struct EncodeCase {
    const char* name;
    LONG streamType;  // through the custom interface, which alone selects it
    std::vector<Setting> settings;
    int gopLength;
    int bPictures;
    int64_t bitRate;  // in the sequence header
    int64_t vbvBits;
    int profileAndLevel;
    int quantisers[3];  // of I, P, B slices; 0 where the rate control chooses
};

class CodecApiEncode : public EncoderGraphTest {
protected:
    // source -> encoder -> sink, the encoder configured before anything connects.
    void BuildConfigured(const SourceConfig& config, LONG streamType, const std::vector<Setting>& settings) {
        *source.Out() = FrameSource::Create(config);
        encoder = MakeEncoder();
        ASSERT_TRUE(encoder);
        Ref<IVantorMpeg2VideoEncoder> custom = EncoderInterface<IVantorMpeg2VideoEncoder>(IID_IVantorMpeg2VideoEncoder);
        ASSERT_EQ(custom->SetStreamType(streamType), S_OK);
        Ref<ICodecAPI> api = Query<ICodecAPI>(encoder.Get(), IID_ICodecAPI);
        ASSERT_TRUE(api);
        for (const Setting& s : settings) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_UI4;
            v.ulVal = s.value;
            ASSERT_EQ(api->SetValue(&s.api, &v), S_OK);
        }
        *sink.Out() = RecordingSink::Create(
            SinkKeepingBytes(streamType == 1 ? MEDIASUBTYPE_MPEG1Payload : MEDIASUBTYPE_MPEG2_VIDEO));
        ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(encoder.Get(), L"encoder"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), PinOf(encoder.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(PinOf(encoder.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr),
                  S_OK);
    }
};

// What the group structure gives display frame n.
int PlannedType(int n, int gopLength, int bPictures) {
    const int k = n % gopLength;
    if (k == 0)
        return 1;
    return k % (bPictures + 1) == 0 ? 2 : 3;
}

TEST_F(CodecApiEncode, TheStreamSaysWhatWasSet) {
    const GUID mode = CODECAPI_AVEncCommonRateControlMode;
    const GUID rate = CODECAPI_AVEncCommonMeanBitRate;
    const GUID buffer = CODECAPI_AVEncCommonBufferSize;
    const GUID quality = CODECAPI_AVEncCommonQuality;
    const GUID gop = CODECAPI_AVEncMPVGOPSize;
    const GUID bCount = CODECAPI_AVEncMPVDefaultBPictureCount;
    const GUID profile = CODECAPI_AVEncMPVProfile;
    const GUID level = CODECAPI_AVEncMPVLevel;
    const GUID threads = CODECAPI_AVEncNumWorkerThreads;
    const EncodeCase cases[] = {
        // High profile (1) at High-1440 (6): 0x16, kept for a picture that Low would hold.
        {"CBR",
         2,
         {{mode, eAVEncCommonRateControlMode_CBR},
          {rate, 3000000},
          {buffer, 60 * 16384},
          {gop, 12},
          {bCount, 1},
          {profile, eAVEncMPVProfile_High},
          {level, eAVEncMPVLevel_High1440},
          {threads, 2}},
         12,
         1,
         3000000,
         60 * 16384,
         0x16,
         {0, 0, 0}},
        // Quality 50: codes 1 + (50 * 27 + 50) / 100 = 15, then 16 and 17. Main at Main: 0x48.
        {"fixed quantisers",
         2,
         {{mode, eAVEncCommonRateControlMode_Quality},
          {quality, 50},
          {rate, 2000000},
          {gop, 6},
          {bCount, 2},
          {profile, eAVEncMPVProfile_Main},
          {level, eAVEncMPVLevel_Main}},
         6,
         2,
         2000000,
         112 * 16384,
         0x48,
         {15, 16, 17}},
        // The reference encoder: no mode, quality, profile or level; no sequence extension.
        {"MPEG-1",
         1,
         {{rate, 1500000}, {buffer, 30 * 16384}, {gop, 12}, {bCount, 2}, {threads, 2}},
         12,
         2,
         1500000,
         30 * 16384,
         -1,
         {0, 0, 0}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SourceConfig config;
        config.clip.textured = true;
        config.frames = 25;  // ends on an I picture, so every B picture has its references
        ASSERT_NO_FATAL_FAILURE(BuildConfigured(config, c.streamType, c.settings));
        ASSERT_TRUE(graph.RunToCompletion());

        const std::vector<Sample> samples = sink->Samples();
        ExpectCodedStream(samples, config.frames, kFrame, c.gopLength);
        const Bytes stream = Concatenate(samples);
        const SequenceHeader sequence = FirstSequenceHeader(stream);
        ASSERT_TRUE(sequence.found);
        EXPECT_EQ(sequence.bitRate, c.bitRate);
        EXPECT_EQ(sequence.vbvBufferSize, c.vbvBits);
        EXPECT_EQ(sequence.profileAndLevel, c.profileAndLevel);

        const std::vector<int> display = DisplayIndices(samples, kFrame);
        int pictures = 0;
        for (size_t k = 0; k < samples.size(); ++k) {
            for (const PictureHeader& p : PictureHeaders(samples[k].bytes)) {
                SCOPED_TRACE("display frame " + std::to_string(display[k]));
                ++pictures;
                EXPECT_EQ(p.codingType, PlannedType(display[k], c.gopLength, c.bPictures));
                ASSERT_FALSE(p.sliceQuantisers.empty());
                const int fixed = c.quantisers[p.codingType - 1];
                if (fixed == 0)
                    continue;
                EXPECT_EQ(p.sliceQuantisers, std::vector<int>(p.sliceQuantisers.size(), fixed));
            }
        }
        EXPECT_EQ(pictures, config.frames);
        const DecodedStream decoded = Decode(stream);
        EXPECT_EQ(decoded.damagedPictures, 0);
        EXPECT_EQ(static_cast<int>(decoded.pictures.size()), config.frames);

        // A thread count the application chose survives the input type.
        if (c.settings.back().api == threads) {
            Ref<ICodecAPI> api = Query<ICodecAPI>(encoder.Get(), IID_ICodecAPI);
            VARIANT v;
            VariantInit(&v);
            ASSERT_EQ(api->GetValue(&threads, &v), S_OK);
            EXPECT_EQ(v.ulVal, 2u);
        }
        ReleaseAll();
        graph = Graph::Make();
    }
}

}  // namespace
}  // namespace encodertest
