/*
 * Turns a bit budget into quantiser scales and tracks the decoder's buffer delay. RateInit resets
 * the state, RateStartGroup adds a group's bits, RateStartPicture sets a target,
 * RateMacroblockScale compares the bits written with that target, and RateEndPicture feeds the
 * outcome back for later pictures. The methods share one State and read the output's bit count, so
 * they depend on being called in coding order.
 */
#include "refencoder/ref_encoder_rate_control.h"

#include <cmath>

#include "refencoder/mpeg12_ref_encoder.h"

namespace {

// Two values at this limit add up to 2^63, one more than int64_t holds, so the helpers below still
// check for overflow.
constexpr int64_t kSaturation = int64_t{1} << 62;

// An addition overflows only when both operands have the same sign, so the sign of b gives the
// direction; in SatSub it is the opposite sign.
int64_t SatAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? kSaturation : -kSaturation;
    return r < -kSaturation ? -kSaturation : (r > kSaturation ? kSaturation : r);
}

int64_t SatSub(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? kSaturation : -kSaturation;
    return r < -kSaturation ? -kSaturation : (r > kSaturation ? kSaturation : r);
}

}  // namespace

// The range is tested before the cast because converting NaN or an out-of-range double to an
// integer is undefined. 2.5 gives 3 and -2.5 gives -2.
int64_t CMPEG12RefEncoderRateControl::Near(double x) {
    if (std::isnan(x))
        return 0;
    const double y = std::floor(x + 0.5);
    if (y >= static_cast<double>(kSaturation))
        return kSaturation;
    if (y <= -static_cast<double>(kSaturation))
        return -kSaturation;
    return static_cast<int64_t>(y);
}

int64_t CMPEG12RefEncoderRateControl::Bits() const { return encoder->hdr.BitCount(); }

// At 1150000 bit/s and 25 pictures per second, r is 92000, Xi 1600000, d0i 29677 and d0b 41548,
// which RateFirstScale turns into scales of 20 and 28.
void CMPEG12RefEncoderRateControl::RateInit(double averageActivity) {
    const double bitRate = encoder->seq.bitRate, frameRate = encoder->seq.frameRate;
    state = State();
    state.avgAct = averageActivity == 0.0 ? 400.0 : averageActivity;
    state.r = Near(2.0 * bitRate / frameRate);
    state.Xi = Near(160.0 * bitRate / 115.0);
    state.Xp = Near(60.0 * bitRate / 115.0);
    state.Xb = Near(42.0 * bitRate / 115.0);
    state.d0i = state.d0p = Near(10.0 * static_cast<double>(state.r) / 31.0);
    state.d0b = Near(14.0 * static_cast<double>(state.r) / 31.0);
}

void CMPEG12RefEncoderRateControl::RateStartGroup(int64_t np, int64_t nb) {
    const double bitRate = encoder->seq.bitRate, frameRate = encoder->seq.frameRate;
    state.R = SatAdd(state.R, Near(static_cast<double>(1 + np + nb) * bitRate / frameRate));
    state.Np = np;
    state.Nb = nb;
}

void CMPEG12RefEncoderRateControl::RateStartPicture(const uint8_t* sourceLuma) {
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    const double R = static_cast<double>(state.R);
    const double Np = static_cast<double>(state.Np), Nb = static_cast<double>(state.Nb);
    const double Xi = static_cast<double>(state.Xi), Xp = static_cast<double>(state.Xp),
                 Xb = static_cast<double>(state.Xb);
    switch (encoder->pictureType) {
        case REF_I_PICTURE:
            // Np * Xp and Nb * Xb are exact integer products for any value a
            // 32-bit product could hold.
            state.T = Near(R / (1.0 + Np * Xp / Xi + Nb * Xb / (1.4 * Xi)));
            state.d = state.d0i;
            break;
        case REF_P_PICTURE:
            state.T = Near(R / (Np + Nb * Xb / (1.4 * Xp)));
            state.d = state.d0p;
            break;
        default:
            state.T = Near(R / (Nb + 1.4 * Np * Xp / Xb));
            state.d = state.d0b;
            break;
    }
    // An eighth of the average picture size; this also catches a zero or negative target from an
    // overspent group.
    const int64_t minimum = Near(s.bitRate / (8.0 * s.frameRate));
    if (state.T < minimum)
        state.T = minimum;
    state.A = 0;
    state.pictureStart = Bits();

    const refenc::KernelTable& k = encoder->kernels;
    const ptrdiff_t stride = s.width;
    for (int32_t row = 0; row < s.mbHeight; ++row) {
        for (int32_t column = 0; column < s.mbWidth; ++column) {
            const uint8_t* p = sourceLuma + static_cast<ptrdiff_t>(row) * 16 * stride + column * 16;
            encoder->macroblocks[static_cast<size_t>(row * s.mbWidth + column)].activity = k.activity(p, stride);
        }
    }
    state.actSum = 0.0;
}

int32_t CMPEG12RefEncoderRateControl::RateFirstScale() {
    const int64_t n = Near(static_cast<double>(state.d) * 31.0 / static_cast<double>(state.r));
    const int32_t q = n < 1 ? 2 : (n > 31 ? 62 : static_cast<int32_t>(2 * n));
    state.prevScale = q;
    return q;
}

// Call once per macroblock, in raster order: each call adds to actSum and A, and compares the bits
// written so far with an even share of the target for j macroblocks.
int32_t CMPEG12RefEncoderRateControl::RateMacroblockScale(int32_t j) {
    const int64_t mbCount = encoder->seq.mbCount;
    const int64_t dj = SatSub(SatAdd(state.d, SatSub(Bits(), state.pictureStart)), j * (state.T / mbCount));
    const double Qj = static_cast<double>(dj) * 31.0 / static_cast<double>(state.r);
    const double act = encoder->macroblocks[static_cast<size_t>(j)].activity;
    state.actSum += act;
    // N runs from 1/2 for a flat macroblock to nearly 2 for a very busy one, and is 1 at average
    // activity.
    const double N = (2.0 * act + state.avgAct) / (act + 2.0 * state.avgAct);
    const int64_t half = Near(Qj * N);
    int32_t q;
    bool hold = false;
    if (half < 1) {
        q = 2;
    } else if (half > 31) {
        q = 62;
        hold = true;
    } else {
        q = static_cast<int32_t>(2 * half);
        hold = q >= 8;
    }
    // From 8 upward a change of at most 4 is suppressed: after 20, a computed 24 stays 20 while 26
    // is taken.
    if (hold && std::abs(q - state.prevScale) <= 4)
        q = state.prevScale;
    state.prevScale = q;
    state.A += q;
    return q;
}

void CMPEG12RefEncoderRateControl::RateEndPicture() {
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    const int64_t S = SatSub(Bits(), state.pictureStart);
    state.R = SatSub(state.R, S);
    const double scales = static_cast<double>(state.A);
    // X has to be formed before A is overwritten with the bit count. S = 150000 and a mean scale
    // of 24 give 1800000.
    const int64_t X = Near(static_cast<double>(S) * (0.5 * scales / static_cast<double>(s.mbCount)));
    state.A = S;
    state.d = SatSub(SatAdd(state.d, S), state.T);
    state.avgAct = state.actSum / static_cast<double>(s.mbCount);
    switch (encoder->pictureType) {
        case REF_I_PICTURE:
            state.Xi = X;
            state.d0i = state.d;
            break;
        case REF_P_PICTURE:
            state.Np -= 1;
            state.Xp = X;
            state.d0p = state.d;
            break;
        default:
            state.Nb -= 1;
            state.Xb = X;
            state.d0b = state.d;
            break;
    }
}

// Call once per picture, because decodingTime accumulates; its zero value marks the first picture,
// which waits for the initial buffer fill instead of a picture period. The time the bits so far
// take to arrive at bitRate is subtracted, and the result is clamped to 16 bits.
void CMPEG12RefEncoderRateControl::ComputeVbvDelay() {
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    double pictureDelay;
    if (encoder->pictureType == REF_B_PICTURE) {
        pictureDelay = 90000.0 / s.frameRate;
    } else {
        pictureDelay = state.nextAnchorDelay;
        state.nextAnchorDelay = 90000.0 / s.frameRate;
    }
    if (state.decodingTime == 0.0) {
        // The time to fill 7/8 of the VBV buffer (7 * 16384 bits per unit).
        const int64_t fill = int64_t{s.vbvBufferSize} * 114688 / 8;
        pictureDelay = static_cast<double>(fill) * 90000.0 / s.bitRate;
    }
    state.decodingTime += pictureDelay;
    const double delay = state.decodingTime - static_cast<double>(Bits()) * 90000.0 / s.bitRate;
    encoder->vbvDelay = delay <= 0.0 ? 0 : (delay >= 65535.0 ? 65535 : static_cast<int32_t>(delay));
}
