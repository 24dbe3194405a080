// optifix calibrate: the distortion filter's setting for a lens, from photographs of a
// chessboard.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#ifdef OPTIFIX_HAVE_OPENCV
#include "tools/calibration.h"
#endif
#include "optifix_version.h"
#include "tools/command.h"
#include "tools/lens/lens_report.h"
#include "tools/lens/profile_fit.h"
#include "tools/pictures.h"
#include "tools/tool_error.h"

namespace optifix::tool {

// command_flat_field.cpp
int calibrateFlatField(const Options& options);

namespace {

#ifdef OPTIFIX_HAVE_OPENCV
// A passing message shows on a terminal only, and the next message replaces it.
void progressLine(const std::string& message, bool passing = false)
{
    // Both statics outlive the call: the terminal test is made once, and shown remembers that the
    // last message ended without a newline, so its line must be cleared before the next one.
    static const bool terminal = isatty(STDERR_FILENO);
    static bool shown = false;
    // Returning here leaves shown alone, so a log file gets neither passing messages nor escape
    // codes.
    if (passing && !terminal) return;
    if (shown) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, passing ? "optifix calibrate: %s" : "optifix calibrate: %s\n", message.c_str());
    shown = passing;
}

// The report and the labels of the comparison picture share this wording. Straightness stores the
// mean of the squares, so the root is taken here, when the figure is shown.
std::string figures(const Straightness& s)
{
    char text[128];
    std::snprintf(text, sizeof text, "mean %.3f px, RMS %.3f px, largest %.3f px", s.mean, std::sqrt(s.meanSquare),
                  s.largest);
    return text;
}

double rms(const Straightness& s)
{
    return std::sqrt(s.meanSquare);
}

// Each photograph's figures, and whether its residual after the correction (RMS) is
// more than twice the median of all: a photograph to look at (a board that moved, a
// corner found wrong) before the setting is trusted.
struct PhotoFigures {
    std::string name;
    // foundAgain stays 0 when the measurement has no entry for the photo.
    size_t corners = 0, foundAgain = 0;
    Straightness before, after;
    bool flagged = false;
};

// Pairs photos[i] with after.corners[i], so the measurement must keep the order of the photos. The
// flags need a second pass, because the median is known only once every residual is in.
std::vector<PhotoFigures> photoFigures(const std::vector<CalibrationPhoto>& photos, const Measurement& after)
{
    std::vector<PhotoFigures> all;
    std::vector<double> residuals;
    for (size_t i = 0; i < photos.size(); ++i) {
        PhotoFigures f;
        f.name = photos[i].name;
        f.corners = photos[i].corners.foundCount();
        f.before = straightness(photos[i].corners);
        // Guards against a measurement with fewer entries than photos; such a photo keeps its
        // default figures for after.
        if (i < after.corners.size()) {
            f.foundAgain = after.corners[i].foundCount();
            f.after = straightness(after.corners[i]);
        }
        residuals.push_back(rms(f.after));
        all.push_back(f);
    }
    // Only this list of numbers is sorted; the figures in all stay in photo order, which the
    // caller relies on when it prints them.
    std::sort(residuals.begin(), residuals.end());
    const size_t n = residuals.size();
    // An even count takes the mean of the two middle values: residuals 0.1, 0.2, 0.3 and 0.9 give
    // 0.25, so the limit is 0.5 and the last photo is flagged. With one or two photos nothing can
    // be flagged, since twice the median is then at least the larger residual.
    const double median = n == 0 ? 0 : n % 2 ? residuals[n / 2] : (residuals[n / 2 - 1] + residuals[n / 2]) / 2;
    for (PhotoFigures& f : all) f.flagged = rms(f.after) > 2 * median;
    return all;
}

// The setting for people to read, in the report, an error message and the picture's label;
// applyCommandLine builds the form with --set. Both print offsets through offsetText, so the
// digits agree.
std::string settingArguments(const LensSetting& s)
{
    return "Strength=" + std::to_string(s.strength) + " XOffset=" + offsetText(s.xOffset) +
           " YOffset=" + offsetText(s.yOffset);
}

// Every file must be a picture (a wrong name is a mistake to stop for); a picture
// without the board is named and skipped.
std::vector<CalibrationPhoto> photosWithBoards(const Options& options, const Filter& filter, const std::string& board,
                                               std::vector<std::string>& skipped)
{
    // The result is never empty: with no board in any photo the function throws, which lets
    // callers use photos[0] without a test.
    std::vector<CalibrationPhoto> photos;
    for (const std::string& path : options.operands) {
        const Image image = readImage(path);
        // Checked before the board search, so a frame size the filter refuses stops the run with
        // the file's name instead of surfacing during the calibration.
        if (!filter.accepts(PixelFormat::Y800, image.width, image.height))
            throw ToolError(filter.name() + " does not take frames of " + std::to_string(image.width) + " x " +
                            std::to_string(image.height) + " pixels (" + path + ")");
        CalibrationPhoto photo;
        // The path is kept as given, not shortened, because boardComparison opens the file again
        // by this name.
        photo.name = path;
        photo.picture = greyOf(image);
        if (!findBoard(photo.picture, options.boardColumns, options.boardRows, photo.corners)) {
            // Not a passing message, so the skipped file stays visible on the terminal and in a
            // log. The path also goes into skipped, which becomes the JSON's "skipped" list.
            progressLine(path + ": no chessboard of " + board + " inner corners found; skipped");
            skipped.push_back(path);
            continue;
        }
        // Derived from the corners just found, so it has to follow a successful findBoard.
        photo.radius = refinementRadius(photo.corners);
        progressLine(path + ": " + std::to_string(photo.corners.foundCount()) + " corners");
        photos.push_back(std::move(photo));
    }
    if (photos.empty())
        throw ToolError("no chessboard of " + board + " inner corners in " +
                        (options.operands.size() == 1 ? std::string("the photo")
                                                      : "any of the " + std::to_string(options.operands.size()) +
                                                            " photos") +
                        "; --board COLSxROWS gives the number of inner corners along a row and along a column");
    return photos;
}

// The line that applies the correction, by the fixed id, so that it works in any
// session's language.
std::string applyCommandLine(const Filter& filter, const LensSetting& setting)
{
    // The id comes from the filter's kind and not from filter.name(), which is the name shown to
    // people. IN and OUT stay as placeholders for the user to fill in.
    return std::string("optifix apply --filter ") + host::filterId(filter.kind()) +
           " --set Strength=" + std::to_string(setting.strength) + " --set XOffset=" + offsetText(setting.xOffset) +
           " --set YOffset=" + offsetText(setting.yOffset) + " IN OUT";
}

// What a calibration found, for the report: the setting as text, its figures and the
// command line that applies it.
struct Found {
    // settingJson is a finished JSON object and is inserted as it is; setting and command are
    // plain text and need jsonText before they go into JSON.
    std::string setting, settingJson, command;
    Straightness before;
    // Not owned: it points into the calibration result that foundOf was given, so that result must
    // outlive this object.
    const Measurement* after;
    bool atRangeEnd = false;
};

// Takes the result by reference and keeps the address of its after member; passing a temporary
// would leave the pointer dangling.
Found foundOf(const Filter& filter, const CalibrationResult& result)
{
    const LensSetting& s = result.setting;
    // The values follow the order of Found's members. The last one is true when Strength equals
    // either limit or an offset reaches offsetLimit in either direction: the best setting may then
    // lie beyond the range searched.
    return {settingArguments(s),
            "{\"Strength\": " + std::to_string(s.strength) + ", \"XOffset\": " + offsetText(s.xOffset) +
                ", \"YOffset\": " + offsetText(s.yOffset) + "}",
            applyCommandLine(filter, s), result.before, &result.after,
            s.strength == strengthLowest || s.strength == strengthHighest || std::fabs(s.xOffset) >= offsetLimit ||
                std::fabs(s.yOffset) >= offsetLimit};
}

// The Lens Profile counterpart. profileArguments supplies everything between the command and IN
// OUT, and atRangeEnd is always false, so the note about the dialog's range is never printed for a
// profile.
Found foundOf(const ProfileCalibrationResult& result)
{
    return {lens::profileText(result.lens), "{" + lens::profileMembers(result.lens) + "}",
            "optifix apply " + lens::profileArguments(result.lens) + " IN OUT", result.before, &result.after, false};
}

// Writes the report to the stream the caller picked: the setting, a table with one row per photo,
// the totals, and the command on a line of its own so that it can be copied.
void printCalibration(std::FILE* to, const Filter& filter, const Found& result, const std::vector<PhotoFigures>& each,
                      const std::string& board)
{
    const size_t photos = each.size();
    const Measurement& after = *result.after;
    size_t foundAgain = 0;
    for (const BoardCorners& c : after.corners) foundAgain += c.foundCount();
    // Example: with expected 50, outside 4 and 48 found again, the report says 54 corners, 4 moved
    // out and 2 not found again.
    const size_t corners = after.expected + after.outside;  // every corner found in the photos
    std::fprintf(to, "%s: %s\n", filter.name().c_str(), result.setting.c_str());
    std::fprintf(to,
                 "from %zu %s of a %s chessboard; distance of the corners from the straight line of their row or "
                 "column:\n",
                 photos, photos == 1 ? "photo" : "photos", board.c_str());
    // Starts at the length of the heading "photo", and grows to the longest name as shownName
    // gives it, the same form the rows print.
    size_t width = 5;
    for (const PhotoFigures& f : each) width = std::max(width, shownName(f.name).size());
    std::fprintf(to, "  %-*s %7s  %8s %7s %7s %7s     %8s %7s %7s %7s\n", int(width), "photo", "corners",
                 "before:", "mean", "RMS", "largest", "after:", "mean", "RMS", "largest");
    // The empty strings fill the columns headed "before:" and "after:", which keeps the numbers
    // under their headings.
    for (const PhotoFigures& f : each)
        std::fprintf(to, "  %-*s %7zu  %8s %7.3f %7.3f %7.3f px  %8s %7.3f %7.3f %7.3f px%s\n", int(width),
                     shownName(f.name).c_str(), f.corners, "", f.before.mean, rms(f.before), f.before.largest, "",
                     f.after.mean, rms(f.after), f.after.largest,
                     f.flagged ? "  <- RMS after more than twice the median: check this photo" : "");
    std::fprintf(to, "  before: %s (%zu corners)\n", figures(result.before).c_str(), corners);
    std::fprintf(to, "  after:  %s (%zu corners found again in the filter's output",
                 figures(after.straightness).c_str(), foundAgain);
    if (after.outside > 0) std::fprintf(to, "; %zu moved out of the picture or to its edge", after.outside);
    // The comparison also protects the subtraction: with unsigned counts, a foundAgain above
    // expected would wrap to a huge number.
    if (after.expected > foundAgain) std::fprintf(to, "; %zu not found again", after.expected - foundAgain);
    std::fprintf(to, ")\n");
    if (result.atRangeEnd) std::fprintf(to, "note: the setting is at the end of the range the settings dialog offers\n");
    std::fprintf(to, "%s\n", result.command.c_str());
}

// ---- --json ----

std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    // Read as unsigned char: where char is signed, bytes from 0x80 up would be negative and fall
    // into the control character branch.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            // The escape takes six characters and the terminating null, seven in all.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// JSON has no notation for infinity or NaN, so such a value is written as 0. Six significant
// digits are kept: 0.12345678 becomes 0.123457.
std::string jsonNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", std::isfinite(value) ? value : 0.0);
    return text;
}

std::string jsonFigures(const Straightness& s)
{
    return "{\"mean\": " + jsonNumber(s.mean) + ", \"rms\": " + jsonNumber(rms(s)) +
           ", \"largest\": " + jsonNumber(s.largest) + ", \"distances\": " + std::to_string(s.distances) + "}";
}

// The calibration as JSON: one member per kind of finding beside what all share (the
// tool, the photographs skipped). The chessboard search fills "distortion"; the other
// ways of finding a lens's settings add their own member (a flat field's "vignetting",
// a fitted model's) in the same form: the filter's id, its setting, its figures and
// the command line that applies it.
struct CalibrationJson {
    // A vector and not a map, so members appear in the order they were added. Names are escaped by
    // text(), but values are copied as they stand and must already be valid JSON.
    std::vector<std::pair<std::string, std::string>> members;  // name, JSON value

    std::string text() const
    {
        std::string out = "{\n";
        // The comma depends on the position, since JSON allows none after the last member.
        for (size_t i = 0; i < members.size(); ++i)
            out +=
                "  " + jsonText(members[i].first) + ": " + members[i].second + (i + 1 < members.size() ? ",\n" : "\n");
        return out + "}\n";
    }
};

// Serves both the distortion filter and the Lens Profile filter: the caller chooses the member's
// name, and the filter's id and settingJson carry the difference. The indentation assumes that the
// object sits one level deep in CalibrationJson's text.
std::string distortionJson(const Filter& filter, const Found& result, const std::vector<PhotoFigures>& each,
                           const Options& options)
{
    const Measurement& after = *result.after;
    size_t foundAgain = 0;
    for (const BoardCorners& c : after.corners) foundAgain += c.foundCount();
    std::string photos;
    // The separator goes before each entry but the first, told by photos still being empty.
    for (const PhotoFigures& f : each)
        photos += std::string(photos.empty() ? "" : ",\n") + "      {\"file\": " + jsonText(f.name) +
                  ", \"corners\": " + std::to_string(f.corners) + ", \"cornersFoundAgain\": " +
                  std::to_string(f.foundAgain) + ",\n       \"before\": " + jsonFigures(f.before) +
                  ",\n       \"after\": " + jsonFigures(f.after) + ", \"flagged\": " + (f.flagged ? "true" : "false") +
                  "}";
    return "{\n    \"filter\": " + jsonText(host::filterId(filter.kind())) +
           ",\n    \"board\": {\"columns\": " + std::to_string(options.boardColumns) + ", \"rows\": " +
           std::to_string(options.boardRows) + "},\n    \"setting\": " + result.settingJson +
           ",\n    \"before\": " + jsonFigures(result.before) + ",\n    \"after\": " + jsonFigures(after.straightness) +
           ",\n    \"corners\": {\"found\": " + std::to_string(after.expected + after.outside) +
           ", \"foundAgain\": " + std::to_string(foundAgain) + ", \"movedOut\": " + std::to_string(after.outside) +
           "},\n    \"photos\": [\n" + photos + "\n    ],\n    \"command\": " + jsonText(result.command) + "\n  }";
}

// The photo before and after the filter (set to the result), side by side, each with
// its board's lines: the corners found in the photo, and those found again after.
Image boardComparison(Filter& filter, const CalibrationPhoto& photo, const BoardCorners& after,
                      const std::string& setting)
{
    // Read again from disk because the calibration photo holds only the grey version, while the
    // comparison shows colour where the file has it.
    const Image source = readImage(photo.name);
    Image before;
    before.format = PixelFormat::RGB24;
    before.width = source.width;
    before.height = source.height;
    before.pixels.resize(before.rowBytes() * size_t(before.height));
    // Any other format takes its value from the grey picture, repeated in all three channels.
    const bool colour = source.format == PixelFormat::RGB24 || source.format == PixelFormat::RGB32;
    // Copies three bytes per pixel and drops the fourth byte of RGB32: pixel 5 is read from bytes
    // 20 to 22 and written to bytes 15 to 17. The loop runs over the grey picture, which has one
    // byte per pixel and must have the size of the source.
    for (size_t i = 0; i < photo.picture.pixels.size(); ++i)
        for (size_t c = 0; c < 3; ++c)
            before.pixels[3 * i + c] =
                colour ? source.pixels[i * size_t(bytesPerPixel(source.format)) + c] : photo.picture.pixels[i];
    // The copy serves to give the output buffer its format and size; the filter then writes the
    // corrected pixels into it.
    Image corrected = before;
    // Must run before any lines are drawn: lines already in before would be passed through the
    // filter and show up in the corrected picture too.
    filter.process(PixelFormat::RGB24, before.width, before.height, before.pixels.data(), corrected.pixels.data());
    drawBoardLines(before, photo.corners);
    drawBoardLines(corrected, after);
    const std::string name = shownName(photo.name);
    // These figures are for this photo alone, so they can differ from the totals in the report.
    return sideBySide(before, "before: " + name + ", " + figures(straightness(photo.corners)), corrected,
                      "after: " + setting + ", " + figures(straightness(after)));
}

// Checks options and files first, then finds the boards, searches for the setting, prints the
// report, and last writes the state, JSON and comparison files. An exception before commitAll
// leaves those outputs uncommitted, though the report may already be printed.
int calibrateLens(const Options& options)
{
    if (options.operands.empty())
        throw usageError("optifix calibrate needs at least one PHOTO (optifix calibrate --help)");
    if (!options.compare.empty()) checkPictureName(options, options.compare, "the comparison");
    RunFiles files;
    for (const std::string& photo : options.operands) files.input(photo);
    if (!options.compare.empty()) files.output(options.compare, OutputKind::Picture, "the comparison");
    if (!options.json.empty()) files.output(options.json, OutputKind::StateText, "the --json file");
    addStateFiles(options, files);
    // Comes after every input and output has been registered and before the search, so a conflict
    // between files is reported without waiting for the calibration.
    files.check(options.force);
    using Clock = std::chrono::steady_clock;
    // Started before the plug-in is opened, so the time in the summary includes reading the photos
    // and finding the boards.
    const Clock::time_point start = Clock::now();

    const Plugin plugin = openPlugin(options);
    const bool profile = options.target == FilterKind::Profile;
    Filter filter = profile ? plugin.create(FilterKind::Profile) : createDistortionFilter(plugin);
    const std::string board = std::to_string(options.boardColumns) + "x" + std::to_string(options.boardRows);
    std::vector<std::string> skipped;
    const std::vector<CalibrationPhoto> photos = photosWithBoards(options, filter, board, skipped);
    // Photos without a board are already gone from the list, so their size does not matter; the
    // first photo with a board sets the size for the others.
    if (profile)
        for (const CalibrationPhoto& photo : photos)
            if (photo.picture.width != photos[0].picture.width || photo.picture.height != photos[0].picture.height)
                throw ToolError(photo.name + " is not of the first photo's size: the Lens Profile filter's calibration "
                                             "takes photos of one size");

    size_t corners = 0;
    for (const CalibrationPhoto& photo : photos) corners += photo.corners.foundCount();
    progressLine(std::string(profile ? "searching K1, K2" : "searching Strength " + std::to_string(strengthLowest) +
                                                               " ... " + std::to_string(strengthHighest)) +
                 " and the offsets on " + std::to_string(corners) + " corners of " + std::to_string(photos.size()) +
                 (photos.size() == 1 ? " photo" : " photos"));
    // Both results are declared outside the branches because found.after points into whichever one
    // is filled, and it is used until the comparison picture is drawn.
    CalibrationResult result;
    ProfileCalibrationResult profileResult;
    Found found;
    size_t filterRuns;
    if (profile) {
        // Passed as a callback, progressLine loses its default argument, so the search states for
        // each message whether it is passing.
        profileResult = calibrateProfile(filter, photos, progressLine);
        found = foundOf(profileResult);
        filterRuns = profileResult.filterRuns;
    } else {
        result = calibrate(filter, photos, progressLine);
        found = foundOf(filter, result);
        filterRuns = result.filterRuns;
    }
    // With no distances the mean and RMS describe nothing, and zeros could pass for a perfect
    // result; stopping here keeps them out of the report and the files.
    if (found.after->straightness.distances == 0)
        throw ToolError("the boards were not found again in the filter's output at " + found.setting);
    const std::vector<PhotoFigures> each = photoFigures(photos, *found.after);
    // With the JSON or the state text on standard output, the report goes beside it.
    const bool outputOnStandardOutput =
        options.json == "-" || (!options.filters.empty() && options.filters[0].saveStatePath == "-");
    printCalibration(outputOnStandardOutput ? stderr : stdout, filter, found, each, board);
    // Standard output may be buffered when it is not a terminal; flushing puts the report out
    // ahead of the closing summary on standard error.
    std::fflush(stdout);

    // Both files appear together, and only when everything has succeeded.
    if (profile) {
        // The filter object itself is used from here on: saveStates gets its state from it and
        // boardComparison runs it. It is therefore set to the result explicitly, whatever setting
        // the search tried last.
        setProfile(filter, profileResult.lens);
    } else {
        setLens(filter, result.setting);
    }
    std::vector<std::unique_ptr<OutputFile>> outputs;
    saveStates({&filter}, options, outputs);
    if (!options.json.empty()) {
        CalibrationJson json;
        json.members.emplace_back("tool", jsonText(std::string("optifix calibrate ") + OPTIFIX_VERSION));
        std::string list;
        for (const std::string& path : skipped) list += (list.empty() ? "" : ", ") + jsonText(path);
        json.members.emplace_back("skipped", "[" + list + "]");
        // The member's name tells a reader of the JSON which settings to expect inside: Strength
        // and offsets under "distortion", the lens's own members under "profile".
        json.members.emplace_back(profile ? "profile" : "distortion", distortionJson(filter, found, each, options));
        // The closest OpenCV and FFmpeg coefficients of the distortion setting, for those tools.
        if (!profile)
            json.members.emplace_back("equivalents", lens::equivalentsJson(plugin, result.setting,
                                                                           photos[0].picture.width,
                                                                           photos[0].picture.height));
        outputs.push_back(std::make_unique<OutputFile>(options.json));
        const std::string text = json.text();
        std::fwrite(text.data(), 1, text.size(), outputs.back()->stream());
    }
    if (!options.compare.empty()) {
        outputs.push_back(std::make_unique<OutputFile>(options.compare));
        // Index 0 on both sides: the corners found again belong to the same photo, the first one
        // in which a board was found.
        writePng(boardComparison(filter, photos[0], found.after->corners[0], found.setting),
                 outputs.back()->stream(), options.compare);
    }
    commitAll(outputs);

    char summary[160];
    std::snprintf(summary, sizeof summary, "%zu settings tried on the filter's output; %.2f s", filterRuns,
                  std::chrono::duration<double>(Clock::now() - start).count());
    // Not passing, so it replaces any progress message still on the terminal and ends with a
    // newline.
    progressLine(summary);
    return EXIT_OK;
}
#else
// Stands in when OpenCV is not built in, so calibrateFromPhotos compiles either way. Only the
// chessboard calibration ends here; --flat-field is sent to calibrateFlatField before this is
// reached.
int calibrateLens(const Options&)
{
    throw ToolError("this optifix was built without OpenCV, which calibrate needs to find chessboards: install it "
                    "(Debian libopencv-dev, or scripts/ensure-deps.sh tools) and build again");
}
#endif

// The command's entry point. The contradictory pair of options is refused first, because the flat
// field branch below does not look at the target and would silently ignore it.
int calibrateFromPhotos(const Options& options)
{
    if (options.flatField && options.target == FilterKind::Profile)
        throw usageError("--flat-field finds the vignetting filter's setting, not the Lens Profile filter's");
    if (options.flatField) return calibrateFlatField(options);
    return calibrateLens(options);
}

}  // namespace

// A const object at namespace scope is local to its source file by default; extern makes this one
// visible to the code that looks commands up. The second value names the groups of options the
// command accepts, and the last is the function that runs it.
extern const Command calibrateCommand = {
    "calibrate", COMMON | BOARD | COMPARE | SAVE_STATE | OUTPUTS | THREADS | FLAT_FIELD | JSON | TARGET,
    "find the distortion filter's setting for a lens from photographs\n"
    "            of a chessboard (--flat-field: vignetting from photographs of an\n"
    "            evenly lit surface)",
    "usage: optifix calibrate [--filter ID] [--board COLSxROWS] [--save-state FILE]\n"
    "                         [--compare FILE] [--json FILE] PHOTO...\n"
    "Finds the Strength and the XOffset and YOffset of the lens distortion filter that\n"
    "make a printed chessboard's rows and columns straightest, from photographs taken\n"
    "through the lens (PNG or JPEG, best a dozen, the board in different places and\n"
    "covering the corners of the picture). It finds the board's inner corners in each\n"
    "photograph, searches every Strength the settings dialog offers (-64 ... 128: barrel\n"
    "and pincushion) and offsets in -0.5 ... 0.5, and measures the result on the\n"
    "filter's own output: it corrects the photographs with the plug-in and finds the\n"
    "corners again. It prints the setting and the straightness before and after: the\n"
    "mean, the root mean square (RMS) and the largest distance of the corners from the\n"
    "best-fitting straight line of their row or column, in pixels, over all photographs\n"
    "and for each (its corners, before, after); a photograph whose RMS after is more\n"
    "than twice the median is flagged. Photographs without the board are named and\n"
    "skipped.\n"
    "With --filter profile it finds the Lens Profile filter's K1, K2, XOffset and\n"
    "YOffset the same way (photographs of one size), at Framing 2, Scale 1 and Focal at\n"
    "the half diagonal over the half shorter side: straight lines do not tell the focal\n"
    "length, and with it K1 and K2 are the relative displacements at the frame's corners.\n"
    "  --filter ID        the filter to calibrate: distortion (default) or profile\n"
    "  --board COLSxROWS  inner corners of the board along a row and along a column\n"
    "                     (default 9x6: a board of 10 x 7 squares)\n"
    "  --save-state FILE  write the filter's state text at that setting, for\n"
    "                     optifix apply --state FILE or a host's loadState\n"
    "  --compare FILE     write the first photograph with a board before and after the\n"
    "                     correction side by side, the board's rows and columns drawn as\n"
    "                     the straight lines fitted through their corners (PNG)\n"
    "  --json FILE        write the setting, every figure, each photograph's, the board\n"
    "                     and the command line that applies the correction, as JSON\n"
    "                     (- for standard output; the report then goes to standard error)\n"
    "  Progress goes to standard error.\n"
    "\n"
    "usage: optifix calibrate --flat-field [--save-state FILE] [--json FILE] PHOTO...\n"
    "Finds the vignetting filter's Amount, Power and offsets from photographs of an\n"
    "evenly lit plain surface (a white wall, a sheet of paper, an opal diffuser) taken\n"
    "through the lens, all of one size and not saturated. Each photo's brightness is\n"
    "taken in blocks by their median, so dust and small marks do not count; blocks far\n"
    "off the fit are set aside, and a gentle linear gradient of the light is fitted\n"
    "beside the fall-off and left out of the setting. It prints the field's spread\n"
    "before and after the filter (lowest and highest over the level at the centre).\n"
    "  --flat-field       the vignetting filter's setting from such photographs\n"
    "  --save-state FILE  write the vignetting filter's state text at that setting\n"
    "  --json FILE        write the result as JSON (- for standard output)\n",
    calibrateFromPhotos};

}  // namespace optifix::tool
