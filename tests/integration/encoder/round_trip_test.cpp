// The encoder's stream through the decoder filter in one graph, and its
// quality against libavcodec's own encoder at the same settings.
#include <cstdio>

#include "support/encoder_graph.h"

namespace encodertest {

using namespace graphtest;

namespace {

constexpr REFERENCE_TIME kFrame = 400000;

// The filter runs one slice thread per processor the process may use, and
// slice threads cost some quality, more the more rows they split: held to one
// processor, the filter codes as on any machine, with libavcodec's single
// thread beside it.
class OneProcessor {
public:
    OneProcessor() {
        DWORD_PTR system = 0;
        if (!GetProcessAffinityMask(GetCurrentProcess(), &original_, &system) || original_ == 0)
            return;
        const DWORD_PTR lowest = original_ & (~original_ + 1);
        applied_ = SetProcessAffinityMask(GetCurrentProcess(), lowest) != FALSE;
    }
    ~OneProcessor() {
        if (applied_)
            SetProcessAffinityMask(GetCurrentProcess(), original_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    bool Applied() const { return applied_; }

private:
    DWORD_PTR original_ = 0;
    bool applied_ = false;
};

// The YV12 picture of a decoder output sample laid out as `type` says.
bool PlanesOf(const Sample& sample, const CMediaType& type, Planes* planes) {
    const BITMAPINFOHEADER* bitmap = nullptr;
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2) && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    else if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.cbFormat >= sizeof(VIDEOINFOHEADER))
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    if (!bitmap || planes->width <= 0)
        return false;
    const size_t w = static_cast<size_t>(planes->width), h = static_cast<size_t>(planes->height);
    const size_t stride = static_cast<size_t>(bitmap->biWidth);
    if (stride < w || sample.bytes.size() < stride * h * 3 / 2)
        return false;
    const uint8_t* y = sample.bytes.data();
    const uint8_t* v = y + stride * h;
    const uint8_t* u = v + stride / 2 * (h / 2);
    planes->y.clear();
    planes->cb.clear();
    planes->cr.clear();
    for (size_t row = 0; row < h; ++row)
        planes->y.insert(planes->y.end(), y + row * stride, y + row * stride + w);
    for (size_t row = 0; row < h / 2; ++row) {
        planes->cb.insert(planes->cb.end(), u + row * stride / 2, u + row * stride / 2 + w / 2);
        planes->cr.insert(planes->cr.end(), v + row * stride / 2, v + row * stride / 2 + w / 2);
    }
    return true;
}

// Luma PSNR over the whole clip (from the mean square error of all pictures,
// as ffmpeg's psnr filter averages), pictures paired by position.
double ClipPsnr(const std::vector<Planes>& decoded, const std::vector<Planes>& source) {
    double sum = 0.0;
    for (size_t k = 0; k < decoded.size(); ++k)
        sum += MeanSquareError(decoded[k].y, source[k].y);
    return PsnrOf(sum / static_cast<double>(decoded.size()));
}

class EncoderRoundTrip : public EncoderGraphTest {};

TEST_F(EncoderRoundTrip, TheDecoderGivesBackEveryFrameAtLibavcodecsQuality) {
    SourceConfig config;
    config.clip.width = 720;
    config.clip.height = 576;
    config.clip.textured = true;
    config.frames = 50;
    OneProcessor processor;
    ASSERT_TRUE(processor.Applied());
    ASSERT_NO_FATAL_FAILURE(BuildRoundTrip(config));
    ASSERT_TRUE(graph.RunToCompletion());

    const std::vector<Sample> samples = sink->Samples();
    const CMediaType type = sink->ConnectionType();
    ASSERT_EQ(static_cast<int>(samples.size()), config.frames) << "every frame comes back";
    std::vector<Planes> source, decoded;
    for (int k = 0; k < config.frames; ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        const Sample& s = samples[k];
        EXPECT_EQ(s.timeResult, S_OK);
        EXPECT_EQ(s.start, k * kFrame);
        EXPECT_EQ(s.stop, (k + 1) * kFrame);
        EXPECT_EQ(s.discontinuity, k == 0);
        source.push_back(config.clip.Expected(config.format, k));
        Planes p;
        p.width = config.clip.width;
        p.height = config.clip.height;
        ASSERT_TRUE(PlanesOf(s, type, &p)) << "not a whole YV12 picture";
        // Each picture is the frame at its position, not a neighbour.
        const double here = MeanSquareError(p.y, source[k].y);
        if (k > 0) {
            EXPECT_LT(here, MeanSquareError(p.y, source[k - 1].y)) << "display order";
        }
        decoded.push_back(std::move(p));
    }
    const double ours = ClipPsnr(decoded, source);

    const Bytes reference = EncodeWithLibavcodec(source, ReferenceSettings{});
    const DecodedStream referenceDecoded = Decode(reference);
    ASSERT_EQ(referenceDecoded.pictures.size(), source.size());
    const double theirs = ClipPsnr(referenceDecoded.pictures, source);

    std::printf("luma PSNR at 5 Mbit/s, 720x576, N 15, M 3: encoder filter %.3f dB, libavcodec %.3f dB\n", ours,
                theirs);
    RecordProperty("encoder_psnr_db", std::to_string(ours));
    RecordProperty("libavcodec_psnr_db", std::to_string(theirs));
    EXPECT_GE(ours, theirs - 0.2);
}

}  // namespace
}  // namespace encodertest
