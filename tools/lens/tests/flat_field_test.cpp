// optifix calibrate --flat-field on fields of known fall-off: the charts optifix chart
// draws, a cos^4 fall-off with noise, dust and a gentle gradient of the light, and the
// filter's own fall-off; each corrected by the plug-in's gain at the setting found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <regex>
#include <string>

#include "tool_run.h"
#include "tools/lens/flat_field.h"
#include "tools/lens/plugin_measure.h"
#include "tools/tool_error.h"

using namespace optifix::tool;
using namespace optifix::tool::lens;
using namespace optifix::tool::testing;

namespace {

constexpr int32_t width = 640, height = 480;

// A field of level `level` times `brightness`, with Gaussian noise, dark specks of dust
// and a linear gradient of the light.
Field makeField(const std::function<double(double x, double y)>& brightness, double level, double noise,
                int specks, double gradientX, double gradientY, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0, noise);
    Field f;
    f.width = width, f.height = height;
    f.values.resize(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double light = 1 + gradientX * (x - width / 2.0) / (width / 2.0) + gradientY * (y - height / 2.0) / (height / 2.0);
            f.values[size_t(y) * width + x] = float(std::clamp(level * light * brightness(x, y) + grain(random), 0.0, 255.0));
        }
    std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1), size(3, 14);
    for (int i = 0; i < specks; ++i) {
        const int cx = px(random), cy = py(random), r = size(random);
        for (int y = std::max(0, cy - r); y < std::min(height, cy + r); ++y)
            for (int x = std::max(0, cx - r); x < std::min(width, cx + r); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) f.values[size_t(y) * width + x] *= 0.3f;
    }
    return f;
}

double cos4(double x, double y, double corner)
{
    // cos^4 of the angle off the axis, 1 / (1 + (k rho)^2)^2, at `corner` in the corners.
    const double rho = std::hypot(x - width / 2.0, y - height / 2.0) / std::hypot(width / 2.0, height / 2.0);
    const double k2 = 1 / std::sqrt(corner) - 1;
    return 1 / std::pow(1 + k2 * rho * rho, 2);
}

// The spread of a field after the plug-in's gain at the setting, over blocks of 16 x 16
// pixels away from dust (each block's median).
FieldSpread spreadOnPlugin(const FlatFieldResult& r, bool withoutLight)
{
    Plugin plugin(OPTIFIX_PLUGIN, "en");
    Filter filter = plugin.create(FilterKind::Vignetting);
    setVignetting(filter, r.setting);
    std::vector<Vec2> points;
    for (const GainPoint& b : r.blockLevels) points.push_back(b.at);
    return spreadAfter(r, measureGains(filter, width, height, points), withoutLight);
}

TEST(FlatField, KnownFallOffsAreEvenedOut)
{
    const VignettingSetting known{0.45, 1.3, 0.1, 0.05};
    struct Case {
        const char* name;
        std::function<double(double, double)> brightness;
        double noise;
        int specks;
        double gradientX, gradientY;
        double spreadAtMost;
    } cases[] = {
        {"cos^4 to 0.5", [](double x, double y) { return cos4(x, y, 0.5); }, 0, 0, 0, 0, 0.03},
        {"cos^4 to 0.5, noise, dust, gradient", [](double x, double y) { return cos4(x, y, 0.5); }, 4, 40, 0.03, -0.02, 0.03},
        {"cos^4 to 0.3, noise", [](double x, double y) { return cos4(x, y, 0.3); }, 3, 10, 0, 0.02, 0.05},
        {"the filter's own, noise, dust, gradient",
         [&](double x, double y) { return 1 / modelGain(known, width, height, x, y); }, 3, 30, -0.025, 0.015, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Field field = makeField(c.brightness, 200, c.noise, c.specks, c.gradientX, c.gradientY, 7);
        const FlatFieldResult r = solveFlatField({field});
        const FieldSpread after = spreadOnPlugin(r, true), lit = spreadOnPlugin(r, false);
        std::printf("%-40s Amount %.3f Power %.3f Inner %.3f Outer %.3f; before %.3f ... %.3f, after %.3f ... %.3f; "
                    "gradient %.4f %.4f; %zu of %zu blocks set aside\n",
                    c.name, r.setting.amount, r.setting.power, r.setting.inner, r.setting.outer, r.before.lowest,
                    r.before.highest, after.lowest, after.highest, r.gradientX, r.gradientY, r.setAside, r.blocks);
        EXPECT_LT(r.before.lowest, 0.75);
        EXPECT_GT(after.lowest, 1 - c.spreadAtMost);
        EXPECT_LT(after.highest, 1 + c.spreadAtMost);
        const double light = std::fabs(c.gradientX) + std::fabs(c.gradientY);
        EXPECT_GT(lit.lowest, 1 - c.spreadAtMost - light);
        EXPECT_LT(lit.highest, 1 + c.spreadAtMost + light);
        // The light's gradient is found, not folded into the setting.
        EXPECT_NEAR(r.gradientX, c.gradientX, 0.006);
        EXPECT_NEAR(r.gradientY, c.gradientY, 0.006);
        if (c.specks > 0) {
            EXPECT_GT(r.setAside, 0u) << "the dust is set aside";
        }
    }
    // The filter's own fall-off gives back its setting's gain.
    const FlatFieldResult own = solveFlatField({makeField(
        [&](double x, double y) { return 1 / modelGain(known, width, height, x, y); }, 180, 0, 0, 0, 0, 1)});
    for (const Vec2& p : {Vec2{0, 0}, Vec2{160, 120}, Vec2{639, 479}, Vec2{320, 0}})
        EXPECT_NEAR(modelGain(own.setting, width, height, p.x, p.y) / modelGain(known, width, height, p.x, p.y), 1, 0.01);
}

TEST(FlatField, PhotosThatCannotBeMeasuredAreRefused)
{
    const auto flat = [](double, double) { return 1.0; };
    EXPECT_THROW(solveFlatField({makeField(flat, 3, 0, 0, 0, 0, 1)}), ToolError);    // too dark
    EXPECT_THROW(solveFlatField({makeField(flat, 255, 0, 0, 0, 0, 1)}), ToolError);  // saturated
    Field small = makeField(flat, 100, 0, 0, 0, 0, 1);
    Field other = small;
    other.width = 320, other.height = 240, other.values.resize(320 * 240);
    EXPECT_THROW(solveFlatField({small, other}), ToolError);  // sizes differ
}

// optifix calibrate --flat-field on charts of optifix chart (a grid and colour patches
// on the field, which the blocks' medians and the setting aside must get past), and
// its state applied by optifix apply evens the chart out.
TEST(FlatField, CalibrateOnChartsOfKnownVignette)
{
    Folder folder;
    for (const char* amount : {"0.3", "0.5", "0.7"}) {
        SCOPED_TRACE(amount);
        const std::string chart = folder / "chart.png", state = folder / "state.txt";
        ASSERT_EQ(runTool({"chart", "--vignette", amount, chart}).status, 0);
        const ToolRun run = runTool({"calibrate", "--flat-field", "--save-state", state, chart});
        ASSERT_EQ(run.status, 0) << run.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.out, m, std::regex("after:  lowest ([0-9.]+) %, highest ([0-9.]+) %")))
            << run.out;
        EXPECT_GT(std::stod(m.str(1)), 94.0) << run.out;
        EXPECT_LT(std::stod(m.str(2)), 106.0) << run.out;
        // The chart corrected by optifix apply at the state is as even, measured alike.
        const ToolRun apply = runTool({"apply", "--filter", "vignetting", "--state", state, chart, folder / "even.png"});
        ASSERT_EQ(apply.status, 0) << apply.err;
        const ToolRun again = runTool({"calibrate", "--flat-field", folder / "even.png"});
        ASSERT_EQ(again.status, 0) << again.err;
        ASSERT_TRUE(std::regex_search(again.out, m, std::regex("before: lowest ([0-9.]+) %, highest ([0-9.]+) %")))
            << again.out;
        EXPECT_GT(std::stod(m.str(1)), 93.0) << again.out;
        EXPECT_LT(std::stod(m.str(2)), 107.0) << again.out;
    }
    const ToolRun missing = runTool({"calibrate", "--flat-field", folder / "none.png"});
    EXPECT_EQ(missing.status, 1);
}

}  // namespace
