// One row of the gain map: the gains of its columns 0 ... computed - 1 computed into
// `gains` (a step's lanes past `width` are computed, not stored), and those of columns
// computed ... width - 1 copied from their mirror images, column j from width - j; the
// same `width` gains into `twin` too unless it is null (the row's partner across the
// middle, which holds the same gains); in one form per instruction set. Every form does the same IEEE single-precision
// operations per lane, so all give the same bits.
#pragma once

#include <cstdint>

#include "filters/kernel_table.h"

namespace optifix {

struct GainRowGeometry {
    float cx, dy2, innerRadius, span;
};

// The gain of each of the 256 levels (at most vignettingMaxGain), aligned for the forms
// that load them into vector registers.
struct GainLevels {
    static constexpr int count = 256;
    alignas(64) uint16_t gain[count];
};

using GainRowKernel = void (*)(const GainRowGeometry& row, int64_t computed, int64_t width,
                               const GainLevels& levels, uint16_t* gains, uint16_t* twin);

// Four columns at a time (SSE2, every processor), eight (AVX2) and sixteen (AVX-512F
// and BW: the levels' gains looked up in registers, the mirrored columns and the twin
// stored from the same registers).
void gainRowSse2(const GainRowGeometry& row, int64_t computed, int64_t width, const GainLevels& levels,
                 uint16_t* gains, uint16_t* twin);
void gainRowAvx2(const GainRowGeometry& row, int64_t computed, int64_t width, const GainLevels& levels,
                 uint16_t* gains, uint16_t* twin);
void gainRowAvx512(const GainRowGeometry& row, int64_t computed, int64_t width, const GainLevels& levels,
                   uint16_t* gains, uint16_t* twin);

struct GainRowForm {
    const char* isa;
    uint32_t feature;
    GainRowKernel kernel;
};

// SSE2, AVX2, AVX-512; computeGainMap takes the last its feature mask runs.
extern const FormList<GainRowForm> gainRowForms;

}  // namespace optifix
