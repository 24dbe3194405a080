// optifix fit --filter profile: the Lens Profile filter set to an OpenCV calibration or
// a lensfun profile exactly, its residual against OpenCV's / lensfun's own geometry
// measured on the plug-in's map (only the map's 1/16 pixel weights left), and the
// calibrations it has no exact form of refused before anything is written.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tool_run.h"

using namespace optifix::tool::testing;

namespace {

struct Residuals {
    double model = -1, plugin = -1;
    int points = 0;
};

// The largest residuals of the --json report.
Residuals residualsOf(const std::string& json)
{
    Residuals r;
    std::smatch m;
    const std::regex model("\"model_residual\": \\{\"rms_px\": \\S+, \"largest_px\": ([0-9.]+)");
    const std::regex plugin("\"plugin_residual\": \\{\"rms_px\": \\S+, \"largest_px\": ([0-9.]+)[^}]*\"points\": (\\d+)");
    if (std::regex_search(json, m, model)) r.model = std::stod(m.str(1));
    if (std::regex_search(json, m, plugin)) r.plugin = std::stod(m.str(1)), r.points = std::stoi(m.str(2));
    return r;
}

std::string opencvFile(const std::string& coefficients, int count, bool fisheye)
{
    return "%YAML:1.0\nimage_width: 640\nimage_height: 480\ncamera_matrix: !!opencv-matrix\n  rows: 3\n  cols: 3\n"
           "  dt: d\n  data: [520, 0, 330.5, 0, 512, 236, 0, 0, 1]\ndistortion_coefficients: !!opencv-matrix\n"
           "  rows: 1\n  cols: " +
           std::to_string(count) + "\n  dt: d\n  data: [" + coefficients + "]\n" + (fisheye ? "fisheye_model: 1\n" : "");
}

// The model is the calibration's but for the six significant digits a state text
// keeps (a few thousandths of a pixel over a frame); a sample of the map adds the
// bilinear result of 1/16 pixel weights, up to sqrt(2) / 32 px.
constexpr double modelError = 0.005, weightsError = 0.05;

#ifdef OPTIFIX_HAVE_OPENCV
TEST(ProfileFit, OpenCvCalibrationsAreSetExactly)
{
    Folder folder;
    struct Case {
        const char* name;
        std::string coefficients;
        int count;
        bool fisheye;
        std::vector<std::string> more;
    } cases[] = {
        {"four", "-0.25, 0.07, 0.001, -0.0008", 4, false, {}},
        {"five", "-0.28, 0.09, 0.001, -0.0005, -0.01", 5, false, {}},
        {"rational", "-0.2, 0.05, 0.001, -0.002, 0.01, 0.05, 0.01, 0.002", 8, false, {}},
        {"twelve, prism terms zero", "-0.2, 0.05, 0, 0, 0.01, 0, 0, 0, 0, 0, 0, 0", 12, false, {}},
        {"fisheye", "0.05, -0.01, 0.002, -0.001", 4, true, {}},
        {"scaled to another size", "-0.25, 0.07, 0.001, -0.0008", 4, false, {"--size", "1280x960"}},
    };
    savePng(folder / "in.png", testPicture(optifix::tool::PixelFormat::RGB24, 160, 120));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "camera.yml", opencvFile(c.coefficients, c.count, c.fisheye));
        const ToolRun run = runTool(concat({"fit", "--opencv", folder / "camera.yml", "--filter", "profile",
                                            "--save-state", folder / "state.txt", "--json", folder / "fit.json",
                                            "--force"},
                                           c.more));
        ASSERT_EQ(run.status, 0) << run.err;
        const Residuals r = residualsOf(readFile(folder / "fit.json"));
        EXPECT_GE(r.model, 0);
        EXPECT_LT(r.model, modelError) << run.out;
        EXPECT_GE(r.plugin, 0);
        EXPECT_LT(r.plugin, weightsError) << run.out;
        EXPECT_GT(r.points, 1000) << run.out;
        EXPECT_NE(run.out.find("optifix apply --filter profile "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(" --set Framing=2 "), std::string::npos) << run.out;
        // The printed options and the saved state are one setting: the same picture.
        std::smatch printed;
        ASSERT_TRUE(std::regex_search(run.out, printed, std::regex("optifix apply --filter profile (.*) IN OUT")));
        std::vector<std::string> apply = {"apply", "--force", "--filter", "profile"};
        const std::string sets = printed.str(1);
        const std::regex set("--set (\\S+)");
        for (std::sregex_iterator i(sets.begin(), sets.end(), set), end; i != end; ++i)
            apply.insert(apply.end(), {"--set", i->str(1)});
        ASSERT_EQ(runTool(concat(apply, {folder / "in.png", folder / "set.png"})).status, 0);
        ASSERT_EQ(runTool({"apply", "--force", "--filter", "profile", "--state", folder / "state.txt", folder / "in.png",
                           folder / "state.png"})
                      .status,
                  0);
        EXPECT_EQ(readFile(folder / "set.png"), readFile(folder / "state.png"));
        const std::string state = readFile(folder / "state.txt");
        EXPECT_NE(state.find(c.fisheye ? "Projection" : "K1"), std::string::npos) << state;
        EXPECT_EQ(state.find("Strength"), std::string::npos) << "the Lens Profile filter's state, not the distortion's";
    }
}

TEST(ProfileFit, CalibrationsWithoutAnExactFormAreRefused)
{
    Folder folder;
    writeFile(folder / "prism.yml", opencvFile("-0.2, 0.05, 0, 0, 0.01, 0, 0, 0, 0.001, 0, 0, 0", 12, false));
    ToolRun run = runTool({"fit", "--opencv", folder / "prism.yml", "--filter", "profile", "--save-state",
                           folder / "state.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("thin prism or tilt"), std::string::npos) << run.err;
    EXPECT_EQ(folder.names().count("state.txt"), 0u);
    // The distortion filter still fits it, by default and by name; an unknown id is a usage error.
    EXPECT_EQ(runTool({"fit", "--opencv", folder / "prism.yml"}).status, 0);
    EXPECT_EQ(runTool({"fit", "--opencv", folder / "prism.yml", "--filter", "distortion"}).status, 0);
    run = runTool({"fit", "--opencv", folder / "prism.yml", "--filter", "vignetting"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("distortion or profile"), std::string::npos) << run.err;
}
#endif

#ifdef OPTIFIX_HAVE_LENSFUN
TEST(ProfileFit, LensfunProfilesOfEachModelAreSetExactly)
{
    Folder folder;
    struct Case {
        const char* model;
        std::vector<std::string> lens;
    } cases[] = {
        {"poly3", {"Canon", "Canon EF 100-300mm f/5.6L", "--focal", "100"}},
        {"poly5", {"Canon", "fixed lens", "--focal", "6.1", "--crop-factor", "4.63"}},
        {"ptlens", {"Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", "--focal", "18"}},
        {"ptlens, interpolated between focal lengths", {"Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", "--focal", "30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const ToolRun run = runTool(concat(concat({"fit", "--lensfun"}, c.lens),
                                           {"--size", "1200x800", "--filter", "profile", "--json", "-"}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("distortion model " + std::string(c.model).substr(0, std::string(c.model).find(','))),
                  std::string::npos)
            << run.err;
        const Residuals r = residualsOf(run.out);
        EXPECT_GE(r.model, 0);
        EXPECT_LT(r.model, modelError) << run.err;
        EXPECT_GE(r.plugin, 0);
        EXPECT_LT(r.plugin, weightsError) << run.err;
        EXPECT_GT(r.points, 1000) << run.err;
    }
    // lensfun's fisheye to rectilinear conversion has no exact form in the filter.
    const ToolRun run = runTool({"fit", "--lensfun", "Canon", "Canon EF 8-15mm f/4L Fisheye USM", "--focal", "15",
                                 "--size", "640x480", "--filter", "profile"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is a fisheye"), std::string::npos) << run.err;
}
#endif

}  // namespace
