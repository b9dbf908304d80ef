// The first sequence header of an MPEG-1/2 video stream, with the extensions and
// user data that follow it: what a decoder's input type carries in its format
// block, and what the tool needs to know about the pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::tool {

struct SequenceHeaderInfo {
    // Where 00 00 01 B3 is, and how many bytes the header takes with its
    // extensions and user data: up to the first group or picture start code,
    // or to the end of the stream when none follows.
    size_t offset = 0;
    size_t length = 0;
    // A sequence_extension follows the header.
    bool mpeg2 = false;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned aspectRatioCode = 0;
    unsigned frameRateCode = 0;
    // The exact frame rate, frame_rate_extension included.
    uint32_t frameRateNumerator = 0;
    uint32_t frameRateDenominator = 0;
    // Bits per second; 0 when the stream says variable or gives nothing.
    uint32_t bitRate = 0;
    // MPEG-1 streams are progressive; MPEG-2 says so in progressive_sequence.
    bool progressiveSequence = true;
    unsigned profileAndLevel = 0;
    unsigned chromaFormat = 1;  // 1: 4:2:0, 2: 4:2:2, 3: 4:4:4
};

enum class HeaderSearch {
    Found,
    // The header, or the start code that ends it, lies beyond the bytes given.
    NeedMore,
    // No usable header (a message says why).
    Invalid,
};

// Looks for the first sequence header in `data`. With `atEnd` the buffer holds
// the whole stream, so what is missing is missing for good.
HeaderSearch FindSequenceHeader(const uint8_t* data, size_t size, bool atEnd, SequenceHeaderInfo* info,
                                std::string* error);

// 100-ns units per frame, rounded to the nearest: 25 Hz gives 400000, 30000/1001 gives 333667.
int64_t FrameDuration100ns(const SequenceHeaderInfo& info);

// The picture's display aspect ratio, reduced (MPEG-2 codes are display
// ratios; square samples and unknown codes give width:height).
void DisplayAspectRatio(const SequenceHeaderInfo& info, uint32_t* x, uint32_t* y);

// The shape of one sample (pixel), reduced; 0:0 when the stream does not say.
void SampleAspectRatio(const SequenceHeaderInfo& info, uint32_t* x, uint32_t* y);

}  // namespace vantor::tool
