// What only the Linux layer decides: the user-interface language from the locale
// variables, our own rules where Windows' conversions are not established, the
// module handle, and argument checks that Windows leaves undefined.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/linux/locale_language.h"
#include "platform/platform.h"
#include "resource_ids.h"
#include "support/variants.h"

using namespace VariantValues;
using LinuxPlatform::uiLanguageFromLocaleName;
using LinuxPlatform::uiLanguageFromLocaleVariables;

namespace {

const WORD GERMAN = LANG_GERMAN, ENGLISH = LANG_ENGLISH, FRENCH = LANG_FRENCH, JAPANESE = LANG_JAPANESE,
           RUSSIAN = LANG_RUSSIAN;

TEST(UiLanguage, FromALocaleName)
{
    const struct {
        const char* name;
        WORD language;
    } cases[] = {
        {"de_DE.UTF-8", GERMAN}, {"de", GERMAN},   {"ru", RUSSIAN},    {"ja_JP", JAPANESE}, {"fr_CA@euro", FRENCH},
        {"en_GB.UTF-8", ENGLISH}, {"C", ENGLISH},  {"C.UTF-8", ENGLISH}, {"POSIX", ENGLISH}, {"es_ES", ENGLISH},
        {"deu", ENGLISH},         {"", ENGLISH},   {nullptr, ENGLISH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(uiLanguageFromLocaleName(c.name), MAKELANGID(c.language, SUBLANG_NEUTRAL));
    }
}

TEST(UiLanguage, FromTheFirstLocaleVariableThatIsSet)
{
    const struct {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        WORD expected;
    } cases[] = {
        {"fr:de", "ru_RU", "ja_JP", "de_DE", FRENCH},       // LANGUAGE first, its first entry
        {"", "ja_JP.UTF-8", "ru_RU", "de_DE", JAPANESE},     // set but empty counts as unset
        {nullptr, "", "ru_RU.UTF-8", "de_DE", RUSSIAN},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", GERMAN},
        {nullptr, "C", nullptr, "de_DE.UTF-8", ENGLISH},     // "C" is a choice, not a gap
        {":de", nullptr, nullptr, "ru_RU", RUSSIAN},         // no first entry: the next variable
        {"es:de", nullptr, nullptr, "ru_RU", ENGLISH},       // a language we lack: English
        {nullptr, nullptr, nullptr, nullptr, ENGLISH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.lcAll ? c.lcAll : "-") + " " +
                     (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(uiLanguageFromLocaleVariables(c.language, c.lcAll, c.lcMessages, c.lang),
                  MAKELANGID(c.expected, SUBLANG_NEUTRAL));
    }
}

// A thread that never chose a language has the process's; SetThreadUILanguage(0) goes
// back to it. (CTest also runs this with LANGUAGE set to Russian.)
TEST(UiLanguage, DefaultsToTheEnvironmentsLanguage)
{
    const LANGID fromEnvironment = uiLanguageFromLocaleVariables(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                                                 std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    LANGID fresh = 0, reset = 0;
    WCHAR text[64] = {0}, expected[64] = {0};
    std::thread([&] {
        fresh = GetThreadUILanguage();
        LoadStringW(nullptr, IDS_VIGNETTING_NAME, text, 64);
        SetThreadUILanguage(MAKELANGID(LANG_JAPANESE, SUBLANG_NEUTRAL));
        reset = SetThreadUILanguage(0);
        SetThreadUILanguage(fromEnvironment);
        LoadStringW(nullptr, IDS_VIGNETTING_NAME, expected, 64);
    }).join();
    EXPECT_EQ(fresh, fromEnvironment);
    EXPECT_EQ(reset, fromEnvironment);
    EXPECT_EQ(WideString(text), WideString(expected));
    const char* language = std::getenv("LANGUAGE");
    if (language && std::strncmp(language, "ru", 2) == 0) {
        EXPECT_EQ(PRIMARYLANGID(fresh), LANG_RUSSIAN);
    }
}

TEST(LoadStringW, RejectsANegativeSizeAndANullBuffer)
{
    WCHAR buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(LoadStringW(nullptr, IDS_VIGNETTING_NAME, buffer, -1), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(LoadStringW(nullptr, IDS_VIGNETTING_NAME, nullptr, 4), 0);
}

// Room for the terminator only: nothing is copied, but the buffer holds an empty text.
TEST(LoadStringW, TerminatesABufferOfOneUnit)
{
    WCHAR buffer[1] = {'x'};
    EXPECT_EQ(LoadStringW(nullptr, IDS_VIGNETTING_NAME, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);
}

// One U+FFFD per maximal subpart of an ill-formed sequence (the Unicode practice):
// lead bytes that can never start these sequences stand alone.
TEST(CodePage, ReplacesEachMaximalSubpart)
{
    const struct {
        const char* utf8;
        const WCHAR* utf16;
    } cases[] = {
        {"\xED\xA0\x80", WIDE("\uFFFD\uFFFD\uFFFD")},              // an encoded surrogate
        {"\xF4\x90\x80\x80", WIDE("\uFFFD\uFFFD\uFFFD\uFFFD")},    // above U+10FFFF
        {"\xF0\x9F\x98" "a", WIDE("\uFFFD" "a")},                    // a cut-off four-byte sequence
    };
    for (const auto& c : cases) {
        const int length = MultiByteToWideChar(CP_UTF8, 0, c.utf8, -1, nullptr, 0);
        WideString wide(static_cast<size_t>(length), 0);
        ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.utf8, -1, &wide[0], length), length);
        wide.pop_back();  // the terminator
        EXPECT_EQ(wide, WideString(c.utf16));
    }
}

struct PinnedCase {
    Value in;
    VARTYPE target;
    HRESULT result;
    Value out;
};

// Our rules where Windows' behaviour is not established.
TEST(VariantChangeType, FollowsOurRulesWhereWindowsIsUnsettled)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const PinnedCase cases[] = {
        // NaN and infinities: no integer and no text; not zero; NaN kept between reals.
        {r8(nan), VT_I4, DISP_E_OVERFLOW, none()},
        {r4(static_cast<float>(inf)), VT_I4, DISP_E_OVERFLOW, none()},
        {r8(-inf), VT_UI1, DISP_E_OVERFLOW, none()},
        {r8(nan), VT_I8, DISP_E_OVERFLOW, none()},
        {r8(nan), VT_BSTR, DISP_E_OVERFLOW, none()},
        {r4(static_cast<float>(-inf)), VT_BSTR, DISP_E_OVERFLOW, none()},
        {r8(nan), VT_BOOL, S_OK, vbool(VARIANT_TRUE)},
        {r8(nan), VT_R4, S_OK, r4(std::numeric_limits<float>::quiet_NaN())},
        {r4(static_cast<float>(inf)), VT_R8, S_OK, r8(inf)},
        // An R8 beyond the R4 range.
        {r8(1e300), VT_R4, DISP_E_OVERFLOW, none()},
        {r8(inf), VT_R4, DISP_E_OVERFLOW, none()},
        {r8(-inf), VT_R4, DISP_E_OVERFLOW, none()},
        {r8(-1e39), VT_R4, DISP_E_OVERFLOW, none()},
        {r8(FLT_MAX), VT_R4, S_OK, r4(FLT_MAX)},
        {text(WIDE("1e39")), VT_R4, DISP_E_OVERFLOW, none()},
        // Thousands separators only between the digits of the whole part.
        {text(WIDE("1,000.5")), VT_R8, S_OK, r8(1000.5)},
        {text(WIDE("1,0,0")), VT_I4, S_OK, i4(100)},
        {text(WIDE(",5")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("1.0,5")), VT_R8, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("1e3,0")), VT_R8, DISP_E_TYPEMISMATCH, none()},
        // Hexadecimal and octal numbers: no sign, their bits, reals up to 0x7FFFFFFF.
        {text(WIDE("-&H10")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("(&H10)")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("&H10-")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("&HFFFFFFFF")), VT_I4, S_OK, i4(-1)},
        {text(WIDE("&H10000")), VT_I2, DISP_E_OVERFLOW, none()},
        {text(WIDE("&H10000000000000000")), VT_UI8, DISP_E_OVERFLOW, none()},
        {text(WIDE("&H7FFFFFFF")), VT_R8, S_OK, r8(2147483647.0)},
        {text(WIDE("&H80000000")), VT_R8, DISP_E_OVERFLOW, none()},
        {text(WIDE("&o18")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        // One sign at most; exponents far out of range.
        {text(WIDE("+5-")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("(5")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("1e-400")), VT_R8, S_OK, r8(0.0)},
        {text(WIDE("1e400")), VT_I4, DISP_E_OVERFLOW, none()},
        {text(WIDE("0e99999999999")), VT_I4, S_OK, i4(0)},
        {text(WIDE("1e-99999999999")), VT_I4, S_OK, i4(0)},
        // Windows' I8 -> UI2 is a range check like every other.
        {i8(70000), VT_UI2, DISP_E_OVERFLOW, none()},
        // Types this layer carries but does not convert.
        {ofType(VT_CY, 50000), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {ofType(VT_DATE, 0), VT_R8, DISP_E_TYPEMISMATCH, none()},
        {i4(1), VT_DATE, DISP_E_TYPEMISMATCH, none()},
        {i4(1), VT_ERROR, DISP_E_TYPEMISMATCH, none()},
        {ofType(VT_CY, 50000), VT_EMPTY, S_OK, empty()},
    };
    for (const PinnedCase& c : cases) {
        SCOPED_TRACE(describe(c.in) + " -> vt " + std::to_string(c.target));
        VARIANT source = makeVariant(c.in);
        VARIANT destination = makeVariant(ui2(0xBEEF));
        EXPECT_EQ(VariantChangeType(&destination, &source, 0, c.target), c.result);
        EXPECT_TRUE(holds(destination, SUCCEEDED(c.result) ? c.out : ui2(0xBEEF)));
        VariantClear(&destination);
        VariantClear(&source);
    }
}

TEST(VariantChangeType, RejectsFlagsItDoesNotImplement)
{
    VARIANT source = makeVariant(vbool(VARIANT_TRUE));
    VARIANT destination;
    VariantInit(&destination);
    EXPECT_EQ(VariantChangeType(&destination, &source, 0x2 /* VARIANT_ALPHABOOL */, VT_BSTR), E_NOTIMPL);
    EXPECT_EQ(destination.vt, VT_EMPTY);
}

TEST(VariantChangeType, DereferencesOneLevel)
{
    VARIANT inner = makeVariant(r8(2.5));
    VARIANT outer = reference(VT_VARIANT, &inner);
    VARIANT destination;
    VariantInit(&destination);
    EXPECT_EQ(VariantChangeType(&destination, &outer, 0, VT_I4), S_OK);
    EXPECT_TRUE(holds(destination, i4(2)));

    VARIANT twice = reference(VT_VARIANT, &outer);
    EXPECT_EQ(VariantChangeType(&destination, &twice, 0, VT_I4), E_INVALIDARG);

    VARIANT dangling = reference(VT_I4, nullptr);
    EXPECT_EQ(VariantChangeType(&destination, &dangling, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(holds(destination, i4(2)));
}

TEST(CodePage, RejectsWhatItDoesNotImplement)
{
    WCHAR wide[4];
    char narrow[4];
    BOOL usedDefault = FALSE;
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 8 /* MB_ERR_INVALID_CHARS */, "a", 1, wide, 4), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("a"), 1, narrow, 4, "?", nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("a"), 1, narrow, 4, nullptr, &usedDefault), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, -1), 0);
}

int functionInThisProgram()
{
    return 1;
}

TEST(PlatformModule, IsTheBaseOfTheObjectHoldingTheAddress)
{
    const HINSTANCE program = platformModuleOf(reinterpret_cast<const void*>(&functionInThisProgram));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(platformModuleOf(reinterpret_cast<const void*>(&platformModuleOf)), program);  // linked in statically
    const HINSTANCE libc = platformModuleOf(stdout);  // the C library's FILE object
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(libc, program);
    EXPECT_EQ(platformModuleOf(reinterpret_cast<const void*>(16)), nullptr);
}

}  // namespace
