#include "filters/distortion/map_store_avx2.h"

#include <immintrin.h>

namespace optifix {

namespace {

// The first weights (1 - f) * 16, truncated, as the low 16 bits of each int32; in each
// 128-bit half: wx0 of its four pixels, then wy0.
inline __m256i firstWeights(__m256 fx, __m256 fy)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 sixteen = _mm256_set1_ps(16.0f);
    const __m256i wx0 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(one, fx), sixteen));
    const __m256i wy0 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(one, fy), sixteen));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(wx0, 16), 16),
                              _mm256_srai_epi32(_mm256_slli_epi32(wy0, 16), 16));
}

}  // namespace

template <bool unitZoom, bool fromArctan>
int storeCompactLineAvx2(const CompactLineStore& map, int32_t width, const float* ratios, const float* arctans,
                         const float* dx, const float* dxx, float lineDy, float lineDyy, CompactRemapEntry* line)
{
    const __m256 r2 = _mm256_set1_ps(map.r2), z = _mm256_set1_ps(map.z);
    const __m256 cx = _mm256_set1_ps(map.cx), cy = _mm256_set1_ps(map.cy);
    const __m256 dy = _mm256_set1_ps(lineDy), dyy = _mm256_set1_ps(lineDyy);
    const __m256i zero = _mm256_setzero_si256();
    // Per 128-bit half: four x limits, then four y limits, as the lanes of xy below.
    const __m256i limitsXY = _mm256_setr_epi16(map.limitX, map.limitX, map.limitX, map.limitX, map.limitY,
                                               map.limitY, map.limitY, map.limitY, map.limitX, map.limitX,
                                               map.limitX, map.limitX, map.limitY, map.limitY, map.limitY,
                                               map.limitY);
    int misfits = 0;
    for (int32_t j = 0; j + 8 <= width; j += 8) {
        __m256 f = _mm256_loadu_ps(ratios + j);
        if (fromArctan) {
            // atan(t) / t, 1 where t is 0.
            f = _mm256_blendv_ps(_mm256_div_ps(_mm256_loadu_ps(arctans + j), f), _mm256_set1_ps(1.0f),
                                 _mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_EQ_OQ));
        }
        const __m256 outside = _mm256_cmp_ps(r2, _mm256_add_ps(_mm256_loadu_ps(dxx + j), dyy), _CMP_LT_OS);
        __m256 sx = _mm256_mul_ps(f, _mm256_loadu_ps(dx + j));
        __m256 sy = _mm256_mul_ps(f, dy);
        if (!unitZoom) {
            sx = _mm256_mul_ps(sx, z);
            sy = _mm256_mul_ps(sy, z);
        }
        sx = _mm256_add_ps(sx, cx);
        sy = _mm256_add_ps(sy, cy);
        const __m256i ix = _mm256_cvttps_epi32(sx);
        const __m256i iy = _mm256_cvttps_epi32(sy);
        // The weights keep the fraction of the unclamped source point.
        const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(ix));
        const __m256 fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(iy));

        // From here on each 128-bit half holds the four-lane pass's registers for its
        // four pixels. Sources: saturated, clamped, 0 where outside.
        const __m256i outsideInt = _mm256_castps_si256(outside);
        const int outsideLanes = _mm256_movemask_ps(outside);
        const __m256i outside16 = _mm256_packs_epi32(outsideInt, outsideInt);
        __m256i xy = _mm256_packs_epi32(ix, iy);
        xy = _mm256_max_epi16(_mm256_min_epi16(xy, limitsXY), zero);
        if (outsideLanes != 0) xy = _mm256_andnot_si256(outside16, xy);
        const __m256i sources = _mm256_unpacklo_epi16(xy, _mm256_unpackhi_epi64(xy, xy));
        const __m256i w0 = firstWeights(fx, fy);
        const __m256i misfit =
            _mm256_or_si256(_mm256_cmpgt_epi16(w0, _mm256_set1_epi16(16)), _mm256_cmpgt_epi16(zero, w0));
        misfits |= _mm256_movemask_epi8(_mm256_andnot_si256(outside16, misfit)) != 0;
        const __m256i w1 = _mm256_sub_epi16(_mm256_set1_epi16(16), w0);
        const __m256i pairs =
            _mm256_min_epu8(_mm256_unpacklo_epi8(_mm256_packus_epi16(w0, w0), _mm256_packus_epi16(w1, w1)),
                            _mm256_set1_epi8(compactMaxWeight));
        const __m256i weights = _mm256_unpacklo_epi16(pairs, _mm256_unpackhi_epi64(pairs, pairs));
        // Entries of pixels 0 1 | 4 5 and 2 3 | 6 7, put in order.
        const __m256i low = _mm256_unpacklo_epi32(sources, weights);
        const __m256i high = _mm256_unpackhi_epi32(sources, weights);
        __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
        __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
        __m256i* at = reinterpret_cast<__m256i*>(line + j);
        if (outsideLanes != 0) {
            // Outside entries keep the weights they hold.
            const __m256i keepLow = _mm256_unpacklo_epi32(zero, outsideInt);
            const __m256i keepHigh = _mm256_unpackhi_epi32(zero, outsideInt);
            first = _mm256_blendv_epi8(first, _mm256_loadu_si256(at), _mm256_permute2x128_si256(keepLow, keepHigh, 0x20));
            second = _mm256_blendv_epi8(second, _mm256_loadu_si256(at + 1),
                                        _mm256_permute2x128_si256(keepLow, keepHigh, 0x31));
        }
        _mm256_storeu_si256(at, first);
        _mm256_storeu_si256(at + 1, second);
    }
    return misfits;
}

template int storeCompactLineAvx2<false, false>(const CompactLineStore&, int32_t, const float*, const float*,
                                                const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx2<false, true>(const CompactLineStore&, int32_t, const float*, const float*,
                                               const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx2<true, false>(const CompactLineStore&, int32_t, const float*, const float*,
                                               const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx2<true, true>(const CompactLineStore&, int32_t, const float*, const float*,
                                              const float*, const float*, float, float, CompactRemapEntry*);

}  // namespace optifix
