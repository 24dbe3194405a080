#include "tools/parameter_facts.h"

namespace optifix::tool {

namespace {

// The plug-in's string tables, one row per string: German, English, French, Japanese
// and Russian, as host::languages() orders them.
struct StringRow {
    int id;
    const char* text[5];
};

#define OPTIFIX_STRING(id, de, en, fr, ja, ru) {id, {de, en, fr, ja, ru}},
const StringRow strings[] = {
#include "resources/strings.inc"
};
#undef OPTIFIX_STRING

const char* stringText(int id, size_t language)
{
    for (const StringRow& row : strings)
        if (row.id == id) return row.text[language];
    return "";
}

// The display names' strings.
constexpr int distortionName = 103, vignettingName = 107;

}  // namespace

const std::vector<ParameterFacts>& parameterFacts(host::FilterKind kind)
{
    static const std::vector<ParameterFacts> distortion = {
        {"Enable", 0, false, 0, 0, false},
        {"Strength", 0, true, -64, 128, false},
        {"XOffset", 0, true, -0.5, 0.5, false},
        {"YOffset", 0, true, -0.5, 0.5, false},
    };
    static const std::vector<ParameterFacts> vignetting = {
        {"Enable", 0, false, 0, 0, false},
        {"Amount", 108, true, 0, 1, true},
        {"Power", 109, true, 0.1, 1.95, true},
        {"Inner Offset", 110, true, 0, 0.9, true},
        {"Outer Offset", 111, true, 0, 0.9, true},
    };
    return kind == host::FilterKind::Distortion ? distortion : vignetting;
}

std::string nameIn(const ParameterFacts& facts, size_t language)
{
    return facts.nameString ? stringText(facts.nameString, language) : facts.english;
}

const char* languageName(size_t language)
{
    static const char* names[] = {"German", "English", "French", "Japanese", "Russian"};
    return language < 5 ? names[language] : "unknown";
}

std::string englishFilterName(host::FilterKind kind)
{
    return stringText(kind == host::FilterKind::Distortion ? distortionName : vignettingName, 1);
}

}  // namespace optifix::tool
