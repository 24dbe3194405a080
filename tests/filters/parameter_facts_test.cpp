// The filters' parameter rows as a program outside the plug-in reads them: this file
// includes nothing but the rows' headers, so it also shows that they need nothing of the
// framework or the platform layer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "filters/distortion/distortion_parameters.h"
#include "filters/vignetting/vignetting_parameters.h"

using namespace optifix;

namespace {

// Whether a value lies beyond what the row's track bar can show. Booleans have no bar.
TEST(ParameterFacts, TellValuesOutsideTheDialogsRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const ParameterFacts& row;
        float value;
        bool outside;
    } cases[] = {
        {kDistortionRows[kDistortionStrength], 128.0f, false}, {kDistortionRows[kDistortionStrength], 129.0f, true},
        {kDistortionRows[kDistortionStrength], -64.0f, false}, {kDistortionRows[kDistortionStrength], -65.0f, true},
        {kDistortionRows[kDistortionYOffset], -0.5f, false},   {kDistortionRows[kDistortionYOffset], 0.51f, true},
        {kDistortionRows[kDistortionXOffset], nan, true},      {kVignettingRows[kVignettingPower], 0.1f, false},
        {kVignettingRows[kVignettingPower], 0.05f, true},      {kVignettingRows[kVignettingOuter], 0.95f, true},
        {kVignettingRows[kVignettingAmount], 1.0f, false},     {kDistortionRows[kDistortionEnable], 5.0f, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outsideDialogRange(c.row, c.value), c.outside) << c.row.name << " " << c.value;
    }
}

// What the dialog handler and the registry take for granted of a table: one check box,
// a control of its own for every bar and label, a range inside the clamp, a positive
// scale, and couplings that name each other with the same sum.
TEST(ParameterFacts, EachTableIsConsistent)
{
    for (const FilterParameters* table : {&kDistortionParameters, &kVignettingParameters}) {
        SCOPED_TRACE(table->dialogTemplate);
        std::set<int> controls;
        int checkBoxes = 0;
        for (size_t index = 0; index < table->size; ++index) {
            const ParameterFacts& row = (*table)[index];
            SCOPED_TRACE(row.name);
            EXPECT_TRUE(controls.insert(row.dialog.control).second) << "a control of its own";
            if (row.kind == ValueKind::Boolean) {
                ++checkBoxes;
                continue;
            }
            EXPECT_TRUE(controls.insert(row.dialog.valueLabel).second) << "a label of its own";
            EXPECT_GT(row.dialog.scale, 0);
            EXPECT_LT(row.dialog.minimum, row.dialog.maximum);
            if (row.clamped) {
                EXPECT_GE(row.dialog.minimum, row.lower);
                EXPECT_LE(row.dialog.maximum, row.upper);
            }
            if (row.partner != kNoRow) {
                ASSERT_LT(size_t(row.partner), table->size);
                const ParameterFacts& partner = (*table)[size_t(row.partner)];
                EXPECT_EQ(partner.partner, int(index));
                EXPECT_EQ(partner.maximumSum, row.maximumSum);
                EXPECT_EQ(partner.kind, row.kind);
            }
        }
        EXPECT_EQ(checkBoxes, 1);
    }
}

}  // namespace
