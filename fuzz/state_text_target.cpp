// loadState with any text. The first byte picks the filter (bit 0: vignetting, else bit 2: lens profile) and
// whether the text is loaded into a filter that holds another state first (bit 1); the
// rest is the text, UTF-8 where it is valid (wideFrom), cut by a zero as a host's would be.
#include "fuzz/fuzz_input.h"
#include "fuzz/host_session.h"
#include "fuzz/targets.h"

namespace fuzzhost {

namespace {

const char* keywordOf(int32_t type)
{
    return type == 0 ? "LONG" : type == 1 ? "BOOL" : "FLOAT";
}

// Every parameter is readable, so a saved text is one record per parameter in
// enumeration order: name, keyword, value, each line ending with a line feed.
void checkRecords(const HostFilter& filter, const Text& text)
{
    size_t position = 0;
    const auto line = [&]() {
        const size_t end = text.find(WCHAR('\n'), position);
        FUZZ_CHECK(end != Text::npos, "saved text without its last line feed: %s", printable(text).c_str());
        Text out = text.substr(position, end - position);
        position = end + 1;
        return out;
    };
    for (const ParameterRecord& parameter : filter.parameters()) {
        FUZZ_CHECK(line() == parameter.name, "record of %s out of place: %s", printable(parameter.name).c_str(),
                   printable(text).c_str());
        FUZZ_CHECK(line() == wideFrom(keywordOf(parameter.type)), "keyword of %s: %s",
                   printable(parameter.name).c_str(), printable(text).c_str());
        FUZZ_CHECK(!line().empty(), "empty value line: %s", printable(text).c_str());
    }
    FUZZ_CHECK(position == text.size(), "text after the records: %s", printable(text).c_str());
}

Text savedText(const HostFilter& filter)
{
    Text text;
    const int result = filter.save(text);
    FUZZ_CHECK(result == PARAM_OK, "saveState answered %d", result);
    checkRecords(filter, text);
    return text;
}

}  // namespace

void runStateText(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t selector = input.byte();
    const FilterKind kind = selector & 1   ? FilterKind::Vignetting
                            : selector & 4 ? FilterKind::Profile
                                           : FilterKind::Distortion;
    const Text text = wideFrom(input.rest());

    HostFilter filter(kind);
    if (selector & 2) {
        // Another state first, near the offsets' limit for the vignetting filter.
        const Text other = wideFrom(kind == FilterKind::Vignetting
                                        ? "Enable\nBOOL\n0\nAmount\nFLOAT\n0.9\nPower\nFLOAT\n1.9\nInner Offset\nFLOAT\n"
                                          "0.1\nOuter Offset\nFLOAT\n0.85\n"
                                    : kind == FilterKind::Profile
                                        ? "Enable\nBOOL\n0\nFraming\nLONG\n2\nScale\nFLOAT\n0.8\nK1\nFLOAT\n-0.27\n"
                                          "Focal\nFLOAT\n2.2\n"
                                        : "Enable\nBOOL\n0\nStrength\nLONG\n-7\nXOffset\nFLOAT\n0.3\nYOffset\nFLOAT\n-0.2\n");
        FUZZ_CHECK(filter.load(other) == PARAM_OK, "loadState of a saved state failed");
    }
    const int loaded = filter.load(text);
    FUZZ_CHECK(loaded == PARAM_OK, "loadState answered %d for %s", loaded, printable(text).c_str());
    filter.checkAtRest();
    const Text saved = savedText(filter);

    // The saved text restores into a new filter, which saves it unchanged.
    HostFilter fresh(kind);
    FUZZ_CHECK(fresh.load(saved) == PARAM_OK, "loadState of a saved text failed");
    fresh.checkAtRest();
    const Text again = savedText(fresh);
    FUZZ_CHECK(again == saved, "a saved text restores differently:\n%s---\n%s", printable(saved).c_str(),
               printable(again).c_str());
    FUZZ_CHECK(fresh.readAll().size() == filter.readAll().size(), "parameter count changed");

    // And into the filter that holds it, as a cancelled settings dialog loads it back.
    FUZZ_CHECK(filter.load(saved) == PARAM_OK, "loadState of a saved text failed");
    const Text reloaded = savedText(filter);
    FUZZ_CHECK(reloaded == saved, "a saved text loaded back changes:\n%s---\n%s", printable(saved).c_str(),
               printable(reloaded).c_str());
}

}  // namespace fuzzhost
