// What every command of the tool shares: the parsed command line, the command table's
// row, and the steps most commands take (the plug-in, the filters and their state
// files, the checked outputs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/filter_chain.h"
#include "tools/images.h"
#include "tools/output_file.h"

namespace optifix::tool {

struct FilterRequest {
    std::string name;
    std::string statePath;
    std::string saveStatePath;
    std::vector<std::pair<std::string, std::string>> settings;
};

// What fit compares with: an OpenCV calibration file or a lensfun profile.
struct FitRequest {
    std::string opencv;
    bool fisheye = false;
    std::string lensfunMaker, lensfunModel;  // both empty without --lensfun
    double focal = 0, aperture = 0, distance = 1000, cropFactor = 0;  // 0: not given
    std::string saveVignettingState;
};

struct Options {
    std::string plugin;
    std::string language;
    // For commands without --filter, the one filter they run (its --save-state).
    std::vector<FilterRequest> filters;
    // fit and calibrate: the filter whose setting they find (--filter distortion|profile).
    host::FilterKind target = host::FilterKind::Distortion;
    std::string compare;
    bool haveSize = false;
    int32_t width = 0, height = 0;
    bool haveFormat = false;
    PixelFormat format = PixelFormat::Y800;
    bool haveVignette = false;
    double vignette = 0.5;
    int32_t boardColumns = 9, boardRows = 6;
    std::string outputFormat;  // empty: by the name, else "png" or "jpeg"
    WriteOptions picture;      // --quality, --subsampling (the kind from the name or --output-format)
    bool strip = false;
    std::string outputDir;
    bool haveOutputDir = false;
    std::string suffix;
    bool skipExisting = false;
    int threads = 0;  // 0: the plug-in's default
    int jobs = 0;     // 0: the command's choice
    std::string json;
    bool force = false;
    bool strict = false;
    bool flatField = false;
    FitRequest fit;
    std::vector<std::string> operands;
    bool help = false;
};

// Which options a command takes.
enum OptionSet : unsigned {
    COMMON = 1,        // --plugin, --language
    FILTERS = 2,       // --filter and what follows it, --strict
    COMPARE = 4,       // --compare
    SIZE = 8,          // --size
    FORMAT = 16,       // --format
    VIGNETTE = 32,     // --vignette
    BOARD = 64,        // --board
    SAVE_STATE = 128,  // --save-state of the command's one filter
    OUTPUTS = 256,     // --force, --output-format
    PICTURES = 512,    // JPEG as well as PNG out, --quality, --subsampling, --strip
    BATCH = 1024,      // --output-dir, --suffix, --skip-existing, --jobs
    THREADS = 2048,    // --threads
    JSON = 4096,       // --json
    FLAT_FIELD = 8192, // --flat-field
    FIT = 16384,       // --opencv, --fisheye, --lensfun, --focal, --aperture, --distance,
                       // --crop-factor, --save-vignetting-state
    TARGET = 32768,    // --filter ID of fit and calibrate: the filter a setting is found for
};

struct Command {
    const char* name;
    unsigned options;
    const char* summary;  // one line for optifix --help
    const char* help;
    int (*run)(const Options&);
};

Options parseOptions(const std::string& command, int argc, char** argv, unsigned accepted);

// Optifix_64.ftf beside the tool, else the installed one.
std::string defaultPlugin();

// The plug-in file of --plugin (default: beside the tool) in the --language asked for.
Plugin openPlugin(const Options& options);

// "optifix: " and the message on standard error.
void warn(const std::string& message);

// Whether a picture may be written to `path`: PNG by --output-format, or a name ending
// in .png, or "-" (PNG by default); raises a usage error otherwise.
void checkPictureName(const Options& options, const std::string& path, const std::string& role);

// The kind of picture written to `path` by a command that writes JPEG too: by
// --output-format, else by the name (.png, .jpg, .jpeg), "-" PNG; raises a usage error
// for any other name.
PictureKind pictureKindFor(const Options& options, const std::string& path, const std::string& role);

// PictureKind::Jpeg for a name ending in .jpg or .jpeg, Png for .png; false for others.
bool kindOfName(const std::string& path, PictureKind& kind);

// The state files of the filters as inputs, their --save-state files as outputs.
void addStateFiles(const Options& options, RunFiles& files);

// Creates the filters, loads their states and applies their settings, in the order
// given. Returns the chain and, for labels, what was asked of each filter.
// `quiet` leaves out the warnings (for a further chain of the same settings).
FilterChain buildChain(const Plugin& plugin, const Options& options, std::string& description, bool quiet = false);

// Each filter's state text, into an OutputFile the caller commits with its others.
void saveStates(const std::vector<Filter*>& filters, const Options& options,
                std::vector<std::unique_ptr<OutputFile>>& outputs);

// Finishes every output, then commits them: all appear or none.
void commitAll(std::vector<std::unique_ptr<OutputFile>>& outputs);

// "photo.jpg" of "folder/photo.jpg"; "standard input" for "-".
std::string shownName(const std::string& path);

}  // namespace optifix::tool
