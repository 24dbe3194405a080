// optifix: runs the filters of a plug-in file on pictures and on raw video, through the
// calls a host makes (host/host_calls.h).
//
//   optifix filters [--plugin FILE]
//   optifix apply --filter NAME [--set PARAM=VALUE]... IN.png|IN.jpg OUT.png
//   optifix stream --filter NAME --size WxH --format FORMAT < frames > frames
//   optifix chart [--size WxH] [--vignette AMOUNT] OUT.png
//   optifix calibrate [--board COLSxROWS] [--save-state FILE] [--compare FILE] PHOTO...
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef OPTIFIX_HAVE_OPENCV
#include "tools/calibration.h"
#endif
#include "tools/filter_chain.h"
#include "tools/lens/lens_commands.h"
#include "tools/output_file.h"
#include "tools/pictures.h"
#include "tools/text.h"
#include "tools/tool_error.h"

namespace optifix::tool {
namespace {

const char* const version = "1.0.0";

const char* const overview =
    "usage: optifix COMMAND [OPTIONS]\n"
    "Runs the filters of a lens-correction plug-in file on pictures and on raw video,\n"
    "driving the plug-in only as a host does.\n"
    "\n"
    "commands:\n"
    "  filters   list the filters with their parameters, kinds and current values\n"
    "  apply     correct a PNG or JPEG picture, write a PNG\n"
    "  stream    correct raw frames from standard input to standard output\n"
    "  chart     draw a test chart darkened towards its corners\n"
    "  calibrate find the distortion filter's setting for a lens from photographs\n"
    "            of a chessboard (--flat-field: vignetting from photos of an\n"
    "            evenly lit surface)\n"
    "  fit       the filters' settings closest to an OpenCV calibration file or a\n"
    "            lensfun lens profile\n"
    "  lenses    the lenses of the lensfun database that match a name\n"
    "\n"
    "optifix COMMAND --help describes each; optifix --version prints the version.\n"
    "Exit status: 0 done, 1 failed (a file, a name or a value was not right), 2 the\n"
    "command line is malformed.\n";

const char* const commonHelp =
    "  --plugin FILE     the plug-in file (default: Optifix_64.ftf beside optifix)\n"
    "  --language CODE   the plug-in's user-interface language, e.g. en, de, fr, ja, ru\n"
    "                    (default: the session's, from LANGUAGE, LC_ALL, LC_MESSAGES or\n"
    "                    LANG); filter names and some parameter names depend on it\n";

const char* const filterHelp =
    "  --filter NAME     a filter by display name, without regard to case; may be given\n"
    "                    more than once: the filters run in that order, and the options\n"
    "                    below apply to the --filter before them\n"
    "  --state FILE      load a saved state text into the filter (before any --set)\n"
    "  --set PARAM=VALUE set a parameter (name without regard to case); the plug-in\n"
    "                    converts the text (Booleans: true, false or a number)\n"
    "  --save-state FILE write the filter's resulting state text\n";

const char* const filtersHelp =
    "usage: optifix filters [--plugin FILE] [--language CODE]\n"
    "Lists each filter of the plug-in with the frame formats it takes and its\n"
    "parameters: name, kind and the value a new filter object has.\n";

const char* const applyHelp =
    "usage: optifix apply --filter NAME [--set PARAM=VALUE]... [--state FILE]\n"
    "                     [--save-state FILE] [--compare FILE] IN OUT\n"
    "Corrects the picture IN (PNG or JPEG) and writes the result to OUT (PNG).\n"
    "  8-bit grey PNG and grey JPEG run as Y800 frames, 16-bit grey PNG as Y16 (and\n"
    "  come out as 16-bit PNG), RGB PNG and colour JPEG as RGB24, RGBA PNG as RGB32.\n"
    "  Colour bytes go to the plug-in in the file's order, R, G, B: the filters treat\n"
    "  every colour channel alike. The alpha of an RGBA picture is not filtered: each\n"
    "  pixel keeps its alpha from IN.\n"
    "  --compare FILE    also write IN and the result side by side, labelled, as PNG\n";

const char* const streamHelp =
    "usage: optifix stream --filter NAME --size WxH --format Y800|Y16|RGB24|RGB32\n"
    "                      [--set PARAM=VALUE]... [--state FILE] [--save-state FILE]\n"
    "Reads raw frames of that size and format from standard input and writes the\n"
    "corrected frames to standard output, e.g.\n"
    "  ffmpeg -i in.mp4 -f rawvideo -pix_fmt bgr24 - |\n"
    "    optifix stream --filter vignetting --size 1920x1080 --format RGB24 |\n"
    "    ffmpeg -f rawvideo -pix_fmt bgr24 -s 1920x1080 -r 25 -i - out.mp4\n"
    "  Frames are rows packed without padding, top row first; Y16 samples are\n"
    "  little-endian (ffmpeg's gray16le); RGB24 and RGB32 bytes go to the plug-in as\n"
    "  they come (the filters treat every colour byte alike), and the fourth byte of\n"
    "  each RGB32 pixel is passed through unchanged. Progress goes to standard error\n"
    "  when that is a terminal, a summary line at the end. A last frame cut short is\n"
    "  an error; the complete frames before it are written.\n";

const char* const chartHelp =
    "usage: optifix chart [--size WxH] [--vignette AMOUNT] OUT\n"
    "Draws an RGB test chart (a grey field with a grid and colour patches) whose\n"
    "brightness falls towards the corners as through a lens (cos^4), and writes it\n"
    "as PNG.\n"
    "  --size WxH         default 640x480\n"
    "  --vignette AMOUNT  how much darker the corners are than the centre, 0 ... 0.95\n"
    "                     (default 0.5: half as bright; 0: evenly lit)\n";

const char* const calibrateHelp =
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
    "  --flat-field       the vignetting filter's setting from photographs of an evenly\n"
    "                     lit surface instead (optifix calibrate --flat-field --help)\n"
    "  Progress goes to standard error.\n";

// ---- The command line ----------------------------------------------------------------

struct FilterRequest {
    std::string name;
    std::string statePath;
    std::string saveStatePath;
    std::vector<std::pair<std::string, std::string>> settings;
};

struct Options {
    std::string plugin;
    std::string language;
    std::vector<FilterRequest> filters;
    std::string compare;
    bool haveSize = false;
    int32_t width = 0, height = 0;
    bool haveFormat = false;
    PixelFormat format = PixelFormat::Y800;
    bool haveVignette = false;
    double vignette = 0.5;
    int32_t boardColumns = 9, boardRows = 6;
    std::string saveState;
    std::vector<std::string> operands;
    bool help = false;
};

bool parseSize(const std::string& text, int32_t& width, int32_t& height)
{
    unsigned long w = 0, h = 0;
    char x = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%lu%c%lu%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X')) return false;
    if (text.find_first_not_of("0123456789xX") != std::string::npos) return false;
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || uint64_t(w) * h * 4 > 0x7FFFFFFFu) return false;
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

// Which options each command takes.
enum OptionSet { COMMON = 1, FILTERS = 2, COMPARE = 4, SIZE = 8, FORMAT = 16, VIGNETTE = 32, BOARD = 64 };

Options parseOptions(const std::string& command, int argc, char** argv, unsigned accepted)
{
    Options options;
    bool operandsOnly = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (operandsOnly || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            options.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        if (arg == "--help") {
            options.help = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        const size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            inlineValue = true;
        }
        auto takeValue = [&]() {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw usageError(arg + " needs a value (optifix " + command + " --help)");
            return std::string(argv[++i]);
        };
        auto currentFilter = [&]() -> FilterRequest& {
            if (options.filters.empty()) throw usageError(arg + " must follow the --filter it is for");
            return options.filters.back();
        };
        if ((accepted & COMMON) && arg == "--plugin") {
            options.plugin = takeValue();
        } else if ((accepted & COMMON) && arg == "--language") {
            options.language = takeValue();
        } else if ((accepted & FILTERS) && arg == "--filter") {
            options.filters.push_back(FilterRequest{takeValue(), {}, {}, {}});
        } else if ((accepted & FILTERS) && arg == "--set") {
            const std::string setting = takeValue();
            const size_t at = setting.find('=');
            if (at == std::string::npos || at == 0)
                throw usageError("--set " + setting + ": write it as PARAM=VALUE");
            currentFilter().settings.emplace_back(setting.substr(0, at), setting.substr(at + 1));
        } else if ((accepted & FILTERS) && arg == "--state") {
            currentFilter().statePath = takeValue();
        } else if ((accepted & FILTERS) && arg == "--save-state") {
            currentFilter().saveStatePath = takeValue();
        } else if ((accepted & COMPARE) && arg == "--compare") {
            options.compare = takeValue();
        } else if ((accepted & SIZE) && arg == "--size") {
            const std::string size = takeValue();
            if (!parseSize(size, options.width, options.height))
                throw usageError("--size " + size + ": write it as WIDTHxHEIGHT, e.g. 1920x1080");
            options.haveSize = true;
        } else if ((accepted & FORMAT) && arg == "--format") {
            const std::string format = takeValue();
            if (!parseFormat(format, options.format))
                throw usageError("--format " + format + ": one of Y800, Y16, RGB24, RGB32");
            options.haveFormat = true;
        } else if ((accepted & VIGNETTE) && arg == "--vignette") {
            const std::string amount = takeValue();
            char* end = nullptr;
            options.vignette = std::strtod(amount.c_str(), &end);
            if (amount.empty() || *end || !(options.vignette >= 0 && options.vignette <= 0.95))
                throw usageError("--vignette " + amount + ": a number from 0 to 0.95");
            options.haveVignette = true;
        } else if ((accepted & BOARD) && arg == "--board") {
            const std::string board = takeValue();
            if (!parseSize(board, options.boardColumns, options.boardRows) || options.boardColumns < 3 ||
                options.boardRows < 3 || options.boardColumns > 1000 || options.boardRows > 1000)
                throw usageError("--board " + board +
                                 ": write it as COLUMNSxROWS, the inner corners along a row and along a column, "
                                 "at least 3 each, e.g. 9x6");
        } else if ((accepted & BOARD) && arg == "--save-state") {
            options.saveState = takeValue();
        } else {
            throw usageError("optifix " + command + " has no option " + arg + " (optifix " + command + " --help)");
        }
    }
    return options;
}

std::string defaultPlugin()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "Optifix_64.ftf";
    std::string path(self, size_t(length));
    return path.substr(0, path.rfind('/') + 1) + "Optifix_64.ftf";
}

bool endsWithPng(const std::string& path)
{
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

// `text` followed by spaces up to `width` characters (UTF-8 counted by characters).
std::string padded(const std::string& text, size_t width)
{
    size_t characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    return text + std::string(characters < width ? width - characters : 0, ' ');
}

void warn(const std::string& message)
{
    std::fprintf(stderr, "optifix: %s\n", message.c_str());
}

// Creates the filters, loads their states and applies their settings, in the order
// given. Returns the chain and, for labels, what was asked of each filter.
FilterChain buildChain(const Plugin& plugin, const Options& options, std::string& description)
{
    FilterChain chain;
    for (const FilterRequest& request : options.filters) {
        Filter filter = plugin.create(request.name);
        std::string text = filter.displayName();
        if (!request.statePath.empty()) {
            const std::string state = readTextFile(request.statePath);
            for (const std::string& warning : filter.loadState(state))
                warn("warning: " + request.statePath + ": " + warning);
            text += " (state " + request.statePath.substr(request.statePath.rfind('/') + 1) + ")";
        }
        for (const auto& [name, value] : request.settings) {
            const std::string note = filter.set(name, value);
            if (!note.empty()) warn("note: " + note);
            text += " " + name + "=" + value;
        }
        description += (description.empty() ? "" : " + ") + text;
        chain.add(std::move(filter));
    }
    return chain;
}

// State files go through OutputFiles that the caller commits with its other outputs.
void saveStates(FilterChain& chain, const Options& options, std::vector<std::unique_ptr<OutputFile>>& outputs)
{
    for (size_t i = 0; i < options.filters.size(); ++i) {
        if (options.filters[i].saveStatePath.empty()) continue;
        const std::string text = chain.filters()[i].saveState();
        outputs.push_back(std::make_unique<OutputFile>(options.filters[i].saveStatePath));
        std::fwrite(text.data(), 1, text.size(), outputs.back()->stream());
    }
}

// ---- Commands -------------------------------------------------------------------------

int listFilters(const Options& options)
{
    if (!options.operands.empty()) throw usageError("optifix filters takes no operands");
    Plugin plugin(options.plugin.empty() ? defaultPlugin() : options.plugin, options.language);
    std::printf("%s (interface version %d)\n", plugin.path().c_str(), int(plugin.interfaceVersion()));
    for (const std::string& name : plugin.filterNames()) {
        Filter filter = plugin.create(name);
        std::printf("\n%s\n  formats:", name.c_str());
        for (PixelFormat format : {PixelFormat::Y800, PixelFormat::Y16, PixelFormat::RGB24, PixelFormat::RGB32})
            if (filter.accepts(format, 640, 480)) std::printf(" %s", formatName(format));
        std::printf("\n");
        for (const Parameter& parameter : filter.parameters())
            std::printf("  %s %-8s %s\n", padded(toUtf8(parameter.name), 24).c_str(), parameter.typeName.c_str(),
                        filter.valueText(parameter).c_str());
    }
    return EXIT_OK;
}

int applyFilters(const Options& options)
{
    if (options.operands.size() != 2) throw usageError("optifix apply needs IN and OUT (optifix apply --help)");
    if (options.filters.empty()) throw usageError("optifix apply needs at least one --filter");
    const std::string& in = options.operands[0];
    const std::string& out = options.operands[1];
    if (!endsWithPng(out)) throw usageError(out + ": the result is written as PNG; name it .png");
    if (!options.compare.empty() && !endsWithPng(options.compare))
        throw usageError(options.compare + ": the comparison is written as PNG; name it .png");

    Plugin plugin(options.plugin.empty() ? defaultPlugin() : options.plugin, options.language);
    std::string description;
    FilterChain chain = buildChain(plugin, options, description);
    const Image source = readImage(in);
    chain.checkAccepts(source.format, source.width, source.height);
    Image result = source;
    chain.run(source.format, source.width, source.height, source.pixels.data(), result.pixels.data());

    // Every output is complete in its temporary file before any of them replaces a file.
    std::vector<std::unique_ptr<OutputFile>> outputs;
    outputs.push_back(std::make_unique<OutputFile>(out));
    writePng(result, outputs.back()->stream(), out);
    if (!options.compare.empty()) {
        outputs.push_back(std::make_unique<OutputFile>(options.compare));
        const std::string inName = in.substr(in.rfind('/') + 1);
        writePng(sideBySide(source, "before: " + inName, result, "after: " + description),
                 outputs.back()->stream(), options.compare);
    }
    saveStates(chain, options, outputs);
    for (auto& output : outputs) output->finish();
    for (auto& output : outputs) output->commit();
    return EXIT_OK;
}

// Reads up to `size` bytes; fewer only at the end of the input.
size_t readFully(int fd, uint8_t* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, buffer + done, size - done);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw ToolError(std::string("cannot read standard input: ") + std::strerror(errno));
        }
        done += size_t(got);
    }
    return done;
}

void writeFully(int fd, const uint8_t* buffer, size_t size, uint64_t framesWritten)
{
    while (size > 0) {
        const ssize_t put = write(fd, buffer, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw ToolError(std::string("cannot write standard output after ") + std::to_string(framesWritten) +
                            " frames: " + std::strerror(errno));
        }
        buffer += put;
        size -= size_t(put);
    }
}

int streamFrames(const Options& options)
{
    if (!options.operands.empty())
        throw usageError("optifix stream reads standard input and writes standard output; it takes no files");
    if (options.filters.empty()) throw usageError("optifix stream needs at least one --filter");
    if (!options.haveSize) throw usageError("optifix stream needs --size WxH");
    if (!options.haveFormat) throw usageError("optifix stream needs --format Y800|Y16|RGB24|RGB32");
    if (isatty(STDOUT_FILENO)) throw usageError("optifix stream writes raw frames: send standard output to a pipe or a file");

    Plugin plugin(options.plugin.empty() ? defaultPlugin() : options.plugin, options.language);
    std::string description;
    FilterChain chain = buildChain(plugin, options, description);
    chain.checkAccepts(options.format, options.width, options.height);

    const size_t frameBytes = size_t(options.width) * size_t(options.height) * size_t(bytesPerPixel(options.format));
    std::vector<uint8_t> source(frameBytes), result(frameBytes);
    // Pipes hold 64 KiB by default: a frame then crosses in dozens of handovers between
    // the processes. Ask for room for a whole frame (the system caps it; no harm if not).
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat s;
        if (fstat(fd, &s) == 0 && S_ISFIFO(s.st_mode)) fcntl(fd, F_SETPIPE_SZ, int(std::min<size_t>(frameBytes, 1 << 20)));
    }
    const bool showProgress = isatty(STDERR_FILENO);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastProgress = start;
    uint64_t frames = 0;
    auto rate = [&](Clock::time_point now) {
        const double seconds = std::chrono::duration<double>(now - start).count();
        return seconds > 0 ? double(frames) / seconds : 0.0;
    };

    size_t got;
    while ((got = readFully(STDIN_FILENO, source.data(), frameBytes)) == frameBytes) {
        chain.run(options.format, options.width, options.height, source.data(), result.data());
        writeFully(STDOUT_FILENO, result.data(), frameBytes, frames);
        ++frames;
        if (showProgress) {
            const Clock::time_point now = Clock::now();
            if (now - lastProgress >= std::chrono::milliseconds(500)) {
                std::fprintf(stderr, "\roptifix stream: %llu frames, %.1f frames/s ", (unsigned long long)frames,
                             rate(now));
                lastProgress = now;
            }
        }
    }
    const Clock::time_point end = Clock::now();
    if (showProgress) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "optifix stream: %llu frames of %dx%d %s through %s in %.2f s, %.1f frames per second\n",
                 (unsigned long long)frames, int(options.width), int(options.height), formatName(options.format),
                 description.c_str(), std::chrono::duration<double>(end - start).count(), rate(end));
    if (got != 0)
        throw ToolError("the input ended " + std::to_string(got) + " bytes into frame " + std::to_string(frames + 1) +
                        " (a " + std::to_string(options.width) + "x" + std::to_string(options.height) + " " +
                        formatName(options.format) + " frame is " + std::to_string(frameBytes) +
                        " bytes); the " + std::to_string(frames) + " complete frames were written");

    std::vector<std::unique_ptr<OutputFile>> outputs;
    saveStates(chain, options, outputs);
    for (auto& output : outputs) output->finish();
    for (auto& output : outputs) output->commit();
    return EXIT_OK;
}

int drawChartCommand(const Options& options)
{
    if (options.operands.size() != 1) throw usageError("optifix chart needs OUT (optifix chart --help)");
    const std::string& out = options.operands[0];
    if (!endsWithPng(out)) throw usageError(out + ": the chart is written as PNG; name it .png");
    const Image chart = drawChart(options.haveSize ? options.width : 640, options.haveSize ? options.height : 480,
                                  options.vignette);
    OutputFile file(out);
    writePng(chart, file.stream(), out);
    file.commit();
    return EXIT_OK;
}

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
            throw ToolError(filter.displayName() + " does not take frames of " + std::to_string(image.width) + " x " +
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
    std::printf("%s: %s\n", filter.displayName().c_str(), settingArguments(setting).c_str());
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
    std::printf("optifix apply --filter \"%s\" --set Strength=%d --set XOffset=%s --set YOffset=%s IN OUT\n",
                filter.displayName().c_str(), int(setting.strength), offsetText(setting.xOffset).c_str(),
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
    const std::string name = photo.name.substr(photo.name.rfind('/') + 1);
    return sideBySide(before, "before: " + name + ", " + figures(straightness(photo.corners)), corrected,
                      "after: " + settingArguments(setting) + ", " + figures(straightness(after)));
}

int calibrateLens(const Options& options)
{
    if (options.operands.empty()) throw usageError("optifix calibrate needs at least one PHOTO (optifix calibrate --help)");
    if (!options.compare.empty() && !endsWithPng(options.compare))
        throw usageError(options.compare + ": the comparison is written as PNG; name it .png");
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();

    Plugin plugin(options.plugin.empty() ? defaultPlugin() : options.plugin, options.language);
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
    filter.set("Strength", std::to_string(result.setting.strength));
    filter.set("XOffset", offsetText(result.setting.xOffset));
    filter.set("YOffset", offsetText(result.setting.yOffset));
    std::vector<std::unique_ptr<OutputFile>> outputs;
    if (!options.saveState.empty()) {
        const std::string text = filter.saveState();
        outputs.push_back(std::make_unique<OutputFile>(options.saveState));
        std::fwrite(text.data(), 1, text.size(), outputs.back()->stream());
    }
    if (!options.compare.empty()) {
        outputs.push_back(std::make_unique<OutputFile>(options.compare));
        writePng(boardComparison(filter, photos[0], result.after.corners[0], result.setting),
                 outputs.back()->stream(), options.compare);
    }
    for (auto& output : outputs) output->finish();
    for (auto& output : outputs) output->commit();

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

int run(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(overview, stderr);
        return EXIT_USAGE;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(overview, stdout);
        return EXIT_OK;
    }
    if (command == "--version") {
        std::printf("optifix %s\n", version);
        return EXIT_OK;
    }
    if (command == "fit") return lens::runFit(argc - 1, argv + 1, defaultPlugin());
    if (command == "lenses") return lens::runLenses(argc - 1, argv + 1);
    if (command == "calibrate" && lens::asksFlatField(argc - 1, argv + 1))
        return lens::runFlatField(argc - 1, argv + 1, defaultPlugin());
    struct Command {
        const char* name;
        unsigned options;
        const char* help;
        int (*run)(const Options&);
    };
    static const Command commands[] = {
        {"filters", COMMON, filtersHelp, listFilters},
        {"apply", COMMON | FILTERS | COMPARE, applyHelp, applyFilters},
        {"stream", COMMON | FILTERS | SIZE | FORMAT, streamHelp, streamFrames},
        {"chart", SIZE | VIGNETTE, chartHelp, drawChartCommand},
        {"calibrate", COMMON | BOARD | COMPARE, calibrateHelp, calibrateLens},
    };
    for (const Command& c : commands) {
        if (command != c.name) continue;
        const Options options = parseOptions(command, argc - 2, argv + 2, c.options);
        if (options.help) {
            std::fputs(c.help, stdout);
            if (c.options & COMMON) std::printf("\noptions:\n%s", commonHelp);
            if (c.options & FILTERS) std::fputs(filterHelp, stdout);
            return EXIT_OK;
        }
        return c.run(options);
    }
    throw usageError("no command " + quoted(command) + "; optifix --help lists them");
}

}  // namespace
}  // namespace optifix::tool

int main(int argc, char** argv)
{
    // A reader that goes away shows as an error from write, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return optifix::tool::run(argc, argv);
    } catch (const optifix::tool::ToolError& error) {
        std::fprintf(stderr, "optifix: %s\n", error.what());
        return error.status();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "optifix: %s\n", error.what());
        return optifix::tool::EXIT_FAILURE_STATUS;
    }
}
