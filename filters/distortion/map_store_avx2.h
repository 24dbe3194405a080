// The store pass of the arctangent map into compact entries, eight pixels a step (AVX2):
// the operations of the four-lane pass in distortion_map.cpp, lane for lane, so the
// entries have the same bits.
#pragma once

#include <cstdint>

#include "filters/distortion/distortion_map.h"

namespace optifix {

// What every line of one map shares: the map's geometry and the clamp limits width - 4
// and height - 4, which fit in 16 bits (compact maps are narrow).
struct CompactLineStore {
    float r2, z, cx, cy;
    int16_t limitX, limitY;
};

// Stores the entries of the line's columns 0 ... 8k - 1, the whole groups of eight
// within `width`, from the ratios f of its columns (or, where `fromArctan`, from t in
// `ratios` and atan(t) in `arctans`), and returns 1 where a weight of an entry that is
// not outside does not fit a byte of 0 ... 16. Outside entries get source (0, 0) and
// keep their weights.
template <bool unitZoom, bool fromArctan>
int storeCompactLineAvx2(const CompactLineStore& map, int32_t width, const float* ratios, const float* arctans,
                         const float* dx, const float* dxx, float lineDy, float lineDyy, CompactRemapEntry* line);

}  // namespace optifix
