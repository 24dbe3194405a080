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
#include "tools/lens/profile_fit.h"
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
    // Takes an output position and writes the position the other tool samples for it into the
    // second argument. The fit and the residuals both call it, so they compare with the same
    // mapping.
    SourceOf source;
    Vec2 centre{0, 0};
    // description heads the report and is the JSON's source member; against completes the phrase
    // "distance of our sources from those of".
    std::string description, against;
    // OpenCV gives it in pixels already. For lensfun it is converted over the frame's diagonal: 50
    // mm at crop factor 1 on 6000 x 4000 frames (diagonal 7211 px) gives 50 / 43.2666 * 7211,
    // about 8333 px.
    double focal = 0;                  // of the camera, in pixels, when known
    // An empty function means there is no vignetting to fit; fitLens tests it as a condition
    // before calling it.
    std::function<double(Vec2)> gain;  // lensfun's vignetting, when fitted
    std::vector<std::string> notes;
    std::shared_ptr<void> keep;  // what `source` and `gain` refer to
    // Filled by the target functions only when the Lens Profile filter is the one to set;
    // otherwise it stays as constructed.
    LensModel profile;           // for --filter profile: the same lens, mapped exactly
};

#ifdef OPTIFIX_HAVE_OPENCV
// Reads the calibration and brings it to the frame size in use. width and height go both ways:
// with --size they are the size to scale to, without it they are overwritten with the
// calibration's, and the caller goes on with the result.
Target openCvTarget(const Options& options, int32_t& width, int32_t& height)
{
    const std::string& path = options.fit.opencv;
    OpenCvCamera camera = readOpenCvFile(path, options.fit.fisheye);
    Target t;
    // A width of 0 marks a file without a frame size. The --size then stands in for it, which
    // makes the scaling below a no-op, since both sizes are equal.
    if (camera.width == 0) {
        if (!options.haveSize)
            throw ToolError(path + " does not give image_width and image_height: give the calibration's frame size "
                                   "with --size WxH");
        t.notes.push_back(path + " does not give its frame size: taken as the --size");
        camera.width = width, camera.height = height;
    }
    // This has to come before the comparison below: without --size the two sizes become equal and
    // the camera is left unscaled.
    if (!options.haveSize) width = camera.width, height = camera.height;
    t.description = path + ": OpenCV " + camera.description() + ", calibrated on " + std::to_string(camera.width) +
                    " x " + std::to_string(camera.height);
    if (camera.width != width || camera.height != height) {
        // Cross-multiplied to compare the ratios without rounding, in 64 bits because the products
        // can pass 32. From 4000 x 3000 to 2000 x 1500 both products are 6000000 and no note is
        // made; to 1920 x 1080 they are 4320000 and 5760000.
        if (int64_t(camera.width) * height != int64_t(camera.height) * width)
            t.notes.push_back("the frames' aspect ratio is not the calibration's: the camera matrix is scaled unevenly, "
                              "as OpenCV scales it, which no radial correction follows (crop the frames instead)");
        // Everything below uses the scaled camera: the matrix given to the profile, the copy
        // behind source, the centre and the focal length. Moving this step later would mix two
        // pixel scales.
        camera = camera.scaledTo(width, height);
        t.description += ", scaled to " + std::to_string(width) + " x " + std::to_string(height);
    }
    if (options.target == FilterKind::Profile) {
        const CameraMatrix matrix{camera.fx, camera.fy, camera.cx, camera.cy};
        double k[4] = {};
        // Coefficients the file does not have stay 0, so the fisheye conversion gets four values
        // in any case. The pinhole conversion takes the whole list with its length instead.
        for (size_t i = 0; i < 4 && i < camera.coefficients.size(); ++i) k[i] = camera.coefficients[i];
        const bool mapped =
            camera.fisheye ? lensFromOpenCvFisheye(matrix, width, height, k, t.profile)
                           : lensFromOpenCvPinhole(matrix, width, height, camera.coefficients.data(),
                                                   int32_t(camera.coefficients.size()), t.profile);
        // Only --filter profile can fail here. The distortion filter is fitted to source itself
        // and needs no exact form of the coefficients.
        if (!mapped)
            throw ToolError(path + ": the Lens Profile filter has no exact form of this calibration (its thin prism or "
                                   "tilt coefficients are not zero); fit it with --filter distortion");
        if (camera.skew != 0)
            t.notes.push_back("the camera matrix has a skew, which the Lens Profile filter leaves out");
    }
    // The lambda outlives this function, so it shares ownership of a copy instead of referring to
    // the local camera. The copy is made after the scaling and so answers in pixels of the frames
    // in use.
    auto kept = std::make_shared<OpenCvCamera>(camera);
    t.source = [kept](Vec2 p, Vec2& s) { return kept->source(p, s); };
    t.centre = {camera.cx, camera.cy};
    // One focal length from two, as their geometric mean: 1000 and 1210 give 1100.
    t.focal = std::sqrt(camera.fx * camera.fy);
    t.against = "OpenCV's undistortion";
    t.keep = kept;
    return t;
}
#endif

#ifdef OPTIFIX_HAVE_LENSFUN
// Looks the lens up in the lensfun database and wraps lensfun's own correction as the target.
// width and height are plain inputs here, since checkRequest has already insisted on --size for
// this path.
Target lensfunTarget(const Options& options, int32_t width, int32_t height)
{
    const FitRequest& fit = options.fit;
    auto db = std::make_shared<Lensfun>();
    const LensEntry& lens = db->find(fit.lensfunMaker, fit.lensfunModel, fit.cropFactor);
    // The tolerance of a thousandth at each end lets rounded focal lengths through: a 24 ... 70 mm
    // lens takes 23.976 ... 70.07 mm.
    if (fit.focal < lens.minFocal * 0.999 || fit.focal > lens.maxFocal * 1.001)
        throw ToolError(lensName(lens) + " covers " + number(lens.minFocal) + " ... " + number(lens.maxFocal) +
                        " mm, not " + number(fit.focal) + " mm");
    auto correction =
        std::make_shared<LensfunCorrection>(lens, fit.focal, fit.aperture, fit.distance, fit.cropFactor, width, height);
    if (!correction->hasDistortion())
        throw ToolError(lensName(lens) + ": the lensfun profile has no distortion calibration");
    // A crop factor of 0 means none was given, and the profile's own is used. The same value goes
    // into the description, the profile mapping and the focal length in pixels, so that they
    // agree.
    const double usedCrop = fit.cropFactor > 0 ? fit.cropFactor : lens.cropFactor;
    Target t;
    t.description = "lensfun: " + lensName(lens) + " at " + number(fit.focal) + " mm, crop factor " +
                    number(usedCrop) + ", " + lens.type + ", distortion model " + lens.distortionModel;
    if (lens.fisheye) t.notes.push_back("a fisheye: compared with lensfun's conversion to rectilinear");
    // Three outcomes: the correction has vignetting and gain is set; the profile has calibrations
    // but no aperture was given, so a note asks for one; or an aperture was given and there is
    // nothing to use it on. In the last two gain stays empty.
    if (correction->hasVignetting()) {
        t.gain = [correction](Vec2 p) { return correction->gain(p); };
        t.description += ", vignetting pa at f/" + number(fit.aperture) + ", " + number(fit.distance) + " m";
    } else if (lens.vignetting && fit.aperture == 0) {
        t.notes.push_back("the profile has vignetting calibrations: give --aperture F to fit the vignetting filter");
    } else if (fit.aperture > 0) {
        t.notes.push_back("the profile has no vignetting calibration");
    }
    if (options.target == FilterKind::Profile) {
        LensfunProfile profile{};
        // Refused only for --filter profile. For the distortion filter a fisheye passes, with the
        // note added above, because that fit only needs source.
        if (lens.fisheye)
            throw ToolError(lensName(lens) + " is a fisheye, whose conversion to rectilinear by lensfun the Lens Profile "
                                             "filter has no exact form of; fit it with --filter distortion");
        // The order matters: distortionProfile fills profile for this focal length, and only when
        // it succeeds does lensFromLensfun turn it into t.profile.
        if (!distortionProfile(lens, fit.focal, profile) ||
            !lensFromLensfun(profile, width, height, usedCrop, t.profile))
            throw ToolError(lensName(lens) + ": the Lens Profile filter has no exact form of the distortion model " +
                            lens.distortionModel);
    }
    t.source = [correction](Vec2 p, Vec2& s) { return correction->source(p, s); };
    t.centre = correction->centre();
    // The focal length in pixels: 43.27 mm is the diagonal of a full frame.
    t.focal = fit.focal * usedCrop / 43.2666 * std::hypot(double(width), double(height));
    t.against = "lensfun's correction";
    // lens is a reference obtained from the database, and the correction was built from it. The
    // pair keeps the database alive as long as the target, beside the correction the lambdas
    // share.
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
    // The two sides are equal in just the two wrong cases: neither source given (true == true) and
    // both given (false == false).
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
        // The names and the flags in given are matched by index, so a new option has to be added
        // at the same place in both.
        const char* lensfunOnly[] = {"--focal", "--aperture", "--distance", "--crop-factor", "--save-vignetting-state"};
        // An option counts as given when it differs from its default: 0 or empty for the others,
        // 1000 for --distance.
        const bool given[] = {fit.focal > 0, fit.aperture > 0, fit.distance != 1000, fit.cropFactor > 0,
                              !fit.saveVignettingState.empty()};
        for (size_t i = 0; i < std::size(given); ++i)
            if (given[i]) throw usageError(std::string(lensfunOnly[i]) + " is for fit --lensfun only");
    }
    if (lensfun && fit.fisheye) throw usageError("--fisheye is for fit --opencv only");
}

// The vignetting filter fitted to lensfun's gain, when the profile has one.
struct VignettingResult {
    // filter and fit are set together or not at all; code that finds fit set dereferences filter
    // without a further test. measured has a meaning only then.
    std::optional<Filter> filter;
    std::optional<VignettingFit> fit;
    RelativeResidual measured;
};

// The Lens Profile filter at the calibration's own setting: its residuals against the
// target at the target's own scale (the mapping keeps it), with no fitting.
struct ProfileResult {
    // model compares the mapping as computed here by profileSource with the target; measured
    // compares what the plug-in's filter really does. A gap between the two points at the
    // plug-in's map, not at the calibration.
    Residual model, measured;
    Residual edge;  // of the points left out of `measured`: sources the kernels read at their last column or line
    int resolution = 0;
    size_t outside = 0;
};

void printHead(std::FILE* out, const Target& target, int32_t width, int32_t height)
{
    std::fprintf(out, "%s; frames of %d x %d\n", target.description.c_str(), int(width), int(height));
    for (const std::string& note : target.notes) std::fprintf(out, "note: %s\n", note.c_str());
}

// resolution is the number of steps per pixel the map was read to: 16 prints as 1/16 px. It limits
// only the second line, as the model's sources are computed directly.
void printResiduals(std::FILE* out, const Residual& model, const Residual& measured, int resolution, int32_t width,
                    int32_t height)
{
    std::fprintf(out, "  model:       %s\n", residualLine(model, width, height).c_str());
    std::fprintf(out, "  plug-in map: %s (read to 1/%d px)\n", residualLine(measured, width, height).c_str(), resolution);
}

// Ends both reports. The last line is an optifix apply command that carries the geometry setting
// and, when one was fitted, the vignetting setting, with IN and OUT left for the user to fill in.
void printTail(std::FILE* out, const VignettingResult& v, const std::string& arguments, int32_t width, int32_t height)
{
    if (v.fit) {
        std::fprintf(out, "%s: %s\n", englishFilterName(FilterKind::Vignetting).c_str(), vignettingText(v.fit->setting).c_str());
        std::fprintf(out, "relative error of the gain against lensfun's:\n  model:       %s\n  plug-in:     %s\n",
                    relativeLine(v.fit->residual, width, height).c_str(), relativeLine(v.measured, width, height).c_str());
    }
    std::fprintf(out, "optifix apply %s", arguments.c_str());
    if (v.fit) std::fprintf(out, " %s", vignettingArguments(v.fit->setting).c_str());
    std::fprintf(out, " IN OUT\n");
}

// The report of a fitted distortion setting. Its residuals leave the output's scale free, unlike
// those of printProfileReport, which are taken at the target's own scale.
void printReport(std::FILE* out, const Target& target, int32_t width, int32_t height, const DistortionFit& fit,
                 const Residual& measured, int resolution, size_t outside, const Equivalents& equivalents,
                 const VignettingResult& v)
{
    const LensSetting& s = fit.setting;
    printHead(out, target, width, height);
    std::fprintf(out, "%s: %s\n", englishFilterName(FilterKind::Distortion).c_str(), distortionText(s).c_str());
    std::fprintf(out, "distance of our sources from those of %s, over %zu output pixels, up to the output's scale:\n",
                target.against.c_str(), fit.residual.points);
    printResiduals(out, fit.residual, measured, resolution, width, height);
    if (outside > 0)
        std::fprintf(out, "  (%zu of the output pixels get no source from the map, the frame's top-left pixel instead, "
                    "and are left out)\n",
                    outside);
    // Strength is compared with each end of its range, the offsets by magnitude since theirs is
    // symmetric about 0. A setting at an end may mean that a closer one lies beyond the range.
    if (s.strength == strengthLowest || s.strength == strengthHighest || std::fabs(s.xOffset) >= offsetLimit ||
        std::fabs(s.yOffset) >= offsetLimit)
        std::fprintf(out, "note: the setting is at the end of the range the settings dialog offers\n");
    printEquivalents(equivalents, width, height);
    printTail(out, v, distortionArguments(s), width, height);
}

// The counterpart of printReport for --filter profile. It has no equivalents and no note about
// range ends, because the setting comes from the calibration and is not searched for.
void printProfileReport(std::FILE* out, const Target& target, int32_t width, int32_t height, const ProfileResult& r,
                        const VignettingResult& v)
{
    printHead(out, target, width, height);
    std::fprintf(out, "%s: %s\n", englishFilterName(FilterKind::Profile).c_str(), profileText(target.profile).c_str());
    std::fprintf(out, "distance of our sources from those of %s, over %zu output pixels, at its own scale:\n",
                 target.against.c_str(), r.measured.points);
    printResiduals(out, r.model, r.measured, r.resolution, width, height);
    if (r.outside > 0)
        std::fprintf(out, "  (%zu of the output pixels take their source from outside the frame and are left out)\n",
                     r.outside);
    // These points are kept out of the plug-in residual but still reported, with their largest
    // distance, so the figure above is not taken to cover the whole frame.
    if (r.edge.points > 0)
        std::fprintf(out, "  (%zu take theirs within 2 px of the right or bottom edge, which the remap kernels read at "
                     "their last column or line, and are left out: largest %s there)\n",
                     r.edge.points, pixelsText(r.edge.largest).c_str());
    printTail(out, v, profileArguments(target.profile), width, height);
}

// `geometry`: the members of the geometry filter's result; `equivalents` the
// equivalents object, or empty.
std::string reportJson(const Target& target, int32_t width, int32_t height, const std::string& geometry,
                       const VignettingResult& v, const std::string& equivalents)
{
    // The text is joined by hand: each optional block brings its own trailing comma and newline,
    // as geometry must too. notes is written last and without a comma, which keeps the object
    // valid whichever blocks are absent.
    std::string json = "{\"source\": " + jsonText(target.description) + ", \"width\": " + std::to_string(width) +
                       ", \"height\": " + std::to_string(height) + ",\n" + geometry;
    if (v.fit)
        json += " \"vignetting\": {\"filter\": " + jsonText(v.filter->name()) + ", " +
                vignettingMembers(v.fit->setting) + ",\n  \"model_residual\": " +
                relativeJson(v.fit->residual, width, height) +
                ",\n  \"plugin_residual\": " + relativeJson(v.measured, width, height) + "},\n";
    if (!equivalents.empty()) json += " \"equivalents\": " + equivalents + ",\n";
    json += " \"notes\": [";
    for (size_t i = 0; i < target.notes.size(); ++i) json += (i ? ", " : "") + jsonText(target.notes[i]);
    return json + "]}\n";
}

// Continues an object the caller has opened: it starts with a comma, so a member must come before
// it, and leaves the closing brace to the caller. A resolution of 16 is written as 0.0625 px.
std::string residualMembers(const Residual& model, const Residual& measured, int resolution, size_t outside,
                            int32_t width, int32_t height)
{
    return ",\n  \"model_residual\": " + residualJson(model, width, height) +
           ",\n  \"plugin_residual\": " + residualJson(measured, width, height) +
           ", \"plugin_map_resolution_px\": " + number(1.0 / resolution) +
           ", \"plugin_outside_entries\": " + std::to_string(outside);
}

// Runs in stages: check the request and the files, build the target, fit the vignetting when there
// is a gain, set and measure the geometry filter, report, and commit the texts last. An exception
// at any earlier stage leaves before the commit.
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
    // The order of the paths is fixed: geometry state, vignetting state, JSON. The commit at the
    // end passes its texts in the same order, so a change here needs the same change there.
    StateFiles states({options.filters[0].saveStatePath, request.saveVignettingState, options.json});

    // Without --size these are not yet meaningful; openCvTarget replaces them. Nothing may use
    // them before the target is built.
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
    // Replaced before its first use, so that the filter, the model's residuals, the printed
    // arguments and the JSON all work from the same values.
    target.profile = asStateKeepsIt(target.profile);
    // Can only be decided now, because whether there is a gain depends on what the profile
    // contains. It still comes before the plug-in is opened and the fitting starts.
    if (!request.saveVignettingState.empty() && !target.gain)
        throw usageError("--save-vignetting-state: there is no vignetting to fit (fit --lensfun with --aperture, on a "
                         "profile with vignetting calibrations)");

    const Plugin plugin = openPlugin(options);
    // The same output points serve the vignetting fit and the measurements of both filters, so
    // their figures cover the same places in the frame.
    const std::vector<Vec2> grid = frameGrid(width, height);
    VignettingResult v;
    // The setting is fitted to the target's gains alone. The plug-in's filter is then set to it
    // and measured on the same grid, which gives a second error figure that includes the filter's
    // own behaviour.
    if (target.gain) {
        std::vector<GainPoint> gains;
        for (const Vec2& p : grid) gains.push_back({p, target.gain(p)});
        v.fit = fitVignetting(gains, width, height);
        v.filter.emplace(plugin.create(FilterKind::Vignetting));
        setVignetting(*v.filter, v.fit->setting);
        v.measured = compareGains(gains, measureGains(*v.filter, width, height, grid));
    }

    // With the JSON or a state text on standard output, the report goes beside it.
    const bool outputOnStandardOutput =
        options.json == "-" || options.filters[0].saveStatePath == "-" || request.saveVignettingState == "-";
    // Covers every text this run can send to standard output, so a reader of that stream gets the
    // JSON or state without report lines in it.
    std::FILE* report = outputOnStandardOutput ? stderr : stdout;
    std::optional<Filter> geometry;
    std::string json;
    if (options.target == FilterKind::Profile) {
        geometry.emplace(plugin.create(FilterKind::Profile));
        setProfile(*geometry, target.profile);
        // Captures by reference, so it follows width, height and target.profile, which no longer
        // change from here on.
        const auto model = [&](Vec2 p) { return profileSource(target.profile, width, height, p); };
        ProfileResult r;
        const std::vector<MeasuredPoint> map = measureSources(*geometry, model, width, height, grid, r.resolution,
                                                              r.outside);
        // The remap kernels read a 2 x 2 neighbourhood from column width - 3 and line
        // height - 3 at most: sources beyond those are read there, up to 2 px off,
        // which is the kernels' edge and not the mapping's error.
        std::vector<MeasuredPoint> modelled, inner, edge;
        // Sorted by the model's source, not the measured one, because the measured one is what the
        // edge shifts. In a frame 640 wide, a source at x = 637 still counts as inner and one at
        // 637.5 as edge.
        for (const MeasuredPoint& m : map) {
            const Vec2 s = model(m.output);
            modelled.push_back({m.output, s});
            (s.x > width - 3 || s.y > height - 3 ? edge : inner).push_back(m);
        }
        // The last argument fixes the scale at 1, since the profile keeps the target's own. The
        // model is compared at all mapped points, edge included; the edge matters only to the
        // plug-in's reading.
        r.model = compareAt(modelled, target.source, target.centre, 1);
        r.measured = compareAt(inner, target.source, target.centre, 1);
        r.edge = compareAt(edge, target.source, target.centre, 1);
        printProfileReport(report, target, width, height, r, v);
        if (!options.json.empty())
            json = reportJson(target, width, height,
                              " \"profile\": {\"filter\": " + jsonText(geometry->name()) + ", " +
                                  profileMembers(target.profile) +
                                  residualMembers(r.model, r.measured, r.resolution, r.outside, width, height) +
                                  ",\n  \"plugin_edge_residual\": " + residualJson(r.edge, width, height) + "},\n",
                              v, "");
    } else {
        // The fit works on the target's mapping without the plug-in. Its setting is then given to
        // a real filter, whose map is measured and compared separately below.
        const DistortionFit fit = fitDistortion(target.source, target.centre, width, height);
        geometry.emplace(plugin.create(FilterKind::Distortion));
        setDistortion(*geometry, fit.setting);
        int resolution = 0;
        size_t outside = 0;
        const std::vector<MeasuredPoint> map =
            measureSources(*geometry, fit.setting, width, height, grid, resolution, outside);
        double scale = 1;
        const Residual measured = compareUpToScale(map, target.source, target.centre, scale);
        // Derived from the plug-in's measured map and not from the model, so the printed
        // coefficients describe what the filter does. The target's focal length in pixels goes in
        // as well.
        const Equivalents equivalents = equivalentsOf(map, fit.setting, width, height, target.focal);
        printReport(report, target, width, height, fit, measured, resolution, outside, equivalents, v);
        if (!options.json.empty())
            json = reportJson(target, width, height,
                              " \"distortion\": {\"filter\": " + jsonText(geometry->name()) + ", " +
                                  distortionMembers(fit.setting) + ", \"zoom_against_target\": " + number(fit.zoom) +
                                  residualMembers(fit.residual, measured, resolution, outside, width, height) + "},\n",
                              v, equivalentsJson(equivalents, width, height));
    }
    // geometry has been set in both branches above. Without a fitted vignetting its text is empty,
    // and json is empty unless --json was given; the three places must stay filled either way to
    // match the paths.
    states.commit({host::toUtf8(geometry->saveState()), v.filter ? host::toUtf8(v.filter->saveState()) : "", json});
    return EXIT_OK;
}

}  // namespace

// The help text repeats values the code holds elsewhere: the sides 8 ... 32768 from smallestSide
// and largestSide, and the default distance of 1000 that checkRequest tests for. They have to be
// changed together.
extern const Command fitCommand = {
    "fit", COMMON | SIZE | SAVE_STATE | OUTPUTS | JSON | FIT | TARGET,
    "the filters' settings closest to an OpenCV calibration file or a\n"
    "            lensfun lens profile",
    "usage: optifix fit --opencv FILE [--fisheye] [--filter ID] [--size WxH]\n"
    "                   [--save-state FILE] [--json FILE]\n"
    "       optifix fit --lensfun MAKER MODEL --focal MM [--aperture F] [--distance M]\n"
    "                   --size WxH [--crop-factor C] [--filter ID] [--save-state FILE]\n"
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
    "With --filter profile the Lens Profile filter is set to the calibration itself,\n"
    "its mapping of the model with no fitting (not for a lensfun fisheye), and the\n"
    "residual is measured at the calibration's own scale: near 0 (a few hundredths of\n"
    "a pixel from the map's 1/16 pixel weights).\n"
    "  --opencv FILE         the OpenCV calibration file\n"
    "  --lensfun MAKER MODEL the lens in the lensfun database (optifix lenses finds it)\n"
    "  --size WxH            the frames to correct, 8 ... 32768 pixels a side (default\n"
    "                        for --opencv: the calibration's size; another size scales\n"
    "                        the camera matrix)\n"
    "  --fisheye             read the file's four coefficients as OpenCV's fisheye model\n"
    "  --filter ID           the filter to set: distortion (default) or profile\n"
    "  --focal MM            the focal length of the photos (lensfun interpolates)\n"
    "  --aperture F          the f-number, for the vignetting profile\n"
    "  --distance M          the focus distance in metres, for vignetting (default 1000)\n"
    "  --crop-factor C       the camera's crop factor (default: the profile's)\n"
    "  --save-state FILE     write the filter's state text at the setting\n"
    "  --save-vignetting-state FILE  the vignetting filter's, when it was fitted\n"
    "  --json FILE           write the result as JSON (- for standard output; the\n"
    "                        report then goes to standard error)\n",
    fitLens};

}  // namespace optifix::tool
