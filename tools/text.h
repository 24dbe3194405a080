// Text at the tool's edges: UTF-8 on the command line and in files, UTF-16 at the
// plug-in's interface.
#pragma once

#include <string>

#include "platform/platform.h"

namespace optifix::tool {

WideString toWide(const std::string& utf8);
std::string toUtf8(const WideString& wide);
std::string toUtf8(const WCHAR* wide);

// Whether two texts are equal without regard to case, by Unicode's simple lower-case
// mapping of each character (so "VIGNETTING" = "vignetting", "ВИНЬЕТИРОВАНИЕ" =
// "виньетирование").
bool equalsIgnoringCase(const WideString& a, const WideString& b);

// `text` in double quotes, for messages.
std::string quoted(const std::string& text);

}  // namespace optifix::tool
