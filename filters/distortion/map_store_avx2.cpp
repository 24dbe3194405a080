// The arctangent map's store pass into compact entries in eight lanes (AVX2): the steps
// of map_store_lanes.h, each 128-bit part holding the four-lane registers of its pixels.
#include "filters/distortion/map_store.h"

#include <immintrin.h>

#include "filters/distortion/map_store_lanes.h"

namespace optifix {

namespace {

// Supplies the eight-lane operations from which the shared templates of map_store_lanes.h build
// compact map entries, and instantiates the line store on them. For each step, the templates load
// eight columns, form source points and weights, pack both into entries and hand these to store.
// Pack and unpack work within each 128-bit half, so pixels 0 to 3 stay in the lower half and 4 to
// 7 in the upper until store reorders them. Each operation has to match its Sse2MapLanes
// counterpart, operand order included, or the entries' bits would differ between forms.
struct Avx2MapLanes {
    using F = __m256;
    using I = __m256i;
    static constexpr int count = 8;
    static F splat(float c) { return _mm256_set1_ps(c); }
    static I splat16(int16_t c) { return _mm256_set1_epi16(c); }
    static I splat8(int8_t c) { return _mm256_set1_epi8(c); }
    static I zero() { return _mm256_setzero_si256(); }
    static F load(const float* at) { return _mm256_loadu_ps(at); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    // The division runs in every lane, so t = 0 gives a NaN or infinity there; the blend then puts
    // 1 in that lane. A NaN in t compares unequal and stays a NaN.
    static F ratio(F arctan, F t)
    {
        return _mm256_blendv_ps(_mm256_div_ps(arctan, t), _mm256_set1_ps(1.0f),
                                _mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_EQ_OQ));
    }
    // An ordered comparison: a NaN on either side gives false, so such a pixel doesn't count as
    // outside.
    static F less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    // Rounds toward zero: 10.25 gives 10, a fraction of 0.25 and a first weight of 12, but -0.25
    // gives 0, a fraction of -0.25 and a weight of 20, which is reported as a misfit. NaN and
    // values beyond int32 give the lowest int32, which packs32 saturates to -32768 and the clamp
    // raises to 0.
    static I truncate(F x) { return _mm256_cvttps_epi32(x); }
    static F toFloat(I i) { return _mm256_cvtepi32_ps(i); }
    static I bits(F x) { return _mm256_castps_si256(x); }
    static int signs(F x) { return _mm256_movemask_ps(x); }
    static I packs32(I a, I b) { return _mm256_packs_epi32(a, b); }
    static I packus16(I a, I b) { return _mm256_packus_epi16(a, b); }
    // Drops the upper half and sign-extends the lower, so that packs32 can't saturate afterwards:
    // 65552 becomes 16, not 32767.
    static I low16Signed(I a) { return _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16); }
    static I min16(I a, I b) { return _mm256_min_epi16(a, b); }
    static I max16(I a, I b) { return _mm256_max_epi16(a, b); }
    static I sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
    static I greater16(I a, I b) { return _mm256_cmpgt_epi16(a, b); }
    static I minU8(I a, I b) { return _mm256_min_epu8(a, b); }
    static I bitOr(I a, I b) { return _mm256_or_si256(a, b); }
    // The first operand is the one inverted (~a & b), so the mask goes first.
    static I bitAndNot(I a, I b) { return _mm256_andnot_si256(a, b); }
    static bool anyByte(I a) { return _mm256_movemask_epi8(a) != 0; }
    static I unpackLo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
    static I unpackLo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
    static I unpackLo32(I a, I b) { return _mm256_unpacklo_epi32(a, b); }
    static I unpackHi32(I a, I b) { return _mm256_unpackhi_epi32(a, b); }
    static I unpackHi64(I a, I b) { return _mm256_unpackhi_epi64(a, b); }
    // Entries of pixels 0 1 | 4 5 and 2 3 | 6 7, put in order.
    static void store(CompactRemapEntry* at, I low, I high, bool anyKept, I keepLow, I keepHigh)
    {
        __m256i* out = reinterpret_cast<__m256i*>(at);
        // 0x20 joins the two lower halves (pixels 0 to 3), 0x31 the two upper ones (pixels 4 to
        // 7).
        __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
        __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
        if (anyKept) {
            // Memory is already in pixel order, so the masks need the same permutation as the
            // entries before they can select from it. Kept bytes are read back from `at`, which
            // must therefore already hold those weights.
            first = _mm256_blendv_epi8(first, _mm256_loadu_si256(out), _mm256_permute2x128_si256(keepLow, keepHigh, 0x20));
            second = _mm256_blendv_epi8(second, _mm256_loadu_si256(out + 1),
                                        _mm256_permute2x128_si256(keepLow, keepHigh, 0x31));
        }
        _mm256_storeu_si256(out, first);
        _mm256_storeu_si256(out + 1, second);
    }
};

}  // namespace

template <bool unitZoom, bool fromArctan>
int storeCompactLineAvx2(const CompactLineStore& map, int32_t width, const float* ratios, const float* arctans,
                         const float* dx, const float* dxx, float lineDy, float lineDyy, CompactRemapEntry* line)
{
    const ArctanStep<Avx2MapLanes> step{_mm256_set1_ps(map.r2), _mm256_set1_ps(map.z), _mm256_set1_ps(map.cx),
                                        _mm256_set1_ps(map.cy)};
    // Per 128-bit part: four x limits, then four y limits, as the lanes of xy.
    const __m256i limitsXY = _mm256_setr_epi16(map.limitX, map.limitX, map.limitX, map.limitX, map.limitY,
                                               map.limitY, map.limitY, map.limitY, map.limitX, map.limitX,
                                               map.limitX, map.limitX, map.limitY, map.limitY, map.limitY,
                                               map.limitY);
    // A width of 21 stores columns 0 to 15 and leaves 16 to 20 to the caller; below 8 nothing is
    // stored and the result is 0. A misfit doesn't end the loop.
    return storeCompactSteps<Avx2MapLanes, unitZoom, fromArctan>(step, limitsXY, width, ratios, arctans, dx, dxx,
                                                                 lineDy, lineDyy, line);
}

// The template's body is visible only in this unit, so each combination that others link to has to
// be instantiated here.
template int storeCompactLineAvx2<false, false>(const CompactLineStore&, int32_t, const float*, const float*,
                                                const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx2<false, true>(const CompactLineStore&, int32_t, const float*, const float*,
                                               const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx2<true, false>(const CompactLineStore&, int32_t, const float*, const float*,
                                               const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx2<true, true>(const CompactLineStore&, int32_t, const float*, const float*,
                                              const float*, const float*, float, float, CompactRemapEntry*);

}  // namespace optifix
