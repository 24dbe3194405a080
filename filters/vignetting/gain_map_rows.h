// One row of the gain map: the gains of its columns 0 ... computed - 1 into `gains` (a
// step's lanes past `width` are computed, not stored), in one form per instruction set.
// Every form does the same IEEE single-precision operations per lane, so all give the
// same bits.
#pragma once

#include <cstdint>

#include "filters/kernel_table.h"

namespace optifix {

struct GainRowGeometry {
    float cx, dy2, innerRadius, span;
};

using GainRowKernel = void (*)(const GainRowGeometry& row, int64_t computed, int64_t width,
                               const int32_t* gainOfLevel, int32_t* gains);

// Four columns at a time (SSE2, every processor) and eight (AVX2).
void gainRowSse2(const GainRowGeometry& row, int64_t computed, int64_t width, const int32_t* gainOfLevel,
                 int32_t* gains);
void gainRowAvx2(const GainRowGeometry& row, int64_t computed, int64_t width, const int32_t* gainOfLevel,
                 int32_t* gains);

struct GainRowForm {
    const char* isa;
    uint32_t feature;
    GainRowKernel kernel;
};

// SSE2, AVX2; computeGainMap takes the last its feature mask runs.
extern const FormList<GainRowForm> gainRowForms;

}  // namespace optifix
