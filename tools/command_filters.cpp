// optifix filters: each filter of the plug-in with its formats and parameters.
#include <cstdio>

#include "tools/command.h"
#include "tools/parameter_facts.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

// `text` followed by spaces up to `width` characters (UTF-8 counted by characters).
std::string padded(const std::string& text, size_t width)
{
    size_t characters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so é (C3 A9) counts
    // once. printf's own %-24s counts bytes and would push the columns out of line.
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    // Text at or past the width comes back whole; the test also keeps the unsigned subtraction
    // from wrapping.
    return text + std::string(characters < width ? width - characters : 0, ' ');
}

// A limit as people write it: -64, 0.5, 1.95.
std::string number(double value)
{
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 0.50 becomes 0.5 and -64.0 becomes
    // -64.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Prints one block per filter name the plug-in reports, joining values read from a live filter
// object with the tool's own parameterFacts for that kind.
int listFilters(const Options& options)
{
    if (!options.operands.empty()) throw usageError("optifix filters takes no operands");
    const Plugin plugin = openPlugin(options);
    std::printf("%s (interface version %d)\n", plugin.path().c_str(), int(plugin.interfaceVersion()));
    for (const WideString& name : plugin.filterNames()) {
        // Nothing is set on this new object, so filter.get below reads the defaults.
        Filter filter = plugin.create(name);
        std::printf("\n%s (--filter %s)\n  formats:", filter.name().c_str(), host::filterId(filter.kind()));
        // The formats are found by asking the filter about one sample frame size, not from a list
        // kept here.
        for (PixelFormat format : {PixelFormat::Y800, PixelFormat::Y16, PixelFormat::RGB24, PixelFormat::RGB32})
            if (filter.accepts(format, 640, 480)) std::printf(" %s", formatName(format));
        std::printf("\n  %s %-8s %-8s %-14s %s\n", padded("parameter", 24).c_str(), "kind", "default", "range",
                    "what it does");
        const std::vector<ParameterFacts>& facts = parameterFacts(filter.kind());
        const std::vector<Parameter>& parameters = filter.parameters();
        for (size_t i = 0; i < parameters.size(); ++i) {
            // The facts are by the plug-in's order; a file with other parameters shows no range.
            const ParameterFacts* known = parameters.size() == facts.size() ? &facts[i] : nullptr;
            // This needs no facts, so booleans show their two values even when known is null; a
            // ranged fact replaces the text on the next line.
            std::string range = parameters[i].kind == host::ParameterKind::Boolean ? "true, false" : "";
            if (known && known->ranged) range = number(known->lowest) + " ... " + number(known->highest);
            // The column widths repeat those of the heading above and have to change together with
            // them.
            std::printf("  %s %-8s %-8s %-14s %s\n", padded(host::toUtf8(parameters[i].name), 24).c_str(),
                        host::kindName(parameters[i].kind).c_str(), filter.get(parameters[i]).text().c_str(),
                        range.c_str(), known ? known->description : "");
        }
    }
    return EXIT_OK;
}

}  // namespace

extern const Command filtersCommand = {
    "filters", COMMON, "list the filters with their parameters: kinds, defaults, ranges, descriptions",
    "usage: optifix filters [--plugin FILE] [--language CODE]\n"
    "Lists each filter of the plug-in with its fixed id, the frame formats it takes and\n"
    "its parameters: name, kind, the value a new filter object has (default), the range\n"
    "the settings dialog offers (a value outside it is taken with a warning, or refused\n"
    "with --strict) and what the parameter does.\n",
    listFilters};

}  // namespace optifix::tool
