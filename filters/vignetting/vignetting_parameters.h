// Vignetting's parameters as plain data (framework/parameter_facts.h): Enable under a
// fixed name, the numeric ones under the texts of their strings. Those clamp to the
// dialog's ranges and keep Inner + Outer at or below 0.95; a value that is not a
// number is refused.
#pragma once

#include <iterator>

#include "framework/parameter_facts.h"
#include "resources/resource_ids.h"

namespace optifix {

enum VignettingRow { kVignettingEnable, kVignettingAmount, kVignettingPower, kVignettingInner, kVignettingOuter };

// The most Inner + Outer may add up to.
constexpr float kVignettingMaximumOffsetSum = 0.95f;

// Every numeric one moves in hundredths over its clamp's range. Amount is stored as
// its complement, 1 - Amount, clamped to [0, 1], which is Amount's own range too.
inline constexpr ParameterFacts kVignettingRows[] = {
    boolParameter("Enable", true).describedAs("false: frames pass unchanged").checkBox(IDC_VIGNETTING_ENABLE),
    floatParameter("Amount", 0.5f)
        .describedAs("how much darker than the centre the edge is taken to be (0: no correction)")
        .namedByString(IDS_VIGNETTING_AMOUNT)
        .complemented()
        .clampedTo(0.0f, 1.0f)
        .refusingNaN()
        .markingStale()
        .trackBar(IDC_VIGNETTING_AMOUNT, IDC_VIGNETTING_AMOUNT_VALUE, 100),
    floatParameter("Power", 1.0f)
        .describedAs("the shape of the fall-off from the centre to the edge")
        .namedByString(IDS_VIGNETTING_POWER)
        .clampedTo(0.1f, 1.95f)
        .refusingNaN()
        .markingStale()
        .trackBar(IDC_VIGNETTING_POWER, IDC_VIGNETTING_POWER_VALUE, 100),
    floatParameter("Inner Offset", 0.0f)
        .describedAs("radius left as it is, in half-diagonals from the centre (Inner + Outer <= 0.95)")
        .namedByString(IDS_VIGNETTING_INNER)
        .clampedTo(0.0f, 0.9f)
        .keepingSumWith(kVignettingOuter, kVignettingMaximumOffsetSum)
        .refusingNaN()
        .markingStale()
        .trackBar(IDC_VIGNETTING_INNER, IDC_VIGNETTING_INNER_VALUE, 100),
    floatParameter("Outer Offset", 0.0f)
        .describedAs("the band inward from the corners, in half-diagonals, that gets the full correction")
        .namedByString(IDS_VIGNETTING_OUTER)
        .clampedTo(0.0f, 0.9f)
        .keepingSumWith(kVignettingInner, kVignettingMaximumOffsetSum)
        .refusingNaN()
        .markingStale()
        .trackBar(IDC_VIGNETTING_OUTER, IDC_VIGNETTING_OUTER_VALUE, 100),
};

inline constexpr FilterParameters kVignettingParameters{kVignettingRows, std::size(kVignettingRows),
                                                        IDD_VIGNETTING};

}  // namespace optifix
