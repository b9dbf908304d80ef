// ParseSequenceHeader: sequence_header() and sequence_extension(), written here
// field by field, with each refusal a single change to a good header.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/umc/mpeg2_video_decoder.h"
#include "stream_maker.h"

namespace {

using namespace UMC;
using test::Bytes;

// Builds a byte string from fields of arbitrary bit width, most significant bit first, as MPEG
// headers are laid out.
class BitWriter {
public:
    // Appends the low `bits` bits of value; higher bits are ignored, and bits must not exceed 32.
    // On an empty writer Put(5, 3) writes 101 at the top of the first byte, giving 0xA0.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A zero byte is added exactly when the previous one is full, so back() has a byte to
            // write to and unused low bits read as 0.
            if (used_ % 8 == 0)
                bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1u) << (7 - used_ % 8));
            ++used_;
        }
    }
    // Start codes have to begin on a byte boundary, so a partly filled byte is first completed
    // with zero bits. On a boundary no padding is added.
    void StartCode(uint8_t code) {
        while (used_ % 8)
            Put(0, 1);
        Put(0x000001, 24);
        Put(code, 8);
    }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t used_ = 0;
};

// The defaults describe a good MPEG-2 header of a 720x576 4:2:0 sequence, so a test sets just the
// fields it is about. Fields are written as raw codes without range checks, which lets a test
// produce invalid ones.
struct Header {
    uint32_t horizontalSizeValue = 720, verticalSizeValue = 576;
    uint32_t aspectRatioInformation = 2, frameRateCode = 3;
    uint32_t bitRateValue = 15000, markerBit = 1, vbvBufferSizeValue = 112;
    uint32_t loadIntra = 0, loadNonIntra = 0;
    bool extension = true;
    uint32_t profileAndLevel = 0x48, progressiveSequence = 0, chromaFormat = 1;
    uint32_t horizontalSizeExtension = 0, verticalSizeExtension = 0;
    uint32_t bitRateExtension = 0, extensionMarkerBit = 1, vbvBufferSizeExtension = 0;
    uint32_t lowDelay = 0, frameRateExtensionN = 0, frameRateExtensionD = 0;
    // Start codes written between the header and its extension.
    std::vector<std::function<void(BitWriter&)>> between;
    // Applied after everything is written, so it shortens whichever part comes last. It must not
    // exceed the written size, because the subtraction in Write is unsigned.
    size_t cut = 0;  // bytes taken off the end
};

Bytes Write(const Header& h) {
    BitWriter w;
    w.Put(0xAB, 8);  // bytes before the start code are skipped
    w.StartCode(0xB3);
    w.Put(h.horizontalSizeValue, 12);
    w.Put(h.verticalSizeValue, 12);
    w.Put(h.aspectRatioInformation, 4);
    w.Put(h.frameRateCode, 4);
    w.Put(h.bitRateValue, 18);
    w.Put(h.markerBit, 1);
    w.Put(h.vbvBufferSizeValue, 10);
    w.Put(0, 1);  // constrained_parameters_flag
    w.Put(h.loadIntra, 1);
    // The matrix follows its flag only when the flag is 1, hence the flag in the loop condition.
    // The 64 values run from 16 to 79, so none is the forbidden value 0.
    for (int i = 0; h.loadIntra && i < 64; ++i)
        w.Put(16 + i, 8);
    w.Put(h.loadNonIntra, 1);
    for (int i = 0; h.loadNonIntra && i < 64; ++i)
        w.Put(16, 8);
    for (const auto& write : h.between)
        write(w);
    // The extension is 10 bytes long: a 4-byte start code and 48 bits of fields. Cutting 6 bytes
    // therefore leaves a start code without its identifier, while cutting 1 byte loses part of the
    // last fields.
    if (h.extension) {
        w.StartCode(0xB5);
        w.Put(1, 4);  // extension_start_code_identifier: sequence extension
        w.Put(h.profileAndLevel, 8);
        w.Put(h.progressiveSequence, 1);
        w.Put(h.chromaFormat, 2);
        w.Put(h.horizontalSizeExtension, 2);
        w.Put(h.verticalSizeExtension, 2);
        w.Put(h.bitRateExtension, 12);
        w.Put(h.extensionMarkerBit, 1);
        w.Put(h.vbvBufferSizeExtension, 8);
        w.Put(h.lowDelay, 1);
        w.Put(h.frameRateExtensionN, 2);
        w.Put(h.frameRateExtensionD, 5);
    }
    Bytes bytes = w.bytes();
    bytes.resize(bytes.size() - h.cut);
    return bytes;
}

Status Parse(const Bytes& bytes, SequenceHeaderInfo* info) {
    return ParseSequenceHeader(bytes.data(), bytes.size(), info);
}

auto UserData = [](BitWriter& w) {
    w.StartCode(0xB2);
    w.Put(0x414243, 24);
};
// Has the same start code as the sequence extension and differs in the identifier, so a parser has
// to read on past it instead of taking it for the one it wants.
auto DisplayExtension = [](BitWriter& w) {
    w.StartCode(0xB5);
    w.Put(2, 4);  // sequence_display_extension
    w.Put(0x5, 4);
    w.Put(0, 16);
};
auto GroupStart = [](BitWriter& w) {
    w.StartCode(0xB8);
    w.Put(0, 32);
};

TEST(SequenceHeader, Mpeg2FieldsIncludeTheExtensions) {
    Header h;
    // Sizes are 14 bits wide: the extension supplies the two high bits above the 12 in the header.
    // Here (1 << 12) | 0x100 gives 0x1100 and (2 << 12) | 0x200 gives 0x2200.
    h.horizontalSizeValue = 0x100;
    h.verticalSizeValue = 0x200;
    h.horizontalSizeExtension = 1;
    h.verticalSizeExtension = 2;
    h.bitRateValue = 0x3FFFF;
    h.bitRateExtension = 0x5;
    h.vbvBufferSizeValue = 0x3FF;
    h.vbvBufferSizeExtension = 0x3;
    h.lowDelay = 1;
    h.frameRateExtensionN = 2;
    h.frameRateExtensionD = 17;
    h.frameRateCode = 8;
    h.aspectRatioInformation = 4;
    h.between = {UserData, DisplayExtension};  // the extension may come after these
    SequenceHeaderInfo info;
    ASSERT_EQ(Parse(Write(h), &info), UMC_OK);
    EXPECT_TRUE(info.mpeg2);
    EXPECT_EQ(info.width, 0x1100);
    EXPECT_EQ(info.height, 0x2200);
    // The 12-bit extension goes above the 18-bit value, and the unit is 400 bit/s: 1572863 * 400
    // is 629145200. The product is 64 bits wide because a full 30-bit value times 400 does not fit
    // in 32. The buffer size joins 8 and 10 bits likewise, giving 4095.
    EXPECT_EQ(info.bitRate, int64_t{(0x5 << 18) | 0x3FFFF} * 400);
    EXPECT_EQ(info.vbvBufferSize, (0x3 << 10) | 0x3FF);
    EXPECT_EQ(info.aspectRatioCode, 4);
    EXPECT_EQ(info.frameRateCode, 8);
    EXPECT_EQ(info.profileAndLevel, 0x48);
    EXPECT_FALSE(info.progressiveSequence);
    EXPECT_EQ(info.chromaFormat, 1);
    EXPECT_TRUE(info.lowDelay);
    // The frame rate extension is reported as the coded numbers, without the 1 that the standard
    // adds to each when it computes the rate.
    EXPECT_EQ(info.frameRateExtensionN, 2);
    EXPECT_EQ(info.frameRateExtensionD, 17);
}

TEST(SequenceHeader, Mpeg1HasNoExtensionBeforeOtherStartCodes) {
    Header h;
    h.extension = false;
    h.horizontalSizeValue = 352;
    h.verticalSizeValue = 288;
    h.aspectRatioInformation = 14;  // a pel aspect ratio only MPEG-1 has
    h.bitRateValue = 0x3FFFF;       // variable rate
    // With both matrices present there are 128 more bytes to step over, and the second flag is not
    // byte-aligned with the first matrix, so the fields have to be read bit by bit.
    h.loadIntra = 1;
    h.loadNonIntra = 1;
    SequenceHeaderInfo info;
    ASSERT_EQ(Parse(Write(h), &info), UMC_OK);
    EXPECT_FALSE(info.mpeg2);
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 288);
    EXPECT_EQ(info.aspectRatioCode, 14);
    // An all-ones rate means variable in MPEG-1 and is reported as 0. In MPEG-2 the same 18 bits
    // are simply the low part of a larger number, as the previous test shows.
    EXPECT_EQ(info.bitRate, 0);
    EXPECT_EQ(info.vbvBufferSize, 112);

    h.bitRateValue = 2875;
    ASSERT_EQ(Parse(Write(h), &info), UMC_OK);
    EXPECT_EQ(info.bitRate, 2875 * 400);

    // An extension behind a group start code belongs to the group, not the sequence.
    h.extension = true;
    h.chromaFormat = 2;  // would be refused if it were read
    h.between = {GroupStart};
    ASSERT_EQ(Parse(Write(h), &info), UMC_OK);
    EXPECT_FALSE(info.mpeg2);
}

TEST(SequenceHeader, RefusesWhatAConformingDecoderRefuses) {
    // Each case starts from a good header and changes it in one respect, apart from the fields
    // that choose MPEG-1 or add a matrix. The cuts of the header and the matrices turn the
    // extension off first, so that the missing byte comes from the part named in the case.
    struct Case {
        const char* what;
        std::function<void(Header&)> change;
    } cases[] = {
        {"horizontal size 0", [](Header& h) { h.horizontalSizeValue = 0; }},
        {"vertical size 0", [](Header& h) { h.verticalSizeValue = 0; }},
        {"aspect 0", [](Header& h) { h.aspectRatioInformation = 0; }},
        {"MPEG-2 aspect 5", [](Header& h) { h.aspectRatioInformation = 5; }},
        {"MPEG-1 pel aspect 0", [](Header& h) { h.extension = false, h.aspectRatioInformation = 0; }},
        {"MPEG-1 pel aspect 15", [](Header& h) { h.extension = false, h.aspectRatioInformation = 15; }},
        {"frame rate 0", [](Header& h) { h.frameRateCode = 0; }},
        {"frame rate 9", [](Header& h) { h.frameRateCode = 9; }},
        {"frame rate 15", [](Header& h) { h.frameRateCode = 15; }},
        {"marker bit", [](Header& h) { h.markerBit = 0; }},
        {"extension marker bit", [](Header& h) { h.extensionMarkerBit = 0; }},
        {"chroma reserved", [](Header& h) { h.chromaFormat = 0; }},
        {"header cut short", [](Header& h) { h.extension = false, h.cut = 1; }},
        {"intra matrix cut short", [](Header& h) { h.extension = false, h.loadIntra = 1, h.cut = 1; }},
        {"non-intra matrix cut short",
         [](Header& h) { h.extension = false, h.loadIntra = 1, h.loadNonIntra = 1, h.cut = 1; }},
        {"extension cut short", [](Header& h) { h.cut = 1; }},
        {"extension identifier missing", [](Header& h) { h.cut = 6; }},
    };
    for (const Case& c : cases) {
        Header h;
        c.change(h);
        SequenceHeaderInfo info;
        // A marker value that none of the headers contains. Finding it unchanged after the call
        // shows that the parser fills in the result only once the whole header has been accepted.
        info.width = 7;
        EXPECT_EQ(Parse(Write(h), &info), UMC_ERR_INVALID_PARAMS) << c.what;
        EXPECT_EQ(info.width, 7) << c.what << ": written on refusal";
    }
}

// 4:2:2 is decoded; 4:4:4 is valid syntax that the engine does not decode.
TEST(SequenceHeader, ChromaFormatsBeyond420) {
    Header h;
    h.chromaFormat = 2;
    SequenceHeaderInfo info;
    ASSERT_EQ(Parse(Write(h), &info), UMC_OK);
    EXPECT_EQ(info.chromaFormat, 2);
    h.chromaFormat = 3;
    info.width = 7;
    // The status differs from the one for the reserved value 0, which is UMC_ERR_INVALID_PARAMS: a
    // caller can tell a stream that is well formed but not decodable from a broken one. The output
    // stays untouched in both cases.
    EXPECT_EQ(Parse(Write(h), &info), UMC_ERR_UNSUPPORTED);
    EXPECT_EQ(info.width, 7) << "written on refusal";
}

TEST(SequenceHeader, RefusesBytesWithoutASequenceHeaderCode) {
    SequenceHeaderInfo info;
    // Contains a group start code and a picture start code but no 0xB3, so the search has to run
    // to the end of the buffer. The next two inputs end directly after the code and before its
    // last byte.
    const Bytes noHeader = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x00, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(Parse(noHeader, &info), UMC_ERR_INVALID_PARAMS);
    const Bytes codeOnly = {0x00, 0x00, 0x01, 0xB3};
    EXPECT_EQ(Parse(codeOnly, &info), UMC_ERR_INVALID_PARAMS);
    const Bytes truncatedCode = {0x00, 0x00, 0x01};
    EXPECT_EQ(Parse(truncatedCode, &info), UMC_ERR_INVALID_PARAMS);
    EXPECT_EQ(ParseSequenceHeader(nullptr, 12, &info), UMC_ERR_NULL_PTR);
    // The bytes passed here would be refused as invalid on their own, so the null status shows
    // that the pointers are checked before the content.
    EXPECT_EQ(ParseSequenceHeader(codeOnly.data(), codeOnly.size(), nullptr), UMC_ERR_NULL_PTR);
}

// What libavcodec's own encoders write reads back as they were configured.
TEST(SequenceHeader, ReadsLibavcodecHeaders) {
    for (AVCodecID codec : {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO}) {
        test::AccessUnitStreamOptions options;
        options.codec = codec;
        options.frames = 2;
        test::AccessUnitStream stream = test::MakeAccessUnitStream(options);
        SequenceHeaderInfo info;
        ASSERT_EQ(Parse(stream.sequenceHeader, &info), UMC_OK);
        EXPECT_EQ(info.mpeg2, codec == AV_CODEC_ID_MPEG2VIDEO);
        EXPECT_EQ(info.width, options.width);
        EXPECT_EQ(info.height, options.height);
        EXPECT_EQ(info.frameRateCode, 3);  // 25 Hz
        // Without a maximum rate libavcodec writes the variable-rate marker.
        EXPECT_EQ(info.bitRate, codec == AV_CODEC_ID_MPEG2VIDEO ? int64_t{0x3FFFF} * 400 : 0);
    }
}

}  // namespace
