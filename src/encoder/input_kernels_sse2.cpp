// SSE2 versions of the input colour conversions: the same integer
// arithmetic as the plain kernels, eight pixels at a time; the columns left
// over go to the plain kernels, so every width gives the plain bytes.
#include "encoder/input_kernels_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

namespace {

// The plain kernels' coefficients (input_kernels.cpp). G's luma weight does
// not fit 16 bits, so it is applied as two halves.
constexpr int16_t kYr = 16843, kYgHalf = 16515, kYb = 6423;
constexpr int16_t kCbR = -9699, kCbG = -19071, kCbB = 28770;
constexpr int16_t kCrR = 28770, kCrG = -24117, kCrB = -4653;

// Sums adjacent 32-bit pairs of `a` and `b`: (a0+a1, a2+a3, b0+b1, b2+b3).
inline __m128i AddPairs(__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// Two BGRX pixels as 16-bit B, G, R, G lanes each, so that one multiply-add
// gives B*kYb + G*kYg/2 and R*kYr + G*kYg/2.
inline __m128i BgrgOf(__m128i bgrx16) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(bgrx16, _MM_SHUFFLE(1, 2, 1, 0)), _MM_SHUFFLE(1, 2, 1, 0));
}

// Luma of four BGRX pixels (16 bytes) as four 32-bit values.
inline __m128i Luma4(__m128i pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(kYb, kYgHalf, kYr, kYgHalf, kYb, kYgHalf, kYr, kYgHalf);
    const __m128i lo = _mm_madd_epi16(BgrgOf(_mm_unpacklo_epi8(pixels, zero)), weights);
    const __m128i hi = _mm_madd_epi16(BgrgOf(_mm_unpackhi_epi8(pixels, zero)), weights);
    const __m128i sum = _mm_add_epi32(AddPairs(lo, hi), _mm_set1_epi32(1 << 15));
    return _mm_add_epi32(_mm_srai_epi32(sum, 16), _mm_set1_epi32(16));
}

// Per-pair sums of B, G, R, X over two pixels of one row: 16-bit lanes
// (b, g, r, x) for pixel pairs 0-1 and 2-3 of four BGRX pixels.
inline __m128i PairSums(__m128i pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(pixels, zero);
    const __m128i hi = _mm_unpackhi_epi8(pixels, zero);
    // lo: p0 p1, hi: p2 p3; add p0+p1 into lanes 0-3 and p2+p3 into 4-7.
    const __m128i first = _mm_unpacklo_epi64(lo, hi);   // p0 p2
    const __m128i second = _mm_unpackhi_epi64(lo, hi);  // p1 p3
    return _mm_add_epi16(first, second);
}

// Cb or Cr of two 2x2 blocks from their (b, g, r, x) sums.
inline __m128i Chroma2(__m128i sums, __m128i weights) { return _mm_madd_epi16(sums, weights); }

inline __m128i FinishChroma(__m128i a, __m128i b) {
    const __m128i sum = _mm_add_epi32(AddPairs(a, b), _mm_set1_epi32(1 << 17));
    return _mm_add_epi32(_mm_srai_epi32(sum, 18), _mm_set1_epi32(128));
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline void Store8(uint8_t* to, __m128i lo32, __m128i hi32) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo32, hi32), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
}

inline void Store4(uint8_t* to, __m128i v32) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v32, v32), _mm_setzero_si128());
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(to, &word, 4);
}

void Rgb32To420Sse2(const uint8_t* top, ptrdiff_t pitch, int width, int height, const Planes420& out) {
    const int whole = width & ~7;
    const __m128i cbWeights = _mm_setr_epi16(kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0);
    const __m128i crWeights = _mm_setr_epi16(kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0);
    for (int y = 0; y < height; y += 2) {
        const uint8_t* row0 = top + pitch * y;
        const uint8_t* row1 = row0 + pitch;
        uint8_t* y0 = out.y + out.yPitch * y;
        uint8_t* y1 = y0 + out.yPitch;
        uint8_t* cb = out.cb + out.cPitch * (y / 2);
        uint8_t* cr = out.cr + out.cPitch * (y / 2);
        for (int x = 0; x < whole; x += 8) {
            const __m128i a0 = Load(row0 + 4 * x), a1 = Load(row0 + 4 * x + 16);
            const __m128i b0 = Load(row1 + 4 * x), b1 = Load(row1 + 4 * x + 16);
            Store8(y0 + x, Luma4(a0), Luma4(a1));
            Store8(y1 + x, Luma4(b0), Luma4(b1));
            const __m128i s0 = _mm_add_epi16(PairSums(a0), PairSums(b0));  // blocks 0, 1
            const __m128i s1 = _mm_add_epi16(PairSums(a1), PairSums(b1));  // blocks 2, 3
            Store4(cb + x / 2, FinishChroma(Chroma2(s0, cbWeights), Chroma2(s1, cbWeights)));
            Store4(cr + x / 2, FinishChroma(Chroma2(s0, crWeights), Chroma2(s1, crWeights)));
        }
    }
}

// Bytes of parity `odd` of 16 packed bytes, as 8 bytes in the low half.
inline __m128i BytesOfParity(__m128i v, bool odd) {
    const __m128i mask = _mm_set1_epi16(0x00FF);
    return odd ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, mask);
}

// The even (`second` false) or odd 16-bit lanes of two vectors, as 8 lanes.
inline __m128i LanesOfParity(__m128i a, __m128i b, bool second) {
    const __m128i mask = _mm_set1_epi32(0xFFFF);
    if (second) {
        a = _mm_srli_epi32(a, 16);
        b = _mm_srli_epi32(b, 16);
    } else {
        a = _mm_and_si128(a, mask);
        b = _mm_and_si128(b, mask);
    }
    // Values fit 15 bits, so the signed pack is exact.
    return _mm_packs_epi32(a, b);
}

// Luma in one parity of the bytes and chroma in the other: the layouts of
// YUY2, UYVY and YVYU. Sixteen pixels a step.
void PackedTo420Sse2(const uint8_t* top, ptrdiff_t pitch, int width, int height, int oy0, int ocb, int oy1, int ocr,
                     const Planes420& out,
                     void (*plain)(const uint8_t*, ptrdiff_t, int, int, int, int, int, int, const Planes420&)) {
    const bool lumaOdd = (oy0 & 1) != 0;
    const int whole = width & ~15;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = top + pitch * y;
        uint8_t* luma = out.y + out.yPitch * y;
        const bool chromaRow = y % 2 == 0;
        uint8_t* cb = out.cb + out.cPitch * (y / 2);
        uint8_t* cr = out.cr + out.cPitch * (y / 2);
        for (int x = 0; x < whole; x += 16) {
            const __m128i v0 = Load(row + 2 * x), v1 = Load(row + 2 * x + 16);
            const __m128i l0 = BytesOfParity(v0, lumaOdd), l1 = BytesOfParity(v1, lumaOdd);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), _mm_packus_epi16(l0, l1));
            if (!chromaRow)
                continue;
            // 16-bit lanes: the chroma bytes at 4k + c and 4k + 2 + c.
            const __m128i c0 = BytesOfParity(v0, !lumaOdd), c1 = BytesOfParity(v1, !lumaOdd);
            const __m128i cbLanes = LanesOfParity(c0, c1, ocb >= 2);
            const __m128i crLanes = LanesOfParity(c0, c1, ocr >= 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), _mm_packus_epi16(cbLanes, cbLanes));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_packus_epi16(crLanes, crLanes));
        }
    }
    if (whole == width)
        return;
    const Planes420 rest{out.y + whole, out.cb + whole / 2, out.cr + whole / 2, out.yPitch, out.cPitch};
    plain(top + 2 * whole, pitch, width - whole, height, oy0, ocb, oy1, ocr, rest);
}

const InputKernels& Plain() {
    static const InputKernels plain = [] {
        InputKernels k;
        InitPlainInputKernels(k);
        return k;
    }();
    return plain;
}

void RgbTo420Sse2(const uint8_t* top, ptrdiff_t pitch, int bpp, int width, int height, const Planes420& out) {
    // Three-byte pixels have no cheap SSE2 gather: they stay plain.
    if (bpp != 4) {
        Plain().rgbTo420(top, pitch, bpp, width, height, out);
        return;
    }
    Rgb32To420Sse2(top, pitch, width, height, out);
    const int whole = width & ~7;
    if (whole == width)
        return;
    const Planes420 rest{out.y + whole, out.cb + whole / 2, out.cr + whole / 2, out.yPitch, out.cPitch};
    Plain().rgbTo420(top + 4 * whole, pitch, bpp, width - whole, height, rest);
}

void PackedTo420Dispatch(const uint8_t* top, ptrdiff_t pitch, int width, int height, int oy0, int ocb, int oy1, int ocr,
                         const Planes420& out) {
    // Luma bytes of both pixels in one parity, the chroma in the other.
    const bool split = (oy0 & 1) == (oy1 & 1) && (ocb & 1) == (ocr & 1) && (oy0 & 1) != (ocb & 1) && oy1 == oy0 + 2 &&
                       (ocb >> 1) != (ocr >> 1);
    if (!split) {
        Plain().packedTo420(top, pitch, width, height, oy0, ocb, oy1, ocr, out);
        return;
    }
    PackedTo420Sse2(top, pitch, width, height, oy0, ocb, oy1, ocr, out, Plain().packedTo420);
}

}  // namespace

void InitSse2InputKernels(InputKernels& kernels) {
    kernels.rgbTo420 = RgbTo420Sse2;
    kernels.packedTo420 = PackedTo420Dispatch;
}

#else

void InitSse2InputKernels(InputKernels&) {}

#endif
