#include "filters/distortion/remap_kernels.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "filters/distortion/remap_groups.h"
#include "framework/cpu_features.h"

namespace optifix {

// The plain kernels run on every processor, so they use SSE2 at most, the baseline of
// every build; each reads either form of the map. The weighted sum ((S00 wx0 + S10 wx1)
// wy0 + (S01 wx0 + S11 wx1) wy1) is formed as S00 w00 + S10 w10 + S01 w01 + S11 w11 with
// wab = wxa * wyb: the same value modulo 2^32. The 8-bit formats keep bits 8 ... 15 of
// it, which depend only on the sum modulo 2^16, so they take the products modulo 2^16
// and sum with pmaddwd, for any weights; Y16 keeps bits 8 ... 23 and is summed in 32
// bits with pmaddwd four pixels at a time where the weights lie in 0 ... 16 (ordinary
// and compact maps), pixel by pixel otherwise.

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

template <class Entries>
inline __m128i y800Group(const uint8_t* src, ptrdiff_t stride, Entries m)
{
    // Per pixel the words S00 S10 and S01 S11, inserted straight from memory (pinsrw),
    // pixels 0, 1 and 2, 3 in two registers so that the two chains overlap.
    const uint8_t* t0 = topLeft(src, stride, m.source(0), 1);
    const uint8_t* t1 = topLeft(src, stride, m.source(1), 1);
    const uint8_t* t2 = topLeft(src, stride, m.source(2), 1);
    const uint8_t* t3 = topLeft(src, stride, m.source(3), 1);
    const __m128i zero = _mm_setzero_si128();
    __m128i samples01 = _mm_insert_epi16(zero, int(load16(t0)), 0);
    __m128i samples23 = _mm_insert_epi16(zero, int(load16(t2)), 0);
    samples01 = _mm_insert_epi16(samples01, int(load16(t0 + stride)), 1);
    samples23 = _mm_insert_epi16(samples23, int(load16(t2 + stride)), 1);
    samples01 = _mm_insert_epi16(samples01, int(load16(t1)), 2);
    samples23 = _mm_insert_epi16(samples23, int(load16(t3)), 2);
    samples01 = _mm_insert_epi16(samples01, int(load16(t1 + stride)), 3);
    samples23 = _mm_insert_epi16(samples23, int(load16(t3 + stride)), 3);
    __m128i halves01 = _mm_madd_epi16(_mm_unpacklo_epi8(samples01, zero), weightProducts(m.weights16(0)));
    __m128i halves23 = _mm_madd_epi16(_mm_unpacklo_epi8(samples23, zero), weightProducts(m.weights16(2)));
    // Pixel p's two halves are lanes 2p, 2p + 1 of halves01 / halves23.
    __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(halves01), _mm_castsi128_ps(halves23), _MM_SHUFFLE(2, 0, 2, 0));
    __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(halves01), _mm_castsi128_ps(halves23), _MM_SHUFFLE(3, 1, 3, 1));
    __m128i sums = _mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd));
    __m128i words = _mm_packs_epi32(byte1(sums), zero);
    return _mm_packus_epi16(words, zero);
}

template <class Entries>
void remapY800Frame(const ImageDesc& dst, const ImageDesc& src, Entries map, RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    const ptrdiff_t pitch = src.stride;
    forEachGroup<1>(src.data, dst.data, src.width, src.height, pitch, map, rows, [&](Entries m, uint8_t* at, int32_t) {
        store32(at, uint32_t(_mm_cvtsi128_si32(y800Group(src.data, pitch, m))));
    });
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

// Whether all weights of four entries lie in 0 ... 16, as those of every ordinary map
// (and of every compact one).
inline bool ordinaryWeights(WideEntries m)
{
    const __m128i w01 = m.weights16(0), w23 = m.weights16(2);
    const __m128i above = _mm_cmpgt_epi16(_mm_max_epi16(w01, w23), _mm_set1_epi16(16));
    const __m128i below = _mm_cmplt_epi16(_mm_min_epi16(w01, w23), _mm_setzero_si128());
    return _mm_movemask_epi8(_mm_or_si128(above, below)) == 0;
}

// Four pixels whose weights lie in 0 ... 16: each product wxa * wyb is at most 256, so
// that pmaddwd forms sample times product in signed 16-bit lanes, exactly modulo 2^32,
// with the samples taken less 32768 and 32768 times the products' sum added back.
template <class Entries>
inline __m128i y16GroupOrdinaryWeights(const uint8_t* src, ptrdiff_t stride, Entries m)
{
    __m128i quad[4];  // S00 S10 S01 S11 of each pixel
    for (int p = 0; p < 4; ++p) {
        const uint8_t* top = topLeft(src, stride, m.source(p), 2);
        uint32_t upper, lower;
        std::memcpy(&upper, top, sizeof upper);
        std::memcpy(&lower, top + stride, sizeof lower);
        quad[p] = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(upper)), _mm_cvtsi32_si128(int32_t(lower)));
    }
    const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
    const __m128i samples01 = _mm_xor_si128(_mm_unpacklo_epi64(quad[0], quad[1]), bias);
    const __m128i samples23 = _mm_xor_si128(_mm_unpacklo_epi64(quad[2], quad[3]), bias);
    const __m128i w01 = weightProducts(m.weights16(0)), w23 = weightProducts(m.weights16(2));
    // Per pixel two halves (S00 w00 + S10 w10, S01 w01 + S11 w11), and the same with
    // every sample 1.
    const __m128i halves01 = _mm_madd_epi16(samples01, w01), halves23 = _mm_madd_epi16(samples23, w23);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i weights01 = _mm_madd_epi16(ones, w01), weights23 = _mm_madd_epi16(ones, w23);
    const __m128i sums01 = _mm_add_epi32(halves01, _mm_slli_epi32(weights01, 15));
    const __m128i sums23 = _mm_add_epi32(halves23, _mm_slli_epi32(weights23, 15));
    const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(sums01), _mm_castsi128_ps(sums23), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(sums01), _mm_castsi128_ps(sums23), _MM_SHUFFLE(3, 1, 3, 1));
    const __m128i sums = _mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd));
    // Bits 8 ... 23, packed to 16 bits without saturating.
    const __m128i values = _mm_srai_epi32(_mm_slli_epi32(_mm_srli_epi32(sums, 8), 16), 16);
    return _mm_packs_epi32(values, values);
}

// ---- RGB ----------------------------------------------------------------------------

// Two RGB pixels p and q, in 16-bit lanes: channels 0 ... 3 of p, then of q, each
// value's bits 8 ... 15 in bits 0 ... 7 (lane 3 of each pixel is RGB32's fourth byte,
// unused, or a junk value for RGB24). Evaluated as the formula reads, horizontal sums
// first and then the vertical one, modulo 2^16 in 16-bit products: that is enough for
// bits 8 ... 15, for any weights. `weights` holds those of p and q as 16-bit lanes.
template <int bytesPerPixel>
inline __m128i rgbPair(const uint8_t* topP, const uint8_t* topQ, ptrdiff_t stride, __m128i w)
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
template <int bytesPerPixel, class Entries>
inline __m128i rgbGroup(const uint8_t* src, ptrdiff_t stride, Entries m)
{
    const __m128i p01 = rgbPair<bytesPerPixel>(topLeft(src, stride, m.source(0), bytesPerPixel),
                                               topLeft(src, stride, m.source(1), bytesPerPixel), stride,
                                               m.weights16(0));
    const __m128i p23 = rgbPair<bytesPerPixel>(topLeft(src, stride, m.source(2), bytesPerPixel),
                                               topLeft(src, stride, m.source(3), bytesPerPixel), stride,
                                               m.weights16(2));
    return _mm_packus_epi16(p01, p23);
}

template <int bytesPerPixel, class Entries>
void remapRgb(const ImageDesc& dst, const ImageDesc& src, Entries map, RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    const ptrdiff_t pitch = src.stride;
    forEachGroup<bytesPerPixel>(src.data, dst.data, src.width, src.height, pitch, map, rows,
                                [&](Entries m, uint8_t* at, int32_t pixelsAfter) {
        __m128i pixels = rgbGroup<bytesPerPixel>(src.data, pitch, m);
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
    remapY800Frame(dst, src, WideEntries{sourceMap, weightMap}, rows);
}

void remapY16(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
              const RemapWeights* weightMap, RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    const ptrdiff_t pitch = src.stride;
    forEachGroup<2>(src.data, dst.data, src.width, src.height, pitch, WideEntries{sourceMap, weightMap}, rows,
                    [&](WideEntries m, uint8_t* at, int32_t) {
        if (ordinaryWeights(m)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), y16GroupOrdinaryWeights(src.data, pitch, m));
            return;
        }
        for (int p = 0; p < 4; ++p) {
            uint16_t value = y16Pixel(src.data, pitch, m.sources[p], m.weights[p]);
            std::memcpy(at + 2 * p, &value, sizeof value);
        }
    });
}

void remapRgb24(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                const RemapWeights* weightMap, RowRange rows)
{
    remapRgb<3>(dst, src, WideEntries{sourceMap, weightMap}, rows);
}

void remapRgb32(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                const RemapWeights* weightMap, RowRange rows)
{
    remapRgb<4>(dst, src, WideEntries{sourceMap, weightMap}, rows);
}

void remapY800Compact(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows)
{
    remapY800Frame(dst, src, CompactEntries{map}, rows);
}

void remapY16Compact(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    const ptrdiff_t pitch = src.stride;
    forEachGroup<2>(src.data, dst.data, src.width, src.height, pitch, CompactEntries{map}, rows,
                    [&](CompactEntries m, uint8_t* at, int32_t) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), y16GroupOrdinaryWeights(src.data, pitch, m));
    });
}

void remapRgb24Compact(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows)
{
    remapRgb<3>(dst, src, CompactEntries{map}, rows);
}

void remapRgb32Compact(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows)
{
    remapRgb<4>(dst, src, CompactEntries{map}, rows);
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

namespace {

// The AVX-512 forms take the AVX2 steps for runs their windows do not cover.
const uint32_t kAvx512 = CPU_SSSE3 | CPU_AVX2 | CPU_AVX512F | CPU_AVX512BW;
const uint32_t kAvx512Vbmi = kAvx512 | CPU_AVX512VBMI;

const CompactRemapForm compactY800Forms[] = {
    {"plain", 0, remapY800Compact, false},
    {"avx2", CPU_AVX2, remapY800CompactAvx2, false},
    {"avx512", kAvx512Vbmi, remapY800CompactAvx512, false},
};
const CompactRemapForm compactY16Forms[] = {
    {"plain", 0, remapY16Compact, false},
    {"avx2", CPU_AVX2, remapY16CompactAvx2, false},
    {"avx512", kAvx512, remapY16CompactAvx512, false},
};
// The RGB forms for AVX2 leave frames narrower than eight pixels to the SSSE3 ones.
const CompactRemapForm compactRgb24Forms[] = {
    {"plain", 0, remapRgb24Compact, false},
    {"ssse3", CPU_SSSE3, remapRgb24CompactSsse3, false},
    {"avx2", CPU_SSSE3 | CPU_AVX2, remapRgb24CompactAvx2, false},
    {"avx512", kAvx512Vbmi, remapRgb24CompactAvx512, false},
};
const CompactRemapForm compactRgb32Forms[] = {
    {"plain", 0, remapRgb32Compact, false},
    {"ssse3", CPU_SSSE3, remapRgb32CompactSsse3, true},
    {"avx2", CPU_SSSE3 | CPU_AVX2, remapRgb32CompactAvx2, true},
    {"avx512", kAvx512Vbmi, remapRgb32CompactAvx512, true},
};

}  // namespace

const CompactRemapFormat compactRemapFormats[4] = {
    {"Y800", FOURCC_Y800, 1, compactY800Forms},
    {"Y16", FOURCC_Y16, 2, compactY16Forms},
    {"RGB24", FOURCC_RGB3, 3, compactRgb24Forms},
    {"RGB32", FOURCC_RGB4, 4, compactRgb32Forms},
};

void remapFrame(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                const RemapWeights* weightMap, uint32_t cpuFeatures, RowRange rows)
{
    const RemapFormat* format = formatOf(remapFormats, src.fourcc);
    if (!format) return;
    formFor(format->forms, cpuFeatures).kernel(dst, src, sourceMap, weightMap, rows);
}

void remapFrame(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, uint32_t cpuFeatures,
                RowRange rows)
{
    const CompactRemapFormat* format = formatOf(compactRemapFormats, src.fourcc);
    if (!format) return;
    formFor(format->forms, cpuFeatures).kernel(dst, src, map, rows);
}

}  // namespace optifix
