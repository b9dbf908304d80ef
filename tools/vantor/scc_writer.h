// Scenarist SCC caption files: "Scenarist_SCC V1.0", then one line per burst
// of field-1 byte pairs on consecutive pictures, the first picture's timecode
// (HH:MM:SS:FF, HH:MM:SS;FF for drop-frame 29.97 and 59.94) and the pairs as
// four hex digits each, parity bits as sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::tool {

// The timecode of the picture that starts at `time` (100 ns units) at
// `rateNumerator`/`rateDenominator` pictures a second.
std::string SccTimecode(int64_t time, uint32_t rateNumerator, uint32_t rateDenominator);

class SccWriter {
public:
    SccWriter(uint32_t rateNumerator, uint32_t rateDenominator);

    // The field-1 pair of the picture that starts at `time` (100 ns units).
    // Null pairs (0x80 0x80) end a burst and are not written; a pair one
    // picture after the previous one continues its line.
    void AddPair(int64_t time, uint8_t first, uint8_t second);

    // The whole file as written so far.
    std::string Text() const;

    // False with a message when the file cannot be written.
    bool WriteFile(const std::string& path, std::string* error) const;

private:
    int64_t FrameNumber(int64_t time) const;

    uint32_t rateNumerator_;
    uint32_t rateDenominator_;
    std::string text_;
    int64_t lastFrame_ = -2;
    int wordsOnLine_ = 0;
};

}  // namespace vantor::tool
