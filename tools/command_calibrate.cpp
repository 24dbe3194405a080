// optifix calibrate: the distortion filter's setting for a lens, from photographs of a
// chessboard.
#include <chrono>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#ifdef OPTIFIX_HAVE_OPENCV
#include "tools/calibration.h"
#endif
#include "tools/command.h"
#include "tools/pictures.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

#ifdef OPTIFIX_HAVE_OPENCV
// A passing message shows on a terminal only, and the next message replaces it.
void progressLine(const std::string& message, bool passing = false)
{
    static const bool terminal = isatty(STDERR_FILENO);
    static bool shown = false;
    if (passing && !terminal) return;
    if (shown) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, passing ? "optifix calibrate: %s" : "optifix calibrate: %s\n", message.c_str());
    shown = passing;
}

std::string figures(const Straightness& s)
{
    char text[96];
    std::snprintf(text, sizeof text, "mean %.3f px, largest %.3f px", s.mean, s.largest);
    return text;
}

std::string settingArguments(const LensSetting& s)
{
    return "Strength=" + std::to_string(s.strength) + " XOffset=" + offsetText(s.xOffset) +
           " YOffset=" + offsetText(s.yOffset);
}

// Every file must be a picture (a wrong name is a mistake to stop for); a picture
// without the board is named and skipped.
std::vector<CalibrationPhoto> photosWithBoards(const Options& options, const Filter& filter, const std::string& board)
{
    std::vector<CalibrationPhoto> photos;
    for (const std::string& path : options.operands) {
        const Image image = readImage(path);
        if (!filter.accepts(PixelFormat::Y800, image.width, image.height))
            throw ToolError(filter.name() + " does not take frames of " + std::to_string(image.width) + " x " +
                            std::to_string(image.height) + " pixels (" + path + ")");
        CalibrationPhoto photo;
        photo.name = path;
        photo.picture = greyOf(image);
        if (!findBoard(photo.picture, options.boardColumns, options.boardRows, photo.corners)) {
            progressLine(path + ": no chessboard of " + board + " inner corners found; skipped");
            continue;
        }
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

void printCalibration(const Filter& filter, const CalibrationResult& result, size_t photos, const std::string& board)
{
    const LensSetting& setting = result.setting;
    size_t foundAgain = 0;
    for (const BoardCorners& c : result.after.corners) foundAgain += c.foundCount();
    const size_t corners = result.after.expected + result.after.outside;  // every corner found in the photos
    std::printf("%s: %s\n", filter.name().c_str(), settingArguments(setting).c_str());
    std::printf("from %zu %s of a %s chessboard; distance of the corners from the straight line of their row or "
                "column:\n",
                photos, photos == 1 ? "photo" : "photos", board.c_str());
    std::printf("  before: %s (%zu corners)\n", figures(result.before).c_str(), corners);
    std::printf("  after:  %s (%zu corners found again in the filter's output",
                figures(result.after.straightness).c_str(), foundAgain);
    if (result.after.outside > 0) std::printf("; %zu moved out of the picture or to its edge", result.after.outside);
    if (result.after.expected > foundAgain) std::printf("; %zu not found again", result.after.expected - foundAgain);
    std::printf(")\n");
    if (setting.strength == strengthLowest || setting.strength == strengthHighest ||
        std::fabs(setting.xOffset) >= offsetLimit || std::fabs(setting.yOffset) >= offsetLimit)
        std::printf("note: the setting is at the end of the range the settings dialog offers\n");
    // By the fixed id, so that the line works in any session's language.
    std::printf("optifix apply --filter %s --set Strength=%d --set XOffset=%s --set YOffset=%s IN OUT\n",
                host::filterId(filter.kind()), int(setting.strength), offsetText(setting.xOffset).c_str(),
                offsetText(setting.yOffset).c_str());
}

// The photo before and after the filter (set to the result), side by side, each with
// its board's lines: the corners found in the photo, and those found again after.
Image boardComparison(Filter& filter, const CalibrationPhoto& photo, const BoardCorners& after,
                      const LensSetting& setting)
{
    const Image source = readImage(photo.name);
    Image before;
    before.format = PixelFormat::RGB24;
    before.width = source.width;
    before.height = source.height;
    before.pixels.resize(before.rowBytes() * size_t(before.height));
    const bool colour = source.format == PixelFormat::RGB24 || source.format == PixelFormat::RGB32;
    for (size_t i = 0; i < photo.picture.pixels.size(); ++i)
        for (size_t c = 0; c < 3; ++c)
            before.pixels[3 * i + c] =
                colour ? source.pixels[i * size_t(bytesPerPixel(source.format)) + c] : photo.picture.pixels[i];
    Image corrected = before;
    filter.process(PixelFormat::RGB24, before.width, before.height, before.pixels.data(), corrected.pixels.data());
    drawBoardLines(before, photo.corners);
    drawBoardLines(corrected, after);
    const std::string name = shownName(photo.name);
    return sideBySide(before, "before: " + name + ", " + figures(straightness(photo.corners)), corrected,
                      "after: " + settingArguments(setting) + ", " + figures(straightness(after)));
}

int calibrateLens(const Options& options)
{
    if (options.operands.empty()) throw usageError("optifix calibrate needs at least one PHOTO (optifix calibrate --help)");
    if (!options.compare.empty()) checkPictureName(options, options.compare, "the comparison");
    RunFiles files;
    for (const std::string& photo : options.operands) files.input(photo);
    if (!options.compare.empty()) files.output(options.compare, OutputKind::Picture, "the comparison");
    addStateFiles(options, files);
    files.check(options.force);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();

    const Plugin plugin = openPlugin(options);
    Filter filter = createDistortionFilter(plugin);
    const std::string board = std::to_string(options.boardColumns) + "x" + std::to_string(options.boardRows);
    const std::vector<CalibrationPhoto> photos = photosWithBoards(options, filter, board);

    size_t corners = 0;
    for (const CalibrationPhoto& photo : photos) corners += photo.corners.foundCount();
    progressLine("searching Strength " + std::to_string(strengthLowest) + " ... " + std::to_string(strengthHighest) +
                 " and the offsets on " + std::to_string(corners) + " corners of " + std::to_string(photos.size()) +
                 (photos.size() == 1 ? " photo" : " photos"));
    const CalibrationResult result = calibrate(filter, photos, progressLine);
    if (result.after.straightness.distances == 0)
        throw ToolError("the boards were not found again in the filter's output at " +
                        settingArguments(result.setting));
    printCalibration(filter, result, photos.size(), board);

    // Both files appear together, and only when everything has succeeded.
    setLens(filter, result.setting);
    std::vector<std::unique_ptr<OutputFile>> outputs;
    saveStates({&filter}, options, outputs);
    if (!options.compare.empty()) {
        outputs.push_back(std::make_unique<OutputFile>(options.compare));
        writePng(boardComparison(filter, photos[0], result.after.corners[0], result.setting),
                 outputs.back()->stream(), options.compare);
    }
    commitAll(outputs);

    char summary[160];
    std::snprintf(summary, sizeof summary, "%zu settings tried on the filter's output; %.2f s", result.filterRuns,
                  std::chrono::duration<double>(Clock::now() - start).count());
    progressLine(summary);
    return EXIT_OK;
}
#else
int calibrateLens(const Options&)
{
    throw ToolError("this optifix was built without OpenCV, which calibrate needs to find chessboards: install it "
                    "(Debian libopencv-dev, or scripts/ensure-deps.sh tools) and build again");
}
#endif

}  // namespace

extern const Command calibrateCommand = {
    "calibrate", COMMON | BOARD | COMPARE | SAVE_STATE | OUTPUTS,
    "find the distortion filter's setting for a lens from photographs\n"
    "            of a chessboard",
    "usage: optifix calibrate [--board COLSxROWS] [--save-state FILE] [--compare FILE]\n"
    "                         PHOTO...\n"
    "Finds the Strength and the XOffset and YOffset of the lens distortion filter that\n"
    "make a printed chessboard's rows and columns straightest, from photographs taken\n"
    "through the lens (PNG or JPEG, best a dozen, the board in different places and\n"
    "covering the corners of the picture). It finds the board's inner corners in each\n"
    "photograph, searches every Strength the settings dialog offers (-64 ... 128: barrel\n"
    "and pincushion) and offsets in -0.5 ... 0.5, and measures the result on the\n"
    "filter's own output: it corrects the photographs with the plug-in and finds the\n"
    "corners again. It prints the setting and the straightness before and after: the\n"
    "mean and the largest distance of the corners from the best-fitting straight line\n"
    "of their row or column. Photographs without the board are named and skipped.\n"
    "  --board COLSxROWS  inner corners of the board along a row and along a column\n"
    "                     (default 9x6: a board of 10 x 7 squares)\n"
    "  --save-state FILE  write the filter's state text at that setting, for\n"
    "                     optifix apply --state FILE or a host's loadState\n"
    "  --compare FILE     write the first photograph with a board before and after the\n"
    "                     correction side by side, the board's rows and columns drawn as\n"
    "                     the straight lines fitted through their corners (PNG)\n"
    "  Progress goes to standard error.\n",
    calibrateLens};

}  // namespace optifix::tool
