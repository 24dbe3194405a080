// The store pass of the arctangent map into compact entries in its wider forms, 8 pixels
// a step (AVX2) and 16 (AVX-512): the operations of the four-lane pass (map_store_lanes.h),
// lane for lane, so the entries have the same bits; and the table of the pass's forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/distortion/distortion_map.h"
#include "filters/kernel_table.h"

namespace optifix {

// What every line of one map shares: the map's geometry and the clamp limits width - 4
// and height - 4, which fit in 16 bits (as every compact map's do).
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

// The same sixteen pixels a step (AVX-512F and BW).
template <bool unitZoom, bool fromArctan>
int storeCompactLineAvx512(const CompactLineStore& map, int32_t width, const float* ratios, const float* arctans,
                           const float* dx, const float* dxx, float lineDy, float lineDyy, CompactRemapEntry* line);

using CompactLineStoreKernel = int (*)(const CompactLineStore& map, int32_t width, const float* ratios,
                                       const float* arctans, const float* dx, const float* dxx, float lineDy,
                                       float lineDyy, CompactRemapEntry* line);

// The same for two lines of one group (equal dy * dy) at once, from the ratios of their
// columns, into `first` and `second`.
template <bool unitZoom>
int storeCompactLinePairAvx512(const CompactLineStore& map, int32_t width, const float* ratios, const float* dx,
                               const float* dxx, float firstDy, float secondDy, float lineDyy,
                               CompactRemapEntry* first, CompactRemapEntry* second);

using CompactLinePairKernel = int (*)(const CompactLineStore& map, int32_t width, const float* ratios,
                                      const float* dx, const float* dxx, float firstDy, float secondDy,
                                      float lineDyy, CompactRemapEntry* first, CompactRemapEntry* second);

// The passes around a line group's vector arctangent, sixteen lanes a step (AVX-512F),
// `count` (a multiple of four) values each: t = sqrt(dxx + dyy) * k, and the ratios
// atan(t) / t (1 where t is 0). One rounding per operation, as in the four-lane loops.
void arctanArgumentsAvx512(const float* dxx, float dyy, float k, float* t, size_t count);
void arctanRatiosAvx512(const float* arctans, const float* t, float* ratios, size_t count);

// A form of the store pass: its kernels by [unitZoom][fromArctan] for the columns of its
// whole steps of `lanes`, the four-lane pass taking the rest; none in the plain form,
// where the four-lane pass stores every column.
struct CompactLineStoreForm {
    const char* isa;
    uint32_t feature;
    int32_t lanes;
    CompactLineStoreKernel kernel[2][2];
    // By [unitZoom]: two lines of a group at once; none where each line is stored alone.
    CompactLinePairKernel pair[2];
    // The passes above in this form's lanes; none where the four-lane loops serve.
    void (*arguments)(const float* dxx, float dyy, float k, float* t, size_t count);
    void (*ratios)(const float* arctans, const float* t, float* ratios, size_t count);
};

// SSE2 (the four-lane pass), AVX2, AVX-512; an ArctanMap takes the last its feature
// mask runs.
extern const FormList<CompactLineStoreForm> compactLineStoreForms;

}  // namespace optifix
