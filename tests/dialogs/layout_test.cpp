// What both settings dialogs share: how they open (caption, font, size, and every
// control's id, class, style, place in dialog units, text and place in the tab order,
// read from the live windows), and no dialog over a parent that is not a window.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/dialog_session.h"

#include <commctrl.h>

#include "resource_ids.h"

namespace dialogs {
namespace {

enum Kind { kDefaultButton, kButton, kCheckBox, kTrackBar, kLabel };

struct Control {
    int id;
    Kind kind;
    int x, y, cx, cy;
    const wchar_t* text;  // as it opens on a new filter
};

struct Layout {
    FilterKind filter;
    const wchar_t* caption;
    int cx, cy;
    std::vector<Control> controls;  // in creation order, which is the tab order
};

const Layout layouts[] = {
    {FilterKind::Distortion, L"Distortion", 251, 113,
     {
         {1, kDefaultButton, 140, 92, 50, 14, L"OK"},
         {2, kButton, 194, 92, 50, 14, L"Cancel"},
         {1020, kCheckBox, 7, 7, 41, 10, L"Enabled"},
         {1021, kTrackBar, 34, 22, 170, 15, L""},
         {1011, kLabel, 7, 25, 29, 8, L"Strength"},
         {1022, kLabel, 213, 25, 13, 8, L"0"},
         {1003, kTrackBar, 34, 42, 170, 15, L""},
         {1012, kLabel, 7, 45, 28, 8, L"X Offset"},
         {1017, kLabel, 213, 45, 13, 8, L"0"},
         {1004, kTrackBar, 34, 63, 170, 15, L""},
         {1013, kLabel, 7, 66, 28, 8, L"Y Offset"},
         {1018, kLabel, 213, 66, 13, 8, L"0"},
     }},
    {FilterKind::Vignetting, L"Vignetting", 239, 142,
     {
         {1, kDefaultButton, 127, 121, 50, 14, L"OK"},
         {2, kButton, 182, 121, 50, 14, L"Cancel"},
         {1002, kTrackBar, 34, 23, 170, 15, L""},
         {1011, kLabel, 7, 26, 26, 8, L"Amount"},
         {1016, kLabel, 209, 28, 13, 8, L"50"},
         {1003, kTrackBar, 34, 45, 169, 15, L""},
         {1012, kLabel, 7, 48, 21, 8, L"Power"},
         {1017, kLabel, 209, 49, 13, 8, L"100"},
         {1004, kTrackBar, 34, 67, 169, 15, L""},
         {1013, kLabel, 7, 70, 18, 8, L"Inner"},
         {1018, kLabel, 209, 72, 8, 8, L"0"},
         {1005, kTrackBar, 34, 90, 169, 15, L""},
         {1014, kLabel, 7, 93, 20, 8, L"Outer"},
         {1019, kLabel, 209, 95, 8, 8, L"0"},
         {1007, kCheckBox, 7, 7, 37, 10, L"Enable"},
     }},
};

const wchar_t* classOf(Kind kind)
{
    switch (kind) {
    case kTrackBar: return TRACKBAR_CLASSW;
    case kLabel: return L"Static";
    default: return L"Button";
    }
}

// The style bits a control of each kind carries as it opens on an enabled filter.
DWORD styleOf(Kind kind)
{
    const DWORD child = WS_CHILD | WS_VISIBLE;
    switch (kind) {
    case kDefaultButton: return child | WS_TABSTOP | BS_DEFPUSHBUTTON;
    case kButton: return child | WS_TABSTOP | BS_PUSHBUTTON;
    case kCheckBox: return child | WS_TABSTOP | BS_AUTOCHECKBOX;
    case kTrackBar: return child | WS_TABSTOP | TBS_HORZ | TBS_BOTH | TBS_NOTICKS;
    case kLabel: return child | WS_GROUP | SS_LEFT;
    }
    return 0;
}

class BothDialogs : public ::testing::TestWithParam<Layout> {};

TEST_P(BothDialogs, OpenAsTheTemplatesLayThemOut)
{
    const Layout& layout = GetParam();
    Filter filter = plugin().create(layout.filter);
    OpenDialog dialog(filter);
    ASSERT_NE(dialog.window(), nullptr);
    const HWND window = dialog.window();

    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, 64);
    EXPECT_STREQ(caption, layout.caption);
    const DWORD dialogStyle = DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(DWORD(GetWindowLongW(window, GWL_STYLE)) & dialogStyle, dialogStyle);
    EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD));

    // The template's font: MS Shell Dlg, 8 point, normal weight, the default character set.
    LOGFONTW font{};
    ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font), 0);
    EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg");
    const HDC screen = GetDC(nullptr);
    EXPECT_EQ(font.lfHeight, -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);

    // Places and sizes in dialog units, each converted on its own with the dialog's
    // font, as the dialog manager converts a template.
    auto pixels = [&](int x, int y, int cx, int cy) {
        RECT r{x, y, cx, cy};
        MapDialogRect(window, &r);
        return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
    };
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ((std::vector<LONG>{0, 0, client.right, client.bottom}), pixels(0, 0, layout.cx, layout.cy));

    // The children in creation order, which is the order Tab walks.
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    ASSERT_EQ(children.size(), layout.controls.size());
    std::vector<int> tabStops;
    for (size_t i = 0; i < children.size(); ++i) {
        const Control& want = layout.controls[i];
        SCOPED_TRACE("control " + std::to_string(want.id));
        const HWND child = children[i];
        EXPECT_EQ(GetDlgCtrlID(child), want.id);
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        EXPECT_EQ(lstrcmpiW(name, classOf(want.kind)), 0) << "class " << name;
        EXPECT_EQ(DWORD(GetWindowLongW(child, GWL_STYLE)) & 0xFFFFu, styleOf(want.kind) & 0xFFFFu);
        EXPECT_EQ(DWORD(GetWindowLongW(child, GWL_STYLE)) & 0xFFFF0000u, styleOf(want.kind) & 0xFFFF0000u);
        RECT bounds{};
        GetWindowRect(child, &bounds);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&bounds), 2);
        EXPECT_EQ((std::vector<LONG>{bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top}),
                  pixels(want.x, want.y, want.cx, want.cy));
        EXPECT_EQ(dialog.text(want.id), want.text);
        if (styleOf(want.kind) & WS_TABSTOP) tabStops.push_back(want.id);
    }

    // Tab walks the tab stops in that order, round and round, from wherever the focus is.
    dialog.press(VK_TAB);
    size_t at = 0;
    while (at < tabStops.size() && tabStops[at] != dialog.focus()) ++at;
    ASSERT_LT(at, tabStops.size()) << "Tab put the focus on " << dialog.focus();
    for (size_t step = 1; step <= tabStops.size(); ++step) {
        dialog.press(VK_TAB);
        EXPECT_EQ(dialog.focus(), tabStops[(at + step) % tabStops.size()]);
    }

    dialog.press(VK_ESCAPE);
    EXPECT_TRUE(dialog.waitUntilClosed());
}

TEST_P(BothDialogs, ParentThatIsNoWindowShowsNothing)
{
    Filter filter = plugin().create(GetParam().filter);
    EXPECT_TRUE(filter.hasDialog());
#if defined(__i386__)
    // Both slots are thiscall: they remove their arguments from the stack but not the
    // object, which came in ECX.
    EXPECT_EQ(hostLastCallPopped(), 0u) << "hasDialog";
#endif
    const std::wstring before = filter.saveState();
    ASSERT_FALSE(before.empty());
    const HWND gone = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    for (const HWND parent : {gone, reinterpret_cast<HWND>(0x1234)}) {
        EXPECT_FALSE(filter.showDialog(parent));
#if defined(__i386__)
        EXPECT_EQ(hostLastCallPopped(), 4u) << "showDialog";
#endif
        EXPECT_EQ(filter.saveState(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, BothDialogs, ::testing::ValuesIn(layouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.filter == FilterKind::Distortion ? "Distortion" : "Vignetting");
                         });

}  // namespace
}  // namespace dialogs
