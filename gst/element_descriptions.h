// What each element shows of its filter: the element's name and texts, and one property
// per plug-in parameter, in the parameter registry's order. The names are fixed in every
// language; the ranges are the settings dialogs', read from the filters' own rows (the
// plug-in itself stores any distortion value and clamps the vignetting ones to these
// same limits).
#pragma once

#include <cfloat>
#include <cstddef>

#include "filters/distortion/distortion_parameters.h"
#include "filters/profile/profile_parameters.h"
#include "filters/vignetting/vignetting_parameters.h"
#include "gst/plugin_filter.h"

namespace optifix::gst {

struct PropertyDescription {
    const char* name;
    ParameterKind kind;  // the plug-in's parameter must be of it
    const char* blurb;
    double minimum, maximum;  // unused for Booleans
};

// A property over a row of its filter's parameter table: its description and the
// dialog's range (the clamp's, or any value, for a row the dialog does not show).
constexpr PropertyDescription property(const char* name, const ParameterFacts& row)
{
    const ParameterKind kind = row.kind == ValueKind::Boolean   ? ParameterKind::Boolean
                               : row.kind == ValueKind::Integer ? ParameterKind::Long
                                                                : ParameterKind::Float;
    if (row.dialog.control != 0)
        return {name, kind, row.description, double(row.dialog.minimum), double(row.dialog.maximum)};
    if (row.clamped) return {name, kind, row.description, double(row.lower), double(row.upper)};
    return {name, kind, row.description, -double(FLT_MAX), double(FLT_MAX)};
}

struct ElementDescription {
    FilterKind kind;
    const char* elementName;
    const char* typeName;
    const char* longName;
    const char* description;
    const PropertyDescription* properties;
    size_t propertyCount;
};

inline const PropertyDescription distortionProperties[] = {
    property("enable", kDistortionRows[kDistortionEnable]),
    property("strength", kDistortionRows[kDistortionStrength]),
    property("x-offset", kDistortionRows[kDistortionXOffset]),
    property("y-offset", kDistortionRows[kDistortionYOffset]),
};

inline const PropertyDescription vignettingProperties[] = {
    property("enable", kVignettingRows[kVignettingEnable]),
    property("amount", kVignettingRows[kVignettingAmount]),
    property("power", kVignettingRows[kVignettingPower]),
    property("inner-offset", kVignettingRows[kVignettingInner]),
    property("outer-offset", kVignettingRows[kVignettingOuter]),
};

// In the rows' order; the model's coefficients by their own short names.
inline const PropertyDescription profileProperties[] = {
    property("enable", kProfileRows[kProfileEnable]),       property("projection", kProfileRows[kProfileProjection]),
    property("framing", kProfileRows[kProfileFraming]),     property("scale", kProfileRows[kProfileScale]),
    property("x-offset", kProfileRows[kProfileXOffset]),    property("y-offset", kProfileRows[kProfileYOffset]),
    property("focal", kProfileRows[kProfileFocal]),         property("aspect", kProfileRows[kProfileAspect]),
    property("k0", kProfileRows[kProfileK0]),               property("k1", kProfileRows[kProfileK1]),
    property("k2", kProfileRows[kProfileK2]),               property("k3", kProfileRows[kProfileK3]),
    property("k4", kProfileRows[kProfileK4]),               property("o1", kProfileRows[kProfileO1]),
    property("o3", kProfileRows[kProfileO3]),               property("d1", kProfileRows[kProfileD1]),
    property("d2", kProfileRows[kProfileD2]),               property("d3", kProfileRows[kProfileD3]),
    property("p1", kProfileRows[kProfileP1]),               property("p2", kProfileRows[kProfileP2]),
};
static_assert(std::size(profileProperties) == std::size(kProfileRows), "a property for every row");

inline const ElementDescription elementDescriptions[] = {
    {FilterKind::Distortion, "optifixdistortion", "GstOptifixDistortion", "Optifix lens distortion",
     "Corrects barrel and pincushion distortion through the Optifix plug-in file's distortion filter",
     distortionProperties, std::size(distortionProperties)},
    {FilterKind::Vignetting, "optifixvignetting", "GstOptifixVignetting", "Optifix vignetting",
     "Brightens darkened frame edges and corners through the Optifix plug-in file's vignetting filter",
     vignettingProperties, std::size(vignettingProperties)},
    {FilterKind::Profile, "optifixprofile", "GstOptifixProfile", "Optifix lens profile",
     "Corrects a lens by the standard models (OpenCV's pinhole and fisheye, lensfun's) through the Optifix "
     "plug-in file's lens profile filter",
     profileProperties, std::size(profileProperties)},
};

}  // namespace optifix::gst
