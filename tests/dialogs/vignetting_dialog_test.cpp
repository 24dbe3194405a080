// The vignetting filter's settings dialog, opened through showDialog and driven with the
// keyboard and the mouse, under the user-interface language of the process.
#include <gtest/gtest.h>

#include <cmath>

#include "dialogs/dialog_session.h"
#include "dialogs/frame_stream.h"

#include <commctrl.h>

#include "resource_ids.h"

namespace dialogs {
namespace {

enum : int {
    kEnable = 1007,
    kAmount = 1002,
    kAmountValue = 1016,
    kPower = 1003,
    kPowerValue = 1017,
    kInner = 1004,
    kInnerValue = 1018,
    kOuter = 1005,
    kOuterValue = 1019,
};

// The bars and value labels that follow the check box. The captions 1011 to 1014, the two buttons
// and the check box itself stay enabled.
const int kValueControls[] = {kAmount, kAmountValue, kPower, kPowerValue, kInner, kInnerValue, kOuter, kOuterValue};

// The names the numeric parameters carry under the language the process runs in.
struct Names {
    std::wstring amount, power, inner, outer;
};

// Any language but these two records a failure and yields empty names. ADD_FAILURE is used because
// a fatal assertion cannot return a value, so the calling test carries on.
Names names()
{
    switch (PRIMARYLANGID(GetUserDefaultUILanguage())) {
    case LANG_GERMAN: return {L"St\u00e4rke", L"Steigung", L"Innerer Abstand", L"\u00c4u\u00dferer Abstand"};
    case LANG_ENGLISH: return {L"Amount", L"Power", L"Inner Offset", L"Outer Offset"};
    default: ADD_FAILURE() << "the tests know the names in English and German only"; return {};
    }
}

// Tabs until the control has the focus. The dialog has seven tab stops, so nine presses cover a
// full round from wherever the focus starts. A failed ASSERT leaves only this helper, not the test
// that called it.
void focusOn(OpenDialog& dialog, int id)
{
    for (int i = 0; i < 9 && dialog.focus() != id; ++i) dialog.press(VK_TAB);
    ASSERT_EQ(dialog.focus(), id);
}

// A value shown in hundredths, truncated toward zero, as the dialog shows it.
int32_t hundredths(float value) { return static_cast<int32_t>(value * 100.0f); }

// One opening case: what the host writes and the bar positions expected from it, in hundredths.
// The values list outer before inner, the positions inner before outer.
struct Opening {
    const char* name;
    bool enable;
    float amount, power, outer, inner;  // as written by the host, in this order
    int32_t amountAt, powerAt, innerAt, outerAt;
};

class VignettingOpening : public ::testing::TestWithParam<Opening> {};

TEST_P(VignettingOpening, ShowsTheFilterValues)
{
    const Opening& c = GetParam();
    const Names n = names();
    Filter filter(IDS_VIGNETTING_NAME);
    ASSERT_TRUE(filter);
    filter.set(L"Enable", c.enable);
    filter.set(n.amount, c.amount);
    filter.set(n.power, c.power);
    // The order matters: the offset written last keeps its value and lowers the other when their
    // sum passes 0.95. Outer 0.4 then inner 0.6 leaves outer near 0.35; the other way round, inner
    // would drop to about 0.55.
    filter.set(n.outer, c.outer);
    filter.set(n.inner, c.inner);
    // Taken after the filter has adjusted the offsets, so the comparison at the end sees only what
    // the dialog itself writes.
    const std::wstring before = filter.state();
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);

    EXPECT_EQ(dialog.checked(kEnable), c.enable);
    const struct {
        int bar, label, minimum, maximum, at;
    } bars[] = {
        {kAmount, kAmountValue, 0, 100, c.amountAt},
        {kPower, kPowerValue, 10, 195, c.powerAt},
        {kInner, kInnerValue, 0, 90, c.innerAt},
        {kOuter, kOuterValue, 0, 90, c.outerAt},
    };
    for (const auto& bar : bars) {
        SCOPED_TRACE("track bar " + std::to_string(bar.bar));
        EXPECT_EQ(dialog.rangeMin(bar.bar), bar.minimum);
        EXPECT_EQ(dialog.rangeMax(bar.bar), bar.maximum);
        EXPECT_EQ(dialog.position(bar.bar), bar.at);
        EXPECT_EQ(dialog.text(bar.label), std::to_wstring(bar.at));
    }
    for (int id : kValueControls) EXPECT_EQ(dialog.enabled(id), c.enable) << id;
    // The casts give the braced list a single element type; the unnamed enum mixed with plain ints
    // would not deduce.
    for (int id : {int(IDOK), int(IDCANCEL), int(kEnable), 1011, 1012, 1013, 1014}) EXPECT_TRUE(dialog.enabled(id)) << id;
    if (std::string(c.name) == "NewFilter") dialog.screenshot("vignetting-new");

    dialog.clickControl(IDOK);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(filter.state(), before) << "opening writes nothing";
}

// Disabled writes outer 0.2 and inner 0.1 and so expects 10 and 20; it also shows that a disabled
// filter still displays its values. Power 1.234 is cut to 123.
const Opening openings[] = {
    {"NewFilter", true, 0.5f, 1.0f, 0.0f, 0.0f, 50, 100, 0, 0},
    // The outer offset the filter lowered to 0.95 - 0.6, 0.34999996, shows as 34.
    {"CoupledOffsets", true, 0.37f, 1.234f, 0.4f, 0.6f, 37, 123, 60, 34},
    {"Limits", true, 1.0f, 1.95f, 0.0f, 0.9f, 100, 195, 90, 0},
    {"Disabled", false, 0.0f, 0.1f, 0.2f, 0.1f, 0, 10, 10, 20},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Values, VignettingOpening, ::testing::ValuesIn(openings),
                         [](const ::testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

// Moves each offset in turn far enough to push the other down, and checks that filter, bar and
// label agree after each move.
TEST(VignettingDialog, MovedOffsetShowsTheCoupledOneAtOnce)
{
    const Names n = names();
    Filter filter(IDS_VIGNETTING_NAME);
    ASSERT_TRUE(filter);
    filter.set(n.outer, 0.4f);
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);

    // Inner to 60: Page Down moves a fifth of 0 ... 90, then single steps. Each step that
    // takes the sum past 0.95 lowers Outer, and its bar and label follow at once.
    focusOn(dialog, kInner);
    // Three pages of 18 give 54. With Outer at 40 the sum is 0.94, still under the limit, so Outer
    // has not moved yet.
    dialog.press(VK_NEXT, 3);
    EXPECT_EQ(dialog.position(kInner), 54);
    EXPECT_EQ(dialog.position(kOuter), 40);
    for (int step = 55; step <= 60; ++step) {
        dialog.press(VK_RIGHT);
        EXPECT_EQ(filter.getFloat(n.inner), float(step) / 100.0f);
        // The expected position comes from the filter's own float, since the subtraction can land
        // just under a whole hundredth: at Inner 60 it leaves 0.34999996, which shows as 34 and
        // not 35.
        const float outer = filter.getFloat(n.outer);
        EXPECT_EQ(dialog.position(kOuter), hundredths(outer)) << "Inner " << step;
        EXPECT_EQ(dialog.text(kOuterValue), std::to_wstring(hundredths(outer)));
    }
    EXPECT_EQ(filter.getFloat(n.outer), 0.34999996f);
    EXPECT_EQ(dialog.position(kOuter), 34);
    EXPECT_EQ(dialog.text(kOuterValue), L"34");
    EXPECT_EQ(dialog.text(kInnerValue), L"60");

    // Outer to its end lowers Inner the same way.
    dialog.press(VK_TAB);
    ASSERT_EQ(dialog.focus(), kOuter);
    dialog.press(VK_END);
    // Here the subtraction lands just above 0.05, so Inner shows 5.
    EXPECT_EQ(filter.getFloat(n.outer), 0.9f);
    EXPECT_EQ(dialog.text(kOuterValue), L"90");
    const float inner = filter.getFloat(n.inner);
    EXPECT_EQ(inner, 0.95f - 0.9f);
    EXPECT_EQ(dialog.position(kInner), hundredths(inner));
    EXPECT_EQ(dialog.text(kInnerValue), std::to_wstring(hundredths(inner)));
    dialog.screenshot("vignetting-moved");

    dialog.clickCloseBox();
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    // The close box keeps the moved value; only Cancel goes back to the opening state.
    EXPECT_EQ(filter.getFloat(n.outer), 0.9f);
}

TEST(VignettingDialog, AmountMovesInHundredthsAndReopensWhereItWasLeft)
{
    const Names n = names();
    Filter filter(IDS_VIGNETTING_NAME);
    ASSERT_TRUE(filter);
    {
        // The inner scope ends the first dialog before a second one opens on the same filter.
        OpenDialog dialog(filter.parameters());
        ASSERT_NE(dialog.window(), nullptr);
        focusOn(dialog, kAmount);
        // A new filter opens at 50, so thirteen single steps to the left give 37.
        dialog.press(VK_LEFT, 13);
        EXPECT_EQ(dialog.text(kAmountValue), L"37");
        // Stored as its complement: 1 - 0.37 comes back as 1 - (1 - 0.37).
        EXPECT_EQ(filter.getFloat(n.amount), 1.0f - (1.0f - 0.37f));
        dialog.press(VK_RETURN);
        ASSERT_TRUE(dialog.waitUntilClosed());
    }
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);
    // The bar is set afresh from the stored float, so this also checks that the complement did not
    // fall below 0.37 and get cut to 36.
    EXPECT_EQ(dialog.position(kAmount), 37);
    EXPECT_EQ(dialog.text(kAmountValue), L"37");
    dialog.press(VK_ESCAPE);
    ASSERT_TRUE(dialog.waitUntilClosed());
}

// The check box writes to the filter at once, without waiting for OK, and switches the bars with
// their value labels.
TEST(VignettingDialog, CheckBoxSwitchesTheValueControls)
{
    Filter filter(IDS_VIGNETTING_NAME);
    ASSERT_TRUE(filter);
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);

    focusOn(dialog, kEnable);
    dialog.press(VK_SPACE);
    EXPECT_FALSE(dialog.checked(kEnable));
    EXPECT_FALSE(filter.getBool(L"Enable"));
    for (int id : kValueControls) EXPECT_FALSE(dialog.enabled(id)) << id;
    for (int id : {int(IDOK), int(IDCANCEL), int(kEnable), 1011, 1012, 1013, 1014}) EXPECT_TRUE(dialog.enabled(id)) << id;

    // The focus is still on the check box, so a second Space turns it back on.
    dialog.press(VK_SPACE);
    EXPECT_TRUE(filter.getBool(L"Enable"));
    for (int id : kValueControls) EXPECT_TRUE(dialog.enabled(id)) << id;
    dialog.press(VK_RETURN);
    ASSERT_TRUE(dialog.waitUntilClosed());
}

// Cancel loads the state text taken when the dialog opened, under the names of the
// process's language: every value comes back to six significant digits.
TEST(VignettingDialog, CancelRestoresEveryParameter)
{
    const Names n = names();
    Filter filter(IDS_VIGNETTING_NAME);
    ASSERT_TRUE(filter);
    // The values have more than six significant digits, so the rounding in the state text shows.
    // The offsets add up to about 0.89, under 0.95, so neither lowers the other.
    filter.set(n.amount, 0.3333333f);
    filter.set(n.power, 1.2345678f);
    filter.set(n.inner, 0.1234567f);
    filter.set(n.outer, 0.7654321f);
    // Read back rather than taken from the literals, because Amount is stored as its complement
    // and may differ in the last bits.
    const float opened[] = {filter.getFloat(n.amount), filter.getFloat(n.power), filter.getFloat(n.inner),
                            filter.getFloat(n.outer)};
    const std::wstring before = filter.state();
    ASSERT_NE(before.find(n.outer + L"\nFLOAT\n0.765432\n"), std::wstring::npos) << "the state names the parameters";

    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);
    // Must keep the order of opened above and of the ids in the loop below, as one index runs
    // through all three.
    const std::wstring* moved[] = {&n.amount, &n.power, &n.inner, &n.outer};
    int index = 0;
    for (int id : {kAmount, kPower, kInner, kOuter}) {
        focusOn(dialog, id);
        // Page Up only lowers values, so the offsets' sum shrinks and no move disturbs another
        // parameter. Inner opens at 12 and has to fall to 2 or less to pass the 0.1 check below.
        dialog.press(VK_PRIOR);
        EXPECT_EQ(filter.getFloat(*moved[index]), float(dialog.position(id)) / 100.0f);
        EXPECT_GT(std::fabs(filter.getFloat(*moved[index]) - opened[index]), 0.1f);
        ++index;
    }
    focusOn(dialog, kEnable);
    dialog.press(VK_SPACE);
    EXPECT_FALSE(filter.getBool(L"Enable"));
    dialog.clickControl(IDCANCEL);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());

    EXPECT_TRUE(filter.getBool(L"Enable"));
    const float restored[] = {filter.getFloat(n.amount), filter.getFloat(n.power), filter.getFloat(n.inner),
                              filter.getFloat(n.outer)};
    // As a filter that loads the text of the opening state has them, within half a unit
    // of the sixth digit of what the dialog opened with.
    Filter reference(IDS_VIGNETTING_NAME);
    ASSERT_TRUE(reference);
    reference.parameters().loadState(before.c_str());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(restored[i], reference.getFloat(*moved[i])) << i;
        // Half a unit of the sixth digit is at most 5e-6 of the value. Inner 0.1234567 is written
        // as 0.123457, off by 3e-7 where about 6e-7 is allowed.
        EXPECT_NEAR(restored[i], opened[i], 5e-6f * opened[i]) << i;
    }
    EXPECT_EQ(filter.state(), before);
}

TEST(VignettingDialog, StreamFlowsWhileTheAmountMoves)
{
    Filter filter(IDS_VIGNETTING_NAME);
    ASSERT_TRUE(filter);
    FakeFrame source = testFrame();
    // Declared after the filter, so its destructor joins the thread before the filter it refers to
    // goes away.
    FrameStream stream(filter.object(), source);
    OpenDialog dialog(filter.parameters());
    ASSERT_NE(dialog.window(), nullptr);
    std::vector<uint8_t> previous = stream.nextFrame();
    EXPECT_EQ(previous, processedWith(IDS_VIGNETTING_NAME, filter.state(), source));

    focusOn(dialog, kAmount);
    for (int step = 0; step < 3; ++step) {
        dialog.press(VK_NEXT);
        // Waits for a frame begun after the key press, so one processed with the former Amount
        // cannot be compared with the new state.
        const std::vector<uint8_t> frame = stream.nextFrame();
        EXPECT_EQ(frame, processedWith(IDS_VIGNETTING_NAME, filter.state(), source)) << "Amount step " << step;
        EXPECT_NE(frame, previous);
        previous = frame;
    }
    focusOn(dialog, kEnable);
    dialog.press(VK_SPACE);
    EXPECT_EQ(stream.nextFrame(), source.pixels()) << "disabled, the filter copies";
    dialog.press(VK_RETURN);
    ASSERT_TRUE(dialog.waitUntilClosed());
    // The five nextFrame calls account for five frames, so this asks for at least one that no call
    // requested.
    EXPECT_GT(stream.frames(), 5u);
    EXPECT_TRUE(stream.allProcessed());
}

}  // namespace
}  // namespace dialogs
