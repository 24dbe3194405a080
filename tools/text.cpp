/*
 * Converts text between UTF-8 and UTF-16 and compares UTF-16 text without regard to case. Both
 * conversions call the platform API twice, first to measure and then to fill a string of that
 * size. The comparison decodes surrogate pairs into code points, then lower-cases and compares
 * them one by one.
 */
#include "tools/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <vector>

namespace optifix::tool {

WideString toWide(const std::string& utf8)
{
    if (utf8.empty()) return WideString();
    // The explicit byte count means no terminator is counted in the length, so the string is sized
    // to the text alone.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    WideString wide(static_cast<size_t>(length), 0);
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string toUtf8(const WideString& wide)
{
    if (wide.empty()) return std::string();
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), 0);
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

std::string toUtf8(const WCHAR* wide)
{
    return toUtf8(WideString(wide));
}

namespace {

std::vector<char32_t> codePoints(const WideString& text)
{
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A valid pair becomes one code point and its low half is skipped: D83D DE00 gives 0x10000
        // + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate is kept as its own value.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        points.push_back(c);
    }
    return points;
}

// The C.UTF-8 locale carries Unicode's case tables whatever the user's locale is;
// without it (it ships with the C library) case is ignored for ASCII letters only.
char32_t lowerCase(char32_t c)
{
    // Created once, on first use, and kept for the life of the process.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (unicode) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode));
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

}  // namespace

bool equalsIgnoringCase(const WideString& a, const WideString& b)
{
    const std::vector<char32_t> x = codePoints(a), y = codePoints(b);
    // Lower-casing here maps one code point to one, so differing counts can't match.
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (lowerCase(x[i]) != lowerCase(y[i])) return false;
    return true;
}

std::string quoted(const std::string& text)
{
    // Quotes already inside the text are not escaped.
    return "\"" + text + "\"";
}

}  // namespace optifix::tool
