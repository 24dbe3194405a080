// The resources compiled into the plug-in file, read back from the file itself: the
// dialog templates control by control. (Its string tables: plugin_names_test.cpp, and
// compare_string_tables.cmake against the Linux build.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resource_ids.h"

#include <commctrl.h>

namespace {

const LPCWSTR kDialogType = MAKEINTRESOURCEW(5);  // RT_DIALOG

BOOL CALLBACK collectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list)
{
    reinterpret_cast<std::vector<LANGID>*>(list)->push_back(language);
    return TRUE;
}

class PluginResources : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module_ = LoadLibraryExA(OPTIFIX_PLUGIN_FILE, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite()
    {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load " << OPTIFIX_PLUGIN_FILE; }

    static std::vector<LANGID> languagesOf(LPCWSTR type, LPCWSTR name)
    {
        std::vector<LANGID> languages;
        EnumResourceLanguagesW(module_, type, name, collectLanguage, reinterpret_cast<LONG_PTR>(&languages));
        std::sort(languages.begin(), languages.end());
        return languages;
    }

    static HMODULE module_;
};
HMODULE PluginResources::module_ = nullptr;

// ---- A reader of extended dialog templates ------------------------------------------

struct Control {
    DWORD style;
    int x, y, cx, cy;
    DWORD id;
    std::wstring windowClass;  // a predefined class by name: "button", "static"
    std::wstring text;
};

struct Dialog {
    DWORD style;
    int x, y, cx, cy;
    std::wstring caption;
    int pointSize, weight, italic, charset;
    std::wstring typeface;
    std::vector<Control> controls;
};

class TemplateReader {
public:
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    Dialog read()
    {
        Dialog d{};
        EXPECT_EQ(word(), 1);       // dlgVer
        EXPECT_EQ(word(), 0xFFFF);  // signature of the extended template
        dword();                    // help id
        EXPECT_EQ(dword(), 0u);     // extended style
        d.style = dword();
        const int count = word();
        d.x = shortValue(), d.y = shortValue(), d.cx = shortValue(), d.cy = shortValue();
        EXPECT_EQ(nameOrOrdinal(), L"") << "menu";
        EXPECT_EQ(nameOrOrdinal(), L"") << "window class";
        d.caption = string();
        if (d.style & DS_SETFONT) {
            d.pointSize = word();
            d.weight = word();
            d.italic = byte();
            d.charset = byte();
            d.typeface = string();
        }
        for (int i = 0; i < count && !failed_; ++i) {
            align();
            Control c{};
            dword();                 // help id
            EXPECT_EQ(dword(), 0u);  // extended style
            c.style = dword();
            c.x = shortValue(), c.y = shortValue(), c.cx = shortValue(), c.cy = shortValue();
            c.id = dword();
            c.windowClass = nameOrOrdinal();
            c.text = nameOrOrdinal();
            const int extra = word();
            position_ += static_cast<size_t>(extra);
            d.controls.push_back(c);
        }
        EXPECT_FALSE(failed_) << "the template ends early";
        return d;
    }

private:
    bool has(size_t n)
    {
        if (position_ + n > size_) failed_ = true;
        return !failed_;
    }
    int byte() { return has(1) ? data_[position_++] : 0; }
    int word()
    {
        if (!has(2)) return 0;
        WORD w;
        std::memcpy(&w, data_ + position_, 2);
        position_ += 2;
        return w;
    }
    int shortValue() { return static_cast<SHORT>(word()); }
    DWORD dword()
    {
        const DWORD low = static_cast<DWORD>(word());
        return low | static_cast<DWORD>(word()) << 16;
    }
    std::wstring string()
    {
        std::wstring s;
        for (int c = word(); c != 0 && !failed_; c = word()) s += static_cast<wchar_t>(c);
        return s;
    }
    // A zero word (nothing), 0xFFFF and an ordinal, or a string; the predefined control
    // ordinals are given as their class names.
    std::wstring nameOrOrdinal()
    {
        if (!has(2)) return L"";
        WORD first;
        std::memcpy(&first, data_ + position_, 2);
        if (first == 0) return position_ += 2, L"";
        if (first != 0xFFFF) return string();
        position_ += 2;
        switch (word()) {
        case 0x80: return L"button";
        case 0x81: return L"edit";
        case 0x82: return L"static";
        default: return L"?";
        }
    }
    void align() { position_ = (position_ + 3) & ~size_t(3); }

    const BYTE* data_;
    size_t size_;
    size_t position_ = 0;
    bool failed_ = false;
};

// ---- The templates as the settings dialogs need them ---------------------------------

constexpr DWORD kDialogStyle = DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kDefaultButton = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kCheckBox = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kTrackBar = kChild | WS_TABSTOP | TBS_HORZ | TBS_BOTH | TBS_NOTICKS;
constexpr DWORD kLabel = kChild | WS_GROUP | SS_LEFT;
const wchar_t* const kTrackBarClass = L"msctls_trackbar32";

struct ExpectedDialog {
    UINT id;
    const wchar_t* caption;
    int cx, cy;
    std::vector<Control> controls;  // in template order, which is the tab order
};

const ExpectedDialog expectedDialogs[] = {
    {IDD_VIGNETTING, L"Vignetting", 239, 142,
     {
         {kDefaultButton, 127, 121, 50, 14, 1, L"button", L"OK"},
         {kButton, 182, 121, 50, 14, 2, L"button", L"Cancel"},
         {kTrackBar, 34, 23, 170, 15, 1002, kTrackBarClass, L""},
         {kLabel, 7, 26, 26, 8, 1011, L"static", L"Amount"},
         {kLabel, 209, 28, 13, 8, 1016, L"static", L"128"},
         {kTrackBar, 34, 45, 169, 15, 1003, kTrackBarClass, L""},
         {kLabel, 7, 48, 21, 8, 1012, L"static", L"Power"},
         {kLabel, 209, 49, 13, 8, 1017, L"static", L"128"},
         {kTrackBar, 34, 67, 169, 15, 1004, kTrackBarClass, L""},
         {kLabel, 7, 70, 18, 8, 1013, L"static", L"Inner"},
         {kLabel, 209, 72, 8, 8, 1018, L"static", L"0"},
         {kTrackBar, 34, 90, 169, 15, 1005, kTrackBarClass, L""},
         {kLabel, 7, 93, 20, 8, 1014, L"static", L"Outer"},
         {kLabel, 209, 95, 8, 8, 1019, L"static", L"0"},
         {kCheckBox, 7, 7, 37, 10, 1007, L"button", L"Enable"},
     }},
    {IDD_DISTORTION, L"Distortion", 251, 113,
     {
         {kDefaultButton, 140, 92, 50, 14, 1, L"button", L"OK"},
         {kButton, 194, 92, 50, 14, 2, L"button", L"Cancel"},
         {kCheckBox, 7, 7, 41, 10, 1020, L"button", L"Enabled"},
         {kTrackBar, 34, 22, 170, 15, 1021, kTrackBarClass, L""},
         {kLabel, 7, 25, 29, 8, 1011, L"static", L"Strength"},
         {kLabel, 213, 25, 13, 8, 1022, L"static", L"128"},
         {kTrackBar, 34, 42, 170, 15, 1003, kTrackBarClass, L""},
         {kLabel, 7, 45, 28, 8, 1012, L"static", L"X Offset"},
         {kLabel, 213, 45, 13, 8, 1017, L"static", L"128"},
         {kTrackBar, 34, 63, 170, 15, 1004, kTrackBarClass, L""},
         {kLabel, 7, 66, 28, 8, 1013, L"static", L"Y Offset"},
         {kLabel, 213, 66, 13, 8, 1018, L"static", L"128"},
     }},
};

// Window class names are case-insensitive (the resource compiler writes them in capitals).
bool sameClass(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

TEST_F(PluginResources, DialogTemplatesAreTheSettingsDialogs)
{
    for (const ExpectedDialog& expected : expectedDialogs) {
        SCOPED_TRACE("dialog " + std::to_string(expected.id));
        // German (Germany) only: the same dialog under every user-interface language.
        EXPECT_EQ(languagesOf(kDialogType, MAKEINTRESOURCEW(expected.id)),
                  std::vector<LANGID>{MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)});
        const HRSRC found = FindResourceExW(module_, kDialogType, MAKEINTRESOURCEW(expected.id),
                                            MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
        ASSERT_NE(found, nullptr);
        const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module_, found)));
        ASSERT_NE(data, nullptr);
        const Dialog dialog = TemplateReader(data, SizeofResource(module_, found)).read();

        EXPECT_EQ(dialog.style, kDialogStyle);
        EXPECT_EQ(dialog.x, 0);
        EXPECT_EQ(dialog.y, 0);
        EXPECT_EQ(dialog.cx, expected.cx);
        EXPECT_EQ(dialog.cy, expected.cy);
        EXPECT_EQ(dialog.caption, expected.caption);
        EXPECT_EQ(dialog.typeface, L"MS Shell Dlg");
        EXPECT_EQ(dialog.pointSize, 8);
        EXPECT_EQ(dialog.weight, FW_NORMAL);
        EXPECT_EQ(dialog.italic, 0);
        EXPECT_EQ(dialog.charset, DEFAULT_CHARSET);

        ASSERT_EQ(dialog.controls.size(), expected.controls.size());
        for (size_t i = 0; i < expected.controls.size(); ++i) {
            const Control& want = expected.controls[i];
            const Control& got = dialog.controls[i];
            SCOPED_TRACE("control " + std::to_string(want.id));
            EXPECT_EQ(got.id, want.id);
            EXPECT_PRED2(sameClass, got.windowClass, want.windowClass);
            EXPECT_EQ(got.text, want.text);
            EXPECT_EQ(got.style, want.style);
            EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}), (std::vector<int>{want.x, want.y, want.cx, want.cy}));
        }
    }
}

}  // namespace
