// Constant tables of the reference MPEG-1 encoder: the variable-length codes of
// ISO/IEC 11172-2 (written as the standard prints them, in 0/1 strings, and
// turned into code words at compile time), the zigzag scan, the quantiser
// matrices, the picture rates and the DCT basis.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace refenc {

struct Vlc {
    uint32_t code = 0;
    uint8_t length = 0;
};

// "0000 0101 11" -> {0x17, 10}; spaces are only for reading.
constexpr Vlc VlcFromBits(const char* bits) {
    Vlc v;
    for (const char* p = bits; *p; ++p) {
        if (*p == '0' || *p == '1') {
            v.code = (v.code << 1) | static_cast<uint32_t>(*p - '0');
            ++v.length;
        }
    }
    return v;
}

// macroblock_address_increment 1..33 at their own index (index 0 unused).
extern const Vlc kAddressIncrement[34];
inline constexpr Vlc kAddressEscape = VlcFromBits("0000 0001 000");

// macroblock_type by the flag combinations of each picture type; the index is
// the MacroblockInfo flag word (intra 1, pattern 2, backward 4, forward 8,
// quant 16). Combinations that the picture type cannot carry have length 0.
using MacroblockTypeTable = std::array<Vlc, 32>;
extern const MacroblockTypeTable kMacroblockTypeI;
extern const MacroblockTypeTable kMacroblockTypeP;
extern const MacroblockTypeTable kMacroblockTypeB;

// coded_block_pattern 1..63 at their own index (0 cannot be coded in MPEG-1).
extern const Vlc kCodedBlockPattern[64];

// motion_code by magnitude 0..16, sign not included.
extern const Vlc kMotionCode[17];

// dct_dc_size_luminance / _chrominance by size 0..11 (sizes 9 to 11 exist only
// so that an out-of-range difference is still written as something).
extern const Vlc kDcSizeLuma[12];
extern const Vlc kDcSizeChroma[12];

// dct_coef_next codes by (run, |level|), sign not included; length 0 where the
// table has no code. Runs 0..31, levels 1..40.
inline constexpr int kMaxTableRun = 31;
inline constexpr int kMaxTableLevel = 40;
using CoefficientTable = std::array<std::array<Vlc, kMaxTableLevel + 1>, kMaxTableRun + 1>;
extern const CoefficientTable kDctCoefficient;
inline constexpr Vlc kEndOfBlock = VlcFromBits("10");
inline constexpr Vlc kDctEscape = VlcFromBits("0000 01");

// The standard's table of run/level codes as printed, for the tests.
struct RunLevelCode {
    uint8_t run;
    uint8_t level;
    const char* bits;
};
extern const RunLevelCode kDctCoefficientList[];
extern const size_t kDctCoefficientListSize;

// Scan position -> raster position, and back.
extern const uint8_t kZigzag[64];
extern const uint8_t kInverseZigzag[64];

// Raster order.
extern const uint16_t kDefaultIntraMatrix[64];
extern const uint16_t kDefaultNonIntraMatrix[64];

// picture_rate codes 1..8 at their own index (index 0 unused).
extern const double kPictureRates[9];

// The forward DCT basis c[u][x]: sqrt(0.125) for u = 0, else
// 0.5 * cos((2x + 1) * u * pi / 16), evaluated once in double precision and
// kept as literals, so that no maths library's cos() can move a coefficient.
extern const double kDctBasis[8][8];

}  // namespace refenc
