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
    switch (frameFormatOf(subtype)) {
    case FF_RGB32: return 32;
    case FF_RGB24: return 24;
    case FF_RGB565:
    case FF_RGB555: return 16;
    case FF_RGB8: return 8;
    case FF_UYVY: return 16;  // 4:2:2, two bytes per pixel
    case FF_Y800: return 8;
    case FF_YGB0:
    case FF_YGB1: return 16;  // 10-bit grey in 16-bit words
    case FF_BY8: return 8;    // 8-bit Bayer
    case FF_Y16: return 16;
    case FF_RGB6: return 64;  // 16 bits per channel, four channels
    case FF_OTHER: break;
    }
    return 0;
}

}  // namespace Vcap
