// LensProfile's parameters as plain data (framework/parameter_facts.h), under fixed
// names in every language. Projection and Framing clamp to their kinds; the Floats are
// stored as given (a lens profile may need any value; the dialog's ranges bound its
// track bars only), a value that is not a number refused. The dialog shows Enable,
// Framing, Scale, the offsets and the main coefficients; the others are set by a state
// text or an OpenCV calibration (the dialog's Load... button), or by a host.
#pragma once

#include <iterator>

#include "filters/profile/calibration_file.h"
#include "framework/parameter_facts.h"
#include "resources/resource_ids.h"

namespace optifix {

enum ProfileRow {
    kProfileEnable,
    kProfileProjection,
    kProfileFraming,
    kProfileScale,
    kProfileXOffset,
    kProfileYOffset,
    kProfileFocal,
    kProfileAspect,
    kProfileK0,
    kProfileK1,
    kProfileK2,
    kProfileK3,
    kProfileK4,
    kProfileO1,
    kProfileO3,
    kProfileD1,
    kProfileD2,
    kProfileD3,
    kProfileP1,
    kProfileP2,
};

// A Float row of the model: refusing NaN, marking the map stale.
constexpr ParameterFacts profileFloat(const char* name, float defaultValue)
{
    return floatParameter(name, defaultValue).refusingNaN().markingStale();
}

inline constexpr ParameterFacts kProfileRows[] = {
    boolParameter("Enable", true).describedAs("false: frames pass unchanged").checkBox(IDC_PROFILE_ENABLE),
    intParameter("Projection", 0)
        .describedAs("0 a rectilinear source, 1 an equidistant fisheye source (corrected to rectilinear)")
        .clampedTo(0.0f, 1.0f)
        .markingStale(),
    intParameter("Framing", 0)
        .describedAs("0 fill (no pixel from outside the source), 1 all of the source, 2 by Scale")
        .clampedTo(0.0f, 2.0f)
        .markingStale()
        .trackBar(IDC_PROFILE_FRAMING, IDC_PROFILE_FRAMING_VALUE, 1),
    profileFloat("Scale", 1.0f).describedAs("the output's magnification over the source, for Framing 2").trackBar(IDC_PROFILE_SCALE, IDC_PROFILE_SCALE_VALUE, 100, 0.25f, 4.0f),
    profileFloat("XOffset", 0.0f).describedAs("the centre's shift, in frame widths from the middle").trackBar(IDC_PROFILE_XOFFSET, IDC_PROFILE_XOFFSET_VALUE, 1000, -0.25f, 0.25f),
    profileFloat("YOffset", 0.0f).describedAs("the centre's shift, in frame heights from the middle").trackBar(IDC_PROFILE_YOFFSET, IDC_PROFILE_YOFFSET_VALUE, 1000, -0.25f, 0.25f),
    profileFloat("Focal", 1.0f).describedAs("the focal length, in half shorter sides of the frame"),
    profileFloat("Aspect", 1.0f).describedAs("the vertical focal length over the horizontal one"),
    profileFloat("K0", 1.0f).describedAs("the radial numerator's constant term"),
    profileFloat("K1", 0.0f).describedAs("the radial numerator's r^2 term").trackBar(IDC_PROFILE_K1, IDC_PROFILE_K1_VALUE, 1000, -1.0f, 1.0f),
    profileFloat("K2", 0.0f).describedAs("the radial numerator's r^4 term").trackBar(IDC_PROFILE_K2, IDC_PROFILE_K2_VALUE, 1000, -1.0f, 1.0f),
    profileFloat("K3", 0.0f).describedAs("the radial numerator's r^6 term").trackBar(IDC_PROFILE_K3, IDC_PROFILE_K3_VALUE, 1000, -1.0f, 1.0f),
    profileFloat("K4", 0.0f).describedAs("the radial numerator's r^8 term"),
    profileFloat("O1", 0.0f).describedAs("the radial numerator's r term (odd powers, lensfun's models)"),
    profileFloat("O3", 0.0f).describedAs("the radial numerator's r^3 term"),
    profileFloat("D1", 0.0f).describedAs("the radial denominator's r^2 term (OpenCV's rational model)"),
    profileFloat("D2", 0.0f).describedAs("the radial denominator's r^4 term"),
    profileFloat("D3", 0.0f).describedAs("the radial denominator's r^6 term"),
    profileFloat("P1", 0.0f).describedAs("tangential term p1").trackBar(IDC_PROFILE_P1, IDC_PROFILE_P1_VALUE, 10000, -0.05f, 0.05f),
    profileFloat("P2", 0.0f).describedAs("tangential term p2").trackBar(IDC_PROFILE_P2, IDC_PROFILE_P2_VALUE, 10000, -0.05f, 0.05f),
};

inline constexpr FilterParameters kProfileParameters{kProfileRows, std::size(kProfileRows), IDD_PROFILE,
                                                     IDC_PROFILE_LOAD, &profileStateFromFile};

}  // namespace optifix
