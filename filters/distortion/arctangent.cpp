/*
 * Dispatches the vector arctangents and decides, by comparing bits, whether a map may use them in
 * place of library calls. Each vectorArctan picks a form from its table by feature mask and hands
 * it the whole array. useVectorArctan runs fixed arguments through both the vector form and the
 * library, and keeps the verdict in a function-local static for the life of the process. The
 * atomic override stays out of that verdict, so it can change afterwards.
 */
#include "filters/distortion/arctangent.h"

#include <atomic>

#if OPTIFIX_VECTOR_ATANF || OPTIFIX_VECTOR_ATAN

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/distortion/arctangent_lanes.h"
#include "framework/cpu_features.h"
#include "platform/x87.h"

#endif

namespace optifix {

#if OPTIFIX_VECTOR_ATANF || OPTIFIX_VECTOR_ATAN

namespace {

// A few thousand arguments: 16 bit patterns in every binade of the non-negative floats,
// the map's usual arguments 0 ... 8 in steps of 1/256, both sides of every range limit
// of the algorithm, negative values, infinities and NaN.
template <class Library>
std::vector<float> guardArguments()
{
    std::vector<float> arguments;
    auto fromBits = [&](uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        arguments.push_back(value);
    };
    // The product fills the low 19 bits with varied values, and the mask keeps each pattern inside
    // its own step. For b = 0x80000 the index is 1 and the pattern 0x81357.
    for (uint32_t b = 0; b < 0x7F800000u; b += 0x80000u) fromBits(b + ((0x1357u * (b >> 19)) & 0x7FFFFu));
    for (int i = 0; i <= 8 * 256; ++i) arguments.push_back(static_cast<float>(i) / 256.0f);
    const uint32_t limits[] = {0x00800000u, uint32_t(Library::tinyLimit), 0x3EE00000u, 0x3F300000u, 0x3F980000u,
                               0x401C0000u, uint32_t(Library::hugeFrom),  0x7F800000u};
    // Limit 0x3EE00000, for example, gives 0x3EDFFFFF, 0x3EE00000 and 0x3EE00001 in both signs, so
    // a range comparison off by one pattern can show.
    for (uint32_t limit : limits) {
        for (uint32_t sign : {0u, 0x80000000u}) {
            fromBits(sign | (limit - 1));
            fromBits(sign | limit);
            fromBits(sign | (limit + 1));
        }
    }
    for (int i = 1; i <= 256; ++i) arguments.push_back(-static_cast<float>(i) / 32.0f);
    for (uint32_t bits : {0x80000000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u}) fromBits(bits);
    return arguments;
}

// Whether `vector` (a vector arctangent into Result) gives the bits of `library` on every
// guard argument.
template <class Library, class Result, class Vector, class LibraryFunction>
bool agreesOnGuardArguments(Vector vector, LibraryFunction library)
{
    const std::vector<float> arguments = guardArguments<Library>();
    std::vector<Result> results(arguments.size());
    vector(arguments.data(), results.data(), arguments.size());
    for (size_t n = 0; n < arguments.size(); ++n) {
        const Result expected = library(arguments[n]);
        // Bytes, not ==: zeros of opposite sign must count as different, and NaNs of equal bits as
        // equal.
        if (std::memcmp(&expected, &results[n], sizeof expected) != 0) return false;
    }
    return true;
}

#if OPTIFIX_VECTOR_ATAN
double runtimeAtan(double x)
{
    return std::atan(x);
}
#endif

}  // namespace

#if OPTIFIX_VECTOR_ATANF
namespace {

void vectorArctanfSse2(const float* x, float* result, size_t count)
{
    arctanOfArray<ReplicatedAtanf>(x, result, count);
}

// Order matters: the last row the mask runs is taken, and feature 0 lets the first row serve any
// mask.
const FloatArctanForm floatArctanFormRows[] = {
    {"sse2", 0, vectorArctanfSse2},
    {"avx512", CPU_AVX512F, vectorArctanAvx512},
};

}  // namespace

const FormList<FloatArctanForm> floatArctanForms(floatArctanFormRows);

template <>
void vectorArctan<SinglePrecisionMath>(const float* x, float* result, size_t count, uint32_t cpuFeatures)
{
    formFor(floatArctanForms, cpuFeatures).inFloat(x, result, count);
}

// Passes no feature mask, so the default getCpuFeatures() picks the one form that is compared.
bool vectorArctanAgreesWith(float (*atanf)(float))
{
    return agreesOnGuardArguments<ReplicatedAtanf, float>(
        [](const float* x, float* result, size_t count) { vectorArctan<SinglePrecisionMath>(x, result, count); },
        atanf);
}
#endif

#if OPTIFIX_VECTOR_ATAN
namespace {

void vectorArctanSse2(const float* x, float* result, size_t count)
{
    arctanOfArray<WineAtan>(x, result, count);
}

void vectorArctanInDoubleSse2(const float* x, double* result, size_t count)
{
    arctanOfArray<WineAtan>(x, result, count);
}

// The avx512 row asks for CPU_AVX too, because its kernels pass blocks of mixed level and the last
// partial block to the AVX functions.
const DoubleArctanForm doubleArctanFormRows[] = {
    {"sse2", 0, vectorArctanSse2, vectorArctanInDoubleSse2},
    {"avx", CPU_AVX, vectorArctanAvx, vectorArctanInDoubleAvx},
    {"avx512", CPU_AVX | CPU_AVX512F, vectorArctanDoubleAvx512, vectorArctanInDoubleAvx512},
};

}  // namespace

const FormList<DoubleArctanForm> doubleArctanForms(doubleArctanFormRows);

template <>
void vectorArctan<DoublePrecisionMath>(const float* x, float* result, size_t count, uint32_t cpuFeatures)
{
    formFor(doubleArctanForms, cpuFeatures).inFloat(x, result, count);
}

void vectorArctanInDouble(const float* x, double* result, size_t count, uint32_t cpuFeatures)
{
    formFor(doubleArctanForms, cpuFeatures).inDouble(x, result, count);
}

bool vectorArctanAgreesWith(double (*atan)(double))
{
    return agreesOnGuardArguments<WineAtan, double>(
        [](const float* x, double* result, size_t count) { vectorArctanInDouble(x, result, count); },
        [atan](float x) { return atan(x); });
}

// Precision is bits 8 and 9 of the control word, 2 meaning double; rounding is bits 10 and 11
// there and bits 13 and 14 of MXCSR, encoded alike. Control word 0x027F with MXCSR 0x1F80 gives
// true; 0x037F has precision 3 and gives false.
bool x87RoundsLikeSse()
{
    const uint16_t control = platform::x87Control();
    uint32_t mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    const bool doublePrecision = ((control >> 8) & 3) == 2;
    return doublePrecision && ((control >> 10) & 3) == ((mxcsr >> 13) & 3);
}
#endif

#endif  // OPTIFIX_VECTOR_ATANF || OPTIFIX_VECTOR_ATAN

namespace {
std::atomic<bool> libraryArctanForced{false};

bool forced()
{
    return libraryArctanForced.load(std::memory_order_relaxed);
}
}  // namespace

template <>
bool useVectorArctan<SinglePrecisionMath>()
{
#if OPTIFIX_VECTOR_ATANF
    static const bool agrees = vectorArctanAgreesWith(&SinglePrecisionMath::atan);
    return agrees && !forced();
#else
    return false;
#endif
}

template <>
bool useVectorArctan<DoublePrecisionMath>()
{
#if OPTIFIX_VECTOR_ATAN
    // Must come before the static: a thread at another precision could get other bits from the
    // library and fix a false verdict for the whole process.
    if (!x87RoundsLikeSse()) return false;
    // Decided by the first thread that rounds alike.
    static const bool agrees = vectorArctanAgreesWith(&runtimeAtan);
    return agrees && !forced();
#else
    return false;
#endif
}

// ArctanMap stores useVectorArctan's answer when constructed, so a change reaches only maps built
// later.
void forceLibraryArctan(bool force)
{
    libraryArctanForced.store(force, std::memory_order_relaxed);
}

}  // namespace optifix
