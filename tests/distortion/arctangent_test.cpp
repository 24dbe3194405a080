// The vector arctangent against the library's atanf, bit for bit. The map hands it
// t = r * k: every non-negative float and NaN of either sign can occur, so those are
// compared exhaustively, each argument in every path the vector arctangent has.
#include <gtest/gtest.h>

#include <gnu/libc-version.h>
#include <xmmintrin.h>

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
#include <vector>

#include "filters/distortion/arctangent.h"
#include "framework/numerics.h"
#include "support/guarded_buffer.h"

using namespace optifix;

#if OPTIFIX_VECTOR_ARCTAN

namespace {

float fromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float libraryAtan(float x)
{
    return optifix::SinglePrecisionMath::atan(x);
}

// The vector arctangent follows, and was compared with, the atanf of glibc 2.36
// (Debian 12). Another glibc may compute differently (2.41 brought a new atanf): there
// the check at first use decides, and the map calls the library when it fails.
bool isTheReplicatedLibrary()
{
    return std::strcmp(gnu_get_libc_version(), "2.36") == 0;
}

#define SKIP_UNLESS_REPLICATED_LIBRARY()                                          \
    if (!isTheReplicatedLibrary())                                                \
    GTEST_SKIP() << "glibc " << gnu_get_libc_version() << " is not the replicated atanf"

std::string hex(uint32_t bits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", bits);
    return text;
}

// Mismatches found by any thread: how many, and the first few arguments.
class Mismatches {
public:
    void add(uint32_t argument, float expected, float actual, const char* arrangement)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++count_ <= 8) {
            text_ += "\n  atan(" + hex(argument) + ") library " + hex(bitsOf(expected)) + ", vector " +
                     hex(bitsOf(actual)) + " (" + arrangement + ")";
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
// the machine (at least two).
template <class Block>
void onAllThreads(uint64_t begin, uint64_t end, uint64_t step, Block block)
{
    std::atomic<uint64_t> next{begin};
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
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

// Copies four runs of `run` floats each (a multiple of 4), one after the other in
// `runs`, into `out` in arrangement `a`.
void arrange(Arrangement a, const float* runs, uint32_t run, float* out)
{
    const size_t count = 4 * size_t(run);
    switch (a) {
    case Arrangement::RunAfterRun:
        std::memcpy(out, runs, count * sizeof(float));
        return;
    case Arrangement::AlternatingGroups:  // runs 0 and 1 in turn, then runs 2 and 3
        for (uint32_t r = 0; r < 4; ++r) {
            for (uint32_t n = 0; n < run; n += 4) {
                std::memcpy(out + (r / 2) * 2 * size_t(run) + 2 * size_t(n) + (r % 2) * 4,
                            runs + r * size_t(run) + n, 4 * sizeof(float));
            }
        }
        return;
    case Arrangement::Interleaved:  // a transposition, four by four
        for (uint32_t n = 0; n < run; n += 4) {
            __m128 r0 = _mm_loadu_ps(runs + n), r1 = _mm_loadu_ps(runs + run + n);
            __m128 r2 = _mm_loadu_ps(runs + 2 * size_t(run) + n), r3 = _mm_loadu_ps(runs + 3 * size_t(run) + n);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(out + 4 * size_t(n), r0);
            _mm_storeu_ps(out + 4 * size_t(n) + 4, r1);
            _mm_storeu_ps(out + 4 * size_t(n) + 8, r2);
            _mm_storeu_ps(out + 4 * size_t(n) + 12, r3);
        }
        return;
    }
}

// Compares the arguments of four runs of `run` patterns each (a multiple of 4), every
// `stride`-th from `starts`, in every arrangement, or run after run only.
void compareRuns(const uint32_t starts[4], uint32_t run, uint32_t stride, bool allArrangements,
                 Mismatches& mismatches)
{
    constexpr size_t kMaxRun = 1u << 12;
    // Per thread and reused: allocating for every block costs more than the comparison.
    thread_local std::vector<float> buffers(5 * 4 * kMaxRun);
    float* const arguments = buffers.data();
    float* const expected = arguments + 4 * kMaxRun;
    float* const arranged = expected + 4 * kMaxRun;
    float* const arrangedExpected = arranged + 4 * kMaxRun;
    float* const result = arrangedExpected + 4 * kMaxRun;
    const size_t count = 4 * size_t(run);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t n = 0; n < run; ++n) arguments[r * size_t(run) + n] = fromBits(starts[r] + n * stride);
    }
    for (size_t e = 0; e < count; ++e) expected[e] = libraryAtan(arguments[e]);
    for (Arrangement a : kArrangements) {
        if (a != Arrangement::RunAfterRun && !allArrangements) break;
        arrange(a, arguments, run, arranged);
        arrange(a, expected, run, arrangedExpected);
        vectorArctan(arranged, result, count);
        if (std::memcmp(result, arrangedExpected, count * sizeof(float)) == 0) continue;
        for (size_t e = 0; e < count; ++e) {
            if (bitsOf(result[e]) != bitsOf(arrangedExpected[e])) {
                mismatches.add(bitsOf(arranged[e]), arrangedExpected[e], result[e], nameOf(a));
            }
        }
    }
}

// Every `stride`-th bit pattern from `begin` below `end`, which are a multiple of four
// patterns apart; the four runs of each block come from the four quarters of the range.
void compareRange(uint64_t begin, uint64_t end, uint32_t stride, bool allArrangements,
                  Mismatches& mismatches)
{
    const uint64_t run = 1u << 12;  // at most kMaxRun
    const uint64_t quarter = (end - begin) / 4;
    onAllThreads(0, quarter, run * stride, [&](uint64_t offset) {
        uint32_t starts[4];
        for (uint32_t r = 0; r < 4; ++r) starts[r] = uint32_t(begin + r * quarter + offset);
        const uint64_t left = (quarter - offset + stride - 1) / stride;
        compareRuns(starts, uint32_t(std::min(run, left)) & ~3u, stride, allArrangements, mismatches);
    });
}

// Optimised builds compare every argument the map can pass; sanitizer and debug builds,
// many times slower, a dense sample.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kStride = 1;
#else
constexpr uint32_t kStride = 61;
#endif

TEST(VectorArctan, MatchesTheLibraryOnEveryNonNegativeFloatAndEveryNaN)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    Mismatches mismatches;
    // 0 ... +inf and the positive NaNs, 0x00000000 ... 0x7FFFFFFF, in quarters: the
    // first below 2^-29, the last from 2^25 on, so that alternating and interleaved
    // groups never share a level.
    compareRange(0, 0x80000000u, kStride, true, mismatches);
    // -inf and the negative NaNs, 0xFF800000 ... 0xFFFFFFFF: the processor's own invalid
    // operations give the NaN 0xFFC00000. Every group of them takes the path of every
    // lane.
    compareRange(0xFF800000u, 0x100000000u, 1, false, mismatches);
    EXPECT_EQ(mismatches.count(), 0u) << mismatches.text();
}

TEST(VectorArctan, MatchesTheLibraryOnNegativeArguments)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    // A factor below 0 gives negative arguments; a dense sample of them.
    Mismatches mismatches;
    compareRange(0x80000000u, 0xFF800000u, 509, true, mismatches);
    EXPECT_EQ(mismatches.count(), 0u) << mismatches.text();
}

// The library rounds every operation in the current mode, and so does the vector code.
TEST(VectorArctan, MatchesTheLibraryInEveryRoundingMode)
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
            compareRuns(starts, uint32_t(std::min<uint64_t>(run, left)) & ~3u, stride, true, mismatches);
            std::fesetround(FE_TONEAREST);
        });
        EXPECT_EQ(mismatches.count(), 0u) << m.name << mismatches.text();
    }
}

TEST(VectorArctan, HandlesEveryCountWithinItsArrays)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    for (size_t count = 0; count <= 19; ++count) {
        SCOPED_TRACE("count " + std::to_string(count));
        GuardedBuffer input(count * sizeof(float)), output(count * sizeof(float));
        float* x = input.as<float>();
        for (size_t n = 0; n < count; ++n) x[n] = 0.37f * float(n) + (n % 3 == 0 ? 5.0f : 0.0f);
        std::vector<float> expected(x, x + count);
        for (float& value : expected) value = libraryAtan(value);

        vectorArctan(x, output.as<float>(), count);
        for (size_t n = 0; n < count; ++n) EXPECT_EQ(bitsOf(output.as<float>()[n]), bitsOf(expected[n])) << n;
        vectorArctan(x, x, count);
        for (size_t n = 0; n < count; ++n) EXPECT_EQ(bitsOf(x[n]), bitsOf(expected[n])) << n;
        EXPECT_TRUE(input.intact() && output.intact());
    }
}

// The check at first use must notice a library that computes differently, even where
// it differs in one range only.
template <uint32_t from, uint32_t to>
float oneUlpOffBetween(float x)
{
    const float value = libraryAtan(x);
    const uint32_t bits = bitsOf(std::fabs(x));
    return bits >= from && bits < to ? fromBits(bitsOf(value) ^ 1u) : value;
}

float correctlyRounded(float x)
{
    return static_cast<float>(std::atan(static_cast<double>(x)));
}

TEST(ArctanGuard, AcceptsTheLinkedLibraryAndRejectsOthers)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    EXPECT_TRUE(vectorArctanAgreesWith(&libraryAtan));
    const struct {
        float (*atan)(float);
        const char* name;
    } others[] = {
        {&correctlyRounded, "double precision rounded to float"},
        {&oneUlpOffBetween<0x00000000, 0x31000000>, "below 2^-29"},
        {&oneUlpOffBetween<0x31000000, 0x3EE00000>, "level 0"},
        {&oneUlpOffBetween<0x3EE00000, 0x3F300000>, "level 1"},
        {&oneUlpOffBetween<0x3F300000, 0x3F980000>, "level 2"},
        {&oneUlpOffBetween<0x3F980000, 0x401C0000>, "level 3"},
        {&oneUlpOffBetween<0x401C0000, 0x4C000000>, "level 4"},
        {&oneUlpOffBetween<0x4C000000, 0x7F800001>, "from 2^25 to infinity"},
        {&oneUlpOffBetween<0x7F800001, 0x80000000>, "NaN payloads"},
    };
    for (const auto& other : others) EXPECT_FALSE(vectorArctanAgreesWith(other.atan)) << other.name;
}

TEST(ArctanGuard, UsesTheVectorArctanHereUnlessForcedOff)
{
    SKIP_UNLESS_REPLICATED_LIBRARY();
    EXPECT_TRUE(useVectorArctan());
    forceLibraryArctan(true);
    EXPECT_FALSE(useVectorArctan());
    forceLibraryArctan(false);
    EXPECT_TRUE(useVectorArctan());
}

}  // namespace

#endif  // OPTIFIX_VECTOR_ARCTAN
