/*
 * Turns a lens model and a frame size into a map that tells, for each output pixel, where in the
 * source to sample and with which weights. The constructor does the preparation in order: the
 * model's constants, then the framing scale that depends on them, then per-column and per-line
 * coordinates divided by the scaled focal lengths. The fill methods only read that state, so any
 * range of rows can be filled in any order once construction is done. Compact entries and the
 * framing search go through a table of kernels chosen by CPU features, while wide entries and
 * single points use the four-lane operations directly.
 */
#include "filters/profile/profile_map.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "filters/profile/profile_map_forms.h"
#include "filters/profile/profile_map_lanes.h"

namespace optifix {

namespace {

using C = ProfileMap::Constants;

// Four lanes, SSE2: the plain form.
struct Sse2ProfileLanes {
    using F = __m128;
    using I = __m128i;
    using M = __m128;  // all ones in the lanes it holds
    static constexpr int count = 4;
    static F splat(float c) { return _mm_set1_ps(c); }
    static I splat32(int32_t c) { return _mm_set1_epi32(c); }
    static F load(const float* at) { return _mm_loadu_ps(at); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static F sqrt(F a) { return _mm_sqrt_ps(a); }
    // When either operand is not a number, the instruction returns the second one, so the order of
    // a and b matters to callers.
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    // Rounds toward zero, which equals the floor for the non-negative coordinates of points in the
    // frame.
    static I truncate(F a) { return _mm_cvttps_epi32(a); }
    static F toFloat(I a) { return _mm_cvtepi32_ps(a); }
    static M equal(F a, F b) { return _mm_cmpeq_ps(a, b); }
    // Both ends count as inside. Each comparison is false for a value that is not a number, so
    // such a point falls outside without a test of its own.
    static M inFrame(F sx, F sy, F lastX, F lastY)
    {
        const F zero = _mm_setzero_ps();
        return _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmple_ps(sx, lastX)),
                          _mm_and_ps(_mm_cmpge_ps(sy, zero), _mm_cmple_ps(sy, lastY)));
    }
    // The strict counterpart: a point exactly on the first or last column or line does not count.
    static M withinFrame(F sx, F sy, F lastX, F lastY)
    {
        const F zero = _mm_setzero_ps();
        return _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(sx, zero), _mm_cmplt_ps(sx, lastX)),
                          _mm_and_ps(_mm_cmpgt_ps(sy, zero), _mm_cmplt_ps(sy, lastY)));
    }
    static bool all(M m) { return _mm_movemask_ps(m) == 0xF; }
    static bool any(M m) { return _mm_movemask_ps(m) != 0; }
    // A bitwise choice, correct only because a mask lane is either all ones or all zeros.
    static F select(M m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    static F keep(M m, F a) { return _mm_and_ps(m, a); }
    static I keep(M m, I a) { return _mm_and_si128(_mm_castps_si128(m), a); }
    static I bitOr(I a, I b) { return _mm_or_si128(a, b); }
    static I sub32(I a, I b) { return _mm_sub_epi32(a, b); }
    template <int bits>
    static I shiftLeft(I a)
    {
        return _mm_slli_epi32(a, bits);
    }
    // SSE2 has no 32-bit integer minimum: the clamp in floats (exact for the integers
    // of frames this size).
    static void clampIndex(F clamped, F limit, I, I& index, F& top)
    {
        // Truncates, converts back and takes the minimum, so that top is the index as a float.
        // With a limit of 637, 638.7 becomes 638, then 637, and both results say 637. The unnamed
        // integer limit is there for the signature shared with the wider forms, which use it
        // instead.
        top = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(clamped)), limit);
        index = _mm_cvttps_epi32(top);
    }
    static void store(CompactRemapEntry* at, I xy, I weights)
    {
        // Interleaving puts each source word directly before its weights, the layout of an entry:
        // pixels 0 and 1 go to the first 16 bytes, 2 and 3 to the next.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi32(xy, weights));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at) + 1, _mm_unpackhi_epi32(xy, weights));
    }
    static void storePart(CompactRemapEntry* at, I xy, I weights, int32_t lanes)
    {
        // The last group of a line may hold fewer than four pixels. Storing it whole in a local
        // buffer and copying only `lanes` entries keeps the write from running into the next line
        // or past the map's end.
        alignas(16) CompactRemapEntry group[4];
        store(group, xy, weights);
        std::memcpy(at, group, size_t(lanes) * sizeof(CompactRemapEntry));
    }
};

using Plain = Sse2ProfileLanes;

// The 16-byte form's entries, of frames too large for compact ones.
template <bool fisheye, bool odd, bool tangential, bool denominator>
void wideLinesOf(const ProfileLines& p, RemapSource* sources, RemapWeights* weights, RowRange rows)
{
    const RowRange lines = rowsOf(rows, p.height);
    const LensLanes<Plain> lens(*p.lens);
    const FrameLanes<Plain> frame(p.width, p.height);
    const __m128i sixteen = _mm_set1_epi32(16);
    for (int32_t v = lines.begin; v < lines.end; ++v) {
        // The line's coordinate and its square are the same for every column, so they are computed
        // once per line.
        const __m128 y = Plain::splat(p.y[v]);
        const __m128 yy = Plain::mul(y, y);
        const size_t line = size_t(v) * size_t(p.width);
        // The last load may reach past the width, which the padding of x allows: at width 10 the
        // step at u = 8 reads x[8] to x[11] of 16 values.
        for (int32_t u = 0; u < p.width; u += 4) {
            __m128 sx, sy;
            sourcePointsOf<Plain, fisheye, odd, tangential, denominator>(lens, Plain::load(p.x + u), y, yy, sx, sy);
            const EntryLanes<Plain> e = entriesOf<Plain>(frame, sx, sy);
            alignas(16) int32_t x[4], yi[4], w0x[4], w1x[4], w0y[4], w1y[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(x), e.x);
            _mm_store_si128(reinterpret_cast<__m128i*>(yi), e.y);
            // The two weights of an axis add up to 16, so w1x = 5 gives w0x = 11. The mask is
            // needed because an outside lane with w1x = 0 would otherwise get 16 here and show a
            // source pixel instead of black.
            _mm_store_si128(reinterpret_cast<__m128i*>(w0x), Plain::keep(e.inside, _mm_sub_epi32(sixteen, e.w1x)));
            _mm_store_si128(reinterpret_cast<__m128i*>(w1x), e.w1x);
            _mm_store_si128(reinterpret_cast<__m128i*>(w0y), Plain::keep(e.inside, _mm_sub_epi32(sixteen, e.w1y)));
            _mm_store_si128(reinterpret_cast<__m128i*>(w1y), e.w1y);
            // Drops the lanes past the right edge: at width 10 the step at u = 8 writes two
            // entries.
            for (int32_t lane = 0; lane < std::min(4, p.width - u); ++lane) {
                sources[line + size_t(u + lane)] = {x[lane], yi[lane]};
                weights[line + size_t(u + lane)] = {int16_t(w0x[lane]), int16_t(w1x[lane]), int16_t(w0y[lane]),
                                                    int16_t(w1y[lane])};
            }
        }
    }
}

void compactSse2(const ProfileLines& lines, CompactRemapEntry* map, RowRange rows)
{
    compactLines<Plain>(lines, map, rows);
}

size_t edgeSse2(const C& lens, const ProfileEdge& edge, float fox, float foy, bool fill, size_t begin, size_t end)
{
    return edgeMiss<Plain>(lens, edge, fox, foy, fill, begin, end);
}

// The last row that the feature mask allows is taken, so the order is part of the choice: a row
// placed later wins over earlier ones. The first row asks for no feature and therefore fits any
// mask.
const ProfileMapForm profileMapFormRows[] = {
    {"sse2", 0, compactSse2, edgeSse2},
    {"avx2", CPU_AVX2, profileCompactAvx2, profileEdgeAvx2},
    {"avx512", CPU_AVX512F, profileCompactAvx512, profileEdgeAvx512},
};

// The output frame's edge pixels, less the centre, for the framing search: the columns
// of the top and bottom lines, the lines between them of the left and right columns. A
// frame of one line or column tests its pixels twice, which changes no test's answer.
struct Edge {
    std::vector<float> du, dv;  // padded to a multiple of 16 by repeating the last
    ProfileEdge lists;
};

// Repeating a pixel already in the list cannot alter whether some pixel breaks the framing. 17
// values grow to 32; an empty list stays empty, so back() is never called on it.
void padToSteps(std::vector<float>& values)
{
    while (values.size() % 16 != 0) values.push_back(values.back());
}

void edgeOf(int32_t width, int32_t height, float cx, float cy, Edge& edge)
{
    // Padding adds at most 15 values, so this reserve covers the list's final length.
    edge.du.reserve(size_t(width) + 15);
    for (int32_t u = 0; u < width; ++u) edge.du.push_back(float(u) - cx);
    padToSteps(edge.du);
    edge.dv.reserve(size_t(std::max(0, height - 2)) + 15);
    for (int32_t v = 1; v + 1 < height; ++v) edge.dv.push_back(float(v) - cy);
    if (!edge.dv.empty()) padToSteps(edge.dv);
    // These pointers lead into the vectors of the same Edge, so they are taken after the last
    // push_back, and the Edge must stay in place with its vectors unchanged while the lists are in
    // use.
    edge.lists = {edge.du.data(),
                  edge.dv.data(),
                  edge.du.size(),
                  edge.dv.size(),
                  0.0f - cy,
                  float(height - 1) - cy,
                  0.0f - cx,
                  float(width - 1) - cx,
                  width,
                  height};
}

// Framing by a fixed search over 1/64 ... 64: fill, the least magnification whose edge
// maps inside the source; all, the greatest whose edge maps nowhere within it. 24
// halvings of the ratio between the bounds (by the geometric mean) leave it within
// 6e-7 of the answer. Each test starts where the last one found its edge broken, so a
// magnification that breaks it is usually seen at once; which pixels a test visits
// changes nothing of its answer.
float framedScale(const C& lens, int32_t width, int32_t height, Framing framing, float given,
                  const ProfileMapForm& form)
{
    if (framing != Framing::fill && framing != Framing::all) return given;
    Edge points;
    edgeOf(width, height, lens.cx, lens.cy, points);
    const ProfileEdge& edge = points.lists;
    const size_t count = edge.columns + edge.lines;
    const bool fill = framing == Framing::fill;
    size_t start = 0;
    // Tests the places from `start` to the end, then wraps round to those before it. A kernel
    // returns its own end when it finds no break: with count 64 and start 32, the edge holds if
    // the first call returns 64 and the second 32.
    auto holds = [&](float scale) {
        // A larger scale lengthens the focal lengths, which shrinks the normalised coordinates of
        // the edge before the lens model is applied.
        const float fox = lens.fx * scale, foy = lens.fy * scale;
        size_t miss = form.edge(lens, edge, fox, foy, fill, start, count);
        if (miss == count && start > 0) {
            miss = form.edge(lens, edge, fox, foy, fill, 0, start);
            if (miss == start) return true;
        } else if (miss == count) {
            return true;
        }
        start = miss;
        return false;
    };
    // fill holds above its answer, all below.
    float low = 1.0f / 64.0f, high = 64.0f;
    // These two tests settle answers at or beyond the bounds. After them the bounds bracket the
    // change: for fill, low fails and high holds; for all, the reverse. The halving below relies
    // on this.
    if (fill ? holds(low) : !holds(low)) return low;
    if (fill ? !holds(high) : holds(high)) return high;
    for (int step = 0; step < 24; ++step) {
        // The first middle is sqrt(1/64 * 64) = 1. If fill holds there, high becomes 1 and the
        // next middle is 1/8.
        const float middle = std::sqrt(low * high);
        if (holds(middle) == fill) {
            high = middle;
        } else {
            low = middle;
        }
    }
    // Returns the bound at which the test was seen to hold, not the middle, so rounding cannot
    // leave the result on the failing side.
    return fill ? high : low;
}

// Gives -1 when all values are zero; the callers turn that into their own meaning of none.
int32_t highestNonZero(const float* values, int32_t count)
{
    for (int32_t i = count - 1; i >= 0; --i) {
        if (values[i] != 0.0f) return i;
    }
    return -1;
}

}  // namespace

const FormList<ProfileMapForm> profileMapForms(profileMapFormRows);

ProfileMap::ProfileMap(int32_t width, int32_t height, const LensModel& lens, uint32_t cpuFeatures)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), form_(&formFor(profileMapForms, cpuFeatures))
{
    const float w = float(width_), h = float(height_);
    // Pixel positions are whole numbers from 0, so the centre of 640 columns is 319.5. Offsets are
    // fractions of the frame size: 0.1 moves it by 64 to 383.5.
    c_.cx = (w - 1.0f) * 0.5f + lens.xOffset * w;
    c_.cy = (h - 1.0f) * 0.5f + lens.yOffset * h;
    // The focal length is given in halves of the shorter side: 1.0 at 640 x 480 means 240 pixels.
    c_.fx = lens.focal * (std::min(w, h) * 0.5f);
    c_.fy = c_.fx * lens.aspect;
    const float even[5] = {lens.k0, lens.k1, lens.k2, lens.k3, lens.k4};
    std::copy(even, even + 5, c_.k);
    // With only k0 and k2 set this is 2; with all zero, -1 is raised to 0, so k0 is still
    // evaluated.
    c_.evenDegree = std::max(0, highestNonZero(c_.k, 5));
    c_.o1 = lens.o1;
    c_.o3 = lens.o3;
    c_.odd = lens.o1 != 0.0f || lens.o3 != 0.0f;
    c_.d[0] = lens.d1;
    c_.d[1] = lens.d2;
    c_.d[2] = lens.d3;
    // One more than the index, so that 0 can mean no denominator: d2 as the highest term gives 2.
    c_.denominatorDegree = highestNonZero(c_.d, 3) + 1;
    c_.p1 = lens.p1;
    c_.p2 = lens.p2;
    c_.tangential = lens.p1 != 0.0f || lens.p2 != 0.0f;
    c_.fisheye = lens.projection == Projection::fisheye;
    // An empty frame keeps scale 1 and empty tables, and skips the framing search.
    if (width_ == 0 || height_ == 0) return;

    scale_ = framedScale(c_, width_, height_, lens.framing, lens.scale, *form_);
    const float fox = c_.fx * scale_, foy = c_.fy * scale_;
    // Rounds up to a multiple of 16, so 641 columns take 656 values and the widest form can load
    // whole steps.
    x_.resize((size_t(width_) + 15) & ~size_t(15));
    for (size_t u = 0; u < x_.size(); ++u) x_[u] = (float(u) - c_.cx) / fox;
    y_.resize(size_t(height_));
    for (size_t v = 0; v < y_.size(); ++v) y_[v] = (float(v) - c_.cy) / foy;
}

// The wide entries are made in four lanes whatever form was chosen for the compact ones.
void ProfileMap::fill(RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows) const
{
    const ProfileLines lines{&c_, x_.data(), y_.data(), width_, height_};
    // Turns the run-time flags into template arguments once per call, so the pixel loop has no
    // branches on them. The flags must be passed in the order of the lambda's parameters.
    withProfileFlags(
        [&](auto fisheye, auto odd, auto tangential, auto denominator) {
            wideLinesOf<decltype(fisheye)::value, decltype(odd)::value, decltype(tangential)::value,
                        decltype(denominator)::value>(lines, sourceMap, weightMap, rows);
        },
        c_.fisheye, c_.odd, c_.tangential, c_.denominatorDegree > 0);
}

bool ProfileMap::fill(CompactRemapEntry* map, RowRange rows) const
{
    form_->compact(ProfileLines{&c_, x_.data(), y_.data(), width_, height_}, map, rows);
    return true;  // every weight lies in 0 ... 16
}

void ProfileMap::sourcePoint(int32_t u, int32_t v, float& sx, float& sy) const
{
    // Same operations in the same order as the constructor's tables; another arrangement could
    // round differently and no longer match the map's entries.
    const float x = (float(u) - c_.cx) / (c_.fx * scale_);
    const float y = (float(v) - c_.cy) / (c_.fy * scale_);
    const LensLanes<Plain> lens(c_);
    const __m128 py = _mm_set1_ps(y);
    __m128 px = _mm_set1_ps(x), qx, qy;
    withProfileFlags(
        [&](auto fisheye, auto odd, auto tangential, auto denominator) {
            sourcePointsOf<Plain, decltype(fisheye)::value, decltype(odd)::value, decltype(tangential)::value,
                           decltype(denominator)::value>(lens, px, py, Plain::mul(py, py), qx, qy);
        },
        c_.fisheye, c_.odd, c_.tangential, c_.denominatorDegree > 0);
    // All four lanes carry the same point, so the lowest one is the answer.
    sx = _mm_cvtss_f32(qx);
    sy = _mm_cvtss_f32(qy);
}

}  // namespace optifix
