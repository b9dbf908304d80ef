#include "y4m_writer.h"

#include <cstring>

namespace vantor::tool {

Y4mStreamInfo Y4mInfoFromSequence(const SequenceHeaderInfo& info) {
    Y4mStreamInfo y4m;
    y4m.width = info.width;
    y4m.height = info.height;
    y4m.rateNumerator = info.frameRateNumerator;
    y4m.rateDenominator = info.frameRateDenominator;
    SampleAspectRatio(info, &y4m.aspectX, &y4m.aspectY);
    y4m.progressive = info.progressiveSequence;
    y4m.mpeg1 = !info.mpeg2;
    return y4m;
}

bool Y4mSupports(PictureFormat format, std::string* why) {
    if (format == PictureFormat::Yv12 || format == PictureFormat::Yuy2)
        return true;
    // NV12 and UYVY are YUV too, but the writer lays out only YV12 and YUY2
    // samples as the file's planes; their bytes go to a raw file as they are.
    *why = std::string("a .y4m file is written from yv12 or yuy2 pictures (its YUV planes), not ") +
           PictureFormatName(format) + "; use --format yv12 or yuy2, or write a .yuv, .rgb or .raw file";
    return false;
}

std::string Y4mStreamHeader(const Y4mStreamInfo& info, PictureFormat format) {
    // The chroma tag says where chroma samples sit. MPEG-2 puts them level with
    // the left luma sample of each pair and halfway between rows (C420mpeg2);
    // MPEG-1 puts them in the middle of the four (C420jpeg, the JPEG siting).
    // Naming the wrong one makes a later resampler shift chroma by half a pixel.
    const char* chroma = format == PictureFormat::Yuy2 ? "422" : info.mpeg1 ? "420jpeg" : "420mpeg2";
    // An interlaced MPEG-2 sequence may change field order per picture, which
    // the header cannot say: '?' leaves it to the reader.
    const char interlace = info.progressive ? 'p' : '?';
    char text[160];
    std::snprintf(text, sizeof text, "YUV4MPEG2 W%u H%u F%u:%u I%c A%u:%u C%s\n", info.width, info.height,
                  info.rateNumerator, info.rateDenominator, interlace, info.aspectX, info.aspectY, chroma);
    return text;
}

bool Y4mFramePlanes(PictureFormat format, uint32_t width, uint32_t height, const uint8_t* sample, size_t size,
                    std::vector<uint8_t>* planes, std::string* error) {
    std::string why;
    if (!Y4mSupports(format, &why)) {
        *error = why;
        return false;
    }
    const size_t needed = PictureBytes(format, width, height);
    if (size < needed) {
        *error = "an output sample holds " + std::to_string(size) + " bytes, less than the " + std::to_string(needed) +
                 " of one picture";
        return false;
    }
    const size_t w = width, h = height;
    const size_t cw = (w + 1) / 2;
    if (format == PictureFormat::Yv12) {
        // Y, V, U in the sample; Y, U, V in the file.
        const size_t luma = w * h;
        const size_t chroma = cw * ((h + 1) / 2);
        planes->resize(luma + 2 * chroma);
        std::memcpy(planes->data(), sample, luma);
        std::memcpy(planes->data() + luma, sample + luma + chroma, chroma);
        std::memcpy(planes->data() + luma + chroma, sample + luma, chroma);
        return true;
    }
    // YUY2: Y0 U Y1 V per pair of pixels, rows padded to four bytes.
    const size_t stride = PictureStride(format, width);
    planes->resize(w * h + 2 * cw * h);
    uint8_t* y = planes->data();
    uint8_t* u = y + w * h;
    uint8_t* v = u + cw * h;
    for (size_t row = 0; row < h; ++row) {
        const uint8_t* in = sample + row * stride;
        for (size_t x = 0; x < w; ++x)
            *y++ = in[2 * x];
        for (size_t pair = 0; pair < cw; ++pair) {
            *u++ = in[4 * pair + 1];
            *v++ = in[4 * pair + 3];
        }
    }
    return true;
}

Y4mWriter::Y4mWriter(FILE* out, const Y4mStreamInfo& info, PictureFormat format)
    : out_(out), info_(info), format_(format) {}

bool Y4mWriter::WriteFrame(const uint8_t* sample, size_t size, std::string* error) {
    if (!Y4mFramePlanes(format_, info_.width, info_.height, sample, size, &planes_, error))
        return false;
    if (!WriteHeader(error))
        return false;
    static const char kFrame[] = "FRAME\n";
    if (std::fwrite(kFrame, 1, sizeof kFrame - 1, out_) != sizeof kFrame - 1 ||
        std::fwrite(planes_.data(), 1, planes_.size(), out_) != planes_.size()) {
        *error = "cannot write the output file";
        return false;
    }
    return true;
}

bool Y4mWriter::Finish(std::string* error) { return WriteHeader(error); }

bool Y4mWriter::WriteHeader(std::string* error) {
    if (headerWritten_)
        return true;
    const std::string header = Y4mStreamHeader(info_, format_);
    if (std::fwrite(header.data(), 1, header.size(), out_) != header.size()) {
        *error = "cannot write the output file";
        return false;
    }
    headerWritten_ = true;
    return true;
}

}  // namespace vantor::tool
