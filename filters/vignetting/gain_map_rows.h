// One row of the gain map: the gains of its columns 0 ... computed - 1 into `gains` (a
// step's lanes past `width` are computed, not stored), in one form per instruction set.
// Every form does the same IEEE single-precision operations per lane, so all give the
// same bits.
#pragma once

#include <cstdint>

namespace optifix {

struct GainRowGeometry {
    float cx, dy2, innerRadius, span;
};

using GainRowForm = void (*)(const GainRowGeometry& row, int64_t computed, int64_t width,
                             const int32_t* gainOfLevel, int32_t* gains);

// Eight columns at a time (AVX2).
void gainRowAvx2(const GainRowGeometry& row, int64_t computed, int64_t width, const int32_t* gainOfLevel,
                 int32_t* gains);

}  // namespace optifix
