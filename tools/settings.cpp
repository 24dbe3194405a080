#include "tools/settings.h"

#include "tools/tool_error.h"

namespace optifix::tool {

using host::toUtf8;
using host::toWide;
using host::Variant;

namespace {

std::string parameterList(const Filter& filter)
{
    std::string list;
    for (const Parameter& p : filter.parameters()) list += (list.empty() ? "" : ", ") + quoted(toUtf8(p.name));
    return list.empty() ? "none" : list;
}

}  // namespace

std::string setParameter(Filter& filter, const std::string& name, const std::string& value)
{
    const Parameter* parameter = filter.find(toWide(name));
    if (!parameter)
        throw ToolError(filter.name() + " has no parameter " + quoted(name) + "; its parameters: " +
                        parameterList(filter));
    const std::string shownName = toUtf8(parameter->name);
    const Variant text(toWide(value));
    const int code = filter.trySet(*parameter, *text);
    if (code != HOST_PARAM_OK) {
        std::string message = filter.name() + " did not take " + shownName + "=" + value + ": ";
        if (code == HOST_PARAM_BAD_TYPE)
            message += quoted(value) + " does not convert to a " + host::kindName(parameter->kind) + " value";
        else
            message += "answer " + std::to_string(code);
        throw ToolError(message + " (the plug-in's answer " + std::to_string(code) + ")");
    }
    Variant asked, kept;
    const Variant stored = filter.get(*parameter);
    if (VariantChangeType(asked.get(), &*text, 0, host::variantType(parameter->kind)) == S_OK &&
        VariantChangeType(kept.get(), &*stored, 0, asked->vt) == S_OK && asked != kept)
        return filter.name() + " keeps " + shownName + " = " + stored.text() + " (asked for " + value + ")";
    return std::string();
}

std::vector<std::string> loadStateText(Filter& filter, const std::string& text)
{
    std::vector<std::string> warnings;
    if (text.find('\r') != std::string::npos)
        warnings.push_back("the state text has CR LF line ends; the plug-in reads lines up to LF only, "
                           "so its records do not match");
    size_t start = 0;
    for (int line = 0; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (line % 3 == 0) {
            const WideString name = toWide(text.substr(start, end - start));
            bool known = false;
            for (const Parameter& p : filter.parameters()) known = known || p.name == name;
            if (!known)
                warnings.push_back(filter.name() + " has no parameter " + quoted(toUtf8(name)) +
                                   "; that record is skipped (a state text names parameters in the language "
                                   "it was saved under)");
        }
        start = end + 1;
    }
    filter.loadState(toWide(text));
    return warnings;
}

Filter createFilter(const Plugin& plugin, const std::string& name)
{
    return plugin.create(toWide(name));
}

}  // namespace optifix::tool
