// The bit writer and the syntax it writes: headers field by field, the
// variable-length coding of addresses, vectors, DC differences and run/level
// pairs, the escapes, and the layout of coded pictures.
#include <gtest/gtest.h>

#include "bit_reader.h"
#include "refenc_harness.h"

namespace refenc_test {
namespace {

// The writer over a private buffer of `capacity` bytes.
struct Writer {
    CMPEG12RefEncoder encoder;
    CMPEG12RefEncoderHDR hdr{&encoder};
    Bytes buffer;
    explicit Writer(size_t capacity = 64) : buffer(capacity, 0xEE) { hdr.Point(buffer.data(), buffer.size()); }
    // Everything written, as a 0/1 string (this pads the open byte).
    std::string Bits() {
        const int64_t bits = hdr.BitCount();
        hdr.AlignToByte();
        BitReader reader(buffer);
        return reader.Bits(static_cast<int>(bits));
    }
};

TEST(RefEncoderBitStream, WritesMostSignificantFirstAndCountsWhatDoesNotFit) {
    Writer w(2);
    w.hdr.WriteBits(3, 0b101);
    EXPECT_EQ(w.hdr.BitsLeft(), 5);
    w.hdr.WriteBits(13, 0x1234);  // low 13 bits: 1 0010 0011 0100
    EXPECT_EQ(w.hdr.ByteCount(), 2);
    EXPECT_EQ(w.hdr.BitsLeft(), 8);
    EXPECT_FALSE(w.hdr.Overflowed());
    w.hdr.WriteBits(32, 0xFFFFFFFF);  // nothing of it fits
    EXPECT_EQ(w.hdr.ByteCount(), 6);
    EXPECT_EQ(w.hdr.BitCount(), 48);
    EXPECT_TRUE(w.hdr.Overflowed());
    w.hdr.WriteBits(1, 1);
    w.hdr.AlignToByte();
    EXPECT_EQ(w.hdr.BitsLeft(), 8);
    EXPECT_EQ(w.hdr.ByteCount(), 7);
    w.hdr.AlignToByte();  // already aligned: nothing
    EXPECT_EQ(w.hdr.ByteCount(), 7);
    EXPECT_EQ(w.buffer[0], 0b10110010);
    EXPECT_EQ(w.buffer[1], 0b00110100);
}

TEST(RefEncoderBitStream, RunLevelPairsAndEscapes) {
    struct Case {
        int run, level;
        const char* bits;
    };
    const Case cases[] = {
        {0, 1, "110"},  // dct_coef_next 11s
        {1, -1, "0111"},
        {0, 40, "0000000000100000"},
        {5, 3, "00000000100100"},
        {31, -1, "00000000000110111"},
        {0, 41,
         "000001000000"
         "00101001"},  // beyond the table: escape, 8-bit level
        {2, 6,
         "000001000010"
         "00000110"},
        {32, 1,
         "000001100000"
         "00000001"},
        {0, 127,
         "000001000000"
         "01111111"},
        {0, -127,
         "000001000000"
         "10000001"},
        {0, 130,
         "000001000000"
         "00000000"
         "10000010"},  // level > 127: 0x00, then 8 bits
        {0, -130,
         "000001000000"
         "10000000"
         "01111110"},  // level < -127: 0x80, then 8 bits
        {0, -128,
         "000001000000"
         "10000000"
         "10000000"},
        {0, 255,
         "000001000000"
         "00000000"
         "11111111"},
    };
    for (const Case& c : cases) {
        Writer w;
        w.hdr.WriteRunLevel(c.run, c.level);
        EXPECT_EQ(w.Bits(), c.bits) << "run " << c.run << " level " << c.level;
    }
}

TEST(RefEncoderBitStream, AddressIncrementsAboveThirtyThreeUseEscapes) {
    struct Case {
        int increment;
        const char* bits;
    };
    const Case cases[] = {
        {1, "1"},
        {33, "00000011000"},
        {34,
         "00000001000"
         "1"},
        {41,
         "00000001000"
         "0000111"},  // 40 skipped, then a coded one: escape and 8
        {66,
         "00000001000"
         "00000011000"},
        {67,
         "00000001000"
         "00000001000"
         "1"},
    };
    for (const Case& c : cases) {
        Writer w;
        w.hdr.WriteAddressIncrement(c.increment);
        EXPECT_EQ(w.Bits(), c.bits) << c.increment;
    }
}

TEST(RefEncoderBitStream, MotionDeltasWrapAndCarryResiduals) {
    struct Case {
        int delta, fCode;
        const char* bits;
    };
    const Case cases[] = {
        {0, 1, "1"},
        {-1, 1, "011"},
        {15, 1,
         "0000001101"
         "0"},
        {16, 1,
         "0000001100"
         "1"},  // past +15: taken as -16
        {-17, 1,
         "0000001101"
         "0"},  // past -16: taken as +15
        {3, 2,
         "001"
         "0"
         "0"},  // motion_code 2, residual 0
        {-5, 2,
         "0001"
         "1"
         "0"},
        {4, 2,
         "001"
         "0"
         "1"},
        {32, 2,
         "0000001100"
         "1"
         "1"},        // past +31: taken as -32
        {0, 2, "1"},  // no sign, no residual for code 0
    };
    for (const Case& c : cases) {
        Writer w;
        w.hdr.WriteMotionDelta(c.delta, c.fCode);
        EXPECT_EQ(w.Bits(), c.bits) << "delta " << c.delta << " f_code " << c.fCode;
    }
}

TEST(RefEncoderBitStream, DcDifferencesAndBlocks) {
    struct Case {
        int component, difference;
        const char* bits;
    };
    const Case cases[] = {
        {0, 0, "100"},
        {0, 1,
         "00"
         "1"},
        {0, -1,
         "00"
         "0"},
        {0, 255,
         "1111110"
         "11111111"},
        {0, -255,
         "1111110"
         "00000000"},
        {1, 3,
         "10"
         "11"},
        {2, -2,
         "10"
         "01"},
        {1, 0, "00"},
    };
    for (const Case& c : cases) {
        Writer w;
        w.hdr.WriteDcDifference(c.component, c.difference);
        EXPECT_EQ(w.Bits(), c.bits) << c.component << " " << c.difference;
        EXPECT_STREQ(w.encoder.MessageText(), "");
    }
    {
        Writer w;
        w.hdr.WriteDcDifference(0, 300);
        EXPECT_STREQ(w.encoder.MessageText(), "DC value out of range (300)\n");
    }
    {
        Writer w;
        w.hdr.WriteRunLevel(64, 1);
        EXPECT_STREQ(w.encoder.MessageText(), "AC value out of range (run=64, signed_level=1)\n");
    }
    // Non-intra blocks: a first coefficient of run 0 and level +-1 is "1s".
    struct BlockCase {
        int position, level;
        const char* bits;
    };
    const BlockCase blocks[] = {
        {0, 1,
         "10"
         "10"},
        {0, -1,
         "11"
         "10"},
        {0, 2,
         "01000"
         "10"},
        {1, 1,
         "0110"
         "10"},
        {8, 1,
         "01010"
         "10"},
    };
    for (const BlockCase& b : blocks) {
        Writer w;
        int16_t block[64] = {};
        block[b.position] = static_cast<int16_t>(b.level);
        w.hdr.WriteNonIntraBlock(block);
        EXPECT_EQ(w.Bits(), b.bits) << b.position << " " << b.level;
    }
    // Intra blocks: DC difference against the component's predictor, then
    // the AC coefficients from scan position 1 (raster 8 is scan position 2).
    Writer w;
    int16_t block[64] = {};
    block[0] = 5;
    block[8] = -1;
    w.hdr.WriteIntraBlock(0, block);
    w.hdr.WriteIntraBlock(0, block);
    EXPECT_EQ(w.Bits(),
              "101"
              "101"
              "0111"
              "10"
              "100"
              "0111"
              "10");
}

TEST(RefEncoderBitStream, TimeCodes) {
    auto fields = [](uint32_t t) {
        return std::vector<uint32_t>{t >> 24 & 1, t >> 19 & 31, t >> 13 & 63, t >> 12 & 1, t >> 6 & 63, t & 63};
    };
    // drop_frame, hours, minutes, marker, seconds, pictures
    EXPECT_EQ(fields(CMPEG12RefEncoderHDR::FrameToTimeCode(10, 30.0)), (std::vector<uint32_t>{0, 0, 0, 1, 0, 10}));
    EXPECT_EQ(fields(CMPEG12RefEncoderHDR::FrameToTimeCode(30 * 3600, 30.0)),
              (std::vector<uint32_t>{0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(fields(CMPEG12RefEncoderHDR::FrameToTimeCode(25 * 3661 + 24, 25.0)),
              (std::vector<uint32_t>{0, 1, 1, 1, 1, 24}));
    EXPECT_EQ(fields(CMPEG12RefEncoderHDR::FrameToTimeCode(31, 30000.0 / 1001.0)),
              (std::vector<uint32_t>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(fields(CMPEG12RefEncoderHDR::FrameToTimeCode(24 * 3600 * 24, 24.0)),
              (std::vector<uint32_t>{0, 0, 0, 1, 0, 0}));  // hours wrap at 24
}

TEST(RefEncoderBitStream, SequenceHeaderFields) {
    for (uint32_t bitRate : {1152000u, 1152001u}) {
        CMPEG12RefEncoder encoder;
        const UMC::MPEG2EncoderParams params = Mpeg1Params(352, 288, bitRate, 29.97);
        ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
        CMPEG12RefEncoderHDR hdr(&encoder);
        Bytes buffer(12);
        hdr.Point(buffer.data(), buffer.size());
        hdr.WriteSequenceHeader();
        EXPECT_EQ(hdr.ByteCount(), 12);
        BitReader r(buffer);
        EXPECT_EQ(r.Read(32), 0x1B3u);                              // sequence_header_code
        EXPECT_EQ(r.Read(12), 352u);                                // horizontal_size
        EXPECT_EQ(r.Read(12), 288u);                                // vertical_size
        EXPECT_EQ(r.Read(4), 1u);                                   // pel_aspect_ratio
        EXPECT_EQ(r.Read(4), 4u);                                   // picture_rate 29.97
        EXPECT_EQ(r.Read(18), bitRate == 1152000 ? 2880u : 2881u);  // bit_rate, rounded up
        EXPECT_EQ(r.Read(1), 1u);                                   // marker_bit
        EXPECT_EQ(r.Read(10), 20u);                                 // vbv_buffer_size
        EXPECT_EQ(r.Read(3), 0u);                                   // constrained, no matrices
    }
}

TEST(RefEncoderBitStream, PicturesStartWithTheirHeadersAndOneSlicePerRow) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(352, 288);
    DriveOptions o;
    o.frames = 13;
    o.endSequence = false;
    o.keepReconstruction = false;
    const Encoded e = DriveGenerated(params, o);
    ASSERT_EQ(e.status, CODEC_OK);
    for (size_t i = 0; i < e.pictures.size(); ++i) {
        const CodedPicture& p = e.pictures[i];
        const auto codes = StartCodes(p.bytes);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes[0].first, 0u);
        size_t next = 0;
        if (i == 0) {
            EXPECT_EQ(codes[next++].second, 0xB3);  // sequence header
            EXPECT_EQ(codes[next].first, 12u);
        }
        if (p.type == 1) {
            EXPECT_EQ(codes[next++].second, 0xB8);  // group of pictures
        }
        EXPECT_EQ(codes[next++].second, 0x00);  // picture
        // Every slice begins on a byte boundary with 0x101 + its row.
        ASSERT_EQ(codes.size() - next, 18u) << "picture " << i;
        for (int row = 0; row < 18; ++row)
            EXPECT_EQ(codes[next + row].second, 1 + row);
        BitReader picture(p.bytes, codes[next - 1].first + 4);
        EXPECT_EQ(static_cast<int>(picture.Read(10)), p.temporalReference);
        EXPECT_EQ(static_cast<int>(picture.Read(3)), p.type);
    }
}

TEST(RefEncoderBitStream, StillMacroblocksAtRowEndsAreForwardWithZeroVectors) {
    // A flat picture predicts itself exactly: in the P picture every
    // macroblock but the first and last of a row is skipped, and those two are
    // "forward, not coded" with zero vectors.
    UMC::MPEG2EncoderParams params = Mpeg1Params(64, 32, 1152000, 25.0, 12, 1);
    CMPEG12RefEncoder encoder;
    DriveOptions o;
    o.frames = 2;
    o.endSequence = false;
    Picture flat = MakeFrame(64, 32, 0);
    std::fill(flat.y.begin(), flat.y.end(), 128);
    std::fill(flat.u.begin(), flat.u.end(), 128);
    std::fill(flat.v.begin(), flat.v.end(), 128);
    const Encoded e = Drive(encoder, params, o, [&](int) { return flat; });
    ASSERT_EQ(e.status, CODEC_OK);
    ASSERT_EQ(e.pictures.size(), 2u);
    const Bytes& p = e.pictures[1].bytes;
    const auto codes = StartCodes(p);
    ASSERT_EQ(codes.size(), 3u);  // picture, two slices
    for (int slice = 0; slice < 2; ++slice) {
        BitReader r(p, codes[1 + slice].first + 4);
        r.Read(6);  // quantizer_scale, extra_bit_slice
        // address 1, type 001, motion codes 0 and 0; then 2 skipped: address 3.
        EXPECT_EQ(r.Bits(1 + 3 + 1 + 1),
                  "1"
                  "001"
                  "1"
                  "1");
        EXPECT_EQ(r.Bits(3 + 3 + 1 + 1),
                  "010"
                  "001"
                  "1"
                  "1");
    }
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(encoder.Macroblocks()[i].skipped, 1);
}

}  // namespace
}  // namespace refenc_test
