// The vignetting filter's setting from photographs of an evenly lit plain surface: the
// brightness over the frame in blocks (each block's median, so that dust and marks do
// not count), fitted by the filter's fall-off times a gentle linear gradient of the
// light, with blocks far off the fit set aside.
#pragma once

#include <vector>

#include "tools/images.h"
#include "tools/lens/lens_fit.h"

namespace optifix::tool::lens {

// A photograph's brightness, one sample per pixel (grey, or the mean of R, G and B).
struct Field {
    int32_t width = 0, height = 0;
    std::vector<float> values;
};

Field fieldOf(const Image& image);

struct FieldSpread {
    double lowest = 0, highest = 0;  // over the level at the centre
};

struct FlatFieldResult {
    VignettingSetting setting;
    RelativeResidual residual;    // of the model over the blocks kept
    double gradientX = 0, gradientY = 0;  // the light's change from the centre to the right and bottom edges, relative
    FieldSpread before;            // the blocks kept, as photographed
    size_t blocks = 0, setAside = 0;
    std::vector<GainPoint> blockLevels;  // each kept block's brightness over the level (centres of the blocks)
    std::vector<double> blockLight;      // the fitted light's gradient at each kept block (1 at the centre)
};

// All photos must have the same size. Raises a ToolError when they do not, or when
// they are too dark or saturated to measure.
FlatFieldResult solveFlatField(const std::vector<Field>& photos);

// The spread of the result's blocks after multiplying each by `gains` (the filter's,
// relative to its centre's, at the same points); with `withoutLight`, of what is left
// once the light's gradient is taken out as well.
FieldSpread spreadAfter(const FlatFieldResult& result, const std::vector<GainPoint>& gains, bool withoutLight);

}  // namespace optifix::tool::lens
