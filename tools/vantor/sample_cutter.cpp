/*
 * Parses the cut option and then produces sample sizes from it. ParseCutOption builds its result
 * in a local and stores it only on success, so a refused text leaves the caller's option
 * unchanged. SampleCutter advances its own state with each random draw.
 */
#include "sample_cutter.h"

#include <cerrno>
#include <cstdlib>

namespace vantor::tool {

namespace {

// Digits only: strtoull alone would take signs, spaces and hex prefixes.
bool ParseUnsigned(const std::string& text, uint64_t* value) {
    // The largest 64-bit value has 20 digits; a 20-digit number above it is caught by ERANGE
    // below.
    if (text.empty() || text.size() > 20)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    // strtoull sets errno only on failure, so an old ERANGE must be cleared.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return false;
    *value = parsed;
    return true;
}

}  // namespace

bool ParseCutOption(const std::string& text, CutOption* cut, std::string* error) {
    CutOption parsed;
    if (text == "random" || text.rfind("random:", 0) == 0) {
        parsed.random = true;
        // Plain "random" keeps the default seed 1; "random:" leaves an empty seed, which is
        // refused.
        if (text.size() > 6 && !ParseUnsigned(text.substr(7), &parsed.seed)) {
            *error = "--cut random:SEED needs a decimal seed, not '" + text.substr(7) + "'";
            return false;
        }
        *cut = parsed;
        return true;
    }
    uint64_t bytes = 0;
    if (!ParseUnsigned(text, &bytes) || bytes == 0 || bytes > kMaxCut) {
        *error =
            "--cut takes a size from 1 to " + std::to_string(kMaxCut) + " bytes, or random[:SEED], not '" + text + "'";
        return false;
    }
    parsed.bytes = static_cast<size_t>(bytes);
    *cut = parsed;
    return true;
}

SampleCutter::SampleCutter(const CutOption& cut) : cut_(cut), state_(cut.seed) {}

size_t SampleCutter::Next() {
    if (!cut_.random)
        return cut_.bytes;
    // splitmix64: every seed, 0 included, gives a full-period, well-mixed sequence.
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The remainder is 0 to 65535, so adding 1 rules out an empty sample.
    return static_cast<size_t>(z % kMaxRandomCut) + 1;
}

}  // namespace vantor::tool
