#include "filters/distortion/arctangent.h"

#include <atomic>

#if OPTIFIX_VECTOR_ARCTAN

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/numerics.h"
#endif

namespace optifix {

#if OPTIFIX_VECTOR_ARCTAN

namespace {

// glibc's atanf (fdlibm's s_atanf.c, as objdump shows it in Debian 12's libm) sorts |x|
// by its bit pattern into ranges, reduces the argument by a quotient in four of them,
// and evaluates a polynomial in the reduced argument y, with z = y * y:
//
//   |x| below 2^-29      x
//   level 0, < 0.4375    y = x:                              x - y * (s1 + s2)
//   level 1, < 0.6875    y = (2|x| - 1) / (|x| + 2):         around atan(0.5)
//   level 2, < 1.1875    y = (|x| - 1) / (|x| + 1):          around atan(1)
//   level 3, < 2.4375    y = (|x| - 1.5) / (|x| * 1.5 + 1):  around atan(1.5)
//   level 4, < 2^25      y = -1 / |x|:                       around atan(inf)
//   above                atan(inf) as hi + lo; NaN gives x + x
//
// where levels 1 to 4 give hi - ((y * (s1 + s2) - lo) - y) with the sign of x, atan(c)
// being hi + lo, and s1 and s2 are the parts of the polynomial in odd and even powers of
// z. All of it in single precision without fused multiply-add. The code below performs
// the library's operations on the same operands in the same order, so that every lane
// rounds where the library rounds. The constants are fdlibm's (Copyright (C) 1993 by
// Sun Microsystems, Inc., freely distributable), as the library holds them.

inline __m128 select(__m128 mask, __m128 ifSet, __m128 ifClear)
{
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

// Bit patterns of |x| at the top of levels 0 to 4.
constexpr int32_t kLevelTop[5] = {0x3EDFFFFF, 0x3F2FFFFF, 0x3F97FFFF, 0x401BFFFF, 0x4BFFFFFF};
constexpr int32_t kTinyLimit = 0x31000000;  // 2^-29

// The constants in all four lanes. GCC 12 materialises each use of a constant vector
// with a scalar load and a shuffle; built once per call of vectorArctan and hidden from
// the optimiser, they are used from registers or as memory operands instead.
struct ArctanConstants {
    __m128 absMask, one, two, oneAndHalf, minusOne;
    __m128 odd[6];   // fdlibm's aT[0], aT[2] ... aT[10]: s1 = z * (aT[0] + w * (aT[2] + ...))
    __m128 even[5];  // aT[1], aT[3] ... aT[9]: s2 = w * (aT[1] + w * (aT[3] + ...)), w = z * z
    __m128 hi[4], lo[4];  // atan(0.5), atan(1), atan(1.5), atan(inf) as hi + lo
    __m128i levelTop[5];
    __m128i tinyLimit, infinityBits;
    __m128i rangeBelow[6];  // 16-bit: the top halves of the range limits, less 1

    ArctanConstants()
    {
        const float oddCoefficients[6] = {
            0x1.555556p-2f,  //  3.3333334327e-01
            0x1.24924ap-3f,  //  1.4285714924e-01
            0x1.745cdcp-4f,  //  9.0908870101e-02
            0x1.10d66ap-4f,  //  6.6610731184e-02
            0x1.97b4b2p-5f,  //  4.9768779427e-02
            0x1.0ad3aep-6f,  //  1.6285819933e-02
        };
        const float evenCoefficients[5] = {
            -0x1.99999ap-3f,  // -2.0000000298e-01
            -0x1.c71c70p-4f,  // -1.1111110449e-01
            -0x1.3b0f2ap-4f,  // -7.6918758452e-02
            -0x1.dde2d6p-5f,  // -5.8335702866e-02
            -0x1.2b4442p-5f,  // -3.6531571299e-02
        };
        const float his[4] = {0x1.dac670p-2f, 0x1.921fb4p-1f, 0x1.f730bcp-1f, 0x1.921fb4p+0f};
        const float los[4] = {0x1.586ed2p-28f, 0x1.4442d0p-25f, 0x1.281f68p-25f, 0x1.4442d0p-24f};
        absMask = opaque(_mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        one = opaque(_mm_set1_ps(1.0f));
        two = opaque(_mm_set1_ps(2.0f));
        oneAndHalf = opaque(_mm_set1_ps(1.5f));
        minusOne = opaque(_mm_set1_ps(-1.0f));
        for (int i = 0; i < 6; ++i) odd[i] = opaque(_mm_set1_ps(oddCoefficients[i]));
        for (int i = 0; i < 5; ++i) even[i] = opaque(_mm_set1_ps(evenCoefficients[i]));
        for (int i = 0; i < 4; ++i) {
            hi[i] = opaque(_mm_set1_ps(his[i]));
            lo[i] = opaque(_mm_set1_ps(los[i]));
        }
        for (int i = 0; i < 5; ++i) levelTop[i] = opaque(_mm_set1_epi32(kLevelTop[i]));
        tinyLimit = opaque(_mm_set1_epi32(kTinyLimit));
        infinityBits = opaque(_mm_set1_epi32(0x7F800000));
        rangeBelow[0] = opaque(_mm_set1_epi16(int16_t((kTinyLimit >> 16) - 1)));
        for (int i = 0; i < 5; ++i) rangeBelow[i + 1] = opaque(_mm_set1_epi16(int16_t(kLevelTop[i] >> 16)));
    }

    template <class V>
    static V opaque(V v)
    {
        __asm__("" : "+x"(v));
        return v;
    }
};

// The polynomial and the final steps of one level for N groups of four lanes that are
// all at that level, each operation on all groups before the next: the chain of
// dependent operations of one group is long, and the processor overlaps independent
// chains best when their operations are close together.
template <int level, int N>
__attribute__((always_inline)) inline void arctanAtLevel(__m128 (&x)[N], const ArctanConstants& k)
{
    __m128 y[N], z[N], w[N], s1[N], s2[N];
#pragma GCC unroll 4
    for (int g = 0; g < N; ++g) {
        const __m128 ax = _mm_and_ps(x[g], k.absMask);
        if (level == 0) {
            y[g] = x[g];
        } else if (level == 1) {
            y[g] = _mm_div_ps(_mm_sub_ps(_mm_add_ps(ax, ax), k.one), _mm_add_ps(ax, k.two));
        } else if (level == 2) {
            y[g] = _mm_div_ps(_mm_sub_ps(ax, k.one), _mm_add_ps(ax, k.one));
        } else if (level == 3) {
            y[g] = _mm_div_ps(_mm_sub_ps(ax, k.oneAndHalf),
                              _mm_add_ps(_mm_mul_ps(ax, k.oneAndHalf), k.one));
        } else {
            y[g] = _mm_div_ps(k.minusOne, ax);
        }
        z[g] = _mm_mul_ps(y[g], y[g]);
    }
#pragma GCC unroll 4
    for (int g = 0; g < N; ++g) {
        w[g] = _mm_mul_ps(z[g], z[g]);
        s1[g] = _mm_mul_ps(k.odd[5], w[g]);
        s2[g] = _mm_mul_ps(k.even[4], w[g]);
    }
    for (int i = 4; i >= 1; --i) {
#pragma GCC unroll 4
        for (int g = 0; g < N; ++g) {
            s1[g] = _mm_mul_ps(_mm_add_ps(s1[g], k.odd[i]), w[g]);
            s2[g] = _mm_mul_ps(_mm_add_ps(s2[g], k.even[i - 1]), w[g]);
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < N; ++g) {
        s1[g] = _mm_mul_ps(_mm_add_ps(s1[g], k.odd[0]), z[g]);
        const __m128 p = _mm_mul_ps(_mm_add_ps(s1[g], s2[g]), y[g]);
        if (level == 0) {
            x[g] = _mm_sub_ps(x[g], p);
        } else {
            const __m128 atan =
                _mm_sub_ps(k.hi[level - 1], _mm_sub_ps(_mm_sub_ps(p, k.lo[level - 1]), y[g]));
            x[g] = _mm_xor_ps(atan, _mm_andnot_ps(k.absMask, x[g]));
        }
    }
}

// Any four lanes: every lane takes every path and keeps its own result. Lanes that the
// library answers without the polynomial (below 2^-29, from 2^25 on, NaN) compute on 0
// instead of their argument: products far below the smallest normal float would take
// the processor's slow path for subnormal results.
__m128 arctanOfAnyLanes(__m128 x, const ArctanConstants& k)
{
    const __m128i argumentBits = _mm_castps_si128(_mm_and_ps(x, k.absMask));
    const __m128 tiny = _mm_castsi128_ps(_mm_cmpgt_epi32(k.tinyLimit, argumentBits));
    const __m128 huge = _mm_castsi128_ps(_mm_cmpgt_epi32(argumentBits, k.levelTop[4]));
    const __m128 isNaN = _mm_castsi128_ps(_mm_cmpgt_epi32(argumentBits, k.infinityBits));
    const __m128 sign = _mm_andnot_ps(k.absMask, x);
    const __m128 xr = _mm_andnot_ps(_mm_or_ps(tiny, huge), x);

    const __m128 ax = _mm_and_ps(xr, k.absMask);
    const __m128i absBits = _mm_castps_si128(ax);
    const __m128 atLeast1 = _mm_castsi128_ps(_mm_cmpgt_epi32(absBits, k.levelTop[0]));
    const __m128 atLeast2 = _mm_castsi128_ps(_mm_cmpgt_epi32(absBits, k.levelTop[1]));
    const __m128 atLeast3 = _mm_castsi128_ps(_mm_cmpgt_epi32(absBits, k.levelTop[2]));
    const __m128 atLeast4 = _mm_castsi128_ps(_mm_cmpgt_epi32(absBits, k.levelTop[3]));
    const __m128 level1 = _mm_andnot_ps(atLeast2, atLeast1);
    const __m128 level2 = _mm_andnot_ps(atLeast3, atLeast2);
    const __m128 level3 = _mm_andnot_ps(atLeast4, atLeast3);

    // The reductions as one quotient (v * m - c) / (|x| * c + m), by level
    //   0: (x * 1 - 0) / (|x| * 0 + 1)        = x, sign included
    //   1: (|x| * 2 - 1) / (|x| * 1 + 2)
    //   2: (|x| * 1 - 1) / (|x| * 1 + 1)
    //   3: (|x| * 1 - 1.5) / (|x| * 1.5 + 1)
    //   4: (|x| * 0 - 1) / (|x| * 1 + 0)      = -1 / |x|
    // Products by 0, 1 and 2 and sums with 0 are exact (|x| * 2 is |x| + |x|), so each
    // level rounds where the library does.
    const __m128 m = _mm_andnot_ps(atLeast4, select(level1, k.two, k.one));
    const __m128 c = _mm_and_ps(atLeast1, select(level3, k.oneAndHalf, k.one));
    const __m128 v = _mm_andnot_ps(_mm_and_ps(atLeast1, sign), xr);
    const __m128 y = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(v, m), c), _mm_add_ps(_mm_mul_ps(ax, c), m));

    const __m128 z = _mm_mul_ps(y, y);
    const __m128 w = _mm_mul_ps(z, z);
    __m128 s1 = _mm_mul_ps(k.odd[5], w);
    __m128 s2 = _mm_mul_ps(k.even[4], w);
    for (int i = 4; i >= 1; --i) {
        s1 = _mm_mul_ps(_mm_add_ps(s1, k.odd[i]), w);
        s2 = _mm_mul_ps(_mm_add_ps(s2, k.even[i - 1]), w);
    }
    s1 = _mm_mul_ps(_mm_add_ps(s1, k.odd[0]), z);
    const __m128 p = _mm_mul_ps(_mm_add_ps(s1, s2), y);

    const __m128 hi = _mm_or_ps(_mm_or_ps(_mm_and_ps(level1, k.hi[0]), _mm_and_ps(level2, k.hi[1])),
                                _mm_or_ps(_mm_and_ps(level3, k.hi[2]), _mm_and_ps(atLeast4, k.hi[3])));
    const __m128 lo = _mm_or_ps(_mm_or_ps(_mm_and_ps(level1, k.lo[0]), _mm_and_ps(level2, k.lo[1])),
                                _mm_or_ps(_mm_and_ps(level3, k.lo[2]), _mm_and_ps(atLeast4, k.lo[3])));
    const __m128 reduced = _mm_xor_ps(_mm_sub_ps(hi, _mm_sub_ps(_mm_sub_ps(p, lo), y)), sign);
    __m128 result = select(atLeast1, reduced, _mm_sub_ps(y, p));

    // Below 2^-29: x. From 2^25 on: +-hi + +-lo, which is the library's hi + lo and
    // -hi - lo. NaN: x + x.
    result = select(tiny, x, result);
    result = select(huge, _mm_add_ps(_mm_or_ps(k.hi[3], sign), _mm_or_ps(k.lo[3], sign)), result);
    return select(isNaN, _mm_add_ps(x, x), result);
}

// What all four lanes share: a level 0 to 4, or one of these, or nothing (-1).
constexpr int kAllTiny = 5;  // all below 2^-29
constexpr int kAllHuge = 6;  // all from 2^25 to infinity

// The range limits are multiples of 2^16 as bit patterns: the top half of the bits of
// |x| tells a lane's range (all but NaN from infinity), and two groups' top halves fit
// in one register of 16-bit lanes.
static_assert((kTinyLimit & 0xFFFF) == 0, "range limits on whole multiples of 2^16");
static_assert((kLevelTop[0] & 0xFFFF) == 0xFFFF && (kLevelTop[1] & 0xFFFF) == 0xFFFF &&
                  (kLevelTop[2] & 0xFFFF) == 0xFFFF && (kLevelTop[3] & 0xFFFF) == 0xFFFF &&
                  (kLevelTop[4] & 0xFFFF) == 0xFFFF,
              "range limits on whole multiples of 2^16");

// What all lanes of N (one or two) groups share. Neighbouring pixels of a map have
// nearly equal arguments, so that nearly all groups, and pairs of them, share a level.
template <int N>
__attribute__((always_inline)) inline int sharedLevel(const __m128 (&x)[N], const ArctanConstants& k)
{
    static_assert(N == 1 || N == 2, "one or two groups");
    __m128i absBits[N];
    for (int g = 0; g < N; ++g) absBits[g] = _mm_castps_si128(_mm_and_ps(x[g], k.absMask));
    const __m128i top = _mm_packs_epi32(_mm_srli_epi32(absBits[0], 16), _mm_srli_epi32(absBits[N - 1], 16));
    // Minus the number of limits at or below each lane: 0 below 2^-29, -1 ... -5 for
    // levels 0 ... 4, -6 from 2^25 on.
    __m128i range = _mm_cmpgt_epi16(top, k.rangeBelow[0]);
    for (int i = 1; i < 6; ++i) range = _mm_add_epi16(range, _mm_cmpgt_epi16(top, k.rangeBelow[i]));
    const __m128i first = _mm_shuffle_epi32(_mm_shufflelo_epi16(range, 0), 0);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(range, first)) != 0xFFFF) return -1;
    const int shared = -static_cast<int16_t>(_mm_cvtsi128_si32(range));
    if (shared == 0) return kAllTiny;
    if (shared <= 5) return shared - 1;
    __m128i isNaN = _mm_setzero_si128();
    for (int g = 0; g < N; ++g) isNaN = _mm_or_si128(isNaN, _mm_cmpgt_epi32(absBits[g], k.infinityBits));
    return _mm_movemask_epi8(isNaN) == 0 ? kAllHuge : -1;
}

// N groups of four lanes that share `level`.
template <int N>
__attribute__((always_inline)) inline void arctanOfGroups(__m128 (&x)[N], int level,
                                                          const ArctanConstants& k)
{
    switch (level) {
    case 0: return arctanAtLevel<0>(x, k);
    case 1: return arctanAtLevel<1>(x, k);
    case 2: return arctanAtLevel<2>(x, k);
    case 3: return arctanAtLevel<3>(x, k);
    case 4: return arctanAtLevel<4>(x, k);
    case kAllTiny: return;  // x itself
    case kAllHuge:
        for (int g = 0; g < N; ++g) {
            const __m128 sign = _mm_andnot_ps(k.absMask, x[g]);
            x[g] = _mm_add_ps(_mm_or_ps(k.hi[3], sign), _mm_or_ps(k.lo[3], sign));
        }
        return;
    default:
        for (int g = 0; g < N; ++g) x[g] = arctanOfAnyLanes(x[g], k);
    }
}

// A few thousand arguments: 16 bit patterns in every binade of the non-negative floats,
// the map's usual arguments 0 ... 8 in steps of 1/256, both sides of every range limit
// of the algorithm, negative values, infinities and NaN.
std::vector<float> guardArguments()
{
    std::vector<float> arguments;
    auto fromBits = [&](uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        arguments.push_back(value);
    };
    for (uint32_t b = 0; b < 0x7F800000u; b += 0x80000u) fromBits(b + ((0x1357u * (b >> 19)) & 0x7FFFFu));
    for (int i = 0; i <= 8 * 256; ++i) arguments.push_back(static_cast<float>(i) / 256.0f);
    const uint32_t limits[] = {0x00800000u, 0x31000000u, 0x3EE00000u, 0x3F300000u, 0x3F980000u,
                               0x401C0000u, 0x4C000000u, 0x7F800000u};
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

}  // namespace

void vectorArctan(const float* x, float* result, size_t count)
{
    const ArctanConstants k;
    size_t n = 0;
    // Two groups at a time, interleaved where they share a level.
    for (; n + 8 <= count; n += 8) {
        __m128 pair[2] = {_mm_loadu_ps(x + n), _mm_loadu_ps(x + n + 4)};
        const int level = sharedLevel(pair, k);
        if (level >= 0) {
            arctanOfGroups(pair, level, k);
        } else {
            for (__m128& group : pair) {
                __m128 one[1] = {group};
                arctanOfGroups(one, sharedLevel(one, k), k);
                group = one[0];
            }
        }
        _mm_storeu_ps(result + n, pair[0]);
        _mm_storeu_ps(result + n + 4, pair[1]);
    }
    for (; n < count; n += 4) {
        float lanes[4] = {};
        const size_t here = count - n < 4 ? count - n : 4;
        std::memcpy(lanes, x + n, here * sizeof(float));
        __m128 one[1] = {_mm_loadu_ps(lanes)};
        arctanOfGroups(one, sharedLevel(one, k), k);
        _mm_storeu_ps(lanes, one[0]);
        std::memcpy(result + n, lanes, here * sizeof(float));
    }
}

bool vectorArctanAgreesWith(float (*libraryAtan)(float))
{
    const std::vector<float> arguments = guardArguments();
    std::vector<float> results(arguments.size());
    vectorArctan(arguments.data(), results.data(), arguments.size());
    for (size_t n = 0; n < arguments.size(); ++n) {
        const float expected = libraryAtan(arguments[n]);
        if (std::memcmp(&expected, &results[n], sizeof expected) != 0) return false;
    }
    return true;
}

#endif  // OPTIFIX_VECTOR_ARCTAN

namespace {
std::atomic<bool> libraryArctanForced{false};
}

bool useVectorArctan()
{
#if OPTIFIX_VECTOR_ARCTAN
    static const bool agrees = vectorArctanAgreesWith(&SinglePrecisionMath::atan);
    return agrees && !libraryArctanForced.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void forceLibraryArctan(bool force)
{
    libraryArctanForced.store(force, std::memory_order_relaxed);
}

}  // namespace optifix
