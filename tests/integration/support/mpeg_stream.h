// What an MPEG-2 video elementary stream says, read by the tests themselves:
// the sequence header's size, bit rate, VBV size and profile and level, each
// picture's header, picture coding extension and slice quantisers; and the stream decoded by libavcodec, strictly (any
// error counts). The Windows builds of libavcodec carry no parsers, so the stream is cut into access units here. Also
// libavcodec's own encoder at its defaults, as the yardstick for the encoder's quality.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sdk.h"
#include "support/raw_frames.h"

namespace graphtest {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kGroupStartCode = 0xB8;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kPictureStartCode = 0x00;

struct PictureHeader {
    int temporalReference = -1;
    int codingType = 0;         // 1 I, 2 P, 3 B
    int pictureStructure = -1;  // from the picture coding extension; 3 a frame
    int topFieldFirst = -1;
    int progressiveFrame = -1;
    std::vector<int> sliceQuantisers;  // quantiser_scale_code of each slice, in order
};

struct SequenceHeader {
    bool found = false;
    int width = 0;
    int height = 0;
    int64_t bitRate = 0;        // bit/s, with the sequence extension's high bits
    int64_t vbvBufferSize = 0;  // bits, likewise
    int profileAndLevel = -1;   // profile_and_level_indication; -1 without a sequence extension
};

bool StartsWithCode(const Bytes& bytes, uint8_t code);
bool EndsWithSequenceEnd(const Bytes& bytes);
// Start codes `code` in `bytes`.
int CountCodes(const Bytes& bytes, uint8_t code);
std::vector<PictureHeader> PictureHeaders(const Bytes& bytes);
SequenceHeader FirstSequenceHeader(const Bytes& bytes);

struct DecodedStream {
    int refusedPackets = 0;        // packets libavcodec refused
    int damagedPictures = 0;       // pictures with decode errors
    std::vector<Planes> pictures;  // in display order
};
// libavcodec's MPEG-2 decoder (simple IDCT) with every error fatal.
DecodedStream Decode(const Bytes& stream);

struct ReferenceSettings {
    int64_t bitRate = 5000000;
    int gopLength = 15;
    int bFrames = 2;
    int vbvBits = 112 * 16384;
    int frameRate = 25;
};
// libavcodec's mpeg2video encoder used directly, everything else at its
// defaults, with a constant rate in the given decoder buffer.
Bytes EncodeWithLibavcodec(const std::vector<Planes>& frames, const ReferenceSettings& settings);

}  // namespace graphtest
