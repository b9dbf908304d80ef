/*
 * Turns MPEG-1 code tables, written as readable bit strings, into arrays that are indexed directly
 * by the value to be coded. Dense tables are written in index order; the sparse ones, macroblock
 * types and run/level pairs, are lists that TypeTable and BuildCoefficientTable spread into
 * zero-filled arrays. An entry of length 0 means that the index has no code. The header must come
 * before the definitions, because its extern declarations give these const objects external
 * linkage; without them other translation units could not link to the tables.
 */
#include "refencoder/ref_encoder_tables.h"

#include <array>

namespace refenc {

namespace {

// Must hold the same values as the MB_ flags in ref_encoder_types.h, since the finished tables are
// indexed with that flag word. All five together give 31, so 32 entries cover every combination.
constexpr int kIntra = 1, kPattern = 2, kBackward = 4, kForward = 8, kQuant = 16;

struct TypeCode {
    int flags;
    const char* bits;
};

template <size_t N>
constexpr MacroblockTypeTable TypeTable(const TypeCode (&codes)[N]) {
    MacroblockTypeTable table{};
    for (const TypeCode& c : codes)
        table[c.flags] = VlcFromBits(c.bits);
    return table;
}

// clang-format off
constexpr TypeCode kTypeCodesI[] = {
    {kIntra,                                   "1"},
    {kIntra | kQuant,                          "01"},
};
constexpr TypeCode kTypeCodesP[] = {
    {kForward | kPattern,                      "1"},
    {kPattern,                                 "01"},
    {kForward,                                 "001"},
    {kIntra,                                   "0001 1"},
    {kForward | kPattern | kQuant,             "0001 0"},
    {kPattern | kQuant,                        "0000 1"},
    {kIntra | kQuant,                          "0000 01"},
};
// The same flags get other codes here than in a P picture: forward with pattern is 0011 instead of
// 1. Each row without intra names at least one direction, so pattern alone, index 2, stays at
// length 0.
constexpr TypeCode kTypeCodesB[] = {
    {kForward | kBackward,                     "10"},
    {kForward | kBackward | kPattern,          "11"},
    {kBackward,                                "010"},
    {kBackward | kPattern,                     "011"},
    {kForward,                                 "0010"},
    {kForward | kPattern,                      "0011"},
    {kIntra,                                   "0001 1"},
    {kForward | kBackward | kPattern | kQuant, "0001 0"},
    {kForward | kPattern | kQuant,             "0000 11"},
    {kBackward | kPattern | kQuant,            "0000 10"},
    {kIntra | kQuant,                          "0000 01"},
};
// clang-format on

}  // namespace

// clang-format off
const Vlc kAddressIncrement[34] = {
    {},
    VlcFromBits("1"),            VlcFromBits("011"),          VlcFromBits("010"),          VlcFromBits("0011"),
    VlcFromBits("0010"),         VlcFromBits("0001 1"),       VlcFromBits("0001 0"),       VlcFromBits("0000 111"),
    VlcFromBits("0000 110"),     VlcFromBits("0000 1011"),    VlcFromBits("0000 1010"),    VlcFromBits("0000 1001"),
    VlcFromBits("0000 1000"),    VlcFromBits("0000 0111"),    VlcFromBits("0000 0110"),    VlcFromBits("0000 0101 11"),
    VlcFromBits("0000 0101 10"), VlcFromBits("0000 0101 01"), VlcFromBits("0000 0101 00"), VlcFromBits("0000 0100 11"),
    VlcFromBits("0000 0100 10"), VlcFromBits("0000 0100 011"), VlcFromBits("0000 0100 010"), VlcFromBits("0000 0100 001"),
    VlcFromBits("0000 0100 000"), VlcFromBits("0000 0011 111"), VlcFromBits("0000 0011 110"), VlcFromBits("0000 0011 101"),
    VlcFromBits("0000 0011 100"), VlcFromBits("0000 0011 011"), VlcFromBits("0000 0011 010"), VlcFromBits("0000 0011 001"),
    VlcFromBits("0000 0011 000"),
};

// The index has one bit per block, from 32 for the first luma block down to 1 for the last chroma
// block, matching the 32 >> b test in ReconstructRows. Index 60 is 32 + 16 + 8 + 4, all four luma
// blocks without chroma, and has the shortest code, 111. Pattern 0 has to be expressed by a
// macroblock type without the pattern flag.
const Vlc kCodedBlockPattern[64] = {
    {},                        VlcFromBits("0101 1"),     VlcFromBits("0100 1"),     VlcFromBits("0011 01"),
    VlcFromBits("1101"),       VlcFromBits("0010 111"),   VlcFromBits("0010 011"),   VlcFromBits("0001 1111"),
    VlcFromBits("1100"),       VlcFromBits("0010 110"),   VlcFromBits("0010 010"),   VlcFromBits("0001 1110"),
    VlcFromBits("1001 1"),     VlcFromBits("0001 1011"),  VlcFromBits("0001 0111"),  VlcFromBits("0001 0011"),
    VlcFromBits("1011"),       VlcFromBits("0010 101"),   VlcFromBits("0010 001"),   VlcFromBits("0001 1101"),
    VlcFromBits("1000 1"),     VlcFromBits("0001 1001"),  VlcFromBits("0001 0101"),  VlcFromBits("0001 0001"),
    VlcFromBits("0011 11"),    VlcFromBits("0000 1111"),  VlcFromBits("0000 1101"),  VlcFromBits("0000 0001 1"),
    VlcFromBits("0111 1"),     VlcFromBits("0000 1011"),  VlcFromBits("0000 0111"),  VlcFromBits("0000 0011 1"),
    VlcFromBits("1010"),       VlcFromBits("0010 100"),   VlcFromBits("0010 000"),   VlcFromBits("0001 1100"),
    VlcFromBits("0011 10"),    VlcFromBits("0000 1110"),  VlcFromBits("0000 1100"),  VlcFromBits("0000 0001 0"),
    VlcFromBits("1000 0"),     VlcFromBits("0001 1000"),  VlcFromBits("0001 0100"),  VlcFromBits("0001 0000"),
    VlcFromBits("0111 0"),     VlcFromBits("0000 1010"),  VlcFromBits("0000 0110"),  VlcFromBits("0000 0011 0"),
    VlcFromBits("1001 0"),     VlcFromBits("0001 1010"),  VlcFromBits("0001 0110"),  VlcFromBits("0001 0010"),
    VlcFromBits("0110 1"),     VlcFromBits("0000 1001"),  VlcFromBits("0000 0101"),  VlcFromBits("0000 0010 1"),
    VlcFromBits("0110 0"),     VlcFromBits("0000 1000"),  VlcFromBits("0000 0100"),  VlcFromBits("0000 0010 0"),
    VlcFromBits("111"),        VlcFromBits("0101 0"),     VlcFromBits("0100 0"),     VlcFromBits("0011 00"),
};

// The index is a magnitude, so a negative value must be made positive before the lookup. Magnitude
// 4 gives 0000 11, which is code 3 with length 6; the leading zeros survive only through the
// length.
const Vlc kMotionCode[17] = {
    VlcFromBits("1"),            VlcFromBits("01"),           VlcFromBits("001"),          VlcFromBits("0001"),
    VlcFromBits("0000 11"),      VlcFromBits("0000 101"),     VlcFromBits("0000 100"),     VlcFromBits("0000 011"),
    VlcFromBits("0000 0101 1"),  VlcFromBits("0000 0101 0"),  VlcFromBits("0000 0100 1"),  VlcFromBits("0000 0100 01"),
    VlcFromBits("0000 0100 00"), VlcFromBits("0000 0011 11"), VlcFromBits("0000 0011 10"), VlcFromBits("0000 0011 01"),
    VlcFromBits("0000 0011 00"),
};

// Sizes 1 and 2 have the shortest codes, two bits, while size 0 takes three. Size 1 is the string
// 00, so a code value of 0 is valid and only the length tells it from an unused entry.
const Vlc kDcSizeLuma[12] = {
    VlcFromBits("100"),       VlcFromBits("00"),          VlcFromBits("01"),         VlcFromBits("101"),
    VlcFromBits("110"),       VlcFromBits("1110"),        VlcFromBits("1111 0"),     VlcFromBits("1111 10"),
    VlcFromBits("1111 110"),  VlcFromBits("1111 1110"),   VlcFromBits("1111 1111 0"), VlcFromBits("1111 1111 1"),
};

// Differs from the luma table from the first entry on, so the table must be chosen by plane: size
// 0 is 00 here but 100 for luma.
const Vlc kDcSizeChroma[12] = {
    VlcFromBits("00"),        VlcFromBits("01"),          VlcFromBits("10"),          VlcFromBits("110"),
    VlcFromBits("1110"),      VlcFromBits("1111 0"),      VlcFromBits("1111 10"),     VlcFromBits("1111 110"),
    VlcFromBits("1111 1110"), VlcFromBits("1111 1111 0"), VlcFromBits("1111 1111 10"), VlcFromBits("1111 1111 11"),
};

// dct_coef_next; (0, 1) as the first coefficient of a non-intra block is "1s"
// instead and is written apart.
constexpr RunLevelCode kDctCoefficientList[] = {
    {0, 1, "11"},             {1, 1, "011"},            {0, 2, "0100"},           {2, 1, "0101"},
    {0, 3, "0010 1"},         {3, 1, "0011 1"},         {4, 1, "0011 0"},         {1, 2, "0001 10"},
    {5, 1, "0001 11"},        {6, 1, "0001 01"},        {7, 1, "0001 00"},        {0, 4, "0000 110"},
    {2, 2, "0000 100"},       {8, 1, "0000 111"},       {9, 1, "0000 101"},       {0, 5, "0010 0110"},
    {0, 6, "0010 0001"},      {1, 3, "0010 0101"},      {3, 2, "0010 0100"},      {10, 1, "0010 0111"},
    {11, 1, "0010 0011"},     {12, 1, "0010 0010"},     {13, 1, "0010 0000"},     {0, 7, "0000 0010 10"},
    {1, 4, "0000 0011 00"},   {2, 3, "0000 0010 11"},   {4, 2, "0000 0011 11"},   {5, 2, "0000 0010 01"},
    {14, 1, "0000 0011 10"},  {15, 1, "0000 0011 01"},  {16, 1, "0000 0010 00"},  {0, 8, "0000 0001 1101"},
    {0, 9, "0000 0001 1000"}, {0, 10, "0000 0001 0011"}, {0, 11, "0000 0001 0000"}, {1, 5, "0000 0001 1011"},
    {2, 4, "0000 0001 0100"}, {3, 3, "0000 0001 1100"}, {4, 3, "0000 0001 0010"}, {6, 2, "0000 0001 1110"},
    {7, 2, "0000 0001 0101"}, {8, 2, "0000 0001 0001"}, {17, 1, "0000 0001 1111"}, {18, 1, "0000 0001 1010"},
    {19, 1, "0000 0001 1001"}, {20, 1, "0000 0001 0111"}, {21, 1, "0000 0001 0110"},
    {0, 12, "0000 0000 1101 0"}, {0, 13, "0000 0000 1100 1"}, {0, 14, "0000 0000 1100 0"}, {0, 15, "0000 0000 1011 1"},
    {1, 6, "0000 0000 1011 0"},  {1, 7, "0000 0000 1010 1"},  {2, 5, "0000 0000 1010 0"},  {3, 4, "0000 0000 1001 1"},
    {5, 3, "0000 0000 1001 0"},  {9, 2, "0000 0000 1000 1"},  {10, 2, "0000 0000 1000 0"}, {22, 1, "0000 0000 1111 1"},
    {23, 1, "0000 0000 1111 0"}, {24, 1, "0000 0000 1110 1"}, {25, 1, "0000 0000 1110 0"}, {26, 1, "0000 0000 1101 1"},
    {0, 16, "0000 0000 0111 11"}, {0, 17, "0000 0000 0111 10"}, {0, 18, "0000 0000 0111 01"}, {0, 19, "0000 0000 0111 00"},
    {0, 20, "0000 0000 0110 11"}, {0, 21, "0000 0000 0110 10"}, {0, 22, "0000 0000 0110 01"}, {0, 23, "0000 0000 0110 00"},
    {0, 24, "0000 0000 0101 11"}, {0, 25, "0000 0000 0101 10"}, {0, 26, "0000 0000 0101 01"}, {0, 27, "0000 0000 0101 00"},
    {0, 28, "0000 0000 0100 11"}, {0, 29, "0000 0000 0100 10"}, {0, 30, "0000 0000 0100 01"}, {0, 31, "0000 0000 0100 00"},
    {0, 32, "0000 0000 0011 000"}, {0, 33, "0000 0000 0010 111"}, {0, 34, "0000 0000 0010 110"},
    {0, 35, "0000 0000 0010 101"}, {0, 36, "0000 0000 0010 100"}, {0, 37, "0000 0000 0010 011"},
    {0, 38, "0000 0000 0010 010"}, {0, 39, "0000 0000 0010 001"}, {0, 40, "0000 0000 0010 000"},
    {1, 8, "0000 0000 0011 111"},  {1, 9, "0000 0000 0011 110"},  {1, 10, "0000 0000 0011 101"},
    {1, 11, "0000 0000 0011 100"}, {1, 12, "0000 0000 0011 011"}, {1, 13, "0000 0000 0011 010"},
    {1, 14, "0000 0000 0011 001"},
    {1, 15, "0000 0000 0001 0011"}, {1, 16, "0000 0000 0001 0010"}, {1, 17, "0000 0000 0001 0001"},
    {1, 18, "0000 0000 0001 0000"}, {6, 3, "0000 0000 0001 0100"},  {11, 2, "0000 0000 0001 1010"},
    {12, 2, "0000 0000 0001 1001"}, {13, 2, "0000 0000 0001 1000"}, {14, 2, "0000 0000 0001 0111"},
    {15, 2, "0000 0000 0001 0110"}, {16, 2, "0000 0000 0001 0101"}, {27, 1, "0000 0000 0001 1111"},
    {28, 1, "0000 0000 0001 1110"}, {29, 1, "0000 0000 0001 1101"}, {30, 1, "0000 0000 0001 1100"},
    {31, 1, "0000 0000 0001 1011"},
};
// Computed here because the array's length is known here; the header declares it without a bound,
// so sizeof cannot be applied to it elsewhere.
const size_t kDctCoefficientListSize = sizeof(kDctCoefficientList) / sizeof(kDctCoefficientList[0]);

const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Must remain the exact inverse of kZigzag, so the two can only be changed together. For example
// kZigzag[3] is 16, row 2 and column 0, and entry 16 here is 3.
const uint8_t kInverseZigzag[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
    3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63,
};

// Not symmetric, so rows and columns cannot be swapped: row 0, column 4 is 26, while row 4, column
// 0 is 22. Code that needs scan order has to go through kZigzag.
const uint16_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83,
};

const uint16_t kDefaultNonIntraMatrix[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
};

// The operands must stay floating-point: 30000.0 / 1001.0 is about 29.97, whereas integer division
// would give 29. Entry 0 is a filler and must not be used as a divisor.
const double kPictureRates[9] = {
    0.0, 24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0, 50.0, 60000.0 / 1001.0, 60.0,
};

// Rows are the frequency u, columns the sample x. Hexadecimal literals state each double exactly,
// and values that are equal on paper differ in their last digits: in row 1, x = 3 ends in 60d and
// x = 4, with the sign reversed, in 608. Tidying them into symmetry would alter the sums and could
// move a rounded coefficient.
const double kDctBasis[8][8] = {
    {0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2,
     0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2},
    {0x1.f6297cff75cbp-2, 0x1.a9b66290ea1a3p-2, 0x1.1c73b39ae68c9p-2, 0x1.8f8b83c69a60dp-4,
     -0x1.8f8b83c69a608p-4, -0x1.1c73b39ae68c6p-2, -0x1.a9b66290ea1a4p-2, -0x1.f6297cff75cbp-2},
    {0x1.d906bcf328d46p-2, 0x1.87de2a6aea964p-3, -0x1.87de2a6aea962p-3, -0x1.d906bcf328d46p-2,
     -0x1.d906bcf328d47p-2, -0x1.87de2a6aea96dp-3, 0x1.87de2a6aea967p-3, 0x1.d906bcf328d44p-2},
    {0x1.a9b66290ea1a3p-2, -0x1.8f8b83c69a608p-4, -0x1.f6297cff75cbp-2, -0x1.1c73b39ae68c8p-2,
     0x1.1c73b39ae68c5p-2, 0x1.f6297cff75cbp-2, 0x1.8f8b83c69a61dp-4, -0x1.a9b66290ea1a2p-2},
    {0x1.6a09e667f3bcdp-2, -0x1.6a09e667f3bccp-2, -0x1.6a09e667f3bcep-2, 0x1.6a09e667f3bcbp-2,
     0x1.6a09e667f3bcep-2, -0x1.6a09e667f3bc5p-2, -0x1.6a09e667f3bc9p-2, 0x1.6a09e667f3bc4p-2},
    {0x1.1c73b39ae68c9p-2, -0x1.f6297cff75cbp-2, 0x1.8f8b83c69a60cp-4, 0x1.a9b66290ea1a5p-2,
     -0x1.a9b66290ea1a2p-2, -0x1.8f8b83c69a602p-4, 0x1.f6297cff75cb2p-2, -0x1.1c73b39ae68c2p-2},
    {0x1.87de2a6aea964p-3, -0x1.d906bcf328d47p-2, 0x1.d906bcf328d44p-2, -0x1.87de2a6aea965p-3,
     -0x1.87de2a6aea971p-3, 0x1.d906bcf328d46p-2, -0x1.d906bcf328d43p-2, 0x1.87de2a6aea95fp-3},
    {0x1.8f8b83c69a60dp-4, -0x1.1c73b39ae68c8p-2, 0x1.a9b66290ea1a5p-2, -0x1.f6297cff75cb2p-2,
     0x1.f6297cff75cbp-2, -0x1.a9b66290ea1a1p-2, 0x1.1c73b39ae68c2p-2, -0x1.8f8b83c69a616p-4},
};
// clang-format on

const MacroblockTypeTable kMacroblockTypeI = TypeTable(kTypeCodesI);
const MacroblockTypeTable kMacroblockTypeP = TypeTable(kTypeCodesP);
// Index 10, forward with pattern, holds code 3, length 4 here but code 1, length 1 in the P table,
// so the lookup must follow the picture type.
const MacroblockTypeTable kMacroblockTypeB = TypeTable(kTypeCodesB);

namespace {

// Turns the printed list into a grid of 32 runs by 41 levels, so that a code is found by indexing
// instead of searching. The row {1, 2, "0001 10"} becomes table[1][2] with code 6, length 6.
// Column 0 stays empty, since no listed pair has level 0.
constexpr CoefficientTable BuildCoefficientTable() {
    CoefficientTable table{};
    // The list reaches the grid's limits exactly with (31, 1) and (0, 40); a larger pair needs
    // kMaxTableRun or kMaxTableLevel raised first.
    for (const RunLevelCode& c : kDctCoefficientList)
        table[c.run][c.level] = VlcFromBits(c.bits);
    return table;
}

}  // namespace

// Run and level must be within the grid before the lookup, since operator[] does not promise a
// check. A pair inside it can still lack a code: (2, 5) has one, (2, 6) has length 0 and needs the
// escape form.
const CoefficientTable kDctCoefficient = BuildCoefficientTable();

}  // namespace refenc
