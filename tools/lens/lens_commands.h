// The commands that bring lens descriptions made elsewhere to our filters:
//
//   optifix fit --opencv FILE [--fisheye] [--size WxH] [--save-state FILE] [--json]
//   optifix fit --lensfun MAKER MODEL --focal MM [--aperture F] [--distance M] --size WxH
//               [--crop-factor C] [--save-state FILE] [--save-vignetting-state FILE] [--json]
//   optifix lenses TEXT
//   optifix calibrate --flat-field [--save-state FILE] [--json] PHOTO...
//
// Each takes argv from the command's name on, and the plug-in file to load when
// --plugin is not given; raises a ToolError on failure.
#pragma once

#include <string>

#include "tools/calibration.h"
#include "tools/plugin_session.h"

namespace optifix::tool::lens {

int runFit(int argc, char** argv, const std::string& defaultPlugin);
int runLenses(int argc, char** argv);
// Whether a calibrate command line asks for the flat-field calibration.
bool asksFlatField(int argc, char** argv);
int runFlatField(int argc, char** argv, const std::string& defaultPlugin);

// The equivalents of a distortion setting in other tools, as a JSON object (for
// calibrate --json): OpenCV's pinhole k1, k2, k3 with the camera matrices and FFmpeg's
// lenscorrection k1, k2 with its centre, each with its residual in pixels, measured on
// the filter's map for frames of width x height.
std::string equivalentsJson(const Plugin& plugin, const LensSetting& setting, int32_t width, int32_t height);

}  // namespace optifix::tool::lens
