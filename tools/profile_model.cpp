/*
 * Rounds a lens model by a trip through decimal text and writes a model to a filter row by row.
 * The kProfile row constants serve as indexes into the filter's parameters, so they must match the
 * order in which the filter reports them.
 */
#include "tools/profile_model.h"

#include <cstdio>
#include <cstdlib>

#include "filters/profile/profile_parameters.h"

namespace optifix::tool {

float keptInState(double value)
{
    char text[32];
    // Narrowed to float before printing, as the model's fields are floats: 0.123456789 comes back
    // as the float nearest 0.123457.
    std::snprintf(text, sizeof text, "%.6g", double(float(value)));
    return std::strtof(text, nullptr);
}

LensModel asStateKeepsIt(const LensModel& m)
{
    LensModel r = m;
    for (float* f : {&r.scale, &r.xOffset, &r.yOffset, &r.focal, &r.aspect, &r.k0, &r.k1, &r.k2, &r.k3, &r.k4, &r.o1,
                     &r.o3, &r.d1, &r.d2, &r.d3, &r.p1, &r.p2})
        *f = keptInState(*f);
    return r;
}

void setProfile(Filter& filter, const LensModel& m)
{
    // The two enum rows go in as int32_t, the rest as float.
    const auto whole = [&](int row, int32_t value) { filter.set(filter.parameter(size_t(row)), *host::Variant(value)); };
    whole(kProfileProjection, int32_t(m.projection));
    whole(kProfileFraming, int32_t(m.framing));
    const std::pair<int, float> floats[] = {
        {kProfileScale, m.scale}, {kProfileXOffset, m.xOffset}, {kProfileYOffset, m.yOffset}, {kProfileFocal, m.focal},
        {kProfileAspect, m.aspect}, {kProfileK0, m.k0}, {kProfileK1, m.k1}, {kProfileK2, m.k2}, {kProfileK3, m.k3},
        {kProfileK4, m.k4}, {kProfileO1, m.o1}, {kProfileO3, m.o3}, {kProfileD1, m.d1}, {kProfileD2, m.d2},
        {kProfileD3, m.d3}, {kProfileP1, m.p1}, {kProfileP2, m.p2}};
    for (const auto& [row, value] : floats) filter.set(filter.parameter(size_t(row)), *host::Variant(value));
}

}  // namespace optifix::tool
