// What the Lens Profile dialog's Load... button reads: a state text, or a calibration
// written by OpenCV's cv::FileStorage (YAML or XML: camera_matrix,
// distortion_coefficients, image_width, image_height), turned into the filter's lens
// parameters without fitting.
#pragma once

#include <string>

#include "filters/profile/lens_model.h"

namespace optifix {

// An OpenCV calibration's lens: the pinhole model with 4, 5, 8 or more coefficients, or
// the fisheye model's four when the file names the fisheye model ("fisheye" as a
// value or a key). False when the text is not such a calibration.
bool lensFromOpenCvFile(const std::string& text, LensModel& lens);

// The state text to load for the bytes of a file: for an OpenCV calibration the lens
// parameters (Projection, the offsets, Focal, Aspect and the coefficients; Framing and
// Scale stay as they are), else the text itself when it reads as a state text (UTF-8,
// or UTF-16 with its byte order mark); empty for anything else.
std::string profileStateFromFile(const std::string& bytes);

}  // namespace optifix
