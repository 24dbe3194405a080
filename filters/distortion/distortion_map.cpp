// The map computations as free functions: one map object per call.
#include "filters/distortion/distortion_map.h"

namespace optifix {

// Turns each one-call map computation into building a map object and filling the requested lines
// from it. The object holds what all lines share and lasts only for the call, so a caller that
// computes one map in several slices pays for that setup in every slice. Empty requests return
// before the object is built. The wide forms return nothing, while the compact forms pass on
// whether the written entries fit.
template <class Math>
void computeArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                      RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows)
{
    // The explicit empty second range selects the two-range overload; with `rows` alone this call
    // would resolve to this same function and recurse.
    computeArctanMap<Math>(width, height, s, xOffset, yOffset, sourceMap, weightMap, rows, RowRange{0, 0});
}

template <class Math>
void computeArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                      RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows, RowRange moreRows)
{
    const RowRange first = rowsOf(rows, height), second = rowsOf(moreRows, height);
    const int32_t lines = (first.end - first.begin) + (second.end - second.begin);
    if (width <= 0 || lines == 0) return;
    const ArctanMap<Math> map(width, height, s, xOffset, yOffset);
    // The scratch must cover both ranges together, because fill works on them in one pass and
    // relies on this space instead of allocating.
    ArctanMapScratch scratch = map.scratchFor(lines);
    map.fill(sourceMap, weightMap, scratch, first, second);
}

template <class Math>
bool computeArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                      CompactRemapEntry* map, RowRange rows)
{
    const RowRange lines = rowsOf(rows, height);
    // With no entries written, none can fail to fit, so an empty request counts as success and
    // needs no 16-byte fallback.
    if (width <= 0 || lines.begin == lines.end) return true;
    const ArctanMap<Math> arctanMap(width, height, s, xOffset, yOffset);
    ArctanMapScratch scratch = arctanMap.scratchFor(lines.end - lines.begin);
    return arctanMap.fill(map, scratch, lines);
}

template <class Math>
void computeCubicMap(int32_t width, int32_t height, float a, float xOffset, float yOffset,
                     RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows)
{
    const RowRange lines = rowsOf(rows, height);
    if (width <= 0 || lines.begin == lines.end) return;
    // The cubic fill takes no scratch, so a temporary map is enough: it lives until fill returns.
    CubicMap<Math>(width, height, a, xOffset, yOffset).fill(sourceMap, weightMap, lines);
}

template <class Math>
bool computeCubicMap(int32_t width, int32_t height, float a, float xOffset, float yOffset,
                     CompactRemapEntry* map, RowRange rows)
{
    const RowRange lines = rowsOf(rows, height);
    if (width <= 0 || lines.begin == lines.end) return true;
    return CubicMap<Math>(width, height, a, xOffset, yOffset).fill(map, lines);
}

// The template bodies are visible only in this source file, so other callers link against these
// instantiations. A further precision policy needs its own set here, matching the extern
// declarations in the header.
template void computeArctanMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          RemapSource*, RemapWeights*, RowRange);
template void computeArctanMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          RemapSource*, RemapWeights*, RowRange);
template void computeArctanMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          RemapSource*, RemapWeights*, RowRange, RowRange);
template void computeArctanMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          RemapSource*, RemapWeights*, RowRange, RowRange);
template void computeCubicMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                         RemapSource*, RemapWeights*, RowRange);
template void computeCubicMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                         RemapSource*, RemapWeights*, RowRange);
template bool computeArctanMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          CompactRemapEntry*, RowRange);
template bool computeArctanMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          CompactRemapEntry*, RowRange);
template bool computeCubicMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                         CompactRemapEntry*, RowRange);
template bool computeCubicMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                         CompactRemapEntry*, RowRange);

}  // namespace optifix
