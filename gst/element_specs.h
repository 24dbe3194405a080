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

// A property over a row of its filter's parameter table, with the dialog's range.
constexpr PropertySpec property(const char* name, ParameterKind kind, const char* blurb, const ParameterFacts& row)
{
    return {name, kind, blurb, double(row.dialog.minimum), double(row.dialog.maximum)};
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
     {{"enable", ParameterKind::Boolean, "Correct the frames (false: pass them through unchanged)", 0, 1},
      property("strength", ParameterKind::Long, "Correction: positive for barrel, negative for pincushion distortion, 0 none", kDistortionRows[kDistortionStrength]),
      property("x-offset", ParameterKind::Float, "Horizontal shift of the distortion centre, as a fraction of the frame width", kDistortionRows[kDistortionXOffset]),
      property("y-offset", ParameterKind::Float, "Vertical shift of the distortion centre, as a fraction of the frame height", kDistortionRows[kDistortionYOffset])},
     4},
    {FilterKind::Vignetting, "optifixvignetting", "GstOptifixVignetting", "Optifix vignetting",
     "Brightens darkened frame edges and corners through the Optifix plug-in file's vignetting filter",
     {{"enable", ParameterKind::Boolean, "Correct the frames (false: pass them through unchanged)", 0, 1},
      property("amount", ParameterKind::Float, "How much darker the edge is than the centre (0: no correction)", kVignettingRows[kVignettingAmount]),
      property("power", ParameterKind::Float, "Shape of the brightness fall-off towards the edge", kVignettingRows[kVignettingPower]),
      property("inner-offset", ParameterKind::Float, "Radius, as a fraction of the half-diagonal, inside which nothing is corrected", kVignettingRows[kVignettingInner]),
      property("outer-offset", ParameterKind::Float, "Fraction of the half-diagonal, inward from the corners, fully corrected", kVignettingRows[kVignettingOuter])},
     5},
};

}  // namespace optifix::gst
