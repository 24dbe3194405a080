// The gain map's row in eight lanes (AVX2).
#include <immintrin.h>

#include "filters/vignetting/gain_row_lanes.h"

namespace optifix {

namespace {

// Eight-lane counterpart of the SSE2 operations. AVX2's blend and integer min and max replace the
// mask arithmetic, with the same result in each lane.
struct Avx2Lanes {
    using F = __m256;
    using I = __m256i;
    static constexpr int count = 8;
    static F splat(float c) { return _mm256_set1_ps(c); }
    static I firstColumns() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    // The step must equal `count`, or columns would be skipped or repeated.
    static I nextColumns(I columns) { return _mm256_add_epi32(columns, _mm256_set1_epi32(8)); }
    static F toFloat(I i) { return _mm256_cvtepi32_ps(i); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F div(F a, F b) { return _mm256_div_ps(a, b); }
    static F reciprocalRootGuess(F w)
    {
        return _mm256_castsi256_ps(
            _mm256_sub_epi32(_mm256_set1_epi32(0x5F3759DF), _mm256_srai_epi32(_mm256_castps_si256(w), 1)));
    }
    // The ordered compare is false for NaN, which therefore stays NaN until clampedLevels.
    static F zeroWhereBelow(F x, F zero) { return _mm256_andnot_ps(_mm256_cmp_ps(x, zero, _CMP_LT_OQ), x); }
    static F oneWhereAbove(F x, F one) { return _mm256_blendv_ps(x, one, _mm256_cmp_ps(x, one, _CMP_GT_OQ)); }
    static I clampedLevels(F scaled)
    {
        // NaN converts to INT32_MIN, and the max with zero turns that into level 0, so the gain
        // lookup stays inside its 256 entries.
        return _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(scaled), _mm256_setzero_si256()),
                                _mm256_set1_epi32(255));
    }
    // Needs 32-byte alignment, exactly what gainRowOver's level buffer declares.
    static void store(int32_t* at, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(at), v); }
};

}  // namespace

void gainRowAvx2(const GainRowGeometry& row, int64_t computed, int64_t width, const GainLevels& levels,
                 uint16_t* gains, uint16_t* twin)
{
    gainRowOver<Avx2Lanes>(row, computed, width, levels, gains, twin);
}

}  // namespace optifix
