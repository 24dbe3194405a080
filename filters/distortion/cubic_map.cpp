// The cubic map of negative Strengths, four pixels at a time.
#include "filters/distortion/map_entries.h"

namespace optifix {

// Builds a remap table that bends each output pixel's distance from a centre by a cubic and
// records the source position it lands on. The constructor prepares what the rows share: centre,
// radius, and per-column normalised offsets with their squares. Both fill overloads then run the
// same fillInto loop over a range of rows, differing in the output format and in whether they
// report entries that did not fit. Filling only reads the members.
template <class Math>
CubicMap<Math>::CubicMap(int32_t width, int32_t height, float a, float xOffset, float yOffset)
    : width_(width), height_(height), a_(a), shrink_(0.98f - a)
{
    // The radius here goes through Math::sqrt while fillInto takes its roots with _mm_sqrt_ps
    // whatever the policy, so a new policy must agree with that instruction.
    static_assert(isKnownPolicy<Math>(), "the vector square root is exact for these policies");
    if (width <= 0 || height <= 0) return;
    const Extents e = extentsOf(static_cast<float>(width), static_cast<float>(height), xOffset, yOffset);
    cx_ = e.cx;
    cy_ = e.cy;
    const float halfA = e.a * 0.5f;
    const float halfB = e.b * 0.5f;
    radius_ = Math::sqrt(halfB * halfB + halfA * halfA);
    // Rounded up to a multiple of four, so that the four-float loads of the last group stay inside
    // the arrays: width 5 gives 8, the extra columns holding 0.
    const size_t paddedWidth = (static_cast<size_t>(width) + 3) & ~size_t(3);
    nx_.assign(paddedWidth, 0.0f);
    nxx_.assign(paddedWidth, 0.0f);
    for (int32_t j = 0; j < width; ++j) {
        float n = (static_cast<float>(j) - cx_) / radius_;
        nx_[static_cast<size_t>(j)] = n;
        nxx_[static_cast<size_t>(j)] = n * n;
    }
}

template <class Math>
template <class Output>
int CubicMap<Math>::fillInto(Output out, RowRange rows) const
{
    const int32_t width = width_, height = height_;
    const RowRange lines = rowsOf(rows, height);
    if (width <= 0 || lines.begin == lines.end) return 0;
    const float* nx = nx_.data();
    const float* nxx = nxx_.data();
    const float radius = radius_;
    const __m128 av = _mm_set1_ps(a_);
    const __m128 gv = _mm_set1_ps(shrink_);
    const __m128 rv = _mm_set1_ps(radius);
    const __m128 cx = _mm_set1_ps(cx_);
    const __m128 cy = _mm_set1_ps(cy_);
    const __m128 zero = _mm_setzero_ps();
    // The integers are converted to float before the comparison.
    const __m128 limitX = _mm_set1_ps(static_cast<float>(width - 4));
    const __m128 limitY = _mm_set1_ps(static_cast<float>(height - 4));

    const Limits limits(width, height);
    const __m128 allSet = _mm_castsi128_ps(_mm_set1_epi32(-1));

    int misfits = 0;
    for (int32_t i = lines.begin; i < lines.end; ++i) {
        const float nyScalar = (static_cast<float>(i) - cy_) / radius;
        const __m128 ny = _mm_set1_ps(nyScalar);
        const __m128 ny2 = _mm_set1_ps(nyScalar * nyScalar);
        // Widened before multiplying, since the product can exceed 32 bits: row 50000 of width
        // 50000 starts at 2500000000.
        const size_t row = static_cast<size_t>(i) * static_cast<size_t>(width);
        misfits |= forEachColumnGroup(width, out.at(row), [&](Output entries, int32_t j) {
            const size_t c = static_cast<size_t>(j);
            __m128 nxv = _mm_loadu_ps(&nx[c]);
            __m128 rn = _mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(&nxx[c]), ny2));
            // The cubic rn + a * rn^3. With a = -0.5, shrink_ is 1.48, and rn = 1 gives 0.5 * 1.48
            // = 0.74 of the radius.
            __m128 q = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(rn, rn), rn), av), rn);
            __m128 rs = _mm_mul_ps(q, rv);
            // At the centre the divisions below are 0 / 0, so the NaN lanes are replaced by the
            // centre itself.
            __m128 atCentre = _mm_cmpeq_ps(rn, zero);
            __m128 sx = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(nxv, rn), rs), gv), cx);
            __m128 sy = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(ny, rn), rs), gv), cy);
            sx = select(atCentre, cx, sx);
            sy = select(atCentre, cy, sy);
            // Ordered comparisons: NaN fails them and makes the point outside.
            __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmpgt_ps(limitX, sx)),
                                       _mm_and_ps(_mm_cmpge_ps(sy, zero), _mm_cmpgt_ps(limitY, sy)));
            // Truncation equals floor for inside lanes, which are not negative: 7.25 splits into 7
            // and 0.25.
            __m128i x = _mm_cvttps_epi32(sx);
            __m128i y = _mm_cvttps_epi32(sy);
            __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(x));
            __m128 fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(y));
            // The test above keeps inside points within the limits: no clamp, and 32-bit
            // lanes, which take fewer steps than 16-bit ones without it.
            return storeEntries<false, false>(x, y, fx, fy, _mm_xor_ps(inside, allSet), limits.lanes, entries);
        });
    }
    return misfits;
}

template <class Math>
void CubicMap<Math>::fill(RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows) const
{
    fillInto(WideOutput{sourceMap, weightMap}, rows);
}

template <class Math>
bool CubicMap<Math>::fill(CompactRemapEntry* map, RowRange rows) const
{
    // An empty row range counts as success, as fillInto then returns 0.
    return fillInto(CompactOutput{map}, rows) == 0;
}

template class CubicMap<SinglePrecisionMath>;
template class CubicMap<DoublePrecisionMath>;

}  // namespace optifix
