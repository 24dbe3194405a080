// The distortion filter's settings dialog, opened through showDialog and driven with the
// keyboard and the mouse.
#include <gtest/gtest.h>

#include "dialogs/dialog_session.h"
#include "dialogs/frame_stream.h"

#include <commctrl.h>

#include "resource_ids.h"

namespace dialogs {
namespace {

enum : int {
    kEnable = 1020,
    kStrength = 1021,
    kStrengthValue = 1022,
    kXOffset = 1003,
    kXOffsetValue = 1017,
    kYOffset = 1004,
    kYOffsetValue = 1018,
};

// Tab from the OK button reaches the controls in this order.
void focusOn(OpenDialog& dialog, int id)
{
    for (int i = 0; i < 8 && dialog.focus() != id; ++i) dialog.press(VK_TAB);
    ASSERT_EQ(dialog.focus(), id);
}

struct Opening {
    const char* name;
    bool enable;
    int32_t strength;
    float xOffset, yOffset;
    // What the controls show.
    int32_t strengthAt, xAt, yAt;
    const wchar_t *strengthLabel, *xLabel, *yLabel;
};

class DistortionOpening : public ::testing::TestWithParam<Opening> {};

TEST_P(DistortionOpening, ShowsTheFilterValues)
{
    const Opening& c = GetParam();
    Filter filter(IDS_DISTORTION_NAME);
    ASSERT_TRUE(filter);
    filter.set(L"Enable", c.enable);
    filter.set(L"Strength", c.strength);
    filter.set(L"XOffset", c.xOffset);
    filter.set(L"YOffset", c.yOffset);
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);

    EXPECT_EQ(dialog.checked(kEnable), c.enable);
    for (int id : {kStrength, kXOffset, kYOffset}) {
        EXPECT_EQ(dialog.rangeMin(id), id == kStrength ? -64 : -50) << id;
        EXPECT_EQ(dialog.rangeMax(id), id == kStrength ? 128 : 50) << id;
    }
    EXPECT_EQ(dialog.position(kStrength), c.strengthAt);
    EXPECT_EQ(dialog.position(kXOffset), c.xAt);
    EXPECT_EQ(dialog.position(kYOffset), c.yAt);
    EXPECT_EQ(dialog.text(kStrengthValue), c.strengthLabel);
    EXPECT_EQ(dialog.text(kXOffsetValue), c.xLabel);
    EXPECT_EQ(dialog.text(kYOffsetValue), c.yLabel);
    for (int id : {kStrength, kStrengthValue, kXOffset, kXOffsetValue, kYOffset, kYOffsetValue}) {
        EXPECT_EQ(dialog.enabled(id), c.enable) << id;
    }
    for (int id : {int(IDOK), int(IDCANCEL), int(kEnable), 1011, 1012, 1013}) EXPECT_TRUE(dialog.enabled(id)) << id;
    if (c.strength == 0 && c.enable) dialog.screenshot("distortion-new");

    // Opening writes nothing: the values beyond the bars' ends stay as the host set them.
    dialog.press(VK_RETURN);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(filter.getLong(L"Strength"), c.strength);
    EXPECT_EQ(filter.getFloat(L"XOffset"), c.xOffset);
    EXPECT_EQ(filter.getFloat(L"YOffset"), c.yOffset);
}

// Positions are hundredths of the offsets, truncated toward zero; a label shows the value
// even where the bar stops at its end.
const Opening openings[] = {
    {"NewFilter", true, 0, 0.0f, 0.0f, 0, 0, 0, L"0", L"0", L"0"},
    {"BeyondTheEnds", true, 500, 0.257f, -3.0f, 128, 25, -50, L"500", L"25", L"-300"},
    {"TruncatedTowardZero", true, -64, -0.257f, 0.5f, -64, -25, 50, L"-64", L"-25", L"50"},
    {"Disabled", false, 12, 0.1f, -0.1f, 12, 10, -10, L"12", L"10", L"-10"},
};

INSTANTIATE_TEST_SUITE_P(Values, DistortionOpening, ::testing::ValuesIn(openings),
                         [](const ::testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

TEST(DistortionDialog, KeysMoveTheFocusedTrackBarAndWriteAtOnce)
{
    Filter filter(IDS_DISTORTION_NAME);
    ASSERT_TRUE(filter);
    filter.set(L"Strength", int32_t(500));
    filter.set(L"XOffset", 0.257f);
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);

    // Another bar moving leaves Strength at the host's 500.
    focusOn(dialog, kXOffset);
    dialog.press(VK_RIGHT);
    EXPECT_EQ(dialog.position(kXOffset), 26);
    EXPECT_EQ(filter.getFloat(L"XOffset"), 0.26f);
    EXPECT_EQ(dialog.text(kXOffsetValue), L"26");
    EXPECT_EQ(filter.getLong(L"Strength"), 500);
    // Page Up moves a fifth of the range, 20 hundredths; Left one.
    dialog.press(VK_PRIOR, 2);
    dialog.press(VK_LEFT, 11);
    EXPECT_EQ(dialog.position(kXOffset), -25);
    EXPECT_EQ(filter.getFloat(L"XOffset"), -0.25f);
    EXPECT_EQ(dialog.text(kXOffsetValue), L"-25");
    // Past the end the bar stops, and so does the value.
    dialog.press(VK_PRIOR, 2);
    EXPECT_EQ(dialog.position(kXOffset), -50);
    EXPECT_EQ(filter.getFloat(L"XOffset"), -0.5f);

    // Strength moves in whole steps from the bar's end, where 500 showed.
    dialog.press(VK_TAB, 2);
    ASSERT_EQ(dialog.focus(), IDOK);
    focusOn(dialog, kStrength);
    dialog.press(VK_LEFT);
    EXPECT_EQ(filter.getLong(L"Strength"), 127);
    EXPECT_EQ(dialog.text(kStrengthValue), L"127");
    dialog.press(VK_HOME);
    EXPECT_EQ(filter.getLong(L"Strength"), -64);
    EXPECT_EQ(dialog.text(kStrengthValue), L"-64");
    dialog.press(VK_NEXT);
    EXPECT_EQ(filter.getLong(L"Strength"), dialog.position(kStrength));
    EXPECT_GT(dialog.position(kStrength), -64);

    // Y Offset, then Enter: OK keeps everything.
    dialog.press(VK_TAB);
    dialog.press(VK_TAB);
    ASSERT_EQ(dialog.focus(), kYOffset);
    dialog.press(VK_DOWN, 3);  // down is right on a horizontal bar
    EXPECT_EQ(filter.getFloat(L"YOffset"), 0.03f);
    dialog.screenshot("distortion-moved");
    const int32_t strength = filter.getLong(L"Strength");
    dialog.press(VK_RETURN);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(filter.getLong(L"Strength"), strength);
    EXPECT_EQ(filter.getFloat(L"XOffset"), -0.5f);
    EXPECT_EQ(filter.getFloat(L"YOffset"), 0.03f);
}

TEST(DistortionDialog, DraggedThumbWritesWhileItMoves)
{
    Filter filter(IDS_DISTORTION_NAME);
    ASSERT_TRUE(filter);
    filter.set(L"YOffset", 0.3f);
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);

    std::vector<int32_t> positions;
    dialog.dragThumb(kYOffset, -60, 6, [&] {
        // Each step of the drag is written before the button is released.
        positions.push_back(dialog.position(kYOffset));
        EXPECT_EQ(filter.getFloat(L"YOffset"), float(positions.back()) / 100.0f);
        EXPECT_EQ(dialog.text(kYOffsetValue), std::to_wstring(positions.back()));
    });
    ASSERT_FALSE(positions.empty());
    EXPECT_LT(positions.front(), 30);
    EXPECT_LT(positions.back(), positions.front());
    EXPECT_EQ(filter.getFloat(L"YOffset"), float(dialog.position(kYOffset)) / 100.0f);

    // The close box keeps the change, as OK does.
    const float dragged = filter.getFloat(L"YOffset");
    dialog.clickCloseBox();
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(filter.getFloat(L"YOffset"), dragged);
}

TEST(DistortionDialog, CheckBoxSwitchesTheValueControls)
{
    Filter filter(IDS_DISTORTION_NAME);
    ASSERT_TRUE(filter);
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);

    focusOn(dialog, kEnable);
    dialog.press(VK_SPACE);
    EXPECT_FALSE(dialog.checked(kEnable));
    EXPECT_FALSE(filter.getBool(L"Enable"));
    for (int id : {kStrength, kStrengthValue, kXOffset, kXOffsetValue, kYOffset, kYOffsetValue}) {
        EXPECT_FALSE(dialog.enabled(id)) << id;
    }
    for (int id : {int(IDOK), int(IDCANCEL), int(kEnable), 1011, 1012, 1013}) EXPECT_TRUE(dialog.enabled(id)) << id;
    // Disabled bars take no focus: Tab goes from the check box round to OK.
    dialog.press(VK_TAB);
    EXPECT_EQ(dialog.focus(), IDOK);

    dialog.clickControl(kEnable);
    EXPECT_TRUE(dialog.checked(kEnable));
    EXPECT_TRUE(filter.getBool(L"Enable"));
    for (int id : {kStrength, kStrengthValue, kXOffset, kXOffsetValue, kYOffset, kYOffsetValue}) {
        EXPECT_TRUE(dialog.enabled(id)) << id;
    }
    dialog.press(VK_ESCAPE);
    ASSERT_TRUE(dialog.waitUntilClosed());
}

// Escape and the Cancel button put back the state the dialog opened with, floats to the
// six significant digits of the state text.
TEST(DistortionDialog, CancelRestoresEveryParameter)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel button");
        Filter filter(IDS_DISTORTION_NAME);
        ASSERT_TRUE(filter);
        filter.set(L"Strength", int32_t(-7));
        filter.set(L"XOffset", 0.12345678f);
        filter.set(L"YOffset", -0.4f);
        OpenDialog dialog(filter.parameters());
        ASSERT_NE(dialog.window(), nullptr);

        for (int id : {kStrength, kXOffset, kYOffset}) {
            focusOn(dialog, id);
            dialog.press(VK_RIGHT, 2);
        }
        EXPECT_EQ(filter.getLong(L"Strength"), -5);
        EXPECT_EQ(filter.getFloat(L"XOffset"), 0.14f);
        EXPECT_EQ(filter.getFloat(L"YOffset"), -0.38f);
        focusOn(dialog, kEnable);
        dialog.press(VK_SPACE);
        EXPECT_FALSE(filter.getBool(L"Enable"));

        if (escape) {
            dialog.press(VK_ESCAPE);
        } else {
            dialog.clickControl(IDCANCEL);
        }
        ASSERT_TRUE(dialog.waitUntilClosed());
        EXPECT_TRUE(dialog.shown());
        EXPECT_TRUE(filter.getBool(L"Enable"));
        EXPECT_EQ(filter.getLong(L"Strength"), -7);
        EXPECT_EQ(filter.getFloat(L"XOffset"), 0.123457f);
        EXPECT_EQ(filter.getFloat(L"YOffset"), -0.4f);
    }
}

// While the dialog runs on the host's user-interface thread, frames keep flowing on
// another, and each frame after a move is corrected with the new value.
TEST(DistortionDialog, StreamFlowsWhileTheStrengthMoves)
{
    Filter filter(IDS_DISTORTION_NAME);
    ASSERT_TRUE(filter);
    FakeFrame source = testFrame();
    FrameStream stream(filter.object(), source);
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);
    EXPECT_EQ(stream.nextFrame(), source.pixels()) << "Strength 0 copies";

    focusOn(dialog, kStrength);
    std::vector<uint8_t> previous = source.pixels();
    for (int step = 1; step <= 3; ++step) {
        dialog.press(VK_RIGHT, 4);
        const std::vector<uint8_t> frame = stream.nextFrame();
        EXPECT_EQ(frame, processedWith(IDS_DISTORTION_NAME, filter.state(), source)) << "Strength " << 4 * step;
        EXPECT_NE(frame, previous);
        previous = frame;
    }
    dialog.press(VK_ESCAPE);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_EQ(stream.nextFrame(), source.pixels()) << "Cancel restored Strength 0";
    EXPECT_GT(stream.frames(), 4u);
    EXPECT_TRUE(stream.allProcessed());
}

}  // namespace
}  // namespace dialogs
