#include "filters/vignetting/vignetting.h"

#include <emmintrin.h>

#include <cstdint>
#include <memory>
#include <vector>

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

// Rows above the middle whose gains, with their partners below, are computed, then
// applied, at a time: 64K gains (128 KB), which the core's second-level cache holds with the
// part's frame rows.
int32_t foldedRowsPerPart(int32_t width)
{
    const int64_t rows = (int64_t(32) << 10) / int64_t(width);
    return rows < 1 ? 1 : static_cast<int32_t>(rows);
}

// Whether a change's frame writes the table with non-temporal stores. A table that the
// last-level cache keeps from one frame to the next (4 MB at 1080p) is cheaper written
// in place; a larger one (16.6 MB at 4K, beside 66 MB of frames) goes to memory either
// way, and streamed there it is neither read before it is written nor evicts the
// frames, which pays where several cores share the memory's bandwidth. One thread
// alone measured faster writing even the 4K table in place.
bool streamsTable(int32_t width, int32_t height, int32_t threads)
{
    return threads > 1 && int64_t(width) * int64_t(height) * int64_t(sizeof(uint16_t)) > (int64_t(8) << 20);
}

// Copies `count` gains into the table with non-temporal stores.
void streamGains(const uint16_t* from, uint16_t* to, int32_t count)
{
    int32_t j = 0;
    for (; j < count && (reinterpret_cast<uintptr_t>(to + j) & 15) != 0; ++j) to[j] = from[j];
    for (; j + 8 <= count; j += 8) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + j), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j)));
    }
    for (; j < count; ++j) to[j] = from[j];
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
        const bool streamed = streamsTable(cachedWidth_, cachedHeight_, workerPoolThreads());
        try {
            // The process-wide power table's first use and the parts' scratch allocate:
            // here, before any row is written, so that the shared part below cannot fail
            // half-way. The levels' gains are worked out once here, not in every part.
            setup = prepareGainMap<BuildMath>(amountComplement, power, referenceLevel_, innerOffset, outerOffset,
                                              cachedWidth_, cachedHeight_);
            if (streamed && (!partScratch_ || partScratch_->size() != size_t(workerPoolThreads()) ||
                             partScratchWidth_ != cachedWidth_)) {
                partScratch_.reset();
                const size_t entries = size_t(cachedWidth_) * size_t(foldedRowsPerPart(cachedWidth_));
                partScratch_ = std::make_unique<SliceScratch<std::vector<uint16_t>>>(
                    [entries] { return std::vector<uint16_t>(entries); });
                partScratchWidth_ = cachedWidth_;
            }
        } catch (...) {
            gainStale_.store(true);
            throw;
        }
        // The table computed and the frame corrected part by part: the gains of a part
        // are still in the core's cache when the kernel reads them. Slices of the frame
        // folded about its middle: each computes the rows above it and writes their
        // partners below with them.
        const int32_t foldedPart = foldedRowsPerPart(cachedWidth_);
        const int64_t foldedRowCost = 2 * gainRowCost(cachedWidth_) + gainMapRowCost(cachedWidth_);
        const uint32_t features = getCpuFeatures();
        const bool frameStreamed = streamsGainDestination(destination);
        if (!streamed) {
            forEachRowSlice(cachedHeight_ / 2 + 1, foldedRowCost, [&](RowRange folded) {
                forEachFoldedPart(cachedHeight_, folded, foldedPart, [&](RowRange upper, RowRange lower) {
                    computeGainMapRows(setup, gainTable_.data(), upper, lower, features);
                    applyGain(destination, source, gainTable_.data(), features, upper, frameStreamed);
                    applyGain(destination, source, gainTable_.data(), features, lower, frameStreamed);
                });
            });
        } else {
            // A part's gains go to a scratch part that stays in the cache, and from there
            // past the caches into the table. Its rows are walked in address order.
            const size_t width = size_t(cachedWidth_);
            forEachRowSlice(cachedHeight_ / 2 + 1, foldedRowCost, [&](RowRange folded) {
                partScratch_->lend([&](std::vector<uint16_t>& part) {
                    forEachFoldedPart(cachedHeight_, folded, foldedPart, [&](RowRange upper, RowRange lower) {
                        const auto finishRow = [&](int32_t r, const uint16_t* gains) {
                            applyGainToRow(destination, source, gains, features, r, frameStreamed);
                            streamGains(gains, gainTable_.data() + size_t(r) * width, cachedWidth_);
                        };
                        for (int32_t r = upper.begin; r < upper.end; ++r) {
                            uint16_t* gains = part.data() + size_t(r - upper.begin) * width;
                            computeGainRow(setup, r, gains, features);
                            finishRow(r, gains);
                        }
                        for (int32_t r = lower.begin; r < lower.end; ++r) {
                            // The partner's gains, or (in a frame too tall to mirror) its own.
                            uint16_t* gains = part.data() + size_t(cachedHeight_ - r - upper.begin) * width;
                            if (!setup.rowsMirror) computeGainRow(setup, r, gains, features);
                            finishRow(r, gains);
                        }
                    });
                });
                // The streamed stores reach memory before the slice is seen to have ended.
                _mm_sfence();
            });
        }
        ++gainMapComputations_;
        return true;
    }

    const uint32_t features = getCpuFeatures();
    const bool streamed = streamsGainDestination(destination);
    forEachRowSlice(source.height, gainRowCost(source.width), [&](RowRange rows) {
        applyGain(destination, source, gainTable_.data(), features, rows, streamed);
    });
    return true;
}

}  // namespace optifix
