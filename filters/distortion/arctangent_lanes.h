// The replicated library arctangents over vector lanes, for the translation units of
// each instruction set (arctangent.cpp for SSE2, arctangent_avx.cpp for AVX).
// Everything here has internal linkage, so that each unit has its own copy, built for
// its own instruction set; a unit adds lanes of its own (a struct like FloatLanes) and
// instantiates arctanOfArray over them.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace optifix {

namespace {

// The three replicated arctangents are one algorithm, fdlibm's, in different
// precisions and lengths. It sorts |x| by its bit pattern into ranges, reduces the
// argument by a quotient in four of them, and evaluates a polynomial in the reduced
// argument y, with z = y * y:
//
//   |x| below the tiny limit   x
//   level 0, < 0.4375          y = x:                              x - y * (s1 + s2)
//   level 1, < 0.6875          y = (2|x| - 1) / (|x| + 2):         around atan(0.5)
//   level 2, < 1.1875          y = (|x| - 1) / (|x| + 1):          around atan(1)
//   level 3, < 2.4375          y = (|x| - 1.5) / (|x| * 1.5 + 1):  around atan(1.5)
//   level 4, < the huge limit  y = -1 / |x|:                       around atan(inf)
//   above                      atan(inf); NaN gives x + x
//
// where levels 1 to 4 give hi - ((y * (s1 + s2) - lo) - y) with the sign of x, atan(c)
// being hi + lo, and s1 and s2 are the parts of the polynomial in odd and even powers
// of z. The code below performs the library's operations on the same operands in the
// same order, so that every lane rounds where the library rounds. The limits are float
// bit patterns; those of the double algorithm are floats too, so a float argument
// widened to double falls in the range the library sorts it into. The constants are
// fdlibm's and musl's (Copyright (C) 1993 by Sun Microsystems, Inc., freely
// distributable; musl under the MIT licence), as the libraries hold them.

// ---- lanes ------------------------------------------------------------------------

// The library's precision in vector registers: four floats in one, or two doubles, so
// that a group of four float arguments is one part or two. Masks of lanes are formed
// from the float arguments' bits and widened to the part's lanes.
struct FloatLanes {
    using V = __m128;
    using K = __m128;  // a constant, the same in every lane
    static constexpr int parts = 1;
    static constexpr bool pairs = true;  // two groups at once fit the registers
    static void store(float* at, const V (&group)[1]) { _mm_storeu_ps(at, group[0]); }
    static K constant(float c) { return _mm_set1_ps(c); }
    static V splat(K k) { return k; }
    static V fromFloats(__m128 x, int) { return x; }
    static V fromMask(__m128i m, int) { return _mm_castsi128_ps(m); }
    static K absMask() { return _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static V bitAnd(V a, V b) { return _mm_and_ps(a, b); }
    static V bitAndNot(V a, V b) { return _mm_andnot_ps(a, b); }  // ~a & b
    static V bitOr(V a, V b) { return _mm_or_ps(a, b); }
    static V bitXor(V a, V b) { return _mm_xor_ps(a, b); }
};

struct DoubleLanes {
    using V = __m128d;
    using K = __m128d;
    static constexpr int parts = 2;  // lanes 0, 1 and 2, 3
    static constexpr bool pairs = false;
    static void store(float* at, const V (&group)[2])
    {
        _mm_storeu_ps(at, _mm_movelh_ps(_mm_cvtpd_ps(group[0]), _mm_cvtpd_ps(group[1])));
    }
    static void store(double* at, const V (&group)[2])
    {
        _mm_storeu_pd(at, group[0]);
        _mm_storeu_pd(at + 2, group[1]);
    }
    static K constant(double c) { return _mm_set1_pd(c); }
    static V splat(K k) { return k; }
    static V fromFloats(__m128 x, int part) { return _mm_cvtps_pd(part == 0 ? x : _mm_movehl_ps(x, x)); }
    static V fromMask(__m128i m, int part)
    {
        return _mm_castsi128_pd(part == 0 ? _mm_unpacklo_epi32(m, m) : _mm_unpackhi_epi32(m, m));
    }
    static K absMask() { return _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF)); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
    static V bitAnd(V a, V b) { return _mm_and_pd(a, b); }
    static V bitAndNot(V a, V b) { return _mm_andnot_pd(a, b); }
    static V bitOr(V a, V b) { return _mm_or_pd(a, b); }
    static V bitXor(V a, V b) { return _mm_xor_pd(a, b); }
};

// ---- the replicated libraries -------------------------------------------------------

// Limits shared by all three: the tops of levels 0 to 3, as float bit patterns of |x|.
constexpr int32_t kLevelTops[4] = {0x3EDFFFFF, 0x3F2FFFFF, 0x3F97FFFF, 0x401BFFFF};

// glibc 2.36's atanf, as objdump shows it in Debian 12's libm.
struct GlibcAtanf {
    using Lanes = FloatLanes;
    static constexpr int oddTerms = 6;
    static constexpr int32_t tinyLimit = 0x31000000;  // 2^-29
    static constexpr int32_t hugeFrom = 0x4C000000;   // 2^25
    // From hugeFrom on: hi + lo of atan(inf), added at run time.
    static constexpr bool hugeAddsLow = true;
    static constexpr float odd[6] = {
        0x1.555556p-2f, 0x1.24924ap-3f, 0x1.745cdcp-4f, 0x1.10d66ap-4f, 0x1.97b4b2p-5f, 0x1.0ad3aep-6f,
    };
    static constexpr float even[5] = {
        -0x1.99999ap-3f, -0x1.c71c70p-4f, -0x1.3b0f2ap-4f, -0x1.dde2d6p-5f, -0x1.2b4442p-5f,
    };
    static constexpr float hi[4] = {0x1.dac670p-2f, 0x1.921fb4p-1f, 0x1.f730bcp-1f, 0x1.921fb4p+0f};
    static constexpr float lo[4] = {0x1.586ed2p-28f, 0x1.4442d0p-25f, 0x1.281f68p-25f, 0x1.4442d0p-24f};
};

// msvcrt's atanf in Wine 8 for x86-64 (musl's, compiled with SSE arithmetic), as
// objdump shows it in Debian 12's wine64. The huge result is folded at compile time:
// hi of atan(inf) in every rounding mode.
struct WineAtanf {
    using Lanes = FloatLanes;
    static constexpr int oddTerms = 3;
    static constexpr int32_t tinyLimit = 0x39800000;  // 2^-12
    static constexpr int32_t hugeFrom = 0x4C800000;   // 2^26
    static constexpr bool hugeAddsLow = false;
    static constexpr float odd[3] = {0x1.555552p-2f, 0x1.23ea1ap-3f, 0x1.f9584ap-5f};
    static constexpr float even[2] = {-0x1.99953p-3f, -0x1.b4248ep-4f};
    static constexpr float hi[4] = {0x1.dac670p-2f, 0x1.921fb4p-1f, 0x1.f730bcp-1f, 0x1.921fb4p+0f};
    static constexpr float lo[4] = {0x1.586ed2p-28f, 0x1.4442d0p-25f, 0x1.281f68p-25f, 0x1.4442d0p-24f};
};

// The single arctangent the 64-bit files replicate: the library they run with.
#if defined(_WIN32)
using ReplicatedAtanf = WineAtanf;
#else
using ReplicatedAtanf = GlibcAtanf;
#endif

// msvcrt's atan in Wine 8 for x86 (fdlibm's, compiled for the x87 unit), as objdump
// shows it in Debian 12's wine32. The huge result is pi / 2 as a double.
struct WineAtan {
    using Lanes = DoubleLanes;
    static constexpr int oddTerms = 6;
    static constexpr int32_t tinyLimit = 0x32000000;  // 2^-27
    static constexpr int32_t hugeFrom = 0x60800000;   // 2^66
    static constexpr bool hugeAddsLow = false;
    static constexpr double odd[6] = {
        0x1.555555555550dp-2, 0x1.24924920083ffp-3, 0x1.745cdc54c206ep-4,
        0x1.10d66a0d03d51p-4, 0x1.97b4b24760debp-5, 0x1.0ad3ae322da11p-6,
    };
    static constexpr double even[5] = {
        -0x1.999999998ebc4p-3, -0x1.c71c6fe231671p-4, -0x1.3b0f2af749a6dp-4,
        -0x1.dde2d52defd9ap-5, -0x1.2b4442c6a6c2fp-5,
    };
    static constexpr double hi[4] = {0x1.dac670561bb4fp-2, 0x1.921fb54442d18p-1, 0x1.f730bd281f69bp-1,
                                     0x1.921fb54442d18p+0};
    static constexpr double lo[4] = {0x1.a2b7f222f65e2p-56, 0x1.1a62633145c07p-55, 0x1.007887af0cbbdp-56,
                                     0x1.1a62633145c07p-54};
};

// The limits are multiples of 2^16 as bit patterns: the top half of the bits of |x|
// tells a lane's range (all but NaN from infinity), and two groups' top halves fit in
// one register of 16-bit lanes.
template <class Library>
constexpr bool limitsOnWholeMultiples()
{
    return (Library::tinyLimit & 0xFFFF) == 0 && (Library::hugeFrom & 0xFFFF) == 0 &&
           (kLevelTops[0] & 0xFFFF) == 0xFFFF && (kLevelTops[1] & 0xFFFF) == 0xFFFF &&
           (kLevelTops[2] & 0xFFFF) == 0xFFFF && (kLevelTops[3] & 0xFFFF) == 0xFFFF;
}

// The constants in all four lanes. GCC 12 materialises each use of a constant vector
// with a scalar load and a shuffle; built once per call of vectorArctan and hidden from
// the optimiser, they are used from registers or as memory operands instead.
template <class Library>
struct ArctanConstants {
    using L = typename Library::Lanes;
    using K = typename L::K;
    static_assert(limitsOnWholeMultiples<Library>(), "range limits on whole multiples of 2^16");

    K absMask, one, two, oneAndHalf, minusOne;
    K odd[Library::oddTerms];      // s1 = z * (odd[0] + w * (odd[1] + ...)), w = z * z
    K even[Library::oddTerms - 1];  // s2 = w * (even[0] + w * (even[1] + ...))
    K hi[4], lo[4];                 // atan(0.5), atan(1), atan(1.5), atan(inf) as hi + lo
    __m128 floatAbsMask;
    __m128i levelTop[5];
    __m128i tinyLimit, infinityBits;
    __m128i rangeBelow[6];  // 16-bit: the top halves of the range limits, less 1

    ArctanConstants()
    {
        absMask = opaque(L::absMask());
        one = opaque(L::constant(1.0f));
        two = opaque(L::constant(2.0f));
        oneAndHalf = opaque(L::constant(1.5f));
        minusOne = opaque(L::constant(-1.0f));
        for (int i = 0; i < Library::oddTerms; ++i) odd[i] = opaque(L::constant(Library::odd[i]));
        for (int i = 0; i < Library::oddTerms - 1; ++i) even[i] = opaque(L::constant(Library::even[i]));
        for (int i = 0; i < 4; ++i) {
            hi[i] = opaque(L::constant(Library::hi[i]));
            lo[i] = opaque(L::constant(Library::lo[i]));
        }
        floatAbsMask = opaque(_mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        for (int i = 0; i < 4; ++i) levelTop[i] = opaque(_mm_set1_epi32(kLevelTops[i]));
        levelTop[4] = opaque(_mm_set1_epi32(Library::hugeFrom - 1));
        tinyLimit = opaque(_mm_set1_epi32(Library::tinyLimit));
        infinityBits = opaque(_mm_set1_epi32(0x7F800000));
        rangeBelow[0] = opaque(_mm_set1_epi16(int16_t((Library::tinyLimit >> 16) - 1)));
        for (int i = 0; i < 4; ++i) rangeBelow[i + 1] = opaque(_mm_set1_epi16(int16_t(kLevelTops[i] >> 16)));
        rangeBelow[5] = opaque(_mm_set1_epi16(int16_t((Library::hugeFrom >> 16) - 1)));
    }

    template <class V>
    static V opaque(V v)
    {
        __asm__("" : "+x"(v));
        return v;
    }
};

// The result from the huge limit on, for lanes with the sign bits `sign`: the
// library's hi + lo and -hi - lo, or its folded constant with the sign.
template <class Library>
typename Library::Lanes::V hugeResult(typename Library::Lanes::V sign, const ArctanConstants<Library>& k)
{
    using L = typename Library::Lanes;
    const typename L::V hi = L::bitOr(L::splat(k.hi[3]), sign);
    return Library::hugeAddsLow ? L::add(hi, L::bitOr(L::splat(k.lo[3]), sign)) : hi;
}

// s1 + s2 times y: the polynomial of the reduced argument.
template <class Library>
__attribute__((always_inline)) inline typename Library::Lanes::V polynomial(typename Library::Lanes::V y,
                                                                            const ArctanConstants<Library>& k)
{
    using L = typename Library::Lanes;
    constexpr int n = Library::oddTerms;
    const typename L::V z = L::mul(y, y);
    const typename L::V w = L::mul(z, z);
    typename L::V s1 = L::mul(L::splat(k.odd[n - 1]), w);
    typename L::V s2 = L::mul(L::splat(k.even[n - 2]), w);
    for (int i = n - 2; i >= 1; --i) {
        s1 = L::mul(L::add(s1, L::splat(k.odd[i])), w);
        s2 = L::mul(L::add(s2, L::splat(k.even[i - 1])), w);
    }
    s1 = L::mul(L::add(s1, L::splat(k.odd[0])), z);
    return L::mul(L::add(s1, s2), y);
}

// The polynomial and the final steps of one level for N parts whose lanes are all at
// that level, each operation on all parts before the next: the chain of dependent
// operations of one part is long, and the processor overlaps independent chains best
// when their operations are close together.
template <class Library, int level, int N>
__attribute__((always_inline)) inline void arctanAtLevel(typename Library::Lanes::V (&xl)[N],
                                                         const ArctanConstants<Library>& k)
{
    using L = typename Library::Lanes;
    using V = typename L::V;
    constexpr int n = Library::oddTerms;
    V y[N], z[N], w[N], s1[N], s2[N];
#pragma GCC unroll 4
    for (int g = 0; g < N; ++g) {
        const V ax = L::bitAnd(xl[g], L::splat(k.absMask));
        if (level == 0) {
            y[g] = xl[g];
        } else if (level == 1) {
            y[g] = L::div(L::sub(L::add(ax, ax), L::splat(k.one)), L::add(ax, L::splat(k.two)));
        } else if (level == 2) {
            y[g] = L::div(L::sub(ax, L::splat(k.one)), L::add(ax, L::splat(k.one)));
        } else if (level == 3) {
            y[g] = L::div(L::sub(ax, L::splat(k.oneAndHalf)),
                          L::add(L::mul(ax, L::splat(k.oneAndHalf)), L::splat(k.one)));
        } else {
            y[g] = L::div(L::splat(k.minusOne), ax);
        }
        z[g] = L::mul(y[g], y[g]);
    }
#pragma GCC unroll 4
    for (int g = 0; g < N; ++g) {
        w[g] = L::mul(z[g], z[g]);
        s1[g] = L::mul(L::splat(k.odd[n - 1]), w[g]);
        s2[g] = L::mul(L::splat(k.even[n - 2]), w[g]);
    }
    for (int i = n - 2; i >= 1; --i) {
#pragma GCC unroll 4
        for (int g = 0; g < N; ++g) {
            s1[g] = L::mul(L::add(s1[g], L::splat(k.odd[i])), w[g]);
            s2[g] = L::mul(L::add(s2[g], L::splat(k.even[i - 1])), w[g]);
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < N; ++g) {
        s1[g] = L::mul(L::add(s1[g], L::splat(k.odd[0])), z[g]);
        const V p = L::mul(L::add(s1[g], s2[g]), y[g]);
        if (level == 0) {
            xl[g] = L::sub(xl[g], p);
        } else {
            const V atan = L::sub(L::splat(k.hi[level - 1]),
                                  L::sub(L::sub(p, L::splat(k.lo[level - 1])), y[g]));
            xl[g] = L::bitXor(atan, L::bitAndNot(L::splat(k.absMask), xl[g]));
        }
    }
}

template <class L>
typename L::V select(typename L::V mask, typename L::V ifSet, typename L::V ifClear)
{
    return L::bitOr(L::bitAnd(mask, ifSet), L::bitAndNot(mask, ifClear));
}

// Any four lanes, part `part` of them: every lane takes every path and keeps its own
// result. Lanes that the library answers without the polynomial (tiny, huge, NaN)
// compute on 0 instead of their argument: products far below the smallest normal float
// would take the processor's slow path for subnormal results.
template <class Library>
typename Library::Lanes::V arctanOfAnyLanes(__m128 x, int part, const ArctanConstants<Library>& k)
{
    using L = typename Library::Lanes;
    using V = typename L::V;
    const __m128i argumentBits = _mm_castps_si128(_mm_and_ps(x, k.floatAbsMask));
    const __m128i tiny = _mm_cmpgt_epi32(k.tinyLimit, argumentBits);
    const __m128i huge = _mm_cmpgt_epi32(argumentBits, k.levelTop[4]);
    const __m128i isNaN = _mm_cmpgt_epi32(argumentBits, k.infinityBits);
    const __m128 xr = _mm_andnot_ps(_mm_castsi128_ps(_mm_or_si128(tiny, huge)), x);

    const __m128i absBits = _mm_castps_si128(_mm_and_ps(xr, k.floatAbsMask));
    const __m128i atLeast1 = _mm_cmpgt_epi32(absBits, k.levelTop[0]);
    const __m128i atLeast2 = _mm_cmpgt_epi32(absBits, k.levelTop[1]);
    const __m128i atLeast3 = _mm_cmpgt_epi32(absBits, k.levelTop[2]);
    const __m128i atLeast4 = _mm_cmpgt_epi32(absBits, k.levelTop[3]);
    const V level1 = L::fromMask(_mm_andnot_si128(atLeast2, atLeast1), part);
    const V level2 = L::fromMask(_mm_andnot_si128(atLeast3, atLeast2), part);
    const V level3 = L::fromMask(_mm_andnot_si128(atLeast4, atLeast3), part);
    const V above0 = L::fromMask(atLeast1, part);
    const V level4 = L::fromMask(atLeast4, part);

    const V full = L::fromFloats(x, part);
    const V sign = L::bitAndNot(L::splat(k.absMask), full);
    const V xv = L::fromFloats(xr, part);
    const V ax = L::bitAnd(xv, L::splat(k.absMask));

    // The reductions as one quotient (v * m - c) / (|x| * c + m), by level
    //   0: (x * 1 - 0) / (|x| * 0 + 1)        = x, sign included
    //   1: (|x| * 2 - 1) / (|x| * 1 + 2)
    //   2: (|x| * 1 - 1) / (|x| * 1 + 1)
    //   3: (|x| * 1 - 1.5) / (|x| * 1.5 + 1)
    //   4: (|x| * 0 - 1) / (|x| * 1 + 0)      = -1 / |x|
    // Products by 0, 1 and 2 and sums with 0 are exact (|x| * 2 is |x| + |x|), so each
    // level rounds where the library does.
    const V m = L::bitAndNot(level4, select<L>(level1, L::splat(k.two), L::splat(k.one)));
    const V c = L::bitAnd(above0, select<L>(level3, L::splat(k.oneAndHalf), L::splat(k.one)));
    const V v = L::bitAndNot(L::bitAnd(above0, sign), xv);
    const V y = L::div(L::sub(L::mul(v, m), c), L::add(L::mul(ax, c), m));
    const V p = polynomial<Library>(y, k);

    const V hi = L::bitOr(L::bitOr(L::bitAnd(level1, L::splat(k.hi[0])), L::bitAnd(level2, L::splat(k.hi[1]))),
                          L::bitOr(L::bitAnd(level3, L::splat(k.hi[2])), L::bitAnd(level4, L::splat(k.hi[3]))));
    const V lo = L::bitOr(L::bitOr(L::bitAnd(level1, L::splat(k.lo[0])), L::bitAnd(level2, L::splat(k.lo[1]))),
                          L::bitOr(L::bitAnd(level3, L::splat(k.lo[2])), L::bitAnd(level4, L::splat(k.lo[3]))));
    const V reduced = L::bitXor(L::sub(hi, L::sub(L::sub(p, lo), y)), sign);
    V result = select<L>(above0, reduced, L::sub(y, p));

    // Tiny: x. Huge: the library's atan(inf) with the sign of x. NaN: x + x.
    result = select<L>(L::fromMask(tiny, part), full, result);
    result = select<L>(L::fromMask(huge, part), hugeResult<Library>(sign, k), result);
    return select<L>(L::fromMask(isNaN, part), L::add(full, full), result);
}

// What all four lanes share: a level 0 to 4, or one of these, or nothing (-1).
constexpr int kAllTiny = 5;
constexpr int kAllHuge = 6;  // all from the huge limit to infinity

// What all lanes of N (one or two) groups share. Neighbouring pixels of a map have
// nearly equal arguments, so that nearly all groups, and pairs of them, share a level.
template <class Library, int N>
__attribute__((always_inline)) inline int sharedLevel(const __m128 (&x)[N], const ArctanConstants<Library>& k)
{
    static_assert(N == 1 || N == 2, "one or two groups");
    __m128i absBits[N];
    for (int g = 0; g < N; ++g) absBits[g] = _mm_castps_si128(_mm_and_ps(x[g], k.floatAbsMask));
    const __m128i top = _mm_packs_epi32(_mm_srli_epi32(absBits[0], 16), _mm_srli_epi32(absBits[N - 1], 16));
    // Minus the number of limits at or below each lane: 0 when tiny, -1 ... -5 for
    // levels 0 ... 4, -6 when huge.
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

// The parts of N groups of four lanes that share `level`: out holds part p of group g
// at g * parts + p. The parts of one group of doubles are done one after the other:
// both at once would need more than the eight registers of x86.
template <class Library, int N>
__attribute__((always_inline)) inline void arctanOfGroups(const __m128 (&x)[N],
                                                          typename Library::Lanes::V (&out)[N * Library::Lanes::parts],
                                                          int level, const ArctanConstants<Library>& k)
{
    using L = typename Library::Lanes;
    using V = typename L::V;
    constexpr int parts = L::parts;
    static_assert(parts == 1 || N == 1, "the parts of one group");
    for (int g = 0; g < N; ++g) {
        for (int p = 0; p < parts; ++p) out[g * parts + p] = L::fromFloats(x[g], p);
    }
    auto atLevel = [&](auto levelTag) {
        constexpr int l = decltype(levelTag)::value;
        if constexpr (parts == 1) {
            arctanAtLevel<Library, l>(out, k);
        } else {
            for (int p = 0; p < parts; ++p) {
                V one[1] = {out[p]};
                arctanAtLevel<Library, l>(one, k);
                out[p] = one[0];
            }
        }
    };
    switch (level) {
    case 0: return atLevel(std::integral_constant<int, 0>());
    case 1: return atLevel(std::integral_constant<int, 1>());
    case 2: return atLevel(std::integral_constant<int, 2>());
    case 3: return atLevel(std::integral_constant<int, 3>());
    case 4: return atLevel(std::integral_constant<int, 4>());
    case kAllTiny: return;  // x itself
    case kAllHuge:
        for (V& v : out) v = hugeResult<Library>(L::bitAndNot(L::splat(k.absMask), v), k);
        return;
    default:
        for (int g = 0; g < N; ++g) {
            for (int p = 0; p < parts; ++p) out[g * parts + p] = arctanOfAnyLanes<Library>(x[g], p, k);
        }
    }
}

// The library's results for count arguments: two groups at a time where the lanes have
// the registers for it, interleaved where they share a level; the last partial group
// through a copy.
template <class Library, class Result>
__attribute__((force_align_arg_pointer)) void arctanOfArray(const float* x, Result* result, size_t count)
{
    using L = typename Library::Lanes;
    using V = typename L::V;
    constexpr int parts = L::parts;
    const ArctanConstants<Library> k;
    size_t n = 0;
    if constexpr (parts == 1 && L::pairs) {
        for (; n + 8 <= count; n += 8) {
            const __m128 pair[2] = {_mm_loadu_ps(x + n), _mm_loadu_ps(x + n + 4)};
            V out[2 * parts];
            const int level = sharedLevel<Library>(pair, k);
            if (level >= 0) {
                arctanOfGroups<Library>(pair, out, level, k);
            } else {
                for (int g = 0; g < 2; ++g) {
                    const __m128 one[1] = {pair[g]};
                    V single[parts];
                    arctanOfGroups<Library>(one, single, sharedLevel<Library>(one, k), k);
                    out[g] = single[0];
                }
            }
            const V first[parts] = {out[0]}, second[parts] = {out[parts]};
            L::store(result + n, first);
            L::store(result + n + 4, second);
        }
    }
    for (; n < count; n += 4) {
        const size_t here = count - n < 4 ? count - n : 4;
        __m128 one[1];
        if (here == 4) {
            one[0] = _mm_loadu_ps(x + n);
        } else {
            float lanes[4] = {};
            std::memcpy(lanes, x + n, here * sizeof(float));
            one[0] = _mm_loadu_ps(lanes);
        }
        V single[parts];
        arctanOfGroups<Library>(one, single, sharedLevel<Library>(one, k), k);
        if (here == 4) {
            L::store(result + n, single);
        } else {
            Result results[4];
            L::store(results, single);
            std::memcpy(result + n, results, here * sizeof(Result));
        }
    }
}

}  // namespace

}  // namespace optifix
