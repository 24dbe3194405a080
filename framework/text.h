// The only conversions between narrow text (UTF-8 inside the plug-in) and wide text
// (UTF-16 at the host interface).
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace optifix {

// Over the whole length, embedded zeros included; invalid input becomes U+FFFD.
WideString utf8ToWide(const std::string& text);
std::string wideToUtf8(const WideString& text);

// Copies `text` into a record's fixed text field of `capacity` units: cut to
// capacity - 1 units and always terminated.
template <size_t capacity>
void copyToField(WCHAR (&field)[capacity], const WideString& text)
{
    const size_t units = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(field, units);
    field[units] = 0;
}

}  // namespace optifix
