// The Linux build: no dialog toolkit, so no dialog is offered; and the dialogs' message
// handlers over a stand-in of the controls, for the values the host can write that no
// track bar can show (the real dialogs run under Wine, tests/dialogs/*_dialog_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "dialogs/distortion_dialog.h"
#include "dialogs/vignetting_dialog.h"
#include "support/variants.h"

using namespace optifix;

namespace {

// Track bars keep their position inside their range, as the real control does.
class StandInControls final : public DialogControls {
public:
    struct TrackBar {
        int32_t position = 0, minimum = 0, maximum = 100;
    };

    void initTrackBar(int id, int32_t position, int32_t minimum, int32_t maximum, bool enabled) override
    {
        bars[id] = TrackBar{std::max(minimum, std::min(maximum, position)), minimum, maximum};
        this->enabled[id] = enabled;
    }
    int32_t trackBarPosition(int id) override { return bars.at(id).position; }
    void setText(int id, const WideString& text) override { texts[id] = text; }
    void enable(int id, bool enabled) override { this->enabled[id] = enabled; }
    void setChecked(int id, bool checked) override { this->checked[id] = checked; }
    bool isChecked(int id) override { return checked.at(id); }

    std::map<int, TrackBar> bars;
    std::map<int, WideString> texts;
    std::map<int, bool> enabled, checked;
};

WideString wide(const char* text) { return WideString(text, text + std::char_traits<char>::length(text)); }

TEST(DialogsOnLinux, NoFilterOffersOne)
{
    PerspectiveDistortion distortion;
    Vignetting vignetting;
    for (IParameterCtrl* parameters : {static_cast<IParameterCtrl*>(&distortion), static_cast<IParameterCtrl*>(&vignetting)}) {
        WCHAR* before = nullptr;
        ASSERT_EQ(parameters->saveState(&before), PARAM_OK);
        EXPECT_FALSE(parameters->hasDialog());
        EXPECT_FALSE(parameters->showDialog(nullptr));
        WCHAR* after = nullptr;
        ASSERT_EQ(parameters->saveState(&after), PARAM_OK);
        EXPECT_EQ(WideString(before), WideString(after));
        CoTaskMemFree(before);
        CoTaskMemFree(after);
    }
}

// Offsets the setters store unchanged, however far out: the position is their truncated
// hundredths (what does not fit 32 bits gives INT32_MIN), the bar stops at its end, and
// nothing is written back until a bar moves.
TEST(DistortionDialogHandler, OpensOnAnyOffset)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float offset;
        const char* label;
        int32_t at;
    } cases[] = {
        {1e9f, "-2147483648", -50},  // 1e11 hundredths do not fit
        {-21474836.0f, "-2147483648", -50},
        {20000000.0f, "2000000000", 50},
        {inf, "-2147483648", -50},
        {std::nanf(""), "-2147483648", -50},
        {-0.009f, "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PerspectiveDistortion filter;
        TestVariant offset = TestVariant(VariantValues::r4(c.offset));
        ASSERT_EQ(filter.setParameterValue(WIDE("XOffset"), offset.get()), PARAM_OK);
        StandInControls controls;
        DistortionDialog dialog(filter);
        dialog.initialize(controls);
        EXPECT_EQ(controls.texts[IDC_DISTORTION_XOFFSET_VALUE], wide(c.label));
        EXPECT_EQ(controls.bars[IDC_DISTORTION_XOFFSET].position, c.at);
        EXPECT_EQ(controls.texts[IDC_DISTORTION_YOFFSET_VALUE], wide("0"));
        float stored = 0.0f;
        ASSERT_EQ(getParameter(filter, WIDE("XOffset"), &stored), PARAM_OK);
        EXPECT_TRUE(stored == c.offset || (std::isnan(stored) && std::isnan(c.offset)));

        // A move writes the bar's position, a multiple of a hundredth.
        controls.bars[IDC_DISTORTION_XOFFSET].position = -7;
        dialog.trackBarMoved(controls, IDC_DISTORTION_XOFFSET);
        ASSERT_EQ(getParameter(filter, WIDE("XOffset"), &stored), PARAM_OK);
        EXPECT_EQ(stored, -0.07f);
        EXPECT_EQ(controls.texts[IDC_DISTORTION_XOFFSET_VALUE], wide("-7"));
    }
}

// The handlers read and write through the parameter interface under the names the
// filter registered; a name that is not registered is not found and leaves the output.
TEST(DialogParameters, ReadAndWriteByName)
{
    Vignetting filter;
    float value = 0.25f;
    EXPECT_EQ(getParameter(filter, WIDE("Amount "), &value), PARAM_NOT_FOUND);
    EXPECT_EQ(value, 0.25f);
    EXPECT_EQ(setParameter(filter, filter.innerOffsetName(), 0.6f), PARAM_OK);
    EXPECT_EQ(setParameter(filter, filter.outerOffsetName(), 0.4f), PARAM_OK);
    ASSERT_EQ(getParameter(filter, filter.innerOffsetName(), &value), PARAM_OK);
    EXPECT_EQ(value, 0.95f - 0.4f);
    bool enable = true;
    EXPECT_EQ(setParameter(filter, WIDE("Enable"), false), PARAM_OK);
    ASSERT_EQ(getParameter(filter, WIDE("Enable"), &enable), PARAM_OK);
    EXPECT_FALSE(enable);

    // The outer bar moved: its label shows the position, the inner one what the filter has.
    StandInControls controls;
    VignettingDialog dialog(filter);
    dialog.initialize(controls);
    EXPECT_FALSE(controls.checked[IDC_VIGNETTING_ENABLE]);
    controls.bars[IDC_VIGNETTING_OUTER].position = 90;
    dialog.trackBarMoved(controls, IDC_VIGNETTING_OUTER);
    EXPECT_EQ(controls.texts[IDC_VIGNETTING_OUTER_VALUE], wide("90"));
    EXPECT_EQ(controls.texts[IDC_VIGNETTING_INNER_VALUE], wide("5"));
    EXPECT_EQ(controls.bars[IDC_VIGNETTING_INNER].position, 5);
    EXPECT_FALSE(controls.enabled[IDC_VIGNETTING_INNER]) << "shown as the disabled filter has it";
}

}  // namespace
