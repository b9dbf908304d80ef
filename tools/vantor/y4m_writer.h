// YUV4MPEG2 output: a stream header, then one FRAME record per picture with
// its planes in Y, Cb, Cr order and no row padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture_format.h"
#include "sequence_header.h"

namespace vantor::tool {

struct Y4mStreamInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rateNumerator = 25;
    uint32_t rateDenominator = 1;
    // Sample aspect ratio; 0:0 is unknown.
    uint32_t aspectX = 0;
    uint32_t aspectY = 0;
    bool progressive = true;
    bool mpeg1 = false;
};

Y4mStreamInfo Y4mInfoFromSequence(const SequenceHeaderInfo& info);

// YV12 pictures become 4:2:0 and YUY2 pictures planar 4:2:2; the others
// (RGB, NV12, UYVY) are refused with a message.
bool Y4mSupports(PictureFormat format, std::string* why);

// "YUV4MPEG2 W720 H576 F25:1 Ip A1:1 C420mpeg2\n" and the like.
std::string Y4mStreamHeader(const Y4mStreamInfo& info, PictureFormat format);

// One picture as an output sample holds it (`size` bytes), rearranged into the
// planes of a FRAME record. False with a message when the sample is too short.
bool Y4mFramePlanes(PictureFormat format, uint32_t width, uint32_t height, const uint8_t* sample, size_t size,
                    std::vector<uint8_t>* planes, std::string* error);

class Y4mWriter {
public:
    // `out` stays the caller's.
    Y4mWriter(FILE* out, const Y4mStreamInfo& info, PictureFormat format);
    // The stream header goes out with the first frame.
    bool WriteFrame(const uint8_t* sample, size_t size, std::string* error);
    // A stream without pictures still gets its header.
    bool Finish(std::string* error);

private:
    bool WriteHeader(std::string* error);

    FILE* out_;
    Y4mStreamInfo info_;
    PictureFormat format_;
    bool headerWritten_ = false;
    std::vector<uint8_t> planes_;
};

}  // namespace vantor::tool
