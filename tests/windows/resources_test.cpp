// The resources compiled into the plug-in file, read back from the file itself: the
// languages of the dialog templates. (Their layout: the live dialogs in tests/dialogs;
// the string tables: plugin_names_test.cpp, and compare_string_tables.cmake against the
// Linux build.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resource_ids.h"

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

// The dialogs' layout, texts and tab order are checked on the live dialogs
// (tests/dialogs); what the windows cannot show is how the templates are filed.
TEST_F(PluginResources, DialogsAreExtendedTemplatesInGermanGermanyOnly)
{
    for (const UINT id : {IDD_VIGNETTING, IDD_DISTORTION}) {
        SCOPED_TRACE("dialog " + std::to_string(id));
        // German (Germany) only: the same English dialog under every user-interface language.
        const LANGID german = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
        EXPECT_EQ(languagesOf(kDialogType, MAKEINTRESOURCEW(id)), std::vector<LANGID>{german});
        const HRSRC found = FindResourceExW(module_, kDialogType, MAKEINTRESOURCEW(id), german);
        ASSERT_NE(found, nullptr);
        ASSERT_GE(SizeofResource(module_, found), 4u);
        // An extended template starts with version 1 and the signature 0xFFFF.
        const auto* header = static_cast<const WORD*>(LockResource(LoadResource(module_, found)));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header[0], 1);
        EXPECT_EQ(header[1], 0xFFFF);
    }
}

}  // namespace
