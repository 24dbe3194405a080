// Compiled with -mavx512f: only intrinsics and internal helpers here, so that no code
// built for AVX-512 can stand in for a baseline function. The 64-bit files' single
// arctangent sixteen lanes at a time, the 32-bit file's double one eight, where all the
// block's arguments share a level, which neighbouring pixels of a map nearly always do;
// other blocks, and the last partial one, take the next narrower form.
#include "filters/distortion/arctangent.h"

#if OPTIFIX_VECTOR_ATANF || OPTIFIX_VECTOR_ATAN

#include "filters/distortion/avx512_intrinsics.h"

#include "filters/distortion/arctangent_lanes.h"

namespace optifix {

namespace {

// Sixteen floats; the bit operations on the integer view (AVX-512F has no float ones).
struct Avx512FloatLanes {
    using V = __m512;
    using K = __m512;
    static constexpr size_t count = 16;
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

// Eight doubles.
struct Avx512DoubleLanes {
    using V = __m512d;
    using K = __m512d;
    static constexpr size_t count = 8;
    static K constant(double c) { return _mm512_set1_pd(c); }
    static V splat(K k) { return k; }
    static K absMask() { return _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF)); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
    static V bitAnd(V a, V b) { return bits(_mm512_and_si512(ints(a), ints(b))); }
    static V bitAndNot(V a, V b) { return bits(_mm512_andnot_si512(ints(a), ints(b))); }  // ~a & b
    static V bitOr(V a, V b) { return bits(_mm512_or_si512(ints(a), ints(b))); }
    static V bitXor(V a, V b) { return bits(_mm512_xor_si512(ints(a), ints(b))); }

private:
    static __m512i ints(V v) { return _mm512_castpd_si512(v); }
    static V bits(__m512i i) { return _mm512_castsi512_pd(i); }
};

template <class Library, class Lanes_>
struct Wide : Library {
    using Lanes = Lanes_;
};

// The block's arguments and results in the lanes' precision.
inline __m512 loadBlock(const float* x, Avx512FloatLanes) { return _mm512_loadu_ps(x); }
inline __m512d loadBlock(const float* x, Avx512DoubleLanes) { return _mm512_cvtps_pd(_mm256_loadu_ps(x)); }
inline void storeBlock(float* at, __m512 v) { _mm512_storeu_ps(at, v); }
inline void storeBlock(float* at, __m512d v) { _mm256_storeu_ps(at, _mm512_cvtpd_ps(v)); }
inline void storeBlock(double* at, __m512d v) { _mm512_storeu_pd(at, v); }

// Blocks of 16 (floats) or 8 (doubles) arguments where they share a level; the others,
// and the last partial block, by `others` (the next narrower form), a run at a time.
template <class Library, class Lanes, class Result>
__attribute__((force_align_arg_pointer)) void arctanOfBlocks(const float* x, Result* result, size_t count,
                                                              void (*others)(const float*, Result*, size_t))
{
    using W = Wide<Library, Lanes>;
    constexpr size_t block = Lanes::count;
    const ArctanConstants<W> k;
    size_t pending = 0;  // the first argument not yet computed
    size_t n = 0;
    for (; n + block <= count; n += block) {
        int level = -1;
        for (size_t pair = 0; pair < block; pair += 8) {
            const __m128 groups[2] = {_mm_loadu_ps(x + n + pair), _mm_loadu_ps(x + n + pair + 4)};
            const int shared = sharedLevel<W>(groups, k);
            level = pair == 0 || shared == level ? shared : -1;
            if (level < 0) break;
        }
        if (level < 0) continue;
        if (pending < n) others(x + pending, result + pending, n - pending);
        pending = n + block;
        typename Lanes::V out[1] = {loadBlock(x + n, Lanes())};
        switch (level) {
        case 0: arctanAtLevel<W, 0>(out, k); break;
        case 1: arctanAtLevel<W, 1>(out, k); break;
        case 2: arctanAtLevel<W, 2>(out, k); break;
        case 3: arctanAtLevel<W, 3>(out, k); break;
        case 4: arctanAtLevel<W, 4>(out, k); break;
        case kAllTiny: break;  // x itself
        default: out[0] = hugeResult<W>(Lanes::bitAndNot(Lanes::splat(k.absMask), out[0]), k); break;
        }
        storeBlock(result + n, out[0]);
    }
    if (pending < count) others(x + pending, result + pending, count - pending);
}

#if OPTIFIX_VECTOR_ATANF
void arctanfOfGroups(const float* x, float* result, size_t count)
{
    arctanOfArray<ReplicatedAtanf>(x, result, count);
}
#endif

}  // namespace

#if OPTIFIX_VECTOR_ATANF
void vectorArctanAvx512(const float* x, float* result, size_t count)
{
    arctanOfBlocks<ReplicatedAtanf, Avx512FloatLanes>(x, result, count, arctanfOfGroups);
}
#endif

#if OPTIFIX_VECTOR_ATAN
void vectorArctanDoubleAvx512(const float* x, float* result, size_t count)
{
    arctanOfBlocks<WineAtan, Avx512DoubleLanes>(x, result, count, vectorArctanAvx);
}

void vectorArctanInDoubleAvx512(const float* x, double* result, size_t count)
{
    arctanOfBlocks<WineAtan, Avx512DoubleLanes>(x, result, count, vectorArctanInDoubleAvx);
}
#endif

}  // namespace optifix

#endif  // OPTIFIX_VECTOR_ATANF || OPTIFIX_VECTOR_ATAN
