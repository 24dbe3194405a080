// How the Linux layer picks the user-interface language for string resources from
// the usual locale variables. Internal to platform/linux; the tests call it directly.
// (Tests that run under one language set it with tests/support/ui_language.h, which
// works on every platform.)
#pragma once

#include "platform/platform.h"

namespace LinuxPlatform {

// The language of a locale name such as "de_DE.UTF-8", "ru" or "ja_JP": the primary
// language (neutral sub-language) for German, English, French, Japanese and Russian;
// English for "C", "POSIX", any other language and an empty or null name.
LANGID uiLanguageFromLocaleName(const char* name);

// The language named by the first of these variables that is set and not empty:
// LANGUAGE (its first entry: a colon-separated list of preferences; an empty first
// entry passes on to the next variable), LC_ALL, LC_MESSAGES, LANG. English when none
// is. Null pointers stand for unset variables.
LANGID uiLanguageFromLocaleVariables(const char* language, const char* lcAll, const char* lcMessages,
                                     const char* lang);

}  // namespace LinuxPlatform
