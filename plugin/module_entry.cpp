// The module entry and the one exported function.
#include "framework/filter_info.h"
#include "plugin/filter_factory.h"

#ifdef _WIN32
#define OPTIFIX_EXPORT __declspec(dllexport)
#else
#define OPTIFIX_EXPORT __attribute__((visibility("default")))
#endif

// Keeps the instance handle for string and dialog resources; nothing else happens at
// attach or detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reason;
    (void)reserved;
    optifix::moduleInstance = instance;
    return TRUE;
}

#ifndef _WIN32
// Linux has no module entry: call it as the Windows loader would.
__attribute__((constructor)) static void attachModule()
{
    DllMain(platformModuleOf(reinterpret_cast<const void*>(&attachModule)), DLL_PROCESS_ATTACH, nullptr);
}
#endif

// Never throws and never answers null (optifix::filterFactory).
extern "C" OPTIFIX_EXPORT Vcap::IFilterFactory* getFilterFactory()
{
    return optifix::filterFactory();
}
