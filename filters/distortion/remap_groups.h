// How every remap kernel walks a frame: four or eight destination pixels at a time,
// with the source lines the map names fetched ahead, and the loads every form makes,
// from either form of the map. Shared by the baseline and the SIMD translation units,
// so everything here has internal linkage (one copy per unit, each built for its own
// instruction set) and uses SSE2 only.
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

// The map a kernel reads, from some entry on: the two arrays of the 16-byte map, or the
// compact one. Entry n's source is source(n); weights16(n) gives the weights of
// entries n and n + 1 as 16-bit lanes (wx0, wx1, wy0, wy1 each).
struct WideEntries {
    const RemapSource* sources;
    const RemapWeights* weights;
    WideEntries at(size_t e) const { return {sources + e, weights + e}; }
    const RemapSource& source(int32_t n) const { return sources[n]; }
    __m128i weights16(int32_t n) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + n)); }
};

struct CompactEntries {
    const CompactRemapEntry* entries;
    CompactEntries at(size_t e) const { return {entries + e}; }
    const CompactRemapEntry& source(int32_t n) const { return entries[n]; }
    // Entries n and n + 1, 16 bytes.
    __m128i two(int32_t n) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + n)); }
    __m128i weights16(int32_t n) const
    {
        // The weight bytes are the high halves of the two 8-byte entries.
        const __m128i both = two(n);
        return _mm_unpacklo_epi8(_mm_shuffle_epi32(both, _MM_SHUFFLE(3, 1, 3, 1)), _mm_setzero_si128());
    }
};

inline const uint8_t* topLeft(const uint8_t* src, ptrdiff_t stride, const RemapSource& s,
                              int bytesPerPixel)
{
    return src + s.y * stride + s.x * ptrdiff_t(bytesPerPixel);
}

inline const uint8_t* topLeft(const uint8_t* src, ptrdiff_t stride, const CompactRemapEntry& e,
                              int bytesPerPixel)
{
    return src + ptrdiff_t(e.y) * stride + ptrdiff_t(e.x) * bytesPerPixel;
}

// 8 bytes at p in the low half, 8 bytes at q in the high half (movq, movhps).
inline __m128i loadTwo(const uint8_t* p, const uint8_t* q)
{
    const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm_castps_si128(_mm_loadh_pi(low, reinterpret_cast<const __m64*>(q)));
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
// are requested this many pixels ahead, lines y and y + 1 of the pixel there. Groups of
// 16 or 32 pixels (the AVX-512 forms) run about twice as fast a pixel: they request
// twice as far ahead, every 16 pixels, and line y + 2 too, which their windows read
// wherever a run crosses to the next line. The grey forms, the fastest a pixel, also
// request lines y + 3 ... y + 5: the Y800 runs read up to y + 4 where the source line
// changes every few pixels, and on such a map cold frames ran 1.4 to 2 times as fast
// with them, Y16's too, whose windows never read them (most likely the next output
// lines do, and 256 pixels ahead is too short a time at these forms' pace); on a
// milder map they cost nothing. Only lines of up to 4 KB: 4K frames of Y16 (7.5 KB a
// line) ran 1 to 13 per cent slower with them, Y800's (3.75 KB) no slower. The RGB
// forms gained a quarter on the strong map but lost up to 20 per cent on the milder
// one, so they keep three lines.
const int32_t kPrefetchAhead = 128;
const int32_t kWidePrefetchAhead = 256;

// Runs `group(entries, out, pixelsAfter)` for every group of `step` (4, 8, 16 or 32) pixels,
// with the map from the group's first entry on: in each line at j = 0, step, 2 step,
// ..., in order, and, when the width is not a multiple of the step, once more for the
// line's last `step` pixels (repeating a few with the same result), so that every
// access stays inside the line and its map entries; the width must be at least `step`.
// `out` is the group's first destination pixel, `pixelsAfter` the number of the line's
// pixels after the group's: a store past them lands on pixels a later group writes.
// Only the lines of `rows` that the frame has are walked.
template <int bytesPerPixel, int step = 4, class Entries, class Group>
inline void forEachGroup(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         ptrdiff_t stride, Entries map, RowRange rows, Group group)
{
    static_assert(step == 4 || step == 8 || step == 16 || step == 32, "groups of 4, 8, 16 or 32 pixels");
    // Groups up to 8 pixels wide go 8 pixels a step, wider ones a group a step.
    constexpr int32_t chunk = step > 8 ? step : 8;
    const RowRange lines = rowsOf(rows, height);
    for (int32_t i = lines.begin; i < lines.end; ++i) {
        const Entries line = map.at(static_cast<size_t>(i) * static_cast<size_t>(width));
        uint8_t* out = dst + i * stride;
        auto at = [&](int32_t j) { group(line.at(size_t(j)), out + ptrdiff_t(j) * bytesPerPixel, width - (j + step)); };
        int32_t j = 0;
        constexpr bool wide = step > 8;
        const bool farLines = wide && bytesPerPixel <= 2 && stride <= 4096;
        const int32_t ahead = wide ? kWidePrefetchAhead : kPrefetchAhead;
        // Near a line's end the requests run on into the next line's entries, which
        // follow in the map, so that its first pixels' sources are on their way too;
        // not past `rows`, whose next lines another thread may be computing.
        const int32_t entriesAhead = i + 1 < lines.end ? 2 * width : width;
        for (; j + chunk <= width; j += chunk) {
            for (int32_t k = 0; k < chunk; k += 16) {
                if (j + k + ahead >= entriesAhead) break;
                const char* source = reinterpret_cast<const char*>(
                    topLeft(src, stride, line.source(j + k + ahead), bytesPerPixel));
                _mm_prefetch(source, _MM_HINT_T0);
                _mm_prefetch(source + stride, _MM_HINT_T0);
                if (wide) _mm_prefetch(source + 2 * stride, _MM_HINT_T0);
                for (int32_t below = 3; farLines && below <= 5; ++below) {
                    _mm_prefetch(source + below * stride, _MM_HINT_T0);
                }
            }
            at(j);
            if (step == 4) at(j + 4);
        }
        if (step == 4 && j + 4 <= width) {
            at(j);
            j += 4;
        }
        if (j < width) at(width - step);
    }
}

}  // namespace

}  // namespace optifix
