// The gain map's row in sixteen lanes (AVX-512F and BW). The scalar lookups of the
// levels' gains bound the narrower forms, so here the 256 16-bit gains sit in eight
// registers and each step looks thirty-two up with four two-register word permutes;
// the same registers, reversed, give the mirrored columns, and the row's partner
// across the middle is stored from them too.
#include "filters/distortion/avx512_intrinsics.h"
#include "filters/vignetting/gain_row_lanes.h"

namespace optifix {

namespace {

struct Avx512Lanes {
    using F = __m512;
    using I = __m512i;
    static constexpr int count = 16;
    static F splat(float c) { return _mm512_set1_ps(c); }
    static I firstColumns() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    static I nextColumns(I columns) { return _mm512_add_epi32(columns, _mm512_set1_epi32(16)); }
    static F toFloat(I i) { return _mm512_cvtepi32_ps(i); }
    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F div(F a, F b) { return _mm512_div_ps(a, b); }
    static F reciprocalRootGuess(F w)
    {
        return _mm512_castsi512_ps(
            _mm512_sub_epi32(_mm512_set1_epi32(0x5F3759DF), _mm512_srai_epi32(_mm512_castps_si512(w), 1)));
    }
    static F zeroWhereBelow(F x, F zero) { return _mm512_mask_mov_ps(x, _mm512_cmp_ps_mask(x, zero, _CMP_LT_OQ), zero); }
    static F oneWhereAbove(F x, F one) { return _mm512_mask_mov_ps(x, _mm512_cmp_ps_mask(x, one, _CMP_GT_OQ), one); }
    static I clampedLevels(F scaled)
    {
        return _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(scaled), _mm512_setzero_si512()),
                                _mm512_set1_epi32(255));
    }
};

// Lanes first ... last - 1 of thirty-two.
__mmask32 lanesFrom(int32_t first, int32_t last)
{
    const auto below = [](int32_t n) { return n <= 0 ? 0u : n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; };
    return static_cast<__mmask32>(below(last) & ~below(first));
}

// The row's gains into `gains` and, unless it is null, `twin`. Rows are at most
// INT32_MAX wide (the table's sides are int32_t): 32-bit counts keep the 32-bit
// build's loop free of 64-bit arithmetic.
template <bool twinned>
void gainRowInto(const GainRowGeometry& row, int32_t computed, int32_t width, const GainLevels& levels,
                 uint16_t* gains, uint16_t* twin)
{
    // Words 64q ... 64q + 63 of the levels' gains in table[2q] and table[2q + 1].
    __m512i table[8];
    for (int q = 0; q < 8; ++q) table[q] = _mm512_loadu_si512(levels.gain + 32 * q);
    const __m512i bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128);
    // Word n holds 31 - n.
    const __m512i reversed = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                              20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);

    const GainRowLevels<Avx512Lanes> levelsOf(row);
    __m512i columns = Avx512Lanes::firstColumns();
    // Thirty-two columns a step, their levels narrowed to words, so that each permute
    // looks up thirty-two gains.
    for (int32_t j = 0; j < computed; j += 2 * Avx512Lanes::count) {
        const __m256i low = _mm512_cvtepi32_epi16(levelsOf.of(columns));
        columns = Avx512Lanes::nextColumns(columns);
        const __m256i high = _mm512_cvtepi32_epi16(levelsOf.of(columns));
        columns = Avx512Lanes::nextColumns(columns);
        const __m512i level = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
        // Each level's low 6 bits index the quarter its bits 6 and 7 then pick.
        const __m512i quarter0 = _mm512_permutex2var_epi16(table[0], level, table[1]);
        const __m512i quarter1 = _mm512_permutex2var_epi16(table[2], level, table[3]);
        const __m512i quarter2 = _mm512_permutex2var_epi16(table[4], level, table[5]);
        const __m512i quarter3 = _mm512_permutex2var_epi16(table[6], level, table[7]);
        const __mmask32 upperHalf = _mm512_test_epi16_mask(level, bit7);
        const __mmask32 oddQuarter = _mm512_test_epi16_mask(level, bit6);
        const __m512i gain = _mm512_mask_blend_epi16(upperHalf, _mm512_mask_blend_epi16(oddQuarter, quarter0, quarter1),
                                                     _mm512_mask_blend_epi16(oddQuarter, quarter2, quarter3));
        const __mmask32 forward = lanesFrom(0, computed - j);
        _mm512_mask_storeu_epi16(gains + j, forward, gain);
        if (twinned) _mm512_mask_storeu_epi16(twin + j, forward, gain);

        // Lane t reversed is column width - j - 31 + t, the mirror of column j + 31 - t;
        // the columns from `computed` on take it.
        const int32_t base = width - j - 31;
        const int32_t first = computed - base, last = width - base;
        if (base >= 0) {
            const __mmask32 mirrored = lanesFrom(first, last);
            const __m512i backwards = _mm512_permutexvar_epi16(reversed, gain);
            _mm512_mask_storeu_epi16(gains + base, mirrored, backwards);
            if (twinned) _mm512_mask_storeu_epi16(twin + base, mirrored, backwards);
        } else {
            for (int32_t t = first < 0 ? 0 : first; t < last && t < 32; ++t) {
                gains[base + t] = gains[width - base - t];
                if (twinned) twin[base + t] = gains[base + t];
            }
        }
    }
}

}  // namespace

void gainRowAvx512(const GainRowGeometry& row, int64_t computed, int64_t width, const GainLevels& levels,
                   uint16_t* gains, uint16_t* twin)
{
    const int32_t c = static_cast<int32_t>(computed), w = static_cast<int32_t>(width);
    if (twin) {
        gainRowInto<true>(row, c, w, levels, gains, twin);
    } else {
        gainRowInto<false>(row, c, w, levels, gains, nullptr);
    }
}

}  // namespace optifix
