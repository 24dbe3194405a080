#include "framework/cpu_features.h"

#include <atomic>

#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace optifix {

namespace {

void realCpuid(uint32_t leaf, uint32_t subleaf, uint32_t r[4])
{
    __cpuid_count(leaf, subleaf, r[0], r[1], r[2], r[3]);
}

uint64_t realXgetbv0()
{
    uint32_t eax, edx;
    // XGETBV by its encoding: the baseline instruction set has no mnemonic for it.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

constexpr CpuProbe kRealProcessor = {realCpuid, realXgetbv0};

// Published once; concurrent first callers may both compute, always the same value.
std::atomic<uint32_t> cachedFeatures{0};
std::atomic<bool> featuresComputed{false};
std::atomic<uint32_t> featuresMask{~0u};

enum : uint32_t { EAX = 0, EBX = 1, ECX = 2, EDX = 3 };

}  // namespace

uint32_t computeCpuFeatures(const CpuProbe& probe)
{
    uint32_t r[4];
    probe.cpuid(1, 0, r);
    uint32_t mask = 0;
    if (r[EDX] & (1u << 23)) mask |= CPU_MMX;
    if (r[EDX] & (1u << 25)) mask |= CPU_SSE;
    if (r[EDX] & (1u << 26)) mask |= CPU_SSE2;
    if (r[ECX] & (1u << 0)) mask |= CPU_SSE3;
    if (r[ECX] & (1u << 9)) mask |= CPU_SSSE3;
    if (r[ECX] & (1u << 19)) mask |= CPU_SSE41;
    if (r[ECX] & (1u << 20)) mask |= CPU_SSE42;

    const uint32_t osxsaveAndAvx = (1u << 27) | (1u << 28);
    if ((r[ECX] & osxsaveAndAvx) == osxsaveAndAvx) {
        // AVX needs the operating system to save the YMM state (XCR0 bits 1 and 2).
        const uint64_t xcr0 = probe.xgetbv0();
        if ((xcr0 & 6u) == 6u) {
            uint32_t leaf7[4];
            probe.cpuid(7, 0, leaf7);
            if (leaf7[EBX] & (1u << 5)) mask |= CPU_AVX2;
            mask |= CPU_AVX;
            // AVX-512 needs the opmask registers and the whole ZMM state saved as well
            // (XCR0 bits 5, 6 and 7).
            if ((xcr0 & 0xE0u) == 0xE0u && (leaf7[EBX] & (1u << 16))) {
                mask |= CPU_AVX512F;
                if (leaf7[EBX] & (1u << 30)) mask |= CPU_AVX512BW;
                if (leaf7[EBX] & (1u << 31)) mask |= CPU_AVX512VL;
                if (leaf7[ECX] & (1u << 1)) mask |= CPU_AVX512VBMI;
            }
        }
    }
    return mask;
}

uint32_t getCpuFeatures()
{
    if (!featuresComputed.load(std::memory_order_acquire)) {
        cachedFeatures.store(computeCpuFeatures(kRealProcessor), std::memory_order_relaxed);
        featuresComputed.store(true, std::memory_order_release);
    }
    return cachedFeatures.load(std::memory_order_relaxed) & featuresMask.load(std::memory_order_relaxed);
}

void setCpuFeaturesMask(uint32_t mask)
{
    featuresMask.store(mask, std::memory_order_relaxed);
}

}  // namespace optifix
