// What the processor itself reports, whatever mask a test has set with
// setCpuFeaturesMask: under an emulated processor without an extension, kernels that
// need it must not run at all.
#pragma once

#include <gtest/gtest.h>

inline bool processorHasSsse3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

inline bool processorHasSse41()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

#define SKIP_WITHOUT_SSSE3() \
    if (!processorHasSsse3()) GTEST_SKIP() << "the processor has no SSSE3"
#define SKIP_WITHOUT_SSE41() \
    if (!processorHasSse41()) GTEST_SKIP() << "the processor has no SSE4.1"
