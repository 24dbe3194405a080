// Processor extensions, read once per process with CPUID and XGETBV.
#pragma once

#include <cstdint>

namespace optifix {

enum CpuFeature : uint32_t {
    CPU_MMX = 1u << 0,
    CPU_SSE = 1u << 1,
    CPU_SSE2 = 1u << 2,
    CPU_SSE3 = 1u << 3,
    CPU_SSSE3 = 1u << 4,
    CPU_SSE41 = 1u << 5,
    CPU_SSE42 = 1u << 6,
    CPU_AVX = 1u << 8,
    CPU_AVX2 = 1u << 9,
    CPU_AVX512F = 1u << 10,
    CPU_AVX512BW = 1u << 11,
    CPU_AVX512VL = 1u << 12,
    CPU_AVX512VBMI = 1u << 13,
};

// Where the feature bits come from; the real processor, or a test's fake.
struct CpuProbe {
    // Registers EAX, EBX, ECX, EDX of CPUID(leaf, subleaf).
    void (*cpuid)(uint32_t leaf, uint32_t subleaf, uint32_t registers[4]);
    // XCR0 as XGETBV(0) reads it; only called when the processor reports OSXSAVE.
    uint64_t (*xgetbv0)();
};

// The mask composed from a probe (no caching).
uint32_t computeCpuFeatures(const CpuProbe& probe);

// The processor's mask, computed on the first call and cached; ANDed with the mask of
// setCpuFeaturesMask, so that tests can run every kernel level on one machine.
uint32_t getCpuFeatures();

// Tests only: features outside `mask` are reported as absent (default: all present).
void setCpuFeaturesMask(uint32_t mask);

// Comparing the mask with this value tests for SSSE3 or a later extension.
constexpr uint32_t CPU_SSSE3_OR_LATER = 16;

}  // namespace optifix
