// The Lens Profile filter as a target of the lens commands: its parameters from a
// LensModel (the exact mappings of filters/profile/lens_model.h, no fitting), its
// model in double precision, and the setting as text, --set options and JSON.
#pragma once

#include <string>
#include <vector>

#include "filters/profile/lens_model.h"
#include "tools/lens/lens_fit.h"
#include "tools/profile_model.h"
#include "tools/settings.h"

namespace optifix::tool::lens {

// Where the filter's model takes the source of output pixel p, in double precision
// (the map's own arithmetic is single precision), for Framing 2 (the Scale given):
// the other framings choose their scale from the frame and are not modelled here.
Vec2 profileSource(const LensModel& lens, int32_t width, int32_t height, Vec2 p);
Vec2 profileCentre(const LensModel& lens, int32_t width, int32_t height);

// The rows a setting differs from the defaults in, by their English names, with six
// significant digits (those of asStateKeepsIt): "Framing=2 Focal=1.234 K1=-0.1".
std::string profileText(const LensModel& lens);
// "--filter profile --set Framing=2 ..." for optifix apply.
std::string profileArguments(const LensModel& lens);
// Every row but Enable as JSON members ("\"Projection\": 0, ...").
std::string profileMembers(const LensModel& lens);

}  // namespace optifix::tool::lens
