// The gain map's row in eight lanes: the operations of the four-lane form in
// gain_map.cpp, lane for lane.
#include <immintrin.h>

#include "filters/vignetting/gain_map_rows.h"

namespace optifix {

void gainRowAvx2(const GainRowGeometry& row, int64_t computed, int64_t width, const int32_t* gainOfLevel,
                 int32_t* gains)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 cx = _mm256_set1_ps(row.cx), dy2 = _mm256_set1_ps(row.dy2);
    const __m256 innerRadius = _mm256_set1_ps(row.innerRadius), span = _mm256_set1_ps(row.span);
    const __m256i top = _mm256_set1_epi32(255);
    __m256i columns = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int64_t j = 0; j < computed; j += 8) {
        const __m256 dx = _mm256_sub_ps(_mm256_cvtepi32_ps(columns), cx);
        const __m256 w = _mm256_add_ps(_mm256_mul_ps(dx, dx), dy2);
        const __m256 y0 = _mm256_castsi256_ps(
            _mm256_sub_epi32(_mm256_set1_epi32(0x5F3759DF), _mm256_srai_epi32(_mm256_castps_si256(w), 1)));
        const __m256 y1 = _mm256_mul_ps(
            _mm256_sub_ps(_mm256_set1_ps(1.5f), _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), w), y0), y0)),
            y0);
        const __m256 r = _mm256_mul_ps(y1, w);
        __m256 t = _mm256_sub_ps(r, innerRadius);
        t = _mm256_andnot_ps(_mm256_cmp_ps(t, zero, _CMP_LT_OQ), t);
        __m256 s = _mm256_sub_ps(one, _mm256_div_ps(t, span));
        s = _mm256_andnot_ps(_mm256_cmp_ps(s, zero, _CMP_LT_OQ), s);
        s = _mm256_blendv_ps(s, one, _mm256_cmp_ps(s, one, _CMP_GT_OQ));
        // Truncated as cvttps2dq does (INT32_MIN for NaN and what does not fit), then
        // kept to 0 ... 255.
        const __m256i level =
            _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(s, _mm256_set1_ps(255.0f))),
                                              _mm256_setzero_si256()),
                             top);
        columns = _mm256_add_epi32(columns, _mm256_set1_epi32(8));
        // Looked up one by one: as fast as a gather here, and faster on processors
        // whose gathers are slow.
        alignas(32) int32_t levels[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(levels), level);
        const int64_t count = width - j < 8 ? width - j : 8;
        for (int64_t n = 0; n < count; ++n) gains[j + n] = gainOfLevel[levels[n]];
    }
}

}  // namespace optifix
