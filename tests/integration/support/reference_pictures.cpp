/*
 * Brings delivered samples and stored reference pictures into one packed form so that they can be
 * compared byte by byte. LoadReference cuts a file into pictures, and ToReferenceForm removes the
 * stride, turns bottom-up rows over and reorders the chroma planes of a sample. PictureIndex then
 * tells which reference picture a sample equals. PictureSink ties these together: it sets up a
 * sink whose naming callback converts a sample and notes its index and, if asked, its pixels.
 */
#include "support/reference_pictures.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/test_data.h"

namespace graphtest {

const GUID kSubtypeNv12 = {
    MAKEFOURCC('N', 'V', '1', '2'), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

const GUID& SubtypeOf(Format format) {
    switch (format) {
        case Format::Yv12:
            return MEDIASUBTYPE_YV12;
        case Format::Yuy2:
            return MEDIASUBTYPE_YUY2;
        case Format::Rgb24:
            return MEDIASUBTYPE_RGB24;
        case Format::Nv12:
            return kSubtypeNv12;
        case Format::Uyvy:
            return MEDIASUBTYPE_UYVY;
        case Format::Rgb32:
            break;
    }
    return MEDIASUBTYPE_RGB32;
}

const char* NameOf(Format format) {
    switch (format) {
        case Format::Yv12:
            return "yv12";
        case Format::Yuy2:
            return "yuy2";
        case Format::Rgb24:
            return "rgb24";
        case Format::Nv12:
            return "nv12";
        case Format::Uyvy:
            return "uyvy";
        case Format::Rgb32:
            break;
    }
    return "rgb32";
}

Stream StreamInfo(const std::string& name, int width, int height) {
    Stream stream{name, width, height, 0};
    // When the count cannot be read, frames stays 0.
    std::ifstream in(test::TestDataPath(name + ".frames"));
    in >> stream.frames;
    return stream;
}

namespace {

size_t ReferenceBytes(Format format, int width, int height) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    switch (format) {
        case Format::Yv12:
        case Format::Nv12:
            // Chroma sizes round up, so odd pictures keep their last column and row: 5x3 takes 15
            // + 2 * 3 * 2 = 27 bytes.
            return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        case Format::Yuy2:
        case Format::Uyvy:
            return 2 * w * h;
        case Format::Rgb24:
            // Rows carry no padding in this form: 5 pixels take 15 bytes, where a DIB row takes
            // 16.
            return 3 * w * h;
        case Format::Rgb32:
            break;
    }
    return 4 * w * h;
}

const char* ReferenceSuffix(Format format) {
    switch (format) {
        case Format::Yv12:
            return ".yuv";
        case Format::Yuy2:
            return ".yuyv422";
        case Format::Rgb24:
            return ".bgr24";
        case Format::Nv12:
            return ".nv12";
        case Format::Uyvy:
            return ".uyvy422";
        case Format::Rgb32:
            break;
    }
    return ".bgra";
}

// The output rows are packed, whatever the input stride. With bottomUp and 3 rows, the first
// output row comes from input row 2.
void CopyRows(const uint8_t* from, size_t stride, size_t rowBytes, size_t rows, bool bottomUp, uint8_t* to) {
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* row = from + (bottomUp ? rows - 1 - r : r) * stride;
        std::memcpy(to + r * rowBytes, row, rowBytes);
    }
}

}  // namespace

std::vector<std::vector<uint8_t>> LoadReference(const Stream& stream, Format format) {
    std::vector<std::vector<uint8_t>> pictures;
    // A stream of another chroma format than 4:2:0 has its own pictures in
    // S.yuv and their 4:2:0 conversion apart.
    std::vector<unsigned char> bytes;
    if (format == Format::Yv12)
        bytes = test::ReadFile(test::TestDataPath(stream.name + ".yuv420p"));
    // A fallback for Yv12, but the only file tried for the other formats.
    if (bytes.empty())
        bytes = test::ReadFile(test::TestDataPath(stream.name + ReferenceSuffix(format)));
    const size_t size = ReferenceBytes(format, stream.width, stream.height);
    // A length that is not a whole number of pictures rejects the whole file instead of dropping
    // the tail. For YV12 at 176x144 a picture is 38016 bytes, so 76032 bytes give two pictures and
    // 76033 give none.
    if (bytes.empty() || bytes.size() % size != 0)
        return pictures;
    for (size_t offset = 0; offset < bytes.size(); offset += size)
        pictures.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return pictures;
}

// Every check that can fail comes before the resize, so a false return leaves `picture` as it was.
// The caller supplies the visible size, because the layout's width describes the rows in memory
// and may be larger.
bool ToReferenceForm(const uint8_t* data, size_t size, const Layout& layout, int width, int height,
                     std::vector<uint8_t>* picture) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // biWidth serves as the stride in pixels; one smaller than the picture's width would make rows
    // overlap and is refused.
    const size_t stride = static_cast<size_t>(std::abs(layout.biWidth));
    if (stride < w)
        return false;
    if (IsEqualGUID(layout.subtype, MEDIASUBTYPE_YV12)) {
        // Y, then V, then U, the chroma planes at half the stride; I420 wants U before V.
        const size_t cw = (w + 1) / 2, ch = (h + 1) / 2, cstride = stride / 2;
        // For a width of 176 in a stride of 192, with 144 rows, luma takes 27648 bytes and each
        // chroma plane 96 * 72 = 6912, so U starts at byte 34560.
        const size_t lumaBytes = stride * h, chromaBytes = cstride * ch;
        if (size < lumaBytes + 2 * chromaBytes)
            return false;
        picture->resize(w * h + 2 * cw * ch);
        uint8_t* out = picture->data();
        CopyRows(data, stride, w, h, false, out);
        // Copies the second chroma plane first, which swaps V, U into U, V.
        CopyRows(data + lumaBytes + chromaBytes, cstride, cw, ch, false, out + w * h);
        CopyRows(data + lumaBytes, cstride, cw, ch, false, out + w * h + cw * ch);
        return true;
    }
    if (IsEqualGUID(layout.subtype, kSubtypeNv12)) {
        // Y, then rows of U V pairs, each plane's rows as long as its samples.
        const size_t chromaRow = 2 * ((w + 1) / 2), ch = (h + 1) / 2;
        // A row of pairs needs an even byte count, so a stride of 5 becomes 6 for the chroma plane
        // while luma keeps 5.
        const size_t cstride = 2 * ((stride + 1) / 2);
        if (size < stride * h + cstride * ch)
            return false;
        picture->resize(w * h + chromaRow * ch);
        CopyRows(data, stride, w, h, false, picture->data());
        CopyRows(data + stride * h, cstride, chromaRow, ch, false, picture->data() + w * h);
        return true;
    }
    size_t pixelBytes = 4;
    bool bottomUp = false;
    if (IsEqualGUID(layout.subtype, MEDIASUBTYPE_YUY2) || IsEqualGUID(layout.subtype, MEDIASUBTYPE_UYVY)) {
        pixelBytes = 2;
    } else {
        pixelBytes = IsEqualGUID(layout.subtype, MEDIASUBTYPE_RGB24) ? 3 : 4;
        // For RGB a positive height means that the bottom row is stored first. The YUV layouts are
        // read top-down whatever the sign, so this is set only here.
        bottomUp = layout.biHeight > 0;
    }
    // Rows are rounded up to 4 bytes: 177 pixels of RGB24 take 531 bytes and a stride of 532.
    const size_t rowStride = (pixelBytes * stride + 3) / 4 * 4;
    if (size < rowStride * h)
        return false;
    picture->resize(pixelBytes * w * h);
    CopyRows(data, rowStride, pixelBytes * w, h, bottomUp, picture->data());
    return true;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Format format) {
    // -1 means that the pictures cannot be compared; two empty ones give 0.
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // The fourth byte of an RGB32 pixel carries no colour, so it does not count as a
        // difference.
        if (format == Format::Rgb32 && i % 4 == 3)
            continue;
        largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
    }
    return largest;
}

// YUV pictures must match exactly. An RGB byte may be off by one: 101 against 100 is within the
// limit, 102 is not.
int AllowedDifference(Format format) {
    switch (format) {
        case Format::Yv12:
        case Format::Nv12:
        case Format::Yuy2:
        case Format::Uyvy:
            return 0;
        case Format::Rgb24:
        case Format::Rgb32:
            break;
    }
    return 1;
}

// 64-bit FNV-1a with the length mixed in at the end. The multiplication is meant to wrap.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash ^ bytes.size();
}

PictureIndex::PictureIndex(const std::vector<std::vector<uint8_t>>& reference) {
    for (const std::vector<uint8_t>& picture : reference)
        fingerprints_.push_back(Fingerprint(picture));
}

// Only equal fingerprints match, so a picture that differs by even one byte should give -1, also
// where AllowedDifference would accept it. When reference pictures repeat, the first one wins: if
// 3 and 4 are the same, the answer is 3.
int PictureIndex::Find(const std::vector<uint8_t>& picture) const {
    const uint64_t fingerprint = Fingerprint(picture);
    for (size_t i = 0; i < fingerprints_.size(); ++i) {
        if (fingerprints_[i] == fingerprint)
            return static_cast<int>(i);
    }
    return -1;
}

Namer PictureNamer(const PictureRecording& recording) {
    // The callback captures its own copy of the settings, so it does not depend on the argument
    // still being there when samples arrive.
    return [recording](const BYTE* data, const Layout& layout, Sample* sample) {
        std::vector<uint8_t> pixels;
        // A sample too short for its layout returns here with none of its fields touched, so it is
        // not marked intact.
        if (!ToReferenceForm(data, static_cast<size_t>(sample->length), layout, recording.width, recording.height,
                             &pixels))
            return;
        sample->intact = true;
        if (recording.index)
            sample->index = recording.index->Find(pixels);
        // Moving the pixels out has to come last, since Find still needs them.
        if (recording.keepPixels)
            sample->picture = std::move(pixels);
    };
}

RecordConfig RecordPictures(const PictureRecording& recording) {
    RecordConfig config;
    config.name = PictureNamer(recording);
    config.delayMs = recording.delayMs;
    return config;
}

SinkConfig PictureSink(Format format, const PictureRecording& recording, IMemAllocator* allocator) {
    SinkConfig config;
    config.subtype = SubtypeOf(format);
    // Asks for a block that LayoutOf can read, because the conversion takes its stride and row
    // order from the layout.
    config.block = FormatBlock::VideoBitmap;
    config.allocator = allocator;
    config.record = RecordPictures(recording);
    return config;
}

}  // namespace graphtest
