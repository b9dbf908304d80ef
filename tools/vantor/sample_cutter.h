// How the video bytes are cut into input samples: a fixed size, or sizes drawn
// from 1 to 65536 by a seeded generator, so that a test run puts a sample
// boundary at every kind of position inside start codes and headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::tool {

struct CutOption {
    bool random = false;
    // Fixed mode: the size of every sample but the last.
    size_t bytes = 65536;
    // Random mode: the generator's seed.
    uint64_t seed = 1;
};

inline constexpr size_t kMaxRandomCut = 65536;
// A sample's length is a LONG; larger cuts are refused rather than truncated.
inline constexpr size_t kMaxCut = 1u << 30;

// "BYTES", "random" or "random:SEED"; false with a message for anything else.
bool ParseCutOption(const std::string& text, CutOption* cut, std::string* error);

// The sizes that a cut gives, one call per sample. The sequence depends on the
// seed alone (the same on every build and architecture).
class SampleCutter {
public:
    explicit SampleCutter(const CutOption& cut);
    size_t Next();
    // The largest size Next can answer.
    size_t MaxSize() const { return cut_.random ? kMaxRandomCut : cut_.bytes; }

private:
    CutOption cut_;
    uint64_t state_;
};

}  // namespace vantor::tool
