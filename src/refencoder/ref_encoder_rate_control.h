// CMPEG12RefEncoderRateControl: the reference encoder's rate controller
// (target bits per picture from the group's budget and the measured
// complexities, virtual-buffer fullness per macroblock, modulation by spatial
// activity) and the vbv_delay of every picture header.
//
// Complexities, budgets and fullness values are 64-bit, the products of
// picture counts and complexities are formed in double precision and every
// rounding saturates, so that large pictures or long groups cannot overflow;
// wherever the 32-bit quantities would not have overflowed, the results are
// the same as theirs.
//
// A picture's bits are counted from where it starts in the output (its picture
// header on); the sum of its quantiser scales is kept apart and gives the
// complexity with the picture's size (X = S * mean scale / 2).
#pragma once

#include <cstdint>

class CMPEG12RefEncoder;

class CMPEG12RefEncoderRateControl {
public:
    struct State {
        int64_t Xi = 0, Xp = 0, Xb = 0;  // complexity of the last I, P, B picture
        int64_t r = 0;                   // reaction parameter
        int64_t d0i = 0, d0p = 0, d0b = 0;
        double avgAct = 0.0;
        int64_t R = 0;  // bits left for the group
        int64_t T = 0;  // target of the current picture
        int64_t d = 0;  // fullness at the start of the current picture
        double actSum = 0.0;
        int64_t Np = 0, Nb = 0;    // P and B pictures still to code in the group
        int64_t A = 0;             // sum of the picture's scales, then its bit count
        int64_t pictureStart = 0;  // the writer's bit count when the picture started
        int32_t prevScale = 0;
        double nextAnchorDelay = 0.0;  // 90 kHz units
        double decodingTime = 0.0;     // 90 kHz units
    };

    explicit CMPEG12RefEncoderRateControl(CMPEG12RefEncoder* encoder) : encoder(encoder) {}

    // Starts the sequence; an average activity of 0 stands for 400.
    void RateInit(double averageActivity);
    void RateStartGroup(int64_t np, int64_t nb);
    // Sets the picture's target and measures the activity of every macroblock
    // of `sourceLuma` (lines of the encoder's luma width).
    void RateStartPicture(const uint8_t* sourceLuma);
    int32_t RateFirstScale();
    // The even linear quantiser scale 2..62 of macroblock `j` (raster index).
    int32_t RateMacroblockScale(int32_t j);
    void RateEndPicture();
    // Stores the picture's vbv_delay in the encoder; called right after the
    // picture start code is written.
    void ComputeVbvDelay();

    const State& GetState() const { return state; }
    // For tests that set up a situation directly.
    State& MutableState() { return state; }

    // floor(x + 0.5), saturating at +-2^62; 0 for NaN.
    static int64_t Near(double x);

private:
    int64_t Bits() const;

    CMPEG12RefEncoder* encoder;
    State state;
};
