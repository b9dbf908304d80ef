// How many slice threads the MPEG-1/2 encoding engine runs for a picture.
#pragma once

#include <cstdint>

namespace UMC {

// The engine never runs more slice threads than this.
inline constexpr int32_t kMaxEncoderThreads = 16;

// `requested` as the parameter record has it: 0 asks for one thread per
// usable processor (`processors`), a positive count for itself, a negative one
// for a single thread. Never more than kMaxEncoderThreads, nor more than the
// picture of `height` lines has macroblock rows (a slice thread codes whole
// rows, and libavcodec would cut the count down itself); never below 1.
int32_t EncoderThreadCount(int32_t requested, unsigned processors, int32_t height);

}  // namespace UMC
