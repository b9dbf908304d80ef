// A reader of the headers an MPEG-1/2 encoder writes, independent of the
// engine's own code: sequence header and its extensions, user data, group and
// picture headers, picture coding extension and the slices' quantiser codes.
// One call reads one coded picture as the engine hands it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<uint8_t>;

struct SequenceHeader {
    bool present = false;
    int width = 0;  // with the MPEG-2 size extension
    int height = 0;
    int aspectRatio = 0;
    int frameRateCode = 0;
    uint32_t bitRateValue = 0;  // with the extension: units of 400 bit/s
    uint32_t vbvBufferSize = 0;
    bool constrainedParameters = false;
    bool loadIntraMatrix = false;
    bool loadNonIntraMatrix = false;
    int intraMatrix[64] = {};  // raster order
    int nonIntraMatrix[64] = {};
    // sequence_extension
    bool extension = false;
    int profileAndLevel = 0;
    bool progressiveSequence = false;
    int chromaFormat = 0;
    bool lowDelay = false;
    int frameRateExtensionN = 0;
    int frameRateExtensionD = 0;
    // sequence_display_extension
    bool display = false;
    int videoFormat = 0;
    bool colourDescription = false;
    int colourPrimaries = 0;
    int transferCharacteristics = 0;
    int matrixCoefficients = 0;
    int displayWidth = 0;
    int displayHeight = 0;
    std::vector<Bytes> userData;  // user data before the group header
};

struct GroupHeader {
    bool present = false;
    bool closedGop = false;
    bool brokenLink = false;
};

struct PictureHeader {
    int temporalReference = 0;
    int codingType = 0;  // 1 I, 2 P, 3 B
    uint32_t vbvDelay = 0;
    // picture_coding_extension
    bool extension = false;
    int pictureStructure = 0;
    bool topFieldFirst = false;
    bool framePredFrameDct = false;
    bool concealmentMotionVectors = false;
    bool qScaleType = false;
    bool intraVlcFormat = false;
    bool alternateScan = false;
    bool progressiveFrame = false;
};

struct ParsedPicture {
    std::string error;                // empty when every header read cleanly
    std::vector<uint8_t> startCodes;  // in stream order
    SequenceHeader sequence;
    GroupHeader group;
    PictureHeader picture;
    size_t pictureOffset = 0;          // of the picture start code
    std::vector<int> sliceQuantisers;  // quantiser_scale_code of every slice
};

ParsedPicture ParsePicture(const uint8_t* bytes, size_t size);
inline ParsedPicture ParsePicture(const Bytes& bytes) { return ParsePicture(bytes.data(), bytes.size()); }

}  // namespace test
