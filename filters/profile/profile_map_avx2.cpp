// The Lens Profile map's passes in eight lanes (AVX2): profile_map_lanes.h's steps.
#include <immintrin.h>

#include "filters/profile/profile_map_forms.h"
#include "filters/profile/profile_map_lanes.h"

namespace optifix {

namespace {

// Offers the same names and meanings as the four-lane set, because compactLines and edgeMiss are
// written once against them. An operation that rounds differently here would break the equality of
// the forms' results.
struct Avx2ProfileLanes {
    using F = __m256;
    using I = __m256i;
    using M = __m256;  // all ones in the lanes it holds
    static constexpr int count = 8;
    static F splat(float c) { return _mm256_set1_ps(c); }
    static I splat32(int32_t c) { return _mm256_set1_epi32(c); }
    static F load(const float* at) { return _mm256_loadu_ps(at); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F div(F a, F b) { return _mm256_div_ps(a, b); }
    static F sqrt(F a) { return _mm256_sqrt_ps(a); }
    // Returns b when either value is not a number, as the SSE2 instruction does, so operand order
    // has to stay the same in both.
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static I truncate(F a) { return _mm256_cvttps_epi32(a); }
    static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
    // The ordered predicate is false when a value is not a number, matching the SSE2 comparison.
    static M equal(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    // Both coordinates compared with 0 by `low` and with their last by `high`.
    template <int low, int high>
    static M bounded(F sx, F sy, F lastX, F lastY)
    {
        const F zero = _mm256_setzero_ps();
        return _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(sx, zero, low), _mm256_cmp_ps(sx, lastX, high)),
                             _mm256_and_ps(_mm256_cmp_ps(sy, zero, low), _mm256_cmp_ps(sy, lastY, high)));
    }
    static M inFrame(F sx, F sy, F lastX, F lastY) { return bounded<_CMP_GE_OQ, _CMP_LE_OQ>(sx, sy, lastX, lastY); }
    static M withinFrame(F sx, F sy, F lastX, F lastY) { return bounded<_CMP_GT_OQ, _CMP_LT_OQ>(sx, sy, lastX, lastY); }
    static bool all(M m) { return _mm256_movemask_ps(m) == 0xFF; }
    static bool any(M m) { return _mm256_movemask_ps(m) != 0; }
    // The blend takes its second operand where the mask is set, hence b before a.
    static F select(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
    static F keep(M m, F a) { return _mm256_and_ps(m, a); }
    static I keep(M m, I a) { return _mm256_and_si256(_mm256_castps_si256(m), a); }
    static I bitOr(I a, I b) { return _mm256_or_si256(a, b); }
    static I sub32(I a, I b) { return _mm256_sub_epi32(a, b); }
    template <int bits>
    static I shiftLeft(I a)
    {
        return _mm256_slli_epi32(a, bits);
    }
    // The integer clamp: the same integer as the plain form's clamp in floats.
    static void clampIndex(F clamped, F, I limit, I& index, F& top)
    {
        // With a limit of 637, 638.7 truncates to 638 and is clamped to 637. The float limit goes
        // unused here because AVX2 has an integer minimum.
        index = _mm256_min_epi32(_mm256_cvttps_epi32(clamped), limit);
        top = _mm256_cvtepi32_ps(index);
    }
    // Entries of pixels 0 1 | 4 5 and 2 3 | 6 7, put in order.
    static void halves(I xy, I weights, I& first, I& second)
    {
        const I low = _mm256_unpacklo_epi32(xy, weights), high = _mm256_unpackhi_epi32(xy, weights);
        // Unpacking works within each 128-bit half, so the pixels come out of order. 0x20 joins
        // the lower halves into pixels 0 to 3, 0x31 the upper halves into 4 to 7.
        first = _mm256_permute2x128_si256(low, high, 0x20);
        second = _mm256_permute2x128_si256(low, high, 0x31);
    }
    static void store(CompactRemapEntry* at, I xy, I weights)
    {
        I first, second;
        halves(xy, weights, first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), first);
        // One vector further is 32 bytes, or four entries.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at) + 1, second);
    }
    static void storePart(CompactRemapEntry* at, I xy, I weights, int32_t lanes)
    {
        I first, second;
        halves(xy, weights, first, second);
        // An entry is written where `lanes` exceeds its index. With 5 lanes, indices 0 to 3 pass
        // in the first half and only 4 in the second; memory behind the other entries is left
        // untouched.
        const I count = _mm256_set1_epi64x(lanes);
        long long* out = reinterpret_cast<long long*>(at);
        _mm256_maskstore_epi64(out, _mm256_cmpgt_epi64(count, _mm256_setr_epi64x(0, 1, 2, 3)), first);
        _mm256_maskstore_epi64(out + 4, _mm256_cmpgt_epi64(count, _mm256_setr_epi64x(4, 5, 6, 7)), second);
    }
};

}  // namespace

// Reached through the kernel table, whose row requires CPU_AVX2; a direct call needs the same
// check first.
void profileCompactAvx2(const ProfileLines& lines, CompactRemapEntry* map, RowRange rows)
{
    compactLines<Avx2ProfileLanes>(lines, map, rows);
}

// Its step is eight places, so the place it reports can differ from another form's for the same
// edge, while the answer whether one exists does not.
size_t profileEdgeAvx2(const ProfileMap::Constants& lens, const ProfileEdge& edge, float fox, float foy, bool fill,
                       size_t begin, size_t end)
{
    return edgeMiss<Avx2ProfileLanes>(lens, edge, fox, foy, fill, begin, end);
}

}  // namespace optifix
