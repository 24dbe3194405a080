#include "filters/profile/profile_map.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace optifix {

namespace {

using C = ProfileMap::Constants;

inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 splat(float value) { return _mm_set1_ps(value); }

// atan(r) for r >= 0: three halvings of the angle, tan(a / 2) = t / (1 + sqrt(1 + t t)),
// bring it below pi / 16, where the series to t^9 is within 2e-9 of it.
inline __m128 arctangent(__m128 r)
{
    const __m128 one = splat(1.0f);
    __m128 t = r;
    for (int halving = 0; halving < 3; ++halving) {
        t = _mm_div_ps(t, add(one, _mm_sqrt_ps(add(one, mul(t, t)))));
    }
    const __m128 t2 = mul(t, t);
    __m128 series = add(splat(-1.0f / 7.0f), mul(t2, splat(1.0f / 9.0f)));
    series = add(splat(1.0f / 5.0f), mul(t2, series));
    series = add(splat(-1.0f / 3.0f), mul(t2, series));
    series = add(one, mul(t2, series));
    return mul(mul(t, series), splat(8.0f));
}

// g(t) of the model from t and t^2.
inline __m128 radialFactor(const C& c, __m128 t, __m128 t2)
{
    __m128 g = splat(c.k[c.evenDegree]);
    for (int32_t i = c.evenDegree - 1; i >= 0; --i) g = add(splat(c.k[i]), mul(t2, g));
    if (c.odd) g = add(g, mul(t, add(splat(c.o1), mul(t2, splat(c.o3)))));
    if (c.denominatorDegree > 0) {
        __m128 d = splat(c.d[c.denominatorDegree - 1]);
        for (int32_t i = c.denominatorDegree - 2; i >= 0; --i) d = add(splat(c.d[i]), mul(t2, d));
        g = _mm_div_ps(g, add(splat(1.0f), mul(t2, d)));
    }
    return g;
}

// The source points of four output pixels from their ideal directions x and y.
inline void sourcePoints(const C& c, __m128 x, __m128 y, __m128& sx, __m128& sy)
{
    const __m128 xx = mul(x, x), yy = mul(y, y);
    const __m128 r2 = add(xx, yy);
    __m128 f;
    if (c.fisheye) {
        const __m128 r = _mm_sqrt_ps(r2);
        const __m128 theta = arctangent(r);
        const __m128 g = radialFactor(c, theta, mul(theta, theta));
        const __m128 atCentre = _mm_cmpeq_ps(r, _mm_setzero_ps());
        const __m128 ratio = _mm_div_ps(mul(theta, g), r);
        f = _mm_or_ps(_mm_and_ps(atCentre, g), _mm_andnot_ps(atCentre, ratio));
    } else {
        f = radialFactor(c, c.odd ? _mm_sqrt_ps(r2) : r2, r2);
    }
    __m128 xd = mul(x, f), yd = mul(y, f);
    if (c.tangential) {
        const __m128 xy = mul(x, y);
        const __m128 p1 = splat(c.p1), p2 = splat(c.p2);
        xd = add(add(xd, mul(add(p1, p1), xy)), mul(p2, add(r2, add(xx, xx))));
        yd = add(add(yd, mul(p1, add(r2, add(yy, yy)))), mul(add(p2, p2), xy));
    }
    sx = add(splat(c.cx), mul(splat(c.fx), xd));
    sy = add(splat(c.cy), mul(splat(c.fy), yd));
}

// Four map entries: `inside` lanes all ones where the point is sampled, x and y the
// top-left source pixel, w1x and w1y the weights of column x + 1 and line y + 1; all
// 0 in the other lanes.
struct Entries {
    __m128i inside, x, y, w1x, w1y;
};

struct Bounds {
    __m128 lastX, lastY;    // width - 1, height - 1: the frame
    __m128 reachX, reachY;  // the last column and line the kernels blend towards
    __m128 limitX, limitY;  // the last top-left column and line they take
};

Bounds boundsOf(int32_t width, int32_t height)
{
    const int32_t limitX = std::max(0, width - 4), limitY = std::max(0, height - 4);
    return {splat(float(width - 1)),    splat(float(height - 1)),     splat(float(limitX + 1)),
            splat(float(limitY + 1)),   splat(float(limitX)),         splat(float(limitY))};
}

// The top-left pixel and the second weight of one axis, of points within 0 ... reach.
inline void axisEntries(__m128 s, __m128 reach, __m128 limit, __m128i inside, __m128i& index, __m128i& weight)
{
    const __m128 clamped = _mm_min_ps(s, reach);
    const __m128 top = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(clamped)), limit);
    const __m128 fraction = _mm_sub_ps(clamped, top);
    index = _mm_and_si128(inside, _mm_cvttps_epi32(top));
    weight = _mm_and_si128(inside, _mm_cvttps_epi32(add(mul(fraction, splat(16.0f)), splat(0.5f))));
}

inline __m128 insideMask(const Bounds& b, __m128 sx, __m128 sy)
{
    const __m128 zero = _mm_setzero_ps();
    return _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmple_ps(sx, b.lastX)),
                      _mm_and_ps(_mm_cmpge_ps(sy, zero), _mm_cmple_ps(sy, b.lastY)));
}

inline Entries entriesOf(const Bounds& b, __m128 sx, __m128 sy)
{
    const __m128 inside = insideMask(b, sx, sy);
    Entries e;
    e.inside = _mm_castps_si128(inside);
    // Outside lanes are masked to 0 before the conversions: NaN stays out of them.
    axisEntries(_mm_and_ps(inside, sx), b.reachX, b.limitX, e.inside, e.x, e.w1x);
    axisEntries(_mm_and_ps(inside, sy), b.reachY, b.limitY, e.inside, e.y, e.w1y);
    return e;
}

// The first weights, 16 less the second where inside, 0 outside.
inline __m128i firstWeights(const Entries& e, __m128i w1)
{
    return _mm_and_si128(e.inside, _mm_sub_epi32(_mm_set1_epi32(16), w1));
}

struct WideOutput {
    RemapSource* sources;
    RemapWeights* weights;
    void store(size_t at, const Entries& e, int lanes) const
    {
        alignas(16) int32_t x[4], y[4], w0x[4], w1x[4], w0y[4], w1y[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(x), e.x);
        _mm_store_si128(reinterpret_cast<__m128i*>(y), e.y);
        _mm_store_si128(reinterpret_cast<__m128i*>(w0x), firstWeights(e, e.w1x));
        _mm_store_si128(reinterpret_cast<__m128i*>(w1x), e.w1x);
        _mm_store_si128(reinterpret_cast<__m128i*>(w0y), firstWeights(e, e.w1y));
        _mm_store_si128(reinterpret_cast<__m128i*>(w1y), e.w1y);
        for (int lane = 0; lane < lanes; ++lane) {
            sources[at + size_t(lane)] = {x[lane], y[lane]};
            weights[at + size_t(lane)] = {int16_t(w0x[lane]), int16_t(w1x[lane]), int16_t(w0y[lane]),
                                          int16_t(w1y[lane])};
        }
    }
};

// Compact entries formed in the registers: column and line as 16 bits (they are below
// 32768 in frames the compact form holds), the four weights as bytes.
struct CompactOutput {
    CompactRemapEntry* entries;
    void store(size_t at, const Entries& e, int lanes) const
    {
        const __m128i xy = _mm_packs_epi32(e.x, e.y);                              // x0 ... x3, y0 ... y3
        const __m128i sources = _mm_unpacklo_epi16(xy, _mm_unpackhi_epi64(xy, xy));  // x0 y0 x1 y1 ...
        __m128i weights = _mm_or_si128(firstWeights(e, e.w1x), _mm_slli_epi32(e.w1x, 8));
        weights = _mm_or_si128(weights, _mm_slli_epi32(firstWeights(e, e.w1y), 16));
        weights = _mm_or_si128(weights, _mm_slli_epi32(e.w1y, 24));
        const __m128i low = _mm_unpacklo_epi32(sources, weights), high = _mm_unpackhi_epi32(sources, weights);
        if (lanes == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + at), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + at) + 1, high);
            return;
        }
        alignas(16) CompactRemapEntry group[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(group), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(group) + 1, high);
        std::memcpy(entries + at, group, size_t(lanes) * sizeof(CompactRemapEntry));
    }
};

// The output frame's edge pixels, for the framing search.
struct Edge {
    std::vector<float> u, v;  // padded to a multiple of four by repeating the last
};

Edge edgeOf(int32_t width, int32_t height)
{
    Edge edge;
    auto add = [&](int32_t u, int32_t v) {
        edge.u.push_back(float(u));
        edge.v.push_back(float(v));
    };
    for (int32_t u = 0; u < width; ++u) add(u, 0);
    if (height > 1) {
        for (int32_t u = 0; u < width; ++u) add(u, height - 1);
    }
    for (int32_t v = 1; v + 1 < height; ++v) {
        add(0, v);
        if (width > 1) add(width - 1, v);
    }
    while (edge.u.size() % 4 != 0) add(int32_t(edge.u.back()), int32_t(edge.v.back()));
    return edge;
}

// What the edge's source points at `scale` show: whether every one lies inside the
// frame, and whether none lies strictly within it.
struct EdgeTest {
    bool allInside, noneWithin;
};

EdgeTest testEdge(const C& lens, const Edge& edge, const Bounds& b, float scale)
{
    const __m128 cx = splat(lens.cx), cy = splat(lens.cy);
    const __m128 fox = splat(lens.fx * scale), foy = splat(lens.fy * scale);
    const __m128 zero = _mm_setzero_ps();
    int outsideLanes = 0, withinLanes = 0;
    for (size_t i = 0; i < edge.u.size(); i += 4) {
        const __m128 x = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(&edge.u[i]), cx), fox);
        const __m128 y = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(&edge.v[i]), cy), foy);
        __m128 sx, sy;
        sourcePoints(lens, x, y, sx, sy);
        outsideLanes |= _mm_movemask_ps(insideMask(b, sx, sy)) ^ 0xF;
        const __m128 within = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(sx, zero), _mm_cmplt_ps(sx, b.lastX)),
                                         _mm_and_ps(_mm_cmpgt_ps(sy, zero), _mm_cmplt_ps(sy, b.lastY)));
        withinLanes |= _mm_movemask_ps(within);
    }
    return {outsideLanes == 0, withinLanes == 0};
}

// Framing by a fixed search over 1/64 ... 64: fill, the least magnification whose edge
// maps inside the source; all, the greatest whose edge maps nowhere within it. 24
// halvings of the ratio between the bounds (by the geometric mean) leave it within
// 6e-7 of the answer.
float framedScale(const C& lens, int32_t width, int32_t height, Framing framing, float given)
{
    if (framing != Framing::fill && framing != Framing::all) return given;
    const Edge edge = edgeOf(width, height);
    const Bounds b = boundsOf(width, height);
    const bool fill = framing == Framing::fill;
    auto holds = [&](float scale) {
        const EdgeTest test = testEdge(lens, edge, b, scale);
        return fill ? test.allInside : test.noneWithin;
    };
    // fill holds above its answer, all below.
    float low = 1.0f / 64.0f, high = 64.0f;
    if (fill ? holds(low) : !holds(low)) return low;
    if (fill ? !holds(high) : holds(high)) return high;
    for (int step = 0; step < 24; ++step) {
        const float middle = std::sqrt(low * high);
        if (holds(middle) == fill) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return fill ? high : low;
}

int32_t highestNonZero(const float* values, int32_t count)
{
    for (int32_t i = count - 1; i >= 0; --i) {
        if (values[i] != 0.0f) return i;
    }
    return -1;
}

}  // namespace

ProfileMap::ProfileMap(int32_t width, int32_t height, const LensModel& lens)
    : width_(std::max(width, 0)), height_(std::max(height, 0))
{
    const float w = float(width_), h = float(height_);
    c_.cx = (w - 1.0f) * 0.5f + lens.xOffset * w;
    c_.cy = (h - 1.0f) * 0.5f + lens.yOffset * h;
    c_.fx = lens.focal * (std::min(w, h) * 0.5f);
    c_.fy = c_.fx * lens.aspect;
    const float even[5] = {lens.k0, lens.k1, lens.k2, lens.k3, lens.k4};
    std::copy(even, even + 5, c_.k);
    c_.evenDegree = std::max(0, highestNonZero(c_.k, 5));
    c_.o1 = lens.o1;
    c_.o3 = lens.o3;
    c_.odd = lens.o1 != 0.0f || lens.o3 != 0.0f;
    c_.d[0] = lens.d1;
    c_.d[1] = lens.d2;
    c_.d[2] = lens.d3;
    c_.denominatorDegree = highestNonZero(c_.d, 3) + 1;
    c_.p1 = lens.p1;
    c_.p2 = lens.p2;
    c_.tangential = lens.p1 != 0.0f || lens.p2 != 0.0f;
    c_.fisheye = lens.projection == Projection::fisheye;
    if (width_ == 0 || height_ == 0) return;

    scale_ = framedScale(c_, width_, height_, lens.framing, lens.scale);
    const float fox = c_.fx * scale_, foy = c_.fy * scale_;
    x_.resize((size_t(width_) + 3) & ~size_t(3));
    for (size_t u = 0; u < x_.size(); ++u) x_[u] = (float(u) - c_.cx) / fox;
    y_.resize(size_t(height_));
    for (size_t v = 0; v < y_.size(); ++v) y_[v] = (float(v) - c_.cy) / foy;
}

template <class Output>
void ProfileMap::fillInto(Output out, RowRange rows) const
{
    const RowRange lines = rowsOf(rows, height_);
    const Bounds b = boundsOf(width_, height_);
    for (int32_t v = lines.begin; v < lines.end; ++v) {
        const __m128 y = splat(y_[size_t(v)]);
        const size_t line = size_t(v) * size_t(width_);
        for (int32_t u = 0; u < width_; u += 4) {
            __m128 sx, sy;
            sourcePoints(c_, _mm_loadu_ps(&x_[size_t(u)]), y, sx, sy);
            out.store(line + size_t(u), entriesOf(b, sx, sy), std::min(4, width_ - u));
        }
    }
}

void ProfileMap::fill(RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows) const
{
    fillInto(WideOutput{sourceMap, weightMap}, rows);
}

bool ProfileMap::fill(CompactRemapEntry* map, RowRange rows) const
{
    fillInto(CompactOutput{map}, rows);
    return true;  // every weight lies in 0 ... 16
}

void ProfileMap::sourcePoint(int32_t u, int32_t v, float& sx, float& sy) const
{
    const float x = (float(u) - c_.cx) / (c_.fx * scale_);
    const float y = (float(v) - c_.cy) / (c_.fy * scale_);
    __m128 px, py;
    sourcePoints(c_, _mm_set1_ps(x), _mm_set1_ps(y), px, py);
    sx = _mm_cvtss_f32(px);
    sy = _mm_cvtss_f32(py);
}

}  // namespace optifix
