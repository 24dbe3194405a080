// The filters' settings dialogs, opened through showDialog and driven with the
// keyboard and the mouse, under the user-interface language of the process. What the
// two dialogs do alike is checked once over a description of each; what only one of
// them does follows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dialogs/dialog_session.h"
#include "dialogs/frame_stream.h"

#include <commctrl.h>

#include "resource_ids.h"

namespace dialogs {
namespace {

// The names the vignetting filter's numeric parameters carry under the language the
// process runs in.
struct Names {
    std::wstring amount, power, inner, outer;
};

Names names()
{
    switch (PRIMARYLANGID(GetUserDefaultUILanguage())) {
    case LANG_GERMAN: return {L"St\u00e4rke", L"Steigung", L"Innerer Abstand", L"\u00c4u\u00dferer Abstand"};
    case LANG_ENGLISH: return {L"Amount", L"Power", L"Inner Offset", L"Outer Offset"};
    default: ADD_FAILURE() << "the tests know the names in English and German only"; return {};
    }
}

// One track bar with its value label, and the range it shows.
struct Bar {
    int bar, label, minimum, maximum;
};

enum class Kind { Bool, Long, Float };

// One dialog as the tests see it: the filter it belongs to, its check box, its bars in
// the order of the filter's parameters, the labels naming them, and the parameters.
struct DialogUnderTest {
    const char* name;
    FilterKind filter;
    int enable;
    std::vector<Bar> bars;
    std::vector<int> nameLabels;
    // The parameters, Enable first, then one for each bar.
    std::vector<Kind> kinds;
    std::vector<std::wstring> (*parameterNames)();
    const char* screenshotPrefix;
    // The control Tab reaches from the check box while the bars are disabled.
    int afterEnable = IDOK;
};

std::vector<std::wstring> distortionNames() { return {L"Enable", L"Strength", L"XOffset", L"YOffset"}; }

std::vector<std::wstring> vignettingNames()
{
    const Names n = names();
    return {L"Enable", n.amount, n.power, n.inner, n.outer};
}

const DialogUnderTest kDistortion = {
    "Distortion",
    FilterKind::Distortion,
    IDC_DISTORTION_ENABLE,
    {{IDC_DISTORTION_STRENGTH, IDC_DISTORTION_STRENGTH_VALUE, -64, 128},
     {IDC_DISTORTION_XOFFSET, IDC_DISTORTION_XOFFSET_VALUE, -50, 50},
     {IDC_DISTORTION_YOFFSET, IDC_DISTORTION_YOFFSET_VALUE, -50, 50}},
    {IDC_DISTORTION_STRENGTH_NAME, IDC_DISTORTION_XOFFSET_NAME, IDC_DISTORTION_YOFFSET_NAME},
    {Kind::Bool, Kind::Long, Kind::Float, Kind::Float},
    distortionNames,
    "distortion",
};

const DialogUnderTest kVignetting = {
    "Vignetting",
    FilterKind::Vignetting,
    IDC_VIGNETTING_ENABLE,
    {{IDC_VIGNETTING_AMOUNT, IDC_VIGNETTING_AMOUNT_VALUE, 0, 100},
     {IDC_VIGNETTING_POWER, IDC_VIGNETTING_POWER_VALUE, 10, 195},
     {IDC_VIGNETTING_INNER, IDC_VIGNETTING_INNER_VALUE, 0, 90},
     {IDC_VIGNETTING_OUTER, IDC_VIGNETTING_OUTER_VALUE, 0, 90}},
    {IDC_VIGNETTING_AMOUNT_NAME, IDC_VIGNETTING_POWER_NAME, IDC_VIGNETTING_INNER_NAME, IDC_VIGNETTING_OUTER_NAME},
    {Kind::Bool, Kind::Float, Kind::Float, Kind::Float, Kind::Float},
    vignettingNames,
    "vignetting",
};

std::vector<std::wstring> profileNames()
{
    return {L"Enable", L"Framing", L"Scale", L"XOffset", L"YOffset", L"K1", L"K2", L"K3", L"P1", L"P2"};
}

// The bars of the lens profile's dialog; its name labels carry no ids.
const DialogUnderTest kProfile = {
    "Profile",
    FilterKind::Profile,
    IDC_PROFILE_ENABLE,
    {{IDC_PROFILE_FRAMING, IDC_PROFILE_FRAMING_VALUE, 0, 2},
     {IDC_PROFILE_SCALE, IDC_PROFILE_SCALE_VALUE, 25, 400},
     {IDC_PROFILE_XOFFSET, IDC_PROFILE_XOFFSET_VALUE, -250, 250},
     {IDC_PROFILE_YOFFSET, IDC_PROFILE_YOFFSET_VALUE, -250, 250},
     {IDC_PROFILE_K1, IDC_PROFILE_K1_VALUE, -1000, 1000},
     {IDC_PROFILE_K2, IDC_PROFILE_K2_VALUE, -1000, 1000},
     {IDC_PROFILE_K3, IDC_PROFILE_K3_VALUE, -1000, 1000},
     {IDC_PROFILE_P1, IDC_PROFILE_P1_VALUE, -500, 500},
     {IDC_PROFILE_P2, IDC_PROFILE_P2_VALUE, -500, 500}},
    {},
    {Kind::Bool, Kind::Long, Kind::Float, Kind::Float, Kind::Float, Kind::Float, Kind::Float, Kind::Float, Kind::Float,
     Kind::Float},
    profileNames,
    "profile",
    IDC_PROFILE_LOAD,
};

// The track bars and value labels, which Enable switches.
std::vector<int> valueControls(const DialogUnderTest& dialog)
{
    std::vector<int> ids;
    for (const Bar& bar : dialog.bars) ids.insert(ids.end(), {bar.bar, bar.label});
    return ids;
}

// The controls that stay enabled whatever Enable is: the buttons, the check box and the
// labels naming the parameters.
std::vector<int> alwaysEnabled(const DialogUnderTest& dialog)
{
    std::vector<int> ids = {IDOK, IDCANCEL, dialog.enable, dialog.afterEnable};
    ids.insert(ids.end(), dialog.nameLabels.begin(), dialog.nameLabels.end());
    return ids;
}

// Parameter `row` (0 Enable, then the bars' ones) written by the host, or read as a
// number.
void write(Filter& filter, const DialogUnderTest& dialog, size_t row, double value)
{
    const std::wstring name = dialog.parameterNames()[row];
    switch (dialog.kinds[row]) {
    case Kind::Bool: filter.set(name, *Variant(value != 0)); break;
    case Kind::Long: filter.set(name, *Variant(int32_t(value))); break;
    case Kind::Float: filter.set(name, *Variant(float(value))); break;
    }
}

double read(Filter& filter, const DialogUnderTest& dialog, size_t row)
{
    const std::wstring name = dialog.parameterNames()[row];
    switch (dialog.kinds[row]) {
    case Kind::Bool: return filter.get(name).flag();
    case Kind::Long: return filter.get(name).number();
    case Kind::Float: return filter.get(name).real();
    }
    return 0;
}

// Tab from the OK button reaches the controls in the templates' order.
void focusOn(OpenDialog& dialog, int id)
{
    for (int i = 0; i < 16 && dialog.focus() != id; ++i) dialog.press(VK_TAB);
    ASSERT_EQ(dialog.focus(), id);
}

// A value shown in hundredths, truncated toward zero, as the dialog shows it.
int32_t hundredths(float value) { return static_cast<int32_t>(value * 100.0f); }

// While the dialog runs on the host's user-interface thread, frames keep flowing on
// another. Three moves of the focused bar, each `times` presses of `key`: the frame
// after each is corrected with the values the filter has now, and differs from the one
// before it (`previous` at first).
void expectEveryMoveInTheStream(OpenDialog& dialog, FrameStream& stream, Filter& filter, const Frame& source,
                                std::vector<uint8_t> previous, WORD key, int times)
{
    for (int step = 1; step <= 3; ++step) {
        dialog.press(key, times);
        const std::vector<uint8_t> frame = stream.nextFrame();
        EXPECT_EQ(frame, processedWith(filter.kind(), filter.saveState(), source)) << "move " << step;
        EXPECT_NE(frame, previous) << "move " << step;
        previous = frame;
    }
}

struct Opening {
    const char* name;
    const DialogUnderTest* dialog;
    // The host's writes before the dialog opens, in order: a parameter row and its value.
    std::vector<std::pair<size_t, double>> writes;
    bool enable;
    // What each bar and its label show.
    std::vector<std::pair<int32_t, const wchar_t*>> shown;
    bool closeWithReturnKey;  // else the OK button is clicked
};

class Openings : public ::testing::TestWithParam<Opening> {};

TEST_P(Openings, ShowTheFilterValues)
{
    const Opening& c = GetParam();
    const DialogUnderTest& d = *c.dialog;
    Filter filter = plugin().create(d.filter);
    write(filter, d, 0, c.enable);
    for (const auto& [row, value] : c.writes) write(filter, d, row, value);
    std::vector<double> values;
    for (size_t row = 0; row < d.kinds.size(); ++row) values.push_back(read(filter, d, row));
    const std::wstring before = filter.saveState();
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);

    EXPECT_EQ(dialog.checked(d.enable), c.enable);
    ASSERT_EQ(c.shown.size(), d.bars.size());
    for (size_t i = 0; i < d.bars.size(); ++i) {
        const Bar& bar = d.bars[i];
        SCOPED_TRACE("track bar " + std::to_string(bar.bar));
        EXPECT_EQ(dialog.rangeMin(bar.bar), bar.minimum);
        EXPECT_EQ(dialog.rangeMax(bar.bar), bar.maximum);
        EXPECT_EQ(dialog.position(bar.bar), c.shown[i].first);
        EXPECT_EQ(dialog.text(bar.label), c.shown[i].second);
    }
    for (int id : valueControls(d)) EXPECT_EQ(dialog.enabled(id), c.enable) << id;
    for (int id : alwaysEnabled(d)) EXPECT_TRUE(dialog.enabled(id)) << id;
    if (std::string(c.name) == "NewFilter") dialog.screenshot(std::string(d.screenshotPrefix) + "-new");

    if (c.closeWithReturnKey) {
        dialog.press(VK_RETURN);
    } else {
        dialog.clickControl(IDOK);
    }
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    // Opening writes nothing: values beyond the bars' ends stay as the host set them.
    EXPECT_EQ(filter.saveState(), before) << "opening writes nothing";
    for (size_t row = 0; row < d.kinds.size(); ++row) EXPECT_EQ(read(filter, d, row), values[row]) << row;
}

// Positions are hundredths of the float values, truncated toward zero, and Strength's
// whole steps; a label shows the value even where the bar stops at its end.
const Opening openings[] = {
    {"NewFilter", &kDistortion, {{1, 0}, {2, 0.0f}, {3, 0.0f}}, true, {{0, L"0"}, {0, L"0"}, {0, L"0"}}, true},
    {"BeyondTheEnds", &kDistortion, {{1, 500}, {2, 0.257f}, {3, -3.0f}}, true,
     {{128, L"500"}, {25, L"25"}, {-50, L"-300"}}, true},
    {"TruncatedTowardZero", &kDistortion, {{1, -64}, {2, -0.257f}, {3, 0.5f}}, true,
     {{-64, L"-64"}, {-25, L"-25"}, {50, L"50"}}, true},
    {"Disabled", &kDistortion, {{1, 12}, {2, 0.1f}, {3, -0.1f}}, false, {{12, L"12"}, {10, L"10"}, {-10, L"-10"}},
     true},
    {"NewFilter", &kVignetting, {{1, 0.5f}, {2, 1.0f}, {4, 0.0f}, {3, 0.0f}}, true,
     {{50, L"50"}, {100, L"100"}, {0, L"0"}, {0, L"0"}}, false},
    // The outer offset the filter lowered to 0.95 - 0.6, 0.34999996, shows as 34.
    {"CoupledOffsets", &kVignetting, {{1, 0.37f}, {2, 1.234f}, {4, 0.4f}, {3, 0.6f}}, true,
     {{37, L"37"}, {123, L"123"}, {60, L"60"}, {34, L"34"}}, false},
    {"Limits", &kVignetting, {{1, 1.0f}, {2, 1.95f}, {4, 0.0f}, {3, 0.9f}}, true,
     {{100, L"100"}, {195, L"195"}, {90, L"90"}, {0, L"0"}}, false},
    {"Disabled", &kVignetting, {{1, 0.0f}, {2, 0.1f}, {4, 0.2f}, {3, 0.1f}}, false,
     {{0, L"0"}, {10, L"10"}, {10, L"10"}, {20, L"20"}}, false},
    {"NewFilter", &kProfile, {}, true,
     {{0, L"0"}, {100, L"100"}, {0, L"0"}, {0, L"0"}, {0, L"0"}, {0, L"0"}, {0, L"0"}, {0, L"0"}, {0, L"0"}}, true},
    // Scale in hundredths, the offsets and K in thousandths, P in ten-thousandths.
    {"BeyondTheEnds", &kProfile,
     {{1, 2}, {2, 10.0f}, {3, 0.125f}, {4, -0.5f}, {5, -0.25f}, {6, 3.0f}, {7, 0.5f}, {8, -0.03125f}, {9, 0.0625f}},
     true,
     {{2, L"2"},
      {400, L"1000"},
      {125, L"125"},
      {-250, L"-500"},
      {-250, L"-250"},
      {1000, L"3000"},
      {500, L"500"},
      {-312, L"-312"},
      {500, L"625"}},
     false},
    {"Disabled", &kProfile, {{1, 1}, {5, -0.125f}}, false,
     {{1, L"1"}, {100, L"100"}, {0, L"0"}, {0, L"0"}, {-125, L"-125"}, {0, L"0"}, {0, L"0"}, {0, L"0"}, {0, L"0"}}, true},
};

INSTANTIATE_TEST_SUITE_P(Values, Openings, ::testing::ValuesIn(openings),
                         [](const ::testing::TestParamInfo<Opening>& info) {
                             return std::string(info.param.dialog->name) + "_" + info.param.name;
                         });

class BothFilters : public ::testing::TestWithParam<const DialogUnderTest*> {};

// Space on the check box and a click on it switch Enable and the track bars and value
// labels; buttons and name labels stay enabled, and disabled bars take no focus.
TEST_P(BothFilters, CheckBoxSwitchesTheValueControls)
{
    const DialogUnderTest& d = *GetParam();
    Filter filter = plugin().create(d.filter);
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);
    auto expectSwitched = [&](bool on) {
        EXPECT_EQ(dialog.checked(d.enable), on);
        EXPECT_EQ(filter.get(L"Enable").flag(), on);
        for (int id : valueControls(d)) EXPECT_EQ(dialog.enabled(id), on) << id;
        for (int id : alwaysEnabled(d)) EXPECT_TRUE(dialog.enabled(id)) << id;
    };

    focusOn(dialog, d.enable);
    dialog.press(VK_SPACE);
    expectSwitched(false);
    dialog.press(VK_SPACE);
    expectSwitched(true);

    dialog.press(VK_SPACE);
    expectSwitched(false);
    // Disabled bars take no focus: Tab goes from the check box round to OK (or the
    // button between).
    dialog.press(VK_TAB);
    EXPECT_EQ(dialog.focus(), d.afterEnable);
    dialog.clickControl(d.enable);
    expectSwitched(true);
    dialog.press(VK_ESCAPE);
    ASSERT_TRUE(dialog.waitUntilClosed());
}

INSTANTIATE_TEST_SUITE_P(Filters, BothFilters, ::testing::Values(&kDistortion, &kVignetting, &kProfile),
                         [](const ::testing::TestParamInfo<const DialogUnderTest*>& info) {
                             return std::string(info.param->name);
                         });

// ---- What only the lens profile dialog does -----------------------------------------

// Keys move the coefficients in thousandths and Framing in whole steps; Cancel restores
// every parameter, those the dialog does not show too.
TEST(ProfileDialog, CancelRestoresEveryParameter)
{
    Filter filter = plugin().create(FilterKind::Profile);
    filter.set(L"K1", *Variant(-0.2654f));
    filter.set(L"K4", *Variant(0.0125f));
    filter.set(L"Focal", *Variant(2.2336f));
    const WideString before = filter.saveState();
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);

    focusOn(dialog, IDC_PROFILE_K1);
    EXPECT_EQ(dialog.position(IDC_PROFILE_K1), -265);
    dialog.press(VK_RIGHT, 5);
    EXPECT_EQ(filter.get(L"K1").real(), -0.26f);
    EXPECT_EQ(dialog.text(IDC_PROFILE_K1_VALUE), L"-260");
    focusOn(dialog, IDC_PROFILE_FRAMING);
    dialog.press(VK_RIGHT, 2);
    EXPECT_EQ(filter.get(L"Framing").number(), 2);
    focusOn(dialog, IDC_PROFILE_SCALE);
    dialog.press(VK_LEFT, 10);
    EXPECT_EQ(filter.get(L"Scale").real(), 0.9f);
    dialog.screenshot("profile-moved");
    focusOn(dialog, IDC_PROFILE_ENABLE);
    dialog.press(VK_SPACE);
    EXPECT_FALSE(filter.get(L"Enable").flag());

    dialog.press(VK_ESCAPE);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(filter.saveState(), before);
    EXPECT_EQ(filter.get(L"K4").real(), 0.0125f);
    EXPECT_EQ(filter.get(L"Focal").real(), 2.2336f);
}

struct OwnedWindow {
    HWND owner, found;
};

// EnumWindows: the visible window `data` (an OwnedWindow) is owned by.
BOOL CALLBACK findOwnedWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<OwnedWindow*>(data);
    if (GetWindow(window, GW_OWNER) != search->owner || !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// Load... picks a file in the common file dialog: an OpenCV calibration sets the lens
// and every bar shows it; Cancel then restores the state from before the dialog.
TEST(ProfileDialog, LoadReadsAnOpenCvCalibration)
{
    WCHAR folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring path = std::wstring(folder) + L"optifix-calibration.yml";
    const char calibration[] =
        "%YAML:1.0\n---\nimage_width: 640\nimage_height: 480\ncamera_matrix: !!opencv-matrix\n   rows: 3\n"
        "   cols: 3\n   dt: d\n   data: [ 5.3607e+02, 0., 3.4237e+02, 0., 5.3602e+02, 2.3554e+02, 0., 0., 1. ]\n"
        "distortion_coefficients: !!opencv-matrix\n   rows: 5\n   cols: 1\n   dt: d\n"
        "   data: [ -2.654e-01, -4.67e-02, 1.8e-03, -3.0e-04, 2.523e-01 ]\n";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, calibration, DWORD(sizeof calibration - 1), &written, nullptr);
    CloseHandle(file);

    Filter filter = plugin().create(FilterKind::Profile);
    const WideString before = filter.saveState();
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);
    dialog.clickControl(IDC_PROFILE_LOAD);
    // The file dialog: the window the settings dialog owns (its title is the language's).
    OwnedWindow search{dialog.window(), nullptr};
    ASSERT_TRUE(waitFor([&] {
        EnumWindows(findOwnedWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    })) << "no file dialog";
    const HWND chooser = search.found;
    // The file name box: cmb13 in the Explorer-style dialog, edt1 in the old one.
    SetDlgItemTextW(chooser, 0x47c, path.c_str());
    SetDlgItemTextW(chooser, 0x480, path.c_str());
    PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(waitFor([&] { return filter.get(L"K1").real() != 0.0f; })) << "nothing loaded";
    EXPECT_EQ(filter.get(L"K1").real(), -0.2654f);
    EXPECT_EQ(filter.get(L"K3").real(), 0.2523f);
    EXPECT_EQ(filter.get(L"P1").real(), 0.0018f);
    EXPECT_EQ(filter.get(L"Framing").number(), 0);  // left as it was
    EXPECT_EQ(dialog.position(IDC_PROFILE_K1), -265);
    EXPECT_EQ(dialog.text(IDC_PROFILE_K3_VALUE), L"252");
    EXPECT_EQ(dialog.position(IDC_PROFILE_P1), 18);
    dialog.screenshot("profile-loaded");
    dialog.press(VK_ESCAPE);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_EQ(filter.saveState(), before);
    DeleteFileW(path.c_str());
}

// ---- What only the distortion dialog does -------------------------------------------

TEST(DistortionDialog, KeysMoveTheFocusedTrackBarAndWriteAtOnce)
{
    Filter filter = plugin().create(FilterKind::Distortion);
    filter.set(L"Strength", *Variant(int32_t(500)));
    filter.set(L"XOffset", *Variant(0.257f));
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);

    // Another bar moving leaves Strength at the host's 500.
    focusOn(dialog, IDC_DISTORTION_XOFFSET);
    dialog.press(VK_RIGHT);
    EXPECT_EQ(dialog.position(IDC_DISTORTION_XOFFSET), 26);
    EXPECT_EQ(filter.get(L"XOffset").real(), 0.26f);
    EXPECT_EQ(dialog.text(IDC_DISTORTION_XOFFSET_VALUE), L"26");
    EXPECT_EQ(filter.get(L"Strength").number(), 500);
    // Page Up moves a fifth of the range, 20 hundredths; Left one.
    dialog.press(VK_PRIOR, 2);
    dialog.press(VK_LEFT, 11);
    EXPECT_EQ(dialog.position(IDC_DISTORTION_XOFFSET), -25);
    EXPECT_EQ(filter.get(L"XOffset").real(), -0.25f);
    EXPECT_EQ(dialog.text(IDC_DISTORTION_XOFFSET_VALUE), L"-25");
    // Past the end the bar stops, and so does the value.
    dialog.press(VK_PRIOR, 2);
    EXPECT_EQ(dialog.position(IDC_DISTORTION_XOFFSET), -50);
    EXPECT_EQ(filter.get(L"XOffset").real(), -0.5f);

    // Strength moves in whole steps from the bar's end, where 500 showed.
    dialog.press(VK_TAB, 2);
    ASSERT_EQ(dialog.focus(), IDOK);
    focusOn(dialog, IDC_DISTORTION_STRENGTH);
    dialog.press(VK_LEFT);
    EXPECT_EQ(filter.get(L"Strength").number(), 127);
    EXPECT_EQ(dialog.text(IDC_DISTORTION_STRENGTH_VALUE), L"127");
    dialog.press(VK_HOME);
    EXPECT_EQ(filter.get(L"Strength").number(), -64);
    EXPECT_EQ(dialog.text(IDC_DISTORTION_STRENGTH_VALUE), L"-64");
    dialog.press(VK_NEXT);
    EXPECT_EQ(filter.get(L"Strength").number(), dialog.position(IDC_DISTORTION_STRENGTH));
    EXPECT_GT(dialog.position(IDC_DISTORTION_STRENGTH), -64);

    // Y Offset, then Enter: OK keeps everything.
    dialog.press(VK_TAB);
    dialog.press(VK_TAB);
    ASSERT_EQ(dialog.focus(), IDC_DISTORTION_YOFFSET);
    dialog.press(VK_DOWN, 3);  // down is right on a horizontal bar
    EXPECT_EQ(filter.get(L"YOffset").real(), 0.03f);
    dialog.screenshot("distortion-moved");
    const int32_t strength = filter.get(L"Strength").number();
    dialog.press(VK_RETURN);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(filter.get(L"Strength").number(), strength);
    EXPECT_EQ(filter.get(L"XOffset").real(), -0.5f);
    EXPECT_EQ(filter.get(L"YOffset").real(), 0.03f);
}

TEST(DistortionDialog, DraggedThumbWritesWhileItMoves)
{
    Filter filter = plugin().create(FilterKind::Distortion);
    filter.set(L"YOffset", *Variant(0.3f));
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);

    std::vector<int32_t> positions;
    dialog.dragThumb(IDC_DISTORTION_YOFFSET, -60, 6, [&] {
        // Each step of the drag is written before the button is released.
        positions.push_back(dialog.position(IDC_DISTORTION_YOFFSET));
        EXPECT_EQ(filter.get(L"YOffset").real(), float(positions.back()) / 100.0f);
        EXPECT_EQ(dialog.text(IDC_DISTORTION_YOFFSET_VALUE), std::to_wstring(positions.back()));
    });
    ASSERT_FALSE(positions.empty());
    EXPECT_LT(positions.front(), 30);
    EXPECT_LT(positions.back(), positions.front());
    EXPECT_EQ(filter.get(L"YOffset").real(), float(dialog.position(IDC_DISTORTION_YOFFSET)) / 100.0f);

    // The close box keeps the change, as OK does.
    const float dragged = filter.get(L"YOffset").real();
    dialog.clickCloseBox();
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(filter.get(L"YOffset").real(), dragged);
}

// Escape and the Cancel button put back the state the dialog opened with, floats to the
// six significant digits of the state text.
TEST(DistortionDialog, CancelRestoresEveryParameter)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel button");
        Filter filter = plugin().create(FilterKind::Distortion);
        filter.set(L"Strength", *Variant(int32_t(-7)));
        filter.set(L"XOffset", *Variant(0.12345678f));
        filter.set(L"YOffset", *Variant(-0.4f));
        OpenDialog dialog(filter);
        ASSERT_NE(dialog.window(), nullptr);

        for (int id : {IDC_DISTORTION_STRENGTH, IDC_DISTORTION_XOFFSET, IDC_DISTORTION_YOFFSET}) {
            focusOn(dialog, id);
            dialog.press(VK_RIGHT, 2);
        }
        EXPECT_EQ(filter.get(L"Strength").number(), -5);
        EXPECT_EQ(filter.get(L"XOffset").real(), 0.14f);
        EXPECT_EQ(filter.get(L"YOffset").real(), -0.38f);
        focusOn(dialog, IDC_DISTORTION_ENABLE);
        dialog.press(VK_SPACE);
        EXPECT_FALSE(filter.get(L"Enable").flag());

        if (escape) {
            dialog.press(VK_ESCAPE);
        } else {
            dialog.clickControl(IDCANCEL);
        }
        ASSERT_TRUE(dialog.waitUntilClosed());
        EXPECT_TRUE(dialog.shown());
        EXPECT_TRUE(filter.get(L"Enable").flag());
        EXPECT_EQ(filter.get(L"Strength").number(), -7);
        EXPECT_EQ(filter.get(L"XOffset").real(), 0.123457f);
        EXPECT_EQ(filter.get(L"YOffset").real(), -0.4f);
    }
}

TEST(DistortionDialog, StreamFlowsWhileTheStrengthMoves)
{
    Filter filter = plugin().create(FilterKind::Distortion);
    const Frame source = testFrame();
    FrameStream stream(filter, source);
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);
    EXPECT_EQ(stream.nextFrame(), source.pixels) << "Strength 0 copies";

    focusOn(dialog, IDC_DISTORTION_STRENGTH);
    expectEveryMoveInTheStream(dialog, stream, filter, source, source.pixels, VK_RIGHT, 4);
    dialog.press(VK_ESCAPE);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_EQ(stream.nextFrame(), source.pixels) << "Cancel restored Strength 0";
    EXPECT_GT(stream.frames(), 4u);
    EXPECT_TRUE(stream.allProcessed());
}

// ---- What only the vignetting dialog does -------------------------------------------

TEST(VignettingDialog, MovedOffsetShowsTheCoupledOneAtOnce)
{
    const Names n = names();
    Filter filter = plugin().create(FilterKind::Vignetting);
    filter.set(n.outer, *Variant(0.4f));
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);

    // Inner to 60: Page Down moves a fifth of 0 ... 90, then single steps. Each step that
    // takes the sum past 0.95 lowers Outer, and its bar and label follow at once.
    focusOn(dialog, IDC_VIGNETTING_INNER);
    dialog.press(VK_NEXT, 3);
    EXPECT_EQ(dialog.position(IDC_VIGNETTING_INNER), 54);
    EXPECT_EQ(dialog.position(IDC_VIGNETTING_OUTER), 40);
    for (int step = 55; step <= 60; ++step) {
        dialog.press(VK_RIGHT);
        EXPECT_EQ(filter.get(n.inner).real(), float(step) / 100.0f);
        const float outer = filter.get(n.outer).real();
        EXPECT_EQ(dialog.position(IDC_VIGNETTING_OUTER), hundredths(outer)) << "Inner " << step;
        EXPECT_EQ(dialog.text(IDC_VIGNETTING_OUTER_VALUE), std::to_wstring(hundredths(outer)));
    }
    EXPECT_EQ(filter.get(n.outer).real(), 0.34999996f);
    EXPECT_EQ(dialog.position(IDC_VIGNETTING_OUTER), 34);
    EXPECT_EQ(dialog.text(IDC_VIGNETTING_OUTER_VALUE), L"34");
    EXPECT_EQ(dialog.text(IDC_VIGNETTING_INNER_VALUE), L"60");

    // Outer to its end lowers Inner the same way.
    dialog.press(VK_TAB);
    ASSERT_EQ(dialog.focus(), IDC_VIGNETTING_OUTER);
    dialog.press(VK_END);
    EXPECT_EQ(filter.get(n.outer).real(), 0.9f);
    EXPECT_EQ(dialog.text(IDC_VIGNETTING_OUTER_VALUE), L"90");
    const float inner = filter.get(n.inner).real();
    EXPECT_EQ(inner, 0.95f - 0.9f);
    EXPECT_EQ(dialog.position(IDC_VIGNETTING_INNER), hundredths(inner));
    EXPECT_EQ(dialog.text(IDC_VIGNETTING_INNER_VALUE), std::to_wstring(hundredths(inner)));
    dialog.screenshot("vignetting-moved");

    dialog.clickCloseBox();
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(filter.get(n.outer).real(), 0.9f);
}

TEST(VignettingDialog, AmountMovesInHundredthsAndReopensWhereItWasLeft)
{
    const Names n = names();
    Filter filter = plugin().create(FilterKind::Vignetting);
    {
        OpenDialog dialog(filter);
        ASSERT_NE(dialog.window(), nullptr);
        focusOn(dialog, IDC_VIGNETTING_AMOUNT);
        dialog.press(VK_LEFT, 13);
        EXPECT_EQ(dialog.text(IDC_VIGNETTING_AMOUNT_VALUE), L"37");
        // Stored as its complement: 1 - 0.37 comes back as 1 - (1 - 0.37).
        EXPECT_EQ(filter.get(n.amount).real(), 1.0f - (1.0f - 0.37f));
        dialog.press(VK_RETURN);
        ASSERT_TRUE(dialog.waitUntilClosed());
    }
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);
    EXPECT_EQ(dialog.position(IDC_VIGNETTING_AMOUNT), 37);
    EXPECT_EQ(dialog.text(IDC_VIGNETTING_AMOUNT_VALUE), L"37");
    dialog.press(VK_ESCAPE);
    ASSERT_TRUE(dialog.waitUntilClosed());
}

// Cancel loads the state text taken when the dialog opened, under the names of the
// process's language: every value comes back to six significant digits.
TEST(VignettingDialog, CancelRestoresEveryParameter)
{
    const Names n = names();
    Filter filter = plugin().create(FilterKind::Vignetting);
    filter.set(n.amount, *Variant(0.3333333f));
    filter.set(n.power, *Variant(1.2345678f));
    filter.set(n.inner, *Variant(0.1234567f));
    filter.set(n.outer, *Variant(0.7654321f));
    const float opened[] = {filter.get(n.amount).real(), filter.get(n.power).real(), filter.get(n.inner).real(),
                            filter.get(n.outer).real()};
    const std::wstring before = filter.saveState();
    ASSERT_NE(before.find(n.outer + L"\nFLOAT\n0.765432\n"), std::wstring::npos) << "the state names the parameters";

    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);
    const std::wstring* moved[] = {&n.amount, &n.power, &n.inner, &n.outer};
    int index = 0;
    for (int id : {IDC_VIGNETTING_AMOUNT, IDC_VIGNETTING_POWER, IDC_VIGNETTING_INNER, IDC_VIGNETTING_OUTER}) {
        focusOn(dialog, id);
        dialog.press(VK_PRIOR);
        EXPECT_EQ(filter.get(*moved[index]).real(), float(dialog.position(id)) / 100.0f);
        EXPECT_GT(std::fabs(filter.get(*moved[index]).real() - opened[index]), 0.1f);
        ++index;
    }
    focusOn(dialog, IDC_VIGNETTING_ENABLE);
    dialog.press(VK_SPACE);
    EXPECT_FALSE(filter.get(L"Enable").flag());
    dialog.clickControl(IDCANCEL);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_TRUE(dialog.shown());

    EXPECT_TRUE(filter.get(L"Enable").flag());
    const float restored[] = {filter.get(n.amount).real(), filter.get(n.power).real(), filter.get(n.inner).real(),
                              filter.get(n.outer).real()};
    // As a filter that loads the text of the opening state has them, within half a unit
    // of the sixth digit of what the dialog opened with.
    Filter reference = plugin().create(FilterKind::Vignetting);
    reference.loadState(before);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(restored[i], reference.get(*moved[i]).real()) << i;
        EXPECT_NEAR(restored[i], opened[i], 5e-6f * opened[i]) << i;
    }
    EXPECT_EQ(filter.saveState(), before);
}

TEST(VignettingDialog, StreamFlowsWhileTheAmountMoves)
{
    Filter filter = plugin().create(FilterKind::Vignetting);
    const Frame source = testFrame();
    FrameStream stream(filter, source);
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);
    std::vector<uint8_t> previous = stream.nextFrame();
    EXPECT_EQ(previous, processedWith(FilterKind::Vignetting, filter.saveState(), source));

    focusOn(dialog, IDC_VIGNETTING_AMOUNT);
    expectEveryMoveInTheStream(dialog, stream, filter, source, previous, VK_NEXT, 1);
    focusOn(dialog, IDC_VIGNETTING_ENABLE);
    dialog.press(VK_SPACE);
    EXPECT_EQ(stream.nextFrame(), source.pixels) << "disabled, the filter copies";
    dialog.press(VK_RETURN);
    ASSERT_TRUE(dialog.waitUntilClosed());
    EXPECT_GT(stream.frames(), 5u);
    EXPECT_TRUE(stream.allProcessed());
}

}  // namespace
}  // namespace dialogs
