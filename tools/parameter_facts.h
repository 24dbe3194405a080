// What the tool knows of each filter's parameters beside what the plug-in reports: the
// English name, the name in each user-interface language, and the range the settings
// dialog offers, taken from the filters' own rows (filters/*/..._parameters.h) by fixed
// filter kind, in the plug-in's order of the parameters.
#pragma once

#include <string>
#include <vector>

#include "host/host_session.h"

namespace optifix::tool {

struct ParameterFacts {
    const char* english;
    int nameString;  // the string of its name in each language; 0: the same in all
    bool ranged;     // a range below is what the settings dialog offers
    double lowest, highest;
    bool refusesNaN;
    const char* description;  // one line for optifix filters
};

const std::vector<ParameterFacts>& parameterFacts(host::FilterKind kind);

// The parameter's name in a language of host::languages() (by index).
std::string nameIn(const ParameterFacts& facts, size_t language);
// "German", "English", ...
const char* languageName(size_t language);
// The English display name of the filter.
std::string englishFilterName(host::FilterKind kind);

}  // namespace optifix::tool
