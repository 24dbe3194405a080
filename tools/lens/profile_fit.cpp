/*
 * Writes a lens model out as readable text, as command-line arguments and as JSON members, and
 * wraps the shared profile mapping for use with `Vec2`. The three texts walk the same list from
 * `valuesOf`, so they agree in names, order and number format. The first two leave out values at
 * their default, while the JSON members hold every value.
 */
#include "tools/lens/profile_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "filters/profile/profile_parameters.h"
#include "tools/lens/lens_report.h"
#include "tools/profile_model.h"

namespace optifix::tool::lens {

namespace {

// One parameter of the model: `row` indexes `kProfileRows`, and `value` is a double even for the
// enumerations, which `whole` marks for printing as integers.
struct ProfileValue {
    int row;
    double value;
    bool whole;  // an Int row
};

// The order here is the order of output. A field of the model that is not listed appears in none
// of the texts.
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


// Narrowed to float before comparing: 0.1 as a double differs from 0.1f and would count as changed
// against a float default.
bool isDefault(const ProfileValue& v)
{
    return float(v.value) == kProfileRows[v.row].defaultValue;
}

}  // namespace


Vec2 profileCentre(const LensModel& m, int32_t width, int32_t height)
{
    Vec2 c;
    // The qualifier is needed, since the plain name would find this function instead of the one in
    // the outer namespace.
    tool::profileCentre(m, width, height, c.x, c.y);
    return c;
}

Vec2 profileSource(const LensModel& m, int32_t width, int32_t height, Vec2 p)
{
    Vec2 s;
    tool::profileSource(m, width, height, p.x, p.y, s.x, s.y);
    return s;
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
    // With every value at its default only the filter option remains.
    return arguments;
}

// Returns the members without braces, so the caller has to place them inside a JSON object.
std::string profileMembers(const LensModel& lens)
{
    std::string members;
    for (const ProfileValue& v : valuesOf(lens))
        members += (members.empty() ? "" : ", ") + jsonText(kProfileRows[v.row].name) + ": " + valueText(v);
    return members;
}

}  // namespace optifix::tool::lens
