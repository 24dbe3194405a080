// The vector arctangents against the libraries they replicate, bit for bit: glibc's
// atanf natively, msvcrt's atanf and atan under Wine. The map hands them t = r * k:
// every non-negative float and NaN of either sign can occur, so those are compared
// exhaustively, each argument in every path the vector arctangent has. The double
// arctangent is compared before its rounding to float, which implies the float bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#include <float.h>
#include <windows.h>
#else
#include <gnu/libc-version.h>
#endif

#include "filters/distortion/arctangent.h"
#include "framework/numerics.h"
#include "support/guarded_buffer.h"
#include "support/processor.h"
#include "support/x87_precision.h"

using namespace optifix;

#if OPTIFIX_VECTOR_ATANF || OPTIFIX_VECTOR_ATAN

namespace {

float fromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The bit pattern of a float or a double.
template <class T>
typename std::conditional<sizeof(T) == 4, uint32_t, uint64_t>::type bitsOf(T value)
{
    typename std::conditional<sizeof(T) == 4, uint32_t, uint64_t>::type bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The replicated libraries: glibc 2.36 (Debian 12), and Wine 8's msvcrt. Another
// version may compute differently (glibc 2.41 brought a new atanf, Microsoft's msvcrt
// has its own algorithms): there the check at first use decides, and the map calls the
// library when it fails.
#if defined(_WIN32)
std::string libraryVersion()
{
    using Version = const char* (*)();
    auto version = reinterpret_cast<Version>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
    return version ? std::string("Wine ") + version() : "Windows";
}
bool isTheReplicatedLibrary()
{
    return libraryVersion().rfind("Wine 8.", 0) == 0;
}
#else
std::string libraryVersion()
{
    return std::string("glibc ") + gnu_get_libc_version();
}
bool isTheReplicatedLibrary()
{
    return std::strcmp(gnu_get_libc_version(), "2.36") == 0;
}
#endif

#define SKIP_UNLESS_REPLICATED_LIBRARY() \
    if (!isTheReplicatedLibrary()) GTEST_SKIP() << libraryVersion() << " is not the replicated library"

// One replicated function: the vector arctangent's results and the library's. The
// single arctangent as dispatched (form -1), or one of its forms
// (floatArctanForms[form]), each compared alone.
template <int form = -1>
struct AtanfReplica {
    using Result = float;
    static void vector(const float* x, float* result, size_t count)
    {
#if OPTIFIX_VECTOR_ATANF
        if (form >= 0) return floatArctanForms[size_t(form)].inFloat(x, result, count);
#endif
        vectorArctan<SinglePrecisionMath>(x, result, count);
    }
    static float library(float x) { return SinglePrecisionMath::atan(x); }
    // Rounded to float, as the map takes them.
    static void inFloat(const float* x, float* result, size_t count) { vector(x, result, count); }
    // Where the algorithm's tiny and huge ranges begin (bit patterns of |x|).
#if defined(_WIN32)
    static constexpr uint32_t tinyLimit = 0x39800000, hugeFrom = 0x4C800000;
#else
    static constexpr uint32_t tinyLimit = 0x31000000, hugeFrom = 0x4C000000;
#endif
};

#if OPTIFIX_VECTOR_ATAN
// One form of the double arctangent (doubleArctanForms[form]): each is compared alone.
template <int form>
struct AtanReplica {
    using Result = double;
    static const DoubleArctanForm& vectorForm() { return doubleArctanForms[form]; }
    static void vector(const float* x, double* result, size_t count) { vectorForm().inDouble(x, result, count); }
    static double library(float x) { return std::atan(static_cast<double>(x)); }
    static void inFloat(const float* x, float* result, size_t count) { vectorForm().inFloat(x, result, count); }
    static constexpr uint32_t tinyLimit = 0x32000000, hugeFrom = 0x60800000;
};
using DispatchedAtan = AtanReplica<0>;  // what the check at first use compares, limits alike
#endif

template <class T>
std::string hex(T value)
{
    char text[24];
    if (sizeof value == 4) {
        std::snprintf(text, sizeof text, "0x%08X", unsigned(bitsOf(value)));
    } else {
        std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bitsOf(value)));
    }
    return text;
}

// Mismatches found by any thread: how many, and the first few arguments.
class Mismatches {
public:
    template <class Result>
    void add(float argument, Result expected, Result actual, const char* arrangement)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++count_ <= 8) {
            text_ += "\n  atan(" + hex(argument) + ") library " + hex(expected) + ", vector " + hex(actual) +
                     " (" + arrangement + ")";
        }
    }
    uint64_t count() const { return count_; }
    const std::string& text() const { return text_; }

private:
    std::mutex mutex_;
    uint64_t count_ = 0;
    std::string text_;
};

// Runs `block(first)` for first = begin, begin + step, ... below end on every thread of
// the machine (at least two), each at the x87 precision of a host's threads.
template <class Block>
void onAllThreads(uint64_t begin, uint64_t end, uint64_t step, Block block)
{
    std::atomic<uint64_t> next{begin};
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            X87AtDoublePrecision precision;
            for (uint64_t first; (first = next.fetch_add(step)) < end;) block(first);
        });
    }
    for (std::thread& thread : pool) thread.join();
}

// The arrangements of a block's four runs in which the vector arctangent sees them. It
// takes two groups of four at a time and has three paths: both groups at one level,
// one group at one level, and every lane at its own level. Run after run, a group and
// its pair hold neighbours, which nearly always share a level (as in a map); groups of
// four taken from two runs in turn share a level each, but pairs do not; one argument
// of every run in each group gives every lane its own level.
enum class Arrangement { RunAfterRun, AlternatingGroups, Interleaved };
constexpr Arrangement kArrangements[] = {Arrangement::RunAfterRun, Arrangement::AlternatingGroups,
                                         Arrangement::Interleaved};

const char* nameOf(Arrangement a)
{
    return a == Arrangement::RunAfterRun ? "run after run"
           : a == Arrangement::AlternatingGroups ? "alternating groups"
                                                 : "interleaved";
}

// Copies four runs of `run` values each (a multiple of 4), one after the other in
// `runs`, into `out` in arrangement `a`.
template <class T>
void arrange(Arrangement a, const T* runs, uint32_t run, T* out)
{
    const size_t count = 4 * size_t(run);
    switch (a) {
    case Arrangement::RunAfterRun:
        std::copy(runs, runs + count, out);
        return;
    case Arrangement::AlternatingGroups:  // runs 0 and 1 in turn, then runs 2 and 3
        for (uint32_t r = 0; r < 4; ++r) {
            for (uint32_t n = 0; n < run; n += 4) {
                std::copy(runs + r * size_t(run) + n, runs + r * size_t(run) + n + 4,
                          out + (r / 2) * 2 * size_t(run) + 2 * size_t(n) + (r % 2) * 4);
            }
        }
        return;
    case Arrangement::Interleaved:  // a transposition, four by four
        for (uint32_t n = 0; n < run; ++n) {
            for (uint32_t r = 0; r < 4; ++r) out[4 * size_t(n) + r] = runs[r * size_t(run) + n];
        }
        return;
    }
}

// Compares the arguments of four runs of `run` patterns each (a multiple of 4), every
// `stride`-th from `starts`, in every arrangement, or run after run only.
template <class Replica>
void compareRuns(const uint32_t starts[4], uint32_t run, uint32_t stride, bool allArrangements,
                 Mismatches& mismatches)
{
    using Result = typename Replica::Result;
    constexpr size_t kMaxRun = 1u << 12;
    // Per thread and reused: allocating for every block costs more than the comparison.
    thread_local std::vector<float> argumentBuffers(2 * 4 * kMaxRun);
    thread_local std::vector<Result> resultBuffers(3 * 4 * kMaxRun);
    float* const arguments = argumentBuffers.data();
    float* const arranged = arguments + 4 * kMaxRun;
    Result* const expected = resultBuffers.data();
    Result* const arrangedExpected = expected + 4 * kMaxRun;
    Result* const result = arrangedExpected + 4 * kMaxRun;
    const size_t count = 4 * size_t(run);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t n = 0; n < run; ++n) arguments[r * size_t(run) + n] = fromBits(starts[r] + n * stride);
    }
    for (size_t e = 0; e < count; ++e) expected[e] = Replica::library(arguments[e]);
    for (Arrangement a : kArrangements) {
        if (a != Arrangement::RunAfterRun && !allArrangements) break;
        arrange(a, arguments, run, arranged);
        arrange(a, expected, run, arrangedExpected);
        Replica::vector(arranged, result, count);
        if (std::memcmp(result, arrangedExpected, count * sizeof(Result)) == 0) continue;
        for (size_t e = 0; e < count; ++e) {
            if (bitsOf(result[e]) != bitsOf(arrangedExpected[e])) {
                mismatches.add(arranged[e], arrangedExpected[e], result[e], nameOf(a));
            }
        }
    }
}

// Every `stride`-th bit pattern from `begin` below `end`, which are a multiple of four
// patterns apart; the four runs of each block come from the four quarters of the range.
template <class Replica>
void compareRange(uint64_t begin, uint64_t end, uint32_t stride, bool allArrangements,
                  Mismatches& mismatches)
{
    const uint64_t run = 1u << 12;  // at most kMaxRun
    const uint64_t quarter = (end - begin) / 4;
    onAllThreads(0, quarter, run * stride, [&](uint64_t offset) {
        uint32_t starts[4];
        for (uint32_t r = 0; r < 4; ++r) starts[r] = uint32_t(begin + r * quarter + offset);
        const uint64_t left = (quarter - offset + stride - 1) / stride;
        compareRuns<Replica>(starts, uint32_t(std::min(run, left)) & ~3u, stride, allArrangements, mismatches);
    });
}

// Optimised builds compare every argument the map can pass (under Wine, on all cores,
// about 110 s of processor time for the 32-bit runtime's atan); sanitizer and debug
// builds, many times slower, a dense sample.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kStride = 1;
#else
constexpr uint32_t kStride = 61;
#endif

// Whether this processor runs the replica's form.
template <class Replica>
bool runsHere()
{
    return true;
}

#if OPTIFIX_VECTOR_ATANF
template <>
bool runsHere<AtanfReplica<1>>()
{
    if (processorFeatures() & CPU_AVX512F) return true;
    std::printf("skipped: the processor lacks what the %s form needs\n", floatArctanForms[1].isa);
    return false;
}
#endif

#if OPTIFIX_VECTOR_ATAN
template <>
bool runsHere<AtanReplica<1>>()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

template <>
bool runsHere<AtanReplica<2>>()
{
    if (processorFeatures() & CPU_AVX512F) return true;
    std::printf("skipped: the processor lacks what the %s form needs\n", doubleArctanForms[2].isa);
    return false;
}
#endif

template <class Replica>
class VectorArctan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!runsHere<Replica>()) GTEST_SKIP() << "the processor lacks what the form needs";
    }
    X87AtDoublePrecision precision_;
};

// The 64-bit files have the single-precision arctangent, the 32-bit Windows file the
// double one in two forms.
#if OPTIFIX_VECTOR_ATANF
using ReplicasHere = ::testing::Types<AtanfReplica<0>, AtanfReplica<1>>;
#else
using ReplicasHere = ::testing::Types<AtanReplica<0>, AtanReplica<1>, AtanReplica<2>>;
#endif

class ReplicaName {
public:
    template <class T>
    static std::string GetName(int)
    {
#if OPTIFIX_VECTOR_ATANF
        if (std::is_same<T, AtanfReplica<1>>::value) return std::string("atanf_") + floatArctanForms[1].isa;
        return std::string("atanf_") + floatArctanForms[0].isa;
#elif OPTIFIX_VECTOR_ATAN
        if (std::is_same<T, AtanReplica<1>>::value) return std::string("atan_") + doubleArctanForms[1].isa;
        if (std::is_same<T, AtanReplica<2>>::value) return std::string("atan_") + doubleArctanForms[2].isa;
        return std::string("atan_") + doubleArctanForms[0].isa;
#else
        return "atan";
#endif
    }
};

TYPED_TEST_SUITE(VectorArctan, ReplicasHere, ReplicaName);

TYPED_TEST(VectorArctan, MatchesTheLibraryOnEveryNonNegativeFloatAndEveryNaN)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    Mismatches mismatches;
    // 0 ... +inf and the positive NaNs, 0x00000000 ... 0x7FFFFFFF, in quarters: the
    // first below every tiny limit, the last above every huge one, so that alternating
    // and interleaved groups never share a level.
    compareRange<TypeParam>(0, 0x80000000u, kStride, true, mismatches);
    // -inf and the negative NaNs, 0xFF800000 ... 0xFFFFFFFF: the processor's own invalid
    // operations give the NaN 0xFFC00000. Every group of them takes the path of every
    // lane.
    compareRange<TypeParam>(0xFF800000u, 0x100000000u, 1, false, mismatches);
    EXPECT_EQ(mismatches.count(), 0u) << mismatches.text();
}

TYPED_TEST(VectorArctan, MatchesTheLibraryOnNegativeArguments)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    // A factor below 0 gives negative arguments; a dense sample of them.
    Mismatches mismatches;
    compareRange<TypeParam>(0x80000000u, 0xFF800000u, 509, true, mismatches);
    EXPECT_EQ(mismatches.count(), 0u) << mismatches.text();
}

// The library rounds every operation in the current mode, and so does the vector code.
TYPED_TEST(VectorArctan, MatchesTheLibraryInEveryRoundingMode)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    const struct {
        int mode;
        const char* name;
    } modes[] = {{FE_UPWARD, "upward"}, {FE_DOWNWARD, "downward"}, {FE_TOWARDZERO, "toward zero"}};
    for (const auto& m : modes) {
        Mismatches mismatches;
        // Threads start in the default mode, so each one sets the mode itself.
        const uint32_t run = 1u << 12, stride = 997;
        const uint64_t quarter = uint64_t(1) << 30;
        onAllThreads(0, quarter, uint64_t(run) * stride, [&](uint64_t offset) {
            if (std::fesetround(m.mode) != 0) {
                ADD_FAILURE() << "cannot round " << m.name;
                return;
            }
            uint32_t starts[4];
            for (uint32_t r = 0; r < 4; ++r) starts[r] = uint32_t(r * quarter + offset);
            const uint64_t left = (quarter - offset + stride - 1) / stride;
            compareRuns<TypeParam>(starts, uint32_t(std::min<uint64_t>(run, left)) & ~3u, stride, true,
                                   mismatches);
            std::fesetround(FE_TONEAREST);
        });
        EXPECT_EQ(mismatches.count(), 0u) << m.name << mismatches.text();
    }
}

TYPED_TEST(VectorArctan, HandlesEveryCountWithinItsArrays)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    using Result = typename TypeParam::Result;
    for (size_t count = 0; count <= 19; ++count) {
        SCOPED_TRACE("count " + std::to_string(count));
        GuardedBuffer input(count * sizeof(float)), output(count * sizeof(Result));
        float* x = input.as<float>();
        for (size_t n = 0; n < count; ++n) x[n] = 0.37f * float(n) + (n % 3 == 0 ? 5.0f : 0.0f);
        std::vector<Result> expected(count);
        for (size_t n = 0; n < count; ++n) expected[n] = TypeParam::library(x[n]);

        TypeParam::vector(x, output.as<Result>(), count);
        for (size_t n = 0; n < count; ++n) EXPECT_EQ(bitsOf(output.as<Result>()[n]), bitsOf(expected[n])) << n;
        EXPECT_TRUE(input.intact() && output.intact());
    }
}

// In place, as the map calls it, and rounded to float where the library is double.
TYPED_TEST(VectorArctan, GivesThePolicysFloatsInPlace)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    using Math = typename std::conditional<std::is_same<typename TypeParam::Result, float>::value,
                                           SinglePrecisionMath, DoublePrecisionMath>::type;
    std::vector<float> x(203);
    for (size_t n = 0; n < x.size(); ++n) x[n] = fromBits(0x3D000000u + uint32_t(n) * 0x137531u);
    std::vector<float> expected(x.size());
    for (size_t n = 0; n < x.size(); ++n) expected[n] = Math::atan(x[n]);
    TypeParam::inFloat(x.data(), x.data(), x.size());
    for (size_t n = 0; n < x.size(); ++n) EXPECT_EQ(bitsOf(x[n]), bitsOf(expected[n])) << n;
}

// The check at first use must notice a library that computes differently, even where
// it differs in one range only.
template <class Replica, uint32_t from, uint32_t to>
typename Replica::Result oneUlpOffBetween(typename Replica::Result x)
{
    const float argument = static_cast<float>(x);
    const auto value = Replica::library(argument);
    const uint32_t bits = bitsOf(std::fabs(argument));
    if (bits < from || bits >= to) return value;
    auto changed = bitsOf(value) ^ 1u;
    typename Replica::Result result;
    std::memcpy(&result, &changed, sizeof result);
    return result;
}

template <class Replica>
struct Others {
    using Result = typename Replica::Result;
    using Function = Result (*)(Result);
    struct Other {
        Function atan;
        const char* name;
    };
    static std::vector<Other> list()
    {
        return {
            {&oneUlpOffBetween<Replica, 0x00000000, Replica::tinyLimit>, "tiny"},
            {&oneUlpOffBetween<Replica, Replica::tinyLimit, 0x3EE00000>, "level 0"},
            {&oneUlpOffBetween<Replica, 0x3EE00000, 0x3F300000>, "level 1"},
            {&oneUlpOffBetween<Replica, 0x3F300000, 0x3F980000>, "level 2"},
            {&oneUlpOffBetween<Replica, 0x3F980000, 0x401C0000>, "level 3"},
            {&oneUlpOffBetween<Replica, 0x401C0000, Replica::hugeFrom>, "level 4"},
            {&oneUlpOffBetween<Replica, Replica::hugeFrom, 0x7F800001>, "huge to infinity"},
            {&oneUlpOffBetween<Replica, 0x7F800001, 0x80000000>, "NaN payloads"},
        };
    }
};

#if OPTIFIX_VECTOR_ATANF
float correctlyRounded(float x)
{
    return static_cast<float>(std::atan(static_cast<double>(x)));
}

TEST(ArctanGuard, AcceptsTheLinkedAtanfAndRejectsOthers)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    EXPECT_TRUE(vectorArctanAgreesWith(&AtanfReplica<>::library));
    EXPECT_FALSE(vectorArctanAgreesWith(&correctlyRounded)) << "double precision rounded to float";
    for (const auto& other : Others<AtanfReplica<>>::list()) {
        EXPECT_FALSE(vectorArctanAgreesWith(other.atan)) << other.name;
    }
}
#endif

#if OPTIFIX_VECTOR_ATAN
double runtimeAtan(double x)
{
    return std::atan(x);
}

// The x87 unit's own arctangent, rounded from extended to double precision: another
// accurate library, which agrees with the runtime's on nearly every float once both
// are rounded to float.
double x87Arctangent(double x)
{
    return static_cast<double>(std::atan(static_cast<long double>(x)));
}

TEST(ArctanGuard, AcceptsTheLinkedAtanAndRejectsOthers)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    X87AtDoublePrecision precision;
    EXPECT_TRUE(vectorArctanAgreesWith(&runtimeAtan));
    EXPECT_FALSE(vectorArctanAgreesWith(&x87Arctangent)) << "fpatan rounded to double";
    for (const auto& other : Others<DispatchedAtan>::list()) {
        EXPECT_FALSE(vectorArctanAgreesWith(other.atan)) << other.name;
    }
}

// At extended precision the runtime's atan rounds differently; the map then keeps the
// library's bits, and takes the vector arctangent again once the thread is back.
TEST(ArctanGuard, UsesTheDoubleVectorArctanOnlyWhileTheX87RoundsLikeSse)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    const uint16_t saved = x87Control();
    const uint16_t atDouble = uint16_t((saved & ~kX87Precision & ~kX87Rounding) | kX87Double);
    setX87Control(uint16_t(atDouble | kX87Extended));
    EXPECT_FALSE(x87RoundsLikeSse());
    EXPECT_FALSE(useVectorArctan<DoublePrecisionMath>());
    setX87Control(atDouble);
    EXPECT_TRUE(x87RoundsLikeSse());
    EXPECT_TRUE(useVectorArctan<DoublePrecisionMath>());
    setX87Control(uint16_t(atDouble | kX87Upward));  // the x87 unit alone rounds upward
    EXPECT_FALSE(x87RoundsLikeSse());
    EXPECT_FALSE(useVectorArctan<DoublePrecisionMath>());
    setX87Control(saved);
}
#endif

TYPED_TEST(VectorArctan, IsUsedHereUnlessForcedOff)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    using Math = typename std::conditional<std::is_same<typename TypeParam::Result, float>::value,
                                           SinglePrecisionMath, DoublePrecisionMath>::type;
    EXPECT_TRUE(useVectorArctan<Math>());
    forceLibraryArctan(true);
    EXPECT_FALSE(useVectorArctan<Math>());
    forceLibraryArctan(false);
    EXPECT_TRUE(useVectorArctan<Math>());
}

}  // namespace

#endif  // OPTIFIX_VECTOR_ATANF || OPTIFIX_VECTOR_ATAN
