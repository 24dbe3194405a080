#include "filters/vignetting/vignetting.h"

#include <algorithm>

#include "filters/vignetting/gain_kernels.h"
#include "filters/vignetting/gain_map.h"
#include "framework/cpu_features.h"
#include "framework/filter_info.h"
#include "framework/frame_processing.h"
#include "framework/worker_pool.h"
#include "resources/resource_ids.h"

namespace optifix {

namespace {

// What a row costs on one core, in nanoseconds, roughly: the pool shares out only
// frames where threads pay.
int64_t gainMapRowCost(int32_t width)
{
    return int64_t(width);
}

int64_t gainRowCost(int32_t width)
{
    return int64_t(width) / 2;
}

// Rows of gains (4 bytes a pixel) computed, then applied, at a time.
int32_t rowsPerPart(int32_t width)
{
    const int64_t rows = (int64_t(256) << 10) / (int64_t(width) * 4);
    return rows < 1 ? 1 : static_cast<int32_t>(rows);
}

}  // namespace

ParameterTable<Vignetting> Vignetting::parameterTable()
{
    using F = Vignetting;
    static constexpr auto rows = bindParameters(kVignettingRows, &F::gainStale_, &F::enabled_, &F::amountComplement_,
                                                &F::power_, &F::innerOffset_, &F::outerOffset_);
    return rows;
}

FilterInfo Vignetting::staticFilterInfo()
{
    return loadFilterInfo(WIDE("Vignetting"), IDS_VIGNETTING_NAME);
}

void Vignetting::inputTypes(FrameTypeList& types)
{
    for (const GUID* subtype : {&MEDIASUBTYPE_Y16, &MEDIASUBTYPE_Y800, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32}) {
        types.push_back(FrameTypeDesc{*subtype, 0, 0, 0});
    }
}

bool Vignetting::filterFrame(FrameBuffer& src, FrameBuffer& dst)
{
    if (!dst.data() || !src.data()) return false;
    if (!enabled_.load()) return copyFrame(src, dst);

    // Frames the kernels cannot address safely pass through unchanged.
    ImageDesc source, destination;
    if (!describeFrames(src, dst, 1, source, destination)) return copyFrame(src, dst);

    if (source.width != cachedWidth_ || source.height != cachedHeight_) {
        // Grow first: if that throws, the old size stays and the next frame retries.
        gainTable_.resize(size_t(source.width) * size_t(source.height));
        cachedWidth_ = source.width;
        cachedHeight_ = source.height;
        gainStale_.store(true);
    }
    if (gainStale_.load()) {
        // Clear the flag before reading the parameters: a set that lands meanwhile keeps
        // it raised, and the next frame computes again.
        gainStale_.store(false);
        const float amountComplement = amountComplement_.load(), power = power_.load();
        const float innerOffset = innerOffset_.load(), outerOffset = outerOffset_.load();
        GainMapSetup setup;
        try {
            // The process-wide power table's first use allocates: here, before any row is
            // written, so that the shared part below cannot fail half-way. The levels'
            // gains are worked out once here, not in every part.
            setup = prepareGainMap<BuildMath>(amountComplement, power, referenceLevel_, innerOffset, outerOffset,
                                              cachedWidth_, cachedHeight_);
        } catch (...) {
            gainStale_.store(true);
            throw;
        }
        // The table computed and the frame corrected part by part: the gains of a part
        // are still in the core's cache when the kernel reads them. Slices of the frame
        // folded about its middle: each computes the rows above it and copies them
        // below.
        const int32_t foldedPart = std::max(1, rowsPerPart(cachedWidth_) / 2);
        const int64_t foldedRowCost = 2 * gainRowCost(cachedWidth_) + gainMapRowCost(cachedWidth_);
        const uint32_t features = getCpuFeatures();
        forEachRowSlice(cachedHeight_ / 2 + 1, foldedRowCost, [&](RowRange folded) {
            forEachFoldedPart(cachedHeight_, folded, foldedPart, [&](RowRange upper, RowRange lower) {
                computeGainMapRows(setup, gainTable_.data(), upper, lower, features);
                applyGain(destination, source, gainTable_.data(), features, upper);
                applyGain(destination, source, gainTable_.data(), features, lower);
            });
        });
        ++gainMapComputations_;
        return true;
    }

    const uint32_t features = getCpuFeatures();
    forEachRowSlice(source.height, gainRowCost(source.width), [&](RowRange rows) {
        applyGain(destination, source, gainTable_.data(), features, rows);
    });
    return true;
}

}  // namespace optifix
