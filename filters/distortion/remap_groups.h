// How every remap kernel walks a frame: four destination pixels at a time, with the
// source lines the map names fetched ahead, and the loads every form makes. Shared by
// the baseline and the SSSE3 translation units, so everything here has internal
// linkage (one copy per unit, each built for its own instruction set) and uses SSE2
// only.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "filters/distortion/distortion_map.h"
#include "framework/frame_format.h"

namespace optifix {

namespace {

// What every form leaves to the caller: a frame below 4 x 4 pixels.
inline bool isRemappable(int32_t width, int32_t height)
{
    return width >= 4 && height >= 4;
}

inline const uint8_t* topLeft(const uint8_t* src, ptrdiff_t stride, const RemapSource& s,
                              int bytesPerPixel)
{
    return src + s.y * stride + s.x * ptrdiff_t(bytesPerPixel);
}

// 8 bytes at p in the low half, 8 bytes at q in the high half (movq, movhps).
inline __m128i loadTwo(const uint8_t* p, const uint8_t* q)
{
    const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm_castps_si128(_mm_loadh_pi(low, reinterpret_cast<const __m64*>(q)));
}

// The weights of two entries (wx0, wx1, wy0, wy1 each) as 16-bit lanes.
inline __m128i twoEntries(const RemapWeights* entries)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
}

// For the 16-bit weight lanes of two entries: per entry (w00, w10, w01, w11), where
// wab = wxa * wyb modulo 2^16.
inline __m128i weightProducts(__m128i weights)
{
    const __m128i wx = _mm_shufflehi_epi16(_mm_shufflelo_epi16(weights, _MM_SHUFFLE(1, 0, 1, 0)),
                                           _MM_SHUFFLE(1, 0, 1, 0));
    const __m128i wy = _mm_shufflehi_epi16(_mm_shufflelo_epi16(weights, _MM_SHUFFLE(3, 3, 2, 2)),
                                           _MM_SHUFFLE(3, 3, 2, 2));
    return _mm_mullo_epi16(wx, wy);
}

// The hardware prefetchers follow the maps and the destination, which are read and
// written in order, but not the source lines, whose position the map decides: those
// are requested this many pixels ahead.
const int32_t kPrefetchAhead = 64;

// Runs `group(sources, weights, out, pixelsAfter)` for every group of four pixels: in
// each line at j = 0, 4, 8, ..., in order, and, when the width is not a multiple of
// four, once more for the line's last four pixels (repeating a few with the same
// result), so that every access stays inside the line and its map entries. `out` is
// the group's first destination pixel, `pixelsAfter` the number of the line's pixels
// after the group's four: a store past them lands on pixels a later group writes.
// Only the lines of `rows` that the frame has are walked.
template <int bytesPerPixel, class Group>
inline void forEachGroup(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         ptrdiff_t stride, const RemapSource* sourceMap,
                         const RemapWeights* weightMap, RowRange rows, Group group)
{
    const RowRange lines = rowsOf(rows, height);
    for (int32_t i = lines.begin; i < lines.end; ++i) {
        const size_t row = static_cast<size_t>(i) * static_cast<size_t>(width);
        const RemapSource* sources = sourceMap + row;
        const RemapWeights* weights = weightMap + row;
        uint8_t* out = dst + i * stride;
        auto at = [&](int32_t j) {
            group(sources + j, weights + j, out + ptrdiff_t(j) * bytesPerPixel, width - (j + 4));
        };
        int32_t j = 0;
        // Two groups a step under one prefetch: 8 pixels' sources span less than a
        // cache line per source line.
        for (; j + 8 <= width; j += 8) {
            if (j + kPrefetchAhead < width) {
                const char* ahead = reinterpret_cast<const char*>(
                    topLeft(src, stride, sources[j + kPrefetchAhead], bytesPerPixel));
                _mm_prefetch(ahead, _MM_HINT_T0);
                _mm_prefetch(ahead + stride, _MM_HINT_T0);
            }
            at(j);
            at(j + 4);
        }
        if (j + 4 <= width) {
            at(j);
            j += 4;
        }
        if (j < width) at(width - 4);
    }
}

}  // namespace

}  // namespace optifix
