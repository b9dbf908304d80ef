/*
 * Cuts the bytes of one coded picture at its start codes and decodes the MPEG-1 or MPEG-2 headers
 * between them into a ParsedPicture, so that tests can check what the stream itself states. Each
 * segment gets its own bit reader, and the code byte picks the function that reads it. Two flags
 * carry the context from segment to segment, because extensions and user data mean different
 * things after a sequence header and after a picture header. A failed check doesn't stop the walk:
 * the first message is kept and the remaining segments are still read.
 */
#include "stream_parser.h"

namespace test {

namespace {

// clang-format off
constexpr int kZigzag[64] = {
     0,  1,  8, 16,  9,  2,  3, 10, 17, 24, 32, 25, 18, 11,  4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,  6,  7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};
// clang-format on

// Reads past the end as zeros and remembers that it did.
class BitReader {
public:
    BitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    // Takes the highest bit of each byte first: from the bytes 2D 02, Get(12) gives 0x2D0, which
    // is 720. The position moves on past the end too, so callers can read a whole header and check
    // overrun() once afterwards.
    uint32_t Get(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++bit_) {
            const size_t byte = bit_ / 8;
            if (byte >= size_) {
                overrun_ = true;
                value <<= 1;
                continue;
            }
            value = (value << 1) | ((bytes_[byte] >> (7 - bit_ % 8)) & 1u);
        }
        return value;
    }
    bool Flag() { return Get(1) != 0; }
    bool Marker() { return Get(1) == 1; }
    bool overrun() const { return overrun_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t bit_ = 0;
    bool overrun_ = false;
};

// Needs four bytes at a match so that the caller can read the code after the prefix. Returning
// size when there is none lets the result serve directly as the end of the last segment.
size_t NextStartCode(const uint8_t* bytes, size_t size, size_t from) {
    for (size_t at = from; at + 4 <= size; ++at)
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1)
            return at;
    return size;
}

// The stream sends the weights in zigzag order; the third one (i = 2) lands at raster[8], the
// start of the second row.
void ReadMatrix(BitReader& r, int* raster) {
    for (int i = 0; i < 64; ++i)
        raster[kZigzag[i]] = static_cast<int>(r.Get(8));
}

bool ReadSequenceHeader(BitReader& r, SequenceHeader* s) {
    s->present = true;
    s->width = static_cast<int>(r.Get(12));
    s->height = static_cast<int>(r.Get(12));
    s->aspectRatio = static_cast<int>(r.Get(4));
    s->frameRateCode = static_cast<int>(r.Get(4));
    s->bitRateValue = r.Get(18);
    bool ok = r.Marker();
    s->vbvBufferSize = r.Get(10);
    s->constrainedParameters = r.Flag();
    if ((s->loadIntraMatrix = r.Flag()))
        ReadMatrix(r, s->intraMatrix);
    // This flag comes after the 64 weights of the intra matrix when they are sent, so it can't be
    // read earlier.
    if ((s->loadNonIntraMatrix = r.Flag()))
        ReadMatrix(r, s->nonIntraMatrix);
    return ok && !r.overrun();
}

bool ReadSequenceExtension(BitReader& r, SequenceHeader* s) {
    s->extension = true;
    s->profileAndLevel = static_cast<int>(r.Get(8));
    s->progressiveSequence = r.Flag();
    s->chromaFormat = static_cast<int>(r.Get(2));
    // The sequence header assigned the low 12 bits, so these two go above them: an extension value
    // of 1 adds 4096. Bit rate and buffer size are joined the same way, above 18 and 10 bits,
    // which is why the header must be read first.
    s->width |= static_cast<int>(r.Get(2)) << 12;
    s->height |= static_cast<int>(r.Get(2)) << 12;
    s->bitRateValue |= r.Get(12) << 18;
    bool ok = r.Marker();
    s->vbvBufferSize |= r.Get(8) << 10;
    s->lowDelay = r.Flag();
    s->frameRateExtensionN = static_cast<int>(r.Get(2));
    s->frameRateExtensionD = static_cast<int>(r.Get(5));
    return ok && !r.overrun();
}

bool ReadDisplayExtension(BitReader& r, SequenceHeader* s) {
    s->display = true;
    s->videoFormat = static_cast<int>(r.Get(3));
    if ((s->colourDescription = r.Flag())) {
        s->colourPrimaries = static_cast<int>(r.Get(8));
        s->transferCharacteristics = static_cast<int>(r.Get(8));
        s->matrixCoefficients = static_cast<int>(r.Get(8));
    }
    s->displayWidth = static_cast<int>(r.Get(14));
    bool ok = r.Marker();
    s->displayHeight = static_cast<int>(r.Get(14));
    return ok && !r.overrun();
}

bool ReadPictureCodingExtension(BitReader& r, PictureHeader* p) {
    p->extension = true;
    // Fields that aren't kept must still be read, or every later flag would come from the wrong
    // bit.
    r.Get(16);  // f_codes
    r.Get(2);   // intra_dc_precision
    p->pictureStructure = static_cast<int>(r.Get(2));
    p->topFieldFirst = r.Flag();
    p->framePredFrameDct = r.Flag();
    p->concealmentMotionVectors = r.Flag();
    p->qScaleType = r.Flag();
    p->intraVlcFormat = r.Flag();
    p->alternateScan = r.Flag();
    r.Flag();  // repeat_first_field
    r.Flag();  // chroma_420_type
    p->progressiveFrame = r.Flag();
    return !r.overrun();
}

}  // namespace

ParsedPicture ParsePicture(const uint8_t* bytes, size_t size) {
    ParsedPicture out;
    bool inSequence = false;
    bool sawPicture = false;
    auto fail = [&](const std::string& what) {
        if (out.error.empty())
            out.error = what;
    };
    if (size < 4 || NextStartCode(bytes, size, 0) != 0)
        fail("does not begin with a start code");
    for (size_t at = NextStartCode(bytes, size, 0); at < size;) {
        // Starting past the prefix and code keeps next at or beyond at + 4, so the payload length
        // below can't wrap.
        const size_t next = NextStartCode(bytes, size, at + 4);
        const uint8_t code = bytes[at + 3];
        out.startCodes.push_back(code);
        BitReader r(bytes + at + 4, next - at - 4);
        if (code == 0xB3) {
            inSequence = true;
            if (!ReadSequenceHeader(r, &out.sequence))
                fail("sequence header");
        } else if (code == 0xB5) {
            // An identifier that isn't handled, or is out of its context, is skipped without an
            // error.
            const uint32_t id = r.Get(4);
            bool ok = true;
            if (id == 1 && inSequence)
                ok = ReadSequenceExtension(r, &out.sequence);
            else if (id == 2 && inSequence)
                ok = ReadDisplayExtension(r, &out.sequence);
            else if (id == 8 && sawPicture)
                ok = ReadPictureCodingExtension(r, &out.picture);
            if (!ok)
                fail("extension");
        } else if (code == 0xB2) {
            // User data after a group or picture header doesn't belong to the sequence and is left
            // out.
            if (inSequence)
                out.sequence.userData.emplace_back(bytes + at + 4, bytes + next);
        } else if (code == 0xB8) {
            inSequence = false;
            out.group.present = true;
            r.Get(25);  // time_code
            out.group.closedGop = r.Flag();
            out.group.brokenLink = r.Flag();
        } else if (code == 0x00) {
            inSequence = false;
            sawPicture = true;
            // Points at the first zero of the start code, so the bits up to the code's end are 8 *
            // (pictureOffset + 4).
            out.pictureOffset = at;
            out.picture.temporalReference = static_cast<int>(r.Get(10));
            out.picture.codingType = static_cast<int>(r.Get(3));
            out.picture.vbvDelay = r.Get(16);
            if (r.overrun())
                fail("picture header");
        } else if (code >= 0x01 && code <= 0xAF) {
            // Tall pictures put three more bits before the quantiser, which would otherwise be
            // read from the wrong place.
            if (out.sequence.height > 2800)
                r.Get(3);  // slice_vertical_position_extension
            // This is the raw five-bit code from the slice header, not the step it maps to;
            // changes inside the slice aren't seen.
            out.sliceQuantisers.push_back(static_cast<int>(r.Get(5)));
        } else if (code != 0xB7) {
            fail("unexpected start code");
        }
        at = next;
    }
    if (!sawPicture)
        fail("no picture");
    if (out.sliceQuantisers.empty())
        fail("no slice");
    return out;
}

}  // namespace test
