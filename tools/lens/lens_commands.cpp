/*
 * Carries out three commands: fitting the filters to an OpenCV or lensfun description, listing
 * lensfun's lenses, and finding the vignetting setting from photographs. The two that fit follow
 * one path: parse the arguments, open the state files, compute a setting from the model, set it on
 * the plug-in's filter, measure what that filter really does, print, and commit the state files
 * last. A description from either library becomes a Target, so the fitting code does not depend on
 * which one it was. Problems are thrown as errors, and a return value means success.
 */
#include "tools/lens/lens_commands.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "tools/images.h"
#include "tools/lens/flat_field.h"
#include "tools/lens/lens_fit.h"
#include "tools/lens/plugin_measure.h"
#include "tools/output_file.h"
#include "tools/text.h"
#include "tools/tool_error.h"
#ifdef OPTIFIX_HAVE_OPENCV
#include "tools/lens/opencv_file.h"
#endif
#ifdef OPTIFIX_HAVE_LENSFUN
#include "tools/lens/lensfun_profile.h"
#endif

namespace optifix::tool::lens {

namespace {

// Kept by hand beside the option table in runFit: an option added here alone would be refused by
// parseArgs as unknown.
const char* const fitHelp =
    "usage: optifix fit --opencv FILE [--fisheye] [--size WxH] [--save-state FILE] [--json]\n"
    "       optifix fit --lensfun MAKER MODEL --focal MM [--aperture F] [--distance M]\n"
    "                   --size WxH [--crop-factor C] [--save-state FILE]\n"
    "                   [--save-vignetting-state FILE] [--json]\n"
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
    "  --size WxH            the frames to correct (default for --opencv: the\n"
    "                        calibration's size; another size scales the camera matrix)\n"
    "  --fisheye             read the file's four coefficients as OpenCV's fisheye model\n"
    "  --focal MM            the focal length of the photos (lensfun interpolates)\n"
    "  --aperture F          the f-number, for the vignetting profile\n"
    "  --distance M          the focus distance in metres, for vignetting (default 1000)\n"
    "  --crop-factor C       the camera's crop factor (default: the profile's)\n"
    "  --save-state FILE     write the distortion filter's state text at the setting\n"
    "  --save-vignetting-state FILE  the vignetting filter's, when it was fitted\n"
    "  --json                print the result as JSON on standard output\n"
    "  --plugin FILE, --language CODE  as for the other commands\n";

const char* const lensesHelp =
    "usage: optifix lenses TEXT...\n"
    "Lists the lenses of the lensfun database whose maker and model hold every word of\n"
    "TEXT (without regard to case), or lensfun's nearest matches for a misspelt name,\n"
    "with their focal lengths, crop factor, geometry and calibrations.\n";

const char* const flatFieldHelp =
    "usage: optifix calibrate --flat-field [--save-state FILE] [--json] PHOTO...\n"
    "Finds the vignetting filter's Amount, Power and offsets from photographs of an\n"
    "evenly lit plain surface (a white wall, a sheet of paper, an opal diffuser) taken\n"
    "through the lens, all of one size and not saturated. Each photo's brightness is\n"
    "taken in blocks by their median, so dust and small marks do not count; blocks far\n"
    "off the fit are set aside, and a gentle linear gradient of the light is fitted\n"
    "beside the fall-off and left out of the setting. It prints the field's spread\n"
    "before and after the filter (lowest and highest over the level at the centre).\n"
    "  --save-state FILE  write the vignetting filter's state text at the setting\n"
    "  --json             print the result as JSON on standard output\n";

// ---- The command line ----------------------------------------------------------------

struct Args {
    // A switch that was given has an entry with an empty list, which is what has() looks for.
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> operands;
    bool has(const std::string& name) const { return values.count(name) != 0; }
    // An option not given reads as empty. Call it for options that take a value: a switch's list
    // has no first element.
    std::string text(const std::string& name) const { return has(name) ? values.at(name)[0] : std::string(); }
};

// `takes` gives each option's number of values (0: a switch).
Args parseArgs(const std::string& command, int argc, char** argv, const std::map<std::string, int>& takes)
{
    // Starts at 1, past argv[0]. Operands and options may be mixed in any order. An argument with
    // a single dash, such as -5, counts as an operand.
    Args args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            args.operands.push_back(arg);
            continue;
        }
        const auto option = takes.find(arg);
        if (option == takes.end())
            throw usageError("optifix " + command + " has no option " + arg + " (optifix " + command + " --help)");
        // A repeat is refused rather than merged, since text() would read the first value and
        // silently drop the second.
        if (args.has(arg)) throw usageError(arg + " is given twice");
        // operator[] creates the entry even when no value follows, so that has() sees a switch.
        std::vector<std::string>& values = args.values[arg];
        for (int k = 0; k < option->second; ++k) {
            // The next arguments are taken as values whatever they look like: in "--focal --json"
            // the focal length is "--json", which positiveNumber then refuses.
            if (i + 1 >= argc) throw usageError(arg + " needs " + std::to_string(option->second) + " value(s)");
            values.push_back(argv[++i]);
        }
    }
    return args;
}

// The whole text must be a number, so "50mm" is refused. The test !(v > 0) also catches NaN, and
// isfinite catches "inf" and values too large for a double. The attribute is there because a build
// without lensfun has no caller.
[[maybe_unused]] double positiveNumber(const Args& args, const std::string& name)
{
    const std::string text = args.text(name);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(v > 0) || !std::isfinite(v)) throw usageError(name + " " + text + ": a positive number");
    return v;
}

// Leaves width and height as they were when it returns false, so the caller's zeros survive.
bool parseSize(const std::string& text, int32_t& width, int32_t& height)
{
    unsigned long w = 0, h = 0;
    char x = 0, rest = 0;
    // The character test comes first because %lu would accept signs and leading spaces. The fourth
    // conversion catches trailing text: "1920x1080" converts 3 items, "1920x1080x" converts 4 and
    // is refused.
    if (text.find_first_not_of("0123456789xX") != std::string::npos ||
        std::sscanf(text.c_str(), "%lu%c%lu%c", &w, &x, &h, &rest) != 3)
        return false;
    if (w < 8 || h < 8 || w > 32768 || h > 32768) return false;
    width = int32_t(w), height = int32_t(h);
    return true;
}

// Returns the error for the caller to throw. With both libraries built in nothing calls it, hence
// the attribute.
[[maybe_unused]] ToolError builtWithout(const std::string& library, const std::string& needs,
                                        const std::string& packages)
{
    return ToolError("this optifix was built without " + library + ", which " + needs + ": install it (" + packages +
                     ") and build again");
}

const char* const lensfunPackages = "Debian liblensfun-dev and liblensfun-data-v1, or scripts/ensure-deps.sh lensfun";

// ---- Output ----------------------------------------------------------------------------

std::string number(double v, const char* format = "%.6g")
{
    // JSON has no infinity or NaN, so these become null; the printed lines that use this function
    // show the same word.
    if (!std::isfinite(v)) return "null";
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else out += char(c);
    }
    return out + "\"";
}

// Distances in source pixels. The place is given twice, as coordinates and as the words of
// placeIn, which needs the frame's size.
std::string residualJson(const Residual& r, int32_t width, int32_t height)
{
    return "{\"rms_px\": " + number(r.rms, "%.4f") + ", \"largest_px\": " + number(r.largest, "%.4f") + ", \"at\": [" +
           number(r.at.x, "%.0f") + ", " + number(r.at.y, "%.0f") + "], \"where\": " +
           jsonText(placeIn(r.at, width, height)) + ", \"points\": " + std::to_string(r.points) + "}";
}

std::string relativeJson(const RelativeResidual& r, int32_t width, int32_t height)
{
    return "{\"rms\": " + number(r.rms, "%.5f") + ", \"largest\": " + number(r.largest, "%.5f") + ", \"at\": [" +
           number(r.at.x, "%.0f") + ", " + number(r.at.y, "%.0f") + "], \"where\": " +
           jsonText(placeIn(r.at, width, height)) + "}";
}

std::string residualLine(const Residual& r, int32_t width, int32_t height)
{
    char at[64];
    std::snprintf(at, sizeof at, "(%.0f, %.0f)", r.at.x, r.at.y);
    return "root mean square " + pixelsText(r.rms) + ", largest " + pixelsText(r.largest) + " at " + at + ", " +
           placeIn(r.at, width, height);
}

std::string relativeLine(const RelativeResidual& r, int32_t width, int32_t height)
{
    char at[64];
    std::snprintf(at, sizeof at, "(%.0f, %.0f)", r.at.x, r.at.y);
    return "root mean square " + percentText(r.rms) + ", largest " + percentText(r.largest) + " at " + at + ", " +
           placeIn(r.at, width, height);
}

// Two descriptions of one thing, the map measured from the plug-in, in the terms of other tools;
// each carries its own residual against that map.
struct Equivalents {
    OpenCvEquivalent opencv;
    FfmpegEquivalent ffmpeg;
};

// Both fits use the centre that follows from the setting. `focal` is in pixels, with 0 for a
// camera whose focal length is not known.
Equivalents equivalentsOf(const std::vector<MeasuredPoint>& map, const LensSetting& setting, int32_t width,
                          int32_t height, double focal)
{
    const Vec2 c = modelCentre(setting, width, height);
    return {openCvEquivalent(map, c, width, height, focal), ffmpegEquivalent(map, c, width, height)};
}

// Returns a bare object without a line end, because runFit embeds it in a larger one and
// equivalentsJson returns it alone. The two zeros among the distortion coefficients hold the
// places of OpenCV's tangential terms, whose order is k1, k2, p1, p2, k3.
std::string equivalentsJsonOf(const Equivalents& e, int32_t width, int32_t height)
{
    const OpenCvEquivalent& o = e.opencv;
    const FfmpegEquivalent& f = e.ffmpeg;
    return "{\"opencv_pinhole\": {\"camera_matrix\": [" + number(o.focal) + ", 0, " + number(o.cx) + ", 0, " +
           number(o.focal) + ", " + number(o.cy) + ", 0, 0, 1], \"new_camera_matrix\": [" + number(o.newFocal) +
           ", 0, " + number(o.cx) + ", 0, " + number(o.newFocal) + ", " + number(o.cy) +
           ", 0, 0, 1], \"distortion_coefficients\": [" + number(o.k1) + ", " + number(o.k2) + ", 0, 0, " +
           number(o.k3) + "], \"residual\": " + residualJson(o.residual, width, height) +
           "}, \"ffmpeg_lenscorrection\": {\"cx\": " + number(f.cx, "%.5f") + ", \"cy\": " + number(f.cy, "%.5f") +
           ", \"k1\": " + number(f.k1) + ", \"k2\": " + number(f.k2) + ", \"output_scale\": " + number(f.scale) +
           ", \"residual\": " + residualJson(f.residual, width, height) + "}}";
}

// The same numbers as equivalentsJsonOf in words; a change to one usually needs the other. The
// temporary strings behind c_str() live until their printf call ends.
void printEquivalents(const Equivalents& e, int32_t width, int32_t height)
{
    const OpenCvEquivalent& o = e.opencv;
    const FfmpegEquivalent& f = e.ffmpeg;
    std::printf("equivalents of the plug-in's map:\n");
    std::printf("  OpenCV pinhole: distortion_coefficients [%s, %s, 0, 0, %s], camera_matrix f %s, centre (%s, %s),\n"
                "    new_camera_matrix f %s (our output's scale); %s\n",
                number(o.k1).c_str(), number(o.k2).c_str(), number(o.k3).c_str(), number(o.focal).c_str(),
                number(o.cx).c_str(), number(o.cy).c_str(), number(o.newFocal).c_str(),
                residualLine(o.residual, width, height).c_str());
    std::printf("  FFmpeg: lenscorrection=cx=%s:cy=%s:k1=%s:k2=%s (its output is ours scaled by %s);\n    %s\n",
                number(f.cx, "%.5f").c_str(), number(f.cy, "%.5f").c_str(), number(f.k1).c_str(),
                number(f.k2).c_str(), number(f.scale, "%.4f").c_str(), residualLine(f.residual, width, height).c_str());
}

// Part of the command line printed for the user to paste. The filter's name is quoted because it
// may hold spaces.
std::string settingArguments(const Filter& filter, const LensSetting& s)
{
    return "--filter \"" + filter.displayName() + "\" --set Strength=" + std::to_string(s.strength) +
           " --set XOffset=" + thousandthsText(s.xOffset) + " --set YOffset=" + thousandthsText(s.yOffset);
}

// Parameter names are asked of the filter instead of being written here, so that the printed
// command uses the names the loaded plug-in gives. Positions 1 to 4 are amount, power, inner and
// outer, an order that the JSON of runFit and runFlatField relies on as well.
std::string vignettingArguments(const Filter& filter, const VignettingSetting& s)
{
    const std::vector<Parameter> p = filter.parameters();
    auto set = [&](size_t i, double v) { return " --set \"" + toUtf8(p[i].name) + "=" + number(v, "%.4f") + "\""; };
    return "--filter \"" + filter.displayName() + "\"" + set(1, s.amount) + set(2, s.power) + set(3, s.inner) +
           set(4, s.outer);
}

// Whether two paths name the same file: the same file where both exist, else the same
// absolute path.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    // Device and inode together identify a file, so a symbolic or hard link to an input is
    // recognised under its other name.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // For a file that does not exist yet the folder is resolved, not the file: "out.txt" and
    // "./out.txt" both become the current folder plus "/out.txt". A folder that cannot be resolved
    // keeps its text as given. realpath allocates its result here, so it is freed, and freeing
    // null does nothing.
    auto absolute = [](const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        char* real = realpath(folder.c_str(), nullptr);
        std::string result = (real ? std::string(real) : folder) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
        std::free(real);
        return result;
    };
    return absolute(a) == absolute(b);
}

// The state files a command writes: opened (as temporary files) before the work, so that
// a file that cannot be written fails first, and committed together at the end. None
// may be an input or another output of the run.
class StateFiles {
public:
    // An empty path stands for an option that was not given and opens nothing, so callers can pass
    // their options unconditionally. Each path is compared with the inputs and the earlier outputs
    // before its own file is opened.
    StateFiles(const std::vector<std::string>& paths, const std::vector<std::string>& inputs)
    {
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].empty()) continue;
            for (const std::string& input : inputs)
                if (sameFile(paths[i], input)) throw usageError(paths[i] + " is an input of this command: not written over");
            for (size_t k = 0; k < i; ++k)
                if (!paths[k].empty() && sameFile(paths[i], paths[k]))
                    throw usageError(paths[i] + " is given for two outputs");
            files_.push_back(std::make_unique<OutputFile>(paths[i]));
            slots_.push_back(i);
        }
    }
    // The texts by the paths' positions; then every file is finished and renamed over its target.
    void commit(const std::vector<std::string>& texts)
    {
        // `texts` must have an entry for each path passed to the constructor, also for those that
        // were empty. If the second path alone was given, there is one file with slot 1, and it
        // receives texts[1].
        for (size_t i = 0; i < files_.size(); ++i)
            std::fwrite(texts[slots_[i]].data(), 1, texts[slots_[i]].size(), files_[i]->stream());
        // Two loops on purpose: an error thrown while finishing one file stops the run before any
        // target has been replaced.
        for (auto& f : files_) f->finish();
        for (auto& f : files_) f->commit();
    }

private:
    // Parallel lists: slots_[i] is the position that files_[i] had among the constructor's paths.
    std::vector<std::unique_ptr<OutputFile>> files_;
    std::vector<size_t> slots_;
};

// What a fit compares with: the other tool's correction of the lens.
struct Target {
    // Called with an output pixel, it sets the source position that the other tool would read for
    // it.
    SourceOf source;
    Vec2 centre{0, 0};
    std::string description, against;
    double focal = 0;  // of the camera, in pixels, when known
    // Left empty when there is no vignetting to fit; runFit decides by that whether to touch the
    // vignetting filter.
    std::function<double(Vec2)> gain;  // lensfun's vignetting, when fitted
    std::vector<std::string> notes;
    std::shared_ptr<void> keep;  // what `source` and `gain` refer to
};

#ifdef OPTIFIX_HAVE_OPENCV
// width and height go both ways: they come in as the --size, or 0 without one, and go out as the
// size of the frames to correct.
Target openCvTarget(const Args& args, int32_t& width, int32_t& height)
{
    const std::string path = args.text("--opencv");
    OpenCvCamera camera = readOpenCvFile(path, args.has("--fisheye"));
    Target t;
    // A width of 0 means that the file gives no frame size, so the --size has to stand in for the
    // calibration's.
    if (camera.width == 0) {
        if (!args.has("--size"))
            throw ToolError(path + " does not give image_width and image_height: give the calibration's frame size "
                                   "with --size WxH");
        t.notes.push_back(path + " does not give its frame size: taken as the --size");
        camera.width = width, camera.height = height;
    }
    // Without --size the frames are the calibration's own, so the scaling below happens only when
    // the user asked for another size.
    if (!args.has("--size")) width = camera.width, height = camera.height;
    t.description = path + ": OpenCV " + camera.description() + ", calibrated on " + std::to_string(camera.width) +
                    " x " + std::to_string(camera.height);
    if (camera.width != width || camera.height != height) {
        // Cross products compare the ratios exactly, without division, and need 64 bits: 1920 x
        // 1080 against 1280 x 720 gives 1382400 on both sides, so there is no note.
        if (int64_t(camera.width) * height != int64_t(camera.height) * width)
            t.notes.push_back("the frames' aspect ratio is not the calibration's: the camera matrix is scaled unevenly, "
                              "as OpenCV scales it, which no radial correction follows (crop the frames instead)");
        camera = camera.scaledTo(width, height);
        t.description += ", scaled to " + std::to_string(width) + " x " + std::to_string(height);
    }
    // Copied after the scaling, so that the function sees the scaled camera. The lambda shares
    // ownership, because the local `camera` ends with this function.
    auto kept = std::make_shared<OpenCvCamera>(camera);
    t.source = [kept](Vec2 p, Vec2& s) { return kept->source(p, s); };
    t.centre = {camera.cx, camera.cy};
    // One focal length for both axes, their geometric mean: 1000 and 1210 give 1100.
    t.focal = std::sqrt(camera.fx * camera.fy);
    t.against = "OpenCV's undistortion";
    t.keep = kept;
    return t;
}
#endif

#ifdef OPTIFIX_HAVE_LENSFUN
// Takes the size by value: unlike an OpenCV file, a lensfun profile supplies no frame size, so
// --size is required. The arguments are checked before the database is opened, so a usage error
// comes first.
Target lensfunTarget(const Args& args, int32_t width, int32_t height)
{
    const std::vector<std::string>& name = args.values.at("--lensfun");
    if (!args.has("--focal")) throw usageError("fit --lensfun needs --focal MM");
    if (!args.has("--size")) throw usageError("fit --lensfun needs --size WxH, the frames to correct");
    const double focal = positiveNumber(args, "--focal");
    // 0 stands for "not given" in aperture and crop, which positiveNumber cannot return for a
    // value the user typed. A crop of 0 later gives way to the profile's own.
    const double aperture = args.has("--aperture") ? positiveNumber(args, "--aperture") : 0;
    const double distance = args.has("--distance") ? positiveNumber(args, "--distance") : 1000;
    const double crop = args.has("--crop-factor") ? positiveNumber(args, "--crop-factor") : 0;
    auto db = std::make_shared<Lensfun>();
    const LensEntry& lens = db->find(name[0], name[1], crop);
    Target t;
    // A tolerance of 0.1 % at each end lets rounded focal lengths pass: a 24-70 mm lens takes
    // 23.976 to 70.07 mm.
    if (focal < lens.minFocal * 0.999 || focal > lens.maxFocal * 1.001)
        throw ToolError(lensName(lens) + " covers " + number(lens.minFocal) + " ... " +
                        number(lens.maxFocal) + " mm, not " + number(focal) + " mm");
    auto correction = std::make_shared<LensfunCorrection>(lens, focal, aperture, distance, crop, width, height);
    if (!correction->hasDistortion())
        throw ToolError(lensName(lens) + ": the lensfun profile has no distortion calibration");
    const double usedCrop = crop > 0 ? crop : lens.cropFactor;
    t.description = "lensfun: " + lensName(lens) + " at " + number(focal) + " mm, crop factor " +
                    number(usedCrop) + ", " + lens.type + ", distortion model " + lens.distortionModel;
    if (lens.fisheye) t.notes.push_back("a fisheye: compared with lensfun's conversion to rectilinear");
    // The notes separate the two reasons for having no gain: the profile has calibrations but no
    // aperture was given, or an aperture was given and no vignetting correction came of it.
    if (correction->hasVignetting()) {
        t.gain = [correction](Vec2 p) { return correction->gain(p); };
        t.description += ", vignetting pa at f/" + number(aperture) + ", " + number(distance) + " m";
    } else if (lens.vignetting && aperture == 0) {
        t.notes.push_back("the profile has vignetting calibrations: give --aperture F to fit the vignetting filter");
    } else if (aperture > 0) {
        t.notes.push_back("the profile has no vignetting calibration");
    }
    t.source = [correction](Vec2 p, Vec2& s) { return correction->source(p, s); };
    t.centre = correction->centre();
    // Converts millimetres to pixels through the frame's diagonal: 50 mm at crop factor 1 on 6000
    // x 4000, whose diagonal is 7211 pixels, gives about 8333.
    t.focal = focal * usedCrop / 43.2666 * std::hypot(double(width), double(height));
    t.against = "lensfun's correction";
    // `lens` is a reference obtained from the database, so database and correction are kept
    // together for as long as the Target lives.
    t.keep = std::make_shared<std::pair<std::shared_ptr<Lensfun>, std::shared_ptr<LensfunCorrection>>>(db, correction);
    return t;
}
#endif

}  // namespace

// The setting is found from the other tool's description alone; the plug-in is loaded afterwards
// and its own map measured at that setting. This is why there are two residuals: the model's tells
// how well the filter's formula can follow the lens, the plug-in's how well its real map does.
int runFit(int argc, char** argv, const std::string& defaultPlugin)
{
    const Args args = parseArgs("fit", argc, argv,
                                {{"--opencv", 1}, {"--fisheye", 0}, {"--lensfun", 2}, {"--focal", 1},
                                 {"--aperture", 1}, {"--distance", 1}, {"--size", 1}, {"--crop-factor", 1},
                                 {"--save-state", 1}, {"--save-vignetting-state", 1}, {"--json", 0},
                                 {"--plugin", 1}, {"--language", 1}, {"--help", 0}});
    // Answered before the checks on required options, so --help works alone, but after parsing, so
    // an unknown option beside it is still an error.
    if (args.has("--help")) {
        std::fputs(fitHelp, stdout);
        return EXIT_OK;
    }
    if (!args.operands.empty()) throw usageError("optifix fit takes no operands (" + args.operands[0] + ")");
    // Equal answers mean that neither or both were given, and both cases are refused.
    if (args.has("--opencv") == args.has("--lensfun"))
        throw usageError("optifix fit needs one of --opencv FILE and --lensfun MAKER MODEL (optifix fit --help)");
    // Zeros mean that no size was given; openCvTarget then fills in the calibration's.
    int32_t width = 0, height = 0;
    if (args.has("--size") && !parseSize(args.text("--size"), width, height))
        throw usageError("--size " + args.text("--size") + ": write it as WIDTHxHEIGHT, 8 ... 32768 each, e.g. 1920x1080");

    Target target;
    if (args.has("--opencv")) {
#ifdef OPTIFIX_HAVE_OPENCV
        target = openCvTarget(args, width, height);
#else
        throw builtWithout("OpenCV", "fit --opencv needs to read calibration files",
                           "Debian libopencv-dev, or scripts/ensure-deps.sh tools");
#endif
    } else {
#ifdef OPTIFIX_HAVE_LENSFUN
        target = lensfunTarget(args, width, height);
#else
        throw builtWithout("lensfun", "fit --lensfun needs", lensfunPackages);
#endif
    }
    // The order of the paths is the order of the texts in the commit at the end: distortion first,
    // vignetting second. The calibration file is passed as an input so that a state file cannot
    // replace it; with lensfun that entry is empty.
    StateFiles states({args.text("--save-state"), args.text("--save-vignetting-state")}, {args.text("--opencv")});
    // Can be checked only now, because the profile decides whether there is a gain.
    if (args.has("--save-vignetting-state") && !target.gain)
        throw usageError("--save-vignetting-state: there is no vignetting to fit (fit --lensfun with --aperture, on a "
                         "profile with vignetting calibrations)");

    const DistortionFit fit = fitDistortion(target.source, target.centre, width, height);
    Plugin plugin(args.has("--plugin") ? args.text("--plugin") : defaultPlugin, args.text("--language"));
    Filter distortion = distortionFilterOf(plugin);
    // The setting has to be on the filter before measureSources reads its map, and it is also what
    // saveState records at the end.
    setDistortion(distortion, fit.setting);
    const std::vector<Vec2> grid = frameGrid(width, height);
    int resolution = 0;
    size_t outside = 0;
    // Also fills `resolution`, the steps per pixel to which the map could be read, and `outside`,
    // the number of grid pixels without a source.
    const std::vector<MeasuredPoint> map =
        measureSources(distortion, fit.setting, width, height, grid, resolution, outside);
    double scale = 1;
    const Residual measured = compareUpToScale(map, target.source, target.centre, scale);
    const Equivalents equivalents = equivalentsOf(map, fit.setting, width, height, target.focal);

    // Stays empty when there is no gain; the output and the commit below test it instead of asking
    // the target again.
    std::optional<Filter> vignetting;
    VignettingFit vfit;
    RelativeResidual vmeasured;
    if (target.gain) {
        std::vector<GainPoint> gains;
        // The target's gain is sampled on the same grid as the plug-in's below, so the two lists
        // describe the same points.
        for (const Vec2& p : grid) gains.push_back({p, target.gain(p)});
        vfit = fitVignetting(gains, width, height);
        vignetting.emplace(vignettingFilterOf(plugin));
        setVignetting(*vignetting, vfit.setting);
        vmeasured = compareGains(gains, measureGains(*vignetting, width, height, grid));
    }

    const LensSetting& s = fit.setting;
    if (args.has("--json")) {
        // Each section ends with its own comma, so the optional vignetting part can be missing
        // without leaving a stray one; the equivalents and notes follow in both cases.
        std::string json = "{\"source\": " + jsonText(target.description) + ", \"width\": " + std::to_string(width) +
                           ", \"height\": " + std::to_string(height) + ",\n \"distortion\": {\"filter\": " +
                           jsonText(distortion.displayName()) + ", \"Strength\": " + std::to_string(s.strength) +
                           ", \"XOffset\": " + thousandthsText(s.xOffset) + ", \"YOffset\": " +
                           thousandthsText(s.yOffset) + ", \"zoom_against_target\": " + number(fit.zoom) +
                           ",\n  \"model_residual\": " + residualJson(fit.residual, width, height) +
                           ",\n  \"plugin_residual\": " + residualJson(measured, width, height) +
                           ", \"plugin_map_resolution_px\": " + number(1.0 / resolution) +
                           ", \"plugin_outside_entries\": " + std::to_string(outside) + "},\n";
        if (vignetting) {
            const VignettingSetting& v = vfit.setting;
            // The keys are the plug-in's own parameter names, by the positions that
            // vignettingArguments uses.
            const std::vector<Parameter> p = vignetting->parameters();
            json += " \"vignetting\": {\"filter\": " + jsonText(vignetting->displayName()) + ", " +
                    jsonText(toUtf8(p[1].name)) + ": " + number(v.amount, "%.4f") + ", " + jsonText(toUtf8(p[2].name)) +
                    ": " + number(v.power, "%.4f") + ", " + jsonText(toUtf8(p[3].name)) + ": " +
                    number(v.inner, "%.4f") + ", " + jsonText(toUtf8(p[4].name)) + ": " + number(v.outer, "%.4f") +
                    ",\n  \"model_residual\": " + relativeJson(vfit.residual, width, height) +
                    ",\n  \"plugin_residual\": " + relativeJson(vmeasured, width, height) + "},\n";
        }
        json += " \"equivalents\": " + equivalentsJsonOf(equivalents, width, height) + ",\n \"notes\": [";
        // The separator goes before each note but the first, so an empty list gives [].
        for (size_t i = 0; i < target.notes.size(); ++i) json += (i ? ", " : "") + jsonText(target.notes[i]);
        // Printed through %s because file and lens names in the text may hold percent signs.
        std::printf("%s]}\n", json.c_str());
    } else {
        std::printf("%s; frames of %d x %d\n", target.description.c_str(), int(width), int(height));
        for (const std::string& note : target.notes) std::printf("note: %s\n", note.c_str());
        std::printf("%s: Strength=%d XOffset=%s YOffset=%s\n", distortion.displayName().c_str(), int(s.strength),
                    thousandthsText(s.xOffset).c_str(), thousandthsText(s.yOffset).c_str());
        std::printf("distance of our sources from those of %s, over %zu output pixels, up to the output's "
                    "scale:\n",
                    target.against.c_str(), fit.residual.points);
        std::printf("  model:       %s\n", residualLine(fit.residual, width, height).c_str());
        // A resolution of 4 reads "1/4 px" here and 0.25 in the JSON.
        std::printf("  plug-in map: %s (read to 1/%d px)\n", residualLine(measured, width, height).c_str(), resolution);
        if (outside > 0)
            std::printf("  (%zu of the output pixels get no source from the map, the frame's top-left pixel instead, "
                        "and are left out)\n", outside);
        // At a limit the best setting may lie beyond the range, so a large residual need not mean
        // that the lens has an unusual shape. Strength is a whole number and can be compared
        // exactly; the offsets count from either sign.
        if (s.strength == strengthLowest || s.strength == strengthHighest ||
            std::fabs(s.xOffset) >= offsetLimit || std::fabs(s.yOffset) >= offsetLimit)
            std::printf("note: the setting is at the end of the range the settings dialog offers\n");
        if (vignetting) {
            std::printf("%s: %s\n", vignetting->displayName().c_str(),
                        vignettingArguments(*vignetting, vfit.setting).c_str());
            std::printf("relative error of the gain against lensfun's:\n  model:       %s\n  plug-in:     %s\n",
                        relativeLine(vfit.residual, width, height).c_str(), relativeLine(vmeasured, width, height).c_str());
        }
        printEquivalents(equivalents, width, height);
        // Ends with a command that applies the result; when both filters were fitted, one command
        // carries both.
        std::printf("optifix apply %s", settingArguments(distortion, s).c_str());
        if (vignetting) std::printf(" %s", vignettingArguments(*vignetting, vfit.setting).c_str());
        std::printf(" IN OUT\n");
    }
    // Last, so that an exception from the fitting or measuring leaves the targets as they were.
    // The empty second text is not written to a file: asking for a vignetting state without a gain
    // was refused above.
    states.commit({distortion.saveState(), vignetting ? vignetting->saveState() : std::string()});
    return EXIT_OK;
}

// Needs no plug-in, just the database. In a build without lensfun the help and the check for
// operands still work, and the search ends in an error that names the packages.
int runLenses(int argc, char** argv)
{
    // --plugin and --language as every command takes them, though lenses loads no plug-in.
    const Args args = parseArgs("lenses", argc, argv, {{"--help", 0}, {"--plugin", 1}, {"--language", 1}});
    if (args.has("--help")) {
        std::fputs(lensesHelp, stdout);
        return EXIT_OK;
    }
    if (args.operands.empty()) throw usageError("optifix lenses needs TEXT (optifix lenses --help)");
#ifdef OPTIFIX_HAVE_LENSFUN
    std::string text;
    // The words are joined by spaces into one search text, so quoting makes no difference: Canon
    // 50mm and "Canon 50mm" search alike.
    for (const std::string& w : args.operands) text += (text.empty() ? "" : " ") + w;
    // `found` holds pointers to the database's entries, so `db` must stay alive until the loop is
    // done.
    const Lensfun db;
    const std::vector<const LensEntry*> found = db.matching(text);
    if (found.empty()) throw ToolError("no lens of the lensfun database matches \"" + text + "\"");
    for (const LensEntry* e : found) {
        // A fixed focal length prints as "50 mm", a zoom as "24-70 mm".
        std::string focal = number(e->minFocal) + (e->maxFocal > e->minFocal ? "-" + number(e->maxFocal) : "") + " mm";
        // Tabs separate maker, model and details, since names contain spaces and commas; a script
        // can split the line at the tabs.
        std::printf("%s\t%s\t%s, crop %s, %s, distortion %s%s%s\n", e->maker.c_str(), e->model.c_str(),
                    focal.c_str(), number(e->cropFactor).c_str(), e->type.c_str(),
                    e->distortionModel.empty() ? "none" : e->distortionModel.c_str(),
                    e->distortionFocals.empty() ? "" : (" at " + std::to_string(e->distortionFocals.size()) + " focal lengths").c_str(),
                    e->vignetting ? ", vignetting pa" : "");
    }
    return EXIT_OK;
#else
    throw builtWithout("lensfun", "lenses needs", lensfunPackages);
#endif
}

// Looks at the raw arguments before they are parsed, so that the caller can choose between this
// way of calibrating and another. It does not tell options from their values: the text counts
// wherever it stands after argv[0].
bool asksFlatField(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--flat-field") == 0) return true;
    return false;
}

// The path from photographs to a setting: solveFlatField works on the model, then the plug-in's
// filter is set to the result and its gains are measured at the centres of the kept blocks. The
// figures called "after" therefore describe the filter itself, not the model.
int runFlatField(int argc, char** argv, const std::string& defaultPlugin)
{
    const Args args = parseArgs("calibrate", argc, argv,
                                {{"--flat-field", 0}, {"--save-state", 1}, {"--json", 0}, {"--plugin", 1},
                                 {"--language", 1}, {"--help", 0}});
    if (args.has("--help")) {
        std::fputs(flatFieldHelp, stdout);
        return EXIT_OK;
    }
    if (args.operands.empty()) throw usageError("optifix calibrate --flat-field needs at least one PHOTO");
    // The photos are the inputs here, so a state file named like one of them is refused before its
    // picture is read.
    StateFiles states({args.text("--save-state")}, args.operands);
    std::vector<Field> photos;
    // Read without wideColour, so 16-bit colour is refused by readImage; fieldOf depends on that,
    // as it steps by the bytes of one `format` pixel.
    for (const std::string& path : args.operands) photos.push_back(fieldOf(readImage(path)));
    // There is at least one photo, by the check on the operands, and solveFlatField throws unless
    // the others have the same size.
    const int32_t width = photos[0].width, height = photos[0].height;
    const FlatFieldResult r = solveFlatField(photos);

    Plugin plugin(args.has("--plugin") ? args.text("--plugin") : defaultPlugin, args.text("--language"));
    Filter filter = vignettingFilterOf(plugin);
    setVignetting(filter, r.setting);
    // In the order of blockLevels, because spreadAfter matches gains to blocks by index.
    std::vector<Vec2> points;
    for (const GainPoint& b : r.blockLevels) points.push_back(b.at);
    const std::vector<GainPoint> gains = measureGains(filter, width, height, points);
    // The first keeps the light's gradient in the levels, the second divides it out. If the wall
    // was lit unevenly, the first stays wide even with a perfect fall-off, and the second shows
    // what the filter achieved.
    const FieldSpread after = spreadAfter(r, gains, false), afterUnlit = spreadAfter(r, gains, true);

    const VignettingSetting& v = r.setting;
    if (args.has("--json")) {
        const std::vector<Parameter> p = filter.parameters();
        // One format for the whole object: the arguments must stay in the order of its
        // placeholders. Most values go through number() as text, so that one that is not finite
        // prints as null.
        std::printf("{\"filter\": %s, %s: %s, %s: %s, %s: %s, %s: %s,\n \"before\": {\"lowest\": %s, \"highest\": %s}, "
                    "\"after\": {\"lowest\": %s, \"highest\": %s}, \"after_without_light_gradient\": {\"lowest\": %s, "
                    "\"highest\": %s},\n \"model_residual\": %s, \"light_gradient\": "
                    "{\"x\": %s, \"y\": %s}, \"blocks\": %zu, \"set_aside\": %zu}\n",
                    jsonText(filter.displayName()).c_str(), jsonText(toUtf8(p[1].name)).c_str(),
                    number(v.amount, "%.4f").c_str(), jsonText(toUtf8(p[2].name)).c_str(),
                    number(v.power, "%.4f").c_str(), jsonText(toUtf8(p[3].name)).c_str(),
                    number(v.inner, "%.4f").c_str(), jsonText(toUtf8(p[4].name)).c_str(),
                    number(v.outer, "%.4f").c_str(), number(r.before.lowest, "%.4f").c_str(),
                    number(r.before.highest, "%.4f").c_str(), number(after.lowest, "%.4f").c_str(),
                    number(after.highest, "%.4f").c_str(), number(afterUnlit.lowest, "%.4f").c_str(),
                    number(afterUnlit.highest, "%.4f").c_str(), relativeJson(r.residual, width, height).c_str(),
                    number(r.gradientX, "%.4f").c_str(), number(r.gradientY, "%.4f").c_str(), r.blocks, r.setAside);
    } else {
        std::printf("%s: %s\n", filter.displayName().c_str(), vignettingArguments(filter, v).c_str());
        std::printf("from %zu %s of %d x %d, in %zu blocks (%zu set aside as marks or dust)\n", photos.size(),
                    photos.size() == 1 ? "photo" : "photos", int(width), int(height), r.blocks, r.setAside);
        std::printf("  before: lowest %s, highest %s of the level\n", percentText(r.before.lowest).c_str(),
                    percentText(r.before.highest).c_str());
        std::printf("  after:  lowest %s, highest %s of the level (the filter's own gain)\n",
                    percentText(after.lowest).c_str(), percentText(after.highest).c_str());
        // The gradient is a fraction of the centre's light: 0.03 means that the light is 3 %
        // stronger at that edge, and a negative value that it is weaker.
        std::printf("  the light's own gradient, left out of the setting: %s to the right edge, %s to the bottom "
                    "edge;\n  without it, after: lowest %s, highest %s\n",
                    percentText(r.gradientX).c_str(), percentText(r.gradientY).c_str(),
                    percentText(afterUnlit.lowest).c_str(), percentText(afterUnlit.highest).c_str());
        std::printf("  fit of the fall-off: %s\n", relativeLine(r.residual, width, height).c_str());
        std::printf("optifix apply %s IN OUT\n", vignettingArguments(filter, v).c_str());
    }
    // After the output, as in runFit, so that an error thrown before this point leaves an existing
    // state file untouched.
    states.commit({filter.saveState()});
    return EXIT_OK;
}

// For callers that have a setting already and no target to compare with. It makes its own filter
// from the plug-in, sets and measures it like runFit, and passes 0 as the focal length because
// none is known here. `resolution` and `outside` are needed for the call and not reported.
std::string equivalentsJson(const Plugin& plugin, const LensSetting& setting, int32_t width, int32_t height)
{
    Filter filter = distortionFilterOf(plugin);
    setDistortion(filter, setting);
    int resolution = 0;
    size_t outside = 0;
    const std::vector<MeasuredPoint> map =
        measureSources(filter, setting, width, height, frameGrid(width, height), resolution, outside);
    return equivalentsJsonOf(equivalentsOf(map, setting, width, height, 0), width, height);
}

}  // namespace optifix::tool::lens
