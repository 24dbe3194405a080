// Lens profiles of the real lensfun database, one of each distortion model and a
// fisheye, fitted and compared with lensfun's own lfModifier geometry on a grid, built
// here straight from lensfun's API. The residual is reported for each, and for the
// fisheye our model cannot follow it stays large: the fit does not hide it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <lensfun/lensfun.h>

#include "tool_run.h"
#include "tools/lens/lens_fit.h"
#include "tools/lens/lensfun_profile.h"
#include "tools/lens/plugin_measure.h"

using namespace optifix::tool;
using namespace optifix::tool::lens;
using namespace optifix::tool::testing;

namespace {

constexpr int32_t width = 1920, height = 1080;

const char* const poly5Profile = R"(<lensdatabase version="1">
 <lens>
  <maker>Optifix test</maker>
  <model>Poly5 24mm f/2.8</model>
  <mount>Canon EF</mount>
  <cropfactor>1.0</cropfactor>
  <calibration>
   <distortion model="poly5" focal="24" k1="-0.03" k2="0.004"/>
   <vignetting model="pa" focal="24" aperture="2.8" distance="1000" k1="-0.6" k2="0.25" k3="-0.05"/>
  </calibration>
 </lens>
</lensdatabase>)";

struct Case {
    const char* maker;
    const char* model;
    double focal, crop;  // crop 0: the profile's
    const char* distortionModel;
    double rmsAtMost, rmsAtLeast;  // px at 1920 x 1080
};

// lensfun's geometry straight from its API, for comparison with the tool's wrapper.
struct Direct {
    lfModifier modifier;
    Direct(const lfLens* lens, double focal, double crop)
        : modifier(lens, float(crop > 0 ? crop : lens->CropFactor), width, height)
    {
        modifier.Initialize(lens, LF_PF_F32, float(focal), 8.0f, 1000.0f, 1.0f, LF_RECTILINEAR,
                            LF_MODIFY_DISTORTION | (lens->Type != LF_RECTILINEAR ? LF_MODIFY_GEOMETRY : 0), false);
    }
    Vec2 source(Vec2 p)
    {
        float out[2];
        modifier.ApplyGeometryDistortion(float(p.x), float(p.y), 1, 1, out);
        return {out[0], out[1]};
    }
};

double rmsAgainst(Direct& direct, const LensSetting& setting, double zoom)
{
    const Vec2 c = modelCentre(setting, width, height);
    double sum = 0;
    size_t n = 0;
    for (const Vec2& p : frameGrid(width, height)) {
        const Vec2 m = modelSource(setting, width, height, p), t = direct.source(p);
        sum += std::pow(c.x + zoom * (m.x - c.x) - t.x, 2) + std::pow(c.y + zoom * (m.y - c.y) - t.y, 2);
        ++n;
    }
    return std::sqrt(sum / double(n));
}

TEST(LensfunProfiles, FitsAreComparedWithLensfunsOwnGeometry)
{
    const Lensfun db(poly5Profile);
    Plugin plugin(OPTIFIX_PLUGIN, "en");
    Filter filter = plugin.create(FilterKind::Distortion);
    const Case cases[] = {
        {"Canon", "Canon EF 100-300mm f/5.6L", 100, 0, "poly3", 0.05, 0},
        {"Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", 18, 0, "ptlens", 2.0, 1.0},
        {"Canon", "fixed lens", 6.1, 4.63, "poly5", 1.5, 0.5},  // of a compact camera
        // A diagonal fisheye at 15 mm the arctangent follows; at 8 mm, a circle on the
        // frame, it cannot.
        {"Canon", "Canon EF 8-15mm f/4L Fisheye USM", 15, 0, "ptlens", 1.5, 0},
        {"Canon", "Canon EF 8-15mm f/4L Fisheye USM", 8, 0, "ptlens", 1e9, 10},
    };
    std::printf("%-36s %6s %-7s %9s %6s %6s %10s %10s %10s\n", "lens", "focal", "model", "Strength", "XOff", "YOff",
                "rms px", "largest px", "plug-in px");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const LensEntry& lens = db.find(c.maker, c.model, c.crop);
        EXPECT_EQ(lens.distortionModel, c.distortionModel);
        const LensfunCorrection correction(lens, c.focal, 0, 1000, c.crop, width, height);
        ASSERT_TRUE(correction.hasDistortion());
        const DistortionFit fit = fitDistortion([&](Vec2 p, Vec2& s) { return correction.source(p, s); },
                                                correction.centre(), width, height);

        // The residual the fit reports is the distance from lensfun's own geometry.
        Direct direct(static_cast<const lfLens*>(lens.handle), c.focal, c.crop);
        EXPECT_NEAR(rmsAgainst(direct, fit.setting, fit.zoom), fit.residual.rms, 1e-6 + 1e-6 * fit.residual.rms);
        // No neighbouring Strength follows it better, at any scale.
        for (int32_t step : {-1, 1}) {
            LensSetting other = fit.setting;
            other.strength += step;
            if (other.strength < strengthLowest || other.strength > strengthHighest) continue;
            double best = 1e300;
            for (double z = fit.zoom * 0.95; z <= fit.zoom * 1.05; z += fit.zoom * 0.0005)
                best = std::min(best, rmsAgainst(direct, other, z));
            EXPECT_GT(best, fit.residual.rms * 0.999) << "Strength " << other.strength;
        }
        // The plug-in's map follows lensfun as closely as the model does, away from the
        // last lines and columns, where it clamps its sources (and for settings it
        // zooms differently from the best scale).
        setDistortion(filter, fit.setting);
        std::vector<Vec2> inner;
        for (const Vec2& p : frameGrid(width, height))
            if (p.x < width - 4 && p.y < height - 4) inner.push_back(p);
        int resolution;
        size_t outside;
        double scale;
        const Residual measured = compareUpToScale(
            measureSources(filter, fit.setting, width, height, inner, resolution, outside),
            [&](Vec2 p, Vec2& s) { return correction.source(p, s); }, correction.centre(), scale);
        if (fit.residual.rms < 5) {
            EXPECT_NEAR(measured.rms, fit.residual.rms, 0.1 + 0.05 * fit.residual.rms);
        }

        std::printf("%-36s %6.1f %-7s %9d %6.3f %6.3f %10.3f %10.3f %10.3f\n", c.model, c.focal, c.distortionModel,
                    int(fit.setting.strength), fit.setting.xOffset, fit.setting.yOffset, fit.residual.rms,
                    fit.residual.largest, measured.rms);
        EXPECT_LE(fit.residual.rms, c.rmsAtMost);
        EXPECT_GE(fit.residual.rms, c.rmsAtLeast);
    }
}

// The pa vignetting of a profile written here in lensfun's XML, whose gain in the corners
// is known: the fitted gain against lensfun's own colour modification, as relative
// errors.
TEST(LensfunProfiles, VignettingGainFollowsLensfuns)
{
    const Lensfun db(poly5Profile);
    const LensEntry& lens = db.find("Optifix test", "Poly5 24mm f/2.8", 0);
    const LensfunCorrection correction(lens, 24, 2.8, 1000, 0, width, height);
    ASSERT_TRUE(correction.hasVignetting());
    std::vector<GainPoint> target;
    for (const Vec2& p : frameGrid(width, height)) target.push_back({p, correction.gain(p)});
    // lensfun brightens the corners: at the half-diagonal 1 / (1 - 0.6 + 0.25 - 0.05) = 1.67.
    EXPECT_NEAR(correction.gain({0, 0}), 1 / 0.6, 0.05);
    const VignettingFit fit = fitVignetting(target, width, height);
    Plugin plugin(OPTIFIX_PLUGIN, "en");
    Filter filter = plugin.create(FilterKind::Vignetting);
    setVignetting(filter, fit.setting);
    const RelativeResidual measured = compareGains(target, measureGains(filter, width, height, frameGrid(width, height)));
    std::printf("vignetting: Amount %.4f Power %.4f Inner %.4f Outer %.4f; relative error rms %.4f largest %.4f, "
                "plug-in rms %.4f largest %.4f\n",
                fit.setting.amount, fit.setting.power, fit.setting.inner, fit.setting.outer, fit.residual.rms,
                fit.residual.largest, measured.rms, measured.largest);
    EXPECT_LT(fit.residual.rms, 0.01);
    EXPECT_LT(measured.rms, 0.015);
}

TEST(LensfunCommands, NamesAndErrors)
{
    Folder folder;
    // A misspelt word still finds the lens by the others.
    ToolRun run = runTool({"lenses", "Canon", "EF-S", "18-55mm", "f/3.5-5.6", "ISS"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Canon EF-S 18-55mm f/3.5-5.6 IS"), std::string::npos) << run.out;
    // An ambiguous name lists the candidates and fails.
    run = runTool({"fit", "--lensfun", "Canon", "18-55", "--focal", "18", "--size", "1920x1080"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("matches"), std::string::npos) << run.err;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--lensfun", "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", "--size", "1920x1080"}, 2, "--focal"},
        {{"--lensfun", "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", "--focal", "18"}, 2, "--size"},
        {{"--lensfun", "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", "--focal", "200", "--size", "1920x1080"}, 1,
         "covers 18 ... 55 mm"},
        {{"--lensfun", "Nobody", "No such lens 1mm", "--focal", "1", "--size", "64x48"}, 1, "no lens"},
        {{"--lensfun", "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", "--focal", "x", "--size", "64x48"}, 2,
         "positive number"},
    };
    for (const Case& c : cases) {
        run = runTool(concat({"fit"}, c.args));
        EXPECT_EQ(run.status, c.status) << c.message << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Both filters' states, written together.
    run = runTool({"fit", "--lensfun", "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", "--focal", "18", "--aperture", "5.6",
                   "--size", "1920x1080", "--save-state", folder / "distortion.txt", "--save-vignetting-state",
                   folder / "vignetting.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(folder / "distortion.txt").find("Strength"), std::string::npos);
    EXPECT_NE(readFile(folder / "vignetting.txt").find("Power"), std::string::npos);
    EXPECT_NE(run.out.find("relative error of the gain"), std::string::npos) << run.out;
    // A fisheye is said to be one, with its residual.
    run = runTool({"fit", "--lensfun", "Canon", "Canon EF 8-15mm f/4L Fisheye USM", "--focal", "15", "--size",
                   "1920x1080"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("note: a fisheye"), std::string::npos) << run.out;
}

}  // namespace
