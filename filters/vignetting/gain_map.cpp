#include "filters/vignetting/gain_map.h"

#include <emmintrin.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "filters/vignetting/gain_map_rows.h"
#include "framework/cpu_features.h"

namespace optifix {

namespace {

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
    return side <= (int32_t(1) << 24);
}

int32_t clampIndex(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// What the pixels of one row share, in every lane.
struct RowGeometry {
    __m128 cx, dy2, innerRadius, span;
};

// The scaled levels s x 255 of four pixels of a row, before truncation. Every step is
// one IEEE single-precision operation, as in scalar code, so the results are the same
// bits; the masks keep a NaN where the scalar "if (x < 0) x = 0" would.
__m128 scaledLevels(const RowGeometry& row, __m128i columns)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(columns), row.cx);
    const __m128 w = _mm_add_ps(_mm_mul_ps(dx, dx), row.dy2);
    // The reciprocal-square-root estimate with one Newton step, times w: the distance
    // used instead of a square root. The integer step wraps, as unsigned arithmetic.
    const __m128 y0 = _mm_castsi128_ps(
        _mm_sub_epi32(_mm_set1_epi32(0x5F3759DF), _mm_srai_epi32(_mm_castps_si128(w), 1)));
    const __m128 y1 = _mm_mul_ps(
        _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), w), y0), y0)), y0);
    const __m128 r = _mm_mul_ps(y1, w);
    __m128 t = _mm_sub_ps(r, row.innerRadius);
    t = _mm_andnot_ps(_mm_cmplt_ps(t, zero), t);
    __m128 s = _mm_sub_ps(one, _mm_div_ps(t, row.span));
    s = _mm_andnot_ps(_mm_cmplt_ps(s, zero), s);
    const __m128 above = _mm_cmpgt_ps(s, one);
    s = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, s));
    return _mm_mul_ps(s, _mm_set1_ps(255.0f));
}

// The table rows of four scaled levels: truncated toward zero as truncToInt32 does
// (cvttps2dq gives INT32_MIN for NaN and what does not fit), then kept to 0 ... 255.
__m128i levelIndices(__m128 scaled)
{
    __m128i level = _mm_cvttps_epi32(scaled);
    level = _mm_andnot_si128(_mm_srai_epi32(level, 31), level);
    const __m128i top = _mm_set1_epi32(VignettingPowerTable::levels - 1);
    const __m128i above = _mm_cmpgt_epi32(level, top);
    return _mm_or_si128(_mm_and_si128(above, top), _mm_andnot_si128(above, level));
}

// The row form of processors without AVX2, four columns at a time.
void gainRowSse2(const GainRowGeometry& row, int64_t computed, int64_t width, const int32_t* gainOfLevel,
                 int32_t* gains)
{
    RowGeometry geometry;
    geometry.cx = _mm_set1_ps(row.cx);
    geometry.dy2 = _mm_set1_ps(row.dy2);
    geometry.innerRadius = _mm_set1_ps(row.innerRadius);
    geometry.span = _mm_set1_ps(row.span);
    __m128i columns = _mm_setr_epi32(0, 1, 2, 3);
    for (int64_t j = 0; j < computed; j += 4) {
        alignas(16) int32_t levels[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(levels), levelIndices(scaledLevels(geometry, columns)));
        columns = _mm_add_epi32(columns, _mm_set1_epi32(4));
        const int64_t count = width - j < 4 ? width - j : 4;
        for (int64_t n = 0; n < count; ++n) gains[j + n] = gainOfLevel[levels[n]];
    }
}

}  // namespace

template <class Math>
VignettingPowerTable VignettingPowerTable::filled()
{
    tableFills<Math>().fetch_add(1);
    VignettingPowerTable table;
    table.rows_.resize(levels);
    for (int32_t k = 0; k < levels; ++k) {
        std::vector<float>& row = table.rows_[k];
        row.reserve(maxExponent - minExponent + 1);
        const float base = static_cast<float>(k) / 255.0f;
        for (int32_t m = minExponent; m <= maxExponent; ++m) {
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
void computeGainMap(float amountComplement, float power, float referenceLevel, float innerOffset,
                    float outerOffset, int32_t width, int32_t height, int32_t* gains, RowRange rows,
                    RowRange moreRows)
{
    const float cx = static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(height) * 0.5f;
    const float halfDiagonal = Math::sqrt(cy * cy + cx * cx);
    const float innerRadius = halfDiagonal * innerOffset;
    const float span = (halfDiagonal - innerRadius) - halfDiagonal * outerOffset;
    const float fallOff = referenceLevel - amountComplement;
    const float low = amountComplement;
    const float numerator = referenceLevel * 255.0f;
    const RowRange ranges[] = {rowsOf(rows, height), rowsOf(moreRows, height)};
    if ((ranges[0].begin == ranges[0].end && ranges[1].begin == ranges[1].end) || width < 1) return;

    const VignettingPowerTable& powers = VignettingPowerTable::instance<Math>();
    // The clamps keep both table indices inside the table for any input, NaN and
    // infinities included; for parameters in the filter's ranges they change nothing.
    const int32_t exponent = clampIndex(truncToInt32(power * 100.0f),
                                        VignettingPowerTable::minExponent,
                                        VignettingPowerTable::maxExponent);

    // A pixel's gain depends on its level k alone: the 256 gains once per call, then
    // per pixel only its level.
    int32_t gainOfLevel[VignettingPowerTable::levels];
    for (int32_t k = 0; k < VignettingPowerTable::levels; ++k) {
        const float p = powers.entry(k, exponent);
        const float smooth = (p * 3.0f) * p - ((p + p) * p) * p;
        const float q = numerator / (smooth * fallOff + low);
        const int32_t g = truncToInt32(q);
        gainOfLevel[k] = g < 0 || g > vignettingMaxGain ? vignettingMaxGain : g;
    }

    // The columns right of the middle copy those left of it.
    const int64_t computed = mirrorsExactly(width) ? width / 2 + 1 : width;
    const GainRowForm rowForm = (getCpuFeatures() & CPU_AVX2) ? gainRowAvx2 : gainRowSse2;
    const auto computeRow = [&](int32_t i) {
        const float dy = static_cast<float>(i) - cy;
        int32_t* row = gains + static_cast<size_t>(i) * static_cast<size_t>(width);
        rowForm(GainRowGeometry{cx, dy * dy, innerRadius, span}, computed, width, gainOfLevel, row);
        for (int64_t j = computed; j < width; ++j) row[j] = row[width - j];
    };

    // A lower row copies its upper partner where this call computes that. The rows above
    // and on the middle one come first.
    const int32_t firstLower = height / 2 + 1;
    const bool rowsMirror = mirrorsExactly(height);
    const auto computes = [&](int32_t i) {
        return (i >= ranges[0].begin && i < ranges[0].end) || (i >= ranges[1].begin && i < ranges[1].end);
    };
    for (const RowRange& range : ranges) {
        for (int32_t i = range.begin; i < range.end && i < firstLower; ++i) computeRow(i);
    }
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(int32_t);
    for (const RowRange& range : ranges) {
        for (int32_t i = range.begin > firstLower ? range.begin : firstLower; i < range.end; ++i) {
            if (rowsMirror && computes(height - i)) {
                std::memcpy(gains + static_cast<size_t>(i) * static_cast<size_t>(width),
                            gains + static_cast<size_t>(height - i) * static_cast<size_t>(width), rowBytes);
            } else {
                computeRow(i);
            }
        }
    }
}

template void computeGainMap<SinglePrecisionMath>(float, float, float, float, float, int32_t,
                                                        int32_t, int32_t*, RowRange, RowRange);
template void computeGainMap<DoublePrecisionMath>(float, float, float, float, float, int32_t,
                                                        int32_t, int32_t*, RowRange, RowRange);

}  // namespace optifix
