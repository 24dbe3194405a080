// VARIANTs in tests: a plain description of a value, the VARIANT that holds it, an
// assertion that a VARIANT holds it, and TestVariant, which owns one.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace VariantValues {


// Describes VARIANT contents as plain data, so that tests can list inputs and expected results in
// tables. The builder functions fill a Value, makeVariant turns one into a real VARIANT, and holds
// compares a VARIANT with one, using describe for the failure text. A Value borrows its string, so
// the characters must outlive it. TestVariant builds its VARIANT through makeVariant and clears it
// in its destructor.
struct Value {
    VARTYPE vt;
    int64_t integer;       // the integer types, BOOL, ERROR (as bits)
    double real;           // R4, R8
    const WCHAR* text;     // BSTR; null: a null BSTR
};

// none(): no value expected (a conversion that fails).
inline Value none() { return {VT_EMPTY, 0, 0.0, nullptr}; }
// The same Value as none(), so holds cannot tell the two apart.
inline Value empty() { return {VT_EMPTY, 0, 0.0, nullptr}; }
inline Value null() { return {VT_NULL, 0, 0.0, nullptr}; }
inline Value ofType(VARTYPE vt, int64_t bits) { return {vt, bits, 0.0, nullptr}; }
inline Value i1(int8_t v) { return ofType(VT_I1, v); }
inline Value i2(int16_t v) { return ofType(VT_I2, v); }
inline Value i4(int32_t v) { return ofType(VT_I4, v); }
inline Value i8(int64_t v) { return ofType(VT_I8, v); }
inline Value ui1(uint8_t v) { return ofType(VT_UI1, v); }
inline Value ui2(uint16_t v) { return ofType(VT_UI2, v); }
inline Value ui4(uint32_t v) { return ofType(VT_UI4, v); }
// Values above INT64_MAX keep their bits but turn negative: UINT64_MAX is stored, and printed by
// describe, as -1.
inline Value ui8(uint64_t v) { return ofType(VT_UI8, static_cast<int64_t>(v)); }
inline Value intValue(int32_t v) { return ofType(VT_INT, v); }
inline Value uintValue(uint32_t v) { return ofType(VT_UINT, v); }
inline Value vbool(VARIANT_BOOL v) { return ofType(VT_BOOL, v); }
inline Value flag(bool v) { return vbool(v ? VARIANT_TRUE : VARIANT_FALSE); }
inline Value error(SCODE v) { return ofType(VT_ERROR, v); }
inline Value r4(float v) { return {VT_R4, 0, v, nullptr}; }
inline Value r8(double v) { return {VT_R8, 0, v, nullptr}; }
inline Value text(const WCHAR* v) { return {VT_BSTR, 0, 0.0, v}; }

// A VARIANT holding the value; a BSTR is allocated and belongs to the caller.
inline VARIANT makeVariant(const Value& value)
{
    VARIANT v;
    VariantInit(&v);
    // Clears the whole payload first, since an R4 writes only four of these eight bytes.
    v.llVal = 0;
    v.vt = value.vt;
    switch (value.vt) {
    case VT_R4: v.fltVal = static_cast<float>(value.real); break;
    case VT_R8: v.dblVal = value.real; break;
    // SysAllocString returns null for a null text, which gives the null BSTR that holds looks for.
    case VT_BSTR: v.bstrVal = SysAllocString(value.text); break;
    // The union's members share their first byte, so on a little-endian processor the low bytes
    // land in the narrower member: i2(-2) puts FE FF where iVal reads.
    default: v.llVal = value.integer; break;
    }
    return v;
}

// A by-reference VARIANT of type vt | VT_BYREF pointing at `target`.
inline VARIANT reference(VARTYPE vt, void* target)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt | VT_BYREF;
    // The pointer is borrowed: the target must outlive the VARIANT, and VariantClear does not free
    // it.
    v.byref = target;
    return v;
}

inline std::string describe(const Value& value)
{
    std::string s = "vt " + std::to_string(value.vt) + " ";
    switch (value.vt) {
    case VT_R4:
    case VT_R8: return s + std::to_string(value.real);
    case VT_BSTR:
        if (!value.text) return s + "(null)";
        s += '"';
        // Characters outside ASCII print as '?', so texts that differ only there look alike in a
        // message.
        for (const WCHAR* p = value.text; *p; ++p) s += *p < 0x80 ? static_cast<char>(*p) : '?';
        return s + '"';
    default: return s + std::to_string(value.integer);
    }
}

inline bool sameReal(double a, double b)
{
    // NaN never equals itself, so it is matched separately; the sign bit tells 0.0 from -0.0,
    // which == treats as equal.
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// Whether v holds exactly `expected`: its type and, by type, its payload.
inline ::testing::AssertionResult holds(const VARIANT& v, const Value& expected)
{
    if (v.vt != expected.vt)
        return ::testing::AssertionFailure() << "vt " << v.vt << ", expected " << describe(expected);
    bool same = true;
    switch (expected.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I1: same = v.cVal == static_cast<CHAR>(expected.integer); break;
    case VT_UI1: same = v.bVal == static_cast<BYTE>(expected.integer); break;
    case VT_I2: same = v.iVal == static_cast<SHORT>(expected.integer); break;
    case VT_UI2: same = v.uiVal == static_cast<USHORT>(expected.integer); break;
    case VT_BOOL: same = v.boolVal == static_cast<VARIANT_BOOL>(expected.integer); break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: same = v.lVal == static_cast<LONG>(expected.integer); break;
    case VT_UI4:
    case VT_UINT: same = v.ulVal == static_cast<ULONG>(expected.integer); break;
    case VT_I8:
    case VT_UI8: same = v.llVal == expected.integer; break;
    case VT_R4: same = sameReal(v.fltVal, static_cast<float>(expected.real)); break;
    case VT_R8: same = sameReal(v.dblVal, expected.real); break;
    case VT_BSTR:
        if (!expected.text) {
            same = v.bstrVal == nullptr;
        } else {
            // Compared in place: GCC 12 for mingw mistakes two temporary strings here for
            // a delete of a non-heap object.
            const std::basic_string_view<WCHAR> want(expected.text);
            same = v.bstrVal != nullptr && SysStringLen(v.bstrVal) == want.size() &&
                   std::equal(want.begin(), want.end(), v.bstrVal);
        }
        break;
    default: break;
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "payload differs from " << describe(expected) << " (bits 0x" << std::hex
                                         << v.llVal << ")";
}


}  // namespace VariantValues

// A VARIANT that owns its payload and clears it when it goes.
class TestVariant {
public:
    TestVariant() { VariantInit(&value_); }
    explicit TestVariant(const VariantValues::Value& value) : value_(VariantValues::makeVariant(value)) {}
    ~TestVariant() { VariantClear(&value_); }
    TestVariant(const TestVariant& other)
    {
        // VariantCopy clears its destination first, so value_ needs a valid vt before the call.
        // The copy gets a BSTR of its own, and each destructor frees one.
        VariantInit(&value_);
        VariantCopy(&value_, &other.value_);
    }
    TestVariant& operator=(const TestVariant&) = delete;

    VARIANT* get() { return &value_; }
    const VARIANT& operator*() const { return value_; }
    const VARIANT* operator->() const { return &value_; }

private:
    VARIANT value_;
};
