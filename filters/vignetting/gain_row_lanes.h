// One row of the gain map over vector lanes, for the translation units of each
// instruction set (gain_map.cpp for SSE2's four lanes, gain_map_avx2.cpp for AVX2's
// eight). Internal linkage: each unit has its own copy, built for its own instruction
// set. Every lane does the same IEEE single-precision operations as scalar code would,
// so all lane counts give the same bits.
#pragma once

#include <cstdint>

#include "filters/vignetting/gain_map_rows.h"

namespace optifix {

namespace {

// The row's steps: the scaled level s x 255 of each column, before truncation. The
// masks keep a NaN where the scalar "if (x < 0) x = 0" would. The distance is the
// reciprocal-square-root estimate with one Newton step, times w (its integer step wraps,
// as unsigned arithmetic).
template <class Lanes>
void gainRowOver(const GainRowGeometry& row, int64_t computed, int64_t width, const int32_t* gainOfLevel,
                 int32_t* gains)
{
    using F = typename Lanes::F;
    using I = typename Lanes::I;
    constexpr int64_t lanes = Lanes::count;
    const F zero = Lanes::splat(0.0f), one = Lanes::splat(1.0f);
    const F cx = Lanes::splat(row.cx), dy2 = Lanes::splat(row.dy2);
    const F innerRadius = Lanes::splat(row.innerRadius), span = Lanes::splat(row.span);
    I columns = Lanes::firstColumns();
    for (int64_t j = 0; j < computed; j += lanes) {
        const F dx = Lanes::sub(Lanes::toFloat(columns), cx);
        const F w = Lanes::add(Lanes::mul(dx, dx), dy2);
        const F y0 = Lanes::reciprocalRootGuess(w);
        const F y1 = Lanes::mul(
            Lanes::sub(Lanes::splat(1.5f), Lanes::mul(Lanes::mul(Lanes::mul(Lanes::splat(0.5f), w), y0), y0)), y0);
        const F r = Lanes::mul(y1, w);
        F t = Lanes::sub(r, innerRadius);
        t = Lanes::zeroWhereBelow(t, zero);
        F s = Lanes::sub(one, Lanes::div(t, span));
        s = Lanes::zeroWhereBelow(s, zero);
        s = Lanes::oneWhereAbove(s, one);
        // Truncated as cvttps2dq does (INT32_MIN for NaN and what does not fit), then
        // kept to 0 ... 255.
        alignas(32) int32_t levels[lanes];
        Lanes::storeLevels(levels, Lanes::mul(s, Lanes::splat(255.0f)));
        columns = Lanes::nextColumns(columns);
        // Looked up one by one: as fast as a gather here, and faster on processors
        // whose gathers are slow.
        const int64_t count = width - j < lanes ? width - j : lanes;
        for (int64_t n = 0; n < count; ++n) gains[j + n] = gainOfLevel[levels[n]];
    }
}

}  // namespace

}  // namespace optifix
