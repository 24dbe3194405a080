#include "framework/filter_info.h"

#include <algorithm>
#include <cstring>

namespace optifix {

HINSTANCE moduleInstance = nullptr;

WideString loadResourceString(UINT id, const WCHAR* fallback)
{
    WCHAR buffer[256];
    const int length = LoadStringW(moduleInstance, id, buffer, 256);
    if (length <= 0) return fallback;
    return WideString(buffer, static_cast<size_t>(length));
}

FilterInfo loadFilterInfo(const WCHAR* className, UINT displayNameId)
{
    FilterInfo info;
    std::memset(&info, 0, sizeof info);
    info.kind = 4;
    const WideString name = loadResourceString(displayNameId, className);
    const size_t units = std::min(name.size(), FILTER_NAME_LENGTH - 1);
    std::copy(name.data(), name.data() + units, info.name);
    return info;
}

}  // namespace optifix
