#include "platform/umc/encoder_thread_count.h"

#include <algorithm>

namespace UMC {

int32_t EncoderThreadCount(int32_t requested, unsigned processors, int32_t height) {
    int64_t threads = requested;
    if (requested == 0)
        threads = processors;
    // An interlaced picture has at least as many rows as a progressive one of
    // the same height, so counting progressive rows is safe for both.
    const int64_t rows = (int64_t{height} + 15) / 16;
    threads = std::min({threads, int64_t{kMaxEncoderThreads}, rows});
    return static_cast<int32_t>(std::max<int64_t>(threads, 1));
}

}  // namespace UMC
