// The arctangent map's store pass into compact entries in sixteen lanes (AVX-512F and
// BW): the steps of map_store_lanes.h, each 128-bit part holding the four-lane
// registers of its pixels. Masks stay in vector registers, as the steps take them.
#include "filters/distortion/avx512_intrinsics.h"

#include "filters/distortion/map_store.h"
#include "filters/distortion/map_store_lanes.h"

namespace optifix {

namespace {

struct Avx512MapLanes {
    using F = __m512;
    using I = __m512i;
    static constexpr int count = 16;
    static F splat(float c) { return _mm512_set1_ps(c); }
    static I splat16(int16_t c) { return _mm512_set1_epi16(c); }
    static I splat8(int8_t c) { return _mm512_set1_epi8(c); }
    static I zero() { return _mm512_setzero_si512(); }
    static F load(const float* at) { return _mm512_loadu_ps(at); }
    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F ratio(F arctan, F t)
    {
        return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(t, _mm512_setzero_ps(), _CMP_EQ_OQ), _mm512_div_ps(arctan, t),
                                    _mm512_set1_ps(1.0f));
    }
    static F less(F a, F b)
    {
        return _mm512_castsi512_ps(_mm512_maskz_mov_epi32(_mm512_cmp_ps_mask(a, b, _CMP_LT_OS), _mm512_set1_epi32(-1)));
    }
    static I truncate(F x) { return _mm512_cvttps_epi32(x); }
    static F toFloat(I i) { return _mm512_cvtepi32_ps(i); }
    static I bits(F x) { return _mm512_castps_si512(x); }
    static int signs(F x) { return _mm512_cmplt_epi32_mask(_mm512_castps_si512(x), _mm512_setzero_si512()); }
    static I packs32(I a, I b) { return _mm512_packs_epi32(a, b); }
    static I packus16(I a, I b) { return _mm512_packus_epi16(a, b); }
    static I low16Signed(I a) { return _mm512_srai_epi32(_mm512_slli_epi32(a, 16), 16); }
    static I min16(I a, I b) { return _mm512_min_epi16(a, b); }
    static I max16(I a, I b) { return _mm512_max_epi16(a, b); }
    static I sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
    static I greater16(I a, I b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
    static I minU8(I a, I b) { return _mm512_min_epu8(a, b); }
    static I bitOr(I a, I b) { return _mm512_or_si512(a, b); }
    static I bitAndNot(I a, I b) { return _mm512_andnot_si512(a, b); }
    static bool anyByte(I a) { return _mm512_movepi8_mask(a) != 0; }
    static I unpackLo8(I a, I b) { return _mm512_unpacklo_epi8(a, b); }
    static I unpackLo16(I a, I b) { return _mm512_unpacklo_epi16(a, b); }
    static I unpackLo32(I a, I b) { return _mm512_unpacklo_epi32(a, b); }
    static I unpackHi32(I a, I b) { return _mm512_unpackhi_epi32(a, b); }
    static I unpackHi64(I a, I b) { return _mm512_unpackhi_epi64(a, b); }
    // Entries of pixels 0 1 | 4 5 | 8 9 | 12 13 and 2 3 | 6 7 | 10 11 | 14 15, put in
    // order.
    static void store(CompactRemapEntry* at, I low, I high, bool anyKept, I keepLow, I keepHigh)
    {
        const __m512i firstHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
        const __m512i secondHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
        __m512i first = _mm512_permutex2var_epi64(low, firstHalf, high);
        __m512i second = _mm512_permutex2var_epi64(low, secondHalf, high);
        if (anyKept) {
            const __mmask64 keepFirst = _mm512_movepi8_mask(_mm512_permutex2var_epi64(keepLow, firstHalf, keepHigh));
            const __mmask64 keepSecond = _mm512_movepi8_mask(_mm512_permutex2var_epi64(keepLow, secondHalf, keepHigh));
            first = _mm512_mask_blend_epi8(keepFirst, first, _mm512_loadu_si512(at));
            second = _mm512_mask_blend_epi8(keepSecond, second, _mm512_loadu_si512(at + 8));
        }
        _mm512_storeu_si512(at, first);
        _mm512_storeu_si512(at + 8, second);
    }
};

ArctanStep<Avx512MapLanes> stepOf(const CompactLineStore& map)
{
    return {_mm512_set1_ps(map.r2), _mm512_set1_ps(map.z), _mm512_set1_ps(map.cx), _mm512_set1_ps(map.cy)};
}

// Per 128-bit part: four x limits, then four y limits, as the lanes of xy.
__m512i limitsOf(const CompactLineStore& map)
{
    return _mm512_broadcast_i32x4(_mm_setr_epi16(map.limitX, map.limitX, map.limitX, map.limitX, map.limitY,
                                                 map.limitY, map.limitY, map.limitY));
}

}  // namespace

template <bool unitZoom, bool fromArctan>
int storeCompactLineAvx512(const CompactLineStore& map, int32_t width, const float* ratios, const float* arctans,
                           const float* dx, const float* dxx, float lineDy, float lineDyy, CompactRemapEntry* line)
{
    const ArctanStep<Avx512MapLanes> step = stepOf(map);
    const __m512i limitsXY = limitsOf(map);
    return storeCompactSteps<Avx512MapLanes, unitZoom, fromArctan>(step, limitsXY, width, ratios, arctans, dx, dxx,
                                                                   lineDy, lineDyy, line);
}

template <bool unitZoom>
int storeCompactLinePairAvx512(const CompactLineStore& map, int32_t width, const float* ratios, const float* dx,
                               const float* dxx, float firstDy, float secondDy, float lineDyy,
                               CompactRemapEntry* first, CompactRemapEntry* second)
{
    const ArctanStep<Avx512MapLanes> step = stepOf(map);
    const __m512i limitsXY = limitsOf(map);
    return storeCompactStepsOfPair<Avx512MapLanes, unitZoom>(step, limitsXY, width, ratios, dx, dxx, firstDy,
                                                             secondDy, lineDyy, first, second);
}

template int storeCompactLinePairAvx512<false>(const CompactLineStore&, int32_t, const float*, const float*,
                                               const float*, float, float, float, CompactRemapEntry*,
                                               CompactRemapEntry*);
template int storeCompactLinePairAvx512<true>(const CompactLineStore&, int32_t, const float*, const float*,
                                              const float*, float, float, float, CompactRemapEntry*,
                                              CompactRemapEntry*);

void arctanArgumentsAvx512(const float* dxx, float dyy, float k, float* t, size_t count)
{
    const __m512 lineDyy = _mm512_set1_ps(dyy), scale = _mm512_set1_ps(k);
    for (size_t u = 0; u < count; u += 16) {
        const __mmask16 lanes = count - u >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (count - u)) - 1);
        const __m512 d2 = _mm512_add_ps(_mm512_maskz_loadu_ps(lanes, dxx + u), lineDyy);
        _mm512_mask_storeu_ps(t + u, lanes, _mm512_mul_ps(_mm512_sqrt_ps(d2), scale));
    }
}

void arctanRatiosAvx512(const float* arctans, const float* t, float* ratios, size_t count)
{
    for (size_t u = 0; u < count; u += 16) {
        const __mmask16 lanes = count - u >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (count - u)) - 1);
        const __m512 ratio = Avx512MapLanes::ratio(_mm512_maskz_loadu_ps(lanes, arctans + u),
                                                   _mm512_maskz_loadu_ps(lanes, t + u));
        _mm512_mask_storeu_ps(ratios + u, lanes, ratio);
    }
}

template int storeCompactLineAvx512<false, false>(const CompactLineStore&, int32_t, const float*, const float*,
                                                  const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx512<false, true>(const CompactLineStore&, int32_t, const float*, const float*,
                                                 const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx512<true, false>(const CompactLineStore&, int32_t, const float*, const float*,
                                                 const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx512<true, true>(const CompactLineStore&, int32_t, const float*, const float*,
                                                const float*, const float*, float, float, CompactRemapEntry*);

}  // namespace optifix
