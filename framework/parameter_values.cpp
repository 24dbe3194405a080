/*
 * Moves parameter values between VARIANTs and bool, 32-bit integer or float, and builds parameter
 * descriptors. The storeParameterValue overloads answer reads by setting the caller's type and
 * payload. The parameterValueFrom specialisations serve writes: a payload of the matching type is
 * taken directly, anything else is converted in a temporary, and a failed conversion raises.
 */
#include "framework/parameter_values.h"

#include <cstring>

#include "framework/text.h"

namespace optifix {

namespace {

const WCHAR* typeNameOf(ParameterType type)
{
    switch (type) {
    case PT_LONG: return WIDE("Long");
    case PT_BOOL: return WIDE("Boolean");
    case PT_FLOAT: return WIDE("Float");
    default: return WIDE("");
    }
}

// VariantChangeType into a fresh VARIANT; the caller clears it.
VARIANT changedTo(const VARIANT& value, VARTYPE type)
{
    VARIANT converted;
    VariantInit(&converted);
    checkComResult(VariantChangeType(&converted, &value, 0, type));
    return converted;
}

// Gives `value` the type `type` with an empty payload, clearing what it held.
void retype(VARIANT* value, VARTYPE type)
{
    if (value->vt != type) {
        checkComResult(VariantClear(value));
        // VariantClear leaves VT_EMPTY, so the type must be set after it.
        value->vt = type;
    }
}

}  // namespace

ParameterInfo makeParameterInfo(const WideString& name, ParameterType type)
{
    ParameterInfo info;
    std::memset(&info, 0, sizeof info);
    info.type = type;
    copyToField(info.typeName, typeNameOf(type));
    copyToField(info.name, name);
    return info;
}

bool isConvertible(const VARIANT& value, VARTYPE type)
{
    VARIANT copy;
    VariantInit(&copy);
    checkComResult(VariantCopy(&copy, &value));
    // Either VARIANT may come to own a string, so both are guarded.
    VariantGuard copyGuard(copy);
    VARIANT converted;
    VariantInit(&converted);
    VariantGuard convertedGuard(converted);
    return SUCCEEDED(VariantChangeType(&converted, &copy, 0, type));
}

void storeParameterValue(VARIANT* value, bool current)
{
    retype(value, VT_BOOL);
    value->boolVal = current ? VARIANT_TRUE : VARIANT_FALSE;
}

void storeParameterValue(VARIANT* value, int32_t current)
{
    // A long read into a VT_BOOL keeps the caller's type and stores a canonical boolean.
    if (value->vt == VT_I4 || value->vt == VT_ERROR) {
        // VT_ERROR keeps its type, since its 32-bit payload shares the union with lVal.
        value->lVal = current;
    } else if (value->vt == VT_BOOL) {
        value->boolVal = current != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        retype(value, VT_I4);
        value->lVal = current;
    }
}

void storeParameterValue(VARIANT* value, float current)
{
    retype(value, VT_R4);
    value->fltVal = current;
}

template <>
bool parameterValueFrom<bool>(const VARIANT& value)
{
    // Any non-zero payload counts as true here, 1 as well as VARIANT_TRUE (-1).
    if (value.vt == VT_BOOL) return value.boolVal != 0;
    // A VT_BOOL owns no memory, so the temporary needs no clearing; the same holds for VT_I4 and
    // VT_R4 below.
    VARIANT converted = changedTo(value, VT_BOOL);
    return converted.boolVal == VARIANT_TRUE;
}

template <>
int32_t parameterValueFrom<int32_t>(const VARIANT& value)
{
    if (value.vt == VT_I4) return value.lVal;
    // The conversion rounds instead of truncating: a VT_R8 of 2.7 arrives as 3.
    VARIANT converted = changedTo(value, VT_I4);
    return converted.lVal;
}

template <>
float parameterValueFrom<float>(const VARIANT& value)
{
    // NaN passes through unchanged; refusing it is left to the parameter's row.
    if (value.vt == VT_R4) return value.fltVal;
    VARIANT converted = changedTo(value, VT_R4);
    return converted.fltVal;
}

}  // namespace optifix
