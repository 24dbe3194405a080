// The one function the plug-in imports from the host library.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace Vcap {

// Bits per pixel of a media subtype (8, 16, 24 and 32 for Y800, Y16, RGB24, RGB32).
uintptr_t getBitsPerPixel(const GUID& subtype);

}  // namespace Vcap
