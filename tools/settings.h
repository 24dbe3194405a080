// What the tool asks of a filter beyond the session's calls: the filter and its
// parameters by names that survive a change of language, a value parsed from the
// command line's text, and a saved state text read and loaded, each with what the user
// should hear about it.
#pragma once

#include <string>
#include <vector>

#include "host/host_session.h"

namespace optifix::tool {

using host::Filter;
using host::FilterKind;
using host::Parameter;
using host::Plugin;

// The filter for --filter NAME: a fixed id (distortion, vignetting) or a display name,
// without regard to case.
Filter createFilter(const Plugin& plugin, const std::string& name);

// The parameter for NAME: the plug-in's name, or the English one (case, spaces and
// hyphens aside); raises a ToolError listing the names otherwise.
const Parameter& findParameter(const Filter& filter, const std::string& name);

// The value of --set as a VARIANT of the parameter's own kind, parsed in the C locale;
// raises a ToolError when the text is not such a value.
host::Variant parseValue(const Filter& filter, const Parameter& parameter, const std::string& text);

// Sets the parameter NAME to the text VALUE. A value outside the range the settings
// dialog offers is an error when `strict`, else a warning; a value the filter keeps
// otherwise than asked is noted. Returns those lines (without "optifix: ").
std::vector<std::string> setParameter(Filter& filter, const std::string& name, const std::string& value,
                                      bool strict);

// Checks the bytes of a state file as text (no NUL, valid UTF-8), drops a byte-order
// mark and CR LF line ends, maps record names of another language or of the session's
// to the filter's, and loads the text. Raises a ToolError when the file is no text or
// no record of it is for this filter. Returns the notes and warnings (`source`, the
// file's name, leads each).
std::vector<std::string> loadStateText(Filter& filter, const std::string& bytes, const std::string& source);

}  // namespace optifix::tool
