// The Lens Profile map's passes over vector lanes, for the translation units of each
// instruction set (profile_map.cpp with SSE2's four lanes, profile_map_avx2.cpp with
// eight, profile_map_avx512.cpp with sixteen). Internal linkage, so that each unit has
// its own copy, built for its own instruction set; a unit supplies its lanes:
//
//   F, I, M            float lanes, 32-bit integer lanes, a mask of lanes
//   count              lanes in F
//   splat, splat32, load, add, sub, mul, div, sqrt, min, truncate, toFloat
//   equal, inFrame (0 <= s <= last on both axes), withinFrame (0 < s < last)
//   all, any           of a mask's lanes
//   select(m, a, b)    a where m, else b; keep(m, a): a where m, else 0
//   bitOr, sub32, shiftLeft<n>
//   clampIndex         the top-left pixel of points within 0 ... reach, as an integer
//                      and as a float, no further than limit
//   store, storePart   compact entries from their first and second halves
//
// Each lane of every step sees the operations of the scalar model in the same order,
// each rounded once, so every lane count gives the same bits. Coefficients that are zero
// are skipped only as the model's degrees say (ProfileMap::Constants).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "filters/profile/profile_map_forms.h"

namespace optifix {

namespace {

using ProfileConstants = ProfileMap::Constants;

// run(flags...) with each flag as std::true_type or std::false_type.
template <class Run>
decltype(auto) withProfileFlags(Run&& run)
{
    return run();
}

template <class Run, class... Rest>
decltype(auto) withProfileFlags(Run&& run, bool first, Rest... rest)
{
    if (first) return withProfileFlags([&](auto... flags) { return run(std::true_type{}, flags...); }, rest...);
    return withProfileFlags([&](auto... flags) { return run(std::false_type{}, flags...); }, rest...);
}

// The model's constants in every lane.
template <class L>
struct LensLanes {
    using F = typename L::F;
    explicit LensLanes(const ProfileConstants& c)
        : cx(L::splat(c.cx)), cy(L::splat(c.cy)), fx(L::splat(c.fx)), fy(L::splat(c.fy)), o1(L::splat(c.o1)),
          o3(L::splat(c.o3)), p1(L::splat(c.p1)), p2(L::splat(c.p2)), twoP1(L::add(p1, p1)), twoP2(L::add(p2, p2)),
          one(L::splat(1.0f)), evenDegree(c.evenDegree), denominatorDegree(c.denominatorDegree)
    {
        for (int i = 0; i < 5; ++i) k[i] = L::splat(c.k[i]);
        for (int i = 0; i < 3; ++i) d[i] = L::splat(c.d[i]);
    }
    F cx, cy, fx, fy, o1, o3, p1, p2, twoP1, twoP2, one;
    F k[5], d[3];
    int32_t evenDegree, denominatorDegree;
};

// atan(r) for r >= 0: three halvings of the angle, tan(a / 2) = t / (1 + sqrt(1 + t t)),
// bring it below pi / 16, where the series to t^9 is within 2e-9 of it.
template <class L>
typename L::F arctangentOf(typename L::F r, typename L::F one)
{
    typename L::F t = r;
    for (int halving = 0; halving < 3; ++halving) {
        t = L::div(t, L::add(one, L::sqrt(L::add(one, L::mul(t, t)))));
    }
    const typename L::F t2 = L::mul(t, t);
    typename L::F series = L::add(L::splat(-1.0f / 7.0f), L::mul(t2, L::splat(1.0f / 9.0f)));
    series = L::add(L::splat(1.0f / 5.0f), L::mul(t2, series));
    series = L::add(L::splat(-1.0f / 3.0f), L::mul(t2, series));
    series = L::add(one, L::mul(t2, series));
    return L::mul(L::mul(t, series), L::splat(8.0f));
}

// g(t) of the model from t and t^2: Horner's steps from the highest non-zero term.
template <class L, bool odd, bool denominator>
typename L::F radialFactorOf(const LensLanes<L>& lens, typename L::F t, typename L::F t2)
{
    typename L::F g = lens.k[lens.evenDegree];
    switch (lens.evenDegree) {
    case 4: g = L::add(lens.k[3], L::mul(t2, g)); [[fallthrough]];
    case 3: g = L::add(lens.k[2], L::mul(t2, g)); [[fallthrough]];
    case 2: g = L::add(lens.k[1], L::mul(t2, g)); [[fallthrough]];
    case 1: g = L::add(lens.k[0], L::mul(t2, g)); break;
    default: break;
    }
    if constexpr (odd) g = L::add(g, L::mul(t, L::add(lens.o1, L::mul(t2, lens.o3))));
    if constexpr (denominator) {
        typename L::F d = lens.d[lens.denominatorDegree - 1];
        switch (lens.denominatorDegree) {
        case 3: d = L::add(lens.d[1], L::mul(t2, d)); [[fallthrough]];
        case 2: d = L::add(lens.d[0], L::mul(t2, d)); break;
        default: break;
        }
        g = L::div(g, L::add(lens.one, L::mul(t2, d)));
    }
    return g;
}

// The source points of output pixels from their ideal directions x and y (yy = y y).
template <class L, bool fisheye, bool odd, bool tangential, bool denominator>
void sourcePointsOf(const LensLanes<L>& lens, typename L::F x, typename L::F y, typename L::F yy, typename L::F& sx,
                    typename L::F& sy)
{
    using F = typename L::F;
    const F xx = L::mul(x, x);
    const F r2 = L::add(xx, yy);
    F f;
    if constexpr (fisheye) {
        const F r = L::sqrt(r2);
        const F theta = arctangentOf<L>(r, lens.one);
        const F g = radialFactorOf<L, odd, denominator>(lens, theta, L::mul(theta, theta));
        const F ratio = L::div(L::mul(theta, g), r);
        f = L::select(L::equal(r, L::splat(0.0f)), g, ratio);  // g(0) at the centre
    } else if constexpr (odd) {
        f = radialFactorOf<L, odd, denominator>(lens, L::sqrt(r2), r2);
    } else {
        f = radialFactorOf<L, odd, denominator>(lens, r2, r2);
    }
    F xd = L::mul(x, f), yd = L::mul(y, f);
    if constexpr (tangential) {
        const F xy = L::mul(x, y);
        xd = L::add(L::add(xd, L::mul(lens.twoP1, xy)), L::mul(lens.p2, L::add(r2, L::add(xx, xx))));
        yd = L::add(L::add(yd, L::mul(lens.p1, L::add(r2, L::add(yy, yy)))), L::mul(lens.twoP2, xy));
    }
    sx = L::add(lens.cx, L::mul(lens.fx, xd));
    sy = L::add(lens.cy, L::mul(lens.fy, yd));
}

// The frame's bounds in every lane.
template <class L>
struct FrameLanes {
    FrameLanes(int32_t width, int32_t height)
    {
        const int32_t x = width - 4 > 0 ? width - 4 : 0, y = height - 4 > 0 ? height - 4 : 0;
        lastX = L::splat(float(width - 1));
        lastY = L::splat(float(height - 1));
        reachX = L::splat(float(x + 1));
        reachY = L::splat(float(y + 1));
        limitX = L::splat(float(x));
        limitY = L::splat(float(y));
        limitXi = L::splat32(x);
        limitYi = L::splat32(y);
    }
    typename L::F lastX, lastY;    // width - 1, height - 1: the frame
    typename L::F reachX, reachY;  // the last column and line the kernels blend towards
    typename L::F limitX, limitY;  // the last top-left column and line they take
    typename L::I limitXi, limitYi;
};

// Map entries: `inside` where the point is sampled, x and y the top-left source pixel
// (0 elsewhere), w1x and w1y the weights of column x + 1 and line y + 1 (0 elsewhere).
template <class L>
struct EntryLanes {
    typename L::M inside;
    typename L::I x, y, w1x, w1y;
};

// The top-left pixel and the second weight of one axis, of points within 0 ... reach
// (outside points come as 0 and give 0 for both).
template <class L>
void axisEntriesOf(typename L::F s, typename L::F reach, typename L::F limit, typename L::I limitIndex,
                   typename L::I& index, typename L::I& weight)
{
    const typename L::F clamped = L::min(s, reach);
    typename L::F top;
    L::clampIndex(clamped, limit, limitIndex, index, top);
    const typename L::F fraction = L::sub(clamped, top);
    weight = L::truncate(L::add(L::mul(fraction, L::splat(16.0f)), L::splat(0.5f)));
}

template <class L>
EntryLanes<L> entriesOf(const FrameLanes<L>& b, typename L::F sx, typename L::F sy)
{
    EntryLanes<L> e;
    e.inside = L::inFrame(sx, sy, b.lastX, b.lastY);
    // Outside lanes are 0 before the conversions: NaN stays out of them.
    axisEntriesOf<L>(L::keep(e.inside, sx), b.reachX, b.limitX, b.limitXi, e.x, e.w1x);
    axisEntriesOf<L>(L::keep(e.inside, sy), b.reachY, b.limitY, b.limitYi, e.y, e.w1y);
    return e;
}

// Compact entries: column and line as 16 bits (they are below 32768 in frames the compact
// form holds), then the weights of the columns and lines as bytes, 16 less the second
// and the second where inside, 0 outside. `lanes` below the count stores that many.
template <class L>
void storeCompactOf(CompactRemapEntry* at, const EntryLanes<L>& e, int32_t lanes)
{
    const typename L::I xy = L::bitOr(e.x, L::template shiftLeft<16>(e.y));
    const typename L::I second = L::bitOr(e.w1x, L::template shiftLeft<16>(e.w1y));
    const typename L::I weights =
        L::keep(e.inside, L::bitOr(L::sub32(L::splat32(0x00100010), second), L::template shiftLeft<8>(second)));
    if (lanes >= L::count) {
        L::store(at, xy, weights);
    } else {
        L::storePart(at, xy, weights, lanes);
    }
}

template <class L, bool fisheye, bool odd, bool tangential, bool denominator>
void compactLinesOf(const ProfileLines& p, CompactRemapEntry* map, RowRange rows)
{
    const RowRange lines = rowsOf(rows, p.height);
    const LensLanes<L> lens(*p.lens);
    const FrameLanes<L> frame(p.width, p.height);
    const int32_t width = p.width;
    for (int32_t v = lines.begin; v < lines.end; ++v) {
        const typename L::F y = L::splat(p.y[v]);
        const typename L::F yy = L::mul(y, y);
        CompactRemapEntry* line = map + size_t(v) * size_t(width);
        for (int32_t u = 0; u < width; u += L::count) {
            typename L::F sx, sy;
            sourcePointsOf<L, fisheye, odd, tangential, denominator>(lens, L::load(p.x + u), y, yy, sx, sy);
            storeCompactOf<L>(line + u, entriesOf<L>(frame, sx, sy), width - u);
        }
    }
}

template <class L>
void compactLines(const ProfileLines& p, CompactRemapEntry* map, RowRange rows)
{
    const ProfileConstants& c = *p.lens;
    withProfileFlags(
        [&](auto fisheye, auto odd, auto tangential, auto denominator) {
            compactLinesOf<L, decltype(fisheye)::value, decltype(odd)::value, decltype(tangential)::value,
                           decltype(denominator)::value>(p, map, rows);
        },
        c.fisheye, c.odd, c.tangential, c.denominatorDegree > 0);
}

template <class L, bool fisheye, bool odd, bool tangential, bool denominator>
size_t edgeMissOf(const ProfileConstants& c, const ProfileEdge& edge, float fox, float foy, bool fill, size_t begin,
                  size_t end)
{
    using F = typename L::F;
    const LensLanes<L> lens(c);
    const FrameLanes<L> frame(edge.width, edge.height);
    const F ox = L::splat(fox), oy = L::splat(foy);
    // The top and bottom lines share their columns' x, the left and right columns their
    // lines' y.
    const F top = L::div(L::splat(edge.top), oy), bottom = L::div(L::splat(edge.bottom), oy);
    const F topSquare = L::mul(top, top), bottomSquare = L::mul(bottom, bottom);
    const F left = L::div(L::splat(edge.left), ox), right = L::div(L::splat(edge.right), ox);
    const auto breaks = [&](F x, F y, F yy) {
        F sx, sy;
        sourcePointsOf<L, fisheye, odd, tangential, denominator>(lens, x, y, yy, sx, sy);
        return fill ? !L::all(L::inFrame(sx, sy, frame.lastX, frame.lastY))
                    : L::any(L::withinFrame(sx, sy, frame.lastX, frame.lastY));
    };
    for (size_t i = begin; i < end; i += L::count) {
        if (i < edge.columns) {
            const F x = L::div(L::load(edge.du + i), ox);
            if (breaks(x, top, topSquare) || breaks(x, bottom, bottomSquare)) return i;
        } else {
            const F y = L::div(L::load(edge.dv + (i - edge.columns)), oy);
            const F yy = L::mul(y, y);
            if (breaks(left, y, yy) || breaks(right, y, yy)) return i;
        }
    }
    return end;
}

template <class L>
size_t edgeMiss(const ProfileConstants& c, const ProfileEdge& edge, float fox, float foy, bool fill, size_t begin,
                size_t end)
{
    return withProfileFlags(
        [&](auto fisheye, auto odd, auto tangential, auto denominator) {
            return edgeMissOf<L, decltype(fisheye)::value, decltype(odd)::value, decltype(tangential)::value,
                              decltype(denominator)::value>(c, edge, fox, foy, fill, begin, end);
        },
        c.fisheye, c.odd, c.tangential, c.denominatorDegree > 0);
}

}  // namespace

}  // namespace optifix
