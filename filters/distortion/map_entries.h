// The four-lane (SSE2) steps both map computations share: their entries' stores in
// both forms (the 16-byte arrays and the compact entries), the clamp limits and the walk
// over a line's groups of four columns, and the geometry both start from. Internal
// linkage: included by arctan_map.cpp, cubic_map.cpp and zoom_search.cpp, each with its
// own copy.
//
// The map is computed four pixels at a time with SSE2, which is the baseline of every
// build (the arctangent map's store pass into compact entries eight at a time where the
// processor has AVX2, map_store_avx2.cpp). Its operations round exactly like their
// scalar counterparts, so the vector code gives the same bits as evaluating each pixel
// on its own. The square root is the vector instruction for both precision policies: a
// double square root of a float rounded back to float equals the correctly rounded
// float square root. The arctangent comes four lanes at a time from vectorArctan where
// that reproduces the library of the policy (arctangent.h, checked at first use);
// otherwise each lane calls the library, and only for the pixels that need it. Pixels
// whose dx * dx and dy * dy have the same bits share their arctangent, so it is
// evaluated once per distinct pair (with the centre on a whole or half pixel, for a
// quarter of the pixels). Conversions to integers use cvttps2dq, which gives INT32_MIN
// for NaN and for values out of range, like truncToInt32.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "filters/distortion/distortion_map.h"
#include "filters/distortion/map_store_lanes.h"

namespace optifix {

namespace {

template <class Math>
constexpr bool isKnownPolicy()
{
    return std::is_same<Math, SinglePrecisionMath>::value ||
           std::is_same<Math, DoublePrecisionMath>::value;
}

struct Extents {
    float cx, cy;  // centre
    float a, b;    // twice the distances from the centre to the farther edges
};

inline Extents extentsOf(float w, float h, float xo, float yo)
{
    Extents e;
    e.cx = ((w * xo) * 0.5f + w) * 0.5f;
    e.cy = ((h * yo) * 0.5f + h) * 0.5f;
    e.a = (std::fabs(xo) * w) * 0.5f + w;
    e.b = (std::fabs(yo) * h) * 0.5f + h;
    return e;
}

// Calls f(std::true_type() or std::false_type(), ...) with one argument for each of
// `flags`: run-time choices made once, outside the loop that f instantiates.
template <class F>
void withFlags(F f)
{
    f();
}

template <class F, class... Flags>
void withFlags(F f, bool flag, Flags... flags)
{
    if (flag) {
        withFlags([&](auto... set) { f(std::true_type(), set...); }, flags...);
    } else {
        withFlags([&](auto... set) { f(std::false_type(), set...); }, flags...);
    }
}

// ---- four-lane helpers ----------------------------------------------------------

inline __m128 select(__m128 mask, __m128 ifSet, __m128 ifClear)
{
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// min(index, limit), then 0 if that is negative.
inline __m128i clampIndex(__m128i index, __m128i limit)
{
    __m128i clamped = select(_mm_cmpgt_epi32(index, limit), limit, index);
    return _mm_andnot_si128(_mm_srai_epi32(clamped, 31), clamped);
}

// The source entries of four pixels from their truncated points ix and iy, clamped
// to 0 ... limit where `clamped`, and 0 in lanes set in `outside` (none unless
// `anyOutside`: most groups skip the masking).
//
// sixteenBit: both limits fit in 16 bits (frames of up to 32771 pixels a side), and the
// indices are clamped as packed 16-bit lanes, x and y in one register. The pack
// saturates, which keeps the clamp exact: an index above 32767 is above its limit
// anyway, one below -32768 below 0 (so is INT32_MIN).
template <bool sixteenBit, bool clamped>
inline void storeSources(__m128i ix, __m128i iy, __m128i outside, bool anyOutside, __m128i limitX,
                         __m128i limitY, __m128i limitsXY, RemapSource* sources)
{
    static_assert(clamped || !sixteenBit, "16-bit lanes pay only where they save the clamp's steps");
    __m128i* out = reinterpret_cast<__m128i*>(sources);
    if (sixteenBit) {
        __m128i xy = _mm_packs_epi32(ix, iy);  // x0 ... x3, y0 ... y3
        xy = _mm_max_epi16(_mm_min_epi16(xy, limitsXY), _mm_setzero_si128());
        if (anyOutside) xy = _mm_andnot_si128(_mm_packs_epi32(outside, outside), xy);
        // x0 y0 x1 y1 ..., widened to 32 bits: the indices are not negative.
        const __m128i pairs = _mm_unpacklo_epi16(xy, _mm_unpackhi_epi64(xy, xy));
        _mm_storeu_si128(out, _mm_unpacklo_epi16(pairs, _mm_setzero_si128()));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(pairs, _mm_setzero_si128()));
    } else {
        if (clamped) {
            ix = clampIndex(ix, limitX);
            iy = clampIndex(iy, limitY);
        }
        if (anyOutside) {
            ix = _mm_andnot_si128(outside, ix);
            iy = _mm_andnot_si128(outside, iy);
        }
        _mm_storeu_si128(out, _mm_unpacklo_epi32(ix, iy));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(ix, iy));
    }
}

// The first weights (1 - f) * 16 of fractions fx and fy, truncated: wx0 of four pixels,
// then wy0, in 16-bit lanes, each the low 16 bits of its int32 (sign-extended, so that
// the saturating pack keeps them as they are).
inline __m128i firstWeights(__m128 fx, __m128 fy)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sixteen = _mm_set1_ps(16.0f);
    const __m128i wx0 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(one, fx), sixteen));
    const __m128i wy0 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(one, fy), sixteen));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(wx0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(wy0, 16), 16));
}

// Stores two registers at `at`, keeping the bytes there where keep01 and keep23 are
// set (the weights of outside entries), if `anyKept`.
inline void storeKeeping(__m128i* at, __m128i entries01, __m128i entries23, bool anyKept, __m128i keep01,
                         __m128i keep23)
{
    if (anyKept) {
        entries01 = select(keep01, _mm_loadu_si128(at), entries01);
        entries23 = select(keep23, _mm_loadu_si128(at + 1), entries23);
    }
    _mm_storeu_si128(at, entries01);
    _mm_storeu_si128(at + 1, entries23);
}

// Weights of fractions fx and fy as four entries of RemapWeights, in two registers of
// two entries each; lanes set in `outside` keep the weights in `weights`. Each weight
// is kept to its low 16 bits, the way a 16-bit store keeps an int32 (truncation of
// values that do not fit gives INT32_MIN); the second weight of a pair, 16 minus the
// first, has the same low 16 bits when computed in wrapping 16-bit arithmetic.
inline void storeWeights(__m128 fx, __m128 fy, __m128i outside, int outsideLanes,
                         RemapWeights* weights)
{
    const __m128i w0 = firstWeights(fx, fy);
    const __m128i w1 = _mm_sub_epi16(_mm_set1_epi16(16), w0);
    const __m128i wx = _mm_unpacklo_epi16(w0, w1);  // wx0 wx1 of each pixel
    const __m128i wy = _mm_unpackhi_epi16(w0, w1);
    storeKeeping(reinterpret_cast<__m128i*>(weights), _mm_unpacklo_epi32(wx, wy), _mm_unpackhi_epi32(wx, wy),
                 outsideLanes != 0, _mm_unpacklo_epi32(outside, outside), _mm_unpackhi_epi32(outside, outside));
}

// Where a computation writes entries: the two arrays of the 16-byte map, or the compact
// one. `at(j)` is the same output from entry j on.
struct WideOutput {
    RemapSource* sources;
    RemapWeights* weights;
    WideOutput at(size_t j) const { return {sources + j, weights + j}; }
};

struct CompactOutput {
    CompactRemapEntry* entries;
    CompactOutput at(size_t j) const { return {entries + j}; }
};

// Stores four entries; lanes set in `outside` get source (0, 0) and keep their weights.
// Returns 0: every entry fits the 16-byte map.
template <bool sixteenBit, bool clamped>
inline int storeEntries(__m128i ix, __m128i iy, __m128 fx, __m128 fy, __m128 outside,
                        const __m128i (&limits)[3], WideOutput out)
{
    const __m128i outsideInt = _mm_castps_si128(outside);
    const int outsideLanes = _mm_movemask_ps(outside);
    storeSources<sixteenBit, clamped>(ix, iy, outsideInt, outsideLanes != 0, limits[0], limits[1], limits[2],
                                  out.sources);
    if (outsideLanes != 0xF) storeWeights(fx, fy, outsideInt, outsideLanes, out.weights);
    return 0;
}

// The same into four compact entries (frames whose limits fit 16 bits only), as
// storeCompactStep (map_store_lanes.h) stores them. Returns 1 where a weight of an
// entry that is not outside does not fit a byte of 0 ... 16: the entries are then not
// the map's, which needs the 16-byte form.
template <bool sixteenBit, bool clamped>
inline int storeEntries(__m128i ix, __m128i iy, __m128 fx, __m128 fy, __m128 outside,
                        const __m128i (&limits)[3], CompactOutput out)
{
    return storeCompactStep<Sse2MapLanes, clamped>(SourcePoints<Sse2MapLanes>{ix, iy, fx, fy, outside}, limits[2],
                                                   out.entries);
}

// The clamp limits width - 4 and height - 4: for 32-bit lanes, and as four 16-bit x
// limits followed by four y limits where both fit in 16 bits.
struct Limits {
    __m128i lanes[3];
    bool sixteenBit;

    Limits(int32_t width, int32_t height)
    {
        const int32_t x = width - 4, y = height - 4;
        sixteenBit = x <= INT16_MAX && y <= INT16_MAX;
        lanes[0] = _mm_set1_epi32(x);
        lanes[1] = _mm_set1_epi32(y);
        lanes[2] = sixteenBit ? _mm_setr_epi16(int16_t(x), int16_t(x), int16_t(x), int16_t(x), int16_t(y),
                                           int16_t(y), int16_t(y), int16_t(y))
                          : _mm_setzero_si128();
    }
};

// A copy of a line's last `count` (below four) entries, for its partial group: outside
// entries keep the weights they have.
struct WideGroupCopy {
    RemapSource sources[4] = {};
    RemapWeights weights[4] = {};
    WideGroupCopy(WideOutput from, size_t count)
    {
        std::memcpy(weights, from.weights, count * sizeof(RemapWeights));
    }
    WideOutput output() { return {sources, weights}; }
    void copyTo(WideOutput to, size_t count) const
    {
        std::memcpy(to.sources, sources, count * sizeof(RemapSource));
        std::memcpy(to.weights, weights, count * sizeof(RemapWeights));
    }
};

struct CompactGroupCopy {
    CompactRemapEntry entries[4] = {};
    CompactGroupCopy(CompactOutput from, size_t count)
    {
        std::memcpy(entries, from.entries, count * sizeof(CompactRemapEntry));
    }
    CompactOutput output() { return {entries}; }
    void copyTo(CompactOutput to, size_t count) const
    {
        std::memcpy(to.entries, entries, count * sizeof(CompactRemapEntry));
    }
};

inline WideGroupCopy groupCopy(WideOutput from, size_t count) { return WideGroupCopy(from, count); }
inline CompactGroupCopy groupCopy(CompactOutput from, size_t count) { return CompactGroupCopy(from, count); }

// Runs `emit(out.at(j), j)` for every group of four columns of a line from column
// `from` (a multiple of four) and returns what the calls return, or-ed together; the
// last, partial group works on a copy so that nothing past the line's entries is
// touched.
template <class Output, class Emit>
int forEachColumnGroup(int32_t width, Output out, Emit emit, int32_t from = 0)
{
    int result = 0;
    int32_t j = from;
    for (; j + 4 <= width; j += 4) result |= emit(out.at(static_cast<size_t>(j)), j);
    if (j < width) {
        const size_t count = static_cast<size_t>(width - j);
        auto copy = groupCopy(out.at(static_cast<size_t>(j)), count);
        result |= emit(copy.output(), j);
        copy.copyTo(out.at(static_cast<size_t>(j)), count);
    }
    return result;
}

}  // namespace

}  // namespace optifix
