/*
 * Each conversion calls the system twice: once to measure the result, then again to fill a string
 * of exactly that size.
 */
#include "framework/text.h"

#include <climits>
#include <new>

namespace optifix {

namespace {

// The code-page calls count in int; longer texts cannot be converted in one call.
int lengthForCall(size_t length)
{
    // Checked before the cast, which could otherwise yield -1, the calls' mark for zero-terminated
    // text.
    if (length > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    return static_cast<int>(length);
}

}  // namespace

WideString utf8ToWide(const std::string& text)
{
    const int length = lengthForCall(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    // Empty text also ends here, since the call answers 0 for length 0.
    if (units <= 0) return WideString();
    WideString wide(static_cast<size_t>(units), WCHAR(0));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &wide[0], units);
    return wide;
}

std::string wideToUtf8(const WideString& text)
{
    const int length = lengthForCall(text.size());
    // Counts bytes, not characters: the euro sign, one UTF-16 unit, gives 3.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &narrow[0], bytes, nullptr, nullptr);
    return narrow;
}

}  // namespace optifix
