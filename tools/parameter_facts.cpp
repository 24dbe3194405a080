#include "tools/parameter_facts.h"

#include "filters/distortion/distortion_parameters.h"
#include "filters/profile/profile_parameters.h"
#include "filters/vignetting/vignetting_parameters.h"
#include "resources/resource_ids.h"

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

}  // namespace

namespace {

// The tool's view of a filter's rows: the plug-in's own table, read as plain data.
// (The rows themselves, not the filters' FilterParameters, which name plug-in code.)
template <size_t N>
std::vector<ParameterFacts> factsFrom(const optifix::ParameterFacts (&rows)[N])
{
    std::vector<ParameterFacts> facts;
    for (const optifix::ParameterFacts& row : rows)
        // A row without a track bar has no range the dialog offers.
        facts.push_back({row.name, int(row.stringId), row.kind != ValueKind::Boolean && row.dialog.control != 0,
                         double(row.dialog.minimum), double(row.dialog.maximum), row.refusesNaN, row.description});
    return facts;
}

}  // namespace

const std::vector<ParameterFacts>& parameterFacts(host::FilterKind kind)
{
    static const std::vector<ParameterFacts> distortion = factsFrom(kDistortionRows);
    static const std::vector<ParameterFacts> vignetting = factsFrom(kVignettingRows);
    static const std::vector<ParameterFacts> profile = factsFrom(kProfileRows);
    switch (kind) {
    case host::FilterKind::Distortion: return distortion;
    case host::FilterKind::Vignetting: return vignetting;
    case host::FilterKind::Profile: break;
    }
    return profile;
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
    const int name = kind == host::FilterKind::Distortion   ? IDS_DISTORTION_NAME
                     : kind == host::FilterKind::Vignetting ? IDS_VIGNETTING_NAME
                                                            : IDS_PROFILE_NAME;
    return stringText(name, 1);
}

}  // namespace optifix::tool
