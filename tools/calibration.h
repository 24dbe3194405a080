// Finds the distortion filter's Strength and centre offsets for a lens from photographs
// of a chessboard: the setting that makes the board's rows and columns straightest in
// the filter's own output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/chessboard.h"
#include "filters/profile/lens_model.h"
#include "tools/images.h"
#include "tools/settings.h"

namespace optifix::tool {

// The ranges the filter's settings dialog offers; the search stays inside them.
constexpr int32_t strengthLowest = -64, strengthHighest = 128;
constexpr double offsetLimit = 0.5;

struct LensSetting {
    int32_t strength = 0;
    double xOffset = 0, yOffset = 0;
};

// The offset as the tool hands it to the filter and prints it: three decimals.
std::string offsetText(double offset);

// Where the filter, set to `setting` and given frames of width x height, puts the
// point `source` of a frame: the inverse of its resampling map, in double precision,
// for offsets inside the dialog's range. False where no destination pixel samples
// that point.
bool correctedPosition(const LensSetting& setting, int32_t width, int32_t height, Point source, Point& corrected);

// The distortion filter among the plug-in's filters: the one with the parameters
// Strength, XOffset and YOffset, whatever its display name in the session's language.
Filter createDistortionFilter(const Plugin& plugin);
// Sets the filter's Strength, XOffset and YOffset to `setting`.
void setLens(Filter& filter, const LensSetting& setting);

struct CalibrationPhoto {
    std::string name;
    GreyPicture picture;
    BoardCorners corners;  // as found in the photograph
    int32_t radius = 2;    // of the refinement window for its board
};

// The boards found again in the filter's output.
struct Measurement {
    std::vector<BoardCorners> corners;  // one per photo
    Straightness straightness;
    size_t expected = 0;  // corners predicted inside the corrected pictures, away from the edges
    size_t outside = 0;   // corners the correction moves out of them, or to their edges
};

struct CalibrationResult {
    LensSetting setting;
    Straightness before;  // the photographs as taken
    Measurement after;    // the filter's output at `setting`
    size_t filterRuns = 0;  // settings tried on the filter's output
};

// Messages for a person waiting: the stages and improvements of the search, and
// passing ones (each setting tried) that the next message replaces.
using Progress = std::function<void(const std::string& message, bool passing)>;

// Where a filter's correction puts a point of a frame of width x height (false: no
// destination pixel samples it).
using Correction = std::function<bool(int32_t width, int32_t height, Point source, Point& corrected)>;

// Runs the filter, as it is set, on every photo and finds each corner again near the
// position `correct` predicts for it, where its refinement window lies inside the
// corrected picture.
Measurement measureCorrected(Filter& filter, const std::vector<CalibrationPhoto>& photos, const Correction& correct);

// Runs the filter at `setting` on every photo and finds each corner again near the
// position correctedPosition predicts for it, where its refinement window lies inside
// the corrected picture.
Measurement measureOnFilterOutput(Filter& filter, const std::vector<CalibrationPhoto>& photos,
                                  const LensSetting& setting);

// The search: first on the corners carried through correctedPosition, over every
// Strength of the dialog's range and the offsets; then around that result on the
// filter's own output, Strength by one and offsets by thousandths. The figures of the
// result are measured on the filter's output.
CalibrationResult calibrate(Filter& filter, const std::vector<CalibrationPhoto>& photos, const Progress& progress);

// ---- The Lens Profile filter ------------------------------------------------------------

// The Lens Profile setting a chessboard calibration starts from and keeps but for K1,
// K2 and the offsets: Framing 2 at Scale 1 (the source's scale, so that the corners'
// places are predicted), and Focal at the half diagonal over the half shorter side.
// Straight lines tell only K1 / Focal^2 and K2 / Focal^4, not the focal length, so
// Focal is a normalisation: with it the radius is 1 at the frame's corners and K1 and
// K2 are the relative displacements of the r^2 and r^4 terms there (FFmpeg's
// lenscorrection measures its k1 and k2 the same way).
LensModel profileCalibrationStart(int32_t width, int32_t height);

// Where the Lens Profile filter at `lens` (Framing 2) puts the point `source`: the
// inverse of its model, by Newton's method. False where it does not converge.
bool profileCorrectedPosition(const LensModel& lens, int32_t width, int32_t height, Point source, Point& corrected);

struct ProfileCalibrationResult {
    LensModel lens;
    Straightness before;
    Measurement after;
    size_t filterRuns = 0;
};

// K1, K2 and the offsets from profileCalibrationStart (the photos' size) whose output
// makes the boards straightest: first on the corners carried through the model, then
// around that on the filter's own output (plugin.create(FilterKind::Profile)). The
// values are kept at a state text's six significant digits.
ProfileCalibrationResult calibrateProfile(Filter& filter, const std::vector<CalibrationPhoto>& photos,
                                          const Progress& progress);

}  // namespace optifix::tool
