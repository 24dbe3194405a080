// Stand-in for the host capture library: the one function plug-ins import from it.
// For tests and tools only; the real host library is not ours.
#include <cstdint>

#include "framework/frame_format.h"

#ifdef _WIN32
#define VCAPCORE_EXPORT  // exported under its decorated name by vcapcore*.def
#else
#define VCAPCORE_EXPORT __attribute__((visibility("default")))
#endif

namespace Vcap {

VCAPCORE_EXPORT uintptr_t getBitsPerPixel(const GUID& subtype)
{
    switch (optifix::frameFormatOf(subtype)) {
    case optifix::FF_RGB32: return 32;
    case optifix::FF_RGB24: return 24;
    case optifix::FF_RGB565:
    case optifix::FF_RGB555: return 16;
    case optifix::FF_RGB8: return 8;
    case optifix::FF_UYVY: return 16;  // 4:2:2, two bytes per pixel
    case optifix::FF_Y800: return 8;
    case optifix::FF_YGB0:
    case optifix::FF_YGB1: return 16;  // 10-bit grey in 16-bit words
    case optifix::FF_BY8: return 8;    // 8-bit Bayer
    case optifix::FF_Y16: return 16;
    case optifix::FF_RGB6: return 64;  // 16 bits per channel, four channels
    case optifix::FF_OTHER: break;
    }
    return 0;
}

}  // namespace Vcap
