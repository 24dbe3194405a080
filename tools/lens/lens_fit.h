// Fitting our two filters to lens descriptions made elsewhere (an OpenCV calibration, a
// lensfun profile, a flat field) and the reverse: the coefficients of other tools'
// models that come closest to a setting of ours.
//
// A distortion is compared by where a dense grid of output pixels takes its source, in
// source pixels. The output scale of a correction is its user's choice (OpenCV's new
// camera matrix, lensfun's scale) and our map chooses its own zoom, so two corrections
// are compared up to a scale of the output about the centre.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/calibration.h"

namespace optifix::tool::lens {

struct Vec2 {
    double x, y;
};

// Output pixel positions every `step` pixels across the frame, its last row and column
// included: about `across` points along the width.
std::vector<Vec2> frameGrid(int32_t width, int32_t height, int32_t across = 64);

// Where a correction takes the source of the output pixel at `p`, at the correction's
// reference scale; false where it takes none (beyond a fisheye's half sphere).
using SourceOf = std::function<bool(Vec2 p, Vec2& source)>;

// Where the distortion filter at `setting` takes the source of output pixel p, before
// its map's zoom (the zoom as factor 1): the inverse of correctedPosition.
Vec2 modelSource(const LensSetting& setting, int32_t width, int32_t height, Vec2 p);
Vec2 modelCentre(const LensSetting& setting, int32_t width, int32_t height);

struct Residual {
    double rms = 0, largest = 0;
    Vec2 at{0, 0};       // the output pixel of the largest
    size_t points = 0;   // grid points compared
};

// Where in the frame a point lies, in words ("top-left corner", "centre", "right edge").
std::string placeIn(Vec2 p, int32_t width, int32_t height);

struct DistortionFit {
    LensSetting setting;
    double zoom = 1;       // the scale of our map's output that matches the target's best
    Residual residual;     // of the model, in source pixels
};

// The Strength (whole, in the dialog's range) and offsets (thousandths, in the dialog's
// range) whose map, at its best scale, takes the sources closest to `target`'s.
// `centre` is the target's centre of symmetry, where the offsets search starts.
DistortionFit fitDistortion(const SourceOf& target, Vec2 centre, int32_t width, int32_t height);

// The residual of sources measured on a map (output pixel -> source), against the
// target at the output scale that fits them best, about `centre`.
struct MeasuredPoint {
    Vec2 output, source;
};
// The same at the one output scale `scale` (1: the target's own).
Residual compareAt(const std::vector<MeasuredPoint>& measured, const SourceOf& target, Vec2 centre, double scale);
Residual compareUpToScale(const std::vector<MeasuredPoint>& measured, const SourceOf& target, Vec2 centre,
                          double& scale);

// ---- Equivalents in other tools ----------------------------------------------------------

// OpenCV's pinhole model with k1, k2, k3 (p1 = p2 = 0), for cv::undistort or
// cv::initUndistortRectifyMap with camera matrix [f 0 cx; 0 f cy; 0 0 1] and new camera
// matrix [newFocal 0 cx; 0 newFocal cy; 0 0 1], which reproduces our output's scale.
struct OpenCvEquivalent {
    double focal = 0, newFocal = 0, cx = 0, cy = 0;
    double k1 = 0, k2 = 0, k3 = 0;
    Residual residual;
};

// FFmpeg's lenscorrection filter: cx, cy as shares of the frame, k1, k2 at the
// half-diagonal. It keeps the centre's scale, so its output is ours scaled by `scale`
// about the centre.
struct FfmpegEquivalent {
    double cx = 0.5, cy = 0.5, k1 = 0, k2 = 0;
    double scale = 1;
    Residual residual;
};

// `ours` maps output pixels to sources as our filter does at its own zoom (measured on
// the plug-in's map or from the model); `focal` is the camera matrix's focal length in
// pixels (0: half the frame's diagonal, where only the mapping matters).
OpenCvEquivalent openCvEquivalent(const std::vector<MeasuredPoint>& ours, Vec2 centre, int32_t width,
                                  int32_t height, double focal);
FfmpegEquivalent ffmpegEquivalent(const std::vector<MeasuredPoint>& ours, Vec2 centre, int32_t width,
                                  int32_t height);

// ---- Vignetting --------------------------------------------------------------------------

struct VignettingSetting {
    double amount = 0.5, power = 1.0, inner = 0.0, outer = 0.0;
};

// The gain of the vignetting filter at `s` for pixel (x, y) of a width x height frame,
// relative to the centre's (1 there), in double precision.
double modelGain(const VignettingSetting& s, int32_t width, int32_t height, double x, double y);

struct GainPoint {
    Vec2 at;
    double gain;  // relative to the centre's
};

struct RelativeResidual {
    double rms = 0, largest = 0;  // relative errors of the gain
    Vec2 at{0, 0};
};

RelativeResidual compareGains(const std::vector<GainPoint>& target, const std::vector<GainPoint>& ours);

struct VignettingFit {
    VignettingSetting setting;
    RelativeResidual residual;  // of the model
};

// The setting in the filter's ranges whose gain is closest to `target`'s, as relative
// errors; points of weight 0 are left out.
VignettingFit fitVignetting(const std::vector<GainPoint>& target, int32_t width, int32_t height,
                            const std::vector<double>& weights = {});

// Text for figures: "0.123 px", "1.23 %".
std::string pixelsText(double value);
std::string percentText(double share);
// An offset as the tool hands it to the filter: three decimals.
std::string thousandthsText(double offset);

}  // namespace optifix::tool::lens
