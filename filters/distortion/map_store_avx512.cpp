// The arctangent map's store pass into compact entries in sixteen lanes (AVX-512F and
// BW): the operations of the four-lane pass (map_store_lanes.h) on the same values in
// the same order, in native lanes and mask registers, so the entries have its bits.
#include "filters/distortion/avx512_intrinsics.h"

#include "filters/distortion/map_store.h"

namespace optifix {

namespace {

// atan(t) / t, 1 where t is 0, as the four-lane pass forms it.
__m512 ratioOf(__m512 arctan, __m512 t)
{
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(t, _mm512_setzero_ps(), _CMP_EQ_OQ), _mm512_div_ps(arctan, t),
                                _mm512_set1_ps(1.0f));
}

// The steps of the four-lane pass in sixteen native lanes: the same operations on the
// same values in the same order, with the lanes kept in order instead of in 128-bit
// parts, and masks in mask registers.
class NativeStore {
public:
    explicit NativeStore(const CompactLineStore& map)
        : r2_(_mm512_set1_ps(map.r2)), z_(_mm512_set1_ps(map.z)), cx_(_mm512_set1_ps(map.cx)),
          cy_(_mm512_set1_ps(map.cy)),
          limits_(_mm512_inserti64x4(_mm512_set1_epi16(map.limitX), _mm256_set1_epi16(map.limitY), 1))
    {
    }

    // One axis of sixteen points: the truncated source coordinate (16 bits, saturated)
    // and the first weight's low 16 bits, from f * d.
    struct Axis {
        __m256i at, weight;
    };

    template <bool unitZoom>
    Axis axis(__m512 f, __m512 d, __m512 centre) const
    {
        __m512 p = _mm512_mul_ps(f, d);
        if (!unitZoom) p = _mm512_mul_ps(p, z_);
        p = _mm512_add_ps(p, centre);
        const __m512i i = _mm512_cvttps_epi32(p);
        const __m512 fraction = _mm512_sub_ps(p, _mm512_cvtepi32_ps(i));
        const __m512i w0 = _mm512_cvttps_epi32(
            _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(1.0f), fraction), _mm512_set1_ps(16.0f)));
        return {_mm512_cvtsepi32_epi16(i), _mm512_cvtepi32_epi16(w0)};
    }

    template <bool unitZoom>
    Axis column(__m512 f, __m512 dx) const
    {
        return axis<unitZoom>(f, dx, cx_);
    }

    template <bool unitZoom>
    Axis line(__m512 f, __m512 dy) const
    {
        return axis<unitZoom>(f, dy, cy_);
    }

    // The lanes outside: R2 < dx * dx + dy * dy.
    __mmask16 outside(__m512 dxx, __m512 dyy) const
    {
        return _mm512_cmp_ps_mask(r2_, _mm512_add_ps(dxx, dyy), _CMP_LT_OS);
    }

    // Stores the sixteen entries of x and y at `at`; 1 where a weight of an entry that is
    // not outside does not fit 0 ... 16. Outside entries get source (0, 0) and keep the
    // weights they hold.
    int store(const Axis& x, const Axis& y, __mmask16 outside, CompactRemapEntry* at) const
    {
        const __mmask32 outsideWords = __mmask32(outside) | __mmask32(outside) << 16;
        // Words x0 ... x15, y0 ... y15, clamped to 0 ... limit.
        __m512i xy = _mm512_inserti64x4(_mm512_castsi256_si512(x.at), y.at, 1);
        xy = _mm512_max_epi16(_mm512_min_epi16(xy, limits_), _mm512_setzero_si512());
        xy = _mm512_maskz_mov_epi16(~outsideWords, xy);
        const __m512i w0 = _mm512_inserti64x4(_mm512_castsi256_si512(x.weight), y.weight, 1);
        // Below 0 or above 16 as signed words is above 16 as unsigned ones.
        const __mmask32 misfit = _mm512_cmpgt_epu16_mask(w0, _mm512_set1_epi16(16)) & ~outsideWords;
        const __m512i sixteen = _mm512_set1_epi16(16), zero = _mm512_setzero_si512();
        const __m512i w1 = _mm512_sub_epi16(sixteen, w0);
        // As bytes: saturated to 0 ... 255, then at most 16.
        const __m512i first = _mm512_min_epi16(_mm512_max_epi16(w0, zero), sixteen);
        const __m512i second = _mm512_min_epi16(_mm512_max_epi16(w1, zero), sixteen);
        const __m512i pairs = _mm512_or_si512(first, _mm512_slli_epi16(second, 8));
        // Per entry (x, y) and (wx0 wx1, wy0 wy1): word k of either half beside word k
        // of the other.
        const __m512i sources = _mm512_permutexvar_epi16(interleave(), xy);
        const __m512i weights = _mm512_permutexvar_epi16(interleave(), pairs);
        const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        const __m512i entries0 = _mm512_permutex2var_epi32(sources, low, weights);
        const __m512i entries1 = _mm512_permutex2var_epi32(sources, high, weights);
        if (outside == 0) {
            _mm512_storeu_si512(at, entries0);
            _mm512_storeu_si512(at + 8, entries1);
        } else {
            _mm512_mask_storeu_epi32(at, writtenOf(outside), entries0);
            _mm512_mask_storeu_epi32(at + 8, writtenOf(outside >> 8), entries1);
        }
        return misfit != 0;
    }

private:
    static __m512i interleave()
    {
        return _mm512_cvtepu8_epi16(_mm256_setr_epi8(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23, 8, 24, 9,
                                                     25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
    }

    // The 32-bit lanes written of eight entries, the weights of those in `outside`
    // (bits 0 ... 7) kept: every sources lane, and the weights lane of the others.
    static __mmask16 writtenOf(uint32_t outside)
    {
        uint32_t spread = outside & 0xFF;  // bit k to bit 2k
        spread = (spread | spread << 4) & 0x0F0F;
        spread = (spread | spread << 2) & 0x3333;
        spread = (spread | spread << 1) & 0x5555;
        return __mmask16(~(spread << 1));
    }

    __m512 r2_, z_, cx_, cy_;
    __m512i limits_;
};

}  // namespace

template <bool unitZoom, bool fromArctan>
int storeCompactLineAvx512(const CompactLineStore& map, int32_t width, const float* ratios, const float* arctans,
                           const float* dx, const float* dxx, float lineDy, float lineDyy, CompactRemapEntry* line)
{
    const NativeStore store(map);
    const __m512 dy = _mm512_set1_ps(lineDy), dyy = _mm512_set1_ps(lineDyy);
    int misfits = 0;
    for (int32_t j = 0; j + 16 <= width; j += 16) {
        __m512 f = _mm512_loadu_ps(ratios + j);
        if (fromArctan) f = ratioOf(_mm512_loadu_ps(arctans + j), f);
        const __mmask16 outside = store.outside(_mm512_loadu_ps(dxx + j), dyy);
        misfits |= store.store(store.column<unitZoom>(f, _mm512_loadu_ps(dx + j)), store.line<unitZoom>(f, dy),
                               outside, line + j);
    }
    return misfits;
}

template int storeCompactLineAvx512<false, false>(const CompactLineStore&, int32_t, const float*, const float*,
                                                  const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx512<false, true>(const CompactLineStore&, int32_t, const float*, const float*,
                                                 const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx512<true, false>(const CompactLineStore&, int32_t, const float*, const float*,
                                                 const float*, const float*, float, float, CompactRemapEntry*);
template int storeCompactLineAvx512<true, true>(const CompactLineStore&, int32_t, const float*, const float*,
                                                const float*, const float*, float, float, CompactRemapEntry*);

// Two lines of a group share their columns' work and whether a pixel lies outside.
template <bool unitZoom>
int storeCompactLinePairAvx512(const CompactLineStore& map, int32_t width, const float* ratios, const float* dx,
                               const float* dxx, float firstDy, float secondDy, float lineDyy,
                               CompactRemapEntry* first, CompactRemapEntry* second)
{
    const NativeStore store(map);
    const __m512 dyFirst = _mm512_set1_ps(firstDy), dySecond = _mm512_set1_ps(secondDy);
    const __m512 dyy = _mm512_set1_ps(lineDyy);
    int misfits = 0;
    for (int32_t j = 0; j + 16 <= width; j += 16) {
        const __m512 f = _mm512_loadu_ps(ratios + j);
        const __mmask16 outside = store.outside(_mm512_loadu_ps(dxx + j), dyy);
        const NativeStore::Axis x = store.column<unitZoom>(f, _mm512_loadu_ps(dx + j));
        misfits |= store.store(x, store.line<unitZoom>(f, dyFirst), outside, first + j);
        misfits |= store.store(x, store.line<unitZoom>(f, dySecond), outside, second + j);
    }
    return misfits;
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
        const __m512 ratio = ratioOf(_mm512_maskz_loadu_ps(lanes, arctans + u), _mm512_maskz_loadu_ps(lanes, t + u));
        _mm512_mask_storeu_ps(ratios + u, lanes, ratio);
    }
}

}  // namespace optifix
