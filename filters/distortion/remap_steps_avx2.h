// The AVX2 steps of the compact map's kernels, eight pixels each (four for rgbQuad),
// with the neighbourhoods fetched by scalar loads: the AVX2 forms walk frames with
// them, and the AVX-512 forms take them for the runs their windows do not cover.
// Internal linkage: each unit that includes this builds its own copy for its
// instruction set (AVX2 at least).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "filters/distortion/remap_groups.h"

namespace optifix {

// Eight pixels a step from the compact map: the neighbourhoods fetched 8 bytes of each
// line per pixel for RGB (pixels x and x + 1), 4 for grey, with scalar loads (on the
// processors at hand AVX2's gathers are slower than eight loads each). The weights of
// compact maps lie in 0 ... 16, so the horizontal sums of 8-bit samples fit pmaddubsw,
// and only bits 8 ... 15 of each sum are kept, which depend only on the sum modulo 2^16;
// Y16 takes the products with pmaddwd, its samples less 32768, exactly modulo 2^32.
// Frames narrower than eight pixels go to the four-pixel forms.

namespace {

const int8_t Z = -128;  // pshufb: zero this byte

// The same 16 bytes in both halves.
inline __m256i twice(__m128i lane)
{
    return _mm256_broadcastsi128_si256(lane);
}

// Byte offsets of eight sources (x and y in 16 bits each, one per 32-bit lane) in
// 32-bit lanes. With a stride below 2^15 one pmaddwd forms x * bpp + y * stride.
template <int bytesPerPixel, bool shortStride>
struct EntryOffsets {
    // Short strides: the 16-bit factors bpp, stride in every lane; long ones: the stride.
    __m256i factors;

    explicit EntryOffsets(ptrdiff_t stride)
        : factors(shortStride ? _mm256_set1_epi32(int32_t(uint32_t(bytesPerPixel) | (uint32_t(stride) << 16)))
                              : _mm256_set1_epi32(int32_t(stride)))
    {
    }

    // Eight sources, one in each 32-bit lane.
    __m256i of32(__m256i sources) const
    {
        if (shortStride) return _mm256_madd_epi16(sources, factors);
        const __m256i x = _mm256_and_si256(sources, _mm256_set1_epi32(0xFFFF));
        const __m256i y = _mm256_srli_epi32(sources, 16);
        return _mm256_add_epi32(_mm256_mullo_epi32(y, factors), _mm256_mullo_epi32(x, _mm256_set1_epi32(bytesPerPixel)));
    }
};

// ---- RGB ----------------------------------------------------------------------------

// Four pixels from their entries (4 x 8 bytes at m): per channel (16 bits) the value's
// bits 8 ... 15 in bits 0 ... 7, pixels 0, 1 in the low half, 2, 3 in the high; RGB24
// leaves each pixel's fourth lane 0. The sources are addressed with scalar arithmetic
// and loaded 8 bytes at a time: on the processors at hand that is faster than a gather.
template <int bytesPerPixel>
inline __m256i rgbQuad(const uint8_t* src, ptrdiff_t stride, CompactEntries m)
{
    const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.entries));
    const uint8_t* p0 = topLeft(src, stride, m.source(0), bytesPerPixel);
    const uint8_t* p1 = topLeft(src, stride, m.source(1), bytesPerPixel);
    const uint8_t* p2 = topLeft(src, stride, m.source(2), bytesPerPixel);
    const uint8_t* p3 = topLeft(src, stride, m.source(3), bytesPerPixel);
    const __m256i upper = _mm256_inserti128_si256(_mm256_castsi128_si256(loadTwo(p0, p1)), loadTwo(p2, p3), 1);
    const __m256i lower = _mm256_inserti128_si256(_mm256_castsi128_si256(loadTwo(p0 + stride, p1 + stride)),
                                                  loadTwo(p2 + stride, p3 + stride), 1);
    // Bytes of pixels x and x + 1 side by side, channel by channel.
    const __m256i pairs = twice(bytesPerPixel == 3
                                    ? _mm_setr_epi8(0, 3, 1, 4, 2, 5, Z, Z, 8, 11, 9, 12, 10, 13, Z, Z)
                                    : _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    const __m256i wx = _mm256_shuffle_epi8(entries, twice(_mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 12, 13, 12, 13, 12, 13, 12, 13)));
    const __m256i wy0 = _mm256_shuffle_epi8(entries, twice(_mm_setr_epi8(6, Z, 6, Z, 6, Z, 6, Z, 14, Z, 14, Z, 14, Z, 14, Z)));
    const __m256i wy1 = _mm256_shuffle_epi8(entries, twice(_mm_setr_epi8(7, Z, 7, Z, 7, Z, 7, Z, 15, Z, 15, Z, 15, Z, 15, Z)));
    const __m256i top = _mm256_maddubs_epi16(_mm256_shuffle_epi8(upper, pairs), wx);
    const __m256i bottom = _mm256_maddubs_epi16(_mm256_shuffle_epi8(lower, pairs), wx);
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(top, wy0), _mm256_mullo_epi16(bottom, wy1));
    return _mm256_srli_epi16(sum, 8);
}

// Eight pixels: 4 bytes each (RGB24: the fourth 0), in order.
template <int bytesPerPixel>
inline __m256i rgbGroup(const uint8_t* src, ptrdiff_t stride, CompactEntries m)
{
    const __m256i p0123 = rgbQuad<bytesPerPixel>(src, stride, m);
    const __m256i p4567 = rgbQuad<bytesPerPixel>(src, stride, m.at(4));
    // The pack takes halves in turn: pixels 0 1, 4 5, 2 3, 6 7.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(p0123, p4567), _MM_SHUFFLE(3, 1, 2, 0));
}

// ---- grey ---------------------------------------------------------------------------

// The sources and the weights of eight entries, one per 32-bit lane, in the order 0 1 4
// 5 2 3 6 7 (what a 32-bit shuffle of two loads gives); `inOrder` puts 32-bit results
// back.
struct GreyEntries {
    __m256i sources, weights;

    explicit GreyEntries(CompactEntries m)
    {
        const __m256i* entries = reinterpret_cast<const __m256i*>(m.entries);
        const __m256 first = _mm256_castsi256_ps(_mm256_loadu_si256(entries));
        const __m256 second = _mm256_castsi256_ps(_mm256_loadu_si256(entries + 1));
        sources = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        weights = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
};

// The four samples from each source on its line and the line below: 32 bits each,
// loaded one by one from offsets formed in vector lanes (gathers are slower here).
template <int bytesPerPixel, bool shortStride>
inline void greySamples(const uint8_t* src, ptrdiff_t stride, const GreyEntries& e,
                        const EntryOffsets<bytesPerPixel, shortStride>& offsets, __m256i& upper, __m256i& lower)
{
    const __m256i at = offsets.of32(e.sources);
    alignas(32) uint32_t offset[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offset), at);
    auto load32 = [](const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    auto four = [&](const uint8_t* base, int first) {
        __m128i v = _mm_cvtsi32_si128(load32(base + offset[first]));
        v = _mm_insert_epi32(v, load32(base + offset[first + 1]), 1);
        v = _mm_insert_epi32(v, load32(base + offset[first + 2]), 2);
        return _mm_insert_epi32(v, load32(base + offset[first + 3]), 3);
    };
    upper = _mm256_inserti128_si256(_mm256_castsi128_si256(four(src, 0)), four(src, 4), 1);
    lower = _mm256_inserti128_si256(_mm256_castsi128_si256(four(src + stride, 0)), four(src + stride, 4), 1);
}

template <bool shortStride>
inline __m128i y800Group(const uint8_t* src, ptrdiff_t stride, CompactEntries m,
                         const EntryOffsets<1, shortStride>& offsets)
{
    const GreyEntries e(m);
    __m256i upper, lower;
    greySamples(src, stride, e, offsets, upper, lower);
    // Per pixel the bytes S00 S10 S01 S11, times wx0 wx1 wx0 wx1, then the two sums
    // times wy0 and wy1.
    const __m256i samples = _mm256_blend_epi16(upper, _mm256_slli_epi32(lower, 16), 0xAA);
    const __m256i wx = _mm256_shuffle_epi8(e.weights, twice(_mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13)));
    const __m256i wy = _mm256_shuffle_epi8(e.weights, twice(_mm_setr_epi8(2, Z, 3, Z, 6, Z, 7, Z, 10, Z, 11, Z, 14, Z, 15, Z)));
    const __m256i sums = _mm256_madd_epi16(_mm256_maddubs_epi16(samples, wx), wy);
    // Bits 8 ... 15 of each: pixels 0 1 4 5 in the low half, 2 3 6 7 in the high.
    const __m256i bytes = _mm256_shuffle_epi8(sums, twice(_mm_setr_epi8(1, 5, 9, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z)));
    return _mm_unpacklo_epi16(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
}

// For Y16, from weight bytes (wx0, wx1, wy0, wy1) in each 32-bit lane: 16-bit lanes
// (wx0, wx1) with first = 0, (wy0, wy0) with 2, (wy1, wy1) with 3.
inline __m128i y16WeightBytes(int first)
{
    const int8_t a = int8_t(first), b = int8_t(first == 0 ? 1 : first);
    return _mm_setr_epi8(a, Z, b, Z, int8_t(a + 4), Z, int8_t(b + 4), Z, int8_t(a + 8), Z, int8_t(b + 8), Z,
                         int8_t(a + 12), Z, int8_t(b + 12), Z);
}

template <bool shortStride>
inline __m128i y16Group(const uint8_t* src, ptrdiff_t stride, CompactEntries m,
                        const EntryOffsets<2, shortStride>& offsets)
{
    const GreyEntries e(m);
    __m256i upper, lower;
    greySamples(src, stride, e, offsets, upper, lower);
    const __m256i bias = _mm256_set1_epi16(int16_t(0x8000));
    const __m256i wx = _mm256_shuffle_epi8(e.weights, twice(y16WeightBytes(0)));
    const __m256i wy0 = _mm256_shuffle_epi8(e.weights, twice(y16WeightBytes(2)));
    const __m256i wy1 = _mm256_shuffle_epi8(e.weights, twice(y16WeightBytes(3)));
    const __m256i top = _mm256_mullo_epi16(wx, wy0);     // w00 w10 of each pixel
    const __m256i bottom = _mm256_mullo_epi16(wx, wy1);  // w01 w11
    const __m256i products = _mm256_add_epi32(_mm256_madd_epi16(_mm256_xor_si256(upper, bias), top),
                                              _mm256_madd_epi16(_mm256_xor_si256(lower, bias), bottom));
    const __m256i weightSum = _mm256_madd_epi16(_mm256_add_epi16(top, bottom), _mm256_set1_epi16(1));
    const __m256i sums = _mm256_add_epi32(products, _mm256_slli_epi32(weightSum, 15));
    // Bits 8 ... 23 of each: pixels 0 1 4 5 in the low half, 2 3 6 7 in the high.
    const __m256i words = _mm256_shuffle_epi8(sums, twice(_mm_setr_epi8(1, 2, 5, 6, 9, 10, 13, 14, Z, Z, Z, Z, Z, Z, Z, Z)));
    return _mm_unpacklo_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

}  // namespace

}  // namespace optifix
