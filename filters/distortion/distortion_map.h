// The resampling map of PerspectiveDistortion: for every destination pixel the top-left
// pixel of a 2 x 2 source neighbourhood and four bilinear weights in sixteenths.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/cpu_features.h"
#include "framework/frame_format.h"
#include "framework/numerics.h"

namespace optifix {

struct RemapSource {
    int32_t x;  // column of the top-left source pixel
    int32_t y;  // line of the top-left source pixel
};

struct RemapWeights {
    int16_t wx0;  // weight of column x
    int16_t wx1;  // weight of column x + 1, 16 - wx0
    int16_t wy0;  // weight of line y
    int16_t wy1;  // weight of line y + 1, 16 - wy0
};

static_assert(sizeof(RemapSource) == 8, "RemapSource is 8 bytes");
static_assert(sizeof(RemapWeights) == 8, "RemapWeights is 8 bytes");

// One entry of both maps in 8 bytes instead of 16, for the frames and maps where it
// fits: sources x <= width - 4 and y <= height - 4 below 32768 (frames of up to
// compactMapSideLimit pixels a side), and every weight in 0 ... 16, which the
// computations give with offsets inside the dialog ranges (only source points left of
// column 0 or above line 0, from offsets far outside them, give others). The weights
// are those of RemapWeights; a remap through it gives the bytes of one through the
// 16-byte entries it stands for.
struct CompactRemapEntry {
    uint16_t x, y;
    uint8_t wx0, wx1, wy0, wy1;
};

static_assert(sizeof(CompactRemapEntry) == 8, "CompactRemapEntry is 8 bytes");

constexpr int32_t compactMapSideLimit = 32771;
constexpr int16_t compactMaxWeight = 16;

// Both computations fill width x height entries of both maps, row-major, and are
// reproducible bit for bit: single precision, one rounding per operation in a fixed
// order, square root and arctangent from the precision policy `Math`. Every source
// entry is written; an "outside" entry gets source (0, 0) and keeps the weights it
// had. Any input gives a defined map: NaN, infinite or huge offsets and factors
// truncate like the processor does (INT32_MIN), and the source columns and lines stay
// in 0 ... width - 4 and 0 ... height - 4 (0 on an axis of 4 pixels or fewer), so a
// remap of a frame of at least 4 x 4 pixels reads inside it. Width or height of 0 or
// less writes nothing.
//
// `rows` limits a call to the entries of those lines (everyRow: the whole map), with the
// bits a whole-map call gives them, so that slices of one map can be computed on
// several threads.

// Positive Strength: radial arctangent mapping with factor s, zoomed so that the frame
// stays filled where the offsets allow it.
template <class Math = BuildMath>
void computeArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                      RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows = everyRow);

// The same for the lines of two ranges at once (`rows` and `moreRows`, disjoint), which
// share their arctangents where lines of the two lie equally far from the centre.
template <class Math = BuildMath>
void computeArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                      RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows, RowRange moreRows);

// Negative Strength: cubic radial mapping with factor a and the fixed shrink 0.98 - a;
// source points outside the frame's safe rectangle become outside entries.
template <class Math = BuildMath>
void computeCubicMap(int32_t width, int32_t height, float a, float xOffset, float yOffset,
                     RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows = everyRow);

// The same computations into a compact map, for frames of at most compactMapSideLimit
// pixels a side: true when every entry they write fits one. False when a weight falls
// outside 0 ... 16 (offsets far outside the dialog ranges): the entries of `rows` are
// then not the map's, which must be computed into the 16-byte form, while outside
// entries have kept their weights (the cubic map never gives such weights).
template <class Math = BuildMath>
bool computeArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                      CompactRemapEntry* map, RowRange rows = everyRow);
template <class Math = BuildMath>
bool computeCubicMap(int32_t width, int32_t height, float a, float xOffset, float yOffset,
                     CompactRemapEntry* map, RowRange rows = everyRow);

// The quantities of computeArctanMap that its map does not show: the centre, the
// squared radius and arctangent scale, the zoom the search settled on and how many
// zoom factors it tested (the fallback 1.0 is not tested).
struct ArctanGeometry {
    float cx, cy;
    float r2;
    float k;
    float z;
    int32_t factorsTested;
};

// The working space of one ArctanMap::fill call at a time.
struct ArctanMapScratch {
    std::vector<int32_t> lineOf, order, firstOf, lineReps, lineSlot, groupStart, groupLines;
    std::vector<float> dy, dyy, uniqueT, uniqueAtan, uniqueRatio, ratioOfColumn;
};

// The two computations in two steps, for maps filled in many calls (slices on several
// threads, parts between kernel passes): the constructor computes what all of a map's
// lines share (for the arctangent map the zoom search and the columns grouped by equal
// distance), and fill writes the entries of some lines with the bits the functions above
// give them. fill is const and allocates nothing (ArctanMap's given a scratch from
// scratchFor for at least as many lines), so that calls on several threads may share
// one object, each with its own scratch, and a filled part cannot fail half-way.
template <class Math = BuildMath>
class ArctanMap {
public:
    // The store pass and the vector arctangent take the forms that `cpuFeatures` runs.
    ArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
              uint32_t cpuFeatures = getCpuFeatures());
    ArctanMapScratch scratchFor(int32_t lines) const;
    // Makes `scratch` (from scratchFor of any map, or empty) serve this map's fills of
    // up to `lines` lines, allocating only what it lacks.
    void prepare(ArctanMapScratch& scratch, int32_t lines) const;
    // The lines of `rows` and `moreRows` (disjoint), sharing arctangents between lines
    // equally far from the centre.
    void fill(RemapSource* sourceMap, RemapWeights* weightMap, ArctanMapScratch& scratch, RowRange rows,
              RowRange moreRows = RowRange{0, 0}) const;
    // The same into a compact map (frames of at most compactMapSideLimit pixels a side):
    // true when every entry written fits one, as for computeArctanMap above.
    bool fill(CompactRemapEntry* map, ArctanMapScratch& scratch, RowRange rows,
              RowRange moreRows = RowRange{0, 0}) const;
    // True where the geometry alone shows that every compact fill answers true: no
    // source point lies left of column 0 or above line 0. False where it may (offsets
    // far outside the dialog ranges, parameters that are not finite).
    bool fitsCompact() const { return fitsCompact_; }

private:
    // Both fills; the lanes of entries that do not fit `Output`, or-ed.
    template <class Output>
    int fillInto(Output out, ArctanMapScratch& scratch, RowRange rows, RowRange moreRows) const;

    int32_t width_, height_;
    ArctanGeometry geometry_{};
    std::vector<float> dx_, dxx_, uniqueDxx_;
    std::vector<int32_t> columnSlot_;
    size_t uniqueColumns_ = 0;
    uint32_t cpuFeatures_;
    bool vectorAtan_ = false;
    bool fitsCompact_ = false;
    // 32-bit x86: the x87 control word of the thread that made the map, under which
    // every fill calls the library, so that worker threads give that thread's bits.
    uint16_t x87Control_ = 0;
};

template <class Math = BuildMath>
class CubicMap {
public:
    CubicMap(int32_t width, int32_t height, float a, float xOffset, float yOffset);
    void fill(RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows) const;
    bool fill(CompactRemapEntry* map, RowRange rows) const;
    // Every compact fill answers true: points outside the safe rectangle are outside
    // entries, and the others have fractions of 0 ... 1.
    bool fitsCompact() const { return true; }

private:
    template <class Output>
    int fillInto(Output out, RowRange rows) const;

    int32_t width_, height_;
    float a_, shrink_, radius_ = 0.0f, cx_ = 0.0f, cy_ = 0.0f;
    std::vector<float> nx_, nxx_;
};

extern template class ArctanMap<SinglePrecisionMath>;
extern template class ArctanMap<DoublePrecisionMath>;
extern template class CubicMap<SinglePrecisionMath>;
extern template class CubicMap<DoublePrecisionMath>;

// The zoom-search test of computeArctanMap: whether test point (px, py) lies strictly
// inside the squared radius r2 and its source point, at zoom z, inside the frame
// w x h less a two-pixel margin on the right and at the bottom.
template <class Math = BuildMath>
bool fitsFrame(float px, float py, float cx, float cy, float w, float h, float r2, float k,
               float z);

template <class Math = BuildMath>
ArctanGeometry arctanGeometry(int32_t width, int32_t height, float s, float xOffset,
                              float yOffset);

extern template ArctanGeometry arctanGeometry<SinglePrecisionMath>(int32_t, int32_t,
                                                                         float, float, float);
extern template ArctanGeometry arctanGeometry<DoublePrecisionMath>(int32_t, int32_t,
                                                                         float, float, float);
extern template void computeArctanMap<SinglePrecisionMath>(
    int32_t, int32_t, float, float, float, RemapSource*, RemapWeights*, RowRange);
extern template void computeArctanMap<DoublePrecisionMath>(
    int32_t, int32_t, float, float, float, RemapSource*, RemapWeights*, RowRange);
extern template void computeArctanMap<SinglePrecisionMath>(
    int32_t, int32_t, float, float, float, RemapSource*, RemapWeights*, RowRange, RowRange);
extern template void computeArctanMap<DoublePrecisionMath>(
    int32_t, int32_t, float, float, float, RemapSource*, RemapWeights*, RowRange, RowRange);
extern template void computeCubicMap<SinglePrecisionMath>(
    int32_t, int32_t, float, float, float, RemapSource*, RemapWeights*, RowRange);
extern template void computeCubicMap<DoublePrecisionMath>(
    int32_t, int32_t, float, float, float, RemapSource*, RemapWeights*, RowRange);
extern template bool computeArctanMap<SinglePrecisionMath>(
    int32_t, int32_t, float, float, float, CompactRemapEntry*, RowRange);
extern template bool computeArctanMap<DoublePrecisionMath>(
    int32_t, int32_t, float, float, float, CompactRemapEntry*, RowRange);
extern template bool computeCubicMap<SinglePrecisionMath>(
    int32_t, int32_t, float, float, float, CompactRemapEntry*, RowRange);
extern template bool computeCubicMap<DoublePrecisionMath>(
    int32_t, int32_t, float, float, float, CompactRemapEntry*, RowRange);
extern template bool fitsFrame<SinglePrecisionMath>(float, float, float, float, float,
                                                          float, float, float, float);
extern template bool fitsFrame<DoublePrecisionMath>(float, float, float, float, float,
                                                          float, float, float, float);

}  // namespace optifix
