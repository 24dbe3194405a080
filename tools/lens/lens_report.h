// What the lens commands (optifix fit, lenses, calibrate --flat-field) print: residuals
// and settings as lines and as JSON, and the equivalents of a distortion setting in
// other tools.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/lens/lens_fit.h"
#include "tools/output_file.h"
#include "tools/settings.h"
#include "tools/tool_error.h"

namespace optifix::tool::lens {

// "null" for a value that is not finite, else `format`'s text.
std::string number(double value, const char* format = "%.6g");
// A JSON string.
std::string jsonText(const std::string& text);

std::string residualJson(const Residual& r, int32_t width, int32_t height);
std::string relativeJson(const RelativeResidual& r, int32_t width, int32_t height);
std::string residualLine(const Residual& r, int32_t width, int32_t height);
std::string relativeLine(const RelativeResidual& r, int32_t width, int32_t height);

// --filter and --set options of optifix apply for the setting, by the filters' fixed ids
// and the parameters' English names, which hold in every session language.
std::string distortionArguments(const LensSetting& setting);
std::string vignettingArguments(const VignettingSetting& setting);
// The setting for a person: "Strength=25 XOffset=0.002 YOffset=0.000",
// "Amount 0.3094, Power 0.5194, Inner Offset 0.0231, Outer Offset 0.0044".
std::string distortionText(const LensSetting& setting);
std::string vignettingText(const VignettingSetting& setting);
// The setting as JSON members by the same names ("\"Strength\": 12, ...").
std::string distortionMembers(const LensSetting& setting);
std::string vignettingMembers(const VignettingSetting& setting);

struct Equivalents {
    OpenCvEquivalent opencv;
    FfmpegEquivalent ffmpeg;
};

// The closest OpenCV pinhole and FFmpeg lenscorrection coefficients to the plug-in's
// map `map` (measureSources) at `setting`; `focal`, the camera's in pixels, or 0.
Equivalents equivalentsOf(const std::vector<MeasuredPoint>& map, const LensSetting& setting, int32_t width,
                          int32_t height, double focal);
std::string equivalentsJson(const Equivalents& equivalents, int32_t width, int32_t height);
void printEquivalents(const Equivalents& equivalents, int32_t width, int32_t height);

// The equivalents of a distortion setting as a JSON object, for a command that has a
// setting of its own (calibrate --json): the plug-in's distortion filter is set to it
// and its map measured on frames of width x height. OpenCV's pinhole k1, k2, k3 with
// the camera matrices and FFmpeg's lenscorrection k1, k2 with its centre, each with its
// residual in pixels.
std::string equivalentsJson(const Plugin& plugin, const LensSetting& setting, int32_t width, int32_t height);

// The state files of a command, by position (an empty path: none), opened as temporary
// files before the work so that one that cannot be written fails first; written and
// committed together at the end, all or none.
class StateFiles {
public:
    explicit StateFiles(const std::vector<std::string>& paths);
    // The texts by the paths' positions.
    void commit(const std::vector<std::string>& texts);

private:
    std::vector<std::unique_ptr<OutputFile>> files_;
};

// The error of a command that needs a library this optifix was built without.
ToolError builtWithout(const std::string& library, const std::string& needs, const std::string& packages);
extern const char* const lensfunPackages;

}  // namespace optifix::tool::lens
