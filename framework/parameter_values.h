// How the parameter registry turns VARIANTs into the three value kinds and back.
// Every decision about what converts is VariantChangeType's (flags 0); the registry
// adds no rule of its own.
#pragma once

#include <cstdint>

#include "framework/host_names.h"

namespace optifix {

template <class U>
struct ParameterKind;

template <>
struct ParameterKind<bool> {
    static constexpr ParameterType type = PT_BOOL;
    static constexpr VARTYPE varType = VT_BOOL;
};

template <>
struct ParameterKind<int32_t> {
    static constexpr ParameterType type = PT_LONG;
    static constexpr VARTYPE varType = VT_I4;
};

template <>
struct ParameterKind<float> {
    static constexpr ParameterType type = PT_FLOAT;
    static constexpr VARTYPE varType = VT_R4;
};

// A descriptor: all bytes zero, the kind's code and type name, the name cut to at most
// 29 units and always terminated.
ParameterInfo makeParameterInfo(const WideString& name, ParameterType type);

// Whether VariantChangeType could turn `value` into `type`: a trial on copies, which
// leaves `value` as it was. A VARIANT that cannot even be copied raises _com_error.
bool isConvertible(const VARIANT& value, VARTYPE type);

// Stores a parameter's value into the caller's VARIANT by the registry's read rules.
void storeParameterValue(VARIANT* value, bool current);
void storeParameterValue(VARIANT* value, int32_t current);
void storeParameterValue(VARIANT* value, float current);

// The value a write carries, by the registry's write rules. Raises _com_error when the
// VARIANT does not convert (isConvertible rules that out beforehand).
template <class U>
U parameterValueFrom(const VARIANT& value);
template <>
bool parameterValueFrom<bool>(const VARIANT& value);
template <>
int32_t parameterValueFrom<int32_t>(const VARIANT& value);
template <>
float parameterValueFrom<float>(const VARIANT& value);

// Clears the VARIANT it guards on every way out of a scope.
class VariantGuard {
public:
    explicit VariantGuard(VARIANT& value) : value_(value) {}
    ~VariantGuard() { VariantClear(&value_); }
    VariantGuard(const VariantGuard&) = delete;
    VariantGuard& operator=(const VariantGuard&) = delete;

private:
    VARIANT& value_;
};

}  // namespace optifix
