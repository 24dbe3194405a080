// The Lens Profile filter's model (filters/profile/lens_model.h) in double precision, for
// the tool's searches and residuals: where output pixel (u, v) takes its source, for
// Framing 2 (the Scale given; the other framings choose their scale from the frame).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "filters/profile/lens_model.h"
#include "tools/settings.h"

namespace optifix::tool {

// A value at the six significant digits a state text keeps for a float, so that the
// filter measured, its saved state and the printed options are one setting.
float keptInState(double value);
LensModel asStateKeepsIt(const LensModel& lens);

// Every row of the model set on the filter (plugin.create(FilterKind::Profile)) as a
// value of its own type; Enable stays as it is.
void setProfile(Filter& filter, const LensModel& lens);

inline void profileCentre(const LensModel& m, int32_t width, int32_t height, double& cx, double& cy)
{
    cx = (width - 1) * 0.5 + double(m.xOffset) * width;
    cy = (height - 1) * 0.5 + double(m.yOffset) * height;
}

inline void profileSource(const LensModel& m, int32_t width, int32_t height, double u, double v, double& sx,
                          double& sy)
{
    double cx, cy;
    profileCentre(m, width, height, cx, cy);
    const double fx = double(m.focal) * std::min(width, height) / 2, fy = fx * double(m.aspect);
    const double x = (u - cx) / (fx * double(m.scale)), y = (v - cy) / (fy * double(m.scale));
    const double r2 = x * x + y * y, r = std::sqrt(r2);
    auto g = [&](double t) {
        const double t2 = t * t;
        const double numerator = m.k0 + m.o1 * t + m.k1 * t2 + m.o3 * t2 * t + m.k2 * t2 * t2 +
                                 m.k3 * t2 * t2 * t2 + m.k4 * t2 * t2 * t2 * t2;
        return numerator / (1 + m.d1 * t2 + m.d2 * t2 * t2 + m.d3 * t2 * t2 * t2);
    };
    double f;
    if (m.projection == Projection::fisheye) {
        const double theta = std::atan(r);
        f = r > 0 ? theta * g(theta) / r : g(0);
    } else {
        f = g(r);
    }
    const double xd = x * f + 2 * m.p1 * x * y + m.p2 * (r2 + 2 * x * x);
    const double yd = y * f + m.p1 * (r2 + 2 * y * y) + 2 * m.p2 * x * y;
    sx = cx + fx * xd, sy = cy + fy * yd;
}

}  // namespace optifix::tool
