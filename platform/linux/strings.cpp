// String resources: the tables of resources/strings.inc, the same rows the Windows
// resource script compiles, looked up in the calling thread's user-interface language.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/locale_language.h"
#include "platform/platform.h"
#include "resource_ids.h"

namespace {

enum Language { German, English, French, Japanese, Russian, languageCount };

struct StringRow {
    UINT id;
    const WCHAR* text[languageCount];
};

// u"" joined to the UTF-8 literals makes UTF-16 literals of them.
const StringRow stringTable[] = {
#define OPTIFIX_STRING(id, de, en, fr, ja, ru) {id, {u"" de, u"" en, u"" fr, u"" ja, u"" ru}},
#include "strings.inc"
#undef OPTIFIX_STRING
};

Language languageOf(LANGID language)
{
    switch (PRIMARYLANGID(language)) {
    case LANG_GERMAN: return German;
    case LANG_FRENCH: return French;
    case LANG_JAPANESE: return Japanese;
    case LANG_RUSSIAN: return Russian;
    default: return English;
    }
}

const WCHAR* findString(UINT id, LANGID language)
{
    for (const StringRow& row : stringTable)
        if (row.id == id) return row.text[languageOf(language)];
    return nullptr;
}

bool startsWithWord(const char* text, const char* word)
{
    const size_t length = std::strlen(word);
    if (std::strncmp(text, word, length) != 0) return false;
    const char next = text[length];
    return !((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'));
}

// Read once per process: the variables describe the session the process runs in.
LANGID processUiLanguage()
{
    static const LANGID language = LinuxPlatform::uiLanguageFromLocaleVariables(
        std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return language;
}

thread_local LANGID threadUiLanguage = 0;

}  // namespace

namespace LinuxPlatform {

LANGID uiLanguageFromLocaleName(const char* name)
{
    static const struct {
        const char* code;
        WORD language;
    } known[] = {{"de", LANG_GERMAN}, {"en", LANG_ENGLISH}, {"fr", LANG_FRENCH}, {"ja", LANG_JAPANESE}, {"ru", LANG_RUSSIAN}};
    if (name)
        for (const auto& entry : known)
            if (startsWithWord(name, entry.code)) return MAKELANGID(entry.language, SUBLANG_NEUTRAL);
    return MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL);
}

LANGID uiLanguageFromLocaleVariables(const char* language, const char* lcAll, const char* lcMessages,
                                     const char* lang)
{
    if (language && *language) {
        // LANGUAGE is a list of preferences, "de:en"; the first one decides.
        const std::string first(language, std::strcspn(language, ":"));
        if (!first.empty()) return uiLanguageFromLocaleName(first.c_str());
    }
    for (const char* name : {lcAll, lcMessages, lang})
        if (name && *name) return uiLanguageFromLocaleName(name);
    return MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL);
}

}  // namespace LinuxPlatform

LANGID GetThreadUILanguage(void)
{
    return threadUiLanguage != 0 ? threadUiLanguage : processUiLanguage();
}

LANGID SetThreadUILanguage(LANGID language)
{
    threadUiLanguage = language;
    return GetThreadUILanguage();
}

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int bufferMax)
{
    if (!buffer || bufferMax < 0) return 0;
    const WCHAR* text = findString(id, GetThreadUILanguage());
    if (!text) {
        if (bufferMax > 0) buffer[0] = 0;
        return 0;
    }
    const int length = static_cast<int>(std::char_traits<WCHAR>::length(text));
    if (bufferMax == 0) {
        // The caller asked for the text itself: buffer is really a pointer to a pointer.
        std::memcpy(buffer, &text, sizeof text);
        return length;
    }
    const int copied = length < bufferMax - 1 ? length : bufferMax - 1;
    std::char_traits<WCHAR>::copy(buffer, text, static_cast<size_t>(copied));
    buffer[copied] = 0;
    return copied;
}
