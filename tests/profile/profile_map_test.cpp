// The Lens Profile map: its entries stand for the source points within half a
// sixteenth, outside points give black entries, framing keeps its promises, slices and
// the two forms of the resampling map give the same entries, any parameters give a map
// the kernels may read, and every form of its passes gives the plain form's bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "filters/distortion/resampling_map.h"
#include "filters/profile/lens_model.h"
#include "filters/profile/profile_map.h"
#include "filters/profile/profile_map_forms.h"
#include "support/processor.h"

namespace optifix {
namespace {

LensModel barrel()
{
    LensModel lens;
    lens.focal = 1.4f;
    lens.k1 = -0.28f;
    lens.k2 = 0.09f;
    lens.p1 = 0.001f;
    lens.xOffset = 0.01f;
    lens.yOffset = -0.02f;
    return lens;
}

LensModel pincushion()
{
    LensModel lens;
    lens.focal = 1.6f;
    lens.k1 = 0.15f;
    return lens;
}

LensModel fisheye()
{
    LensModel lens;
    lens.projection = Projection::fisheye;
    lens.focal = 1.5f;  // the whole frame within 90 degrees of the axis: "all" can show it
    lens.k1 = -0.02f;
    lens.k2 = 0.004f;
    return lens;
}

LensModel ptlensLike()
{
    LensModel lens;
    lens.focal = 1.1f;
    lens.k0 = 1.0306f;
    lens.o1 = -0.0348f;
    lens.k1 = -0.01245f;
    lens.o3 = 0.00644f;
    return lens;
}

LensModel rational()
{
    LensModel lens;
    lens.focal = 1.3f;
    lens.k1 = 2.1f;
    lens.k2 = 1.4f;
    lens.k3 = 0.08f;
    lens.d1 = 2.35f;
    lens.d2 = 2.0f;
    lens.d3 = 0.4f;
    return lens;
}

struct MapCase {
    std::string name;
    LensModel lens;
    int32_t width, height;
};

// Lenses of every kind at frame sizes of every remainder of a vector step.
std::vector<MapCase> entryCases()
{
    LensModel scaled = barrel();
    scaled.framing = Framing::scale;
    scaled.scale = 0.7f;  // outside points in every corner
    LensModel all = pincushion();
    all.framing = Framing::all;
    return {
        {"barrel, fill", barrel(), 641, 479},     {"barrel, scale 0.7", scaled, 320, 240},
        {"pincushion, all", all, 333, 250},       {"fisheye, fill", fisheye(), 400, 300},
        {"ptlens terms, fill", ptlensLike(), 97, 131}, {"smallest frame", barrel(), 4, 4},
        {"rational, fill", rational(), 203, 97},
    };
}

std::vector<LensModel> framingLenses()
{
    return {barrel(), pincushion(), fisheye(), ptlensLike()};
}

// Each of the parameters of the models set to NaN, an infinity, zero, a huge or a tiny
// value, with each framing.
std::vector<MapCase> absurdCases()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan, inf, -inf, 0.0f, -1.0f, 1e30f, -1e30f, 1e-30f};
    const char* names[] = {"Scale", "XOffset", "Focal", "Aspect", "K1", "O1", "D1", "P2"};
    std::vector<MapCase> cases;
    for (float value : values) {
        for (int field = 0; field < 8; ++field) {
            for (Framing framing : {Framing::fill, Framing::all, Framing::scale}) {
                LensModel lens = field % 2 ? fisheye() : barrel();
                lens.framing = framing;
                float* fields[] = {&lens.scale, &lens.xOffset, &lens.focal, &lens.aspect,
                                   &lens.k1,    &lens.o1,      &lens.d1,    &lens.p2};
                *fields[field] = value;
                cases.push_back({std::string(names[field]) + " " + std::to_string(value) + ", framing " +
                                     std::to_string(int(framing)),
                                 lens, 37, 9});
            }
        }
    }
    return cases;
}

// The cases of all the tests here.
std::vector<MapCase> everyMapCase()
{
    std::vector<MapCase> cases = entryCases();
    for (const LensModel& base : framingLenses()) {
        for (Framing framing : {Framing::fill, Framing::all}) {
            LensModel lens = base;
            lens.framing = framing;
            cases.push_back({"framing " + std::to_string(int(framing)), lens, 640, 400});
        }
    }
    for (const MapCase& c : absurdCases()) cases.push_back(c);
    return cases;
}

// Every entry of a computed map against the source point it stands for.
void expectEntriesMatchPoints(const LensModel& lens, int32_t width, int32_t height, const char* name)
{
    ResamplingMap resampling;
    resampling.resize(width, height);
    const ProfileMap map(width, height, lens);
    resampling.compute(static_cast<const LineMap&>(map));
    int64_t inside = 0;
    for (int32_t v = 0; v < height; ++v) {
        for (int32_t u = 0; u < width; ++u) {
            const size_t e = size_t(v) * size_t(width) + size_t(u);
            const RemapSource s = resampling.source(e);
            const RemapWeights w = resampling.weights(e);
            float sx, sy;
            map.sourcePoint(u, v, sx, sy);
            ASSERT_GE(s.x, 0);
            ASSERT_LE(s.x, width - 4);
            ASSERT_GE(s.y, 0);
            ASSERT_LE(s.y, height - 4);
            const bool isInside = sx >= 0.0f && sx <= float(width - 1) && sy >= 0.0f && sy <= float(height - 1);
            if (!isInside) {
                ASSERT_EQ(s.x, 0) << name << " at " << u << ", " << v;
                ASSERT_EQ(s.y, 0);
                ASSERT_EQ(w.wx0 | w.wx1 | w.wy0 | w.wy1, 0) << name << " at " << u << ", " << v;
                continue;
            }
            ++inside;
            ASSERT_EQ(w.wx0 + w.wx1, 16);
            ASSERT_EQ(w.wy0 + w.wy1, 16);
            // The point the entry samples, against the point clamped to the kernels' reach.
            const double ex = s.x + w.wx1 / 16.0, ey = s.y + w.wy1 / 16.0;
            const double cx = std::min(double(sx), double(width - 3)), cy = std::min(double(sy), double(height - 3));
            ASSERT_NEAR(ex, cx, 1.0 / 32.0 + 1e-4) << name << " at " << u << ", " << v;
            ASSERT_NEAR(ey, cy, 1.0 / 32.0 + 1e-4) << name << " at " << u << ", " << v;
        }
    }
    EXPECT_GT(inside, 0) << name;
}

TEST(ProfileMap, EntriesStandForTheSourcePoints)
{
    for (const MapCase& c : entryCases()) expectEntriesMatchPoints(c.lens, c.width, c.height, c.name.c_str());
}

// Fill: every edge pixel's source point is inside the frame, and a slightly smaller
// magnification puts one outside. All: no edge pixel maps strictly within the frame, and
// a slightly larger magnification makes one.
TEST(ProfileMap, FramingFillsOrShowsAll)
{
    const int32_t width = 640, height = 400;
    for (const LensModel& base : framingLenses()) {
        for (Framing framing : {Framing::fill, Framing::all}) {
            LensModel lens = base;
            lens.framing = framing;
            const ProfileMap map(width, height, lens);
            auto edgeState = [&](float scale, bool& allInside, bool& noneWithin) {
                LensModel fixed = lens;
                fixed.framing = Framing::scale;
                fixed.scale = scale;
                const ProfileMap m(width, height, fixed);
                allInside = true;
                noneWithin = true;
                auto visit = [&](int32_t u, int32_t v) {
                    float sx, sy;
                    m.sourcePoint(u, v, sx, sy);
                    allInside &= sx >= 0.0f && sx <= width - 1.0f && sy >= 0.0f && sy <= height - 1.0f;
                    noneWithin &= !(sx > 0.0f && sx < width - 1.0f && sy > 0.0f && sy < height - 1.0f);
                };
                for (int32_t u = 0; u < width; ++u) {
                    visit(u, 0);
                    visit(u, height - 1);
                }
                for (int32_t v = 0; v < height; ++v) {
                    visit(0, v);
                    visit(width - 1, v);
                }
            };
            bool allInside, noneWithin;
            edgeState(map.scale(), allInside, noneWithin);
            const int kind = int(lens.projection) * 10 + int(framing);
            if (framing == Framing::fill) {
                EXPECT_TRUE(allInside) << kind;
                edgeState(map.scale() * 0.999f, allInside, noneWithin);
                EXPECT_FALSE(allInside) << kind;
            } else {
                EXPECT_TRUE(noneWithin) << kind;
                edgeState(map.scale() * 1.001f, allInside, noneWithin);
                EXPECT_FALSE(noneWithin) << kind;
            }
        }
    }
    // Correcting barrel distortion pulls the source in: filling the frame shows more than
    // scale 1, and showing all of the source takes less still; pincushion the other way.
    LensModel lens = barrel();
    const float barrelFill = ProfileMap(width, height, lens).scale();
    lens.framing = Framing::all;
    const float barrelAll = ProfileMap(width, height, lens).scale();
    EXPECT_LT(barrelFill, 1.0f);
    EXPECT_LT(barrelAll, barrelFill);
    lens = pincushion();
    EXPECT_GT(ProfileMap(width, height, lens).scale(), 1.0f);
}

// A map computed in slices, in either form, has the entries of one computed whole.
TEST(ProfileMap, SlicesAndFormsAgree)
{
    const int32_t width = 203, height = 97;
    const ProfileMap map(width, height, fisheye());
    std::vector<RemapSource> wholeSources(size_t(width) * height), sliceSources(wholeSources.size());
    std::vector<RemapWeights> wholeWeights(wholeSources.size()), sliceWeights(wholeSources.size());
    map.fill(wholeSources.data(), wholeWeights.data(), everyRow);
    for (int32_t i = 0; i < height; i += 13) map.fill(sliceSources.data(), sliceWeights.data(), RowRange{i, i + 13});
    std::vector<CompactRemapEntry> compact(wholeSources.size());
    EXPECT_TRUE(map.fill(compact.data(), everyRow));
    for (size_t e = 0; e < wholeSources.size(); ++e) {
        ASSERT_EQ(std::memcmp(&wholeSources[e], &sliceSources[e], sizeof(RemapSource)), 0) << e;
        ASSERT_EQ(std::memcmp(&wholeWeights[e], &sliceWeights[e], sizeof(RemapWeights)), 0) << e;
        const CompactRemapEntry& c = compact[e];
        ASSERT_EQ(c.x, wholeSources[e].x);
        ASSERT_EQ(c.y, wholeSources[e].y);
        ASSERT_EQ(c.wx0, wholeWeights[e].wx0);
        ASSERT_EQ(c.wx1, wholeWeights[e].wx1);
        ASSERT_EQ(c.wy0, wholeWeights[e].wy0);
        ASSERT_EQ(c.wy1, wholeWeights[e].wy1);
    }
}

// Absurd parameters (NaN, infinities, zero and huge values) give entries the kernels
// may read: sources within the frame's limits, weights of 0 ... 16.
TEST(ProfileMap, AnyParametersGiveAReadableMap)
{
    for (const MapCase& c : absurdCases()) {
        SCOPED_TRACE(c.name);
        const ProfileMap map(c.width, c.height, c.lens);
        std::vector<CompactRemapEntry> entries(size_t(c.width) * c.height);
        ASSERT_TRUE(map.fill(entries.data(), everyRow));
        for (const CompactRemapEntry& e : entries) {
            ASSERT_LE(e.x, c.width - 4);
            ASSERT_LE(e.y, c.height - 4);
            ASSERT_LE(e.wx0 + e.wx1, 16);
            ASSERT_LE(e.wy0 + e.wy1, 16);
        }
    }
}

// Every form of the map's passes that the processor runs, forced through the feature
// mask, gives the plain form's magnification and entries on every map case, and writes
// only the lines it is given.
TEST(ProfileMap, EveryFormGivesThePlainEntries)
{
    const CompactRemapEntry kept = {0x1234, 0x0567, 3, 13, 7, 9};
    int formsRun = 0;
    for (const ProfileMapForm& form : profileMapForms) {
        if (&form == &profileMapForms.plain()) continue;
        if (!runsOn(form, processorFeatures())) {
            std::printf("skipped: the processor lacks what the %s form of the map needs\n", form.isa);
            continue;
        }
        ++formsRun;
        for (const MapCase& c : everyMapCase()) {
            SCOPED_TRACE(c.name + " " + form.isa);
            const ProfileMap withForm(c.width, c.height, c.lens, form.feature);
            const ProfileMap plain(c.width, c.height, c.lens, 0);
            const float formScale = withForm.scale(), plainScale = plain.scale();
            ASSERT_EQ(std::memcmp(&formScale, &plainScale, sizeof(float)), 0) << formScale << " " << plainScale;
            // Room for a step past the last entry: nothing may land there either.
            const size_t count = size_t(c.width) * size_t(c.height) + 16;
            const int32_t middle = c.height / 2;
            for (const RowRange& rows : {RowRange{0, middle}, RowRange{middle, c.height}}) {
                std::vector<CompactRemapEntry> byForm(count, kept), byPlain(count, kept);
                withForm.fill(byForm.data(), rows);
                plain.fill(byPlain.data(), rows);
                ASSERT_EQ(std::memcmp(byForm.data(), byPlain.data(), count * sizeof(CompactRemapEntry)), 0)
                    << "rows " << rows.begin << " ... " << rows.end;
            }
        }
    }
    if (formsRun == 0) GTEST_SKIP() << "the processor runs no form of the map but the plain one";
}

}  // namespace
}  // namespace optifix
