// The variable-length code tables against the structure of ISO/IEC 11172-2's
// tables (prefix-free, the runs and levels they cover, the codes the encoder
// relies on), the zigzag scan and the DCT basis against their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "refencoder/ref_encoder_tables.h"

namespace {

using refenc::Vlc;

std::string Bits(const Vlc& v) {
    std::string s;
    for (int i = v.length - 1; i >= 0; --i)
        s += ((v.code >> i) & 1) ? '1' : '0';
    return s;
}

::testing::AssertionResult PrefixFree(const std::vector<Vlc>& codes) {
    for (size_t i = 0; i < codes.size(); ++i) {
        for (size_t j = 0; j < codes.size(); ++j) {
            if (i == j)
                continue;
            const std::string a = Bits(codes[i]), b = Bits(codes[j]);
            if (b.compare(0, a.size(), a) == 0)
                return ::testing::AssertionFailure() << a << " is a prefix of " << b;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(RefEncoderTables, EveryCodeTableIsPrefixFree) {
    std::vector<Vlc> address(refenc::kAddressIncrement + 1, refenc::kAddressIncrement + 34);
    address.push_back(refenc::kAddressEscape);
    address.push_back(refenc::VlcFromBits("0000 0001 111"));  // macroblock_stuffing
    EXPECT_TRUE(PrefixFree(address));

    for (const refenc::MacroblockTypeTable* table :
         {&refenc::kMacroblockTypeI, &refenc::kMacroblockTypeP, &refenc::kMacroblockTypeB}) {
        std::vector<Vlc> types;
        for (const Vlc& v : *table)
            if (v.length)
                types.push_back(v);
        EXPECT_TRUE(PrefixFree(types));
    }
    EXPECT_TRUE(PrefixFree(std::vector<Vlc>(refenc::kCodedBlockPattern + 1, refenc::kCodedBlockPattern + 64)));
    EXPECT_TRUE(PrefixFree(std::vector<Vlc>(refenc::kMotionCode, refenc::kMotionCode + 17)));
    EXPECT_TRUE(PrefixFree(std::vector<Vlc>(refenc::kDcSizeLuma, refenc::kDcSizeLuma + 12)));
    EXPECT_TRUE(PrefixFree(std::vector<Vlc>(refenc::kDcSizeChroma, refenc::kDcSizeChroma + 12)));

    std::vector<Vlc> coefficients = {refenc::kEndOfBlock, refenc::kDctEscape};
    for (size_t i = 0; i < refenc::kDctCoefficientListSize; ++i)
        coefficients.push_back(refenc::VlcFromBits(refenc::kDctCoefficientList[i].bits));
    EXPECT_TRUE(PrefixFree(coefficients));
}

TEST(RefEncoderTables, CodeTablesAreComplete) {
    // The MPEG-1 tables leave no code unused except where the standard
    // reserves it: Kraft sums of exactly 1 for the type, motion and DC tables,
    // and for the address increments with escape and stuffing.
    auto kraft = [](const std::vector<Vlc>& codes) {
        double sum = 0;
        for (const Vlc& v : codes)
            sum += std::ldexp(1.0, -v.length);
        return sum;
    };
    std::vector<Vlc> address(refenc::kAddressIncrement + 1, refenc::kAddressIncrement + 34);
    address.push_back(refenc::kAddressEscape);
    address.push_back(refenc::VlcFromBits("0000 0001 111"));
    // 0000 0000 (start code prefixes), 0000 0010 and 0000 0001 001..110 stay unused.
    EXPECT_DOUBLE_EQ(kraft(address), 1.0 - 2 * std::ldexp(1.0, -8) - 6 * std::ldexp(1.0, -11));

    auto types = [](const refenc::MacroblockTypeTable& table) {
        std::vector<Vlc> codes;
        for (const Vlc& v : table)
            if (v.length)
                codes.push_back(v);
        return codes;
    };
    EXPECT_DOUBLE_EQ(kraft(types(refenc::kMacroblockTypeI)), 0.75);                       // 1 and 01 only
    EXPECT_DOUBLE_EQ(kraft(types(refenc::kMacroblockTypeP)), 1.0 - std::ldexp(1.0, -6));  // 000000 reserved
    EXPECT_DOUBLE_EQ(kraft(types(refenc::kMacroblockTypeB)), 1.0 - std::ldexp(1.0, -6));

    // motion_code with its sign bit: 33 values.
    double motion = std::ldexp(1.0, -refenc::kMotionCode[0].length);
    for (int i = 1; i <= 16; ++i)
        motion += 2 * std::ldexp(1.0, -(refenc::kMotionCode[i].length + 1));
    EXPECT_DOUBLE_EQ(motion, 1.0 - std::ldexp(1.0, -7) - std::ldexp(1.0, -8));  // 0000 000 and 0000 0010 unused

    // coded_block_pattern 1..63 (0 is an MPEG-2 code: 0000 0000 1).
    EXPECT_DOUBLE_EQ(kraft(std::vector<Vlc>(refenc::kCodedBlockPattern + 1, refenc::kCodedBlockPattern + 64)),
                     1.0 - std::ldexp(1.0, -8));
}

TEST(RefEncoderTables, CoefficientTableCoversTheStandardsRunsAndLevels) {
    // Largest level with a code for each run 0..31.
    const int kMaxLevel[32] = {40, 18, 5, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                               2,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(refenc::kDctCoefficientListSize, 111u);
    for (int run = 0; run <= refenc::kMaxTableRun; ++run) {
        for (int level = 1; level <= refenc::kMaxTableLevel; ++level) {
            EXPECT_EQ(refenc::kDctCoefficient[run][level].length != 0, level <= kMaxLevel[run])
                << "run " << run << " level " << level;
        }
    }
}

TEST(RefEncoderTables, CodesTheEncoderWritesByName) {
    struct Case {
        Vlc vlc;
        const char* bits;
    };
    const Case cases[] = {
        {refenc::kAddressEscape, "00000001000"},
        {refenc::kAddressIncrement[1], "1"},
        {refenc::kAddressIncrement[8], "0000111"},
        {refenc::kAddressIncrement[33], "00000011000"},
        {refenc::kMacroblockTypeI[1], "1"},        // intra
        {refenc::kMacroblockTypeI[17], "01"},      // intra, quant
        {refenc::kMacroblockTypeP[8], "001"},      // forward, not coded
        {refenc::kMacroblockTypeP[10], "1"},       // forward, coded
        {refenc::kMacroblockTypeP[2], "01"},       // no motion compensation, coded
        {refenc::kMacroblockTypeB[12], "10"},      // interpolated, not coded
        {refenc::kMacroblockTypeB[22], "000010"},  // backward, coded, quant
        {refenc::kCodedBlockPattern[60], "111"},
        {refenc::kCodedBlockPattern[63], "001100"},
        {refenc::kMotionCode[0], "1"},
        {refenc::kMotionCode[16], "0000001100"},
        {refenc::kDcSizeLuma[0], "100"},
        {refenc::kDcSizeChroma[8], "11111110"},
        {refenc::kDctCoefficient[0][1], "11"},
        {refenc::kDctCoefficient[0][40], "000000000010000"},
        {refenc::kDctCoefficient[31][1], "0000000000011011"},
        {refenc::kEndOfBlock, "10"},
        {refenc::kDctEscape, "000001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bits(c.vlc), c.bits);
}

TEST(RefEncoderTables, ZigzagIsTheDiagonalWalk) {
    // Walk the anti-diagonals, alternating direction, starting to the right.
    int expected[64];
    int n = 0;
    for (int d = 0; d < 15; ++d) {
        for (int i = 0; i <= d; ++i) {
            const int r = d % 2 == 0 ? d - i : i;
            const int c = d - r;
            if (r < 8 && c < 8)
                expected[n++] = r * 8 + c;
        }
    }
    ASSERT_EQ(n, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(refenc::kZigzag[i], expected[i]) << i;
        EXPECT_EQ(refenc::kInverseZigzag[refenc::kZigzag[i]], i);
    }
}

TEST(RefEncoderTables, DctBasisIsTheFormulaInDoublePrecision) {
    // The literals are the formula as glibc evaluates it; another maths
    // library may differ in the last bit, which is why the table is literal.
    for (int u = 0; u < 8; ++u) {
        for (int x = 0; x < 8; ++x) {
            const double formula =
                u == 0 ? std::sqrt(0.125) : 0.5 * std::cos((2 * x + 1) * u * std::numbers::pi / 16.0);
            const double table = refenc::kDctBasis[u][x];
#if defined(__GLIBC__)
            EXPECT_EQ(table, formula) << u << "," << x;
#else
            EXPECT_LE(std::fabs(table - formula), std::fabs(std::nextafter(formula, 2.0) - formula)) << u << "," << x;
#endif
        }
    }
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 8; ++b) {
            double dot = 0;
            for (int x = 0; x < 8; ++x)
                dot += refenc::kDctBasis[a][x] * refenc::kDctBasis[b][x];
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-15);
        }
    }
}

TEST(RefEncoderTables, PictureRatesAndIntraMatrix) {
    EXPECT_DOUBLE_EQ(refenc::kPictureRates[1], 24000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(refenc::kPictureRates[4], 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(refenc::kPictureRates[8], 60.0);
    EXPECT_EQ(refenc::kDefaultIntraMatrix[0], 8);
    EXPECT_EQ(refenc::kDefaultIntraMatrix[7], 34);
    EXPECT_EQ(refenc::kDefaultIntraMatrix[63], 83);
    for (uint16_t w : refenc::kDefaultNonIntraMatrix)
        EXPECT_EQ(w, 16);
}

}  // namespace
