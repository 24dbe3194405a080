// What each element shows of its filter: the element's name and texts, and one property
// per plug-in parameter, in the parameter registry's order. The names are fixed in every
// language; the ranges are the settings dialogs', read from the filters' own rows (the
// plug-in itself stores any distortion value and clamps the vignetting ones to these
// same limits).
#pragma once

#include "filters/distortion/distortion_parameters.h"
#include "filters/vignetting/vignetting_parameters.h"
#include "gst/plugin_filter.h"

namespace optifix::gst {

struct PropertySpec {
    const char* name;
    ParameterKind kind;  // the plug-in's parameter must be of it
    const char* blurb;
    double minimum, maximum;  // unused for Booleans
};

// A property over a row of its filter's parameter table: its description and the
// dialog's range.
constexpr PropertySpec property(const char* name, const ParameterFacts& row)
{
    const ParameterKind kind = row.kind == ValueKind::Boolean   ? ParameterKind::Boolean
                               : row.kind == ValueKind::Integer ? ParameterKind::Long
                                                                : ParameterKind::Float;
    return {name, kind, row.description, double(row.dialog.minimum), double(row.dialog.maximum)};
}

struct ElementSpec {
    FilterKind kind;
    const char* elementName;
    const char* typeName;
    const char* longName;
    const char* description;
    PropertySpec properties[5];
    size_t propertyCount;
};

inline const ElementSpec elementSpecs[] = {
    {FilterKind::Distortion, "optifixdistortion", "GstOptifixDistortion", "Optifix lens distortion",
     "Corrects barrel and pincushion distortion through the Optifix plug-in file's distortion filter",
     {property("enable", kDistortionRows[kDistortionEnable]),
      property("strength", kDistortionRows[kDistortionStrength]),
      property("x-offset", kDistortionRows[kDistortionXOffset]),
      property("y-offset", kDistortionRows[kDistortionYOffset])},
     4},
    {FilterKind::Vignetting, "optifixvignetting", "GstOptifixVignetting", "Optifix vignetting",
     "Brightens darkened frame edges and corners through the Optifix plug-in file's vignetting filter",
     {property("enable", kVignettingRows[kVignettingEnable]),
      property("amount", kVignettingRows[kVignettingAmount]),
      property("power", kVignettingRows[kVignettingPower]),
      property("inner-offset", kVignettingRows[kVignettingInner]),
      property("outer-offset", kVignettingRows[kVignettingOuter])},
     5},
};

}  // namespace optifix::gst
