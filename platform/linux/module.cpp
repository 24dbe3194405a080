// Module handles: on Windows the module entry receives the DLL's base address; the
// Linux plug-in asks the dynamic loader for the base of the object that holds an
// address of its own.
#include "platform/platform.h"

#include <dlfcn.h>

HINSTANCE platformModuleOf(const void* address)
{
    Dl_info info;
    if (dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}
