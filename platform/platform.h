/* The one header through which the plug-in, its tests and the test host reach the
 * platform. On Windows that is the real Win32 and OLE Automation API; on Linux it is
 * our stand-in (platform/linux), which declares the same names with the Windows
 * layouts, so the code above this header is the same on every build.
 *
 * C-compatible: the C test host includes it too. */
#ifndef OPTIFIX_PLATFORM_H
#define OPTIFIX_PLATFORM_H

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#  include <objbase.h>
#  include <oleauto.h>
#  ifdef __cplusplus
#    include <comdef.h> /* _com_error */
#  endif
#  define WIDE(s) L##s
#else
#  include "platform/linux/win32.h"
#  define WIDE(s) u##s
#endif

/* Calling conventions of the host boundary, spelled out on every interface method.
 * Only 32-bit x86 has a choice; elsewhere both expand to nothing. */
#if defined(__i386__) || defined(_M_IX86)
#  define VCAP_STDCALL __attribute__((stdcall))
#  define VCAP_THISCALL __attribute__((thiscall))
#else
#  define VCAP_STDCALL
#  define VCAP_THISCALL
#endif

#if defined(_WIN32) && defined(__cplusplus)
/* Windows' SDK declares the source operands const; mingw-w64's oleauto.h does not. */
inline HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source)
{
    return VariantCopy(destination, const_cast<VARIANTARG*>(source));
}
inline HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags, VARTYPE type)
{
    return VariantChangeType(destination, const_cast<VARIANTARG*>(source), flags, type);
}
#endif

#ifdef __cplusplus
#include <string>

/* UTF-16 text as the host sees it: wchar_t on Windows, char16_t on Linux. */
using WideString = std::basic_string<WCHAR>;

/* Raises the exception that carries a failing VARIANT or BSTR operation's HRESULT. */
[[noreturn]] void raiseComError(HRESULT hr);

/* Raises it when hr is a failure code; returns otherwise. */
inline void checkComResult(HRESULT hr)
{
    if (hr < 0) raiseComError(hr);
}
#endif

#endif
