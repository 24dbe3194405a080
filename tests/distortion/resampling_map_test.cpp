// The resampling map against the two 16-byte arrays it stands for: through resizes and
// computations that move it between its compact and its 16-byte form, every entry and
// every remapped frame stays the arrays', and it is compact exactly while everything
// fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "filters/distortion/distortion_map.h"
#include "filters/distortion/remap_kernels.h"
#include "filters/distortion/resampling_map.h"
#include "framework/cpu_features.h"
#include "framework/worker_pool.h"
#include "support/allocation_faults.h"
#include "support/thread_count.h"

using namespace optifix;

namespace {

bool operator==(const RemapSource& l, const RemapSource& r) { return l.x == r.x && l.y == r.y; }
bool operator==(const RemapWeights& l, const RemapWeights& r)
{
    return l.wx0 == r.wx0 && l.wx1 == r.wx1 && l.wy0 == r.wy0 && l.wy1 == r.wy1;
}

// The two arrays as the filter kept them before the compact form: resized keeping their
// entries, computed in place.
struct Arrays {
    int32_t width = 0, height = 0;
    std::vector<RemapSource> sources;
    std::vector<RemapWeights> weights;

    void resize(int32_t w, int32_t h)
    {
        width = w;
        height = h;
        sources.resize(size_t(w) * size_t(h));
        weights.resize(sources.size());
    }
    bool fitCompact() const
    {
        if (width > compactMapSideLimit || height > compactMapSideLimit) return false;
        return std::all_of(weights.begin(), weights.end(), [](const RemapWeights& w) {
            return std::min({w.wx0, w.wx1, w.wy0, w.wy1}) >= 0 && std::max({w.wx0, w.wx1, w.wy0, w.wy1}) <= 16;
        });
    }
};

enum class Kind { Arctan, Cubic };

struct Step {
    const char* what;
    int32_t width, height;  // the size for this step (a resize where it changes)
    Kind kind;
    float factor, xOffset, yOffset;
    bool inSlices;  // on five threads of the worker pool, else on the caller's
    bool compact;  // the form the map must then have
};

void expectSameEntries(const ResamplingMap& map, const Arrays& arrays)
{
    ASSERT_EQ(map.width(), arrays.width);
    ASSERT_EQ(map.height(), arrays.height);
    for (size_t e = 0; e < arrays.sources.size(); ++e) {
        ASSERT_TRUE(map.source(e) == arrays.sources[e] && map.weights(e) == arrays.weights[e]) << "entry " << e;
    }
}

// A frame of every format through the map and through the arrays, with the kernels of
// this processor: the same bytes (for RGB32 the fourth byte too: both forms interpolate
// it, or both keep it).
void expectSameFrames(const ResamplingMap& map, const Arrays& arrays, std::mt19937& random)
{
    for (const RemapFormat& format : remapFormats) {
        const int32_t stride = arrays.width * format.bytesPerPixel;
        std::vector<uint8_t> src(size_t(stride) * size_t(arrays.height)), viaMap(src.size()), viaArrays(src.size());
        for (uint8_t& b : src) b = uint8_t(random());
        for (size_t i = 0; i < viaMap.size(); ++i) viaMap[i] = viaArrays[i] = uint8_t(random());
        const ImageDesc source{format.fourcc, arrays.width, arrays.height, stride, src.data()};
        ImageDesc dst = source;
        dst.data = viaMap.data();
        map.remap(dst, source, getCpuFeatures());
        dst.data = viaArrays.data();
        remapFrame(dst, source, arrays.sources.data(), arrays.weights.data(), getCpuFeatures());
        ASSERT_TRUE(viaMap == viaArrays) << format.name;
    }
}

TEST(ResamplingMap, FollowsThe16ByteArraysThroughEveryChangeOfForm)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Step steps[] = {
        {"new and centred", 640, 480, Kind::Arctan, 4.0f, 0.0f, 0.0f, false, true},
        // Zoomed by the search: sources left of column 0, weights up to 31 and negative.
        {"zoomed", 640, 480, Kind::Arctan, 4.0f, -4.0f, -1.0f, true, false},
        // No outside entry at 640 x 480: every weight written anew.
        {"centred after zoomed", 640, 480, Kind::Arctan, 1.0f, 0.0f, 0.0f, false, true},
        // 1280 x 720 has outside corners, which keep the weights of the entries before.
        {"larger", 1280, 720, Kind::Arctan, 4.0f, 0.1f, 0.2f, true, true},
        {"zoomed, larger", 1280, 720, Kind::Arctan, 4.0f, -4.0f, -1.0f, false, false},
        {"cubic, outside entries keep zoomed weights", 1280, 720, Kind::Cubic, 2.0f, 0.0f, 0.0f, true, false},
        // Every entry inside, with the weights 0 and 16 of NaN sources.
        {"NaN offset", 1280, 720, Kind::Arctan, 4.0f, nan, 0.0f, false, true},
        {"cubic", 1280, 720, Kind::Cubic, 0.0078125f, 0.0f, 0.0f, false, true},
        // Wider than compact sources reach, then back.
        {"too wide", 32800, 6, Kind::Cubic, 0.5f, 0.0f, 0.0f, true, false},
        {"too wide, arctan", 32800, 6, Kind::Arctan, 2.0f, 0.0f, 0.0f, false, false},
        {"narrow again", 641, 479, Kind::Arctan, 2.5f, 0.13f, -0.27f, true, true},
        {"smaller", 97, 61, Kind::Cubic, 0.25f, 0.0f, 0.0f, false, true},
    };
    ResamplingMap map;
    Arrays arrays;
    std::mt19937 random(12345);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.width != map.width() || step.height != map.height()) {
            map.resize(step.width, step.height);
            arrays.resize(step.width, step.height);
            expectSameEntries(map, arrays);
        }
        std::unique_ptr<ThreadCountSetting> threads;
        std::unique_ptr<WorkerPoolUser> pool;
        if (step.inSlices) {
            threads = std::make_unique<ThreadCountSetting>("5");
            pool = std::make_unique<WorkerPoolUser>();
        }
        // Every other step remaps a frame as it computes, as the filter does.
        const bool withFrame = (&step - steps) % 2 == 1;
        const RemapFormat& format = remapFormats[size_t(&step - steps) / 2 % 4];
        const int32_t stride = step.width * format.bytesPerPixel;
        std::vector<uint8_t> src(size_t(stride) * size_t(step.height)), viaMap(src.size(), 0x5C), viaArrays(viaMap);
        for (uint8_t& b : src) b = uint8_t(random());
        const ImageDesc source{format.fourcc, step.width, step.height, stride, src.data()};
        ImageDesc dst = source;
        dst.data = viaMap.data();
        if (step.kind == Kind::Arctan) {
            computeArctanMap(step.width, step.height, step.factor, step.xOffset, step.yOffset, arrays.sources.data(),
                             arrays.weights.data());
            const ArctanMap<> computation(step.width, step.height, step.factor, step.xOffset, step.yOffset);
            withFrame ? map.computeAndRemap(computation, dst, source, getCpuFeatures()) : map.compute(computation);
        } else {
            computeCubicMap(step.width, step.height, step.factor, step.xOffset, step.yOffset, arrays.sources.data(),
                            arrays.weights.data());
            const CubicMap<> computation(step.width, step.height, step.factor, step.xOffset, step.yOffset);
            withFrame ? map.computeAndRemap(computation, dst, source, getCpuFeatures()) : map.compute(computation);
        }
        if (withFrame) {
            dst.data = viaArrays.data();
            remapFrame(dst, source, arrays.sources.data(), arrays.weights.data(), getCpuFeatures());
            EXPECT_TRUE(viaMap == viaArrays) << "remapped while computed, " << format.name;
        }
        expectSameEntries(map, arrays);
        EXPECT_EQ(map.isCompact(), arrays.fitCompact());
        EXPECT_EQ(map.isCompact(), step.compact);
        expectSameFrames(map, arrays, random);
    }
}

// A change of form whose memory cannot be had: the computation throws, and the next
// one, with memory, gives the arrays' entries; a compact form without memory leaves
// the map in the 16-byte one, which is as good.
TEST(ResamplingMap, AChangeOfFormWithoutMemoryThrowsOrStays)
{
    ResamplingMap map;
    Arrays arrays;
    map.resize(640, 480);
    arrays.resize(640, 480);
    map.computeArctan(4.0f, 0.0f, 0.0f);
    computeArctanMap(640, 480, 4.0f, 0.0f, 0.0f, arrays.sources.data(), arrays.weights.data());
    {
        FailingAllocations faults = FailingAllocations::ofAtLeast(1 << 20);  // the 16-byte form needs 4.9 MB
        EXPECT_THROW(map.computeArctan(4.0f, -4.0f, -1.0f), std::bad_alloc);
    }
    map.computeArctan(4.0f, -4.0f, -1.0f);
    computeArctanMap(640, 480, 4.0f, -4.0f, -1.0f, arrays.sources.data(), arrays.weights.data());
    expectSameEntries(map, arrays);
    EXPECT_FALSE(map.isCompact());
    {
        FailingAllocations faults = FailingAllocations::ofAtLeast(1 << 20);
        map.computeArctan(1.0f, 0.0f, 0.0f);
    }
    computeArctanMap(640, 480, 1.0f, 0.0f, 0.0f, arrays.sources.data(), arrays.weights.data());
    expectSameEntries(map, arrays);
    EXPECT_FALSE(map.isCompact());
    map.computeArctan(1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(map.isCompact());
}

}  // namespace
