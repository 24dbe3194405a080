// What a host sees in each user-interface language of the string tables: the display
// names of both filters, the order the factory lists them in (plain UTF-16 order), and
// the names the vignetting filter registers its four numeric parameters under.
#pragma once

#include <cstring>

#include "platform/platform.h"

struct LocalisedNames {
    const char* code;  // as in a locale name: "de"
    WORD language;
    const WCHAR* listed[3];                // the factory's index 0, 1 and 2
    const WCHAR* vignetting;               // one of them
    const WCHAR* vignettingParameters[4];  // Amount, Power, Inner Offset, Outer Offset
};

inline const LocalisedNames localisedNames[] = {
    {"en", LANG_ENGLISH, {WIDE("Perspective Distortion"), WIDE("Vignetting"), WIDE("Lens Profile")}, WIDE("Vignetting"),
     {WIDE("Amount"), WIDE("Power"), WIDE("Inner Offset"), WIDE("Outer Offset")}},
    {"de", LANG_GERMAN, {WIDE("Perspektiv-Korrektur"), WIDE("Vignettierung"), WIDE("Objektivprofil")}, WIDE("Vignettierung"),
     {WIDE("Stärke"), WIDE("Steigung"), WIDE("Innerer Abstand"), WIDE("Äußerer Abstand")}},
    {"fr", LANG_FRENCH, {WIDE("Correction de perspective"), WIDE("Vignettage"), WIDE("Profil d'objectif")}, WIDE("Vignettage"),
     {WIDE("Quantité"), WIDE("Puissance"), WIDE("Compensation intérieure"), WIDE("Compensation extérieure")}},
    // Katakana and Cyrillic: the vignetting name sorts first. The lens profile is
    // appended after both in every language.
    {"ja", LANG_JAPANESE, {WIDE("ケラレ"), WIDE("射影歪み"), WIDE("レンズプロファイル")}, WIDE("ケラレ"),
     {WIDE("範囲"), WIDE("強さ"), WIDE("Inner Offset"), WIDE("Outer Offset")}},
    {"ru", LANG_RUSSIAN, {WIDE("Виньетирование"), WIDE("Перспективные искажения"), WIDE("Профиль объектива")}, WIDE("Виньетирование"),
     {WIDE("Величина"), WIDE("Сила"), WIDE("Внутреннее смещение"), WIDE("Внешнее смещение")}},
};

// The names of a language by its code; null for a language the tables do not have.
inline const LocalisedNames* localisedNamesOf(const char* code)
{
    for (const LocalisedNames& names : localisedNames)
        if (std::strcmp(names.code, code) == 0) return &names;
    return nullptr;
}
