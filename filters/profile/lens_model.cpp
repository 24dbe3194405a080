#include "filters/profile/lens_model.h"

#include <algorithm>
#include <cmath>

namespace optifix {

namespace {

bool finite(double value) { return std::isfinite(value); }

// The camera matrix as centre offsets, focal and aspect of the model, for the output
// camera equal to the source camera.
bool setCamera(const CameraMatrix& camera, int32_t width, int32_t height, LensModel& lens)
{
    if (width < 1 || height < 1) return false;
    if (!finite(camera.fx) || !finite(camera.fy) || !finite(camera.cx) || !finite(camera.cy)) return false;
    if (!(camera.fx > 0.0) || !(camera.fy > 0.0)) return false;
    const double w = width, h = height;
    const double halfShorter = std::min(w, h) * 0.5;
    lens.framing = Framing::scale;
    lens.scale = 1.0f;
    lens.xOffset = float((camera.cx - (w - 1.0) * 0.5) / w);
    lens.yOffset = float((camera.cy - (h - 1.0) * 0.5) / h);
    lens.focal = float(camera.fx / halfShorter);
    lens.aspect = float(camera.fy / camera.fx);
    return true;
}

}  // namespace

bool lensFromOpenCvPinhole(const CameraMatrix& camera, int32_t width, int32_t height, const double* coefficients,
                           int32_t count, LensModel& lens)
{
    if (count < 0 || (count > 0 && !coefficients)) return false;
    double c[8] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (!finite(coefficients[i])) return false;
        if (i < 8) {
            c[i] = coefficients[i];
        } else if (coefficients[i] != 0.0) {
            return false;
        }
    }
    LensModel model;
    if (!setCamera(camera, width, height, model)) return false;
    model.projection = Projection::rectilinear;
    model.k1 = float(c[0]);
    model.k2 = float(c[1]);
    model.p1 = float(c[2]);
    model.p2 = float(c[3]);
    model.k3 = float(c[4]);
    model.d1 = float(c[5]);
    model.d2 = float(c[6]);
    model.d3 = float(c[7]);
    lens = model;
    return true;
}

bool lensFromOpenCvFisheye(const CameraMatrix& camera, int32_t width, int32_t height, const double (&k)[4],
                           LensModel& lens)
{
    for (double term : k) {
        if (!finite(term)) return false;
    }
    LensModel model;
    if (!setCamera(camera, width, height, model)) return false;
    model.projection = Projection::fisheye;
    model.k1 = float(k[0]);
    model.k2 = float(k[1]);
    model.k3 = float(k[2]);
    model.k4 = float(k[3]);
    lens = model;
    return true;
}

bool lensFromLensfun(const LensfunProfile& profile, int32_t width, int32_t height, double crop, LensModel& lens)
{
    for (double term : profile.terms) {
        if (!finite(term)) return false;
    }
    if (!(crop > 0.0) || !(profile.calibrationCrop > 0.0) || !(profile.calibrationAspect > 0.0)) return false;
    if (!finite(crop) || !finite(profile.calibrationCrop) || !finite(profile.calibrationAspect)) return false;
    if (!finite(profile.centreX) || !finite(profile.centreY)) return false;
    // lensfun measures in units of half the shorter side of the calibration's frame,
    // the sides taken between the outermost pixel centres (width - 1, height - 1): the
    // frame's own, carried to the calibration's sensor through the diagonal (crop
    // factors compare diagonals) and aspect ratio. Its centre is the frame's middle
    // moved by the profile's centre in those units before the carrying.
    const double sideX = width >= 2 ? width - 1.0 : 1.0, sideY = height >= 2 ? height - 1.0 : 1.0;
    const double size = std::min(sideX, sideY);
    const double imageAspect = std::max(sideX, sideY) / size;
    const double correction = profile.calibrationCrop / crop *
                              std::sqrt(profile.calibrationAspect * profile.calibrationAspect + 1.0) /
                              std::sqrt(imageAspect * imageAspect + 1.0);
    const double unit = size * 0.5 / correction;  // pixels per normalised unit
    const double cx = (sideX / size + profile.centreX) * size * 0.5;
    const double cy = (sideY / size + profile.centreY) * size * 0.5;
    if (width < 1 || height < 1) return false;
    CameraMatrix camera{unit, unit, cx, cy};
    LensModel model;
    if (!setCamera(camera, width, height, model)) return false;
    model.projection = Projection::rectilinear;
    const double* t = profile.terms;
    switch (profile.model) {
    case LensfunModel::poly3:  // Rd = Ru (1 - k1 + k1 Ru^2)
        model.k0 = float(1.0 - t[0]);
        model.k1 = float(t[0]);
        break;
    case LensfunModel::poly5:  // Rd = Ru (1 + k1 Ru^2 + k2 Ru^4)
        model.k1 = float(t[0]);
        model.k2 = float(t[1]);
        break;
    case LensfunModel::ptlens:  // Rd = Ru (a Ru^3 + b Ru^2 + c Ru + 1 - a - b - c)
        model.k0 = float(1.0 - t[0] - t[1] - t[2]);
        model.o3 = float(t[0]);
        model.k1 = float(t[1]);
        model.o1 = float(t[2]);
        break;
    default:
        return false;
    }
    lens = model;
    return true;
}

}  // namespace optifix
