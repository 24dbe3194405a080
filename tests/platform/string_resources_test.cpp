// LoadStringW over the plug-in's string table in the five languages, with the buffer
// rules of Windows: at most size - 1 units and a terminator, size 0 for a pointer to
// the text itself.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"
#include "resource_ids.h"

namespace {

// Picks the thread's language for a test and gives the old one back. Where the system
// does not let a thread choose (Wine takes the language from the user's locale and
// ignores SetThreadUILanguage), a test that needs another language is skipped: run
// the suite once per LC_ALL language there to cover them all.
class StringResources : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetThreadUILanguage(); }
    void TearDown() override { SetThreadUILanguage(saved_); }

    static bool useLanguage(WORD primary)
    {
        SetThreadUILanguage(MAKELANGID(primary, SUBLANG_NEUTRAL));
        return PRIMARYLANGID(GetThreadUILanguage()) == primary;
    }

    static HINSTANCE module()
    {
#ifdef _WIN32
        return GetModuleHandleW(nullptr);
#else
        return nullptr;  // the Linux layer links the table into the module
#endif
    }

private:
    LANGID saved_ = 0;
};

#define USE_LANGUAGE_OR_SKIP(primary) \
    if (!useLanguage(primary)) GTEST_SKIP() << "this system does not let the thread choose language " << (primary)

struct Translation {
    UINT id;
    const WCHAR* german;
    const WCHAR* english;
    const WCHAR* french;
    const WCHAR* japanese;
    const WCHAR* russian;
};

const Translation translations[] = {
    {IDS_DISTORTION_NAME, WIDE("Perspektiv-Korrektur"), WIDE("Perspective Distortion"),
     WIDE("Correction de perspective"), WIDE("\u5C04\u5F71\u6B6A\u307F"),
     WIDE("\u041F\u0435\u0440\u0441\u043F\u0435\u043A\u0442\u0438\u0432\u043D\u044B\u0435 "
          "\u0438\u0441\u043A\u0430\u0436\u0435\u043D\u0438\u044F")},
    {IDS_DISTORTION_STRENGTH, WIDE("St\u00E4rke"), WIDE("Strength"), WIDE("Intensit\u00E9"), WIDE("\u5F37\u3055"),
     WIDE("\u0421\u0438\u043B\u0430")},
    {IDS_DISTORTION_XOFFSET, WIDE("Verschiebung X"), WIDE("X Offset"), WIDE("Compensation X X"), WIDE("X Offset"),
     WIDE("X \u0441\u043C\u0435\u0449\u0435\u043D\u0438\u0435")},
    {IDS_DISTORTION_YOFFSET, WIDE("Verschiebung Y"), WIDE("Y Offset"), WIDE("Compensation Y"), WIDE("Y Offset"),
     WIDE("Y \u0441\u043C\u0435\u0449\u0435\u043D\u0438\u0435")},
    {IDS_VIGNETTING_NAME, WIDE("Vignettierung"), WIDE("Vignetting"), WIDE("Vignettage"), WIDE("\u30B1\u30E9\u30EC"),
     WIDE("\u0412\u0438\u043D\u044C\u0435\u0442\u0438\u0440\u043E\u0432\u0430\u043D\u0438\u0435")},
    {IDS_VIGNETTING_AMOUNT, WIDE("St\u00E4rke"), WIDE("Amount"), WIDE("Quantit\u00E9"), WIDE("\u7BC4\u56F2"),
     WIDE("\u0412\u0435\u043B\u0438\u0447\u0438\u043D\u0430")},
    {IDS_VIGNETTING_POWER, WIDE("Steigung"), WIDE("Power"), WIDE("Puissance"), WIDE("\u5F37\u3055"),
     WIDE("\u0421\u0438\u043B\u0430")},
    {IDS_VIGNETTING_INNER, WIDE("Innerer Abstand"), WIDE("Inner Offset"), WIDE("Compensation int\u00E9rieure"),
     WIDE("Inner Offset"),
     WIDE("\u0412\u043D\u0443\u0442\u0440\u0435\u043D\u043D\u0435\u0435 \u0441\u043C\u0435\u0449\u0435\u043D\u0438\u0435")},
    {IDS_VIGNETTING_OUTER, WIDE("\u00C4u\u00DFerer Abstand"), WIDE("Outer Offset"),
     WIDE("Compensation ext\u00E9rieure"), WIDE("Outer Offset"),
     WIDE("\u0412\u043D\u0435\u0448\u043D\u0435\u0435 \u0441\u043C\u0435\u0449\u0435\u043D\u0438\u0435")},
};

struct Language {
    const char* name;
    WORD id;
    const WCHAR* Translation::*text;
};

class StringResourcesByLanguage : public StringResources, public ::testing::WithParamInterface<Language> {};

TEST_P(StringResourcesByLanguage, LoadsEveryString)
{
    const Language& language = GetParam();
    USE_LANGUAGE_OR_SKIP(language.id);
    for (const Translation& t : translations) {
        SCOPED_TRACE("string " + std::to_string(t.id));
        WCHAR buffer[256];
        const WideString expected = t.*language.text;
        EXPECT_EQ(LoadStringW(module(), t.id, buffer, 256), static_cast<int>(expected.size()));
        EXPECT_EQ(WideString(buffer), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, StringResourcesByLanguage,
                         ::testing::Values(Language{"German", LANG_GERMAN, &Translation::german},
                                           Language{"English", LANG_ENGLISH, &Translation::english},
                                           Language{"French", LANG_FRENCH, &Translation::french},
                                           Language{"Japanese", LANG_JAPANESE, &Translation::japanese},
                                           Language{"Russian", LANG_RUSSIAN, &Translation::russian}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

TEST_F(StringResources, CutsTheTextToTheBuffer)
{
    USE_LANGUAGE_OR_SKIP(LANG_ENGLISH);
    WCHAR buffer[16];
    // "Vignetting": 10 units.
    EXPECT_EQ(LoadStringW(module(), IDS_VIGNETTING_NAME, buffer, 11), 10);
    EXPECT_EQ(WideString(buffer), WideString(WIDE("Vignetting")));
    EXPECT_EQ(LoadStringW(module(), IDS_VIGNETTING_NAME, buffer, 10), 9);
    EXPECT_EQ(WideString(buffer), WideString(WIDE("Vignettin")));
    EXPECT_EQ(LoadStringW(module(), IDS_VIGNETTING_NAME, buffer, 2), 1);
    EXPECT_EQ(WideString(buffer), WideString(WIDE("V")));
    EXPECT_EQ(LoadStringW(module(), IDS_VIGNETTING_NAME, buffer, 1), 0);
}

TEST_F(StringResources, SizeZeroGivesTheTextItself)
{
    USE_LANGUAGE_OR_SKIP(LANG_GERMAN);
    const WCHAR* text = nullptr;
    const int length = LoadStringW(module(), IDS_VIGNETTING_OUTER, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_EQ(length, 15);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(WideString(text, static_cast<size_t>(length)), WideString(WIDE("\u00C4u\u00DFerer Abstand")));
}

TEST_F(StringResources, UnknownIdsLoadNothing)
{
    WCHAR buffer[16];
    for (UINT id : {0u, 100u, 102u, 112u, 4096u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(LoadStringW(module(), id, buffer, 16), 0);
    }
}

TEST_F(StringResources, TheLanguageBelongsToTheThread)
{
    USE_LANGUAGE_OR_SKIP(LANG_RUSSIAN);
    bool otherChose = false;
    WCHAR otherText[64] = {0};
    std::thread([&] {
        otherChose = useLanguage(LANG_FRENCH);
        LoadStringW(module(), IDS_VIGNETTING_NAME, otherText, 64);
    }).join();
    if (!otherChose) GTEST_SKIP() << "this system does not let the thread choose language " << LANG_FRENCH;
    EXPECT_EQ(WideString(otherText), WideString(WIDE("Vignettage")));

    EXPECT_EQ(PRIMARYLANGID(GetThreadUILanguage()), LANG_RUSSIAN);
    WCHAR text[64];
    LoadStringW(module(), IDS_VIGNETTING_NAME, text, 64);
    EXPECT_EQ(WideString(text),
              WideString(WIDE("\u0412\u0438\u043D\u044C\u0435\u0442\u0438\u0440\u043E\u0432\u0430\u043D\u0438\u0435")));
}

}  // namespace
