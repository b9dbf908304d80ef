// The kernels: every optimised level against the plain kernels on the same
// inputs (extreme patterns first, then random), with guard bytes around every
// output; the inverse DCT's accuracy against a double-precision reference; and
// the worked examples of the quantisers and the prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "refencoder/mpeg12_ref_encoder.h"
#include "refencoder/ref_encoder_kernels.h"
#include "refencoder/ref_encoder_tables.h"

namespace {

using refenc::KernelTable;

// State of the generator below, shared by all the tests here. It starts at a fixed value, so a run
// repeats exactly, but the data a test sees depends on which tests ran before it. It must never be
// 0, because the shifts and exclusive ors would then give 0 for good.
uint32_t g_state = 1;
// A 32-bit xorshift generator. Each step can be undone, so a state other than 0 never becomes 0
// and the result lies in 1..2^32 - 1. From state 1 the first result is 270369: 1 becomes 0x2001,
// the right shift adds nothing, and the last step gives 0x42021.
uint32_t Random() {
    g_state ^= g_state << 13;
    g_state ^= g_state >> 17;
    g_state ^= g_state << 5;
    return g_state;
}

// The optimised levels this machine and build can run, each tested alone.
std::vector<unsigned> Levels() {
    std::vector<unsigned> levels;
    // An empty list makes every loop over the levels run no round at all, so the comparing tests
    // then have nothing to compare.
    if (!refenc::BuildHasOptimisedKernels())
        return levels;
    const unsigned cpu = refenc::DetectCpuFlags();
    if (cpu & refenc::kCpuSse2)
        levels.push_back(refenc::kCpuSse2);
    // The AVX2 level carries the SSE2 flag as well, so its table is built from both sets, while
    // the entry before it leaves AVX2 out even on a processor that has it.
    if (cpu & refenc::kCpuAvx2)
        levels.push_back(refenc::kCpuSse2 | refenc::kCpuAvx2);
    return levels;
}

// The AVX2 bit decides, because the higher level has the SSE2 bit set too.
std::string Name(unsigned level) { return (level & refenc::kCpuAvx2) ? "avx2" : "sse2"; }

// A picture area with guard bytes all around; pointers address the inside.
struct Area {
    // Guard width on each of the four sides, in samples. Coordinates from -32 up to width + 31 or
    // height + 31 therefore still fall inside `bytes`.
    static constexpr int kGuard = 32;
    static constexpr uint8_t kGuardByte = 0xA5;
    int width, height;
    std::vector<uint8_t> bytes;
    Area(int w, int h)
        : width(w), height(h), bytes(static_cast<size_t>((w + 2 * kGuard) * (h + 2 * kGuard)), kGuardByte) {}
    // The pitch includes both side guards: a 16 wide area has 16 + 64 = 80 bytes a row. Areas of
    // the same width share a pitch, which is what lets one pitch argument serve two of them.
    ptrdiff_t stride() const { return width + 2 * kGuard; }
    // For a 16 x 16 area, (0, 0) is byte 32 * 80 + 32 = 2592. The pointer is into the vector, so
    // assigning a vector of another size to `bytes` would invalidate it.
    uint8_t* at(int x, int y) { return bytes.data() + (y + kGuard) * stride() + x + kGuard; }
    // Writes the inside only and leaves the guards alone. Patterns 0 to 3 are black, white, a
    // checkerboard and column stripes; any other number draws random samples and so advances the
    // shared generator.
    void Fill(int pattern) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t v;
                switch (pattern) {
                    case 0:
                        v = 0;
                        break;
                    case 1:
                        v = 255;
                        break;
                    case 2:
                        v = ((x + y) & 1) ? 255 : 0;
                        break;
                    case 3:
                        v = (x & 1) ? 0 : 255;
                        break;
                    default:
                        v = static_cast<uint8_t>(Random());
                        break;
                }
                *at(x, y) = v;
            }
        }
    }
    // Scans the whole buffer, rows and columns counted from the guard's outer corner, so the
    // inside begins at (kGuard, kGuard) here and not at (0, 0) as in at().
    bool GuardsIntact() const {
        for (int y = 0; y < height + 2 * kGuard; ++y)
            for (int x = 0; x < width + 2 * kGuard; ++x) {
                const bool inside = y >= kGuard && y < kGuard + height && x >= kGuard && x < kGuard + width;
                if (!inside && bytes[static_cast<size_t>(y * stride() + x)] != kGuardByte)
                    return false;
            }
        return true;
    }
};

// Doubles as the pattern number that selects random data in Fill and FillCoefficients, whose
// `default` cases it reaches. A new fixed pattern needs a case in both functions, and in the
// switch of the candidates test, before this grows.
constexpr int kPatterns = 4;  // then random
constexpr int kRandomRounds = 300;

TEST(RefEncoderKernels, DistortionMatchesPlain) {
    KernelTable plain;
    refenc::InitKernelsPlain(plain);
    std::string tested;
    for (unsigned level : Levels())
        tested.append(" ").append(Name(level));
    // The log shows which levels were compared, since a run with no levels passes just the same.
    std::printf("optimised kernel levels on this machine:%s\n", tested.empty() ? " none" : tested.c_str());
    for (unsigned level : Levels()) {
        SCOPED_TRACE(Name(level));
        KernelTable fast;
        refenc::InitKernels(fast, level);
        for (int round = 0; round < kPatterns + kRandomRounds; ++round) {
            // The references are one sample wider and higher than the block, because half-sample
            // positions average with the next column and row.
            Area ref(17, 17), cur(16, 16), bwd(17, 17);
            ref.Fill(round < kPatterns ? round : kPatterns);
            // The three blocks take different patterns in the fixed rounds. In round 0 the
            // reference is 0 and the current block 255, which gives the largest SAD there is, 256
            // * 255 = 65280.
            cur.Fill(round < kPatterns ? (round + 1) % kPatterns : kPatterns);
            bwd.Fill(round < kPatterns ? (round + 2) % kPatterns : kPatterns);
            // Kernels take one pitch for both blocks: lay them into one picture.
            Area pic(64, 24);
            // The random fill also covers the gaps between the blocks. The reference lies at
            // columns 0 to 16, the current block at 20 to 35 and the second reference at 40 to 56,
            // so none of them overlap.
            pic.Fill(kPatterns);
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 17; ++x) {
                    *pic.at(x, y) = *ref.at(x, y);
                    *pic.at(40 + x, y) = *bwd.at(x, y);
                }
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    *pic.at(20 + x, y) = *cur.at(x, y);
            const ptrdiff_t s = pic.stride();
            const uint8_t *r = pic.at(0, 0), *c = pic.at(20, 0), *b = pic.at(40, 0);
            // `half` picks the half-sample position: 0 is the full sample, 1 averages with the
            // next column and 3 with the next column, row and diagonal.
            for (int half = 0; half < 4; ++half) {
                // 65536 is above the largest possible SAD of 65280, so this limit never stops the
                // sum early and the result is exact.
                const int32_t full = plain.sad16[half](r, c, s, 65536);
                EXPECT_EQ(fast.sad16[half](r, c, s, 65536), full) << "sad half " << half << " round " << round;
                // Below its limit a SAD is exact; at or above, any partial sum
                // that reached the limit will do.
                const int32_t limit = 1 + static_cast<int32_t>(Random() % 20000);
                // The limit lies in 1..20000. Two unrelated random blocks differ by about 85 a
                // sample, near 21800 in all, so random rounds often pass the limit and the fixed
                // patterns add sums well below it.
                const int32_t p = plain.sad16[half](r, c, s, limit), f = fast.sad16[half](r, c, s, limit);
                if (p < limit)
                    EXPECT_EQ(f, p) << "sad limit " << limit;
                else
                    EXPECT_GE(f, limit) << "sad limit " << limit;
                EXPECT_EQ(fast.sse16[half](r, c, s), plain.sse16[half](r, c, s)) << "sse half " << half;
                // The two references have their own half-sample positions, which makes sixteen
                // combinations for each block.
                for (int bhalf = 0; bhalf < 4; ++bhalf)
                    EXPECT_EQ(fast.sseBi16(r, half, b, bhalf, c, s), plain.sseBi16(r, half, b, bhalf, c, s))
                        << "sse bi " << half << bhalf;
            }
            // The nine refinement SADs around (1, 1) of the reference: its
            // ring reaches column and row 17, which `pic` has.
            int32_t ringPlain[9], ringFast[9];
            plain.sad16Ring(r, c, s, ringPlain);
            fast.sad16Ring(r, c, s, ringFast);
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(ringFast[i], ringPlain[i]) << "ring " << i << " round " << round;
            // Entry 4 is the centre, the full sample at (1, 1), and entry 0 the half-sample
            // position up and left of it, which averages samples (0, 0) to (1, 1). These two tie
            // the ring's order to the plain SADs; comparing the levels alone would accept the same
            // wrong order in both.
            EXPECT_EQ(ringPlain[4], plain.sad16[0](r + s + 1, c, s, 65536));
            EXPECT_EQ(ringPlain[0], plain.sad16[3](r, c, s, 65536));
            EXPECT_EQ(fast.variance16(c, s), plain.variance16(c, s));
            EXPECT_EQ(fast.activity(c, s), plain.activity(c, s));
            // These kernels only read the picture, so its guards must come through unchanged.
            EXPECT_TRUE(pic.GuardsIntact());
        }
    }
}

// The list kernel's winners (the positions whose SAD did not exceed the
// running best) depend on exact SADs only, so every level must find the same
// ones, each with its full SAD.
TEST(RefEncoderKernels, SearchListMatchesPlain) {
    KernelTable plain;
    refenc::InitKernelsPlain(plain);
    for (unsigned level : Levels()) {
        SCOPED_TRACE(Name(level));
        KernelTable fast;
        refenc::InitKernels(fast, level);
        for (int round = 0; round < kPatterns + kRandomRounds; ++round) {
            const int pattern = round < kPatterns ? round : kPatterns;
            // Block positions run over columns 0 to 48 and rows 0 to 32, so the last block ends at
            // column 63 and row 47, the corner of this picture. The current block occupies that
            // same corner.
            Area pic(64, 48);
            pic.Fill(pattern);
            // The current block in the same picture (one pitch), its own pattern.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    *pic.at(48 + x, 32 + y) =
                        round < kPatterns ? static_cast<uint8_t>(255 - *pic.at(x, y)) : static_cast<uint8_t>(Random());
            constexpr int kCount = 60;
            // The first pair of outputs belongs to the plain kernel and the second to the fast
            // one: winning indices and their SADs. Every position may win, so each array has room
            // for all of them.
            int32_t offsets[kCount], pw[kCount], ps[kCount], fw[kCount], fs[kCount];
            uint16_t bounds[kCount];
            for (int i = 0; i < kCount; ++i) {
                // An offset is row * pitch + column. With a pitch of 128, row 2 and column 5 give
                // 261.
                offsets[i] = static_cast<int32_t>((Random() % 33) * pic.stride() + Random() % 49);
                // One bound in three may be anything up to 65280, the largest SAD, and the others
                // stay below 2000. That mixes positions ruled out by their bound with positions
                // whose SAD has to be computed. The bounds are random and say nothing true about
                // the blocks.
                bounds[i] = static_cast<uint16_t>(Random() % 3 == 0 ? Random() % 65281 : Random() % 2000);
            }
            // Every third round starts with no best yet, the others with a random one below 30000
            // that may leave no winner at all.
            const int32_t start = round % 3 == 0 ? 65536 : static_cast<int32_t>(Random() % 30000);
            const uint8_t* cur = pic.at(48, 32);
            const int pn = plain.sad16List(pic.at(0, 0), cur, pic.stride(), offsets, bounds, kCount, start, pw, ps);
            const int fn = fast.sad16List(pic.at(0, 0), cur, pic.stride(), offsets, bounds, kCount, start, fw, fs);
            // The counts must agree before the loop below, because only the first `pn` entries of
            // each output are compared.
            ASSERT_EQ(pn, fn) << "round " << round;
            int32_t best = start;
            for (int n = 0; n < pn; ++n) {
                ASSERT_EQ(pw[n], fw[n]) << "round " << round << " winner " << n;
                ASSERT_EQ(ps[n], fs[n]) << "round " << round << " winner " << n;
                // Each winner's SAD is worked out again by the single-block kernel without an
                // effective limit, so a partial sum in the list would be found even if both levels
                // gave it.
                ASSERT_EQ(ps[n], plain.sad16[0](pic.at(0, 0) + offsets[pw[n]], cur, pic.stride(), 65536));
                // Equality is allowed, so a position that ties with the best also wins and the
                // listed SADs never rise.
                ASSERT_LE(ps[n], best);
                // The bound is held against the best before this win, so `best` may only be
                // updated after this check.
                ASSERT_LE(bounds[pw[n]], best);
                best = ps[n];
            }
            if (start == 65536) {
                // With no best yet (every bound is below it), the first position wins.
                ASSERT_GE(pn, 1);
                EXPECT_EQ(pw[0], 0);
            }
            EXPECT_TRUE(pic.GuardsIntact());
        }
    }
}

TEST(RefEncoderKernels, SearchCandidatesMatchPlain) {
    KernelTable plain;
    refenc::InitKernelsPlain(plain);
    for (unsigned level : Levels()) {
        SCOPED_TRACE(Name(level));
        KernelTable fast;
        refenc::InitKernels(fast, level);
        for (int round = 0; round < kPatterns + kRandomRounds; ++round) {
            // Quadrant sums of 8-bit pictures (0..16320); the kernels read 8
            // rows below and up to 39 sums past a window row's start.
            constexpr int kStride = 48, kRows = 31, kMaxSum = 16320;
            // The lowest window row is 30, and 8 rows below it is row 38 of these 40. The last
            // column, 31, plus 8 gives sum 39, inside the pitch of 48.
            std::vector<uint16_t> sums(kStride * (kRows + 9));
            for (size_t i = 0; i < sums.size(); ++i) {
                switch (round < kPatterns ? round : kPatterns) {
                    case 0:
                        sums[i] = 0;
                        break;
                    case 1:
                        sums[i] = kMaxSum;
                        break;
                    case 2:
                        sums[i] = (i & 1) ? kMaxSum : 0;
                        break;
                    // Neighbouring sums differ by at most 6 here, so the bounds of neighbouring
                    // columns lie close together.
                    case 3:
                        sums[i] = static_cast<uint16_t>(8000 + (i % 7));
                        break;
                    default:
                        sums[i] = static_cast<uint16_t>(Random() % (kMaxSum + 1));
                        break;
                }
            }
            // At most 32 columns, because a row's result is one 32-bit mask. Odd widths make the
            // vector code deal with a part of a register at the end of a row.
            const int columns = 1 + static_cast<int>(Random() % 32), rows = 1 + static_cast<int>(Random() % kRows);
            int32_t own[4];
            // Rounds 0 and 1 set the block's sums as far from the window's as they go, 16320
            // against 0 and the reverse, so each of the four differences is 16320 and the bound is
            // 65280.
            for (int32_t& o : own)
                o = round == 1 ? 0 : (round == 0 ? kMaxSum : static_cast<int32_t>(Random() % (kMaxSum + 1)));
            // The largest bound (4 x 16320) must still pass the absent limit.
            const int32_t limit = round % 5 == 0 ? 65536 : static_cast<int32_t>(Random() % 8000);
            uint32_t a[kRows], b[kRows];
            // A window row takes 32 bounds whatever `columns` is, hence the index 32 * r + i
            // below. The entries from `columns` on are left out of the comparison, since nothing
            // initialises them here.
            uint16_t boundsA[32 * kRows], boundsB[32 * kRows];
            plain.candidates(sums.data(), kStride, rows, columns, own, limit, boundsA, a);
            fast.candidates(sums.data(), kStride, rows, columns, own, limit, boundsB, b);
            for (int r = 0; r < rows; ++r) {
                ASSERT_EQ(a[r], b[r]) << "round " << round << " row " << r << " columns " << columns;
                for (int i = 0; i < columns; ++i)
                    ASSERT_EQ(boundsA[32 * r + i], boundsB[32 * r + i])
                        << "round " << round << " bound " << r << "," << i;
            }
            // With no limit in force every column must pass, which sets the lowest `columns` bits:
            // 5 columns give 31. A full row of 32 is written as ~0u, because shifting a 32-bit 1
            // by 32 is undefined in C++.
            if (round < 2 && limit == 65536) {
                EXPECT_EQ(a[0], columns >= 32 ? ~0u : (1u << columns) - 1);
            }
        }
    }
}

TEST(RefEncoderKernels, PredictionMatchesPlainAndStaysInTheBlock) {
    KernelTable plain;
    refenc::InitKernelsPlain(plain);
    for (unsigned level : Levels()) {
        SCOPED_TRACE(Name(level));
        KernelTable fast;
        refenc::InitKernels(fast, level);
        for (int round = 0; round < kPatterns + kRandomRounds; ++round) {
            const int pattern = round < kPatterns ? round : kPatterns;
            for (int size : {16, 8}) {
                for (int half = 0; half < 4; ++half) {
                    for (bool average : {false, true}) {
                        Area ref(size + 1, size + 1);
                        ref.Fill(pattern);
                        Area a(size, size), b(size, size);
                        // The destination's pattern runs one ahead of the reference's and includes
                        // the random one: pattern 3 is paired with random samples, and random
                        // references with zeros. What is there before the call matters to the
                        // averaging kernels.
                        a.Fill((pattern + 1) % (kPatterns + 1));
                        b.bytes = a.bytes;
                        // Prediction pitch is the picture's: give both the reference's.
                        Area pa(size + 1, size + 1), pb(size + 1, size + 1);
                        pa.Fill(kPatterns);
                        pb.bytes = pa.bytes;
                        // Both destinations get the same block and zeros in the extra column and
                        // row, so a write one sample too far by one level alone shows up as a
                        // difference.
                        for (int y = 0; y <= size; ++y)
                            for (int x = 0; x <= size; ++x)
                                *pa.at(x, y) = *pb.at(x, y) = (x < size && y < size) ? *a.at(x, y) : 0;
                        const refenc::PredictFunc* pt =
                            size == 16 ? (average ? plain.avg16 : plain.put16) : (average ? plain.avg8 : plain.put8);
                        const refenc::PredictFunc* ft =
                            size == 16 ? (average ? fast.avg16 : fast.put16) : (average ? fast.avg8 : fast.put8);
                        pt[half](pa.at(0, 0), ref.at(0, 0), ref.stride());
                        ft[half](pb.at(0, 0), ref.at(0, 0), ref.stride());
                        // Comparing the whole buffers covers the block, the extra column and row
                        // and the guards at once.
                        ASSERT_EQ(pa.bytes, pb.bytes) << "size " << size << " half " << half << " avg " << average;
                    }
                }
            }
        }
    }
}

// Fills a block with values in -range..range - 1, so 256 gives -256..255. `range` is an int
// because 32768, which covers the whole 16 bits, does not fit in an int16_t. Patterns from 4 on
// are random.
void FillCoefficients(int16_t* block, int pattern, int range) {
    for (int i = 0; i < 64; ++i) {
        switch (pattern) {
            case 0:
                block[i] = 0;
                break;
            case 1:
                block[i] = static_cast<int16_t>(range - 1);
                break;
            case 2:
                block[i] = static_cast<int16_t>(-range);
                break;
            case 3:
                block[i] = static_cast<int16_t>((i & 1) ? range - 1 : -range);
                break;
            default:
                block[i] = static_cast<int16_t>(static_cast<int>(Random() % (2 * range)) - range);
                break;
        }
    }
}

// A block between guard words; the kernels must write the 64 inside only.
struct GuardedBlock {
    static constexpr int16_t kGuard = 0x5A5A;
    // Eight guard words, 16 bytes, stand on either side: words 0 to 7 and 72 to 79. Nothing aligns
    // the struct beyond an int16_t, so the kernels cannot count on an aligned block.
    int16_t words[64 + 16];
    GuardedBlock() { std::fill(std::begin(words), std::end(words), kGuard); }
    int16_t* data() { return words + 8; }
    bool Intact() const {
        for (int i = 0; i < 8; ++i)
            if (words[i] != kGuard || words[72 + i] != kGuard)
                return false;
        return true;
    }
};

TEST(RefEncoderKernels, TransformsMatchPlain) {
    KernelTable plain;
    refenc::InitKernelsPlain(plain);
    for (unsigned level : Levels()) {
        SCOPED_TRACE(Name(level));
        KernelTable fast;
        refenc::InitKernels(fast, level);
        // 6004 rounds, far more than in the other tests.
        for (int round = 0; round < kPatterns + 20 * kRandomRounds; ++round) {
            const int pattern = round < kPatterns ? round : kPatterns;
            // Forward: differences of 8-bit samples.
            GuardedBlock a, b;
            FillCoefficients(a.data(), pattern, 256);
            // 128 bytes are the 64 coefficients. The transforms work in place, so each level needs
            // its own copy of the input.
            std::memcpy(b.data(), a.data(), 128);
            plain.fdct(a.data());
            fast.fdct(b.data());
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128)) << "fdct round " << round;
            EXPECT_TRUE(b.Intact());
            // Inverse: dequantised coefficients, and now and then the whole
            // 16-bit range (the vector lanes must wrap like the plain code).
            FillCoefficients(a.data(), pattern, round % 7 == 6 ? 32768 : 2048);
            // The wide range first comes in round 6, so the four fixed patterns keep to
            // -2048..2047.
            std::memcpy(b.data(), a.data(), 128);
            plain.idct(a.data());
            fast.idct(b.data());
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128)) << "idct round " << round;
            EXPECT_TRUE(b.Intact());
            // Only a DC coefficient (the kernels may take a shortcut), from
            // the extremes of 16 bits on.
            std::fill(a.data(), a.data() + 64, int16_t{0});
            const int16_t dcs[] = {-32768, 32767, -1, 1};
            a.data()[0] = round < 4 ? dcs[round] : static_cast<int16_t>(Random());
            std::memcpy(b.data(), a.data(), 128);
            plain.idct(a.data());
            fast.idct(b.data());
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128)) << "idct of a DC, round " << round;
            // Difference and reconstruction of 8 x 8 samples.
            Area src(8, 8), pred(8, 8), out1(8, 8), out2(8, 8);
            src.Fill(pattern);
            pred.Fill((pattern + 1) % (kPatterns + 1));
            GuardedBlock d1, d2;
            plain.diff8(d1.data(), src.at(0, 0), pred.at(0, 0), src.stride());
            fast.diff8(d2.data(), src.at(0, 0), pred.at(0, 0), src.stride());
            ASSERT_EQ(0, std::memcmp(d1.data(), d2.data(), 128));
            EXPECT_TRUE(d2.Intact());
            // Residuals of -256..255 added to samples of 0..255 give -256..510, beyond 8 bits at
            // both ends, so the clipping is exercised both ways.
            FillCoefficients(a.data(), pattern, 256);
            plain.addClip8(out1.at(0, 0), a.data(), pred.at(0, 0), pred.stride());
            fast.addClip8(out2.at(0, 0), a.data(), pred.at(0, 0), pred.stride());
            // The whole buffers are compared, guards included; their untouched bytes start out
            // equal.
            ASSERT_EQ(out1.bytes, out2.bytes);
            EXPECT_TRUE(out2.GuardsIntact());
        }
    }
}

TEST(RefEncoderKernels, QuantisersMatchPlainOverTheirWholeRange) {
    KernelTable plain;
    refenc::InitKernelsPlain(plain);
    for (unsigned level : Levels()) {
        SCOPED_TRACE(Name(level));
        KernelTable fast;
        refenc::InitKernels(fast, level);
        // The 31 even scales from 2 to 62.
        for (int scale = 2; scale <= 62; scale += 2) {
            // Every coefficient value the transform can give, at every position.
            for (int start = -2048; start < 2048; start += 64) {
                int16_t src[64];
                // 37 is odd, so i * 37 modulo 64 takes each value from 0 to 63 once: 0, 37, 10, 47
                // and so on. Each block thus holds 64 neighbouring values in scattered order, and
                // the 64 starts together cover -2048..2047.
                for (int i = 0; i < 64; ++i)
                    src[i] = static_cast<int16_t>(start + ((i * 37) & 63));
                GuardedBlock a, b;
                const bool pa = plain.quantIntra(src, a.data(), 0, refenc::kDefaultIntraMatrix, scale);
                const bool fa = fast.quantIntra(src, b.data(), 0, refenc::kDefaultIntraMatrix, scale);
                ASSERT_EQ(pa, fa);
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128)) << "intra scale " << scale << " from " << start;
                EXPECT_TRUE(b.Intact());
                // Dequantising overwrites the levels in place, so they have to be compared before
                // this point. The non-intra pair below then reuses both blocks as its output.
                plain.dequantIntra(a.data(), 0, refenc::kDefaultIntraMatrix, scale);
                fast.dequantIntra(b.data(), 0, refenc::kDefaultIntraMatrix, scale);
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128));
                // The argument order differs between the calls: this quantiser takes the scale
                // before the matrix, the other three kernels take the matrix first.
                const bool pn = plain.quantNonIntra(src, a.data(), scale, refenc::kDefaultNonIntraMatrix);
                const bool fn = fast.quantNonIntra(src, b.data(), scale, refenc::kDefaultNonIntraMatrix);
                ASSERT_EQ(pn, fn);
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128)) << "non-intra scale " << scale;
                plain.dequantNonIntra(a.data(), refenc::kDefaultNonIntraMatrix, scale);
                fast.dequantNonIntra(b.data(), refenc::kDefaultNonIntraMatrix, scale);
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128));
                EXPECT_TRUE(b.Intact());
            }
            // Extreme and random 16-bit inputs, quantised values of any size.
            for (int round = 0; round < kPatterns + 50; ++round) {
                int16_t src[64];
                FillCoefficients(src, round < kPatterns ? round : kPatterns, 32768);
                GuardedBlock a, b;
                ASSERT_EQ(plain.quantIntra(src, a.data(), 0, refenc::kDefaultIntraMatrix, scale),
                          fast.quantIntra(src, b.data(), 0, refenc::kDefaultIntraMatrix, scale));
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128));
                ASSERT_EQ(plain.quantNonIntra(src, a.data(), scale, refenc::kDefaultNonIntraMatrix),
                          fast.quantNonIntra(src, b.data(), scale, refenc::kDefaultNonIntraMatrix));
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128));
                // The dequantisers get the raw 16-bit values here, not a quantiser's output, so
                // that large levels test their overflow and saturation. They work in place, so
                // both blocks are loaded again before the intra pair.
                std::memcpy(a.data(), src, 128);
                std::memcpy(b.data(), src, 128);
                plain.dequantNonIntra(a.data(), refenc::kDefaultNonIntraMatrix, scale);
                fast.dequantNonIntra(b.data(), refenc::kDefaultNonIntraMatrix, scale);
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128));
                std::memcpy(a.data(), src, 128);
                std::memcpy(b.data(), src, 128);
                plain.dequantIntra(a.data(), 0, refenc::kDefaultIntraMatrix, scale);
                fast.dequantIntra(b.data(), 0, refenc::kDefaultIntraMatrix, scale);
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 128));
            }
        }
    }
}

// The inverse DCT against the double-precision reference with the IEEE 1180
// procedure: random sample blocks in (-L, H), their exact forward transform
// rounded and clipped to 12 bits, then both inverses (the reference's rounded
// and clipped to 9 bits). Overall limits as libavcodec's dct test applies them
// (peak 1, mean square 0.02, mean 0.0015), and the per-position ones of IEEE
// 1180 (mean square 0.06, mean 0.015).
// out = C in C^T (forward) or C^T in C (inverse), in double precision.
void Separable(const double (&c)[8][8], const double* in, double* tmp, double* out, bool inverse) {
    // The rows come first, leaving in C^T (or in C for the inverse) in `tmp`. That buffer must not
    // overlap `in` or `out`, since both passes go on reading their input while they write.
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            double s = 0;
            for (int j = 0; j < 8; ++j)
                s += (inverse ? c[j][k] : c[k][j]) * in[r * 8 + j];
            tmp[r * 8 + k] = s;
        }
    // The columns follow. A flat block of 127 shows the scale: the rows give 127 * 8 * sqrt(1/8) =
    // 359.2 in column 0, and the columns turn that into 127 * 8 = 1016.
    for (int k = 0; k < 8; ++k)
        for (int col = 0; col < 8; ++col) {
            double s = 0;
            for (int j = 0; j < 8; ++j)
                s += (inverse ? c[j][k] : c[k][j]) * tmp[j * 8 + col];
            out[k * 8 + col] = s;
        }
}

TEST(RefEncoderKernels, InverseDctMeetsIeee1180) {
    KernelTable plain;
    refenc::InitKernelsPlain(plain);
    // Row u holds the cosine of frequency u over the eight samples. The factors sqrt(1/8) and 1/2
    // make the matrix orthonormal, so its transpose is its inverse and Separable needs only the
    // one matrix.
    double c[8][8];
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            c[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * std::numbers::pi / 16.0);
    struct Range {
        int low, high;
        int sign;
    };
    // The sign turns each sample round, so the last three ranges are the first three mirrored:
    // -256..255 becomes -255..256.
    const Range ranges[] = {{-256, 255, 1}, {-5, 5, 1}, {-300, 300, 1}, {-256, 255, -1}, {-5, 5, -1}, {-300, 300, -1}};
    for (const Range& range : ranges) {
        SCOPED_TRACE(::testing::Message() << "range " << range.low << ".." << range.high << " sign " << range.sign);
        // Every range starts from the same seed, so the results do not depend on the tests that
        // ran before or on the order of the ranges.
        g_state = 0x12345678;
        double positionSquared[64] = {}, positionSum[64] = {};
        int peak = 0;
        constexpr int kBlocks = 10000;
        for (int n = 0; n < kBlocks; ++n) {
            double samples[64];
            for (int i = 0; i < 64; ++i)
                samples[i] =
                    range.sign *
                    (range.low + static_cast<int>(Random() % static_cast<uint32_t>(range.high - range.low + 1)));
            double rows[64], exact[64];
            Separable(c, samples, rows, exact, false);
            int16_t coefficients[64];
            // The clip matters for the wide ranges: a flat block of 300 has a DC of 2400, cut to
            // 2047, while a flat -256 gives -2048 and just fits.
            for (int i = 0; i < 64; ++i)
                coefficients[i] = static_cast<int16_t>(std::clamp(std::round(exact[i]), -2048.0, 2047.0));
            int16_t test[64];
            std::memcpy(test, coefficients, sizeof test);
            // Only the plain kernel is measured. The optimised ones must match it bit for bit in
            // TransformsMatchPlain, so the result carries over to them.
            plain.idct(test);
            double input[64], inverse[64];
            for (int i = 0; i < 64; ++i)
                input[i] = coefficients[i];
            // The reference starts from the same rounded coefficients as the kernel, so the error
            // is that of the inverse alone and not of rounding the coefficients.
            Separable(c, input, rows, inverse, true);
            for (int i = 0; i < 64; ++i) {
                const int reference = static_cast<int>(std::clamp(std::round(inverse[i]), -256.0, 255.0));
                // The kernel's output is taken as it stands, while the reference is clipped to
                // -256..255. To stay within the peak error for samples up to 300, the kernel has
                // to limit its own output to 9 bits.
                const int error = test[i] - reference;
                peak = std::max(peak, std::abs(error));
                positionSquared[i] += error * error;
                positionSum[i] += error;
            }
        }
        double squared = 0, sum = 0;
        for (int i = 0; i < 64; ++i) {
            // With errors of at most 1, this allows 600 wrong results in 10000 blocks at one
            // position, and the next limit a surplus of 150 in one direction.
            EXPECT_LE(positionSquared[i] / kBlocks, 0.06) << "position " << i;
            EXPECT_LE(std::fabs(positionSum[i] / kBlocks), 0.015) << "position " << i;
            squared += positionSquared[i];
            sum += positionSum[i];
        }
        EXPECT_LE(peak, 1);
        // Over all 640000 samples that is 12800 errors of 1, and the mean below allows a surplus
        // of 960 in one direction.
        EXPECT_LE(squared / (64.0 * kBlocks), 0.02);
        EXPECT_LE(std::fabs(sum / (64.0 * kBlocks)), 0.0015);
    }
}

TEST(RefEncoderKernels, InverseDctOfZerosIsZero) {
    KernelTable plain;
    refenc::InitKernelsPlain(plain);
    int16_t block[64] = {};
    // The accuracy limits would let a stray 1 pass now and then; an empty block has to be exact.
    plain.idct(block);
    for (int16_t v : block)
        EXPECT_EQ(v, 0);
}

// The block writers gather a block's codes before writing them: the bits must
// be those of writing each element with WriteRunLevel, for table codes,
// escapes on both sides of +-127, full blocks, and levels the stream cannot
// carry (which also leave the message).
TEST(RefEncoderKernels, BlockWritersMatchElementByElement) {
    struct Output {
        // The encoder must be declared before the writer, which is built with its address. Copying
        // an Output would leave the copy's writer tied to the first encoder.
        CMPEG12RefEncoder encoder;
        CMPEG12RefEncoderHDR hdr{&encoder};
        // 1024 bytes leave 128 bits for each of the 64 coefficients, far more than a code needs.
        std::vector<uint8_t> bytes = std::vector<uint8_t>(1024, 0);
        Output() { hdr.Point(bytes.data(), bytes.size()); }
        // Alignment adds padding bits, so BitCount has to be compared before this is called.
        std::vector<uint8_t> Finish() {
            hdr.AlignToByte();
            return std::vector<uint8_t>(bytes.begin(), bytes.begin() + hdr.ByteCount());
        }
    };
    // In the standard coefficient table the codes end at level 40 for run 0 and at level 18 for
    // run 1, so 41 and 19 are the first that need an escape there.
    const int16_t levels[] = {1, -1, 2, 40, -40, 41, 127, -127, 128, -128, 255, -255, 5, -6, 18, 19};
    for (int round = 0; round < 400; ++round) {
        int16_t block[64] = {};
        // Every fourth round fills the block. The others place up to 11 values, perhaps on the
        // same spot twice, and with 0 the block stays empty.
        const int fill = round % 4 == 0 ? 64 : static_cast<int>(Random() % 12);
        for (int n = 0; n < fill; ++n) {
            const int at = fill == 64 ? n : static_cast<int>(Random() % 64);
            block[at] = Random() % 3 == 0 ? static_cast<int16_t>(static_cast<int>(Random() % 511) - 255)
                                          : levels[Random() % std::size(levels)];
            if (block[at] == 0)
                block[at] = 1;
        }
        // Eight of the 400 rounds, none of them a full block. The position skips scan index 0,
        // because an intra block's DC is written by another path.
        const bool outOfRange = round % 50 == 7;
        if (outOfRange)
            block[refenc::kZigzag[1 + Random() % 63]] = static_cast<int16_t>(Random() % 2 ? 300 : -1000);
        for (bool intra : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << (intra ? " intra" : " non-intra"));
            Output whole, elements;
            if (intra)
                whole.hdr.WriteIntraBlock(1, block);
            else
                whole.hdr.WriteNonIntraBlock(block);
            // Scan index of the last coefficient written. An intra block's DC already holds index
            // 0; a non-intra block starts at -1, so that a coefficient at index 0 has run 0.
            int previous = intra ? 0 : -1;
            if (intra)
                elements.hdr.WriteDcDifference(1, block[0]);
            for (int i = intra ? 1 : 0; i < 64; ++i) {
                const int level = block[refenc::kZigzag[i]];
                if (level == 0)
                    continue;
                // The run counts the zeros since the last coefficient: indices 0 and 3 give 3 - 0
                // - 1 = 2.
                const int run = i - previous - 1;
                // A non-intra block that opens with run 0 and level 1 or -1 has a short code of
                // its own, binary 10 or 11. Binary 10 is also the end of block, which is why the
                // short form holds for the first coefficient only.
                if (!intra && previous < 0 && run == 0 && (level == 1 || level == -1))
                    elements.hdr.WriteBits(2, level < 0 ? 3 : 2);
                else
                    elements.hdr.WriteRunLevel(run, level);
                previous = i;
            }
            elements.hdr.WriteBits(2, 2);
            EXPECT_EQ(whole.hdr.BitCount(), elements.hdr.BitCount());
            EXPECT_STREQ(whole.encoder.MessageText(), elements.encoder.MessageText());
            // The levels up to 255 either way must leave no message, and the one level out of
            // range must leave one.
            EXPECT_EQ(outOfRange, whole.encoder.MessageText()[0] != '\0');
            ASSERT_EQ(whole.Finish(), elements.Finish());
        }
    }
}

TEST(RefEncoderKernels, WorkedQuantiserExamples) {
    KernelTable k;
    refenc::InitKernelsPlain(k);
    // m = 2, w = 16: a non-intra coefficient 16 quantises to (512 + 8) / 16 = 32,
    // 32 / 4 = 8, and dequantises to (17 * 16 * 2) / 32 = 17 (odd, kept).
    int16_t src[64] = {}, q[64];
    src[5] = 16;
    // The result is true here, where one coefficient survives quantisation.
    EXPECT_TRUE(k.quantNonIntra(src, q, 2, refenc::kDefaultNonIntraMatrix));
    EXPECT_EQ(q[5], 8);
    k.dequantNonIntra(q, refenc::kDefaultNonIntraMatrix, 2);
    EXPECT_EQ(q[5], 17);
    // An intra AC coefficient that would quantise to 300 is clipped to 255:
    // w = 16 at positions 1 and 8, m = 2: (32x + 8) / 16 = 2x, (2x + 2) / 4 =
    // 300 at x = 599.
    std::memset(src, 0, sizeof src);
    src[1] = 599;
    src[8] = -599;
    k.quantIntra(src, q, 0, refenc::kDefaultIntraMatrix, 2);
    EXPECT_EQ(q[1], 255);
    // The clip is symmetric: the lower end is -255, not -256.
    EXPECT_EQ(q[8], -255);
    // Even dequantised values move one step toward zero: 2 * 16 * 2 / 16 = 4 -> 3.
    int16_t d[64] = {};
    d[1] = 2;
    // The standard default intra matrix has 19 at position 2, so the value is 2 * 19 * 2 / 16 =
    // 4.75, cut to 4 and then moved to 3 like its neighbour.
    d[2] = -2;
    k.dequantIntra(d, 0, refenc::kDefaultIntraMatrix, 2);
    EXPECT_EQ(d[1], 3);
    EXPECT_EQ(d[2], -3);
}

TEST(RefEncoderKernels, FlatIntraBlocksRoundTrip) {
    KernelTable k;
    refenc::InitKernelsPlain(k);
    struct Case {
        int sample;
        int dc, q, dequantised, reconstructed;
    };
    // Intra blocks are transformed from source - 128 and rebuilt onto 128.
    for (const Case& c : {Case{128, 0, 0, 0, 128}, Case{255, 1016, 127, 1016, 255}}) {
        int16_t block[64];
        for (int16_t& v : block)
            v = static_cast<int16_t>(c.sample - 128);
        k.fdct(block);
        EXPECT_EQ(block[0], c.dc);
        for (int i = 1; i < 64; ++i)
            EXPECT_EQ(block[i], 0);
        // Source and destination are the same block, so the plain quantiser has to read each
        // coefficient before it overwrites it.
        k.quantIntra(block, block, 0, refenc::kDefaultIntraMatrix, 8);
        EXPECT_EQ(block[0], c.q);
        k.dequantIntra(block, 0, refenc::kDefaultIntraMatrix, 8);
        EXPECT_EQ(block[0], c.dequantised);
        k.idct(block);
        uint8_t pred[64], out[64];
        std::memset(pred, 128, sizeof pred);
        k.addClip8(out, block, pred, 8);
        for (uint8_t v : out)
            EXPECT_EQ(v, c.reconstructed);
    }
}

TEST(RefEncoderKernels, HalfSamplePredictionRoundsUp) {
    KernelTable k;
    refenc::InitKernelsPlain(k);
    // Four reference samples 10, 11, 12, 14: (47 + 2) >> 2 = 12; two: (10 + 11 + 1) >> 1 = 11.
    uint8_t ref[17 * 17];
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x)
            ref[y * 17 + x] = static_cast<uint8_t>(10 + (x & 1) + 2 * (y & 1) + (x & y & 1));
    uint8_t dst[17 * 17] = {};
    // Rounding down would give 47 >> 2 = 11, so the expected 12 shows that the rounding term is
    // there.
    k.put16[3](dst, ref, 17);
    EXPECT_EQ(dst[0], 12);
    k.put16[1](dst, ref, 17);
    // This 11 is also what the averaging call below finds in the destination.
    EXPECT_EQ(dst[0], 11);
    // Averaging with what is there rounds up too: (11 + 12 + 1) >> 1 = 12.
    k.avg16[3](dst, ref, 17);
    EXPECT_EQ(dst[0], 12);
}

}  // namespace
