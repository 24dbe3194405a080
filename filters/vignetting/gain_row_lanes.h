// One row of the gain map over vector lanes, for the translation units of each
// instruction set (gain_map.cpp for SSE2's four lanes, gain_map_avx2.cpp for AVX2's
// eight, gain_map_avx512.cpp for sixteen). Internal linkage: each unit has its own copy,
// built for its own instruction set. Every lane does the same IEEE single-precision
// operations as scalar code would, so all lane counts give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filters/vignetting/gain_map_rows.h"

namespace optifix {

namespace {

// The row's steps: the level of each column, floor(s x 255) kept to 0 ... 255. The
// masks keep a NaN where the scalar "if (x < 0) x = 0" would. The distance is the
// reciprocal-square-root estimate with one Newton step, times w (its integer step wraps,
// as unsigned arithmetic). The levels are truncated as cvttps2dq does (INT32_MIN for
// NaN and what does not fit), then clamped.
template <class Lanes>
class GainRowLevels {
public:
    using F = typename Lanes::F;
    using I = typename Lanes::I;

    explicit GainRowLevels(const GainRowGeometry& row)
        : zero_(Lanes::splat(0.0f)), one_(Lanes::splat(1.0f)), cx_(Lanes::splat(row.cx)), dy2_(Lanes::splat(row.dy2)),
          innerRadius_(Lanes::splat(row.innerRadius)), span_(Lanes::splat(row.span))
    {
    }

    I of(I columns) const
    {
        const F dx = Lanes::sub(Lanes::toFloat(columns), cx_);
        const F w = Lanes::add(Lanes::mul(dx, dx), dy2_);
        const F y0 = Lanes::reciprocalRootGuess(w);
        const F y1 = Lanes::mul(
            Lanes::sub(Lanes::splat(1.5f), Lanes::mul(Lanes::mul(Lanes::mul(Lanes::splat(0.5f), w), y0), y0)), y0);
        const F r = Lanes::mul(y1, w);
        F t = Lanes::sub(r, innerRadius_);
        t = Lanes::zeroWhereBelow(t, zero_);
        F s = Lanes::sub(one_, Lanes::div(t, span_));
        s = Lanes::zeroWhereBelow(s, zero_);
        s = Lanes::oneWhereAbove(s, one_);
        return Lanes::clampedLevels(Lanes::mul(s, Lanes::splat(255.0f)));
    }

private:
    F zero_, one_, cx_, dy2_, innerRadius_, span_;
};

// Columns computed ... width - 1 from their mirror images.
inline void mirrorColumns(int64_t computed, int64_t width, uint16_t* gains)
{
    for (int64_t j = computed; j < width; ++j) gains[j] = gains[width - j];
}

// The row with the levels' gains looked up one by one: as fast as a gather here, and
// faster on processors whose gathers are slow.
template <class Lanes>
void gainRowOver(const GainRowGeometry& row, int64_t computed, int64_t width, const GainLevels& levels,
                 uint16_t* gains, uint16_t* twin)
{
    constexpr int64_t lanes = Lanes::count;
    const GainRowLevels<Lanes> levelsOf(row);
    typename Lanes::I columns = Lanes::firstColumns();
    for (int64_t j = 0; j < computed; j += lanes) {
        alignas(32) int32_t level[lanes];
        Lanes::store(level, levelsOf.of(columns));
        columns = Lanes::nextColumns(columns);
        const int64_t count = width - j < lanes ? width - j : lanes;
        for (int64_t n = 0; n < count; ++n) gains[j + n] = levels.gain[level[n]];
    }
    mirrorColumns(computed, width, gains);
    if (twin) std::memcpy(twin, gains, static_cast<size_t>(width) * sizeof(uint16_t));
}

}  // namespace

}  // namespace optifix
