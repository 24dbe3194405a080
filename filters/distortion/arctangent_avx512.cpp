// Compiled with -mavx512f: only intrinsics and internal helpers here, so that no code
// built for AVX-512 can stand in for a baseline function. The 64-bit files' single
// arctangent sixteen lanes at a time where all sixteen arguments share a level, which
// neighbouring pixels of a map nearly always do; other blocks, and the last partial one,
// take the four-lane path.
#include "filters/distortion/arctangent.h"

#if OPTIFIX_VECTOR_ATANF

// GCC 12 warns inside its own AVX-512 header, whose intrinsics start from an undefined
// register (its bug 105593); nothing of ours is uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "filters/distortion/arctangent_lanes.h"

namespace optifix {

namespace {

// Sixteen floats; the bit operations on the integer view (AVX-512F has no float ones).
struct Avx512FloatLanes {
    using V = __m512;
    using K = __m512;
    static K constant(float c) { return _mm512_set1_ps(c); }
    static V splat(K k) { return k; }
    static K absMask() { return _mm512_castsi512_ps(_mm512_set1_epi32(0x7FFFFFFF)); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static V bitAnd(V a, V b) { return bits(_mm512_and_si512(ints(a), ints(b))); }
    static V bitAndNot(V a, V b) { return bits(_mm512_andnot_si512(ints(a), ints(b))); }  // ~a & b
    static V bitOr(V a, V b) { return bits(_mm512_or_si512(ints(a), ints(b))); }
    static V bitXor(V a, V b) { return bits(_mm512_xor_si512(ints(a), ints(b))); }

private:
    static __m512i ints(V v) { return _mm512_castps_si512(v); }
    static V bits(__m512i i) { return _mm512_castsi512_ps(i); }
};

template <class Library>
struct Wide : Library {
    using Lanes = Avx512FloatLanes;
};

template <class Library>
__attribute__((force_align_arg_pointer)) void arctanOfSixteens(const float* x, float* result, size_t count)
{
    using W = Wide<Library>;
    using L = Avx512FloatLanes;
    const ArctanConstants<W> k;
    size_t n = 0;
    for (; n + 16 <= count; n += 16) {
        const __m128 low[2] = {_mm_loadu_ps(x + n), _mm_loadu_ps(x + n + 4)};
        const __m128 high[2] = {_mm_loadu_ps(x + n + 8), _mm_loadu_ps(x + n + 12)};
        const int level = sharedLevel<W>(low, k);
        if (level < 0 || sharedLevel<W>(high, k) != level) {
            arctanOfArray<Library>(x + n, result + n, 16);
            continue;
        }
        __m512 out[1] = {_mm512_loadu_ps(x + n)};
        switch (level) {
        case 0: arctanAtLevel<W, 0>(out, k); break;
        case 1: arctanAtLevel<W, 1>(out, k); break;
        case 2: arctanAtLevel<W, 2>(out, k); break;
        case 3: arctanAtLevel<W, 3>(out, k); break;
        case 4: arctanAtLevel<W, 4>(out, k); break;
        case kAllTiny: break;  // x itself
        default: out[0] = hugeResult<W>(L::bitAndNot(L::splat(k.absMask), out[0]), k); break;
        }
        _mm512_storeu_ps(result + n, out[0]);
    }
    if (n < count) arctanOfArray<Library>(x + n, result + n, count - n);
}

#if defined(_WIN32)
using ReplicatedAtanf = WineAtanf;
#else
using ReplicatedAtanf = GlibcAtanf;
#endif

}  // namespace

void vectorArctanAvx512(const float* x, float* result, size_t count)
{
    arctanOfSixteens<ReplicatedAtanf>(x, result, count);
}

}  // namespace optifix

#endif  // OPTIFIX_VECTOR_ATANF
