// Decoder input types for elementary streams, as a splitter would offer them:
// the sequence header (with its extensions) in an MPEG2VIDEOINFO or
// MPEG1VIDEOINFO block, the frame duration from its frame_rate_code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sdk.h"
#include "support/format_blocks.h"

namespace test {

// The bytes from the first sequence header up to the first group or picture start code.
inline std::vector<BYTE> SequenceHeaderOf(const std::vector<uint8_t>& es) {
    size_t start = es.size();
    for (size_t i = 0; i + 4 <= es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0xB3) {
            start = i;
            break;
        }
    }
    if (start == es.size())
        return {};
    size_t end = es.size();
    for (size_t i = start + 4; i + 4 <= es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && (es[i + 3] == 0xB8 || es[i + 3] == 0x00)) {
            end = i;
            break;
        }
    }
    return std::vector<BYTE>(es.begin() + static_cast<ptrdiff_t>(start), es.begin() + static_cast<ptrdiff_t>(end));
}

inline REFERENCE_TIME FrameDurationOf(int frameRateCode) {
    static const REFERENCE_TIME durations[] = {0, 417083, 416667, 400000, 333667, 333333, 200000, 166833, 166667};
    return frameRateCode >= 1 && frameRateCode <= 8 ? durations[frameRateCode] : 0;
}

struct HeaderFacts {
    int width = 0, height = 0, frameRateCode = 0;
    bool mpeg2 = false;
};

inline HeaderFacts FactsOf(const std::vector<BYTE>& header) {
    HeaderFacts f;
    if (header.size() < 12)
        return f;
    f.width = (header[4] << 4) | (header[5] >> 4);
    f.height = ((header[5] & 0x0F) << 8) | header[6];
    f.frameRateCode = header[7] & 0x0F;
    for (size_t i = 4; i + 5 <= header.size(); ++i)
        if (header[i] == 0 && header[i + 1] == 0 && header[i + 2] == 1 && header[i + 3] == 0xB5 &&
            (header[i + 4] >> 4) == 1)
            f.mpeg2 = true;
    return f;
}

// MEDIATYPE_Video / MPEG2_VIDEO / FORMAT_MPEG2Video, or for MPEG-1 streams
// MPEG1Payload / FORMAT_MPEGVideo, with the stream's sequence header.
inline OwnedType* InputTypeFor(const std::vector<uint8_t>& es) {
    std::vector<BYTE> header = SequenceHeaderOf(es);
    HeaderFacts f = FactsOf(header);
    const REFERENCE_TIME frame = FrameDurationOf(f.frameRateCode);
    if (f.mpeg2)
        return new OwnedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                             Mpeg2Block(f.width, f.height, frame, header));
    return new OwnedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo,
                         Mpeg1Block(f.width, f.height, frame, header));
}

}  // namespace test
