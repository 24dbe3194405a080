// The arctangent map's step into compact entries over vector lanes, for the translation
// units of each instruction set: map_entries.h with SSE2's four lanes (the map's own
// pass), map_store_avx2.cpp with eight. Internal linkage, so that each unit has its own
// copy, built for its own instruction set; a unit supplies its lanes (a struct like
// Sse2MapLanes). The wider registers' pack and unpack steps work within each 128-bit
// part, so each part holds the four-lane registers of its four pixels and only the
// final store puts the entries in order: every lane count gives the same bits.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "filters/distortion/distortion_map.h"

namespace optifix {

namespace {

// Four lanes, SSE2.
struct Sse2MapLanes {
    using F = __m128;
    using I = __m128i;
    static constexpr int count = 4;
    static F splat(float c) { return _mm_set1_ps(c); }
    static I splat16(int16_t c) { return _mm_set1_epi16(c); }
    static I splat8(int8_t c) { return _mm_set1_epi8(c); }
    static I zero() { return _mm_setzero_si128(); }
    static F load(const float* at) { return _mm_loadu_ps(at); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    // atan(t) / t, 1 where t is 0.
    static F ratio(F arctan, F t)
    {
        const F isZero = _mm_cmpeq_ps(t, _mm_setzero_ps());
        return _mm_or_ps(_mm_and_ps(isZero, _mm_set1_ps(1.0f)), _mm_andnot_ps(isZero, _mm_div_ps(arctan, t)));
    }
    static F less(F a, F b) { return _mm_cmplt_ps(a, b); }
    static I truncate(F x) { return _mm_cvttps_epi32(x); }
    static F toFloat(I i) { return _mm_cvtepi32_ps(i); }
    static I bits(F x) { return _mm_castps_si128(x); }
    static int signs(F x) { return _mm_movemask_ps(x); }
    static I packs32(I a, I b) { return _mm_packs_epi32(a, b); }
    static I packus16(I a, I b) { return _mm_packus_epi16(a, b); }
    static I low16Signed(I a) { return _mm_srai_epi32(_mm_slli_epi32(a, 16), 16); }
    static I min16(I a, I b) { return _mm_min_epi16(a, b); }
    static I max16(I a, I b) { return _mm_max_epi16(a, b); }
    static I sub16(I a, I b) { return _mm_sub_epi16(a, b); }
    static I greater16(I a, I b) { return _mm_cmpgt_epi16(a, b); }
    static I minU8(I a, I b) { return _mm_min_epu8(a, b); }
    static I bitOr(I a, I b) { return _mm_or_si128(a, b); }
    static I bitAndNot(I a, I b) { return _mm_andnot_si128(a, b); }  // ~a & b
    static bool anyByte(I a) { return _mm_movemask_epi8(a) != 0; }
    static I unpackLo8(I a, I b) { return _mm_unpacklo_epi8(a, b); }
    static I unpackLo16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
    static I unpackLo32(I a, I b) { return _mm_unpacklo_epi32(a, b); }
    static I unpackHi32(I a, I b) { return _mm_unpackhi_epi32(a, b); }
    static I unpackHi64(I a, I b) { return _mm_unpackhi_epi64(a, b); }
    // Entries of pixels 0 1 and 2 3, already in order; bytes set in `keep` (of the
    // registers as they come) take what `at` holds.
    static void store(CompactRemapEntry* at, I low, I high, bool anyKept, I keepLow, I keepHigh)
    {
        __m128i* out = reinterpret_cast<__m128i*>(at);
        if (anyKept) {
            low = _mm_or_si128(_mm_and_si128(keepLow, _mm_loadu_si128(out)), _mm_andnot_si128(keepLow, low));
            high = _mm_or_si128(_mm_and_si128(keepHigh, _mm_loadu_si128(out + 1)), _mm_andnot_si128(keepHigh, high));
        }
        _mm_storeu_si128(out, low);
        _mm_storeu_si128(out + 1, high);
    }
};

// Where one step's pixels map: the source point ((f * dx) * z) + cx and
// ((f * dy) * z) + cy truncated, its fractions (of the unclamped point), and whether it
// lies outside, where R2 < dx * dx + dy * dy. A zoom of 1 is left out: a product by 1
// is exact (a NaN keeps its bits).
template <class Lanes>
struct SourcePoints {
    typename Lanes::I ix, iy;
    typename Lanes::F fx, fy, outside;
};

template <class Lanes>
struct ArctanStep {
    typename Lanes::F r2, z, cx, cy;

    template <bool unitZoom>
    SourcePoints<Lanes> points(typename Lanes::F f, typename Lanes::F dx, typename Lanes::F dxx,
                               typename Lanes::F lineDy, typename Lanes::F lineDyy) const
    {
        SourcePoints<Lanes> p;
        p.outside = Lanes::less(r2, Lanes::add(dxx, lineDyy));
        auto sx = Lanes::mul(f, dx);
        auto sy = Lanes::mul(f, lineDy);
        if (!unitZoom) {
            sx = Lanes::mul(sx, z);
            sy = Lanes::mul(sy, z);
        }
        sx = Lanes::add(sx, cx);
        sy = Lanes::add(sy, cy);
        p.ix = Lanes::truncate(sx);
        p.iy = Lanes::truncate(sy);
        p.fx = Lanes::sub(sx, Lanes::toFloat(p.ix));
        p.fy = Lanes::sub(sy, Lanes::toFloat(p.iy));
        return p;
    }
};

// The compact entries of one step's points: the sources as 16-bit column and line,
// saturated, clamped to limitsXY (per 128-bit part four x limits, then four y limits)
// where `clamped`, 0 where outside; the weights (1 - f) * 16 truncated, each kept to the
// low 16 bits of its int32 as a 16-bit store would keep it, then to a byte of 0 ... 16.
// Outside entries keep the weights they hold. Returns 1 where a weight of an entry that
// is not outside does not fit a byte of 0 ... 16 (the entries are then not the map's);
// points that need no clamp have fractions of 0 ... 1 and weights that fit.
template <class Lanes, bool clamped>
inline int storeCompactStep(const SourcePoints<Lanes>& p, typename Lanes::I limitsXY, CompactRemapEntry* at)
{
    using L = Lanes;
    const auto zero = L::zero();
    const auto outsideInt = L::bits(p.outside);
    const int outsideLanes = L::signs(p.outside);
    const auto outside16 = L::packs32(outsideInt, outsideInt);  // as the lanes of xy
    auto xy = L::packs32(p.ix, p.iy);                            // x0 ... x3, y0 ... y3 per part
    if (clamped) xy = L::max16(L::min16(xy, limitsXY), zero);
    if (outsideLanes != 0) xy = L::bitAndNot(outside16, xy);
    const auto sources = L::unpackLo16(xy, L::unpackHi64(xy, xy));  // x0 y0 x1 y1 ...
    const auto one = L::splat(1.0f), sixteen = L::splat(16.0f);
    const auto wx0 = L::truncate(L::mul(L::sub(one, p.fx), sixteen));
    const auto wy0 = L::truncate(L::mul(L::sub(one, p.fy), sixteen));
    const auto w0 = L::packs32(L::low16Signed(wx0), L::low16Signed(wy0));  // wx0 of four pixels, then wy0
    // A first weight in 0 ... 16 makes its partner, 16 minus it, fit too.
    int misfits = 0;
    if (clamped) {
        const auto misfit = L::bitOr(L::greater16(w0, L::splat16(16)), L::greater16(zero, w0));
        misfits = L::anyByte(L::bitAndNot(outside16, misfit));
    }
    const auto w1 = L::sub16(L::splat16(16), w0);
    // Bytes wx0 wx1 of each pixel, then wy0 wy1 of each; then the four of each pixel.
    // Weights that do not fit are kept to 0 ... 16 all the same: every compact entry
    // holds weights the compact kernels take.
    const auto pairs =
        L::minU8(L::unpackLo8(L::packus16(w0, w0), L::packus16(w1, w1)), L::splat8(int8_t(compactMaxWeight)));
    const auto weights = L::unpackLo16(pairs, L::unpackHi64(pairs, pairs));
    L::store(at, L::unpackLo32(sources, weights), L::unpackHi32(sources, weights), outsideLanes != 0,
             L::unpackLo32(zero, outsideInt), L::unpackHi32(zero, outsideInt));
    return misfits;
}

// The whole steps of a line within `width` from column 0, from the ratios f of its
// columns (or, where `fromArctan`, from t in `ratios` and atan(t) in `arctans`).
template <class Lanes, bool unitZoom, bool fromArctan>
inline int storeCompactSteps(const ArctanStep<Lanes>& step, typename Lanes::I limitsXY, int32_t width,
                             const float* ratios, const float* arctans, const float* dx, const float* dxx,
                             float lineDy, float lineDyy, CompactRemapEntry* line)
{
    const auto dy = Lanes::splat(lineDy), dyy = Lanes::splat(lineDyy);
    int misfits = 0;
    for (int32_t j = 0; j + Lanes::count <= width; j += Lanes::count) {
        auto f = Lanes::load(ratios + j);
        if (fromArctan) f = Lanes::ratio(Lanes::load(arctans + j), f);
        const SourcePoints<Lanes> p =
            step.template points<unitZoom>(f, Lanes::load(dx + j), Lanes::load(dxx + j), dy, dyy);
        misfits |= storeCompactStep<Lanes, true>(p, limitsXY, line + j);
    }
    return misfits;
}

}  // namespace

}  // namespace optifix
