// The lens model of the Lens Profile filter, and the exact mappings of the standard
// models into it.
//
// For every output pixel (u, v) the model names the point of the source frame to sample:
//   x = (u - cx) / (fx * scale),  y = (v - cy) / (fy * scale)     the ideal direction
//   r2 = x x + y y
//   rectilinear:  f = g(sqrt(r2))
//   fisheye:      f = theta g(theta) / r with theta = atan(r), r = sqrt(r2) (f = g(0) at 0)
//   g(t) = (k0 + o1 t + k1 t^2 + o3 t^3 + k2 t^4 + k3 t^6 + k4 t^8) / (1 + d1 t^2 + d2 t^4 + d3 t^6)
//   xd = x f + 2 p1 x y + p2 (r2 + 2 x x),  yd = y f + p1 (r2 + 2 y y) + 2 p2 x y
//   source point (cx + fx xd, cy + fy yd)
// with the centre cx = (w - 1) / 2 + xOffset w, cy = (h - 1) / 2 + yOffset h (pixel
// centres on whole coordinates), fx = focal * min(w, h) / 2 and fy = fx * aspect. The
// parameters are in frame units, so that one setting serves every frame size of the
// same camera. scale is the output's magnification over the source (Framing decides it:
// fill, all, or the Scale parameter).
//
// OpenCV's pinhole model (k1, k2, p1, p2, k3, rational k4 ... k6) is the rectilinear
// kind with k0 = 1 and the denominator; its fisheye model (k1 ... k4 on theta) the
// fisheye kind; lensfun's poly3, poly5 and ptlens the rectilinear kind with k0 and the
// odd terms, in lensfun's normalisation. The mappings below give the parameters that
// reproduce each, computed in double precision and rounded once.
#pragma once

#include <cstdint>

namespace optifix {

enum class Projection : int32_t { rectilinear = 0, fisheye = 1 };
enum class Framing : int32_t { fill = 0, all = 1, scale = 2 };

struct LensModel {
    Projection projection = Projection::rectilinear;
    Framing framing = Framing::fill;
    float scale = 1.0f;
    float xOffset = 0.0f, yOffset = 0.0f;
    float focal = 1.0f, aspect = 1.0f;
    float k0 = 1.0f, k1 = 0.0f, k2 = 0.0f, k3 = 0.0f, k4 = 0.0f;
    float o1 = 0.0f, o3 = 0.0f;
    float d1 = 0.0f, d2 = 0.0f, d3 = 0.0f;
    float p1 = 0.0f, p2 = 0.0f;
};

// A camera matrix's focal lengths and principal point, in pixels of a frame of
// width x height.
struct CameraMatrix {
    double fx, fy, cx, cy;
};

// OpenCV's pinhole model: `count` coefficients in OpenCV's order (k1, k2, p1, p2, k3,
// k4, k5, k6; 4, 5 or 8 of them, fewer read as zeros beyond), for the output camera
// equal to the source camera (framing scale at 1). Coefficients past the eighth (thin
// prism, tilt) are not represented: the answer is false when one of them is not zero.
bool lensFromOpenCvPinhole(const CameraMatrix& camera, int32_t width, int32_t height, const double* coefficients,
                           int32_t count, LensModel& lens);

// OpenCV's fisheye model: k1 ... k4 on the equidistant angle, corrected to rectilinear.
bool lensFromOpenCvFisheye(const CameraMatrix& camera, int32_t width, int32_t height, const double (&k)[4],
                           LensModel& lens);

// lensfun's distortion models, with its normalisation: the profile's terms, its
// calibration crop factor and aspect ratio and its centre, for a frame of
// width x height taken at crop factor `crop`. Scale 1 is lensfun's own scale 1.
enum class LensfunModel { poly3, poly5, ptlens };
struct LensfunProfile {
    LensfunModel model;
    double terms[3];  // poly3: k1; poly5: k1, k2; ptlens: a, b, c
    double calibrationCrop;
    double calibrationAspect;  // the calibration frame's longer side over its shorter
    double centreX = 0.0, centreY = 0.0;
};
bool lensFromLensfun(const LensfunProfile& profile, int32_t width, int32_t height, double crop, LensModel& lens);

}  // namespace optifix
