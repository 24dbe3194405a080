#include "filters/distortion/distortion_map.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "filters/distortion/arctangent.h"
#include "filters/distortion/map_store_avx2.h"
#include "framework/cpu_features.h"

namespace optifix {

// The map is computed four pixels at a time with SSE2, which is the baseline of every
// build (the arctangent map's store pass into compact entries eight at a time where the
// processor has AVX2, map_store_avx2.cpp). Its operations round exactly like their
// scalar counterparts, so the vector code gives the same bits as evaluating each pixel
// on its own. The square root is the vector instruction for both precision policies: a
// double square root of a float rounded back to float equals the correctly rounded
// float square root. The arctangent comes four lanes at a time from vectorArctan where
// that reproduces the library of the policy (arctangent.h, checked at first use);
// otherwise each lane calls the library, and only for the pixels that need it. Pixels
// whose dx * dx and dy * dy have the same bits share their arctangent, so it is
// evaluated once per distinct pair (with the centre on a whole or half pixel, for a
// quarter of the pixels). Conversions to integers use cvttps2dq, which gives INT32_MIN
// for NaN and for values out of range, like truncToInt32.

namespace {

template <class Math>
constexpr bool isKnownPolicy()
{
    return std::is_same<Math, SinglePrecisionMath>::value ||
           std::is_same<Math, DoublePrecisionMath>::value;
}

struct Extents {
    float cx, cy;  // centre
    float a, b;    // twice the distances from the centre to the farther edges
};

Extents extentsOf(float w, float h, float xo, float yo)
{
    Extents e;
    e.cx = ((w * xo) * 0.5f + w) * 0.5f;
    e.cy = ((h * yo) * 0.5f + h) * 0.5f;
    e.a = (std::fabs(xo) * w) * 0.5f + w;
    e.b = (std::fabs(yo) * h) * 0.5f + h;
    return e;
}

inline uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// ---- four-lane helpers ----------------------------------------------------------

inline __m128 select(__m128 mask, __m128 ifSet, __m128 ifClear)
{
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// min(index, limit), then 0 if that is negative.
inline __m128i clampIndex(__m128i index, __m128i limit)
{
    __m128i clamped = select(_mm_cmpgt_epi32(index, limit), limit, index);
    return _mm_andnot_si128(_mm_srai_epi32(clamped, 31), clamped);
}

// The source entries of four pixels from their truncated points ix and iy, clamped
// to 0 ... limit where `clamped`, and 0 in lanes set in `outside` (none unless
// `anyOutside`: most groups skip the masking).
//
// Narrow: both limits fit in 16 bits (frames of up to 32771 pixels a side), and the
// indices are clamped as packed 16-bit lanes, x and y in one register. The pack
// saturates, which keeps the clamp exact: an index above 32767 is above its limit
// anyway, one below -32768 below 0 (so is INT32_MIN).
template <bool narrow, bool clamped>
inline void storeSources(__m128i ix, __m128i iy, __m128i outside, bool anyOutside, __m128i limitX,
                         __m128i limitY, __m128i limitsXY, RemapSource* sources)
{
    static_assert(clamped || !narrow, "16-bit lanes pay only where they save the clamp's steps");
    __m128i* out = reinterpret_cast<__m128i*>(sources);
    if (narrow) {
        __m128i xy = _mm_packs_epi32(ix, iy);  // x0 ... x3, y0 ... y3
        xy = _mm_max_epi16(_mm_min_epi16(xy, limitsXY), _mm_setzero_si128());
        if (anyOutside) xy = _mm_andnot_si128(_mm_packs_epi32(outside, outside), xy);
        // x0 y0 x1 y1 ..., widened to 32 bits: the indices are not negative.
        const __m128i pairs = _mm_unpacklo_epi16(xy, _mm_unpackhi_epi64(xy, xy));
        _mm_storeu_si128(out, _mm_unpacklo_epi16(pairs, _mm_setzero_si128()));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(pairs, _mm_setzero_si128()));
    } else {
        if (clamped) {
            ix = clampIndex(ix, limitX);
            iy = clampIndex(iy, limitY);
        }
        if (anyOutside) {
            ix = _mm_andnot_si128(outside, ix);
            iy = _mm_andnot_si128(outside, iy);
        }
        _mm_storeu_si128(out, _mm_unpacklo_epi32(ix, iy));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(ix, iy));
    }
}

// The first weights (1 - f) * 16 of fractions fx and fy, truncated: wx0 of four pixels,
// then wy0, in 16-bit lanes, each the low 16 bits of its int32 (sign-extended, so that
// the saturating pack keeps them as they are).
inline __m128i firstWeights(__m128 fx, __m128 fy)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sixteen = _mm_set1_ps(16.0f);
    const __m128i wx0 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(one, fx), sixteen));
    const __m128i wy0 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(one, fy), sixteen));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(wx0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(wy0, 16), 16));
}

// Stores two registers at `at`, keeping the bytes there where keep01 and keep23 are
// set (the weights of outside entries), if `anyKept`.
inline void storeKeeping(__m128i* at, __m128i entries01, __m128i entries23, bool anyKept, __m128i keep01,
                         __m128i keep23)
{
    if (anyKept) {
        entries01 = select(keep01, _mm_loadu_si128(at), entries01);
        entries23 = select(keep23, _mm_loadu_si128(at + 1), entries23);
    }
    _mm_storeu_si128(at, entries01);
    _mm_storeu_si128(at + 1, entries23);
}

// Weights of fractions fx and fy as four entries of RemapWeights, in two registers of
// two entries each; lanes set in `outside` keep the weights in `weights`. Each weight
// is kept to its low 16 bits, the way a 16-bit store keeps an int32 (truncation of
// values that do not fit gives INT32_MIN); the second weight of a pair, 16 minus the
// first, has the same low 16 bits when computed in wrapping 16-bit arithmetic.
inline void storeWeights(__m128 fx, __m128 fy, __m128i outside, int outsideLanes,
                         RemapWeights* weights)
{
    const __m128i w0 = firstWeights(fx, fy);
    const __m128i w1 = _mm_sub_epi16(_mm_set1_epi16(16), w0);
    const __m128i wx = _mm_unpacklo_epi16(w0, w1);  // wx0 wx1 of each pixel
    const __m128i wy = _mm_unpackhi_epi16(w0, w1);
    storeKeeping(reinterpret_cast<__m128i*>(weights), _mm_unpacklo_epi32(wx, wy), _mm_unpackhi_epi32(wx, wy),
                 outsideLanes != 0, _mm_unpacklo_epi32(outside, outside), _mm_unpackhi_epi32(outside, outside));
}

// Where a computation writes entries: the two arrays of the 16-byte map, or the compact
// one. `at(j)` is the same output from entry j on.
struct WideOutput {
    RemapSource* sources;
    RemapWeights* weights;
    WideOutput at(size_t j) const { return {sources + j, weights + j}; }
};

struct CompactOutput {
    CompactRemapEntry* entries;
    CompactOutput at(size_t j) const { return {entries + j}; }
};

// Stores four entries; lanes set in `outside` get source (0, 0) and keep their weights.
// Returns 0: every entry fits the 16-byte map.
template <bool narrow, bool clamped>
inline int storeEntries(__m128i ix, __m128i iy, __m128 fx, __m128 fy, __m128 outside,
                        const __m128i (&limits)[3], WideOutput out)
{
    const __m128i outsideInt = _mm_castps_si128(outside);
    const int outsideLanes = _mm_movemask_ps(outside);
    storeSources<narrow, clamped>(ix, iy, outsideInt, outsideLanes != 0, limits[0], limits[1], limits[2],
                                  out.sources);
    if (outsideLanes != 0xF) storeWeights(fx, fy, outsideInt, outsideLanes, out.weights);
    return 0;
}

// The same into four compact entries (narrow frames only): the sources as 16-bit
// column and line, the weights as bytes. Returns 1 where a weight of an entry that is
// not outside does not fit a byte of 0 ... 16: the entries are then not the map's,
// which needs the 16-byte form. Points that need no clamp (the cubic map's inside test
// keeps them within the limits) have fractions of 0 ... 1 and weights that fit.
template <bool narrow, bool clamped>
inline int storeEntries(__m128i ix, __m128i iy, __m128 fx, __m128 fy, __m128 outside,
                        const __m128i (&limits)[3], CompactOutput out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i outsideInt = _mm_castps_si128(outside);
    const int outsideLanes = _mm_movemask_ps(outside);
    const __m128i outside16 = _mm_packs_epi32(outsideInt, outsideInt);  // as the lanes of xy
    // Sources as in the narrow 16-byte store: saturated, clamped, 0 where outside.
    __m128i xy = _mm_packs_epi32(ix, iy);  // x0 ... x3, y0 ... y3
    if (clamped) xy = _mm_max_epi16(_mm_min_epi16(xy, limits[2]), zero);
    if (outsideLanes != 0) xy = _mm_andnot_si128(outside16, xy);
    const __m128i sources = _mm_unpacklo_epi16(xy, _mm_unpackhi_epi64(xy, xy));  // x0 y0 x1 y1 ...
    // Weights as storeWeights forms them.
    const __m128i w0 = firstWeights(fx, fy);
    // A first weight in 0 ... 16 makes its partner, 16 minus it, fit too.
    int misfits = 0;
    if (clamped) {
        const __m128i misfit = _mm_or_si128(_mm_cmpgt_epi16(w0, _mm_set1_epi16(16)), _mm_cmplt_epi16(w0, zero));
        misfits = _mm_movemask_epi8(_mm_andnot_si128(outside16, misfit)) != 0;
    }
    const __m128i w1 = _mm_sub_epi16(_mm_set1_epi16(16), w0);
    // Bytes wx0 wx1 of each pixel, then wy0 wy1 of each; then the four of each pixel.
    // Weights that do not fit are kept to 0 ... 16 all the same: every compact entry
    // holds weights the compact kernels take.
    const __m128i pairs = _mm_min_epu8(_mm_unpacklo_epi8(_mm_packus_epi16(w0, w0), _mm_packus_epi16(w1, w1)),
                                       _mm_set1_epi8(compactMaxWeight));
    const __m128i weights = _mm_unpacklo_epi16(pairs, _mm_unpackhi_epi64(pairs, pairs));
    storeKeeping(reinterpret_cast<__m128i*>(out.entries), _mm_unpacklo_epi32(sources, weights),
                 _mm_unpackhi_epi32(sources, weights), outsideLanes != 0, _mm_unpacklo_epi32(zero, outsideInt),
                 _mm_unpackhi_epi32(zero, outsideInt));
    return misfits;
}

// The clamp limits width - 4 and height - 4: for 32-bit lanes, and as four 16-bit x
// limits followed by four y limits where both fit in 16 bits.
struct Limits {
    __m128i lanes[3];
    bool narrow;

    Limits(int32_t width, int32_t height)
    {
        const int32_t x = width - 4, y = height - 4;
        narrow = x <= INT16_MAX && y <= INT16_MAX;
        lanes[0] = _mm_set1_epi32(x);
        lanes[1] = _mm_set1_epi32(y);
        lanes[2] = narrow ? _mm_setr_epi16(int16_t(x), int16_t(x), int16_t(x), int16_t(x), int16_t(y),
                                           int16_t(y), int16_t(y), int16_t(y))
                          : _mm_setzero_si128();
    }
};

// A copy of a line's last `count` (below four) entries, for its partial group: outside
// entries keep the weights they have.
struct WideGroupCopy {
    RemapSource sources[4] = {};
    RemapWeights weights[4] = {};
    WideGroupCopy(WideOutput from, size_t count)
    {
        std::memcpy(weights, from.weights, count * sizeof(RemapWeights));
    }
    WideOutput output() { return {sources, weights}; }
    void copyTo(WideOutput to, size_t count) const
    {
        std::memcpy(to.sources, sources, count * sizeof(RemapSource));
        std::memcpy(to.weights, weights, count * sizeof(RemapWeights));
    }
};

struct CompactGroupCopy {
    CompactRemapEntry entries[4] = {};
    CompactGroupCopy(CompactOutput from, size_t count)
    {
        std::memcpy(entries, from.entries, count * sizeof(CompactRemapEntry));
    }
    CompactOutput output() { return {entries}; }
    void copyTo(CompactOutput to, size_t count) const
    {
        std::memcpy(to.entries, entries, count * sizeof(CompactRemapEntry));
    }
};

inline WideGroupCopy groupCopy(WideOutput from, size_t count) { return WideGroupCopy(from, count); }
inline CompactGroupCopy groupCopy(CompactOutput from, size_t count) { return CompactGroupCopy(from, count); }

// Runs `emit(out.at(j), j)` for every group of four columns of a line from column
// `from` (a multiple of four) and returns what the calls return, or-ed together; the
// last, partial group works on a copy so that nothing past the line's entries is
// touched.
template <class Output, class Emit>
int forEachGroup(int32_t width, Output out, Emit emit, int32_t from = 0)
{
    int result = 0;
    int32_t j = from;
    for (; j + 4 <= width; j += 4) result |= emit(out.at(static_cast<size_t>(j)), j);
    if (j < width) {
        const size_t count = static_cast<size_t>(width - j);
        auto copy = groupCopy(out.at(static_cast<size_t>(j)), count);
        result |= emit(copy.output(), j);
        copy.copyTo(out.at(static_cast<size_t>(j)), count);
    }
    return result;
}

// Groups of equal bit patterns among the first `count` keys: `representatives` lists the
// first index of each group in ascending order, `slotOf[i]` the group of index i.
// `order` and `firstOf` are its working space; nothing is allocated while every vector
// has room for `count` entries.
void groupEqualBits(const float* keys, int32_t count, std::vector<int32_t>& order, std::vector<int32_t>& firstOf,
                    std::vector<int32_t>& representatives, std::vector<int32_t>& slotOf)
{
    order.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [keys](int32_t l, int32_t r) {
        uint32_t lb = bitsOf(keys[l]);
        uint32_t rb = bitsOf(keys[r]);
        return lb != rb ? lb < rb : l < r;
    });
    // firstOf[i]: the smallest index with the bits of index i.
    firstOf.resize(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n) {
        int32_t i = order[static_cast<size_t>(n)];
        bool starts = n == 0 || bitsOf(keys[i]) != bitsOf(keys[order[static_cast<size_t>(n - 1)]]);
        firstOf[static_cast<size_t>(i)] = starts ? i : firstOf[static_cast<size_t>(order[static_cast<size_t>(n - 1)])];
    }
    representatives.clear();
    slotOf.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        int32_t first = firstOf[static_cast<size_t>(i)];
        if (first == i) {
            slotOf[static_cast<size_t>(i)] = static_cast<int32_t>(representatives.size());
            representatives.push_back(i);
        } else {
            slotOf[static_cast<size_t>(i)] = slotOf[static_cast<size_t>(first)];
        }
    }
}

// f = atan(t) / t, 1 where t is 0; lanes not in `needed` are left 0.
template <class Math>
__m128 arctanRatio(__m128 t, __m128 needed)
{
    __m128 isZero = _mm_cmpeq_ps(t, _mm_setzero_ps());
    int lanes = _mm_movemask_ps(_mm_andnot_ps(isZero, needed));
    __m128 ratio = _mm_setzero_ps();
    if (lanes != 0) {
        alignas(16) float arguments[4];
        alignas(16) float results[4] = {};
        _mm_store_ps(arguments, t);
        for (int lane = 0; lane < 4; ++lane) {
            if (lanes & (1 << lane)) results[lane] = Math::atan(arguments[lane]);
        }
        ratio = _mm_div_ps(_mm_load_ps(results), t);
    }
    return select(isZero, _mm_set1_ps(1.0f), ratio);
}

// f = atan(t) / t, 1 where t is 0.
inline __m128 ratioOf(__m128 arctan, __m128 t)
{
    return select(_mm_cmpeq_ps(t, _mm_setzero_ps()), _mm_set1_ps(1.0f), _mm_div_ps(arctan, t));
}

// The entries of four pixels of the arctangent map from their ratios f: source points
// ((f * dx) * z) + cx and ((f * dy) * z) + cy, outside where R2 < dx * dx + dy * dy.
struct ArctanEntries {
    __m128 r2, z, cx, cy;
    Limits limits;

    ArctanEntries(const ArctanGeometry& g, int32_t width, int32_t height)
        : r2(_mm_set1_ps(g.r2)), z(_mm_set1_ps(g.z)), cx(_mm_set1_ps(g.cx)), cy(_mm_set1_ps(g.cy)),
          limits(width, height)
    {
    }

    // Pixels j ... j + 3 of a line with dy and dy * dy; dx and dxx per column. A zoom
    // of 1 is left out: a product by 1 is exact (a NaN keeps its bits).
    template <bool unitZoom, bool narrow, class Output>
    int store(__m128 f, int32_t j, const float* dx, const float* dxx, __m128 lineDy, __m128 lineDyy,
              Output out) const
    {
        const __m128 outside = _mm_cmplt_ps(r2, _mm_add_ps(_mm_loadu_ps(dxx + j), lineDyy));
        __m128 sx = _mm_mul_ps(f, _mm_loadu_ps(dx + j));
        __m128 sy = _mm_mul_ps(f, lineDy);
        if (!unitZoom) {
            sx = _mm_mul_ps(sx, z);
            sy = _mm_mul_ps(sy, z);
        }
        sx = _mm_add_ps(sx, cx);
        sy = _mm_add_ps(sy, cy);
        const __m128i ix = _mm_cvttps_epi32(sx);
        const __m128i iy = _mm_cvttps_epi32(sy);
        // The weights keep the fraction of the unclamped source point.
        const __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(ix));
        const __m128 fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(iy));
        return storeEntries<narrow, true>(ix, iy, fx, fy, outside, limits.lanes, out);
    }

    // One line, with the ratios of its columns in `ratios`, or, where `fromArctan`, with
    // t in `ratios` and atan(t) in `arctans`: the ratio is then formed here, saving a
    // pass over the line. Columns before `from` (a multiple of four) are left to the
    // caller.
    template <bool unitZoom, bool narrow, bool fromArctan, class Output>
    int storeLine(int32_t width, const float* ratios, const float* arctans, const float* dx,
                  const float* dxx, __m128 lineDy, __m128 lineDyy, Output line, int32_t from) const
    {
        return forEachGroup(
            width, line,
            [&](Output out, int32_t j) {
                const __m128 f = fromArctan ? ratioOf(_mm_loadu_ps(arctans + j), _mm_loadu_ps(ratios + j))
                                            : _mm_loadu_ps(ratios + j);
                return store<unitZoom, narrow>(f, j, dx, dxx, lineDy, lineDyy, out);
            },
            from);
    }
};

#if defined(__i386__)
// The 32-bit runtime's double arctangent computes on the x87 unit, at the precision
// of the calling thread's control word.
inline uint16_t x87Control()
{
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

// Runs a scope under another x87 control word, restoring the thread's own at its end.
class X87ControlScope {
public:
    explicit X87ControlScope(uint16_t wanted) : saved_(x87Control()), changed_(saved_ != wanted)
    {
        if (changed_) __asm__ volatile("fldcw %0" : : "m"(wanted));
    }
    ~X87ControlScope()
    {
        if (changed_) __asm__ volatile("fldcw %0" : : "m"(saved_));
    }
    X87ControlScope(const X87ControlScope&) = delete;
    X87ControlScope& operator=(const X87ControlScope&) = delete;

private:
    uint16_t saved_;
    bool changed_;
};
#endif

// Calls f(std::true_type()) or f(std::false_type()): a run-time choice made once,
// outside the loop that f instantiates.
template <class F>
void withFlag(bool flag, F f)
{
    if (flag) {
        f(std::true_type());
    } else {
        f(std::false_type());
    }
}

template <class Math>
void vectorArctanOf(const float* t, float* result, size_t count)
{
    if constexpr (hasVectorArctan<Math>()) {
        vectorArctan<Math>(t, result, count);
    } else {
        (void)t, (void)result, (void)count;
    }
}

}  // namespace

template <class Math>
bool fitsFrame(float px, float py, float cx, float cy, float w, float h, float r2, float k,
               float z)
{
    float dx = px - cx;
    float dy = py - cy;
    float d2 = dy * dy + dx * dx;
    if (!(r2 > d2)) return false;
    float r = Math::sqrt(d2);
    float t = r * k;
    float f = t == 0.0f ? 1.0f : Math::atan(t) / t;
    float sx = ((f * dx) * z) + cx;
    float sy = ((f * dy) * z) + cy;
    return sx >= 0.0f && sy >= 0.0f && (w - 2.0f) > sx && (h - 2.0f) > sy;
}

template <class Math>
ArctanGeometry arctanGeometry(int32_t width, int32_t height, float s, float xOffset,
                              float yOffset)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const Extents e = extentsOf(w, h, xOffset, yOffset);
    ArctanGeometry g;
    g.cx = e.cx;
    g.cy = e.cy;
    float r = Math::sqrt(e.b * e.b + e.a * e.a) * 0.5f;
    g.r2 = r * r;
    g.k = 1.0f / ((r + r) / s);

    // From 5.0 down in steps of -0.01 to the first zoom at which both test points, a
    // frame width right of the centre, map inside the frame; 1.0 if none does.
    g.z = 5.0f;
    g.factorsTested = 0;
    const float px = w + g.cx;
    for (;;) {
        ++g.factorsTested;
        if (fitsFrame<Math>(px, 0.0f, g.cx, g.cy, w, h, g.r2, g.k, g.z) &&
            fitsFrame<Math>(px, (h - 1.0f) + g.cy, g.cx, g.cy, w, h, g.r2, g.k, g.z)) {
            break;
        }
        g.z = g.z + (-0.01f);
        if (!(g.z >= 1.0f)) {
            g.z = 1.0f;
            break;
        }
    }
    return g;
}

template <class Math>
ArctanMap<Math>::ArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset)
    : width_(width), height_(height)
{
    static_assert(isKnownPolicy<Math>(), "the vector square root is exact for these policies");
    if (width <= 0 || height <= 0) return;
    geometry_ = arctanGeometry<Math>(width, height, s, xOffset, yOffset);

    // Per column: dx and dx * dx, padded to whole groups.
    const size_t paddedWidth = (static_cast<size_t>(width) + 3) & ~size_t(3);
    dx_.assign(paddedWidth, 0.0f);
    dxx_.assign(paddedWidth, 0.0f);
    for (int32_t j = 0; j < width; ++j) {
        dx_[static_cast<size_t>(j)] = static_cast<float>(j) - geometry_.cx;
        dxx_[static_cast<size_t>(j)] = dx_[static_cast<size_t>(j)] * dx_[static_cast<size_t>(j)];
    }
    // Columns with equal dx * dx share their arctangents.
    std::vector<int32_t> order, firstOf, columnReps;
    groupEqualBits(dxx_.data(), width, order, firstOf, columnReps, columnSlot_);
    uniqueColumns_ = columnReps.size();
    uniqueDxx_.assign((uniqueColumns_ + 3) & ~size_t(3), 0.0f);
    for (size_t u = 0; u < uniqueColumns_; ++u) uniqueDxx_[u] = dxx_[static_cast<size_t>(columnReps[u])];
    vectorAtan_ = hasVectorArctan<Math>() && useVectorArctan<Math>();
#if defined(__i386__)
    x87Control_ = x87Control();
#endif
}

template <class Math>
ArctanMapScratch ArctanMap<Math>::scratchFor(int32_t lines) const
{
    ArctanMapScratch scratch;
    const size_t count = static_cast<size_t>(std::max(lines, 0));
    for (std::vector<int32_t>* v : {&scratch.lineOf, &scratch.order, &scratch.firstOf, &scratch.lineReps,
                                    &scratch.lineSlot, &scratch.groupLines}) {
        v->reserve(count);
    }
    scratch.groupStart.reserve(count + 1);
    scratch.dy.reserve(count);
    scratch.dyy.reserve(count);
    const size_t unique = uniqueDxx_.size();
    scratch.uniqueRatio.assign(unique, 0.0f);
    if (vectorAtan_) {
        scratch.uniqueT.assign(unique, 0.0f);
        scratch.uniqueAtan.assign(unique, 0.0f);
    }
    if (uniqueColumns_ < static_cast<size_t>(std::max(width_, 0))) scratch.ratioOfColumn.assign(dx_.size(), 0.0f);
    return scratch;
}

template <class Math>
template <class Output>
int ArctanMap<Math>::fillInto(Output out, ArctanMapScratch& scratch, RowRange rows, RowRange moreRows) const
{
    const int32_t width = width_;
    if (width <= 0 || height_ <= 0) return 0;
#if defined(__i386__)
    const X87ControlScope precision(x87Control_);
#endif
    const ArctanGeometry& g = geometry_;
    // The lines of the call, index n for line lineOf[n].
    std::vector<int32_t>& lineOf = scratch.lineOf;
    lineOf.clear();
    for (const RowRange& range : {rowsOf(rows, height_), rowsOf(moreRows, height_)}) {
        for (int32_t i = range.begin; i < range.end; ++i) lineOf.push_back(i);
    }
    if (lineOf.empty()) return 0;
    // Per line: dy and dy * dy; lines with equal dy * dy share their arctangents.
    const int32_t lineCount = static_cast<int32_t>(lineOf.size());
    std::vector<float>& dy = scratch.dy;
    std::vector<float>& dyy = scratch.dyy;
    dy.resize(static_cast<size_t>(lineCount));
    dyy.resize(static_cast<size_t>(lineCount));
    for (int32_t n = 0; n < lineCount; ++n) {
        dy[static_cast<size_t>(n)] = static_cast<float>(lineOf[static_cast<size_t>(n)]) - g.cy;
        dyy[static_cast<size_t>(n)] = dy[static_cast<size_t>(n)] * dy[static_cast<size_t>(n)];
    }
    groupEqualBits(dyy.data(), lineCount, scratch.order, scratch.firstOf, scratch.lineReps, scratch.lineSlot);
    // The lines of group q are groupLines[groupStart[q] ... groupStart[q + 1] - 1], ascending.
    const size_t groups = scratch.lineReps.size();
    std::vector<int32_t>& groupStart = scratch.groupStart;
    std::vector<int32_t>& groupLines = scratch.groupLines;
    groupStart.assign(groups + 1, 0);
    for (int32_t slot : scratch.lineSlot) ++groupStart[static_cast<size_t>(slot) + 1];
    for (size_t q = 0; q < groups; ++q) groupStart[q + 1] += groupStart[q];
    groupLines.resize(static_cast<size_t>(lineCount));
    scratch.order.assign(groupStart.begin(), groupStart.end() - 1);  // next free place per group
    for (int32_t n = 0; n < lineCount; ++n) {
        const size_t slot = static_cast<size_t>(scratch.lineSlot[static_cast<size_t>(n)]);
        groupLines[static_cast<size_t>(scratch.order[slot]++)] = n;
    }

    const size_t uniqueColumns = uniqueColumns_;
    const size_t paddedUnique = uniqueDxx_.size();
    const float* uniqueDxx = uniqueDxx_.data();
    float* uniqueRatio = scratch.uniqueRatio.data();
    float* uniqueT = scratch.uniqueT.data();
    float* uniqueAtan = scratch.uniqueAtan.data();
    float* ratioOfColumn = scratch.ratioOfColumn.data();
    const ArctanEntries entries(g, width, height_);
    const __m128 r2 = entries.r2;
    const __m128 k = _mm_set1_ps(g.k);
    const bool unitZoom = g.z == 1.0f;
    const bool narrow = entries.limits.narrow;
    const bool vectorAtan = vectorAtan_;
    constexpr bool compactOutput = std::is_same<Output, CompactOutput>::value;
    // Compact lines take their whole groups of eight from the AVX2 pass where the
    // processor has it, the rest from the four-lane one.
    const bool avx2Store = compactOutput && (getCpuFeatures() & CPU_AVX2) != 0;
    const CompactLineStore lineStore{g.r2, g.z, g.cx, g.cy, static_cast<int16_t>(width - 4),
                                     static_cast<int16_t>(height_ - 4)};
    int misfits = 0;
    // Without shared columns the store pass forms the ratios itself.
    const bool fusedRatio = vectorAtan && uniqueColumns == static_cast<size_t>(width);
    for (size_t group = 0; group < groups; ++group) {
        const __m128 lineDyy = _mm_set1_ps(dyy[static_cast<size_t>(scratch.lineReps[group])]);
        if (vectorAtan) {
            for (size_t u = 0; u < paddedUnique; u += 4) {
                __m128 d2 = _mm_add_ps(_mm_loadu_ps(&uniqueDxx[u]), lineDyy);
                _mm_storeu_ps(&uniqueT[u], _mm_mul_ps(_mm_sqrt_ps(d2), k));
            }
            vectorArctanOf<Math>(uniqueT, uniqueAtan, paddedUnique);
            if (!fusedRatio) {
                for (size_t u = 0; u < paddedUnique; u += 4) {
                    _mm_storeu_ps(&uniqueRatio[u], ratioOf(_mm_loadu_ps(&uniqueAtan[u]), _mm_loadu_ps(&uniqueT[u])));
                }
            }
        } else {
            for (size_t u = 0; u < paddedUnique; u += 4) {
                __m128 d2 = _mm_add_ps(_mm_loadu_ps(&uniqueDxx[u]), lineDyy);
                __m128 inside = _mm_cmpnlt_ps(r2, d2);  // only R2 < d2 is outside, not NaN
                __m128 t = _mm_mul_ps(_mm_sqrt_ps(d2), k);
                _mm_storeu_ps(&uniqueRatio[u], arctanRatio<Math>(t, inside));
            }
        }
        // Without shared columns the unique columns are the columns, in order.
        const float* ratioRow = fusedRatio ? uniqueT : uniqueRatio;
        if (uniqueColumns < static_cast<size_t>(width)) {
            for (int32_t j = 0; j < width; ++j) {
                ratioOfColumn[j] = uniqueRatio[columnSlot_[static_cast<size_t>(j)]];
            }
            ratioRow = ratioOfColumn;
        }

        for (int32_t at = groupStart[group]; at < groupStart[group + 1]; ++at) {
            const size_t n = static_cast<size_t>(groupLines[static_cast<size_t>(at)]);
            const __m128 lineDy = _mm_set1_ps(dy[n]);
            const size_t row = static_cast<size_t>(lineOf[n]) * static_cast<size_t>(width);
            withFlag(unitZoom, [&](auto unit) {
                // Compact maps are narrow: that case alone.
                withFlag(narrow || compactOutput, [&](auto narrowLanes) {
                    withFlag(fusedRatio, [&](auto fused) {
                        int32_t from = 0;
                        if constexpr (compactOutput) {
                            if (avx2Store) {
                                misfits |= storeCompactLineAvx2<decltype(unit)::value, decltype(fused)::value>(
                                    lineStore, width, ratioRow, uniqueAtan, dx_.data(), dxx_.data(), dy[n], dyy[n],
                                    out.at(row).entries);
                                from = width & ~7;
                            }
                        }
                        misfits |= entries.storeLine<decltype(unit)::value, decltype(narrowLanes)::value || compactOutput,
                                                     decltype(fused)::value>(
                            width, ratioRow, uniqueAtan, dx_.data(), dxx_.data(), lineDy, lineDyy, out.at(row), from);
                    });
                });
            });
        }
    }
    return misfits;
}

template <class Math>
void ArctanMap<Math>::fill(RemapSource* sourceMap, RemapWeights* weightMap, ArctanMapScratch& scratch,
                           RowRange rows, RowRange moreRows) const
{
    fillInto(WideOutput{sourceMap, weightMap}, scratch, rows, moreRows);
}

template <class Math>
bool ArctanMap<Math>::fill(CompactRemapEntry* map, ArctanMapScratch& scratch, RowRange rows,
                           RowRange moreRows) const
{
    return fillInto(CompactOutput{map}, scratch, rows, moreRows) == 0;
}

template <class Math>
void computeArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                      RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows)
{
    computeArctanMap<Math>(width, height, s, xOffset, yOffset, sourceMap, weightMap, rows, RowRange{0, 0});
}

template <class Math>
void computeArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                      RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows, RowRange moreRows)
{
    const RowRange first = rowsOf(rows, height), second = rowsOf(moreRows, height);
    const int32_t lines = (first.end - first.begin) + (second.end - second.begin);
    if (width <= 0 || lines == 0) return;
    const ArctanMap<Math> map(width, height, s, xOffset, yOffset);
    ArctanMapScratch scratch = map.scratchFor(lines);
    map.fill(sourceMap, weightMap, scratch, first, second);
}

template <class Math>
bool computeArctanMap(int32_t width, int32_t height, float s, float xOffset, float yOffset,
                      CompactRemapEntry* map, RowRange rows)
{
    const RowRange lines = rowsOf(rows, height);
    if (width <= 0 || lines.begin == lines.end) return true;
    const ArctanMap<Math> arctanMap(width, height, s, xOffset, yOffset);
    ArctanMapScratch scratch = arctanMap.scratchFor(lines.end - lines.begin);
    return arctanMap.fill(map, scratch, lines);
}

template <class Math>
CubicMap<Math>::CubicMap(int32_t width, int32_t height, float a, float xOffset, float yOffset)
    : width_(width), height_(height), a_(a), shrink_(0.98f - a)
{
    static_assert(isKnownPolicy<Math>(), "the vector square root is exact for these policies");
    if (width <= 0 || height <= 0) return;
    const Extents e = extentsOf(static_cast<float>(width), static_cast<float>(height), xOffset, yOffset);
    cx_ = e.cx;
    cy_ = e.cy;
    const float halfA = e.a * 0.5f;
    const float halfB = e.b * 0.5f;
    radius_ = Math::sqrt(halfB * halfB + halfA * halfA);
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
        const size_t row = static_cast<size_t>(i) * static_cast<size_t>(width);
        misfits |= forEachGroup(width, out.at(row), [&](Output entries, int32_t j) {
            const size_t c = static_cast<size_t>(j);
            __m128 nxv = _mm_loadu_ps(&nx[c]);
            __m128 rn = _mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(&nxx[c]), ny2));
            __m128 q = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(rn, rn), rn), av), rn);
            __m128 rs = _mm_mul_ps(q, rv);
            __m128 atCentre = _mm_cmpeq_ps(rn, zero);
            __m128 sx = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(nxv, rn), rs), gv), cx);
            __m128 sy = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_div_ps(ny, rn), rs), gv), cy);
            sx = select(atCentre, cx, sx);
            sy = select(atCentre, cy, sy);
            // Ordered comparisons: NaN fails them and makes the point outside.
            __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmpgt_ps(limitX, sx)),
                                       _mm_and_ps(_mm_cmpge_ps(sy, zero), _mm_cmpgt_ps(limitY, sy)));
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
    return fillInto(CompactOutput{map}, rows) == 0;
}

template <class Math>
void computeCubicMap(int32_t width, int32_t height, float a, float xOffset, float yOffset,
                     RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows)
{
    const RowRange lines = rowsOf(rows, height);
    if (width <= 0 || lines.begin == lines.end) return;
    CubicMap<Math>(width, height, a, xOffset, yOffset).fill(sourceMap, weightMap, lines);
}

template <class Math>
bool computeCubicMap(int32_t width, int32_t height, float a, float xOffset, float yOffset,
                     CompactRemapEntry* map, RowRange rows)
{
    const RowRange lines = rowsOf(rows, height);
    if (width <= 0 || lines.begin == lines.end) return true;
    return CubicMap<Math>(width, height, a, xOffset, yOffset).fill(map, lines);
}

template class ArctanMap<SinglePrecisionMath>;
template class ArctanMap<DoublePrecisionMath>;
template class CubicMap<SinglePrecisionMath>;
template class CubicMap<DoublePrecisionMath>;
template ArctanGeometry arctanGeometry<SinglePrecisionMath>(int32_t, int32_t, float, float,
                                                                  float);
template ArctanGeometry arctanGeometry<DoublePrecisionMath>(int32_t, int32_t, float, float,
                                                                  float);
template void computeArctanMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          RemapSource*, RemapWeights*, RowRange);
template void computeArctanMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          RemapSource*, RemapWeights*, RowRange);
template void computeArctanMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          RemapSource*, RemapWeights*, RowRange, RowRange);
template void computeArctanMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          RemapSource*, RemapWeights*, RowRange, RowRange);
template void computeCubicMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                         RemapSource*, RemapWeights*, RowRange);
template void computeCubicMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                         RemapSource*, RemapWeights*, RowRange);
template bool computeArctanMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          CompactRemapEntry*, RowRange);
template bool computeArctanMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                          CompactRemapEntry*, RowRange);
template bool computeCubicMap<SinglePrecisionMath>(int32_t, int32_t, float, float, float,
                                                         CompactRemapEntry*, RowRange);
template bool computeCubicMap<DoublePrecisionMath>(int32_t, int32_t, float, float, float,
                                                         CompactRemapEntry*, RowRange);
template bool fitsFrame<SinglePrecisionMath>(float, float, float, float, float, float,
                                                   float, float, float);
template bool fitsFrame<DoublePrecisionMath>(float, float, float, float, float, float,
                                                   float, float, float);

}  // namespace optifix
