#include "platform/umc/mpeg2_encoder_setup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>

#include "mpeg/sequence_header.h"
#include "platform/umc/encoder_thread_count.h"
#include "platform/umc/processor_count.h"
#include "platform/umc/video_data.h"

namespace UMC {

namespace {

double ValueOf(vantor::mpeg::Ratio r) { return static_cast<double>(r.numerator) / r.denominator; }

// What a level allows, for raising a level the picture does not fit.
struct LevelBound {
    int32_t level;
    int32_t width;
    int32_t height;
    double frameRate;
    double lumaRate;  // samples per second
};

// clang-format off
constexpr LevelBound kLevelBounds[] = {
    {10,  352,  288, 30.0,  3041280.0},
    { 8,  720,  576, 30.0, 10368000.0},
    { 6, 1440, 1152, 60.0, 47001600.0},
    { 4, 1920, 1152, 60.0, 62668800.0},
};
// The 4:2:2 profile has Main and High levels only (libavcodec numbers them 5 and 2).
constexpr LevelBound kLevelBounds422[] = {
    {5,  720,  608, 30.0, 11059200.0},
    {2, 1920, 1088, 60.0, 62668800.0},
};

// The bit rate and VBV size bounds of each profile and level, for a rate and a
// buffer that were left at their reset values. Profiles without a row of their
// own at a level take the Main profile's, which the scalable ones share.
struct RateBound {
    int32_t profile;
    int32_t level;
    uint32_t bitRate;
    int32_t vbvUnits;  // 16 384 bits
};
constexpr RateBound kRateBounds[] = {
    {4, 10,   4000000,   29},
    {4,  8,  15000000,  112},
    {4,  6,  60000000,  448},
    {4,  4,  80000000,  597},
    {1,  8,  20000000,  149},
    {1,  6,  80000000,  597},
    {1,  4, 100000000,  746},
    {0,  5,  50000000,  576},
    {0,  2, 300000000, 2880},
};
// clang-format on

constexpr int32_t kProfile422 = 0;
constexpr int32_t kProfileHigh = 1;
constexpr int32_t kProfileMain = 4;
constexpr int32_t kProfileSimple = 5;

constexpr int32_t kMpeg1MaxSize = 4095;             // 12-bit size fields
constexpr int32_t kMpeg2MaxSize = 16383;            // with the 2-bit extensions
constexpr int32_t kMpeg1MaxBitRateValue = 0x3FFFE;  // 0x3FFFF marks a variable rate
constexpr int32_t kVariableBitRateValue = 0x3FFFF;
constexpr int32_t kMpeg1MaxVbv = 1023;
// libavcodec holds the VBV size in bits in an int.
constexpr int32_t kMaxVbv = INT_MAX / 16384;
constexpr int32_t kMaxGopLength = 590;  // libavcodec caps its own group length at 600
constexpr int32_t kDefaultQuantiser[3] = {4, 5, 6};

bool ValidSize(int32_t size, bool mpeg1) {
    if (size <= 0)
        return false;
    if (mpeg1)
        return size <= kMpeg1MaxSize;
    // A multiple of 4096 leaves the 12-bit size field 0, which is forbidden.
    return size <= kMpeg2MaxSize && (size & 0xFFF) != 0;
}

int32_t NearestFrameRateCode(double rate) {
    int32_t best = 1;
    for (int32_t code = 2; code <= 8; ++code) {
        const double here = ValueOf(vantor::mpeg::FrameRateValue(code));
        const double there = ValueOf(vantor::mpeg::FrameRateValue(best));
        if (std::fabs(rate - here) < std::fabs(rate - there))
            best = code;
    }
    return best;
}

void Reduce(int64_t num, int64_t den, int32_t* outNum, int32_t* outDen) {
    const int64_t g = std::gcd(num, den);
    num /= g;
    den /= g;
    while (num > INT_MAX || den > INT_MAX) {
        num = (num + 1) / 2;
        den = (den + 1) / 2;
    }
    *outNum = static_cast<int32_t>(num);
    *outDen = static_cast<int32_t>(den);
}

// MPEG-2 codes a display aspect; the nearest of 4:3, 16:9, 2.21:1 and the
// picture's own shape (square samples). Ties go to the higher code, as
// libavcodec's own search breaks them.
void ChooseMpeg2Aspect(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    s->aspectCode = 1;
    s->sarNum = s->sarDen = 1;
    if (p.aspectX < 1 || p.aspectY < 1)
        return;
    const double wanted = static_cast<double>(p.aspectX) / p.aspectY;
    double bestError = std::fabs(wanted - static_cast<double>(p.width) / p.height);
    for (int32_t code = 2; code <= 4; ++code) {
        const double error = std::fabs(wanted - ValueOf(vantor::mpeg::Mpeg2DisplayAspectRatio(code)));
        if (error <= bestError) {
            bestError = error;
            s->aspectCode = code;
        }
    }
    if (s->aspectCode > 1) {
        const vantor::mpeg::Ratio display = vantor::mpeg::Mpeg2DisplayAspectRatio(s->aspectCode);
        Reduce(int64_t{display.numerator} * p.height, int64_t{display.denominator} * p.width, &s->sarNum, &s->sarDen);
    }
}

// MPEG-1 codes a pel aspect; libavcodec picks the nearest code for the sample
// aspect ratio that gives the display aspect asked for.
void ChooseMpeg1Aspect(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    s->aspectCode = 0;
    s->sarNum = s->sarDen = 1;
    if (p.aspectX >= 1 && p.aspectY >= 1)
        Reduce(int64_t{p.aspectX} * p.height, int64_t{p.aspectY} * p.width, &s->sarNum, &s->sarDen);
}

bool FitsLevel(const LevelBound& bound, const Mpeg2EncoderSetup& s) {
    return s.width <= bound.width && s.height <= bound.height && s.FrameRate() <= bound.frameRate + 1e-9 &&
           static_cast<double>(s.width) * s.height * s.FrameRate() <= bound.lumaRate;
}

// The lowest level from `asked` up whose bounds hold the picture; the highest
// level when none does.
template <size_t N>
int32_t LowestFittingLevel(const LevelBound (&bounds)[N], int32_t asked, const Mpeg2EncoderSetup& s) {
    for (const LevelBound& bound : bounds)
        if (bound.level <= asked && FitsLevel(bound, s))
            return bound.level;
    return bounds[N - 1].level;
}

// Profile and level as asked, raised where the stream needs more: 4:2:2
// sampling needs the High or the 4:2:2 profile, B pictures more than Simple,
// and the picture size and rate a level that holds them.
Status ChooseProfileAndLevel(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    if (p.profile < 1 || p.profile > 5)
        return UMC_ERR_INVALID_PARAMS;
    if (p.level != 4 && p.level != 6 && p.level != 8 && p.level != 10)
        return UMC_ERR_INVALID_PARAMS;
    s->profile = p.profile;
    if (s->profile == kProfileSimple && s->bFrames > 0)
        s->profile = kProfileMain;
    const bool profile422 = s->chroma422 && s->profile != kProfileHigh;
    // Lower codes are higher levels.
    const int32_t asked = profile422 ? (p.level <= 6 ? 2 : 5) : p.level;
    if (profile422) {
        s->profile = kProfile422;
        s->level = LowestFittingLevel(kLevelBounds422, asked, *s);
    } else {
        s->level = LowestFittingLevel(kLevelBounds, asked, *s);
    }
    s->levelRaised = s->level < asked;
    return UMC_OK;
}

// Pictures of each type (I, P, B) in one group of N.
void CountGroup(const Mpeg2EncoderSetup& s, int32_t counts[3]) {
    counts[0] = counts[1] = counts[2] = 0;
    for (int32_t k = 0; k < s.gopLength; ++k)
        ++counts[s.PlannedType(k) - I_PICTURE];
}

// libavcodec sets these tools for the whole stream: the value most of a
// group's pictures ask for, the I pictures' on a tie.
bool MostPicturesAsk(const int32_t perType[3], const int32_t counts[3]) {
    int32_t on = 0;
    int32_t off = 0;
    for (int i = 0; i < 3; ++i)
        (perType[i] ? on : off) += counts[i];
    return on == off ? perType[0] != 0 : on > off;
}

Status ChooseTools(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    if (s->mpeg1)
        return UMC_OK;
    int32_t counts[3];
    CountGroup(*s, counts);
    // Intra macroblocks are almost all in I pictures, so their table decides.
    s->intraVlcFormat = p.intraVlcFormat[0] != 0;
    s->alternateScan = MostPicturesAsk(p.alternateScan, counts);
    // At a constant rate libavcodec's rate control sends the code it picks
    // for the linear scale as a non-linear code, so the quantiser its model
    // and decisions assume is off by up to a factor of two (0.1 to 0.6 dB
    // lost at the same rate, measured): there the engine codes the linear
    // scale. With fixed quantisers the codes are the record's and the table
    // they select is the one the record asks for.
    s->nonLinearQuant = p.rateControlMode != RateControlMode::ConstantBitRate && MostPicturesAsk(p.qScaleType, counts);
    return UMC_OK;
}

Status ChooseInterlacing(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    if (!IsValid(p.interlaceType))
        return UMC_ERR_INVALID_PARAMS;
    s->topFieldFirst = p.interlaceType != InterlaceType::BottomFieldFirst;
    // MPEG-1 has no fields; field pictures are coded as interlaced frames.
    s->interlaced = !s->mpeg1 && (p.interlaceType != InterlaceType::Progressive || p.fieldPictures == 1);
    return UMC_OK;
}

const RateBound* RateBoundOf(int32_t profile, int32_t level) {
    const RateBound* mainProfile = nullptr;
    for (const RateBound& bound : kRateBounds) {
        if (bound.level != level)
            continue;
        if (bound.profile == profile)
            return &bound;
        if (bound.profile == kProfileMain)
            mainProfile = &bound;
    }
    return mainProfile;
}

// The reset's 5 Mbit/s and 112 units suit a Main level picture; a picture
// that needs a higher level would starve its I pictures in so small a buffer.
void FollowRaisedLevel(const MPEG2EncoderParams& p, const Mpeg2EncoderSetup& s, uint32_t* bitRate, int32_t* vbvUnits) {
    if (s.mpeg1 || !s.levelRaised)
        return;
    const RateBound* bound = RateBoundOf(s.profile, s.level);
    if (!bound)
        return;
    if (p.resetBitRate != 0 && p.bitRate == p.resetBitRate)
        *bitRate = bound->bitRate;
    if (p.resetVbvBufferSize != 0 && p.vbvBufferSize == p.resetVbvBufferSize)
        *vbvUnits = bound->vbvUnits;
}

Status ChooseRates(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    if (!IsValid(p.rateControlMode))
        return UMC_ERR_INVALID_PARAMS;
    s->rateControlMode = p.rateControlMode;
    const bool bounded = s->rateControlMode != RateControlMode::FixedQuantisers;
    if (bounded && p.bitRate == 0)
        return UMC_ERR_INVALID_PARAMS;
    uint32_t bitRate = p.bitRate;
    int32_t vbvUnits = p.vbvBufferSize;
    FollowRaisedLevel(p, *s, &bitRate, &vbvUnits);
    s->bitRate = bitRate;
    const int64_t value = (int64_t{bitRate} + 399) / 400;
    s->bitRateValue = value == 0 ? kVariableBitRateValue : static_cast<int32_t>(value);
    if (s->mpeg1 && value > kMpeg1MaxBitRateValue)
        return UMC_ERR_INVALID_PARAMS;

    if (vbvUnits < 1 || vbvUnits > (s->mpeg1 ? kMpeg1MaxVbv : kMaxVbv))
        return UMC_ERR_INVALID_PARAMS;
    s->vbvUnits = vbvUnits;
    s->vbvBits = int64_t{vbvUnits} * 16384;

    if (bounded) {
        // One picture's share of the rate must fit the buffer, with room for
        // the user data that the engine adds to the pictures.
        const double perPicture = static_cast<double>(bitRate) / s->FrameRate();
        const double userBits = s->userData.empty() ? 0.0 : 8.0 * (4 + s->userData.size());
        if (perPicture + userBits > static_cast<double>(s->vbvBits) || 5.0 * userBits > static_cast<double>(s->vbvBits))
            return UMC_ERR_INVALID_PARAMS;
        if (userBits * s->FrameRate() / s->gopLength >= static_cast<double>(bitRate) / 2)
            return UMC_ERR_INVALID_PARAMS;
    }

    for (int i = 0; i < 3; ++i) {
        const int32_t q = p.vbrQuantiser[i] != 0 ? p.vbrQuantiser[i] : kDefaultQuantiser[i];
        // libavcodec's non-linear quantiser stops at code 28.
        if (s->rateControlMode != RateControlMode::ConstantBitRate && (q < 1 || q > (s->nonLinearQuant ? 28 : 31)))
            return UMC_ERR_INVALID_PARAMS;
        s->quantiser[i] = q;
    }
    return UMC_OK;
}

bool CopyMatrix(const int16_t* from, uint16_t* to, bool intra) {
    for (int i = 0; i < 64; ++i) {
        if (from[i] < 1 || from[i] > 255)
            return false;
        to[i] = static_cast<uint16_t>(from[i]);
    }
    // The intra DC entry is not a weight: decoders take it as 8.
    return !intra || from[0] == 8;
}

Status ChooseMatrices(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    s->customIntraMatrix = p.customIntraMatrix != 0;
    s->customNonIntraMatrix = p.customNonIntraMatrix != 0;
    if (s->customIntraMatrix && !CopyMatrix(p.intraMatrix, s->intraMatrix, true))
        return UMC_ERR_INVALID_PARAMS;
    if (s->customNonIntraMatrix && !CopyMatrix(p.nonIntraMatrix, s->nonIntraMatrix, false))
        return UMC_ERR_INVALID_PARAMS;
    return UMC_OK;
}

// Values the fields cannot hold, and the forbidden 0, become "unspecified".
void ChooseColour(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    auto colour = [](int32_t v) { return v >= 1 && v <= 255 ? v : 2; };
    s->videoFormat = p.videoFormat >= 0 && p.videoFormat <= 5 ? p.videoFormat : 5;
    s->colourPrimaries = colour(p.colourPrimaries);
    s->transferCharacteristics = colour(p.transferCharacteristics);
    s->matrixCoefficients = colour(p.matrixCoefficients);
}

Status ChooseUserData(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    if (p.userDataLength < 0 || (p.userDataLength > 0 && !p.userData))
        return UMC_ERR_INVALID_PARAMS;
    const auto* bytes = reinterpret_cast<const uint8_t*>(p.userData);
    const size_t length = static_cast<size_t>(p.userDataLength);
    if (length > 0 && !IsCodableUserData(bytes, length))
        return UMC_ERR_INVALID_PARAMS;
    s->userData.assign(bytes, bytes + length);
    return UMC_OK;
}

Status ChooseGroup(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* s) {
    if (p.gopLength < 1 || p.gopLength > kMaxGopLength || p.refDistance < 1 || p.refDistance > kMotionTableEntries)
        return UMC_ERR_INVALID_PARAMS;
    s->gopLength = p.gopLength;
    s->bFrames = p.gopLength == 1 ? 0 : p.refDistance - 1;
    // low_delay says the stream has no B pictures; MPEG-1 has no such flag.
    s->lowDelay = !s->mpeg1 && p.lowDelay != 0;
    if (s->lowDelay && s->bFrames > 0)
        return UMC_ERR_INVALID_PARAMS;
    return UMC_OK;
}

}  // namespace

FrameType Mpeg2EncoderSetup::PlannedType(int64_t index) const {
    const int64_t k = index % gopLength;
    if (k == 0)
        return I_PICTURE;
    return k % (bFrames + 1) == 0 ? P_PICTURE : B_PICTURE;
}

bool IsCodableUserData(const uint8_t* bytes, size_t length) {
    if (!bytes || length == 0 || bytes[length - 1] == 0)
        return false;
    int zeros = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (b == 0) {
            zeros += 8;
        } else {
            int leading = 0;
            for (int bit = 7; bit >= 0 && !(b & (1 << bit)); --bit)
                ++leading;
            if (zeros + leading >= 23)
                return false;
            int trailing = 0;
            for (int bit = 0; bit < 8 && !(b & (1 << bit)); ++bit)
                ++trailing;
            zeros = trailing;
        }
        if (zeros >= 23)
            return false;
    }
    return true;
}

Status MakeMpeg2EncoderSetup(const MPEG2EncoderParams& p, Mpeg2EncoderSetup* out) {
    if (!out)
        return UMC_ERR_NULL_PTR;
    if (!IsValid(p.streamType))
        return UMC_ERR_INVALID_PARAMS;
    Mpeg2EncoderSetup s;
    s.mpeg1 = p.streamType == StreamType::Mpeg1;
    if (!ValidSize(p.width, s.mpeg1) || !ValidSize(p.height, s.mpeg1))
        return UMC_ERR_INVALID_PARAMS;
    s.width = p.width;
    s.height = p.height;
    if (p.chromaFormat == YUV422 && !s.mpeg1)
        s.chroma422 = true;
    else if (p.chromaFormat != YUV420)
        return UMC_ERR_INVALID_PARAMS;
    if (!std::isfinite(p.frameRate) || p.frameRate <= 0.0)
        return UMC_ERR_INVALID_PARAMS;
    s.frameRateCode = NearestFrameRateCode(p.frameRate);
    const vantor::mpeg::Ratio frameRate = vantor::mpeg::FrameRateValue(s.frameRateCode);
    s.frameRateNum = static_cast<int32_t>(frameRate.numerator);
    s.frameRateDen = static_cast<int32_t>(frameRate.denominator);
    if (s.mpeg1)
        ChooseMpeg1Aspect(p, &s);
    else
        ChooseMpeg2Aspect(p, &s);

    Status status = ChooseGroup(p, &s);
    if (status == UMC_OK && !s.mpeg1)
        status = ChooseProfileAndLevel(p, &s);
    if (status == UMC_OK)
        status = ChooseInterlacing(p, &s);
    if (status == UMC_OK)
        status = ChooseTools(p, &s);
    if (status == UMC_OK)
        status = ChooseUserData(p, &s);
    if (status == UMC_OK)
        status = ChooseRates(p, &s);
    if (status == UMC_OK)
        status = ChooseMatrices(p, &s);
    if (status != UMC_OK)
        return status;
    ChooseColour(p, &s);
    s.constrainedParameters = s.mpeg1 && p.constrainedParameters != 0;
    s.threads = EncoderThreadCount(p.threadCount, UsableProcessorCount(), p.height);
    *out = std::move(s);
    return UMC_OK;
}

}  // namespace UMC
