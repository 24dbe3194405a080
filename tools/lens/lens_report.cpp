/*
 * Turns fit results into text for the terminal and for JSON, and writes a command's state files.
 * The small formatters build on each other: residual and setting functions go through number,
 * jsonText and placeIn, and the equivalents functions embed the residual text in turn. Equivalents
 * come either from a map the caller has measured or from one measured here on the plug-in's
 * distortion filter; both pass through equivalentsOf, so they are fitted alike. JSON is assembled
 * by hand, so the helpers return either whole objects or bare members that the caller must wrap in
 * braces.
 */
#include "tools/lens/lens_report.h"

#include <cmath>
#include <cstdio>

#include "filters/distortion/distortion_parameters.h"
#include "filters/vignetting/vignetting_parameters.h"
#include "tools/lens/plugin_measure.h"
#include "tools/tool_error.h"

namespace optifix::tool::lens {

namespace {

std::string pointText(Vec2 p)
{
    // snprintf cuts a text that does not fit, so an absurdly large coordinate is shortened and
    // cannot run past the buffer.
    char at[64];
    std::snprintf(at, sizeof at, "(%.0f, %.0f)", p.x, p.y);
    return at;
}

// Bare members without braces or a trailing comma, to be placed inside a residual's object.
std::string pointJson(Vec2 p, int32_t width, int32_t height)
{
    return "\"at\": [" + number(p.x, "%.0f") + ", " + number(p.y, "%.0f") + "], \"where\": " +
           jsonText(placeIn(p, width, height));
}

// The vignetting setting's four values by row, in the rows' order.
struct VignettingValue {
    // The parameter's row, from which vignettingName gets the name.
    int row;
    double value;
};

std::vector<VignettingValue> valuesOf(const VignettingSetting& s)
{
    return {{kVignettingAmount, s.amount}, {kVignettingPower, s.power}, {kVignettingInner, s.inner},
            {kVignettingOuter, s.outer}};
}

}  // namespace

const char* const lensfunPackages = "Debian liblensfun-dev and liblensfun-data-v1, or scripts/ensure-deps.sh lensfun";

// The format must take exactly one double. A text longer than 47 characters is cut.
std::string number(double v, const char* format)
{
    // JSON has no notation for NaN or infinity. The printed lines use this function too, so they
    // show the same "null".
    if (!std::isfinite(v)) return "null";
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    // Read as unsigned char, so that bytes of 0x80 and above are not taken for control characters
    // where char is signed; UTF-8 text passes through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string residualJson(const Residual& r, int32_t width, int32_t height)
{
    return "{\"rms_px\": " + number(r.rms, "%.4f") + ", \"largest_px\": " + number(r.largest, "%.4f") + ", " +
           pointJson(r.at, width, height) + ", \"points\": " + std::to_string(r.points) + "}";
}

std::string relativeJson(const RelativeResidual& r, int32_t width, int32_t height)
{
    // Shares here, percentages in relativeLine: an error of 0.0123 is written as 0.01230 in JSON
    // and as 1.23 % in the line.
    return "{\"rms\": " + number(r.rms, "%.5f") + ", \"largest\": " + number(r.largest, "%.5f") + ", " +
           pointJson(r.at, width, height) + "}";
}

std::string residualLine(const Residual& r, int32_t width, int32_t height)
{
    return "root mean square " + pixelsText(r.rms) + ", largest " + pixelsText(r.largest) + " at " +
           pointText(r.at) + ", " + placeIn(r.at, width, height);
}

std::string relativeLine(const RelativeResidual& r, int32_t width, int32_t height)
{
    return "root mean square " + percentText(r.rms) + ", largest " + percentText(r.largest) + " at " +
           pointText(r.at) + ", " + placeIn(r.at, width, height);
}

std::string distortionArguments(const LensSetting& s)
{
    // The offsets go through thousandthsText, so the printed command carries the three decimals
    // the filter is given.
    return std::string("--filter ") + host::filterId(FilterKind::Distortion) + " --set " +
           distortionName(kDistortionStrength) + "=" + std::to_string(s.strength) + " --set " +
           distortionName(kDistortionXOffset) + "=" + thousandthsText(s.xOffset) + " --set " +
           distortionName(kDistortionYOffset) + "=" + thousandthsText(s.yOffset);
}

std::string vignettingArguments(const VignettingSetting& s)
{
    std::string arguments = std::string("--filter ") + host::filterId(FilterKind::Vignetting);
    for (const VignettingValue& v : valuesOf(s)) {
        // Quoted where the name has a space ("Inner Offset").
        const std::string name = vignettingName(v.row);
        // The quotes enclose name and value together, as in --set "Inner Offset=0.0231", so that a
        // shell passes them on as one argument.
        const std::string quote = name.find(' ') == std::string::npos ? "" : "\"";
        arguments += " --set " + quote + name + "=" + number(v.value, "%.4f") + quote;
    }
    return arguments;
}

std::string distortionText(const LensSetting& s)
{
    return std::string(distortionName(kDistortionStrength)) + "=" + std::to_string(s.strength) + " " +
           distortionName(kDistortionXOffset) + "=" + thousandthsText(s.xOffset) + " " +
           distortionName(kDistortionYOffset) + "=" + thousandthsText(s.yOffset);
}

std::string vignettingText(const VignettingSetting& s)
{
    std::string text;
    for (const VignettingValue& v : valuesOf(s))
        text += (text.empty() ? "" : ", ") + std::string(vignettingName(v.row)) + " " + number(v.value, "%.4f");
    return text;
}

std::string distortionMembers(const LensSetting& s)
{
    // The values stand unquoted, as JSON numbers. The braces are left to the caller, who can add
    // members of its own.
    return jsonText(distortionName(kDistortionStrength)) + ": " + std::to_string(s.strength) + ", " +
           jsonText(distortionName(kDistortionXOffset)) + ": " + thousandthsText(s.xOffset) + ", " +
           jsonText(distortionName(kDistortionYOffset)) + ": " + thousandthsText(s.yOffset);
}

std::string vignettingMembers(const VignettingSetting& s)
{
    std::string members;
    for (const VignettingValue& v : valuesOf(s))
        members += (members.empty() ? "" : ", ") + jsonText(vignettingName(v.row)) + ": " + number(v.value, "%.4f");
    return members;
}

Equivalents equivalentsOf(const std::vector<MeasuredPoint>& map, const LensSetting& setting, int32_t width,
                          int32_t height, double focal)
{
    // Both fits share the centre that the setting's offsets give, so the map must have been
    // measured at this same setting and frame size.
    const Vec2 c = modelCentre(setting, width, height);
    return {openCvEquivalent(map, c, width, height, focal), ffmpegEquivalent(map, c, width, height)};
}

std::string equivalentsJson(const Equivalents& e, int32_t width, int32_t height)
{
    const OpenCvEquivalent& o = e.opencv;
    const FfmpegEquivalent& f = e.ffmpeg;
    // The matrices are written row by row as nine numbers. The coefficients follow OpenCV's order
    // k1, k2, p1, p2, k3, which is why two zeros stand before k3.
    return "{\"opencv_pinhole\": {\"camera_matrix\": [" + number(o.focal) + ", 0, " + number(o.cx) + ", 0, " +
           number(o.focal) + ", " + number(o.cy) + ", 0, 0, 1], \"new_camera_matrix\": [" + number(o.newFocal) +
           ", 0, " + number(o.cx) + ", 0, " + number(o.newFocal) + ", " + number(o.cy) +
           ", 0, 0, 1], \"distortion_coefficients\": [" + number(o.k1) + ", " + number(o.k2) + ", 0, 0, " +
           number(o.k3) + "], \"residual\": " + residualJson(o.residual, width, height) +
           "}, \"ffmpeg_lenscorrection\": {\"cx\": " + number(f.cx, "%.5f") + ", \"cy\": " + number(f.cy, "%.5f") +
           ", \"k1\": " + number(f.k1) + ", \"k2\": " + number(f.k2) + ", \"output_scale\": " + number(f.scale) +
           ", \"residual\": " + residualJson(f.residual, width, height) + "}}";
}

void printEquivalents(const Equivalents& e, int32_t width, int32_t height)
{
    const OpenCvEquivalent& o = e.opencv;
    const FfmpegEquivalent& f = e.ffmpeg;
    std::printf("equivalents of the plug-in's map:\n");
    // The strings behind the c_str() calls are temporaries that live until the printf statement
    // ends, so the pointers must not be stored for later use.
    std::printf("  OpenCV pinhole: distortion_coefficients [%s, %s, 0, 0, %s], camera_matrix f %s, centre (%s, %s),\n"
                "    new_camera_matrix f %s (our output's scale); %s\n",
                number(o.k1).c_str(), number(o.k2).c_str(), number(o.k3).c_str(), number(o.focal).c_str(),
                number(o.cx).c_str(), number(o.cy).c_str(), number(o.newFocal).c_str(),
                residualLine(o.residual, width, height).c_str());
    std::printf("  FFmpeg: lenscorrection=cx=%s:cy=%s:k1=%s:k2=%s (its output is ours scaled by %s);\n    %s\n",
                number(f.cx, "%.5f").c_str(), number(f.cy, "%.5f").c_str(), number(f.k1).c_str(),
                number(f.k2).c_str(), number(f.scale, "%.4f").c_str(), residualLine(f.residual, width, height).c_str());
}

// Sets up a new filter, measures its map on the frame grid and hands that to the fits. The
// resolution and the count that measureSources also reports are not passed on.
std::string equivalentsJson(const Plugin& plugin, const LensSetting& setting, int32_t width, int32_t height)
{
    Filter filter = plugin.create(FilterKind::Distortion);
    setDistortion(filter, setting);
    int resolution = 0;
    size_t outside = 0;
    const std::vector<MeasuredPoint> map =
        measureSources(filter, setting, width, height, frameGrid(width, height), resolution, outside);
    // Focal 0 selects half the frame's diagonal for the camera matrix, as no camera's focal length
    // is given here.
    return equivalentsJson(equivalentsOf(map, setting, width, height, 0), width, height);
}

StateFiles::StateFiles(const std::vector<std::string>& paths)
{
    // An empty path leaves a null entry, so that the files keep the positions of their paths and
    // commit can match texts by index.
    for (const std::string& path : paths) files_.push_back(path.empty() ? nullptr : std::make_unique<OutputFile>(path));
}

// Needs one text for each path given to the constructor, with a placeholder where the path was
// empty. The three passes must stay apart: no file is committed until all are written and
// finished, so an exception from finish() leaves none of them committed.
void StateFiles::commit(const std::vector<std::string>& texts)
{
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i]) std::fwrite(texts[i].data(), 1, texts[i].size(), files_[i]->stream());
    for (auto& file : files_)
        if (file) file->finish();
    for (auto& file : files_)
        if (file) file->commit();
}

// Returns the error for the caller to throw. The second argument has to complete the clause after
// "which".
ToolError builtWithout(const std::string& library, const std::string& needs, const std::string& packages)
{
    return ToolError("this optifix was built without " + library + ", which " + needs + ": install it (" + packages +
                     ") and build again");
}

}  // namespace optifix::tool::lens
