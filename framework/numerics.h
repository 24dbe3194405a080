// Numeric building blocks shared by the table computations: the one float-to-integer
// truncation, and the precision policy for square roots, arctangents and powers.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/crt_math.h"

namespace optifix {

// Truncation toward zero with the result of the x86 cvttss2si/cvttsd2si instructions
// for every input: values that do not fit in 32 bits, infinities and NaN give
// INT32_MIN. A plain cast would be undefined behaviour for those.
// Internal linkage: SIMD translation units include this too, and one copy of an
// inline function compiled with their instruction set must not serve the others.
static inline int32_t truncToInt32(float value)
{
    if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
    return INT32_MIN;
}

static inline int32_t truncToInt32(double value)
{
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
    return INT32_MIN;
}


// The 64-bit plug-in calls the single-precision library functions.
struct SinglePrecisionMath {
    static float sqrt(float x) { return std::sqrt(x); }
#if defined(_WIN32) && defined(__x86_64__)
    static float atan(float x) { return crtAtanf(x); }
    static float pow(float base, float exponent) { return crtPowf(base, exponent); }
#else
    static float atan(float x) { return std::atan(x); }
    static float pow(float base, float exponent) { return std::pow(base, exponent); }
#endif
};

// The 32-bit plug-in evaluates them in double precision on the single-precision
// argument and rounds the result back to single precision.
struct DoublePrecisionMath {
    static float sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
    static float atan(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }
    static float pow(float base, float exponent)
    {
        return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
    }
};

// The policy of this build. The computations are templates over the policy, so tests
// run both on any machine; the build's own choice is fixed here.
#if defined(OPTIFIX_DOUBLE_PRECISION_MATH) || defined(__i386__) || defined(_M_IX86)
using BuildMath = DoublePrecisionMath;
#else
using BuildMath = SinglePrecisionMath;
#endif

}  // namespace optifix
