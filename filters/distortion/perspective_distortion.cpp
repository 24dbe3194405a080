#include "filters/distortion/perspective_distortion.h"

#include <algorithm>
#include <type_traits>

#include "dialogs/distortion_dialog.h"
#include "filters/distortion/remap_kernels.h"
#include "framework/cpu_features.h"
#include "framework/filter_info.h"
#include "framework/frame_processing.h"
#include "framework/worker_pool.h"
#include "resources/resource_ids.h"

namespace optifix {

namespace {

// Both maps take `entries` entries, or neither changes: if an allocation fails, both
// keep their old size and contents. Entries that existed keep their contents.
void resizeBoth(std::vector<RemapWeights>& weights, std::vector<RemapSource>& sources, size_t entries)
{
    if (entries > weights.capacity() || entries > sources.capacity()) {
        std::vector<RemapWeights> grownWeights;
        std::vector<RemapSource> grownSources;
        grownWeights.reserve(entries);
        grownSources.reserve(entries);
        grownWeights.assign(weights.begin(), weights.begin() + std::min(entries, weights.size()));
        grownSources.assign(sources.begin(), sources.begin() + std::min(entries, sources.size()));
        weights.swap(grownWeights);
        sources.swap(grownSources);
    }
    weights.resize(entries);
    sources.resize(entries);
}

// What a line costs on one core, in nanoseconds, roughly: the pool shares out only
// frames where threads pay.
int64_t mapRowCost(int32_t width)
{
    return int64_t(width) * 3;
}

int64_t remapRowCost(int32_t width)
{
    return int64_t(width) * 2;
}

// Lines of the map computed, then remapped, at a time: their entries (16 bytes a pixel)
// are then still in the core's cache when the kernel reads them. 128 KB did best on the
// 512 KB caches of the machine it was measured on, by a few per cent over 64 and 256.
int32_t linesPerPart(int32_t width)
{
    const int64_t lines = (int64_t(128) << 10) / (int64_t(width) * 16);
    return lines < 1 ? 1 : static_cast<int32_t>(lines);
}

}  // namespace

// A frame whose map is stale: the map computed and the frame remapped part by part, in
// slices on the worker pool. The arctangent map's slices are of the frame folded about
// its middle: lines on either side of the centre share their arctangents within a fill.
template <class Map>
void PerspectiveDistortion::computeAndRemap(const Map& map, const ImageDesc& destination, const ImageDesc& source)
{
    const uint32_t features = getCpuFeatures();
    auto remap = [&](RowRange rows) {
        remapFrame(destination, source, sourceMap_.data(), weightMap_.data(), features, rows);
    };
    const int32_t part = linesPerPart(mapWidth_);
    const int64_t rowCost = mapRowCost(mapWidth_) + remapRowCost(mapWidth_);
    if constexpr (std::is_same<Map, ArctanMap<BuildMath>>::value) {
        const int32_t foldedPart = std::max(1, part / 2);
        SliceScratch<ArctanMapScratch> scratch([&] { return map.scratchFor(2 * foldedPart); });
        forEachRowSlice(mapHeight_ / 2 + 1, 2 * rowCost, [&](RowRange folded) {
            scratch.lend([&](ArctanMapScratch& mine) {
                for (int32_t f = folded.begin; f < folded.end; f += foldedPart) {
                    RowRange upper, lower;
                    unfoldLines(mapHeight_, RowRange{f, std::min(folded.end, f + foldedPart)}, upper, lower);
                    map.fill(sourceMap_.data(), weightMap_.data(), mine, upper, lower);
                    remap(upper);
                    remap(lower);
                }
            });
        });
    } else {
        forEachRowSlice(mapHeight_, rowCost, [&](RowRange rows) {
            for (int32_t i = rows.begin; i < rows.end; i += part) {
                const RowRange lines{i, std::min(rows.end, i + part)};
                map.fill(sourceMap_.data(), weightMap_.data(), lines);
                remap(lines);
            }
        });
    }
}

ParameterTable<PerspectiveDistortion> PerspectiveDistortion::parameterTable()
{
    using F = PerspectiveDistortion;
    static constexpr ParameterRow<F> rows[] = {
        parameter("Enable", &F::enabled_),
        parameter("Strength", &F::strength_).marksStale(&F::mapStale_),
        parameter("XOffset", &F::xOffset_).marksStale(&F::mapStale_),
        parameter("YOffset", &F::yOffset_).marksStale(&F::mapStale_),
    };
    return rows;
}

FilterInfo PerspectiveDistortion::staticFilterInfo()
{
    return loadFilterInfo(WIDE("PerspectiveDistortion"), IDS_DISTORTION_NAME);
}

void PerspectiveDistortion::inputTypes(FrameTypeList& types)
{
    for (const GUID* subtype : {&MEDIASUBTYPE_Y800, &MEDIASUBTYPE_Y16, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32}) {
        types.push_back(FrameTypeDesc{*subtype, 0, 0, 0});
    }
}

bool PerspectiveDistortion::hasSettingsDialog() { return settingsDialogsAvailable(); }

bool PerspectiveDistortion::showSettingsDialog(HWND parent) { return showDistortionDialog(*this, parent); }

bool PerspectiveDistortion::filterFrame(FrameBuffer& src, FrameBuffer& dst)
{
    if (!dst.data() || !src.data()) return false;
    const int32_t strength = strength_.load();
    if (!enabled_.load() || strength == 0) return copyFrame(src, dst);

    // The kernels read a 2 x 2 neighbourhood at most 4 pixels in from the right and
    // bottom edges; smaller frames, and frames they cannot address safely, pass
    // through unchanged.
    ImageDesc source, destination;
    if (!describeFrames(src, dst, 4, source, destination)) return copyFrame(src, dst);

    if (source.width != mapWidth_ || source.height != mapHeight_) {
        // Grow first: if that throws, the old maps and size stay and the next frame
        // retries.
        resizeBoth(weightMap_, sourceMap_, size_t(source.width) * size_t(source.height));
        mapWidth_ = source.width;
        mapHeight_ = source.height;
        mapStale_.store(true);
    }
    if (mapStale_.load()) {
        // Clear the flag before reading the parameters: a set that lands meanwhile keeps
        // it raised, and the next frame computes again.
        mapStale_.store(false);
        const int32_t s = strength_.load();
        const float xOffset = xOffset_.load();
        const float yOffset = yOffset_.load();
        if (s == 0) {
            // Strength went to 0 since this frame began: no map for it; copy.
            mapStale_.store(true);
            return copyFrame(src, dst);
        }
        try {
            if (s > 0) {
                computeAndRemap(ArctanMap<BuildMath>(mapWidth_, mapHeight_, float(s) * 0.03125f, xOffset, yOffset),
                                destination, source);
            } else {
                // |s| as a float: exact for every 32-bit value, INT32_MIN included.
                computeAndRemap(CubicMap<BuildMath>(mapWidth_, mapHeight_, -float(s) * 0.0078125f, xOffset, yOffset),
                                destination, source);
            }
        } catch (...) {
            // Nothing was written: what allocates (the map's set-up, the slices' scratch)
            // comes before the first line. The next frame computes the map again.
            mapStale_.store(true);
            throw;
        }
        ++mapComputations_;
        return true;
    }

    const uint32_t features = getCpuFeatures();
    forEachRowSlice(source.height, remapRowCost(source.width), [&](RowRange rows) {
        remapFrame(destination, source, sourceMap_.data(), weightMap_.data(), features, rows);
    });
    return true;
}

}  // namespace optifix
