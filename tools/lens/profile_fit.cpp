#include "tools/lens/profile_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "filters/profile/profile_parameters.h"
#include "tools/lens/lens_report.h"

namespace optifix::tool::lens {

namespace {

struct ProfileValue {
    int row;
    double value;
    bool whole;  // an Int row
};

std::vector<ProfileValue> valuesOf(const LensModel& m)
{
    return {{kProfileProjection, double(int32_t(m.projection)), true},
            {kProfileFraming, double(int32_t(m.framing)), true},
            {kProfileScale, m.scale, false},
            {kProfileXOffset, m.xOffset, false},
            {kProfileYOffset, m.yOffset, false},
            {kProfileFocal, m.focal, false},
            {kProfileAspect, m.aspect, false},
            {kProfileK0, m.k0, false},
            {kProfileK1, m.k1, false},
            {kProfileK2, m.k2, false},
            {kProfileK3, m.k3, false},
            {kProfileK4, m.k4, false},
            {kProfileO1, m.o1, false},
            {kProfileO3, m.o3, false},
            {kProfileD1, m.d1, false},
            {kProfileD2, m.d2, false},
            {kProfileD3, m.d3, false},
            {kProfileP1, m.p1, false},
            {kProfileP2, m.p2, false}};
}

std::string valueText(const ProfileValue& v)
{
    return v.whole ? std::to_string(int32_t(v.value)) : number(v.value, "%.6g");
}

float kept(float value)
{
    return std::strtof(number(value, "%.6g").c_str(), nullptr);
}

bool isDefault(const ProfileValue& v)
{
    return float(v.value) == kProfileRows[v.row].defaultValue;
}

}  // namespace

LensModel asStateKeepsIt(const LensModel& m)
{
    LensModel r = m;
    for (float* f : {&r.scale, &r.xOffset, &r.yOffset, &r.focal, &r.aspect, &r.k0, &r.k1, &r.k2, &r.k3, &r.k4, &r.o1,
                     &r.o3, &r.d1, &r.d2, &r.d3, &r.p1, &r.p2})
        *f = kept(*f);
    return r;
}

void setProfile(Filter& filter, const LensModel& lens)
{
    for (const ProfileValue& v : valuesOf(lens)) {
        if (v.whole) {
            filter.set(filter.parameter(size_t(v.row)), *host::Variant(int32_t(v.value)));
        } else {
            filter.set(filter.parameter(size_t(v.row)), *host::Variant(float(v.value)));
        }
    }
}

Vec2 profileCentre(const LensModel& m, int32_t width, int32_t height)
{
    return {(width - 1) * 0.5 + double(m.xOffset) * width, (height - 1) * 0.5 + double(m.yOffset) * height};
}

Vec2 profileSource(const LensModel& m, int32_t width, int32_t height, Vec2 p)
{
    const Vec2 c = profileCentre(m, width, height);
    const double fx = double(m.focal) * std::min(width, height) / 2, fy = fx * double(m.aspect);
    const double x = (p.x - c.x) / (fx * double(m.scale)), y = (p.y - c.y) / (fy * double(m.scale));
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
    return {c.x + fx * xd, c.y + fy * yd};
}

std::string profileText(const LensModel& lens)
{
    std::string text;
    for (const ProfileValue& v : valuesOf(lens))
        if (!isDefault(v)) text += (text.empty() ? "" : " ") + std::string(kProfileRows[v.row].name) + "=" + valueText(v);
    return text.empty() ? "the defaults" : text;
}

std::string profileArguments(const LensModel& lens)
{
    std::string arguments = std::string("--filter ") + host::filterId(FilterKind::Profile);
    for (const ProfileValue& v : valuesOf(lens))
        if (!isDefault(v)) arguments += " --set " + std::string(kProfileRows[v.row].name) + "=" + valueText(v);
    return arguments;
}

std::string profileMembers(const LensModel& lens)
{
    std::string members;
    for (const ProfileValue& v : valuesOf(lens))
        members += (members.empty() ? "" : ", ") + jsonText(kProfileRows[v.row].name) + ": " + valueText(v);
    return members;
}

}  // namespace optifix::tool::lens
