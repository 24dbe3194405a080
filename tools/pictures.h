// The pictures the tool draws itself: the side-by-side comparison of a source and its
// result, and a test chart darkened towards its corners.
#pragma once

#include <string>

#include "tools/images.h"

namespace optifix::tool {

// `before` and `after` (same format and size) side by side on a dark ground, each under
// its label (printable ASCII, shown in capitals, other characters as "?"; broken into
// lines at spaces to the picture's width).
Image sideBySide(const Image& before, const std::string& beforeLabel, const Image& after,
                 const std::string& afterLabel);

// An RGB chart: a light grey field with a grid and a row of colour patches, its
// brightness falling from the centre towards the corners as the fourth power of the
// cosine of the viewing angle does through a lens, to `1 - vignette` of the centre's
// in the corners (vignette in 0 ... 1; 0 draws the chart evenly lit).
Image drawChart(int32_t width, int32_t height, double vignette);

}  // namespace optifix::tool
