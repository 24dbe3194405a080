// The Lens Profile map's passes in sixteen lanes (AVX-512F): profile_map_lanes.h's
// steps, with masks in the opmask registers.
#include "filters/distortion/avx512_intrinsics.h"

#include "filters/profile/profile_map_forms.h"
#include "filters/profile/profile_map_lanes.h"

namespace optifix {

namespace {

// The sixteen-lane set of the same operations. Its mask is a 16-bit integer with one bit per lane
// rather than a vector, so code shared with the other forms can treat M only through these
// functions.
struct Avx512ProfileLanes {
    using F = __m512;
    using I = __m512i;
    using M = __mmask16;
    static constexpr int count = 16;
    static F splat(float c) { return _mm512_set1_ps(c); }
    static I splat32(int32_t c) { return _mm512_set1_epi32(c); }
    static F load(const float* at) { return _mm512_loadu_ps(at); }
    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F div(F a, F b) { return _mm512_div_ps(a, b); }
    static F sqrt(F a) { return _mm512_sqrt_ps(a); }
    static F min(F a, F b) { return _mm512_min_ps(a, b); }
    // Asks for truncation explicitly, so the result does not depend on the current rounding mode.
    static I truncate(F a) { return _mm512_cvttps_epi32(a); }
    static F toFloat(I a) { return _mm512_cvtepi32_ps(a); }
    static M equal(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
    // Both coordinates compared with 0 by `low` and with their last by `high`.
    template <int low, int high>
    static M bounded(F sx, F sy, F lastX, F lastY)
    {
        const F zero = _mm512_setzero_ps();
        // Each later comparison takes the mask so far and can only clear bits, so a lane survives
        // when all four hold. A coordinate that is not a number fails its ordered comparisons and
        // drops out.
        M m = _mm512_cmp_ps_mask(sx, zero, low);
        m = _mm512_mask_cmp_ps_mask(m, sx, lastX, high);
        m = _mm512_mask_cmp_ps_mask(m, sy, zero, low);
        return _mm512_mask_cmp_ps_mask(m, sy, lastY, high);
    }
    static M inFrame(F sx, F sy, F lastX, F lastY) { return bounded<_CMP_GE_OQ, _CMP_LE_OQ>(sx, sy, lastX, lastY); }
    static M withinFrame(F sx, F sy, F lastX, F lastY) { return bounded<_CMP_GT_OQ, _CMP_LT_OQ>(sx, sy, lastX, lastY); }
    static bool all(M m) { return m == 0xFFFF; }
    static bool any(M m) { return m != 0; }
    // The blend takes its last operand where the bit is set, so a comes last.
    static F select(M m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
    // A zeroing move does the work of the bitwise and in the other forms; the and on float vectors
    // is not part of AVX-512F.
    static F keep(M m, F a) { return _mm512_maskz_mov_ps(m, a); }
    static I keep(M m, I a) { return _mm512_maskz_mov_epi32(m, a); }
    static I bitOr(I a, I b) { return _mm512_or_si512(a, b); }
    static I sub32(I a, I b) { return _mm512_sub_epi32(a, b); }
    template <int bits>
    static I shiftLeft(I a)
    {
        return _mm512_slli_epi32(a, bits);
    }
    // The integer clamp: the same integer as the plain form's clamp in floats.
    static void clampIndex(F clamped, F, I limit, I& index, F& top)
    {
        // With a limit of 637, 638.7 becomes 638 and then 637, and top is that integer converted
        // back.
        index = _mm512_min_epi32(_mm512_cvttps_epi32(clamped), limit);
        top = _mm512_cvtepi32_ps(index);
    }
    // Entries 0 ... 7 and 8 ... 15: each source word followed by its weights.
    static void halves(I xy, I weights, I& first, I& second)
    {
        // Indices 0 to 15 pick from xy and 16 to 31 from weights, so the pair 1, 17 is pixel 1's
        // source word and its weights.
        const I firstOrder = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const I secondOrder = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        first = _mm512_permutex2var_epi32(xy, firstOrder, weights);
        second = _mm512_permutex2var_epi32(xy, secondOrder, weights);
    }
    static void store(CompactRemapEntry* at, I xy, I weights)
    {
        I first, second;
        halves(xy, weights, first, second);
        _mm512_storeu_si512(at, first);
        // An entry takes 8 bytes, so the second vector of 64 bytes starts eight entries on.
        _mm512_storeu_si512(at + 8, second);
    }
    static void storePart(CompactRemapEntry* at, I xy, I weights, int32_t lanes)
    {
        I first, second;
        halves(xy, weights, first, second);
        // One bit per entry: 11 lanes give 0xFF and then 0x07, 5 lanes give 0x1F and then 0. The
        // test for more than 8 lanes also keeps the second shift count from going negative.
        const __mmask8 inFirst = lanes >= 8 ? __mmask8(0xFF) : __mmask8((1u << lanes) - 1);
        const __mmask8 inSecond = lanes > 8 ? __mmask8((1u << (lanes - 8)) - 1) : __mmask8(0);
        // Stores by 64-bit elements, so a mask bit covers a source word and its weights together
        // and no entry is half written.
        _mm512_mask_storeu_epi64(at, inFirst, first);
        _mm512_mask_storeu_epi64(at + 8, inSecond, second);
    }
};

}  // namespace

// Requires AVX-512F on the running processor; the kernel table's row carries that condition.
void profileCompactAvx512(const ProfileLines& lines, CompactRemapEntry* map, RowRange rows)
{
    compactLines<Avx512ProfileLanes>(lines, map, rows);
}

// Tests sixteen places a step, which is why the edge lists are padded to multiples of 16.
size_t profileEdgeAvx512(const ProfileMap::Constants& lens, const ProfileEdge& edge, float fox, float foy, bool fill,
                         size_t begin, size_t end)
{
    return edgeMiss<Avx512ProfileLanes>(lens, edge, fox, foy, fill, begin, end);
}

}  // namespace optifix
