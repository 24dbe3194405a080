// The library arctangent of a precision policy, four arguments at a time, for the
// arctangent map. The map must give the bits of one library call per pixel; a vector
// arctangent can only promise that where the library's algorithm is known and fixed.
// Three are, each evaluated by its library with one rounding per operation, so the same
// operations in the same order on four lanes give the same bits, with SSE2 only, the
// baseline of every build:
//   - single precision, Linux x86-64: glibc 2.36's atanf (fdlibm's, 11 coefficients);
//   - single precision, Windows x64: msvcrt's atanf as Wine 8 implements it (musl's, 5
//     coefficients), SSE arithmetic;
//   - double precision on the single argument, Windows x86: msvcrt's atan as Wine 8
//     implements it (fdlibm's), on the x87 unit; at double precision (the control word
//     of every thread of a Windows process, Microsoft's runtime sets it) each x87
//     operation rounds like the SSE2 one, as no value of the algorithm leaves the
//     range of normal doubles.
// Everywhere else, and wherever the check at first use fails (another library, say
// Microsoft's own msvcrt), the map calls the library per lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "filters/kernel_table.h"
#include "framework/cpu_features.h"
#include "framework/numerics.h"

#if defined(__linux__)
#include <features.h>  // __GLIBC__
#endif

#if defined(__x86_64__) && ((defined(__linux__) && defined(__GLIBC__)) || defined(_WIN32))
#define OPTIFIX_VECTOR_ATANF 1
#else
#define OPTIFIX_VECTOR_ATANF 0
#endif

#if defined(_WIN32) && defined(__i386__)
#define OPTIFIX_VECTOR_ATAN 1
#else
#define OPTIFIX_VECTOR_ATAN 0
#endif

namespace optifix {

// Whether this build has a vector arctangent for the policy `Math`.
template <class Math>
constexpr bool hasVectorArctan()
{
    return std::is_same<Math, SinglePrecisionMath>::value ? OPTIFIX_VECTOR_ATANF != 0
                                                          : OPTIFIX_VECTOR_ATAN != 0;
}

// Only where hasVectorArctan<Math>(): result[n] = Math::atan(x[n]) for n < count, bit for
// bit as the replicated library computes it, for every argument (signed zeros,
// subnormals, infinities and NaN included) and in every rounding mode. x and result may
// be the same array; no alignment is needed.
// The form is the last of its list that `cpuFeatures` runs.
template <class Math>
void vectorArctan(const float* x, float* result, size_t count, uint32_t cpuFeatures = getCpuFeatures());
template <>
void vectorArctan<SinglePrecisionMath>(const float* x, float* result, size_t count, uint32_t cpuFeatures);
template <>
void vectorArctan<DoublePrecisionMath>(const float* x, float* result, size_t count, uint32_t cpuFeatures);

// Whether the map may take its arctangents from vectorArctan<Math>: built for this
// library, not forced off, and agreeing with the library linked at run time (decided
// once per process at first use). For the x87 arctangent also per call: only while the
// calling thread's x87 unit rounds to double precision in the rounding mode of its SSE
// unit, as it does in every thread of a host built with Microsoft's compiler (a thread
// at extended precision gets other bits from the library, and keeps them).
template <class Math>
bool useVectorArctan();
template <>
bool useVectorArctan<SinglePrecisionMath>();
template <>
bool useVectorArctan<DoublePrecisionMath>();

#if OPTIFIX_VECTOR_ATANF
// Whether vectorArctan<SinglePrecisionMath> agrees with `atanf` on a fixed set of a few
// thousand arguments that covers every branch of the algorithm and the map's usual
// range densely.
bool vectorArctanAgreesWith(float (*atanf)(float));

// The forms of the single arctangent, in ascending instruction-set order: SSE2, four
// lanes, and AVX-512F, sixteen where all sixteen arguments share a level.
// vectorArctan<SinglePrecisionMath> takes the last its feature mask runs.
struct FloatArctanForm {
    const char* isa;
    uint32_t feature;
    void (*inFloat)(const float* x, float* result, size_t count);
};
extern const FormList<FloatArctanForm> floatArctanForms;
void vectorArctanAvx512(const float* x, float* result, size_t count);
#endif

#if OPTIFIX_VECTOR_ATAN
// The double-precision results that vectorArctan<DoublePrecisionMath> rounds to float.
void vectorArctanInDouble(const float* x, double* result, size_t count, uint32_t cpuFeatures = getCpuFeatures());

// The forms of the double arctangent, in ascending instruction-set order: SSE2, two
// doubles a register, AVX, four, and AVX-512F, eight where all eight arguments share a
// level. vectorArctan<DoublePrecisionMath> and
// vectorArctanInDouble take the last their feature mask runs.
struct DoubleArctanForm {
    const char* isa;
    uint32_t feature;
    void (*inFloat)(const float* x, float* result, size_t count);
    void (*inDouble)(const float* x, double* result, size_t count);
};
extern const FormList<DoubleArctanForm> doubleArctanForms;
void vectorArctanAvx(const float* x, float* result, size_t count);
void vectorArctanInDoubleAvx(const float* x, double* result, size_t count);
void vectorArctanDoubleAvx512(const float* x, float* result, size_t count);
void vectorArctanInDoubleAvx512(const float* x, double* result, size_t count);

// Whether vectorArctanInDouble agrees with `atan` on the same arguments, in double
// precision: libraries of double arctangents mostly agree once rounded to float, but
// not everywhere, and their last bits tell them apart.
bool vectorArctanAgreesWith(double (*atan)(double));

// Whether the calling thread's x87 unit rounds to double precision, in the rounding
// mode of its SSE unit.
bool x87RoundsLikeSse();
#endif

// Tests and benchmarks only: make useVectorArctan answer false, so the map calls the
// library per lane.
void forceLibraryArctan(bool force);

}  // namespace optifix
