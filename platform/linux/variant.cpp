// VARIANT handling with Windows' rules, for the types the plug-in meets: EMPTY, NULL,
// the integer types, R4, R8, BOOL, BSTR and ERROR. The other valid types are carried
// (cleared, copied, changed to EMPTY or NULL, changed to themselves) but not converted:
// changing them to or from anything else answers DISP_E_TYPEMISMATCH.
//
// The rules that matter to callers: fractions round half to even, a value outside the
// target's range is DISP_E_OVERFLOW (never wrapped), VARIANT_TRUE is -1, text is read
// and written with "." as the decimal point and "," as the thousands separator, and a
// failed change leaves both the source and the destination as they were.
//
// Where Windows' behaviour is not established, our own rules:
// - NaN and infinities do not convert to integers or text (DISP_E_OVERFLOW); they are
//   non-zero for BOOL. NaN carries over between R4 and R8; an R8 beyond the R4 range,
//   infinities included, overflows.
// - In text, thousands separators stand only between the digits of the whole part;
//   "&H"/"&O" numbers carry no sign or parentheses; at most one sign, before or after
//   the number. A hexadecimal or octal number converts to R4/R8 when it is at most
//   0x7FFFFFFF, and to an integer type when its bits fit the type's width.
// - Flags other than 0 answer E_NOTIMPL.
#include "platform/platform.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr VARTYPE VT_RESERVED_BIT = 0x8000;

// The validity check of VariantClear and VariantCopy: the base types below VT_VOID
// (15 is unassigned), records and CLSIDs, alone or as an array or by reference,
// except that EMPTY and NULL take neither flag.
bool isValidType(VARTYPE vt)
{
    const VARTYPE base = vt & VT_TYPEMASK;
    const VARTYPE extra = vt & ~VT_TYPEMASK;
    if (extra & (VT_VECTOR | VT_RESERVED_BIT)) return false;
    if (!(base < VT_VOID || base == VT_RECORD || base == VT_CLSID) || base == 15) return false;
    return extra == 0 || base > VT_NULL;
}

IUnknown* objectOf(const VARIANT& v)
{
    return static_cast<IUnknown*>(v.punkVal);
}

// The payload of `from` as an independent value in `to`: a BSTR is duplicated byte for
// byte, an object gains a reference, a reference stays a reference.
HRESULT copyValue(const VARIANT& from, VARIANT& to)
{
    to = from;
    if (from.vt & VT_BYREF) return S_OK;
    if (from.vt & VT_ARRAY) return from.parray ? E_NOTIMPL : S_OK;  // no SAFEARRAY here
    switch (from.vt) {
    case VT_BSTR:
        if (from.bstrVal) {
            to.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(from.bstrVal), SysStringByteLen(from.bstrVal));
            if (!to.bstrVal) {
                to.vt = VT_EMPTY;
                return E_OUTOFMEMORY;
            }
        }
        return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (from.punkVal) objectOf(from)->AddRef();
        return S_OK;
    case VT_RECORD:
        return from.brecVal.pRecInfo || from.brecVal.pvRecord ? E_NOTIMPL : S_OK;  // no IRecordInfo here
    default:
        return S_OK;
    }
}

// ---- the source value --------------------------------------------------------------

// The value a (possibly by-reference) source stands for, as a by-value VARIANT whose
// pointers are borrowed from the source.
HRESULT dereference(const VARIANT& source, VARIANT& value)
{
    value = source;
    if (!(source.vt & VT_BYREF)) return S_OK;
    if (!source.byref) return DISP_E_TYPEMISMATCH;
    const VARTYPE base = source.vt & ~VT_BYREF;
    size_t size;
    switch (base) {
    case VT_I1:
    case VT_UI1: size = 1; break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: size = 2; break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: size = 4; break;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: size = 8; break;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN: size = sizeof(void*); break;
    case VT_VARIANT: {
        const VARIANT& inner = *static_cast<const VARIANT*>(source.byref);
        if (inner.vt & VT_BYREF) return E_INVALIDARG;  // one level of indirection only
        if (!isValidType(inner.vt)) return DISP_E_BADVARTYPE;
        value = inner;
        return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;  // arrays, records, decimals by reference
    }
    value.vt = base;
    value.ullVal = 0;
    std::memcpy(&value.llVal, source.byref, size);
    return S_OK;
}

// INT and UINT are I4 and UI4 under another tag.
VARTYPE canonicalType(VARTYPE vt)
{
    if (vt == VT_INT) return VT_I4;
    if (vt == VT_UINT) return VT_UI4;
    return vt;
}

// A numeric source value: an integer as sign and magnitude, or a real.
struct Number {
    bool isReal = false;
    bool negative = false;
    uint64_t magnitude = 0;
    double real = 0.0;
    bool fromBool = false;  // VARIANT_BOOL converts to unsigned types by wrapping: -1 -> 255
};

Number signedNumber(int64_t value)
{
    Number n;
    n.negative = value < 0;
    n.magnitude = n.negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return n;
}

Number unsignedNumber(uint64_t value)
{
    Number n;
    n.magnitude = value;
    return n;
}

Number realNumber(double value)
{
    Number n;
    n.isReal = true;
    n.real = value;
    return n;
}

// False for the types that are not numbers (text is parsed separately).
bool numberOf(const VARIANT& v, VARTYPE type, Number& n)
{
    switch (type) {
    case VT_EMPTY: n = signedNumber(0); return true;
    case VT_I1: n = signedNumber(v.cVal); return true;
    case VT_I2: n = signedNumber(v.iVal); return true;
    case VT_I4: n = signedNumber(v.lVal); return true;
    case VT_I8: n = signedNumber(v.llVal); return true;
    case VT_UI1: n = unsignedNumber(v.bVal); return true;
    case VT_UI2: n = unsignedNumber(v.uiVal); return true;
    case VT_UI4: n = unsignedNumber(v.ulVal); return true;
    case VT_UI8: n = unsignedNumber(v.ullVal); return true;
    case VT_R4: n = realNumber(v.fltVal); return true;
    case VT_R8: n = realNumber(v.dblVal); return true;
    case VT_BOOL:
        n = signedNumber(v.boolVal);
        n.fromBool = true;
        return true;
    default: return false;
    }
}

// ---- integers ----------------------------------------------------------------------

struct IntegerType {
    int bits;
    bool isSigned;
};

bool integerTypeOf(VARTYPE type, IntegerType& t)
{
    switch (type) {
    case VT_I1: t = {8, true}; return true;
    case VT_UI1: t = {8, false}; return true;
    case VT_I2: t = {16, true}; return true;
    case VT_UI2: t = {16, false}; return true;
    case VT_I4: t = {32, true}; return true;
    case VT_UI4: t = {32, false}; return true;
    case VT_I8: t = {64, true}; return true;
    case VT_UI8: t = {64, false}; return true;
    default: return false;
    }
}

uint64_t widthMask(int bits)
{
    return bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
}

// Round half to even, as Windows rounds every fraction it turns into an integer.
double roundHalfEven(double x)
{
    const double below = std::floor(x);
    const double fraction = x - below;  // exact
    if (fraction > 0.5) return below + 1.0;
    if (fraction < 0.5) return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

// The bit pattern of an integer of type t holding sign and magnitude, or overflow.
HRESULT integerBits(bool negative, uint64_t magnitude, IntegerType t, uint64_t& bits)
{
    if (negative && magnitude == 0) negative = false;
    const uint64_t limit = t.isSigned ? (uint64_t{1} << (t.bits - 1)) - 1 : widthMask(t.bits);
    if (negative ? !t.isSigned || magnitude > limit + 1 : magnitude > limit) return DISP_E_OVERFLOW;
    bits = (negative ? 0 - magnitude : magnitude) & widthMask(t.bits);
    return S_OK;
}

HRESULT numberToInteger(const Number& n, IntegerType t, uint64_t& bits)
{
    if (n.fromBool) {
        bits = (n.negative ? 0 - n.magnitude : n.magnitude) & widthMask(t.bits);
        return S_OK;
    }
    if (!n.isReal) return integerBits(n.negative, n.magnitude, t, bits);
    if (std::isnan(n.real)) return DISP_E_OVERFLOW;
    const double rounded = roundHalfEven(n.real);
    const double magnitude = std::fabs(rounded);
    if (!(magnitude < 18446744073709551616.0)) return DISP_E_OVERFLOW;  // also infinities
    return integerBits(rounded < 0.0, static_cast<uint64_t>(magnitude), t, bits);
}

// ---- text -------------------------------------------------------------------------

// A number read from text: digits × 10^exponent, or a hexadecimal/octal value.
struct ParsedNumber {
    bool negative = false;
    bool isRadix = false;
    uint64_t radixValue = 0;
    std::string digits;    // significant digits: no leading or trailing zeros
    int64_t exponent = 0;  // saturated well outside every type's range
};

bool isBlank(WCHAR c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool isDigit(WCHAR c)
{
    return c >= '0' && c <= '9';
}

int radixDigit(WCHAR c, int shift)
{
    if (c >= '0' && c <= '7') return c - '0';
    if (shift == 4) {
        if (c >= '8' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return -1;
}

// The grammar of Windows' number parsing with all its options on and the whole text
// used: blanks around, a sign before or after, parentheses for negative, "&H"/"&O",
// thousands separators, a fraction and an exponent. The text ends at its first zero.
HRESULT parseNumber(const WCHAR* p, ParsedNumber& n)
{
    if (!p) return DISP_E_TYPEMISMATCH;
    bool signSeen = false, parenthesis = false, closed = false;
    auto takeSign = [&] {
        if (signSeen || (*p != '+' && *p != '-')) return false;
        signSeen = true;
        n.negative = *p++ == '-';
        return true;
    };

    bool currency = false;
    for (;;) {
        if (isBlank(*p))
            ++p;
        else if (takeSign())
            continue;
        else if (*p == '(' && !parenthesis) {
            parenthesis = true;
            ++p;
        } else if (*p == '$' && !currency) {
            // The currency symbol of the locale whose separators these are: "$5" is 5,
            // as with an English locale on Windows.
            currency = true;
            ++p;
        } else
            break;
    }

    if (p[0] == '&' && (p[1] == 'H' || p[1] == 'h' || p[1] == 'O' || p[1] == 'o')) {
        if (signSeen || parenthesis || currency) return DISP_E_TYPEMISMATCH;
        const int shift = p[1] == 'H' || p[1] == 'h' ? 4 : 3;
        p += 2;
        int count = 0;
        for (int d; (d = radixDigit(*p, shift)) >= 0; ++p, ++count) {
            if (n.radixValue >> (64 - shift)) return DISP_E_OVERFLOW;
            n.radixValue = n.radixValue << shift | static_cast<uint64_t>(d);
        }
        if (count == 0) return DISP_E_TYPEMISMATCH;
        n.isRadix = true;
    } else {
        bool anyDigit = false;
        for (; isDigit(*p) || (*p == ',' && anyDigit); ++p) {
            if (*p == ',') continue;
            anyDigit = true;
            if (*p != '0' || !n.digits.empty()) n.digits += static_cast<char>(*p);
        }
        if (*p == '.') {
            for (++p; isDigit(*p); ++p) {
                anyDigit = true;
                --n.exponent;
                if (*p != '0' || !n.digits.empty()) n.digits += static_cast<char>(*p);
            }
        }
        if (!anyDigit) return DISP_E_TYPEMISMATCH;
        if (*p == 'e' || *p == 'E') {
            ++p;
            bool negativeExponent = false;
            if (*p == '+' || *p == '-') negativeExponent = *p++ == '-';
            if (!isDigit(*p)) return DISP_E_TYPEMISMATCH;
            int64_t exponent = 0;
            for (; isDigit(*p); ++p)
                if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
            n.exponent += negativeExponent ? -exponent : exponent;
        }
        while (!n.digits.empty() && n.digits.back() == '0') {
            n.digits.pop_back();
            ++n.exponent;
        }
    }

    for (;;) {
        if (isBlank(*p))
            ++p;
        else if (!n.isRadix && takeSign())
            continue;
        else if (*p == ')' && parenthesis && !closed) {
            closed = true;
            ++p;
        } else
            break;
    }
    if (*p != 0 || parenthesis != closed) return DISP_E_TYPEMISMATCH;
    if (parenthesis) n.negative = true;
    return S_OK;
}

// Decimal digits to sign and magnitude, the fraction rounded half to even on the
// exact digits (so "2.5" gives 2 and "2.5000001" gives 3).
HRESULT decimalToInteger(const ParsedNumber& n, bool& negative, uint64_t& magnitude)
{
    magnitude = 0;
    negative = false;
    const int64_t size = static_cast<int64_t>(n.digits.size());
    if (size == 0) return S_OK;
    const int64_t whole = size + n.exponent;  // digits before the decimal point
    if (whole > 20) return DISP_E_OVERFLOW;
    for (int64_t i = 0; i < whole; ++i) {
        const unsigned digit = i < size ? static_cast<unsigned>(n.digits[i] - '0') : 0;
        if (magnitude > (UINT64_MAX - digit) / 10) return DISP_E_OVERFLOW;
        magnitude = magnitude * 10 + digit;
    }
    if (whole >= 0 && whole < size) {
        const char first = n.digits[whole];
        const bool moreThanHalf = whole + 1 < size;  // trailing zeros are stripped
        if (first > '5' || (first == '5' && (moreThanHalf || (magnitude & 1)))) {
            if (magnitude == UINT64_MAX) return DISP_E_OVERFLOW;
            ++magnitude;
        }
    }
    negative = n.negative && magnitude != 0;
    return S_OK;
}

HRESULT parsedToReal(const ParsedNumber& n, double& value)
{
    if (n.isRadix) {
        if (n.radixValue > INT32_MAX) return DISP_E_OVERFLOW;
        value = static_cast<double>(n.radixValue);
        return S_OK;
    }
    value = 0.0;
    if (!n.digits.empty()) {
        const std::string text = n.digits + "e" + std::to_string(n.exponent);
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        if (parsed.ec == std::errc::result_out_of_range) {
            if (static_cast<int64_t>(n.digits.size()) + n.exponent > 0) return DISP_E_OVERFLOW;
            value = 0.0;  // below the smallest subnormal
        }
    }
    if (n.negative) value = -value;
    return S_OK;
}

HRESULT textToInteger(BSTR text, IntegerType t, uint64_t& bits)
{
    ParsedNumber n;
    HRESULT hr = parseNumber(text, n);
    if (FAILED(hr)) return hr;
    if (n.isRadix) {
        if (n.radixValue & ~widthMask(t.bits)) return DISP_E_OVERFLOW;
        bits = n.radixValue;  // the bits, as Windows reads "&HFFFF" as I2 -1
        return S_OK;
    }
    bool negative;
    uint64_t magnitude;
    hr = decimalToInteger(n, negative, magnitude);
    if (FAILED(hr)) return hr;
    return integerBits(negative, magnitude, t, bits);
}

HRESULT textToReal(BSTR text, double& value)
{
    ParsedNumber n;
    const HRESULT hr = parseNumber(text, n);
    return FAILED(hr) ? hr : parsedToReal(n, value);
}

bool equalsIgnoringCase(BSTR text, const char* word)
{
    for (; *word; ++text, ++word) {
        WCHAR c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<WCHAR>(c - 'A' + 'a');
        if (c != static_cast<WCHAR>(*word)) return false;
    }
    return *text == 0;
}

bool equals(BSTR text, const char* word)
{
    for (; *word; ++text, ++word)
        if (*text != static_cast<WCHAR>(*word)) return false;
    return *text == 0;
}

// "True" and "False" in any case, "#TRUE#" and "#FALSE#", or a number (non-zero: true).
HRESULT textToBool(BSTR text, VARIANT_BOOL& value)
{
    if (text) {
        if (equalsIgnoringCase(text, "true") || equals(text, "#TRUE#")) {
            value = VARIANT_TRUE;
            return S_OK;
        }
        if (equalsIgnoringCase(text, "false") || equals(text, "#FALSE#")) {
            value = VARIANT_FALSE;
            return S_OK;
        }
    }
    double number;
    const HRESULT hr = textToReal(text, number);
    if (FAILED(hr)) return hr;
    value = number != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT allocateText(const char* text, size_t length, BSTR& result)
{
    result = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (!result) return E_OUTOFMEMORY;
    for (size_t i = 0; i < length; ++i) result[i] = static_cast<WCHAR>(text[i]);
    return S_OK;
}

// Windows writes reals with 7 (R4) or 15 (R8) significant digits in the form of
// printf's "%G": "3.141593", "1E+08", "1E-05". Negative zero is written "0".
HRESULT realToText(double value, int precision, BSTR& result)
{
    if (!std::isfinite(value)) return DISP_E_OVERFLOW;
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::general, precision);
    size_t length = static_cast<size_t>(written.ptr - buffer);
    buffer[length] = 0;
    for (size_t i = 0; i < length; ++i)
        if (buffer[i] == 'e') buffer[i] = 'E';
    if (buffer[0] == '-' && std::strspn(buffer + 1, "0.") == length - 1) {
        buffer[0] = '0';
        length = 1;
    }
    return allocateText(buffer, length, result);
}

HRESULT numberToText(const Number& n, VARTYPE type, BSTR& result)
{
    if (n.isReal) return realToText(n.real, type == VT_R4 ? 7 : 15, result);
    char buffer[32];
    char* start = buffer;
    if (n.negative && n.magnitude != 0) *start++ = '-';
    const auto written = std::to_chars(start, buffer + sizeof buffer, n.magnitude);
    return allocateText(buffer, static_cast<size_t>(written.ptr - buffer), result);
}

// ---- the change of type -------------------------------------------------------------

HRESULT toInteger(const VARIANT& value, VARTYPE from, IntegerType t, VARIANT& result)
{
    uint64_t bits;
    HRESULT hr;
    IntegerType source;
    Number n;
    if (integerTypeOf(from, source) && source.bits == t.bits) {
        bits = value.ullVal & widthMask(t.bits);  // the same width: Windows keeps the bits
        hr = S_OK;
    } else if (from == VT_BSTR) {
        hr = textToInteger(value.bstrVal, t, bits);
    } else if (numberOf(value, from, n)) {
        hr = numberToInteger(n, t, bits);
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    if (SUCCEEDED(hr)) result.ullVal = bits;
    return hr;
}

HRESULT toReal(const VARIANT& value, VARTYPE from, VARTYPE to, VARIANT& result)
{
    double real;
    Number n;
    if (from == VT_BSTR) {
        const HRESULT hr = textToReal(value.bstrVal, real);
        if (FAILED(hr)) return hr;
    } else if (!numberOf(value, from, n)) {
        return DISP_E_TYPEMISMATCH;
    } else if (n.isReal) {
        real = n.real;
    } else if (to == VT_R4) {
        // Straight to float: one rounding, as an I4 2147483647 gives 2147483648.0f.
        const float single = static_cast<float>(n.magnitude);
        result.fltVal = n.negative ? -single : single;
        return S_OK;
    } else {
        const double magnitude = static_cast<double>(n.magnitude);
        real = n.negative ? -magnitude : magnitude;
    }
    if (to == VT_R8) {
        result.dblVal = real;
        return S_OK;
    }
    // Beyond the R4 range, infinities included, as Windows' VarR4FromR8 answers; a
    // NaN has no range and carries over.
    if (from != VT_R4 && std::fabs(real) > FLT_MAX) return DISP_E_OVERFLOW;
    result.fltVal = static_cast<float>(real);
    return S_OK;
}

HRESULT toBool(const VARIANT& value, VARTYPE from, VARIANT& result)
{
    if (from == VT_BSTR) return textToBool(value.bstrVal, result.boolVal);
    Number n;
    if (!numberOf(value, from, n)) return DISP_E_TYPEMISMATCH;
    const bool truth = n.isReal ? n.real != 0.0 : n.magnitude != 0;  // NaN is not zero
    result.boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT toText(const VARIANT& value, VARTYPE from, VARIANT& result)
{
    if (from == VT_EMPTY) {
        result.bstrVal = SysAllocStringLen(nullptr, 0);
        return result.bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    Number n;
    if (!numberOf(value, from, n)) return DISP_E_TYPEMISMATCH;
    return numberToText(n, from, result.bstrVal);
}

// The new value for `target` in `result` (payload only). `value` is by value.
HRESULT coerce(const VARIANT& value, VARTYPE target, VARIANT& result)
{
    if ((value.vt & VT_ARRAY) || (target & (VT_ARRAY | VT_BYREF))) return DISP_E_TYPEMISMATCH;
    const VARTYPE from = canonicalType(value.vt);
    const VARTYPE to = canonicalType(target);
    if (from == to) return copyValue(value, result);

    IntegerType integer;
    switch (to) {
    case VT_EMPTY:
    case VT_NULL:
        // Windows drops any plain value this way, except NULL to EMPTY and ERROR.
        return from == VT_NULL || from == VT_ERROR || from > VT_UINT ? DISP_E_TYPEMISMATCH : S_OK;
    case VT_R4:
    case VT_R8: return toReal(value, from, to, result);
    case VT_BOOL: return toBool(value, from, result);
    case VT_BSTR: return toText(value, from, result);
    default:
        if (integerTypeOf(to, integer)) return toInteger(value, from, integer, result);
        return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

void VariantInit(VARIANT* v)
{
    std::memset(v, 0, sizeof *v);  // the whole VARIANT, as Windows 8.1 and later do
}

HRESULT VariantClear(VARIANT* v)
{
    if (!isValidType(v->vt)) return DISP_E_BADVARTYPE;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            if (v->parray) return E_NOTIMPL;  // no SAFEARRAY here
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
            if (v->punkVal) objectOf(*v)->Release();
        } else if (v->vt == VT_RECORD) {
            if (v->brecVal.pRecInfo) return E_NOTIMPL;  // no IRecordInfo here
        }
    }
    v->vt = VT_EMPTY;  // the payload bytes stay, as on Windows
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src)
{
    if ((src->vt & VT_TYPEMASK) == VT_CLSID || !isValidType(src->vt)) return DISP_E_BADVARTYPE;
    if (dst == src) return S_OK;
    HRESULT hr = VariantClear(dst);
    if (FAILED(hr)) return hr;
    VARIANT copy;
    hr = copyValue(*src, copy);
    if (FAILED(hr)) return hr;
    *dst = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE vt)
{
    if (flags != 0) return E_NOTIMPL;
    if (vt == VT_CLSID || !isValidType(src->vt) || !isValidType(vt)) return DISP_E_BADVARTYPE;

    // Everything is computed aside and committed last, so a failure changes nothing
    // and dst may be src.
    VARIANT value;
    HRESULT hr = dereference(*src, value);
    if (FAILED(hr)) return hr;
    VARIANT result;
    std::memset(&result, 0, sizeof result);
    hr = coerce(value, vt, result);
    if (FAILED(hr)) return hr;
    result.vt = vt;

    hr = VariantClear(dst);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dst = result;
    return S_OK;
}
