// PerspectiveDistortion's parameters as plain data (framework/parameter_facts.h). Values
// are stored as given: the ranges bound the settings dialog's track bars only.
#pragma once

#include <iterator>

#include "framework/parameter_facts.h"
#include "resources/resource_ids.h"

namespace optifix {

enum DistortionRow { kDistortionEnable, kDistortionStrength, kDistortionXOffset, kDistortionYOffset };

// Strength moves in whole steps, the offsets in hundredths.
inline constexpr ParameterFacts kDistortionRows[] = {
    boolParameter("Enable", true).describedAs("false: frames pass unchanged").checkBox(IDC_DISTORTION_ENABLE),
    intParameter("Strength", 0)
        .describedAs("above 0 undoes barrel distortion, below 0 pincushion; 0 none")
        .markingStale()
        .trackBar(IDC_DISTORTION_STRENGTH, IDC_DISTORTION_STRENGTH_VALUE, 1, -64.0f, 128.0f),
    floatParameter("XOffset", 0.0f)
        .describedAs("horizontal shift of the distortion's centre, in frame widths")
        .markingStale()
        .trackBar(IDC_DISTORTION_XOFFSET, IDC_DISTORTION_XOFFSET_VALUE, 100, -0.5f, 0.5f),
    floatParameter("YOffset", 0.0f)
        .describedAs("vertical shift of the distortion's centre, in frame heights")
        .markingStale()
        .trackBar(IDC_DISTORTION_YOFFSET, IDC_DISTORTION_YOFFSET_VALUE, 100, -0.5f, 0.5f),
};

inline constexpr FilterParameters kDistortionParameters{kDistortionRows, std::size(kDistortionRows),
                                                        IDD_DISTORTION};

}  // namespace optifix
