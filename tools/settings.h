// What the tool asks of a filter beyond the session's calls: a parameter set from the
// command line's text, and a saved state text loaded, each with what the user should
// hear about it.
#pragma once

#include <string>
#include <vector>

#include "host/host_session.h"

namespace optifix::tool {

using host::Filter;
using host::FilterKind;
using host::Parameter;
using host::Plugin;

// Writes `value` to the parameter whose name matches `name`; raises a ToolError when
// the name or the value is not right. Returns a note when the filter kept another
// value than asked for (a clamp), else an empty string.
std::string setParameter(Filter& filter, const std::string& name, const std::string& value);

// Loads a state text (UTF-8); returns warnings for records the filter will not apply.
std::vector<std::string> loadStateText(Filter& filter, const std::string& text);

// The filter for --filter NAME.
Filter createFilter(const Plugin& plugin, const std::string& name);

}  // namespace optifix::tool
