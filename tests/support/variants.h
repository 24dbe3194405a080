// Building VARIANTs for tests in one expression; each one owns its payload.
#pragma once

#include <string>

#include "platform/platform.h"

class TestVariant {
public:
    TestVariant() { VariantInit(&value_); }
    ~TestVariant() { VariantClear(&value_); }
    TestVariant(const TestVariant& other)
    {
        VariantInit(&value_);
        VariantCopy(&value_, &other.value_);
    }
    TestVariant& operator=(const TestVariant&) = delete;

    static TestVariant empty() { return TestVariant(); }
    static TestVariant null()
    {
        TestVariant v;
        v.value_.vt = VT_NULL;
        return v;
    }
    static TestVariant i4(LONG x)
    {
        TestVariant v;
        v.value_.vt = VT_I4;
        v.value_.lVal = x;
        return v;
    }
    static TestVariant r4(float x)
    {
        TestVariant v;
        v.value_.vt = VT_R4;
        v.value_.fltVal = x;
        return v;
    }
    static TestVariant r8(double x)
    {
        TestVariant v;
        v.value_.vt = VT_R8;
        v.value_.dblVal = x;
        return v;
    }
    static TestVariant boolean(bool x)
    {
        TestVariant v;
        v.value_.vt = VT_BOOL;
        v.value_.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    static TestVariant bstr(const WCHAR* text)
    {
        TestVariant v;
        v.value_.vt = VT_BSTR;
        v.value_.bstrVal = SysAllocString(text);
        return v;
    }
    static TestVariant ofType(VARTYPE type)
    {
        TestVariant v;
        v.value_.vt = type;
        return v;
    }

    VARIANT* get() { return &value_; }
    const VARIANT& operator*() const { return value_; }
    const VARIANT* operator->() const { return &value_; }

private:
    VARIANT value_;
};
