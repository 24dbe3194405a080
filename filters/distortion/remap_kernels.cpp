#include "filters/distortion/remap_kernels.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "filters/distortion/remap_groups.h"
#include "framework/cpu_features.h"

namespace optifix {

// The plain kernels run on every processor, so they use SSE2 at most, the baseline of
// every build. The weighted sum ((S00 wx0 + S10 wx1) wy0 + (S01 wx0 + S11 wx1) wy1) is
// formed as S00 w00 + S10 w10 + S01 w01 + S11 w11 with wab = wxa * wyb: the same value
// modulo 2^32. The 8-bit formats keep bits 8 ... 15 of it, which depend only on the sum
// modulo 2^16, so they take the products modulo 2^16 and sum with pmaddwd, for any
// weights; Y16 keeps bits 8 ... 23 and is summed in 32 bits, four pixels at a time when
// the weights fit a byte (ordinary maps) and pixel by pixel otherwise.

namespace {

inline uint32_t load16(const uint8_t* p)
{
    uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline void store32(uint8_t* p, uint32_t value)
{
    std::memcpy(p, &value, sizeof value);
}

// Bits 8 ... 15 of four 32-bit sums, as the low bytes of four 32-bit lanes.
inline __m128i byte1(__m128i sums)
{
    return _mm_and_si128(_mm_srli_epi32(sums, 8), _mm_set1_epi32(0xFF));
}

// ---- Y800 ---------------------------------------------------------------------------

inline __m128i y800Group(const uint8_t* src, ptrdiff_t stride, const RemapSource* s,
                         const RemapWeights* w)
{
    // Per pixel the words S00 S10 and S01 S11, inserted straight from memory (pinsrw),
    // pixels 0, 1 and 2, 3 in two registers so that the two chains overlap.
    const uint8_t* t0 = topLeft(src, stride, s[0], 1);
    const uint8_t* t1 = topLeft(src, stride, s[1], 1);
    const uint8_t* t2 = topLeft(src, stride, s[2], 1);
    const uint8_t* t3 = topLeft(src, stride, s[3], 1);
    const __m128i zero = _mm_setzero_si128();
    __m128i samples01 = _mm_insert_epi16(zero, int(load16(t0)), 0);
    __m128i samples23 = _mm_insert_epi16(zero, int(load16(t2)), 0);
    samples01 = _mm_insert_epi16(samples01, int(load16(t0 + stride)), 1);
    samples23 = _mm_insert_epi16(samples23, int(load16(t2 + stride)), 1);
    samples01 = _mm_insert_epi16(samples01, int(load16(t1)), 2);
    samples23 = _mm_insert_epi16(samples23, int(load16(t3)), 2);
    samples01 = _mm_insert_epi16(samples01, int(load16(t1 + stride)), 3);
    samples23 = _mm_insert_epi16(samples23, int(load16(t3 + stride)), 3);
    __m128i halves01 = _mm_madd_epi16(_mm_unpacklo_epi8(samples01, zero), weightProducts(twoEntries(w)));
    __m128i halves23 = _mm_madd_epi16(_mm_unpacklo_epi8(samples23, zero), weightProducts(twoEntries(w + 2)));
    // Pixel p's two halves are lanes 2p, 2p + 1 of halves01 / halves23.
    __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(halves01), _mm_castsi128_ps(halves23), _MM_SHUFFLE(2, 0, 2, 0));
    __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(halves01), _mm_castsi128_ps(halves23), _MM_SHUFFLE(3, 1, 3, 1));
    __m128i sums = _mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd));
    __m128i words = _mm_packs_epi32(byte1(sums), zero);
    return _mm_packus_epi16(words, zero);
}

// ---- Y16 ----------------------------------------------------------------------------

// Any weights: products of 16-bit weights fit 32 bits, and the sum wraps like the
// 32-bit arithmetic it stands for.
inline uint16_t y16Pixel(const uint8_t* src, ptrdiff_t stride, const RemapSource s,
                         const RemapWeights w)
{
    const uint8_t* top = topLeft(src, stride, s, 2);
    const uint8_t* bottom = top + stride;
    const uint32_t w00 = uint32_t(int32_t(w.wx0) * w.wy0), w10 = uint32_t(int32_t(w.wx1) * w.wy0);
    const uint32_t w01 = uint32_t(int32_t(w.wx0) * w.wy1), w11 = uint32_t(int32_t(w.wx1) * w.wy1);
    uint32_t sum = load16(top) * w00 + load16(top + 2) * w10 + load16(bottom) * w01 + load16(bottom + 2) * w11;
    return static_cast<uint16_t>(sum >> 8);
}

// Whether all weights of four entries lie in 0 ... 255, as those of every ordinary map.
inline bool byteSizedWeights(const RemapWeights* w)
{
    __m128i both = _mm_or_si128(twoEntries(w), twoEntries(w + 2));
    __m128i high = _mm_and_si128(both, _mm_set1_epi16(int16_t(0xFF00)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) == 0xFFFF;
}

// Four pixels whose weights lie in 0 ... 255: each product wxa * wyb fits 16 bits
// unsigned, and sample times product is formed exactly in 32 bits from its low and high
// halves.
inline __m128i y16GroupByteWeights(const uint8_t* src, ptrdiff_t stride, const RemapSource* s,
                                   const RemapWeights* w)
{
    __m128i quad[4];  // S00 S10 S01 S11 of each pixel
    for (int p = 0; p < 4; ++p) {
        const uint8_t* top = topLeft(src, stride, s[p], 2);
        uint32_t upper, lower;
        std::memcpy(&upper, top, sizeof upper);
        std::memcpy(&lower, top + stride, sizeof lower);
        quad[p] = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(upper)), _mm_cvtsi32_si128(int32_t(lower)));
    }
    const __m128i samples01 = _mm_unpacklo_epi64(quad[0], quad[1]);
    const __m128i samples23 = _mm_unpacklo_epi64(quad[2], quad[3]);
    const __m128i w01 = weightProducts(twoEntries(w)), w23 = weightProducts(twoEntries(w + 2));
    const __m128i low01 = _mm_mullo_epi16(samples01, w01), high01 = _mm_mulhi_epu16(samples01, w01);
    const __m128i low23 = _mm_mullo_epi16(samples23, w23), high23 = _mm_mulhi_epu16(samples23, w23);
    const __m128i p0 = _mm_unpacklo_epi16(low01, high01), p1 = _mm_unpackhi_epi16(low01, high01);
    const __m128i p2 = _mm_unpacklo_epi16(low23, high23), p3 = _mm_unpackhi_epi16(low23, high23);
    // Sum the four products of each pixel: a transpose by additions.
    __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(p0, p1), _mm_unpackhi_epi32(p0, p1));
    __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(p2, p3), _mm_unpackhi_epi32(p2, p3));
    __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
    // Bits 8 ... 23, packed to 16 bits without saturating.
    __m128i values = _mm_srai_epi32(_mm_slli_epi32(_mm_srli_epi32(sums, 8), 16), 16);
    return _mm_packs_epi32(values, values);
}

// ---- RGB ----------------------------------------------------------------------------

// Two RGB pixels p and q, in 16-bit lanes: channels 0 ... 3 of p, then of q, each
// value's bits 8 ... 15 in bits 0 ... 7 (lane 3 of each pixel is RGB32's fourth byte,
// unused, or a junk value for RGB24). Evaluated as the formula reads, horizontal sums
// first and then the vertical one, modulo 2^16 in 16-bit products: that is enough for
// bits 8 ... 15, for any weights.
template <int bytesPerPixel>
inline __m128i rgbPair(const uint8_t* topP, const uint8_t* topQ, ptrdiff_t stride,
                       const RemapWeights* entries)
{
    const __m128i zero = _mm_setzero_si128();
    // One line of both pixels: the 4-byte columns x of p and of q, then x + 1 of each.
    // RGB24 column x + 1 starts 3 bytes in, so its bytes are moved down first.
    auto columns = [&](const uint8_t* lineP, const uint8_t* lineQ) {
        const __m128i both = loadTwo(lineP, lineQ);
        if (bytesPerPixel == 3) {
            const __m128 next = _mm_castsi128_ps(_mm_srli_epi64(both, 24));
            return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(both), next, _MM_SHUFFLE(2, 0, 2, 0)));
        }
        return _mm_shuffle_epi32(both, _MM_SHUFFLE(3, 1, 2, 0));
    };
    const __m128i upper = columns(topP, topQ);
    const __m128i lower = columns(topP + stride, topQ + stride);
    // Weights spread over the four lanes of each pixel: (p's weight x 4, q's weight x 4).
    const __m128i w = twoEntries(entries);
    const __m128i wx0 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i wx1 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(1, 1, 1, 1)), _MM_SHUFFLE(1, 1, 1, 1));
    const __m128i wy0 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 2, 2, 2));
    const __m128i wy1 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i top = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(upper, zero), wx0),
                                      _mm_mullo_epi16(_mm_unpackhi_epi8(upper, zero), wx1));
    const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(lower, zero), wx0),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(lower, zero), wx1));
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, wy0), _mm_mullo_epi16(bottom, wy1));
    return _mm_srli_epi16(sum, 8);
}

// Four pixels: their 4 x 4 result bytes, channel 3 of each unused.
template <int bytesPerPixel>
inline __m128i rgbGroup(const uint8_t* src, ptrdiff_t stride, const RemapSource* s,
                        const RemapWeights* w)
{
    const __m128i p01 = rgbPair<bytesPerPixel>(topLeft(src, stride, s[0], bytesPerPixel),
                                               topLeft(src, stride, s[1], bytesPerPixel), stride, w);
    const __m128i p23 = rgbPair<bytesPerPixel>(topLeft(src, stride, s[2], bytesPerPixel),
                                               topLeft(src, stride, s[3], bytesPerPixel), stride, w + 2);
    return _mm_packus_epi16(p01, p23);
}

template <int bytesPerPixel>
void remapRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
              const RemapSource* sourceMap, const RemapWeights* weightMap, RowRange rows)
{
    if (!isRemappable(width, height)) return;
    const ptrdiff_t pitch = stride;
    forEachGroup<bytesPerPixel>(src, dst, width, height, pitch, sourceMap, weightMap, rows,
                                [&](const RemapSource* s, const RemapWeights* w, uint8_t* at, int32_t pixelsAfter) {
        __m128i pixels = rgbGroup<bytesPerPixel>(src, pitch, s, w);
        if (bytesPerPixel == 4) {
            // The fourth byte of every pixel keeps what the destination held.
            const __m128i keep = _mm_set1_epi32(int32_t(0xFF000000u));
            __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            pixels = _mm_or_si128(_mm_and_si128(held, keep), _mm_andnot_si128(keep, pixels));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pixels);
        } else {
            // Pixels packed to 3 bytes, two per 8-byte half; each half is stored with 8
            // bytes, whose 2 spare bytes land on the next pixel, written later, except
            // after the line's last pixel, which gets exactly 6 bytes.
            const __m128i first = _mm_set1_epi64x(0x0000000000FFFFFF);
            const __m128i second = _mm_set1_epi64x(0x0000FFFFFF000000);
            pixels = _mm_or_si128(_mm_and_si128(pixels, first),
                                  _mm_and_si128(_mm_srli_epi64(pixels, 8), second));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), pixels);
            const __m128i rest = _mm_srli_si128(pixels, 8);
            if (pixelsAfter == 0) {
                store32(at + 6, uint32_t(_mm_cvtsi128_si32(rest)));
                const uint16_t tail = uint16_t(_mm_extract_epi16(rest, 2));
                std::memcpy(at + 10, &tail, sizeof tail);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 6), rest);
            }
        }
    });
}

}  // namespace

void remapY800(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
               const RemapWeights* weightMap, RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    const ptrdiff_t pitch = src.stride;
    forEachGroup<1>(src.data, dst.data, src.width, src.height, pitch, sourceMap, weightMap, rows,
                    [&](const RemapSource* s, const RemapWeights* w, uint8_t* at, int32_t) {
        store32(at, uint32_t(_mm_cvtsi128_si32(y800Group(src.data, pitch, s, w))));
    });
}

void remapY16(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
              const RemapWeights* weightMap, RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    const ptrdiff_t pitch = src.stride;
    forEachGroup<2>(src.data, dst.data, src.width, src.height, pitch, sourceMap, weightMap, rows,
                    [&](const RemapSource* s, const RemapWeights* w, uint8_t* at, int32_t) {
        if (byteSizedWeights(w)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), y16GroupByteWeights(src.data, pitch, s, w));
            return;
        }
        for (int p = 0; p < 4; ++p) {
            uint16_t value = y16Pixel(src.data, pitch, s[p], w[p]);
            std::memcpy(at + 2 * p, &value, sizeof value);
        }
    });
}

void remapRgb24(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                const RemapWeights* weightMap, RowRange rows)
{
    remapRgb<3>(src.data, dst.data, src.width, src.height, src.stride, sourceMap, weightMap, rows);
}

void remapRgb32(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                const RemapWeights* weightMap, RowRange rows)
{
    remapRgb<4>(src.data, dst.data, src.width, src.height, src.stride, sourceMap, weightMap, rows);
}

namespace {

const RemapForm y800Forms[] = {{"plain", 0, remapY800, 16, false}};
const RemapForm y16Forms[] = {{"plain", 0, remapY16, 16, false}};
const RemapForm rgb24Forms[] = {
    {"plain", 0, remapRgb24, 16, false},
    {"ssse3", CPU_SSSE3, remapRgb24Ssse3, 8, false},
};
const RemapForm rgb32Forms[] = {
    {"plain", 0, remapRgb32, 16, false},
    {"ssse3", CPU_SSSE3, remapRgb32Ssse3, 8, true},
};

}  // namespace

const RemapFormat remapFormats[4] = {
    {"Y800", FOURCC_Y800, 1, y800Forms},
    {"Y16", FOURCC_Y16, 2, y16Forms},
    {"RGB24", FOURCC_RGB3, 3, rgb24Forms},
    {"RGB32", FOURCC_RGB4, 4, rgb32Forms},
};

void remapFrame(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                const RemapWeights* weightMap, uint32_t cpuFeatures, RowRange rows)
{
    const RemapFormat* format = formatOf(remapFormats, src.fourcc);
    if (!format) return;
    formFor(format->forms, cpuFeatures).kernel(dst, src, sourceMap, weightMap, rows);
}

}  // namespace optifix
