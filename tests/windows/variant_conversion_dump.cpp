// Prints what VariantChangeType (flags 0) makes of a grid of values, one line per
// source and target: the result code and the converted value. Built for Linux over our
// platform layer and for Windows over oleaut32, so that comparing the two outputs
// checks our layer against an independent implementation on many more cases than the
// unit tests list. The grid stays within the text rules both share ("." decimal point,
// "," thousands separator: run the Windows side under an English locale).
//
//   optifix_variant_conversions
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Measures first, then converts into a string of exactly that size. The length is passed
// explicitly, so the terminator is not counted and a zero inside the text is kept. A size of 0, as
// for empty text, gives an empty string.
std::string utf8(const WCHAR* text, UINT length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &result[0], size, nullptr, nullptr);
    return result;
}

// Copies the value into the low bytes of a zeroed 64-bit integer, which relies on little-endian
// order for the 4-byte float; size must not exceed 8. For example, 1.5f gives 0x3fc00000. Leading
// zeros are not printed.
std::string hexBits(const void* value, size_t size)
{
    uint64_t bits = 0;
    std::memcpy(&bits, value, size);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(bits));
    return buffer;
}

// The value a VARIANT holds, exactly: floats by their bits as well as by %.9g.
std::string describe(const VARIANT& v)
{
    char buffer[96];
    switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: std::snprintf(buffer, sizeof buffer, "I1 %d", v.cVal); break;
    case VT_I2: std::snprintf(buffer, sizeof buffer, "I2 %d", v.iVal); break;
    case VT_I4: std::snprintf(buffer, sizeof buffer, "I4 %ld", static_cast<long>(v.lVal)); break;
    case VT_I8: std::snprintf(buffer, sizeof buffer, "I8 %lld", static_cast<long long>(v.llVal)); break;
    case VT_UI1: std::snprintf(buffer, sizeof buffer, "UI1 %u", v.bVal); break;
    case VT_UI2: std::snprintf(buffer, sizeof buffer, "UI2 %u", v.uiVal); break;
    case VT_UI4: std::snprintf(buffer, sizeof buffer, "UI4 %lu", static_cast<unsigned long>(v.ulVal)); break;
    case VT_INT: std::snprintf(buffer, sizeof buffer, "INT %d", v.intVal); break;
    case VT_R4:
        std::snprintf(buffer, sizeof buffer, "R4 %.9g %s", v.fltVal, hexBits(&v.fltVal, 4).c_str());
        break;
    case VT_R8:
        std::snprintf(buffer, sizeof buffer, "R8 %.17g %s", v.dblVal, hexBits(&v.dblVal, 8).c_str());
        break;
    // Printed as a number because the raw value matters: VARIANT_TRUE shows as -1, while a VT_BOOL
    // holding 1 shows as 1.
    case VT_BOOL: std::snprintf(buffer, sizeof buffer, "BOOL %d", v.boolVal); break;
    // Going through uint32_t keeps a negative code at eight digits where long has 64 bits; sign
    // extension would otherwise make the two builds print different text.
    case VT_ERROR: std::snprintf(buffer, sizeof buffer, "ERROR 0x%08lx", static_cast<unsigned long>(static_cast<uint32_t>(v.scode))); break;
    case VT_BSTR:
        // A null BSTR counts as an empty string for most callers, so it gets its own text here; an
        // empty one prints as "" with bytes 0. Strings bypass the fixed buffer because their
        // length is not bounded.
        if (!v.bstrVal) return "BSTR null";
        return "BSTR \"" + utf8(v.bstrVal, SysStringLen(v.bstrVal)) + "\" bytes " +
               std::to_string(SysStringByteLen(v.bstrVal));
    default: std::snprintf(buffer, sizeof buffer, "vt %u", v.vt); break;
    }
    return buffer;
}

// Sets the type only. Except for VT_EMPTY and VT_NULL, the caller must fill in the matching member
// before the value is read or cleared.
VARIANT ofType(VARTYPE vt)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}
VARIANT i2(SHORT x) { VARIANT v = ofType(VT_I2); v.iVal = x; return v; }
VARIANT i4(LONG x) { VARIANT v = ofType(VT_I4); v.lVal = x; return v; }
VARIANT i8(LONGLONG x) { VARIANT v = ofType(VT_I8); v.llVal = x; return v; }
VARIANT ui1(BYTE x) { VARIANT v = ofType(VT_UI1); v.bVal = x; return v; }
VARIANT ui4(ULONG x) { VARIANT v = ofType(VT_UI4); v.ulVal = x; return v; }
VARIANT r4(float x) { VARIANT v = ofType(VT_R4); v.fltVal = x; return v; }
VARIANT r8(double x) { VARIANT v = ofType(VT_R8); v.dblVal = x; return v; }
VARIANT boolean(VARIANT_BOOL x) { VARIANT v = ofType(VT_BOOL); v.boolVal = x; return v; }
VARIANT error(SCODE x) { VARIANT v = ofType(VT_ERROR); v.scode = x; return v; }
// The returned VARIANT owns the BSTR, which main releases with VariantClear. The text must fit in
// 128 units with its terminator, otherwise the conversion returns 0 and the source becomes an
// empty string.
VARIANT text(const char* utf8Text)
{
    VARIANT v = ofType(VT_BSTR);
    WCHAR wide[128];
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, wide, 128);
    v.bstrVal = SysAllocString(length > 0 ? wide : WIDE(""));
    return v;
}

std::vector<VARIANT> sources()
{
    const float fInf = std::numeric_limits<float>::infinity();
    const double inf = std::numeric_limits<double>::infinity();
    // Many values sit on either side of a limit. 16777217 is 2^24 + 1, the first whole number a
    // float cannot hold; 2.5 tells rounding to even (2) from rounding away from zero (3);
    // 2147483647.49 and 2147483647.5 straddle the point where rounding leaves the 32-bit range.
    std::vector<VARIANT> s = {
        ofType(VT_EMPTY), ofType(VT_NULL), error(static_cast<SCODE>(0x80020004u)),
        i2(0), i2(-1), i2(32767), i2(-32768),
        i4(0), i4(1), i4(-1), i4(2), i4(255), i4(256), i4(-129), i4(32768), i4(65536), i4(16777217),
        i4(INT32_MAX), i4(INT32_MIN),
        i8(1LL << 40), i8(-(1LL << 40)), i8(INT64_MAX),
        ui1(0), ui1(255), ui4(0xFFFFFFFFu), ui4(0x80000000u),
        r4(0.0f), r4(-0.0f), r4(0.4f), r4(0.5f), r4(1.5f), r4(2.5f), r4(-2.5f), r4(0.1f), r4(3.14159265f),
        r4(1e8f), r4(123456789.0f), r4(3.4e38f), r4(1e-45f), r4(2147483647.0f), r4(4294967040.0f), r4(-0.51f),
        r4(fInf), r4(-fInf), r4(std::nanf("")),
        r8(0.5), r8(2.5), r8(-2.5), r8(0.1), r8(3.14159265358979323846), r8(1e15), r8(1e16), r8(123456.789),
        r8(1e20), r8(1e300), r8(-1e300), r8(1e-320), r8(2147483647.49), r8(2147483647.5), r8(-2147483648.5),
        r8(-2147483648.51), r8(255.5), r8(254.5), r8(-0.5), r8(-0.51), r8(3.4028235677973366e38),
        r8(3.4028236e38), r8(inf), r8(-inf), r8(std::nan("")),
        boolean(VARIANT_TRUE), boolean(VARIANT_FALSE), boolean(1),
    };
    // Pairs such as 2147483647 and 2147483648, or 3.4e38 and 3.5e38, bracket the limits of a
    // target type.
    for (const char* t : {"", " ", "0", "12", " 12 ", "-1", "+1", "2.5", "3.5", "-2.5", "0.1", "1e3", "1.5e20",
                          "1E-1", "&H10", "&h7FFFFFFF", "&HFFFFFFFF", "&o17", "0x10", "12abc", "0100", "(5)", "5-",
                          "+5", "1,000", "1,5", "1.000,5", "true", "False", "TRUE", "#TRUE#", "#FALSE#", "On", "Yes",
                          "nan", "inf", "256", "-129", "2147483647", "2147483648", "-2147483649", "1.23456789",
                          "  -3.5e-2 ", "3.4e38", "3.5e38", "1e-50", ".5", "5.", "1 2", "\t7", "- 5", "$5",
                          "1e", "e5", "00", "-0"})
        s.push_back(text(t));
    return s;
}

// The order here and in sources() is the order of the output lines, so both builds must share it
// for their outputs to be comparable.
const VARTYPE targets[] = {VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_INT,
                           VT_R4,    VT_R8,   VT_BOOL, VT_BSTR, VT_ERROR};

}  // namespace

int main()
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    for (VARIANT& source : sources()) {
        const std::string from = describe(source);
        for (VARTYPE target : targets) {
            VARIANT result;
            VariantInit(&result);
            // The result is separate from the source, so one source serves every target. It must
            // be initialised first, because the call releases whatever the destination holds.
            const HRESULT hr = VariantChangeType(&result, &source, 0, target);
            // After a failure only the code is printed, so the destination's contents do not enter
            // the comparison.
            std::printf("%s -> %u: 0x%08lx %s\n", from.c_str(), target, static_cast<unsigned long>(static_cast<uint32_t>(hr)),
                        SUCCEEDED(hr) ? describe(result).c_str() : "");
            VariantClear(&result);
        }
        VariantClear(&source);
    }
    // Failed conversions are ordinary output and do not affect the exit code.
    return 0;
}
