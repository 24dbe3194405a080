// The single-precision library arctangent, four arguments at a time, for the arctangent
// map. The map must give the bits of one atanf call per pixel; a vector arctangent can
// only promise that where the library's algorithm is known and fixed. On glibc for
// x86-64 atanf is a plain function (no per-processor variants), evaluated entirely in
// single precision without fused multiply-add, so the same operations in the same order
// on four lanes give the same bits. They need SSE2 only, the baseline of every build.
// Everywhere else the map calls the library per lane.
#pragma once

#include <cstddef>

#if defined(__linux__)
#include <features.h>  // __GLIBC__
#endif

#if defined(__linux__) && defined(__x86_64__) && defined(__GLIBC__)
#define OPTIFIX_VECTOR_ARCTAN 1
#else
#define OPTIFIX_VECTOR_ARCTAN 0
#endif

namespace optifix {

#if OPTIFIX_VECTOR_ARCTAN

// result[n] = atanf(x[n]) for n < count, bit for bit as glibc's atanf computes it, for
// every argument (signed zeros, subnormals, infinities and NaN included) and in every
// rounding mode. x and result may be the same array; no alignment is needed.
void vectorArctan(const float* x, float* result, size_t count);

// Whether vectorArctan agrees with `libraryAtan` on a fixed set of a few thousand
// arguments that covers every branch of the algorithm and the map's usual range densely.
bool vectorArctanAgreesWith(float (*libraryAtan)(float));

#endif

// Whether the map may take its arctangents from vectorArctan: built for this library,
// not forced off, and agreeing with the atanf linked at run time (a different libm, say
// on another distribution, fails that check, decided once per process at first use).
bool useVectorArctan();

// Tests only: make useVectorArctan answer false, so the map calls the library per lane.
void forceLibraryArctan(bool force);

}  // namespace optifix
