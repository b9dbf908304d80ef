#include "scc_writer.h"

#include <cstdio>

namespace vantor::tool {
namespace {

// Long bursts are cut so that no line outgrows a reader's line buffer (the
// next line carries its own timecode, so nothing shifts).
constexpr int kMaxWordsPerLine = 64;
constexpr int64_t kUnitsPerSecond = 10000000;

int64_t NominalRate(uint32_t num, uint32_t den) {
    const int64_t rate = (static_cast<int64_t>(num) + den / 2) / den;
    return rate > 0 ? rate : 1;
}

// Frames that drop-frame labels skip each minute (none for other rates).
int64_t DroppedPerMinute(uint32_t num, uint32_t den) {
    if (den != 1001)
        return 0;
    const int64_t nominal = NominalRate(num, den);
    return nominal == 30 ? 2 : nominal == 60 ? 4 : 0;
}

// Picture count to the label it gets: drop-frame labels skip the first
// numbers of every minute except each tenth, so labels follow the clock.
int64_t LabelNumber(int64_t frame, int64_t nominal, int64_t drop) {
    if (drop == 0)
        return frame;
    const int64_t perTenMinutes = nominal * 600 - drop * 9;
    const int64_t perMinute = nominal * 60 - drop;
    const int64_t tens = frame / perTenMinutes;
    const int64_t rest = frame % perTenMinutes;
    const int64_t minutes = rest > drop ? (rest - drop) / perMinute : 0;
    return frame + drop * 9 * tens + drop * minutes;
}

int64_t FrameAt(int64_t time, uint32_t num, uint32_t den) {
    if (time <= 0 || num == 0 || den == 0)
        return 0;
    // Whole seconds of the denominator apart first, so that no product overflows.
    const int64_t unit = static_cast<int64_t>(den) * kUnitsPerSecond;
    return time / unit * num + ((time % unit) * num + unit / 2) / unit;
}

bool IsNullPair(uint8_t first, uint8_t second) { return (first & 0x7F) == 0 && (second & 0x7F) == 0; }

}  // namespace

std::string SccTimecode(int64_t time, uint32_t rateNumerator, uint32_t rateDenominator) {
    const int64_t nominal = NominalRate(rateNumerator, rateDenominator);
    const int64_t drop = DroppedPerMinute(rateNumerator, rateDenominator);
    const int64_t label = LabelNumber(FrameAt(time, rateNumerator, rateDenominator), nominal, drop);
    const int64_t seconds = label / nominal;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", static_cast<int>(seconds / 3600 % 24),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60), drop ? ';' : ':',
                  static_cast<int>(label % nominal));
    return text;
}

SccWriter::SccWriter(uint32_t rateNumerator, uint32_t rateDenominator)
    : rateNumerator_(rateNumerator), rateDenominator_(rateDenominator), text_("Scenarist_SCC V1.0") {}

int64_t SccWriter::FrameNumber(int64_t time) const { return FrameAt(time, rateNumerator_, rateDenominator_); }

void SccWriter::AddPair(int64_t time, uint8_t first, uint8_t second) {
    const int64_t frame = FrameNumber(time);
    if (IsNullPair(first, second)) {
        lastFrame_ = -2;
        return;
    }
    // Several pairs of one picture stay on its line too.
    const bool continues = frame == lastFrame_ || frame == lastFrame_ + 1;
    if (!continues || wordsOnLine_ == kMaxWordsPerLine) {
        text_ += "\n\n" + SccTimecode(time, rateNumerator_, rateDenominator_) + "\t";
        wordsOnLine_ = 0;
    }
    char word[8];
    std::snprintf(word, sizeof word, wordsOnLine_ ? " %02x%02x" : "%02x%02x", first, second);
    text_ += word;
    ++wordsOnLine_;
    lastFrame_ = frame;
}

std::string SccWriter::Text() const { return text_ + "\n"; }

bool SccWriter::WriteFile(const std::string& path, std::string* error) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    const std::string text = Text();
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace vantor::tool
