// Camera calibrations written by OpenCV's cv::FileStorage (YAML or XML), as OpenCV's
// calibration sample and cv::calibrateCamera users write them.
#pragma once

#include <string>
#include <vector>

#include "tools/lens/lens_fit.h"

namespace optifix::tool::lens {

struct OpenCvCamera {
    int32_t width = 0, height = 0;  // of the calibration's frames (0: the file does not say)
    double fx = 0, fy = 0, cx = 0, cy = 0, skew = 0;
    std::vector<double> coefficients;  // in OpenCV's order
    bool fisheye = false;

    // The camera for frames of another size, as OpenCV scales a camera matrix.
    OpenCvCamera scaledTo(int32_t newWidth, int32_t newHeight) const;
    // OpenCV's undistortion with the camera matrix as the new camera matrix: where
    // output pixel p takes its source. False beyond a fisheye's half sphere.
    bool source(Vec2 p, Vec2& s) const;
    // "pinhole, 5 coefficients" or "fisheye".
    std::string description() const;
};

// Reads camera_matrix, distortion_coefficients, image_width and image_height; the
// fisheye model when the file says so (fisheye_model not 0, or distortion_model
// "fisheye" or "equidistant") or `fisheye` is set. Raises a ToolError naming the file
// and what is wrong.
OpenCvCamera readOpenCvFile(const std::string& path, bool fisheye);

}  // namespace optifix::tool::lens
