// The arctangent map of positive Strengths: what a map's lines share (the columns
// grouped by equal distance, the zoom from zoom_search.cpp), then its lines four pixels
// at a time, or 8 or 16 in the compact store where the feature mask allows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "filters/distortion/arctangent.h"
#include "filters/distortion/equal_bits.h"
#include "filters/distortion/map_entries.h"
#include "filters/distortion/map_store.h"
#include "framework/cpu_features.h"
#include "platform/x87.h"
#include "platform/phase_log.h"

namespace optifix {

namespace {

// f = atan(t) / t, 1 where t is 0; lanes not in `needed` are left 0.
template <class Math>
__m128 arctanRatio(__m128 t, __m128 needed)
{
    __m128 isZero = _mm_cmpeq_ps(t, _mm_setzero_ps());
    int lanes = _mm_movemask_ps(_mm_andnot_ps(isZero, needed));
    __m128 ratio = _mm_setzero_ps();
    if (lanes != 0) {
        alignas(16) float arguments[4];
        alignas(16) float results[4] = {};
        _mm_store_ps(arguments, t);
        for (int lane = 0; lane < 4; ++lane) {
            if (lanes & (1 << lane)) results[lane] = Math::atan(arguments[lane]);
        }
        ratio = _mm_div_ps(_mm_load_ps(results), t);
    }
    return select(isZero, _mm_set1_ps(1.0f), ratio);
}

// The entries of four pixels of the arctangent map from their ratios f (ArctanStep).
struct ArctanEntries {
    ArctanStep<Sse2MapLanes> step;
    Limits limits;

    ArctanEntries(const ArctanGeometry& g, int32_t width, int32_t height)
        : step{_mm_set1_ps(g.r2), _mm_set1_ps(g.z), _mm_set1_ps(g.cx), _mm_set1_ps(g.cy)}, limits(width, height)
    {
    }

    // Pixels j ... j + 3 of a line with dy and dy * dy; dx and dxx per column.
    template <bool unitZoom, bool sixteenBit, class Output>
    int store(__m128 f, int32_t j, const float* dx, const float* dxx, __m128 lineDy, __m128 lineDyy,
              Output out) const
    {
        const SourcePoints<Sse2MapLanes> p =
            step.points<unitZoom>(f, _mm_loadu_ps(dx + j), _mm_loadu_ps(dxx + j), lineDy, lineDyy);
        return storeEntries<sixteenBit, true>(p.ix, p.iy, p.fx, p.fy, p.outside, limits.lanes, out);
    }

    // One line, with the ratios of its columns in `ratios`, or, where `fromArctan`, with
    // t in `ratios` and atan(t) in `arctans`: the ratio is then formed here, saving a
    // pass over the line. Columns before `from` (a multiple of four) are left to the
    // caller.
    template <bool unitZoom, bool sixteenBit, bool fromArctan, class Output>
    int storeLine(int32_t width, const float* ratios, const float* arctans, const float* dx,
                  const float* dxx, __m128 lineDy, __m128 lineDyy, Output line, int32_t from) const
    {
        return forEachColumnGroup(
            width, line,
            [&](Output out, int32_t j) {
                const __m128 f = fromArctan ? Sse2MapLanes::ratio(_mm_loadu_ps(arctans + j), _mm_loadu_ps(ratios + j))
                                            : _mm_loadu_ps(ratios + j);
                return store<unitZoom, sixteenBit>(f, j, dx, dxx, lineDy, lineDyy, out);
            },
            from);
    }
};

template <class Math>
void vectorArctanOf(const float* t, float* result, size_t count, uint32_t cpuFeatures)
{
    if constexpr (hasVectorArctan<Math>()) {
        vectorArctan<Math>(t, result, count, cpuFeatures);
    } else {
        (void)t, (void)result, (void)count, (void)cpuFeatures;
    }
}

// The store pass's forms: the map's own four-lane pass, which needs no kernel of its
// own, AVX2's eight lanes and AVX-512's sixteen (which also forms the arctangent's
// arguments and ratios).
const CompactLineStoreForm compactLineStoreFormRows[] = {
    {"sse2", 0, 4, {{nullptr, nullptr}, {nullptr, nullptr}}, {nullptr, nullptr}, nullptr, nullptr},
    {"avx2", CPU_AVX2, 8,
     {{storeCompactLineAvx2<false, false>, storeCompactLineAvx2<false, true>},
      {storeCompactLineAvx2<true, false>, storeCompactLineAvx2<true, true>}},
     {nullptr, nullptr}, nullptr, nullptr},
    {"avx512", CPU_AVX2 | CPU_AVX512F | CPU_AVX512BW, 16,
     {{storeCompactLineAvx512<false, false>, storeCompactLineAvx512<false, true>},
      {storeCompactLineAvx512<true, false>, storeCompactLineAvx512<true, true>}},
     {storeCompactLinePairAvx512<false>, storeCompactLinePairAvx512<true>}, arctanArgumentsAvx512,
     arctanRatiosAvx512},
};

// Whether every point the map computes lies right of column 0 and below line 0, so
// that its weights fit compact entries (only a negative source coordinate gives a
// fraction below 0). A pixel left of the centre, dx < 0, maps to
// cx + z * f * dx with f = atan(k r) / (k r) and r >= |dx| >= 0; f * |dx| grows with
// |dx| and shrinks as r grows, so no pixel comes further left than
// cx - z * atan(k cx) / k, the point of a pixel on column 0 on the centre's line; the
// same holds upwards. The bound takes the policy's arctangent (the map's own, so that
// the file calls no other) and is evaluated in double precision; its margin of 2 parts
// in 10^6 (34 units of 2^-24) covers the rounding of the float steps and of the
// arctangent, under 8 units for the map's points and 2 for the bound.
template <class Math>
bool staysRightAndBelowZero(const ArctanGeometry& g)
{
    const double k = g.k, z = g.z;
    if (!(std::isfinite(k) && k > 0.0 && std::isfinite(z) && z > 0.0)) return false;
    const auto inside = [&](float c) {
        if (!(std::isfinite(c) && c > 0.0f)) return false;
        const double reach = z * double(Math::atan(g.k * c)) / k;
        return reach * (1.0 + 2e-6) < double(c);
    };
    return inside(g.cx) && inside(g.cy);
}

}  // namespace

const FormList<CompactLineStoreForm> compactLineStoreForms(compactLineStoreFormRows);

template <class Math>
ArctanMap<Math>::ArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                           uint32_t cpuFeatures)
    : width_(width), height_(height), cpuFeatures_(cpuFeatures)
{
    static_assert(isKnownPolicy<Math>(), "the vector square root is exact for these policies");
    if (width <= 0 || height <= 0) return;
    geometry_ = arctanGeometry<Math>(width, height, s, xOffset, yOffset);
    phase::mark(phase::kZoomFound, uint32_t(geometry_.factorsTested));

    // Per column: dx and dx * dx, padded to whole groups.
    const size_t paddedWidth = (static_cast<size_t>(width) + 3) & ~size_t(3);
    dx_.assign(paddedWidth, 0.0f);
    dxx_.assign(paddedWidth, 0.0f);
    for (int32_t j = 0; j < width; ++j) {
        dx_[static_cast<size_t>(j)] = static_cast<float>(j) - geometry_.cx;
        dxx_[static_cast<size_t>(j)] = dx_[static_cast<size_t>(j)] * dx_[static_cast<size_t>(j)];
    }
    // Columns with equal dx * dx share their arctangents.
    std::vector<int32_t> order, firstOf, columnReps;
    groupEqualBits(dxx_.data(), width, order, firstOf, columnReps, columnSlot_);
    uniqueColumns_ = columnReps.size();
    uniqueDxx_.assign((uniqueColumns_ + 3) & ~size_t(3), 0.0f);
    for (size_t u = 0; u < uniqueColumns_; ++u) uniqueDxx_[u] = dxx_[static_cast<size_t>(columnReps[u])];
    fitsCompact_ = staysRightAndBelowZero<Math>(geometry_);
    vectorAtan_ = hasVectorArctan<Math>() && useVectorArctan<Math>();
#if defined(__i386__)
    x87Control_ = platform::x87Control();
#endif
    phase::mark(phase::kColumnsGrouped);
}

template <class Math>
ArctanMapScratch ArctanMap<Math>::scratchFor(int32_t lines) const
{
    ArctanMapScratch scratch;
    prepare(scratch, lines);
    return scratch;
}

template <class Math>
void ArctanMap<Math>::prepare(ArctanMapScratch& scratch, int32_t lines) const
{
    const size_t count = static_cast<size_t>(std::max(lines, 0));
    for (std::vector<int32_t>* v : {&scratch.lineOf, &scratch.order, &scratch.firstOf, &scratch.lineReps,
                                    &scratch.lineSlot, &scratch.groupLines}) {
        v->reserve(count);
    }
    scratch.groupStart.reserve(count + 1);
    scratch.dy.reserve(count);
    scratch.dyy.reserve(count);
    // Grown, never shrunk: what a fill reads past the values it writes (the padding of
    // the last group) is defined, and another map's values there change no entry.
    const auto atLeast = [](std::vector<float>& v, size_t size) {
        if (v.size() < size) v.resize(size, 0.0f);
    };
    const size_t unique = uniqueDxx_.size();
    atLeast(scratch.uniqueRatio, unique);
    if (vectorAtan_) {
        atLeast(scratch.uniqueT, unique);
        atLeast(scratch.uniqueAtan, unique);
    }
    if (uniqueColumns_ < static_cast<size_t>(std::max(width_, 0))) atLeast(scratch.ratioOfColumn, dx_.size());
}

template <class Math>
template <class Output>
int ArctanMap<Math>::fillInto(Output out, ArctanMapScratch& scratch, RowRange rows, RowRange moreRows) const
{
    const int32_t width = width_;
    if (width <= 0 || height_ <= 0) return 0;
#if defined(__i386__)
    const platform::X87ControlScope precision(x87Control_);
#endif
    const ArctanGeometry& g = geometry_;
    // The lines of the call, index n for line lineOf[n].
    std::vector<int32_t>& lineOf = scratch.lineOf;
    lineOf.clear();
    for (const RowRange& range : {rowsOf(rows, height_), rowsOf(moreRows, height_)}) {
        for (int32_t i = range.begin; i < range.end; ++i) lineOf.push_back(i);
    }
    if (lineOf.empty()) return 0;
    // Per line: dy and dy * dy; lines with equal dy * dy share their arctangents.
    const int32_t lineCount = static_cast<int32_t>(lineOf.size());
    std::vector<float>& dy = scratch.dy;
    std::vector<float>& dyy = scratch.dyy;
    dy.resize(static_cast<size_t>(lineCount));
    dyy.resize(static_cast<size_t>(lineCount));
    for (int32_t n = 0; n < lineCount; ++n) {
        dy[static_cast<size_t>(n)] = static_cast<float>(lineOf[static_cast<size_t>(n)]) - g.cy;
        dyy[static_cast<size_t>(n)] = dy[static_cast<size_t>(n)] * dy[static_cast<size_t>(n)];
    }
    groupEqualBits(dyy.data(), lineCount, scratch.order, scratch.firstOf, scratch.lineReps, scratch.lineSlot);
    // The lines of group q are groupLines[groupStart[q] ... groupStart[q + 1] - 1], ascending.
    const size_t groups = scratch.lineReps.size();
    std::vector<int32_t>& groupStart = scratch.groupStart;
    std::vector<int32_t>& groupLines = scratch.groupLines;
    groupStart.assign(groups + 1, 0);
    for (int32_t slot : scratch.lineSlot) ++groupStart[static_cast<size_t>(slot) + 1];
    for (size_t q = 0; q < groups; ++q) groupStart[q + 1] += groupStart[q];
    groupLines.resize(static_cast<size_t>(lineCount));
    scratch.order.assign(groupStart.begin(), groupStart.end() - 1);  // next free place per group
    for (int32_t n = 0; n < lineCount; ++n) {
        const size_t slot = static_cast<size_t>(scratch.lineSlot[static_cast<size_t>(n)]);
        groupLines[static_cast<size_t>(scratch.order[slot]++)] = n;
    }

    const size_t uniqueColumns = uniqueColumns_;
    const size_t paddedUnique = uniqueDxx_.size();
    const float* uniqueDxx = uniqueDxx_.data();
    float* uniqueRatio = scratch.uniqueRatio.data();
    float* uniqueT = scratch.uniqueT.data();
    float* uniqueAtan = scratch.uniqueAtan.data();
    float* ratioOfColumn = scratch.ratioOfColumn.data();
    const ArctanEntries entries(g, width, height_);
    const __m128 r2 = entries.step.r2;
    const __m128 k = _mm_set1_ps(g.k);
    const bool unitZoom = g.z == 1.0f;
    const bool sixteenBit = entries.limits.sixteenBit;
    const bool vectorAtan = vectorAtan_;
    constexpr bool compactOutput = std::is_same<Output, CompactOutput>::value;
    // Compact lines take their whole steps from the widest store form the feature mask
    // allows, the rest from the four-lane pass.
    const CompactLineStoreForm& storeForm = formFor(compactLineStoreForms, cpuFeatures_);
    const CompactLineStore lineStore{g.r2, g.z, g.cx, g.cy, static_cast<int16_t>(width - 4),
                                     static_cast<int16_t>(height_ - 4)};
    int misfits = 0;
    for (size_t group = 0; group < groups; ++group) {
        const float groupDyy = dyy[static_cast<size_t>(scratch.lineReps[group])];
        const __m128 lineDyy = _mm_set1_ps(groupDyy);
        // Without shared columns the store pass forms the ratios itself, unless lines
        // share them: a pass of its own then divides once for them all.
        const bool fusedRatio = vectorAtan && uniqueColumns == static_cast<size_t>(width) &&
                                groupStart[group + 1] - groupStart[group] == 1;
        if (vectorAtan) {
            if (storeForm.arguments) {
                storeForm.arguments(uniqueDxx, groupDyy, g.k, uniqueT, paddedUnique);
            } else {
                for (size_t u = 0; u < paddedUnique; u += 4) {
                    __m128 d2 = _mm_add_ps(_mm_loadu_ps(&uniqueDxx[u]), lineDyy);
                    _mm_storeu_ps(&uniqueT[u], _mm_mul_ps(_mm_sqrt_ps(d2), k));
                }
            }
            vectorArctanOf<Math>(uniqueT, uniqueAtan, paddedUnique, cpuFeatures_);
            if (!fusedRatio) {
                if (storeForm.ratios) {
                    storeForm.ratios(uniqueAtan, uniqueT, uniqueRatio, paddedUnique);
                } else {
                    for (size_t u = 0; u < paddedUnique; u += 4) {
                        _mm_storeu_ps(&uniqueRatio[u], Sse2MapLanes::ratio(_mm_loadu_ps(&uniqueAtan[u]), _mm_loadu_ps(&uniqueT[u])));
                    }
                }
            }
        } else {
            for (size_t u = 0; u < paddedUnique; u += 4) {
                __m128 d2 = _mm_add_ps(_mm_loadu_ps(&uniqueDxx[u]), lineDyy);
                __m128 inside = _mm_cmpnlt_ps(r2, d2);  // only R2 < d2 is outside, not NaN
                __m128 t = _mm_mul_ps(_mm_sqrt_ps(d2), k);
                _mm_storeu_ps(&uniqueRatio[u], arctanRatio<Math>(t, inside));
            }
        }
        // Without shared columns the unique columns are the columns, in order.
        const float* ratioRow = fusedRatio ? uniqueT : uniqueRatio;
        if (uniqueColumns < static_cast<size_t>(width)) {
            for (int32_t j = 0; j < width; ++j) {
                ratioOfColumn[j] = uniqueRatio[columnSlot_[static_cast<size_t>(j)]];
            }
            ratioRow = ratioOfColumn;
        }

        // The whole steps of a group of two compact lines at once: their columns' work
        // serves both.
        int32_t pairFrom = -1;
        if constexpr (compactOutput) {
            const CompactLinePairKernel pair = storeForm.pair[unitZoom ? 1 : 0];
            if (pair && !fusedRatio && groupStart[group + 1] - groupStart[group] == 2) {
                const size_t first = static_cast<size_t>(groupLines[static_cast<size_t>(groupStart[group])]);
                const size_t second = static_cast<size_t>(groupLines[static_cast<size_t>(groupStart[group]) + 1]);
                misfits |= pair(lineStore, width, ratioRow, dx_.data(), dxx_.data(), dy[first], dy[second], groupDyy,
                                out.at(static_cast<size_t>(lineOf[first]) * static_cast<size_t>(width)).entries,
                                out.at(static_cast<size_t>(lineOf[second]) * static_cast<size_t>(width)).entries);
                pairFrom = width - width % storeForm.lanes;
            }
        }
        for (int32_t at = groupStart[group]; at < groupStart[group + 1]; ++at) {
            const size_t n = static_cast<size_t>(groupLines[static_cast<size_t>(at)]);
            const __m128 lineDy = _mm_set1_ps(dy[n]);
            const size_t row = static_cast<size_t>(lineOf[n]) * static_cast<size_t>(width);
            // Compact maps have 16-bit limits: that case alone.
            withFlags(
                [&](auto unit, auto sixteenBitLanes, auto fused) {
                    constexpr bool unitValue = decltype(unit)::value, fusedValue = decltype(fused)::value;
                    int32_t from = 0;
                    if constexpr (compactOutput) {
                        if (pairFrom >= 0) {
                            from = pairFrom;
                        } else if (const CompactLineStoreKernel store = storeForm.kernel[unitValue][fusedValue]) {
                            misfits |= store(lineStore, width, ratioRow, uniqueAtan, dx_.data(), dxx_.data(), dy[n],
                                             dyy[n], out.at(row).entries);
                            from = width - width % storeForm.lanes;
                        }
                    }
                    misfits |= entries.storeLine<unitValue, decltype(sixteenBitLanes)::value, fusedValue>(
                        width, ratioRow, uniqueAtan, dx_.data(), dxx_.data(), lineDy, lineDyy, out.at(row), from);
                },
                unitZoom, sixteenBit || compactOutput, fusedRatio);
        }
    }
    return misfits;
}

template <class Math>
void ArctanMap<Math>::fill(RemapSource* sourceMap, RemapWeights* weightMap, ArctanMapScratch& scratch,
                           RowRange rows, RowRange moreRows) const
{
    fillInto(WideOutput{sourceMap, weightMap}, scratch, rows, moreRows);
}

template <class Math>
bool ArctanMap<Math>::fill(CompactRemapEntry* map, ArctanMapScratch& scratch, RowRange rows,
                           RowRange moreRows) const
{
    return fillInto(CompactOutput{map}, scratch, rows, moreRows) == 0;
}

template class ArctanMap<SinglePrecisionMath>;
template class ArctanMap<DoublePrecisionMath>;

}  // namespace optifix
