// Compiled with -mavx: only intrinsics and internal helpers here, so that no code built
// for AVX can stand in for a baseline function. The 32-bit file's double arctangent
// with four doubles a register, where SSE2 holds two.
#include "filters/distortion/arctangent.h"

#if OPTIFIX_VECTOR_ATAN

#include <immintrin.h>

#include "filters/distortion/arctangent_lanes.h"

namespace optifix {

namespace {

struct AvxDoubleLanes {
    using V = __m256d;
    using K = __m256d;
    static constexpr int parts = 1;
    // Two groups at once would need more than the eight registers of x86.
    static constexpr bool pairs = sizeof(void*) == 8;
    static K constant(double c) { return _mm256_set1_pd(c); }
    static V splat(K k) { return k; }
    static V fromFloats(__m128 x, int) { return _mm256_cvtps_pd(x); }
    static V fromMask(__m128i m, int)
    {
        return _mm256_castsi256_pd(
            _mm256_insertf128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi32(m, m)), _mm_unpackhi_epi32(m, m), 1));
    }
    static K absMask() { return _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    static V bitAnd(V a, V b) { return _mm256_and_pd(a, b); }
    static V bitAndNot(V a, V b) { return _mm256_andnot_pd(a, b); }
    static V bitOr(V a, V b) { return _mm256_or_pd(a, b); }
    static V bitXor(V a, V b) { return _mm256_xor_pd(a, b); }
    static void store(float* at, const V (&group)[1]) { _mm_storeu_ps(at, _mm256_cvtpd_ps(group[0])); }
    static void store(double* at, const V (&group)[1]) { _mm256_storeu_pd(at, group[0]); }
};

struct WineAtanAvx : WineAtan {
    using Lanes = AvxDoubleLanes;
};

}  // namespace

void vectorArctanAvx(const float* x, float* result, size_t count)
{
    arctanOfArray<WineAtanAvx>(x, result, count);
}

void vectorArctanInDoubleAvx(const float* x, double* result, size_t count)
{
    arctanOfArray<WineAtanAvx>(x, result, count);
}

}  // namespace optifix

#endif  // OPTIFIX_VECTOR_ATAN
