/*
 * Turns the filter's parameters into one gain for each of 256 brightness levels, then gives each
 * pixel the gain of the level its distance from the frame's centre falls on. computeGainMap does
 * both steps: prepareGainMap reads one exponent from a process-wide power table and fills a
 * GainMapSetup, and computeGainMapRows runs the row kernel chosen for the CPU features over the
 * requested rows. The row functions only read the setup, so threads can share it while they write
 * different rows. Symmetry about the centre saves work twice: inside a row, and between rows i and
 * height - i.
 */
#include "filters/vignetting/gain_map.h"

#include <emmintrin.h>

#include <atomic>
#include <cstddef>

#include "filters/vignetting/gain_row_lanes.h"
#include "framework/cpu_features.h"

namespace optifix {

namespace {

// Being a static in a template, the counter is separate for each Math policy. It is also separate
// from the table, so fillCount can read it without causing a fill.
template <class Math>
std::atomic<int>& tableFills()
{
    static std::atomic<int> fills{0};  // constant-initialised: no guard of its own
    return fills;
}

// Columns j and width - j (rows i and height - i) lie equally far from the centre: j - cx
// is exact while the side fits a float's 24 bits, and so its square is the same for both.
bool mirrorsExactly(int32_t side)
{
    // For side 5 the centre is 2.5, and indices 1 and 4 give -1.5 and 1.5. Past 2^24 odd integers
    // no longer fit a float, so the two differences could round differently.
    return side <= (int32_t(1) << 24);
}

int32_t clampIndex(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// The four-lane operations GainRowLevels and gainRowOver are built from. SSE2 has no blend and no
// signed 32-bit min or max, so the selections below are made with compare masks.
struct Sse2Lanes {
    using F = __m128;
    using I = __m128i;
    static constexpr int count = 4;
    static F splat(float c) { return _mm_set1_ps(c); }
    static I firstColumns() { return _mm_setr_epi32(0, 1, 2, 3); }
    static I nextColumns(I columns) { return _mm_add_epi32(columns, _mm_set1_epi32(4)); }
    static F toFloat(I i) { return _mm_cvtepi32_ps(i); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static F reciprocalRootGuess(F w)
    {
        // Shifting the float's bits right by one roughly halves its exponent, and the subtraction
        // negates it: a first guess at 1 / sqrt(w). For w = 0 the guess is large but finite, so
        // the later product with w still gives distance 0 at the centre.
        return _mm_castsi128_ps(_mm_sub_epi32(_mm_set1_epi32(0x5F3759DF), _mm_srai_epi32(_mm_castps_si128(w), 1)));
    }
    static F zeroWhereBelow(F x, F zero) { return _mm_andnot_ps(_mm_cmplt_ps(x, zero), x); }
    static F oneWhereAbove(F x, F one)
    {
        // The compare is false for NaN, so a NaN passes through unchanged.
        const F above = _mm_cmpgt_ps(x, one);
        return _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, x));
    }
    static I clampedLevels(F scaled)
    {
        __m128i level = _mm_cvttps_epi32(scaled);
        // The arithmetic shift makes an all-ones mask of a negative level, which clears it to 0. A
        // NaN, converted to INT32_MIN, ends there too.
        level = _mm_andnot_si128(_mm_srai_epi32(level, 31), level);
        const __m128i top = _mm_set1_epi32(VignettingPowerTable::levels - 1);
        const __m128i above = _mm_cmpgt_epi32(level, top);
        return _mm_or_si128(_mm_and_si128(above, top), _mm_andnot_si128(above, level));
    }
    // An aligned store: `at` must be on a 16-byte boundary, which gainRowOver's level buffer
    // meets.
    static void store(int32_t* at, I v) { _mm_store_si128(reinterpret_cast<__m128i*>(at), v); }
};

}  // namespace

void gainRowSse2(const GainRowGeometry& row, int64_t computed, int64_t width, const GainLevels& levels,
                 uint16_t* gains, uint16_t* twin)
{
    gainRowOver<Sse2Lanes>(row, computed, width, levels, gains, twin);
}

namespace {
// The order matters: the last form the feature mask runs is taken, so wider forms come later. SSE2
// asks for no feature and is the fallback.
const GainRowForm gainRowFormRows[] = {
    {"sse2", 0, gainRowSse2},
    {"avx2", CPU_AVX2, gainRowAvx2},
    {"avx512", CPU_AVX512F | CPU_AVX512BW, gainRowAvx512},
};
}  // namespace

const FormList<GainRowForm> gainRowForms(gainRowFormRows);

template <class Math>
VignettingPowerTable VignettingPowerTable::filled()
{
    tableFills<Math>().fetch_add(1);
    VignettingPowerTable table;
    table.rows_.resize(levels);
    for (int32_t k = 0; k < levels; ++k) {
        std::vector<float>& row = table.rows_[k];
        row.reserve(maxExponent - minExponent + 1);
        // Reaches exactly 0 at k = 0 and exactly 1 at k = 255.
        const float base = static_cast<float>(k) / 255.0f;
        for (int32_t m = minExponent; m <= maxExponent; ++m) {
            // Pushed in ascending m, which entry() relies on when it indexes with m - minExponent:
            // m = 150, the exponent 1.5, lands at index 149.
            row.push_back(Math::pow(base, static_cast<float>(m) / 100.0f));
        }
    }
    return table;
}

template <class Math>
const VignettingPowerTable& VignettingPowerTable::instance()
{
    // Filled inside the initialisation itself, so no caller ever sees a partial table.
    static const VignettingPowerTable table = filled<Math>();
    return table;
}

template <class Math>
int VignettingPowerTable::fillCount()
{
    return tableFills<Math>().load();
}

template const VignettingPowerTable& VignettingPowerTable::instance<SinglePrecisionMath>();
template const VignettingPowerTable& VignettingPowerTable::instance<DoublePrecisionMath>();
template int VignettingPowerTable::fillCount<SinglePrecisionMath>();
template int VignettingPowerTable::fillCount<DoublePrecisionMath>();

template <class Math>
GainMapSetup prepareGainMap(float amountComplement, float power, float referenceLevel, float innerOffset,
                            float outerOffset, int32_t width, int32_t height)
{
    GainMapSetup setup;
    setup.width = width;
    setup.height = height;
    setup.cx = static_cast<float>(width) * 0.5f;
    setup.cy = static_cast<float>(height) * 0.5f;
    setup.rowsMirror = mirrorsExactly(height);
    const float halfDiagonal = Math::sqrt(setup.cy * setup.cy + setup.cx * setup.cx);
    // For a 6 x 8 frame the half diagonal is 5; with both offsets 0.25 the inner radius is 1.25
    // and the span 2.5. Level 255 then holds out to distance 1.25, and level 0 is reached at about
    // 3.75.
    setup.innerRadius = halfDiagonal * innerOffset;
    setup.span = (halfDiagonal - setup.innerRadius) - halfDiagonal * outerOffset;
    const float fallOff = referenceLevel - amountComplement;
    const float low = amountComplement;
    const float numerator = referenceLevel * 255.0f;

    const VignettingPowerTable& powers = VignettingPowerTable::instance<Math>();
    // The clamps keep both table indices inside the table for any input, NaN and
    // infinities included; for parameters in the filter's ranges they change nothing.
    const int32_t exponent = clampIndex(truncToInt32(power * 100.0f),
                                        VignettingPowerTable::minExponent,
                                        VignettingPowerTable::maxExponent);

    // A pixel's gain depends on its level k alone: the 256 gains once, then per pixel
    // only its level.
    static_assert(GainLevels::count == VignettingPowerTable::levels, "one gain a level");
    for (int32_t k = 0; k < VignettingPowerTable::levels; ++k) {
        const float p = powers.entry(k, exponent);
        // The smoothstep 3p² - 2p³, which flattens the fall-off at both ends. With reference level
        // 1 and amountComplement 0.5, p = 1 gives gain 255, p = 0.5 gives 255 / 0.75 = 340 and p =
        // 0 gives 510.
        const float smooth = (p * 3.0f) * p - ((p + p) * p) * p;
        const float q = numerator / (smooth * fallOff + low);
        // A negative g becomes the maximum, not 0, just as one that is too large does.
        const int32_t g = truncToInt32(q);
        // Every gain is in 0 ... vignettingMaxGain: the 16-bit entries hold it.
        setup.levels.gain[k] = static_cast<uint16_t>(g < 0 || g > vignettingMaxGain ? vignettingMaxGain : g);
    }
    return setup;
}

namespace {

// The columns right of the middle copy those left of it.
int64_t computedColumns(int32_t width)
{
    // Width 6 computes columns 0 to 3, then 4 copies 2 and 5 copies 1. Column 0 has no mirror
    // image, since that would be column 6.
    return mirrorsExactly(width) ? width / 2 + 1 : width;
}

void computeRowWith(GainRowKernel rowForm, const GainMapSetup& setup, int32_t i, uint16_t* row, uint16_t* twin)
{
    // Squaring drops the sign, so partner rows hand the kernel the same dy2.
    const float dy = static_cast<float>(i) - setup.cy;
    rowForm(GainRowGeometry{setup.cx, dy * dy, setup.innerRadius, setup.span}, computedColumns(setup.width),
            setup.width, setup.levels, row, twin);
}

}  // namespace

void computeGainRow(const GainMapSetup& setup, int32_t i, uint16_t* row, uint32_t cpuFeatures)
{
    if (i < 0 || i >= setup.height || setup.width < 1) return;
    computeRowWith(formFor(gainRowForms, cpuFeatures).kernel, setup, i, row, nullptr);
}

void computeGainMapRows(const GainMapSetup& setup, uint16_t* gains, RowRange rows, RowRange moreRows,
                        uint32_t cpuFeatures)
{
    const int32_t width = setup.width, height = setup.height;
    const RowRange ranges[] = {rowsOf(rows, height), rowsOf(moreRows, height)};
    if ((ranges[0].begin == ranges[0].end && ranges[1].begin == ranges[1].end) || width < 1) return;

    const GainRowKernel rowForm = formFor(gainRowForms, cpuFeatures).kernel;
    // Widened before multiplying: a 50000 x 50000 table has more entries than an int32_t can
    // count.
    const auto rowAt = [&](int32_t i) { return gains + static_cast<size_t>(i) * static_cast<size_t>(width); };
    const auto computeRow = [&](int32_t i, uint16_t* twin) { computeRowWith(rowForm, setup, i, rowAt(i), twin); };

    // A lower row is written with its upper partner where this call computes both. The
    // rows above and on the middle one come first.
    const int32_t firstLower = height / 2 + 1;
    const auto computes = [&](int32_t i) {
        return (i >= ranges[0].begin && i < ranges[0].end) || (i >= ranges[1].begin && i < ranges[1].end);
    };
    // Both loops below use this test, so a requested lower row is either written as its partner's
    // twin or computed by itself, never left out. With height 6, row 4 pairs with 2 and 5 with 1;
    // rows 0 and 3 have no partner.
    const auto sharesWithPartner = [&](int32_t lower) { return setup.rowsMirror && computes(height - lower); };
    for (const RowRange& range : ranges) {
        for (int32_t i = range.begin; i < range.end && i < firstLower; ++i) {
            const int32_t partner = height - i;
            const bool twinned = partner >= firstLower && partner < height && computes(partner) && sharesWithPartner(partner);
            computeRow(i, twinned ? rowAt(partner) : nullptr);
        }
    }
    for (const RowRange& range : ranges) {
        // Starts no earlier than firstLower, because the loop above has already done the upper
        // rows.
        for (int32_t i = range.begin > firstLower ? range.begin : firstLower; i < range.end; ++i) {
            if (!sharesWithPartner(i)) computeRow(i, nullptr);
        }
    }
}

template <class Math>
void computeGainMap(float amountComplement, float power, float referenceLevel, float innerOffset,
                    float outerOffset, int32_t width, int32_t height, uint16_t* gains, RowRange rows,
                    RowRange moreRows, uint32_t cpuFeatures)
{
    const RowRange ranges[] = {rowsOf(rows, height), rowsOf(moreRows, height)};
    // Tested before the setup, so that an empty request neither fills the power table nor works
    // out 256 gains.
    if ((ranges[0].begin == ranges[0].end && ranges[1].begin == ranges[1].end) || width < 1) return;
    const GainMapSetup setup =
        prepareGainMap<Math>(amountComplement, power, referenceLevel, innerOffset, outerOffset, width, height);
    computeGainMapRows(setup, gains, rows, moreRows, cpuFeatures);
}

// The template bodies are in this file alone, so other units link to these instantiations; a
// further Math policy needs its own lines here.
template void computeGainMap<SinglePrecisionMath>(float, float, float, float, float, int32_t,
                                                        int32_t, uint16_t*, RowRange, RowRange, uint32_t);
template void computeGainMap<DoublePrecisionMath>(float, float, float, float, float, int32_t,
                                                        int32_t, uint16_t*, RowRange, RowRange, uint32_t);
template GainMapSetup prepareGainMap<SinglePrecisionMath>(float, float, float, float, float, int32_t, int32_t);
template GainMapSetup prepareGainMap<DoublePrecisionMath>(float, float, float, float, float, int32_t, int32_t);

}  // namespace optifix
