// Our filters as the plug-in file runs them, measured through the host's calls: where
// the distortion filter's map takes each output pixel's source, and the vignetting
// filter's gain, read off frames of known content.
#pragma once

#include <functional>
#include <vector>

#include "tools/lens/lens_fit.h"
#include "tools/settings.h"

namespace optifix::tool::lens {

// The settings handed to the filters (plugin.create(FilterKind::...)) as values of the
// parameters' own types, the parameters by their rows.
void setDistortion(Filter& filter, const LensSetting& setting);
void setVignetting(Filter& filter, const VignettingSetting& setting);

// The rows' English names, which the tool takes in every session language.
const char* distortionName(int row);
const char* vignettingName(int row);

// The filter's sources for the output pixels of `grid`: two Y16 frames whose samples
// grow with the column and with the line, so that the bilinear kernel's result is the
// sampled position in 1/`resolution` pixels (16 for frames up to 4096 pixels a side).
// Outside entries (pixels the map gives no source, such as the farthest corner pixel,
// and which show the frame's top-left pixel) are left out and counted in `outside`;
// the filter must be set to `setting`, whose model tells them from real sources there.
std::vector<MeasuredPoint> measureSources(Filter& filter, const LensSetting& setting, int32_t width,
                                          int32_t height, const std::vector<Vec2>& grid, int& resolution,
                                          size_t& outside);
// The same for any filter whose model gives output pixel p the source model(p).
std::vector<MeasuredPoint> measureSources(Filter& filter, const std::function<Vec2(Vec2)>& model, int32_t width,
                                          int32_t height, const std::vector<Vec2>& grid, int& resolution,
                                          size_t& outside);

// The filter's gain on `grid`, relative to the centre pixel's, from a Y16 frame of 256s
// (the kernel's result is then the gain itself).
std::vector<GainPoint> measureGains(Filter& filter, int32_t width, int32_t height, const std::vector<Vec2>& grid);

}  // namespace optifix::tool::lens
