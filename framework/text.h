// The only conversions between narrow text (UTF-8 inside the plug-in) and wide text
// (UTF-16 at the host interface).
#pragma once

#include <string>

#include "platform/platform.h"

namespace optifix {

// Over the whole length, embedded zeros included; invalid input becomes U+FFFD.
WideString utf8ToWide(const std::string& text);
std::string wideToUtf8(const WideString& text);

}  // namespace optifix
