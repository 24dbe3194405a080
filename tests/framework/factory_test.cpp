// The filter factory and the display names in the five languages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "filters/distortion/perspective_distortion.h"
#include "filters/vignetting/vignetting.h"
#include "framework/filter_info.h"
#include "plugin/filter_factory.h"
#include "support/ui_language.h"

using namespace optifix;

namespace {

// Drives the filter registry the way a host does: entries are listed by index, filters are created
// from a listed name, and both are checked against the UI language in force. Registry keys are
// fixed at registration, while listed names are loaded on each request, so tests set a
// ScopedUiLanguage before they build their own factory. The later tests go below the registry, to
// the loading of names under several threads, the fallback when loading fails, and the localised
// parameter names. nameAt turns a refused index into "(none)", so a missing entry shows up as a
// text mismatch instead of a read of an unset record.
WideString nameAt(IFilterFactory& factory, unsigned index)
{
    FilterInfo info;
    if (!factory.getFilterInfo(index, &info)) return WIDE("(none)");
    return info.name;
}

TEST(Factory, TheProcessFactoryIsOneObjectWithBothFilters)
{
    IFilterFactory* factory = filterFactory();
    EXPECT_EQ(filterFactory(), factory);
    EXPECT_EQ(factory->getInterfaceVersion(), 1);
    FilterInfo info;
    EXPECT_TRUE(factory->getFilterInfo(2, &info));
    // The fill makes any write by a refused call visible: kind must still read as four 0x5A bytes
    // afterwards.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_FALSE(factory->getFilterInfo(3, &info));
    EXPECT_EQ(info.kind, 0x5A5A5A5A);  // untouched
    // The largest unsigned index would turn into -1 in a signed comparison, so it must be refused
    // as well.
    EXPECT_FALSE(factory->getFilterInfo(~0u, &info));
    EXPECT_FALSE(factory->getFilterInfo(0, nullptr));
}

TEST(Factory, ListsAndCreatesUnderEveryLanguage)
{
    // Columns are in listing order, not in a fixed filter order. In Russian В (U+0412) comes
    // before П (U+041F), so vignetting is at index 0 there and at index 1 in English.
    const struct {
        WORD language;
        const WCHAR* first;
        const WCHAR* second;
        const WCHAR* third;  // appended whatever it sorts as
    } cases[] = {
        {LANG_ENGLISH, WIDE("Perspective Distortion"), WIDE("Vignetting"), WIDE("Lens Profile")},
        {LANG_GERMAN, WIDE("Perspektiv-Korrektur"), WIDE("Vignettierung"), WIDE("Objektivprofil")},
        {LANG_FRENCH, WIDE("Correction de perspective"), WIDE("Vignettage"), WIDE("Profil d'objectif")},
        // Katakana and Cyrillic: the vignetting name sorts first.
        {LANG_JAPANESE, WIDE("ケラレ"), WIDE("射影歪み"), WIDE("レンズプロファイル")},
        {LANG_RUSSIAN, WIDE("Виньетирование"), WIDE("Перспективные искажения"), WIDE("Профиль объектива")},
    };
    for (const auto& c : cases) {
        ScopedUiLanguage language(c.language);
        // A private factory registers under the language of this pass. The process-wide one is a
        // single object and could not take new keys for each row.
        CFilterFactory factory(registerFilters);
        ASSERT_TRUE(factory.ensureRegistered());
        ASSERT_EQ(factory.size(), 3u);
        EXPECT_EQ(nameAt(factory, 0), c.first);
        EXPECT_EQ(nameAt(factory, 1), c.second);
        EXPECT_EQ(nameAt(factory, 2), c.third);
        for (const WCHAR* name : {c.first, c.second, c.third}) {
            IFrameFilter* a = factory.createFilter(name);
            IFrameFilter* b = factory.createFilter(name);
            ASSERT_NE(a, nullptr);
            // One name gives a new object per call, so two users of the same filter share no
            // state.
            EXPECT_NE(a, b);
            FilterInfo info;
            a->getFilterInfo(&info);
            EXPECT_EQ(WideString(info.name), name);
            EXPECT_EQ(info.modulePath[0], 0);
            EXPECT_EQ(info.kind, 4);
            // Zero from the first Release proves that a filter is handed out with a count of one
            // and that the factory keeps no reference to it.
            EXPECT_EQ(a->Release(), 0u);
            EXPECT_EQ(b->Release(), 0u);
        }
    }
}

TEST(Factory, NamesAreExactKeysInTheRegistrationLanguage)
{
    ScopedUiLanguage english(LANG_ENGLISH);
    CFilterFactory factory(registerFilters);
    EXPECT_EQ(factory.createFilter(WIDE("PerspectiveDistortion")), nullptr);  // class names are no keys
    // Case and trailing blanks count: this key differs from "Vignetting" in one letter's case, the
    // next in one added space.
    EXPECT_EQ(factory.createFilter(WIDE("vignetting")), nullptr);
    EXPECT_EQ(factory.createFilter(WIDE("Vignetting ")), nullptr);
    EXPECT_EQ(factory.createFilter(nullptr), nullptr);

    // A thread with another language gets names that are not keys of this registry.
    ScopedUiLanguage german(LANG_GERMAN);
    // The same registry now lists entry 1 in German, but its key stays "Vignetting". A host must
    // therefore create with a name read under the registration language.
    EXPECT_EQ(nameAt(factory, 1), WIDE("Vignettierung"));
    EXPECT_EQ(factory.createFilter(WIDE("Vignettierung")), nullptr);
    IFrameFilter* filter = factory.createFilter(WIDE("Vignetting"));
    ASSERT_NE(filter, nullptr);
    filter->Release();
}

TEST(Factory, ConcurrentRequestsNeverTearANameAcrossLanguages)
{
    const WORD languages[] = {LANG_ENGLISH, LANG_GERMAN, LANG_FRENCH, LANG_JAPANESE, LANG_RUSSIAN};
    std::vector<WideString> expected;
    // The reference names are read one after another on this thread, before any other thread runs,
    // so they cannot be mixed up themselves.
    for (WORD language : languages) {
        ScopedUiLanguage scoped(language);
        expected.push_back(PerspectiveDistortion::staticFilterInfo().name);
    }
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 5; ++t) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before those locals
        // end.
        threads.emplace_back([&, t] {
            ScopedUiLanguage scoped(languages[t]);
            for (int i = 0; i < 2000; ++i) {
                // A buffer shared between threads would show here as another language's name or a
                // mixture of two. Five threads make 10000 comparisons in all.
                if (WideString(PerspectiveDistortion::staticFilterInfo().name) != expected[t]) ++torn;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(Factory, ANameThatCannotBeLoadedFallsBackToTheClassName)
{
    const FilterInfo info = loadFilterInfo(WIDE("PerspectiveDistortion"), 9999);
    EXPECT_EQ(WideString(info.name), WIDE("PerspectiveDistortion"));
    // The fallback concerns the name alone; kind is filled in as usual.
    EXPECT_EQ(info.kind, 4);
    // A class name of 34 units or more is cut to 33 and terminated.
    const WideString longName(40, WCHAR('n'));
    EXPECT_EQ(WideString(loadFilterInfo(longName.c_str(), 9999).name), longName.substr(0, 33));
}

TEST(Factory, VignettingParametersCarryTheLocalisedNames)
{
    const struct {
        WORD language;
        const WCHAR* names[4];
    } cases[] = {
        {LANG_ENGLISH, {WIDE("Amount"), WIDE("Power"), WIDE("Inner Offset"), WIDE("Outer Offset")}},
        {LANG_GERMAN, {WIDE("Stärke"), WIDE("Steigung"), WIDE("Innerer Abstand"), WIDE("Äußerer Abstand")}},
        {LANG_FRENCH, {WIDE("Quantité"), WIDE("Puissance"), WIDE("Compensation intérieure"), WIDE("Compensation extérieure")}},
        {LANG_JAPANESE, {WIDE("範囲"), WIDE("強さ"), WIDE("Inner Offset"), WIDE("Outer Offset")}},
        {LANG_RUSSIAN, {WIDE("Величина"), WIDE("Сила"), WIDE("Внутреннее смещение"), WIDE("Внешнее смещение")}},
    };
    for (const auto& c : cases) {
        ScopedUiLanguage language(c.language);
        Vignetting filter;
        ParameterInfo info;
        ASSERT_TRUE(filter.getParameterInfo(0, &info));
        EXPECT_EQ(WideString(info.name), WIDE("Enable"));
        for (uint32_t i = 0; i < 4; ++i) {
            // Index 0 is "Enable" under every language, so the four localised parameters sit at 1
            // to 4.
            ASSERT_TRUE(filter.getParameterInfo(i + 1, &info));
            EXPECT_EQ(WideString(info.name), c.names[i]);
            EXPECT_EQ(info.type, PT_FLOAT);
        }
        // A state text saved under one language names the parameters in it.
        WCHAR* text = nullptr;
        ASSERT_EQ(filter.saveState(&text), PARAM_OK);
        // The last parameter is looked for, under German "Äußerer Abstand", so a text that broke
        // off earlier would fail.
        EXPECT_NE(WideString(text).find(c.names[3]), WideString::npos);
        // The text belongs to the caller and has to go back to the COM task allocator.
        CoTaskMemFree(text);
    }
}

}  // namespace
