// The module instance handle and the FilterInfo each filter class reports.
#pragma once

#include "framework/host_names.h"

namespace optifix {

// Written by the module entry; read wherever a string resource or dialog is loaded.
extern HINSTANCE moduleInstance;

// A filter class's FilterInfo: the display name from string `displayNameId` in the
// calling thread's user-interface language (cut to 33 units), or `className` when that
// string cannot be loaded; an empty module path; kind 4. Builds a fresh record on
// every call and writes nothing shared, so concurrent calls cannot tear a name.
FilterInfo loadFilterInfo(const WCHAR* className, UINT displayNameId);

// A string resource in the calling thread's user-interface language, or `fallback`
// when it cannot be loaded.
WideString loadResourceString(UINT id, const WCHAR* fallback);

}  // namespace optifix
