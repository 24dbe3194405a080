// optifix filters: each filter of the plug-in with its formats and parameters.
#include <cstdio>

#include "tools/command.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

// `text` followed by spaces up to `width` characters (UTF-8 counted by characters).
std::string padded(const std::string& text, size_t width)
{
    size_t characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    return text + std::string(characters < width ? width - characters : 0, ' ');
}

int listFilters(const Options& options)
{
    if (!options.operands.empty()) throw usageError("optifix filters takes no operands");
    const Plugin plugin = openPlugin(options);
    std::printf("%s (interface version %d)\n", plugin.path().c_str(), int(plugin.interfaceVersion()));
    for (const WideString& name : plugin.filterNames()) {
        Filter filter = plugin.create(name);
        std::printf("\n%s (--filter %s)\n  formats:", filter.name().c_str(), host::filterId(filter.kind()));
        for (PixelFormat format : {PixelFormat::Y800, PixelFormat::Y16, PixelFormat::RGB24, PixelFormat::RGB32})
            if (filter.accepts(format, 640, 480)) std::printf(" %s", formatName(format));
        std::printf("\n");
        for (const Parameter& parameter : filter.parameters())
            std::printf("  %s %-8s %s\n", padded(host::toUtf8(parameter.name), 24).c_str(),
                        host::kindName(parameter.kind).c_str(), filter.get(parameter).text().c_str());
    }
    return EXIT_OK;
}

}  // namespace

extern const Command filtersCommand = {
    "filters", COMMON, "list the filters with their parameters, kinds and current values",
    "usage: optifix filters [--plugin FILE] [--language CODE]\n"
    "Lists each filter of the plug-in with its fixed id, the frame formats it takes and\n"
    "its parameters: name, kind and the value a new filter object has.\n",
    listFilters};

}  // namespace optifix::tool
