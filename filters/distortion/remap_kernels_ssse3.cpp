// Compiled with -mssse3: only intrinsics and internal helpers here, so that no code
// built for SSSE3 can stand in for a baseline function.
#include <tmmintrin.h>

#include <cstddef>
#include <cstring>

#include "filters/distortion/remap_groups.h"
#include "filters/distortion/remap_kernels.h"

namespace optifix {

// Only bits 8 ... 15 of each weighted sum are kept, and those depend only on the sum
// modulo 2^16. So any evaluation modulo 2^16 gives the same bytes: groups of ordinary
// maps (small x weights) are summed horizontally with pmaddubsw, then vertically with
// 16-bit products; any other group forms the four products wx * wy once and takes each
// channel as a dot product of the four neighbours with them (pmaddwd, exact in 32 bits).

namespace {

const int8_t Z = -128;  // pshufb: zero this byte

// Pixels x and x + 1 of one line, 8 bytes loaded, to 16-bit lanes as
// (x.c0, x+1.c0, x.c1, x+1.c1, ...); RGB24 leaves the last two lanes 0.
inline __m128i interleaveRgb24()
{
    return _mm_setr_epi8(0, Z, 3, Z, 1, Z, 4, Z, 2, Z, 5, Z, Z, Z, Z, Z);
}

inline __m128i interleaveRgb32()
{
    return _mm_setr_epi8(0, Z, 4, Z, 1, Z, 5, Z, 2, Z, 6, Z, 3, Z, 7, Z);
}

// For two entries: per entry the 32-bit pairs (w00, w10) and (w01, w11) of the
// weights' low bytes, modulo 2^16.
inline __m128i lowByteWeightProducts(WideEntries m, int32_t n)
{
    return weightProducts(_mm_and_si128(m.weights16(n), _mm_set1_epi16(0x00FF)));
}

// The channel sums of one pixel, one per 32-bit lane.
template <int bytesPerPixel>
inline __m128i pixelSums(const uint8_t* src, ptrdiff_t stride, const RemapSource& entry,
                         __m128i topWeights, __m128i bottomWeights, __m128i interleave)
{
    const uint8_t* top = topLeft(src, stride, entry, bytesPerPixel);
    __m128i upper = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)),
                                     interleave);
    __m128i lower = _mm_shuffle_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + stride)), interleave);
    return _mm_add_epi32(_mm_madd_epi16(upper, topWeights), _mm_madd_epi16(lower, bottomWeights));
}

// Four destination pixels from entries 0 ... 3, for any weights: for RGB32 16 bytes,
// for RGB24 12 bytes followed by 4 zero bytes.
template <int bytesPerPixel>
inline __m128i remapGroupAnyWeights(const uint8_t* src, ptrdiff_t stride, WideEntries m)
{
    const RemapSource* sources = m.sources;
    const __m128i interleave = bytesPerPixel == 3 ? interleaveRgb24() : interleaveRgb32();
    const __m128i w01 = lowByteWeightProducts(m, 0);
    const __m128i w23 = lowByteWeightProducts(m, 2);
    __m128i s0 = pixelSums<bytesPerPixel>(src, stride, sources[0],
                                          _mm_shuffle_epi32(w01, _MM_SHUFFLE(0, 0, 0, 0)),
                                          _mm_shuffle_epi32(w01, _MM_SHUFFLE(1, 1, 1, 1)), interleave);
    __m128i s1 = pixelSums<bytesPerPixel>(src, stride, sources[1],
                                          _mm_shuffle_epi32(w01, _MM_SHUFFLE(2, 2, 2, 2)),
                                          _mm_shuffle_epi32(w01, _MM_SHUFFLE(3, 3, 3, 3)), interleave);
    __m128i s2 = pixelSums<bytesPerPixel>(src, stride, sources[2],
                                          _mm_shuffle_epi32(w23, _MM_SHUFFLE(0, 0, 0, 0)),
                                          _mm_shuffle_epi32(w23, _MM_SHUFFLE(1, 1, 1, 1)), interleave);
    __m128i s3 = pixelSums<bytesPerPixel>(src, stride, sources[3],
                                          _mm_shuffle_epi32(w23, _MM_SHUFFLE(2, 2, 2, 2)),
                                          _mm_shuffle_epi32(w23, _MM_SHUFFLE(3, 3, 3, 3)), interleave);
    // Byte 1 of each channel sum, pixel after pixel.
    if (bytesPerPixel == 3) {
        s0 = _mm_shuffle_epi8(s0, _mm_setr_epi8(1, 5, 9, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z));
        s1 = _mm_shuffle_epi8(s1, _mm_setr_epi8(Z, Z, Z, 1, 5, 9, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z));
        s2 = _mm_shuffle_epi8(s2, _mm_setr_epi8(Z, Z, Z, Z, Z, Z, 1, 5, 9, Z, Z, Z, Z, Z, Z, Z));
        s3 = _mm_shuffle_epi8(s3, _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, 5, 9, Z, Z, Z, Z));
    } else {
        s0 = _mm_shuffle_epi8(s0, _mm_setr_epi8(1, 5, 9, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z));
        s1 = _mm_shuffle_epi8(s1, _mm_setr_epi8(Z, Z, Z, Z, 1, 5, 9, 13, Z, Z, Z, Z, Z, Z, Z, Z));
        s2 = _mm_shuffle_epi8(s2, _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, 1, 5, 9, 13, Z, Z, Z, Z));
        s3 = _mm_shuffle_epi8(s3, _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, 5, 9, 13));
    }
    return _mm_or_si128(_mm_or_si128(s0, s1), _mm_or_si128(s2, s3));
}

// Whether the low bytes of all x weights of four entries are below 64. Then each pair
// of unsigned samples times x weights sums to at most 255 x 126, so pmaddubsw forms the
// horizontal sums exactly, and the vertical step keeps 16 bits like the general path.
// Maps of the dialog ranges have weights of 0 ... 16 only.
inline bool smallHorizontalWeights(WideEntries m)
{
    __m128i w = _mm_or_si128(m.weights16(0), m.weights16(2));
    const __m128i xLowBytesHighBits = _mm_setr_epi16(0xC0, 0xC0, 0, 0, 0xC0, 0xC0, 0, 0);
    __m128i offending = _mm_and_si128(w, xLowBytesHighBits);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(offending, _mm_setzero_si128())) == 0xFFFF;
}

// The weights of two entries spread for remapPairSmallWeights: the low bytes of (wx0,
// wx1) repeated over each pixel's channel byte pairs, and wy0 and wy1 as 16-bit lanes
// over its channels; from 16-bit weights or from compact entries' bytes.
struct SpreadWeights {
    __m128i wx, wy0, wy1;
};

inline SpreadWeights spreadWeights(WideEntries m, int32_t n)
{
    const __m128i w = m.weights16(n);
    return {_mm_shuffle_epi8(w, _mm_setr_epi8(0, 2, 0, 2, 0, 2, 0, 2, 8, 10, 8, 10, 8, 10, 8, 10)),
            _mm_shuffle_epi8(w, _mm_setr_epi8(4, Z, 4, Z, 4, Z, 4, Z, 12, Z, 12, Z, 12, Z, 12, Z)),
            _mm_shuffle_epi8(w, _mm_setr_epi8(6, Z, 6, Z, 6, Z, 6, Z, 14, Z, 14, Z, 14, Z, 14, Z))};
}

inline SpreadWeights spreadWeights(CompactEntries m, int32_t n)
{
    const __m128i e = m.two(n);
    return {_mm_shuffle_epi8(e, _mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 12, 13, 12, 13, 12, 13, 12, 13)),
            _mm_shuffle_epi8(e, _mm_setr_epi8(6, Z, 6, Z, 6, Z, 6, Z, 14, Z, 14, Z, 14, Z, 14, Z)),
            _mm_shuffle_epi8(e, _mm_setr_epi8(7, Z, 7, Z, 7, Z, 7, Z, 15, Z, 15, Z, 15, Z, 15, Z))};
}

// Two pixels n and n + 1 with small x weights: per channel lane (16 bits) their value
// bits 8 ... 15, in bits 0 ... 7; RGB24 leaves lanes 3 and 7 zero.
template <int bytesPerPixel, class Entries>
inline __m128i remapPairSmallWeights(const uint8_t* src, ptrdiff_t stride, Entries m, int32_t n)
{
    const uint8_t* topP = topLeft(src, stride, m.source(n), bytesPerPixel);
    const uint8_t* topQ = topLeft(src, stride, m.source(n + 1), bytesPerPixel);
    __m128i upper = loadTwo(topP, topQ);
    __m128i lower = loadTwo(topP + stride, topQ + stride);
    // Bytes of pixels x and x + 1 side by side, channel by channel.
    const __m128i pairs = bytesPerPixel == 3
        ? _mm_setr_epi8(0, 3, 1, 4, 2, 5, Z, Z, 8, 11, 9, 12, 10, 13, Z, Z)
        : _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    upper = _mm_shuffle_epi8(upper, pairs);
    lower = _mm_shuffle_epi8(lower, pairs);
    const SpreadWeights w = spreadWeights(m, n);
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_maddubs_epi16(upper, w.wx), w.wy0),
                                _mm_mullo_epi16(_mm_maddubs_epi16(lower, w.wx), w.wy1));
    return _mm_srli_epi16(sum, 8);
}

// Four pixels whose x weights pmaddubsw takes exactly: for RGB32 16 bytes, for RGB24
// 12 bytes followed by 4 zero bytes.
template <int bytesPerPixel, class Entries>
inline __m128i remapGroupSmallWeights(const uint8_t* src, ptrdiff_t stride, Entries m)
{
    __m128i pixels = _mm_packus_epi16(remapPairSmallWeights<bytesPerPixel>(src, stride, m, 0),
                                      remapPairSmallWeights<bytesPerPixel>(src, stride, m, 2));
    if (bytesPerPixel == 3) {
        pixels = _mm_shuffle_epi8(pixels, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z));
    }
    return pixels;
}

template <int bytesPerPixel>
inline __m128i remapGroup(const uint8_t* src, ptrdiff_t stride, WideEntries m)
{
    if (!smallHorizontalWeights(m)) return remapGroupAnyWeights<bytesPerPixel>(src, stride, m);
    return remapGroupSmallWeights<bytesPerPixel>(src, stride, m);
}

// Compact maps have weights of 0 ... 16 only.
template <int bytesPerPixel>
inline __m128i remapGroup(const uint8_t* src, ptrdiff_t stride, CompactEntries m)
{
    return remapGroupSmallWeights<bytesPerPixel>(src, stride, m);
}

inline void store12(uint8_t* out, __m128i pixels)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixels);
    int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(pixels, 8));
    std::memcpy(out + 8, &last, sizeof last);
}

// A line is done in groups of four. A 16-byte RGB24 store is used only where its 4
// spare bytes land on pixels of the same line that a later group writes (at least two
// pixels after the group); the line's last group stores 12.
template <int bytesPerPixel, class Entries>
void remapRgb(const ImageDesc& dst, const ImageDesc& src, Entries map, RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    const ptrdiff_t pitch = src.stride;
    forEachGroup<bytesPerPixel>(src.data, dst.data, src.width, src.height, pitch, map, rows,
                                [&](Entries m, uint8_t* at, int32_t pixelsAfter) {
        const __m128i pixels = remapGroup<bytesPerPixel>(src.data, pitch, m);
        if (bytesPerPixel == 4 || pixelsAfter >= 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pixels);
        } else {
            store12(at, pixels);
        }
    });
}

}  // namespace

void remapRgb24Ssse3(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                     const RemapWeights* weightMap, RowRange rows)
{
    remapRgb<3>(dst, src, WideEntries{sourceMap, weightMap}, rows);
}

void remapRgb32Ssse3(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                     const RemapWeights* weightMap, RowRange rows)
{
    remapRgb<4>(dst, src, WideEntries{sourceMap, weightMap}, rows);
}

void remapRgb24CompactSsse3(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                            RowRange rows)
{
    remapRgb<3>(dst, src, CompactEntries{map}, rows);
}

void remapRgb32CompactSsse3(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                            RowRange rows)
{
    remapRgb<4>(dst, src, CompactEntries{map}, rows);
}

}  // namespace optifix
