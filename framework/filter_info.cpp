/*
 * Loads display text from the module's string resources, falling back to the caller's text, and
 * builds the record describing a filter class on top of it.
 */
#include "framework/filter_info.h"

#include <cstring>

#include "framework/text.h"

namespace optifix {

HINSTANCE moduleInstance = nullptr;

WideString loadResourceString(UINT id, const WCHAR* fallback)
{
    WCHAR buffer[256];
    // The count includes the terminator, so at most 255 units arrive.
    const int length = LoadStringW(moduleInstance, id, buffer, 256);
    if (length <= 0) return fallback;
    return WideString(buffer, static_cast<size_t>(length));
}

FilterInfo loadFilterInfo(const WCHAR* className, UINT displayNameId)
{
    FilterInfo info;
    std::memset(&info, 0, sizeof info);
    info.kind = 4;
    copyToField(info.name, loadResourceString(displayNameId, className));
    return info;
}

}  // namespace optifix
