// optifix fit: the filters' settings closest to another tool's description of a lens,
// an OpenCV calibration file or a lensfun profile.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "tools/command.h"
#include "tools/lens/lens_fit.h"
#include "tools/lens/lens_report.h"
#include "tools/lens/plugin_measure.h"
#include "tools/parameter_facts.h"
#include "tools/tool_error.h"
#ifdef OPTIFIX_HAVE_OPENCV
#include "tools/lens/opencv_file.h"
#endif
#ifdef OPTIFIX_HAVE_LENSFUN
#include "tools/lens/lensfun_profile.h"
#endif

namespace optifix::tool {

namespace {

using namespace lens;

// The frames a fit is made for; the grid and the Y16 measuring frames need a few
// pixels and stay within 16-bit sample positions.
constexpr int32_t smallestSide = 8, largestSide = 32768;

// What a fit compares with: the other tool's correction of the lens.
struct Target {
    SourceOf source;
    Vec2 centre{0, 0};
    std::string description, against;
    double focal = 0;                  // of the camera, in pixels, when known
    std::function<double(Vec2)> gain;  // lensfun's vignetting, when fitted
    std::vector<std::string> notes;
    std::shared_ptr<void> keep;  // what `source` and `gain` refer to
};

#ifdef OPTIFIX_HAVE_OPENCV
Target openCvTarget(const Options& options, int32_t& width, int32_t& height)
{
    const std::string& path = options.fit.opencv;
    OpenCvCamera camera = readOpenCvFile(path, options.fit.fisheye);
    Target t;
    if (camera.width == 0) {
        if (!options.haveSize)
            throw ToolError(path + " does not give image_width and image_height: give the calibration's frame size "
                                   "with --size WxH");
        t.notes.push_back(path + " does not give its frame size: taken as the --size");
        camera.width = width, camera.height = height;
    }
    if (!options.haveSize) width = camera.width, height = camera.height;
    t.description = path + ": OpenCV " + camera.description() + ", calibrated on " + std::to_string(camera.width) +
                    " x " + std::to_string(camera.height);
    if (camera.width != width || camera.height != height) {
        if (int64_t(camera.width) * height != int64_t(camera.height) * width)
            t.notes.push_back("the frames' aspect ratio is not the calibration's: the camera matrix is scaled unevenly, "
                              "as OpenCV scales it, which no radial correction follows (crop the frames instead)");
        camera = camera.scaledTo(width, height);
        t.description += ", scaled to " + std::to_string(width) + " x " + std::to_string(height);
    }
    auto kept = std::make_shared<OpenCvCamera>(camera);
    t.source = [kept](Vec2 p, Vec2& s) { return kept->source(p, s); };
    t.centre = {camera.cx, camera.cy};
    t.focal = std::sqrt(camera.fx * camera.fy);
    t.against = "OpenCV's undistortion";
    t.keep = kept;
    return t;
}
#endif

#ifdef OPTIFIX_HAVE_LENSFUN
Target lensfunTarget(const Options& options, int32_t width, int32_t height)
{
    const FitRequest& fit = options.fit;
    auto db = std::make_shared<Lensfun>();
    const LensEntry& lens = db->find(fit.lensfunMaker, fit.lensfunModel, fit.cropFactor);
    if (fit.focal < lens.minFocal * 0.999 || fit.focal > lens.maxFocal * 1.001)
        throw ToolError(lensName(lens) + " covers " + number(lens.minFocal) + " ... " + number(lens.maxFocal) +
                        " mm, not " + number(fit.focal) + " mm");
    auto correction =
        std::make_shared<LensfunCorrection>(lens, fit.focal, fit.aperture, fit.distance, fit.cropFactor, width, height);
    if (!correction->hasDistortion())
        throw ToolError(lensName(lens) + ": the lensfun profile has no distortion calibration");
    const double usedCrop = fit.cropFactor > 0 ? fit.cropFactor : lens.cropFactor;
    Target t;
    t.description = "lensfun: " + lensName(lens) + " at " + number(fit.focal) + " mm, crop factor " +
                    number(usedCrop) + ", " + lens.type + ", distortion model " + lens.distortionModel;
    if (lens.fisheye) t.notes.push_back("a fisheye: compared with lensfun's conversion to rectilinear");
    if (correction->hasVignetting()) {
        t.gain = [correction](Vec2 p) { return correction->gain(p); };
        t.description += ", vignetting pa at f/" + number(fit.aperture) + ", " + number(fit.distance) + " m";
    } else if (lens.vignetting && fit.aperture == 0) {
        t.notes.push_back("the profile has vignetting calibrations: give --aperture F to fit the vignetting filter");
    } else if (fit.aperture > 0) {
        t.notes.push_back("the profile has no vignetting calibration");
    }
    t.source = [correction](Vec2 p, Vec2& s) { return correction->source(p, s); };
    t.centre = correction->centre();
    // The focal length in pixels: 43.27 mm is the diagonal of a full frame.
    t.focal = fit.focal * usedCrop / 43.2666 * std::hypot(double(width), double(height));
    t.against = "lensfun's correction";
    t.keep = std::make_shared<std::pair<std::shared_ptr<Lensfun>, std::shared_ptr<LensfunCorrection>>>(db, correction);
    return t;
}
#endif

// The command line's demands that need no file read.
void checkRequest(const Options& options)
{
    const FitRequest& fit = options.fit;
    const bool lensfun = !fit.lensfunMaker.empty();
    if (!options.operands.empty()) throw usageError("optifix fit takes no operands (" + options.operands[0] + ")");
    if (fit.opencv.empty() == !lensfun)
        throw usageError("optifix fit needs one of --opencv FILE and --lensfun MAKER MODEL (optifix fit --help)");
    if (options.haveSize && (options.width < smallestSide || options.height < smallestSide ||
                             options.width > largestSide || options.height > largestSide))
        throw usageError("--size " + std::to_string(options.width) + "x" + std::to_string(options.height) + ": " +
                         std::to_string(smallestSide) + " ... " + std::to_string(largestSide) + " pixels a side");
    if (lensfun) {
        if (fit.focal == 0) throw usageError("fit --lensfun needs --focal MM");
        if (!options.haveSize) throw usageError("fit --lensfun needs --size WxH, the frames to correct");
    } else {
        const char* lensfunOnly[] = {"--focal", "--aperture", "--distance", "--crop-factor", "--save-vignetting-state"};
        const bool given[] = {fit.focal > 0, fit.aperture > 0, fit.distance != 1000, fit.cropFactor > 0,
                              !fit.saveVignettingState.empty()};
        for (size_t i = 0; i < std::size(given); ++i)
            if (given[i]) throw usageError(std::string(lensfunOnly[i]) + " is for fit --lensfun only");
    }
    if (lensfun && fit.fisheye) throw usageError("--fisheye is for fit --opencv only");
}

void printReport(std::FILE* out, const Target& target, int32_t width, int32_t height, const DistortionFit& fit,
                 const Residual& measured, int resolution, size_t outside, const Equivalents& equivalents,
                 const std::optional<VignettingFit>& vfit, const RelativeResidual& vmeasured)
{
    const LensSetting& s = fit.setting;
    std::fprintf(out, "%s; frames of %d x %d\n", target.description.c_str(), int(width), int(height));
    for (const std::string& note : target.notes) std::fprintf(out, "note: %s\n", note.c_str());
    std::fprintf(out, "%s: %s\n", englishFilterName(FilterKind::Distortion).c_str(), distortionText(s).c_str());
    std::fprintf(out, "distance of our sources from those of %s, over %zu output pixels, up to the output's scale:\n",
                target.against.c_str(), fit.residual.points);
    std::fprintf(out, "  model:       %s\n", residualLine(fit.residual, width, height).c_str());
    std::fprintf(out, "  plug-in map: %s (read to 1/%d px)\n", residualLine(measured, width, height).c_str(), resolution);
    if (outside > 0)
        std::fprintf(out, "  (%zu of the output pixels get no source from the map, the frame's top-left pixel instead, "
                    "and are left out)\n",
                    outside);
    if (s.strength == strengthLowest || s.strength == strengthHighest || std::fabs(s.xOffset) >= offsetLimit ||
        std::fabs(s.yOffset) >= offsetLimit)
        std::fprintf(out, "note: the setting is at the end of the range the settings dialog offers\n");
    if (vfit) {
        std::fprintf(out, "%s: %s\n", englishFilterName(FilterKind::Vignetting).c_str(), vignettingText(vfit->setting).c_str());
        std::fprintf(out, "relative error of the gain against lensfun's:\n  model:       %s\n  plug-in:     %s\n",
                    relativeLine(vfit->residual, width, height).c_str(), relativeLine(vmeasured, width, height).c_str());
    }
    printEquivalents(equivalents, width, height);
    std::fprintf(out, "optifix apply %s", distortionArguments(s).c_str());
    if (vfit) std::fprintf(out, " %s", vignettingArguments(vfit->setting).c_str());
    std::fprintf(out, " IN OUT\n");
}

std::string reportJson(const Target& target, int32_t width, int32_t height, const Filter& distortion, const DistortionFit& fit,
               const Residual& measured, int resolution, size_t outside, const Equivalents& equivalents,
               const Filter* vignetting, const std::optional<VignettingFit>& vfit, const RelativeResidual& vmeasured)
{
    std::string json = "{\"source\": " + jsonText(target.description) + ", \"width\": " + std::to_string(width) +
                       ", \"height\": " + std::to_string(height) + ",\n \"distortion\": {\"filter\": " +
                       jsonText(distortion.name()) + ", " + distortionMembers(fit.setting) +
                       ", \"zoom_against_target\": " + number(fit.zoom) +
                       ",\n  \"model_residual\": " + residualJson(fit.residual, width, height) +
                       ",\n  \"plugin_residual\": " + residualJson(measured, width, height) +
                       ", \"plugin_map_resolution_px\": " + number(1.0 / resolution) +
                       ", \"plugin_outside_entries\": " + std::to_string(outside) + "},\n";
    if (vfit)
        json += " \"vignetting\": {\"filter\": " + jsonText(vignetting->name()) + ", " +
                vignettingMembers(vfit->setting) + ",\n  \"model_residual\": " +
                relativeJson(vfit->residual, width, height) +
                ",\n  \"plugin_residual\": " + relativeJson(vmeasured, width, height) + "},\n";
    json += " \"equivalents\": " + equivalentsJson(equivalents, width, height) + ",\n \"notes\": [";
    for (size_t i = 0; i < target.notes.size(); ++i) json += (i ? ", " : "") + jsonText(target.notes[i]);
    return json + "]}\n";
}

int fitLens(const Options& options)
{
    checkRequest(options);
    const FitRequest& request = options.fit;
    // Every output checked before any work; the report on standard output counts as
    // one when it is JSON, so that no state text lands inside it.
    RunFiles files;
    if (!request.opencv.empty()) files.input(request.opencv);
    addStateFiles(options, files);
    if (!request.saveVignettingState.empty())
        files.output(request.saveVignettingState, OutputKind::StateText, "the --save-vignetting-state file");
    if (!options.json.empty()) files.output(options.json, OutputKind::StateText, "the --json file");
    files.check(options.force);
    StateFiles states({options.filters[0].saveStatePath, request.saveVignettingState, options.json});

    int32_t width = options.width, height = options.height;
    Target target;
    if (!request.opencv.empty()) {
#ifdef OPTIFIX_HAVE_OPENCV
        target = openCvTarget(options, width, height);
#else
        throw builtWithout("OpenCV", "fit --opencv needs to read calibration files",
                           "Debian libopencv-dev, or scripts/ensure-deps.sh tools");
#endif
    } else {
#ifdef OPTIFIX_HAVE_LENSFUN
        target = lensfunTarget(options, width, height);
#else
        throw builtWithout("lensfun", "fit --lensfun needs", lensfunPackages);
#endif
    }
    if (!request.saveVignettingState.empty() && !target.gain)
        throw usageError("--save-vignetting-state: there is no vignetting to fit (fit --lensfun with --aperture, on a "
                         "profile with vignetting calibrations)");

    const DistortionFit fit = fitDistortion(target.source, target.centre, width, height);
    const Plugin plugin = openPlugin(options);
    Filter distortion = plugin.create(FilterKind::Distortion);
    setDistortion(distortion, fit.setting);
    const std::vector<Vec2> grid = frameGrid(width, height);
    int resolution = 0;
    size_t outside = 0;
    const std::vector<MeasuredPoint> map = measureSources(distortion, fit.setting, width, height, grid, resolution, outside);
    double scale = 1;
    const Residual measured = compareUpToScale(map, target.source, target.centre, scale);
    const Equivalents equivalents = equivalentsOf(map, fit.setting, width, height, target.focal);

    std::optional<Filter> vignetting;
    std::optional<VignettingFit> vfit;
    RelativeResidual vmeasured;
    if (target.gain) {
        std::vector<GainPoint> gains;
        for (const Vec2& p : grid) gains.push_back({p, target.gain(p)});
        vfit = fitVignetting(gains, width, height);
        vignetting.emplace(plugin.create(FilterKind::Vignetting));
        setVignetting(*vignetting, vfit->setting);
        vmeasured = compareGains(gains, measureGains(*vignetting, width, height, grid));
    }

    // With the JSON or a state text on standard output, the report goes beside it.
    const bool outputOnStandardOutput =
        options.json == "-" || options.filters[0].saveStatePath == "-" || request.saveVignettingState == "-";
    printReport(outputOnStandardOutput ? stderr : stdout, target, width, height, fit, measured, resolution, outside,
                equivalents, vfit, vmeasured);
    const std::string json = options.json.empty() ? std::string()
                                                  : reportJson(target, width, height, distortion, fit, measured,
                                                               resolution, outside, equivalents,
                                                               vignetting ? &*vignetting : nullptr, vfit, vmeasured);
    states.commit({host::toUtf8(distortion.saveState()), vignetting ? host::toUtf8(vignetting->saveState()) : "",
                   json});
    return EXIT_OK;
}

}  // namespace

extern const Command fitCommand = {
    "fit", COMMON | SIZE | SAVE_STATE | OUTPUTS | JSON | FIT,
    "the filters' settings closest to an OpenCV calibration file or a\n"
    "            lensfun lens profile",
    "usage: optifix fit --opencv FILE [--fisheye] [--size WxH] [--save-state FILE] [--json FILE]\n"
    "       optifix fit --lensfun MAKER MODEL --focal MM [--aperture F] [--distance M]\n"
    "                   --size WxH [--crop-factor C] [--save-state FILE]\n"
    "                   [--save-vignetting-state FILE] [--json FILE]\n"
    "Finds the distortion filter's Strength, XOffset and YOffset whose correction comes\n"
    "closest to another tool's description of the lens: an OpenCV calibration file\n"
    "(cv::FileStorage YAML or XML; pinhole with 4, 5, 8, 12 or 14 coefficients, or\n"
    "fisheye) or a lensfun profile, corrected by lensfun itself. The two corrections are\n"
    "compared by where a grid of output pixels over the whole frame takes its source,\n"
    "up to the scale of the output (ours is the zoom our map chooses). The residual is\n"
    "printed for the model and for the plug-in's own map: root mean square and largest,\n"
    "in source pixels, and where the largest lies. With --aperture a lensfun profile's\n"
    "vignetting is fitted too (the gain over the frame, as a relative error).\n"
    "Beside the setting it prints the closest OpenCV pinhole coefficients (k1, k2, k3)\n"
    "and FFmpeg lenscorrection coefficients (k1, k2) of the plug-in's map.\n"
    "  --opencv FILE         the OpenCV calibration file\n"
    "  --lensfun MAKER MODEL the lens in the lensfun database (optifix lenses finds it)\n"
    "  --size WxH            the frames to correct, 8 ... 32768 pixels a side (default\n"
    "                        for --opencv: the calibration's size; another size scales\n"
    "                        the camera matrix)\n"
    "  --fisheye             read the file's four coefficients as OpenCV's fisheye model\n"
    "  --focal MM            the focal length of the photos (lensfun interpolates)\n"
    "  --aperture F          the f-number, for the vignetting profile\n"
    "  --distance M          the focus distance in metres, for vignetting (default 1000)\n"
    "  --crop-factor C       the camera's crop factor (default: the profile's)\n"
    "  --save-state FILE     write the distortion filter's state text at the setting\n"
    "  --save-vignetting-state FILE  the vignetting filter's, when it was fitted\n"
    "  --json FILE           write the result as JSON (- for standard output; the\n"
    "                        report then goes to standard error)\n",
    fitLens};

}  // namespace optifix::tool
