// What the processor itself reports, whatever mask a test has set with
// setCpuFeaturesMask: under an emulated processor without an extension, kernels that
// need it must not run at all. The one probe of the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "framework/cpu_features.h"

// The CpuFeatures bits of the processor itself, as the compiler's run-time support reads
// them: neither our CPUID code nor the mask a test sets.
inline uint32_t processorFeatures()
{
    using namespace optifix;
    __builtin_cpu_init();
    uint32_t mask = 0;
    if (__builtin_cpu_supports("mmx")) mask |= CPU_MMX;
    if (__builtin_cpu_supports("sse")) mask |= CPU_SSE;
    if (__builtin_cpu_supports("sse2")) mask |= CPU_SSE2;
    if (__builtin_cpu_supports("sse3")) mask |= CPU_SSE3;
    if (__builtin_cpu_supports("ssse3")) mask |= CPU_SSSE3;
    if (__builtin_cpu_supports("sse4.1")) mask |= CPU_SSE41;
    if (__builtin_cpu_supports("sse4.2")) mask |= CPU_SSE42;
    if (__builtin_cpu_supports("avx")) mask |= CPU_AVX;
    if (__builtin_cpu_supports("avx2")) mask |= CPU_AVX2;
    if (__builtin_cpu_supports("avx512f")) mask |= CPU_AVX512F;
    if (__builtin_cpu_supports("avx512bw")) mask |= CPU_AVX512BW;
    if (__builtin_cpu_supports("avx512vl")) mask |= CPU_AVX512VL;
    if (__builtin_cpu_supports("avx512vbmi")) mask |= CPU_AVX512VBMI;
    return mask;
}

inline bool processorHasSsse3()
{
    return (processorFeatures() & optifix::CPU_SSSE3) != 0;
}

inline bool processorHasSse41()
{
    return (processorFeatures() & optifix::CPU_SSE41) != 0;
}

#define SKIP_WITHOUT_SSSE3() \
    if (!processorHasSsse3()) GTEST_SKIP() << "the processor has no SSSE3"
#define SKIP_WITHOUT_SSE41() \
    if (!processorHasSse41()) GTEST_SKIP() << "the processor has no SSE4.1"
