// LoadStringW over the plug-in's string tables: the thread's language chooses the table,
// with the buffer rules of Windows (at most size - 1 units and a terminator, size 0 for
// a pointer to the text itself). The texts a host sees in each language are checked
// where it sees them: the factory and filter tests, and under Wine the plug-in file.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/platform.h"
#include "resource_ids.h"

namespace {

// Picks the thread's language for a test and gives the old one back. Where the system
// does not let a thread choose (Wine takes the language from the user's locale and
// ignores SetThreadUILanguage), a test that needs another language is skipped there.
class StringResources : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetThreadUILanguage(); }
    void TearDown() override { SetThreadUILanguage(saved_); }

    static bool useLanguage(LANGID language)
    {
        SetThreadUILanguage(language);
        return PRIMARYLANGID(GetThreadUILanguage()) == PRIMARYLANGID(language);
    }

    static HINSTANCE module()
    {
#ifdef _WIN32
        return GetModuleHandleW(nullptr);
#else
        return nullptr;  // the Linux layer links the table into the module
#endif
    }

    static WideString load(UINT id)
    {
        WCHAR buffer[256];
        const int length = LoadStringW(module(), id, buffer, 256);
        EXPECT_EQ(WideString(buffer).size(), static_cast<size_t>(length)) << "string " << id;
        return WideString(buffer);
    }

private:
    LANGID saved_ = 0;
};

#define USE_LANGUAGE_OR_SKIP(language) \
    if (!useLanguage(language)) GTEST_SKIP() << "this system does not let the thread choose language " << (language)

LANGID neutral(WORD primary) { return MAKELANGID(primary, SUBLANG_NEUTRAL); }

// Each of the five languages has a table of its own, with every string; a thread of a
// regional language gets its language's table.
TEST_F(StringResources, TheThreadsLanguageChoosesTheTable)
{
    std::set<WideString> displayNames;
    for (WORD primary : {LANG_GERMAN, LANG_ENGLISH, LANG_FRENCH, LANG_JAPANESE, LANG_RUSSIAN}) {
        SCOPED_TRACE(primary);
        USE_LANGUAGE_OR_SKIP(neutral(primary));
        for (UINT id = IDS_DISTORTION_NAME; id <= IDS_VIGNETTING_OUTER; ++id) EXPECT_NE(load(id), WideString()) << id;
        displayNames.insert(load(IDS_VIGNETTING_NAME));
    }
    EXPECT_EQ(displayNames.size(), 5u);

    // Windows' sub-language numbers; our layer names only the few it uses.
    const struct {
        LANGID regional;
        WORD primary;
    } regions[] = {
        {MAKELANGID(LANG_GERMAN, 0x03), LANG_GERMAN},      // Austria
        {MAKELANGID(LANG_GERMAN, 0x02), LANG_GERMAN},      // Switzerland
        {MAKELANGID(LANG_FRENCH, 0x03), LANG_FRENCH},      // Canada
        {MAKELANGID(LANG_ENGLISH, 0x02), LANG_ENGLISH},    // United Kingdom
        {MAKELANGID(LANG_JAPANESE, 0x01), LANG_JAPANESE},  // Japan
        {MAKELANGID(LANG_RUSSIAN, 0x01), LANG_RUSSIAN},    // Russia
    };
    for (const auto& r : regions) {
        SCOPED_TRACE(r.regional);
        USE_LANGUAGE_OR_SKIP(neutral(r.primary));
        const WideString name = load(IDS_VIGNETTING_NAME), parameter = load(IDS_VIGNETTING_OUTER);
        USE_LANGUAGE_OR_SKIP(r.regional);
        EXPECT_EQ(load(IDS_VIGNETTING_NAME), name);
        EXPECT_EQ(load(IDS_VIGNETTING_OUTER), parameter);
    }
}

TEST_F(StringResources, CutsTheTextToTheBuffer)
{
    const WideString text = load(IDS_VIGNETTING_NAME);
    ASSERT_GE(text.size(), 2u);
    const int length = static_cast<int>(text.size());
    WCHAR buffer[64];
    for (int size : {length + 1, length, 2}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(LoadStringW(module(), IDS_VIGNETTING_NAME, buffer, size), size - 1);
        EXPECT_EQ(WideString(buffer), text.substr(0, size - 1));
    }
    EXPECT_EQ(LoadStringW(module(), IDS_VIGNETTING_NAME, buffer, 1), 0);
}

TEST_F(StringResources, SizeZeroGivesTheTextItself)
{
    const WideString expected = load(IDS_VIGNETTING_OUTER);
    const WCHAR* text = nullptr;
    const int length = LoadStringW(module(), IDS_VIGNETTING_OUTER, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_EQ(length, static_cast<int>(expected.size()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(WideString(text, static_cast<size_t>(length)), expected);
}

TEST_F(StringResources, UnknownIdsLoadNothing)
{
    WCHAR buffer[16];
    for (UINT id : {0u, 100u, 102u, 113u, 4096u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(LoadStringW(module(), id, buffer, 16), 0);
    }
}

TEST_F(StringResources, TheLanguageBelongsToTheThread)
{
    USE_LANGUAGE_OR_SKIP(neutral(LANG_FRENCH));
    const WideString french = load(IDS_VIGNETTING_NAME);
    USE_LANGUAGE_OR_SKIP(neutral(LANG_RUSSIAN));
    const WideString russian = load(IDS_VIGNETTING_NAME);
    ASSERT_NE(french, russian);

    bool otherChose = false;
    WideString other;
    std::thread([&] {
        otherChose = useLanguage(neutral(LANG_FRENCH));
        other = load(IDS_VIGNETTING_NAME);
    }).join();
    ASSERT_TRUE(otherChose);
    EXPECT_EQ(other, french);
    EXPECT_EQ(PRIMARYLANGID(GetThreadUILanguage()), LANG_RUSSIAN);
    EXPECT_EQ(load(IDS_VIGNETTING_NAME), russian);
}

}  // namespace
