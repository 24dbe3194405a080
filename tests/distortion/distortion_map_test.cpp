#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "filters/distortion/arctangent.h"
#include "filters/distortion/distortion_map.h"
#include "filters/distortion/equal_bits.h"
#include "filters/distortion/map_store.h"
#include "framework/numerics.h"
#include "support/guarded_buffer.h"
#include "support/processor.h"
#include "support/x87_precision.h"

using namespace optifix;

namespace {

using optifix::DoublePrecisionMath;
using optifix::SinglePrecisionMath;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---- the map evaluated pixel by pixel, in the documented order of operations -------

int16_t low16(int64_t value)
{
    // Going through unsigned types keeps the low 16 bits of a value of any size or sign: -1
    // becomes 0xFFFF and comes back as -1, and 65552 becomes 16.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF));
}

// Turns the fractional part of a source position into sixteenths for its two columns and two
// lines. The second weight of a pair is 16 minus the first and not computed from the fraction, so
// the pair adds up to 16 whatever truncation removed.
RemapWeights referenceWeights(float fx, float fy)
{
    // The product is formed in single precision and truncated: fx = 0.25 gives 0.75 * 16 = 12, and
    // the pair becomes 12 and 4.
    int32_t wx0 = optifix::truncToInt32((1.0f - fx) * 16.0f);
    int32_t wy0 = optifix::truncToInt32((1.0f - fy) * 16.0f);
    // The subtraction is done in 64 bits because absurd parameters can make wx0 hugely negative:
    // 16 minus INT32_MIN does not fit an int32_t. low16 then reduces both weights in the same way.
    return {low16(wx0), low16(16 - int64_t(wx0)), low16(wy0), low16(16 - int64_t(wy0))};
}

// The centre of the distortion, and in a and b twice the distance from it to the farther vertical
// and horizontal edge of the frame. Width 640 with xo = 0.5 gives cx = 400 and a = 800: the left
// edge is 400 away.
struct Centre {
    float cx, cy, a, b;
};

// An offset of 0 puts the centre at half the size, and each unit of offset moves it by a quarter
// of the size. The grouping of the products is part of the result, since another order may round
// differently.
Centre referenceCentre(int32_t width, int32_t height, float xo, float yo)
{
    float w = static_cast<float>(width), h = static_cast<float>(height);
    return {((w * xo) * 0.5f + w) * 0.5f, ((h * yo) * 0.5f + h) * 0.5f,
            (std::fabs(xo) * w) * 0.5f + w, (std::fabs(yo) * h) * 0.5f + h};
}

template <class Math>
float ratio(float t)
{
    // At t = 0 the quotient would be 0 / 0, a NaN; 1 is the limit of atan(t) / t there, so the
    // centre pixel maps onto itself.
    return t == 0.0f ? 1.0f : Math::atan(t) / t;
}

// Tells whether the point (px, py), distorted and enlarged by z about the centre, lands at 0 or
// beyond and strictly left of w - 2 and above h - 2. The zoom search of the arctangent map calls
// it for two points per factor.
template <class Math>
bool referenceFits(float px, float py, float cx, float cy, float w, float h, float r2, float k,
                   float z)
{
    float dx = px - cx, dy = py - cy;
    float d2 = dy * dy + dx * dx;
    // Written as a negated comparison so that a NaN radius or distance counts as not fitting, just
    // as equality does. The test does not involve z, so a point outside the radius fails at each
    // zoom factor.
    if (!(r2 > d2)) return false;
    float f = ratio<Math>(Math::sqrt(d2) * k);
    float sx = ((f * dx) * z) + cx, sy = ((f * dy) * z) + cy;
    // Each comparison is false for a NaN coordinate, so a position that cannot be computed does
    // not fit either.
    return sx >= 0.0f && sy >= 0.0f && (w - 2.0f) > sx && (h - 2.0f) > sy;
}

int32_t clampIndex(int32_t index, int32_t limit)
{
    // The upper limit is applied before 0, so that a negative limit still ends at 0: in a frame 3
    // wide the limit is -1, index 2 becomes -1 and then 0. In the other order the result would be
    // -1.
    int32_t clamped = std::min(index, limit);
    return clamped < 0 ? 0 : clamped;
}

// Evaluates the arctangent map in three stages: the constants of the frame, the search for the
// zoom z, and then one independent computation per pixel without groups or shared columns. Entries
// outside the radius get the source (0, 0) and keep the weights they had.
template <class Math>
void referenceArctanMap(int32_t width, int32_t height, float s, float xo, float yo,
                        RemapSource* sources, RemapWeights* weights)
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const Centre c = referenceCentre(width, height, xo, yo);
    const float r = Math::sqrt(c.b * c.b + c.a * c.a) * 0.5f;
    // The square of the rounded root is not always the sum it was taken from, and pixels exactly
    // on the radius depend on that last bit, so r2 must not be replaced by the sum of squares
    // divided by 4.
    const float r2 = r * r;
    // Apart from rounding k is s / 2r, so t = distance * k grows from 0 at the centre to s / 2 at
    // the radius. For 640 x 480 and s = 4: r = 400, k = 1 / (800 / 4) = 0.005, and t at the corner
    // is 2. With s = 0 the inner quotient is infinite and k is 0.
    const float k = 1.0f / ((r + r) / s);
    float z = 5.0f;
    for (;;) {
        float px = w + c.cx;
        if (referenceFits<Math>(px, 0.0f, c.cx, c.cy, w, h, r2, k, z) &&
            referenceFits<Math>(px, (h - 1.0f) + c.cy, c.cx, c.cy, w, h, r2, k, z))
            break;
        // The steps are added up in single precision, and the rounding errors accumulate into the
        // z that is used. Computing 5 - 0.01 * n directly would give other bits.
        z = z + (-0.01f);
        // The negated form also ends the loop for a NaN, and a factor that has dropped below 1 is
        // replaced by exactly 1, so the map does not shrink the picture.
        if (!(z >= 1.0f)) {
            z = 1.0f;
            break;
        }
    }
    for (int32_t i = 0; i < height; ++i) {
        float dy = static_cast<float>(i) - c.cy;
        float dy2 = dy * dy;
        for (int32_t j = 0; j < width; ++j) {
            size_t e = size_t(i) * size_t(width) + size_t(j);
            float dx = static_cast<float>(j) - c.cx;
            float d2 = dx * dx + dy2;
            // Equality counts as inside here, unlike in referenceFits, and so does a NaN: the
            // comparison is then false and the pixel goes on to the clamping below.
            if (r2 < d2) {
                sources[e] = {0, 0};
                continue;
            }
            float f = ratio<Math>(Math::sqrt(d2) * k);
            float sx = ((f * dx) * z) + c.cx, sy = ((f * dy) * z) + c.cy;
            int32_t ix = optifix::truncToInt32(sx), iy = optifix::truncToInt32(sy);
            // Only the index is clamped; the weights still come from the fraction of the unclamped
            // position. In a frame 640 wide sx = 638.25 gives column 636 with the weights 12 and
            // 4.
            sources[e] = {clampIndex(ix, width - 4), clampIndex(iy, height - 4)};
            weights[e] = referenceWeights(sx - static_cast<float>(ix), sy - static_cast<float>(iy));
        }
    }
}

// Evaluates the cubic map: a pixel's offset from the centre is divided by r, its length rn is
// stretched to rn + a * rn^3, and the result is laid back along the same direction and scaled by
// g. There is no zoom search and no clamping; what leaves the usable area becomes an outside
// entry.
template <class Math>
void referenceCubicMap(int32_t width, int32_t height, float a, float xo, float yo,
                       RemapSource* sources, RemapWeights* weights)
{
    const Centre c = referenceCentre(width, height, xo, yo);
    const float g = 0.98f - a;
    const float ha = c.a * 0.5f, hb = c.b * 0.5f;
    // Half the diagonal spanned by a and b, from halved sides: for 640 x 480 without offsets
    // sqrt(240 * 240 + 320 * 320) = 400, so the corner pixel (0, 0) has rn = 1 up to rounding.
    const float r = Math::sqrt(hb * hb + ha * ha);
    for (int32_t i = 0; i < height; ++i) {
        float ny = (static_cast<float>(i) - c.cy) / r;
        float ny2 = ny * ny;
        for (int32_t j = 0; j < width; ++j) {
            size_t e = size_t(i) * size_t(width) + size_t(j);
            float nx = (static_cast<float>(j) - c.cx) / r;
            float rn = Math::sqrt(nx * nx + ny2);
            float rs = (((rn * rn) * rn) * a + rn) * r;
            float sx = c.cx, sy = c.cy;
            // At the centre the direction nx / rn would be 0 / 0, so the position stays the centre
            // itself. A NaN rn does enter the branch, and the range test below then rejects its
            // result.
            if (!(rn == 0.0f)) {
                sx = ((nx / rn) * rs) * g + c.cx;
                sy = ((ny / rn) * rs) * g + c.cy;
            }
            // The upper bounds are strict, so the truncated column is at most width - 5, one less
            // than the arctangent map allows. The negation makes NaN positions outside, and with a
            // width or height of 4 or less no position passes.
            if (!(sx >= 0.0f && static_cast<float>(width - 4) > sx && sy >= 0.0f &&
                  static_cast<float>(height - 4) > sy)) {
                sources[e] = {0, 0};
                continue;
            }
            int32_t x = optifix::truncToInt32(sx), y = optifix::truncToInt32(sy);
            sources[e] = {x, y};
            weights[e] = referenceWeights(sx - static_cast<float>(x), sy - static_cast<float>(y));
        }
    }
}

// ---- maps under test ----------------------------------------------------------------

// Weights pre-filled with a value no computation produces, so outside entries show.
const RemapWeights kUntouched = {0x5A5A, -0x2A2A, 0x1234, 0x4321};

// Tells an entry whose weights were not written from a computed one. The source cannot serve for
// this, because outside entries do get a source, (0, 0).
bool untouched(const RemapWeights& w)
{
    return std::memcmp(&w, &kUntouched, sizeof w) == 0;
}

// One map with its arrays line after line. The source filler has a negative line, which
// expectSourcesInRange rejects, so an entry left unwritten shows there as well. Negative sizes
// give empty arrays.
struct Maps {
    // Must stay declared before the weights: members are initialised in order of declaration, and
    // the weights take their length from this vector.
    std::vector<RemapSource> sources;
    std::vector<RemapWeights> weights;
    int32_t width, height;

    Maps(int32_t w, int32_t h)
        : sources(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), RemapSource{0x7B7B, -0x7B7B}),
          weights(sources.size(), kUntouched), width(w), height(h)
    {
    }
    const RemapSource& source(int32_t x, int32_t y) const { return sources[size_t(y) * size_t(width) + size_t(x)]; }
    const RemapWeights& weight(int32_t x, int32_t y) const { return weights[size_t(y) * size_t(width) + size_t(x)]; }
};

bool operator==(const RemapSource& l, const RemapSource& r) { return l.x == r.x && l.y == r.y; }
bool operator==(const RemapWeights& l, const RemapWeights& r)
{
    return l.wx0 == r.wx0 && l.wx1 == r.wx1 && l.wy0 == r.wy0 && l.wy1 == r.wy1;
}

// `to` with the entries of the lines of `rows` (those the map has) taken from `from`.
void copyLines(const Maps& from, Maps& to, RowRange rows)
{
    const RowRange inside = rowsOf(rows, from.height);
    const ptrdiff_t first = ptrdiff_t(inside.begin) * from.width, last = ptrdiff_t(inside.end) * from.width;
    std::copy(from.sources.begin() + first, from.sources.begin() + last, to.sources.begin() + first);
    std::copy(from.weights.begin() + first, from.weights.begin() + last, to.weights.begin() + first);
}

// First differing entry, or -1.
ptrdiff_t firstDifference(const Maps& l, const Maps& r)
{
    // Both maps must have the same size, since the length of the first bounds the access to both.
    // Sources and weights are compared, so filler that was overwritten in one map only is a
    // difference too.
    for (size_t e = 0; e < l.sources.size(); ++e) {
        if (!(l.sources[e] == r.sources[e]) || !(l.weights[e] == r.weights[e])) return ptrdiff_t(e);
    }
    return -1;
}

// Turns an entry index back into its column and line: in a map 640 wide entry 1283 is (3, 2).
std::string describe(const Maps& m, ptrdiff_t e)
{
    if (e < 0) return "none";
    const RemapSource& s = m.sources[size_t(e)];
    const RemapWeights& w = m.weights[size_t(e)];
    return "entry " + std::to_string(e) + " (" + std::to_string(e % m.width) + ", " +
           std::to_string(e / m.width) + "): source (" + std::to_string(s.x) + ", " +
           std::to_string(s.y) + ") weights " + std::to_string(w.wx0) + " " + std::to_string(w.wx1) +
           " " + std::to_string(w.wy0) + " " + std::to_string(w.wy1);
}

enum class Model { Arctan, Cubic };

// The factor is what the map functions take, not the Strength named in the comments of the tests.
// For the arctangent it is Strength / 32, so 128 gives 4; for the cubic map it is -Strength / 128,
// so -64 gives 0.5.
struct MapCase {
    Model model;
    int32_t width, height;
    float factor, xOffset, yOffset;
};

std::string describe(const MapCase& c)
{
    return std::string(c.model == Model::Arctan ? "arctan" : "cubic") + " " + std::to_string(c.width) +
           "x" + std::to_string(c.height) + " factor " + std::to_string(c.factor) + " offsets " +
           std::to_string(c.xOffset) + ", " + std::to_string(c.yOffset);
}

// Runs the code under test for either model. Passing a range of rows limits the lines computed;
// the arrays are those of the whole frame all the same.
template <class Math>
void compute(const MapCase& c, Maps& maps, RowRange rows = everyRow)
{
    if (c.model == Model::Arctan) {
        computeArctanMap<Math>(c.width, c.height, c.factor, c.xOffset, c.yOffset, maps.sources.data(),
                               maps.weights.data(), rows);
    } else {
        computeCubicMap<Math>(c.width, c.height, c.factor, c.xOffset, c.yOffset, maps.sources.data(),
                              maps.weights.data(), rows);
    }
}

template <class Math>
void computeReference(const MapCase& c, Maps& maps)
{
    if (c.model == Model::Arctan) {
        referenceArctanMap<Math>(c.width, c.height, c.factor, c.xOffset, c.yOffset,
                                 maps.sources.data(), maps.weights.data());
    } else {
        referenceCubicMap<Math>(c.width, c.height, c.factor, c.xOffset, c.yOffset,
                                maps.sources.data(), maps.weights.data());
    }
}

// Sources the kernels can read from a frame of at least 4 x 4 pixels.
void expectSourcesInRange(const MapCase& c, const Maps& maps)
{
    // The arctangent map clamps to width - 4 inclusive, while the cubic map accepts positions
    // strictly below width - 4, so its largest column is width - 5. For smaller frames the maximum
    // with 0 leaves (0, 0) as the one permitted source.
    const int32_t margin = c.model == Model::Arctan ? 4 : 5;
    const int32_t maxX = std::max(c.width - margin, 0), maxY = std::max(c.height - margin, 0);
    for (size_t e = 0; e < maps.sources.size(); ++e) {
        const RemapSource& s = maps.sources[e];
        if (s.x < 0 || s.x > maxX || s.y < 0 || s.y > maxY) {
            ADD_FAILURE() << describe(c) << ": " << describe(maps, ptrdiff_t(e)) << " outside 0.."
                          << maxX << " x 0.." << maxY;
            // One report per map is enough; a systematic error would otherwise print a line for
            // each of thousands of entries.
            return;
        }
    }
}

// The arctangent paths of a policy: where the build has a vector arctangent for it, the
// map can take its arctangents four at a time or from the library per lane.
template <class Math>
std::vector<bool> arctanPathsOf()
{
    return hasVectorArctan<Math>() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// Forces the library arctangent for its lifetime, or leaves the default.
class LibraryArctanForced {
public:
    explicit LibraryArctanForced(bool force) : forced_(force) { forceLibraryArctan(force); }
    // Switches the force off whatever it was before, so these guards must not be nested: the end
    // of an inner one would also end the effect of the outer one.
    ~LibraryArctanForced() { forceLibraryArctan(false); }
    std::string name() const { return forced_ ? ", library arctangent" : ""; }

private:
    bool forced_;
};

template <class Math>
class DistortionMapTest : public ::testing::Test {};

using Policies = ::testing::Types<SinglePrecisionMath, DoublePrecisionMath>;
// Instantiates each typed test below for both policies, with the policy available in the body as
// TypeParam.
TYPED_TEST_SUITE(DistortionMapTest, Policies);

// Ordinary and absurd parameters, the smallest frames and frames wider than 16-bit
// sources reach.
const std::vector<MapCase>& everyMapCase()
{
    const float huge = 1e30f;
    static const std::vector<MapCase> cases = {
        {Model::Arctan, 640, 480, 0.03125f, 0.0f, 0.0f},
        {Model::Arctan, 640, 480, 4.0f, 0.0f, 0.0f},
        {Model::Arctan, 641, 479, 4.0f, 0.5f, -0.5f},
        {Model::Arctan, 1280, 720, 2.5f, 0.13f, -0.37f},
        {Model::Arctan, 640, 480, 4.0f, -4.0f, -1.0f},
        {Model::Arctan, 97, 61, 15.625f, 3.0f, 0.0f},  // Strength 500, XOffset 3
        {Model::Arctan, 97, 61, 4.0f, -3.0f, 2.5f},
        {Model::Arctan, 17, 9, 4.0f, 0.25f, 0.01f},
        {Model::Arctan, 5, 7, 1.0f, 0.0f, 0.0f},
        {Model::Arctan, 4, 4, 4.0f, 0.0f, 0.0f},
        {Model::Arctan, 3, 3, 4.0f, 0.0f, 0.0f},
        {Model::Arctan, 1, 1, 4.0f, 0.0f, 0.0f},
        {Model::Arctan, 2, 9, 4.0f, 0.3f, 0.0f},
        {Model::Arctan, 33, 20, 4.0f, huge, 0.0f},
        {Model::Arctan, 33, 20, 4.0f, -huge, huge},
        {Model::Arctan, 33, 20, 4.0f, kNaN, 0.0f},
        {Model::Arctan, 33, 20, 4.0f, 0.0f, kNaN},
        {Model::Arctan, 33, 20, 4.0f, kInf, -kInf},
        {Model::Arctan, 33, 20, kNaN, 0.0f, 0.0f},
        {Model::Arctan, 33, 20, kInf, 0.0f, 0.0f},
        {Model::Arctan, 33, 20, huge, 0.2f, 0.2f},
        {Model::Arctan, 33, 20, 1e-30f, 0.0f, 0.0f},
        {Model::Arctan, 33, 20, 0.0f, 0.0f, 0.0f},
        {Model::Arctan, 33, 20, -4.0f, 0.1f, 0.0f},
        {Model::Arctan, 23, 19, 4.0f, 1e7f, 0.0f},  // centre so far out that j - cx repeats
        // Source columns (lines) beyond 32767, more than 16-bit lanes hold.
        {Model::Arctan, 32800, 6, 0.03125f, 0.0f, 0.0f},
        {Model::Arctan, 5, 32800, 0.03125f, 0.0f, 0.0f},
        {Model::Cubic, 640, 480, 0.0078125f, 0.0f, 0.0f},
        {Model::Cubic, 640, 480, 0.5f, 0.0f, 0.0f},
        {Model::Cubic, 641, 479, 1.0f, 0.5f, 0.5f},
        {Model::Cubic, 1280, 720, 0.3f, -0.2f, 0.41f},
        {Model::Cubic, 97, 61, 3.90625f, 3.0f, -2.0f},  // Strength -500
        {Model::Cubic, 17, 9, 0.25f, 0.0f, 0.0f},
        {Model::Cubic, 5, 7, 0.5f, 0.0f, 0.0f},
        {Model::Cubic, 4, 4, 0.5f, 0.0f, 0.0f},
        {Model::Cubic, 3, 3, 0.5f, 0.0f, 0.0f},
        {Model::Cubic, 33, 20, kNaN, 0.0f, 0.0f},
        {Model::Cubic, 33, 20, kInf, 0.0f, 0.0f},
        {Model::Cubic, 33, 20, 0.5f, kNaN, kNaN},
        {Model::Cubic, 33, 20, 0.5f, huge, -huge},
        {Model::Cubic, 33, 20, huge, 0.0f, 0.0f},
        {Model::Cubic, 33, 20, 0.0f, 0.0f, 0.0f},
        {Model::Cubic, 33, 20, -0.5f, 0.1f, 0.1f},
        {Model::Cubic, 33500, 6, 0.0078125f, 0.0f, 0.0f},
        {Model::Cubic, 6, 33500, 0.0078125f, 0.0f, 0.0f},
    };
    return cases;
}

// Both computations give the bits of the pixel-by-pixel evaluation for ordinary and
// for absurd parameters, and never name a source the kernels could not read.
TYPED_TEST(DistortionMapTest, MatchesPixelByPixelEvaluation)
{
    for (bool libraryForced : arctanPathsOf<TypeParam>()) {
        LibraryArctanForced path(libraryForced);
        for (const MapCase& c : everyMapCase()) {
            SCOPED_TRACE(describe(c) + path.name());
            Maps actual(c.width, c.height), expected(c.width, c.height);
            compute<TypeParam>(c, actual);
            computeReference<TypeParam>(c, expected);
            ptrdiff_t e = firstDifference(actual, expected);
            EXPECT_EQ(e, -1) << "got " << describe(actual, e) << ", expected " << describe(expected, e);
            expectSourcesInRange(c, actual);
        }
    }
}

bool fitsCompact(const RemapWeights& w)
{
    for (int16_t weight : {w.wx0, w.wx1, w.wy0, w.wy1}) {
        if (weight < 0 || weight > compactMaxWeight) return false;
    }
    return true;
}

// The compact computations hold the entries of the 16-byte ones wherever every entry
// fits, outside entries keeping their weights, and answer false exactly where a weight
// written does not fit (offsets far outside the dialog ranges), also in slices.
TYPED_TEST(DistortionMapTest, CompactMapsHoldThe16ByteEntriesWhereTheyFit)
{
    const RemapWeights keptWeights = {3, 13, 7, 9};
    const CompactRemapEntry kept = {0x1234, 0x0567, 3, 13, 7, 9};
    size_t misfits = 0;
    for (bool libraryForced : arctanPathsOf<TypeParam>()) {
        LibraryArctanForced path(libraryForced);
        for (const MapCase& c : everyMapCase()) {
            if (c.width < 1 || c.height < 1 || c.width > compactMapSideLimit || c.height > compactMapSideLimit) continue;
            SCOPED_TRACE(describe(c) + path.name());
            Maps wide(c.width, c.height);
            std::fill(wide.weights.begin(), wide.weights.end(), keptWeights);
            compute<TypeParam>(c, wide);
            const bool wideFits = std::all_of(wide.weights.begin(), wide.weights.end(), fitsCompact);
            misfits += !wideFits;
            const int32_t middle = c.height / 2;
            for (const RowRange& rows : {everyRow, RowRange{0, middle}, RowRange{middle, c.height}}) {
                std::vector<CompactRemapEntry> compact(wide.sources.size(), kept);
                const bool fits = c.model == Model::Arctan
                    ? computeArctanMap<TypeParam>(c.width, c.height, c.factor, c.xOffset, c.yOffset, compact.data(), rows)
                    : computeCubicMap<TypeParam>(c.width, c.height, c.factor, c.xOffset, c.yOffset, compact.data(), rows);
                const RowRange inside = rowsOf(rows, c.height);
                const size_t first = size_t(inside.begin) * size_t(c.width), last = size_t(inside.end) * size_t(c.width);
                const bool sliceFits = std::all_of(wide.weights.begin() + ptrdiff_t(first),
                                                   wide.weights.begin() + ptrdiff_t(last), fitsCompact);
                ASSERT_EQ(fits, sliceFits) << "rows " << rows.begin << " ... " << rows.end;
                if (!fits) continue;
                for (size_t e = first; e < last; ++e) {
                    const CompactRemapEntry& got = compact[e];
                    ASSERT_TRUE((RemapSource{got.x, got.y}) == wide.sources[e] &&
                                (RemapWeights{got.wx0, got.wx1, got.wy0, got.wy1}) == wide.weights[e])
                        << describe(wide, ptrdiff_t(e));
                }
            }
        }
    }
    EXPECT_GT(misfits, 0u) << "no case gives weights a compact map cannot hold";
}

// An arctangent map that says beforehand that its entries fit compact ones (a frame
// remapped as it is computed then reserves no memory for a change of form) computes
// only weights of 0 ... 16: on every map case and on offsets of up to 3 either way,
// which carry the centre and the points of column 0 or line 0 out of the frame and make
// the zoom search settle above 1. Every map of the dialog ranges says so.
TYPED_TEST(DistortionMapTest, AMapThatSaysItFitsComputesOnlyCompactWeights)
{
    std::vector<MapCase> cases;
    for (const MapCase& c : everyMapCase()) {
        if (c.model == Model::Arctan && c.width <= compactMapSideLimit && c.height <= compactMapSideLimit)
            cases.push_back(c);
    }
    for (float s : {1.0f, 4.0f}) {
        for (int x = -12; x <= 12; ++x) {
            for (int y = -12; y <= 12; ++y) cases.push_back({Model::Arctan, 64, 48, s, 0.25f * float(x), 0.25f * float(y)});
        }
    }
    size_t misfits = 0;
    for (const MapCase& c : cases) {
        Maps maps(c.width, c.height);
        std::fill(maps.weights.begin(), maps.weights.end(), RemapWeights{16, 0, 16, 0});
        compute<TypeParam>(c, maps);
        const bool fits = std::all_of(maps.weights.begin(), maps.weights.end(), fitsCompact);
        misfits += !fits;
        const bool saysFits = ArctanMap<TypeParam>(c.width, c.height, c.factor, c.xOffset, c.yOffset).fitsCompact();
        if (saysFits) {
            EXPECT_TRUE(fits) << describe(c);
        }
    }
    EXPECT_GT(misfits, 0u) << "no case leaves the frame";

    const int32_t sizes[][2] = {{1920, 1080}, {3840, 2160}, {640, 480}, {480, 640}, {17, 9}};
    const float offsets[] = {-0.5f, -0.04f, 0.0f, 0.37f, 0.5f};
    for (const auto& size : sizes) {
        for (int strength : {1, 2, 23, 46, 47, 64, 100, 128}) {
            for (float xOffset : offsets) {
                for (float yOffset : offsets) {
                    EXPECT_TRUE(ArctanMap<TypeParam>(size[0], size[1], float(strength) * 0.03125f, xOffset, yOffset)
                                    .fitsCompact())
                        << size[0] << "x" << size[1] << " Strength " << strength << " offsets " << xOffset << ", "
                        << yOffset;
                }
            }
        }
    }
}

// Every form of the compact store pass that the processor runs, forced through the
// map's feature mask, gives the bytes and the answer of the four-lane pass on every map
// case, on both arctangent paths.
TYPED_TEST(DistortionMapTest, EveryStoreFormGivesTheFourLaneEntries)
{
    int formsRun = 0;
    for (const CompactLineStoreForm& form : compactLineStoreForms) {
        if (&form == &compactLineStoreForms.plain()) continue;
        if (!runsOn(form, processorFeatures())) {
            std::printf("skipped: the processor lacks what the %s store form needs\n", form.isa);
            continue;
        }
        ++formsRun;
        for (bool libraryForced : arctanPathsOf<TypeParam>()) {
            LibraryArctanForced path(libraryForced);
            for (const MapCase& c : everyMapCase()) {
                if (c.model != Model::Arctan || c.width < 1 || c.height < 1 || c.width > compactMapSideLimit ||
                    c.height > compactMapSideLimit) {
                    continue;
                }
                SCOPED_TRACE(describe(c) + path.name() + " " + form.isa);
                const size_t count = size_t(c.width) * size_t(c.height);
                const CompactRemapEntry kept = {0x1234, 0x0567, 3, 13, 7, 9};
                std::vector<CompactRemapEntry> byForm(count, kept), byPlain(count, kept);
                const ArctanMap<TypeParam> withForm(c.width, c.height, c.factor, c.xOffset, c.yOffset, form.feature);
                const ArctanMap<TypeParam> plain(c.width, c.height, c.factor, c.xOffset, c.yOffset, 0);
                ArctanMapScratch scratch = plain.scratchFor(c.height);
                const bool formFits = withForm.fill(byForm.data(), scratch, everyRow);
                const bool plainFits = plain.fill(byPlain.data(), scratch, everyRow);
                ASSERT_EQ(formFits, plainFits);
                ASSERT_EQ(std::memcmp(byForm.data(), byPlain.data(), count * sizeof(CompactRemapEntry)), 0);
            }
        }
    }
    if (formsRun == 0) GTEST_SKIP() << "the processor runs no store form but the four-lane one";
}

// The wider store forms on a line whose pixels lie outside (R2 < dx * dx + dy * dy)
// wherever |dx| > 10 (columns 0 ... 13 and 35 ... 47, so in both halves of a run of
// sixteen and at every lane): those entries get source (0, 0) and keep the weights they
// held, the others are the same in every form. The computed maps give such lines only
// for offsets far outside the dialog ranges.
TEST(CompactLineStore, OutsideEntriesKeepTheirWeightsAtEveryLane)
{
    const int32_t width = 48;
    std::vector<float> ratios(width, 0.75f), dx(width), dxx(width);
    for (int32_t j = 0; j < width; ++j) {
        dx[size_t(j)] = float(j) - 24.0f;
        dxx[size_t(j)] = dx[size_t(j)] * dx[size_t(j)];
    }
    const CompactLineStore map{100.0f, 1.0f, 24.0f, 10.0f, int16_t(width - 4), 16};
    const CompactRemapEntry kept = {0x1234, 0x0567, 3, 13, 7, 9};
    std::vector<CompactRemapEntry> first;
    for (const CompactLineStoreForm& form : compactLineStoreForms) {
        if (!form.kernel[0][0]) continue;
        if (!runsOn(form, processorFeatures())) {
            std::printf("skipped: the processor lacks what the %s store form needs\n", form.isa);
            continue;
        }
        SCOPED_TRACE(form.isa);
        std::vector<CompactRemapEntry> line(width, kept);
        EXPECT_EQ(form.kernel[0][0](map, width, ratios.data(), nullptr, dx.data(), dxx.data(), 2.5f, 6.25f, line.data()), 0);
        for (int32_t j = 0; j < width; ++j) {
            const CompactRemapEntry& e = line[size_t(j)];
            if (std::abs(dx[size_t(j)]) > 10.0f) {
                EXPECT_TRUE(e.x == 0 && e.y == 0 && e.wx0 == 3 && e.wx1 == 13 && e.wy0 == 7 && e.wy1 == 9) << j;
            } else {
                EXPECT_EQ(e.wx0 + e.wx1, 16) << j;
            }
        }
        if (first.empty()) first = line;
        EXPECT_EQ(std::memcmp(line.data(), first.data(), sizeof(CompactRemapEntry) * size_t(width)), 0);
    }
}

// Where the map takes its arctangents four at a time, at full frame sizes and the
// extreme Strengths: the same bits as one library call per pixel (in a 32-bit build
// with the x87 unit at double precision, as a host's threads have it).
TYPED_TEST(DistortionMapTest, VectorAndLibraryArctangentsGiveTheSameMap)
{
    if (!hasVectorArctan<TypeParam>()) GTEST_SKIP() << "this build has the library arctangent only";
    X87AtDoublePrecision precision;
    // Where the linked library is the replicated one, the arctangent tests insist on this.
    if (!useVectorArctan<TypeParam>()) GTEST_SKIP() << "the linked arctangent is not the replicated one";
    const MapCase cases[] = {
        {Model::Arctan, 1920, 1080, 4.0f, 0.13f, -0.27f},     // Strength 128, no shared columns
        {Model::Arctan, 1920, 1080, 0.03125f, 0.0f, 0.0f},   // Strength 1, centred
        {Model::Arctan, 3840, 2160, 2.0f, 0.5f, 0.5f},
        {Model::Arctan, 641, 479, 4.0f, -4.0f, -1.0f},       // zoomed
        {Model::Arctan, 643, 97, 96.0f, 0.0f, 0.2f},         // beyond the dialog's Strengths
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(describe(c));
        Maps vector(c.width, c.height), library(c.width, c.height);
        compute<TypeParam>(c, vector);
        {
            LibraryArctanForced path(true);
            compute<TypeParam>(c, library);
        }
        ptrdiff_t e = firstDifference(vector, library);
        EXPECT_EQ(e, -1) << "vector " << describe(vector, e) << ", library " << describe(library, e);
    }
}

// A slice of lines gets the entries a whole-map call gives those lines, and every other
// entry stays as it was: slices of the upper and lower half apart (lines the whole map
// shares arctangents between), around the centre, at the edges and reaching outside
// the frame; shared columns and none, zoomed, outside entries, tiny and wide frames.
TYPED_TEST(DistortionMapTest, ASliceFillsItsLinesAsTheWholeMapDoes)
{
    const MapCase cases[] = {
        {Model::Arctan, 640, 480, 4.0f, 0.0f, 0.0f},      {Model::Arctan, 641, 479, 2.5f, 0.13f, -0.27f},
        {Model::Arctan, 640, 480, 4.0f, -4.0f, -1.0f},    {Model::Arctan, 1280, 720, 1.0f, 0.0f, 0.0f},
        {Model::Arctan, 5, 7, 1.0f, 0.0f, 0.0f},          {Model::Arctan, 33, 20, 4.0f, kNaN, 0.0f},
        {Model::Cubic, 640, 480, 0.5f, 0.0f, 0.0f},       {Model::Cubic, 97, 61, 3.90625f, 3.0f, -2.0f},
        {Model::Cubic, 3, 3, 0.5f, 0.0f, 0.0f},
    };
    for (bool libraryForced : arctanPathsOf<TypeParam>()) {
        LibraryArctanForced path(libraryForced);
        for (const MapCase& c : cases) {
            // Computed anew for each path, so a slice is compared with a whole map that took its
            // arctangents in the same way.
            Maps whole(c.width, c.height);
            compute<TypeParam>(c, whole);
            const int32_t h = c.height, middle = h / 2;
            // Besides ordinary slices, these include ranges that reach past either edge, the full
            // int32_t range, an empty one, {3, 3}, one wholly below the frame, {h, h + 4}, and a
            // reversed one, {5, 2}. The last three must write nothing.
            const RowRange slices[] = {{0, 1},           {0, middle},     {middle, h},      {middle - 1, middle + 2},
                                       {1, h - 1},       {h - 1, h},      {-7, 2},          {h - 2, h + 50},
                                       {INT32_MIN, INT32_MAX}, {3, 3},  {h, h + 4},       {5, 2}};
            for (const RowRange& rows : slices) {
                SCOPED_TRACE(describe(c) + path.name() + ", rows " + std::to_string(rows.begin) + " ... " +
                             std::to_string(rows.end));
                Maps slice(c.width, c.height), expected(c.width, c.height);
                compute<TypeParam>(c, slice, rows);
                // The expected map is filler except for the lines of the slice, so a write to a
                // line that was not asked for fails as surely as a wrong entry.
                copyLines(whole, expected, rows);
                const ptrdiff_t e = firstDifference(slice, expected);
                ASSERT_EQ(e, -1) << "got " << describe(slice, e) << ", expected " << describe(expected, e);
            }
        }
    }
}

// Folded about the middle, slices of a frame's lines cover each line once, every line
// with the line as far on the other side of a centre on the middle line.
TEST(ArctanMapFolding, SlicesOfFoldedLinesCoverEveryLineOnceWithItsMirror)
{
    for (int32_t height : {1, 2, 3, 4, 5, 8, 9, 1080, 2161}) {
        const int32_t folded = height / 2 + 1;
        for (int32_t slices : {1, 2, 3, 7}) {
            std::vector<int> covered(size_t(height), 0);
            for (int32_t k = 0; k < slices; ++k) {
                // The end of one part is computed exactly as the beginning of the next, so no line
                // is lost or doubled to rounding: 5 folded lines in 3 slices give 0-1, 1-3 and
                // 3-5. With more slices than lines some parts are empty, which must work too.
                const RowRange part{int32_t(int64_t(folded) * k / slices), int32_t(int64_t(folded) * (k + 1) / slices)};
                RowRange upper, lower;
                unfoldLines(height, part, upper, lower);
                for (const RowRange& range : {upper, lower}) {
                    ASSERT_LE(range.begin, range.end);
                    for (int32_t i = range.begin; i < range.end; ++i) {
                        ASSERT_TRUE(i >= 0 && i < height) << i;
                        ++covered[size_t(i)];
                        const int32_t mirror = height - i;
                        const bool inSlice = (mirror >= upper.begin && mirror < upper.end) ||
                                             (mirror >= lower.begin && mirror < lower.end);
                        EXPECT_TRUE(mirror >= height || inSlice) << height << " lines: " << i << " without " << mirror;
                    }
                }
            }
            for (int32_t i = 0; i < height; ++i) EXPECT_EQ(covered[size_t(i)], 1) << height << " lines, line " << i;
        }
    }
}

// Two ranges at once give the entries of both as whole-map calls do, and nothing else:
// slices of the folded lines, and ranges with no mirror between them.
TYPED_TEST(DistortionMapTest, TwoRangesFillTheirLinesAsTheWholeMapDoes)
{
    // Arctangent cases only, since the call that takes two ranges is the one of computeArctanMap.
    // The offsets cover a centre on the middle line and one away from it.
    const MapCase cases[] = {{Model::Arctan, 640, 480, 4.0f, 0.0f, 0.0f},
                             {Model::Arctan, 641, 479, 2.5f, 0.13f, 0.0f},
                             {Model::Arctan, 97, 61, 4.0f, -3.0f, 2.5f},
                             {Model::Arctan, 5, 7, 1.0f, 0.0f, 0.0f}};
    for (bool libraryForced : arctanPathsOf<TypeParam>()) {
        LibraryArctanForced path(libraryForced);
        for (const MapCase& c : cases) {
            Maps whole(c.width, c.height);
            compute<TypeParam>(c, whole);
            const int32_t h = c.height;
            std::vector<std::pair<RowRange, RowRange>> calls;
            for (int32_t k = 0; k < 3; ++k) {
                RowRange upper, lower;
                unfoldLines(h, RowRange{(h / 2 + 1) * k / 3, (h / 2 + 1) * (k + 1) / 3}, upper, lower);
                calls.push_back({upper, lower});
            }
            calls.push_back({RowRange{0, 2}, RowRange{h - 3, h + 9}});
            // The second range may be empty; the call must then fill the single middle line and
            // nothing more.
            calls.push_back({RowRange{h / 2, h / 2 + 1}, RowRange{0, 0}});
            for (const auto& call : calls) {
                SCOPED_TRACE(describe(c) + path.name() + ", rows " + std::to_string(call.first.begin) + " ... " +
                             std::to_string(call.first.end) + " and " + std::to_string(call.second.begin) + " ... " +
                             std::to_string(call.second.end));
                Maps slice(c.width, c.height), expected(c.width, c.height);
                computeArctanMap<TypeParam>(c.width, c.height, c.factor, c.xOffset, c.yOffset, slice.sources.data(),
                                            slice.weights.data(), call.first, call.second);
                for (const RowRange& rows : {call.first, call.second}) copyLines(whole, expected, rows);
                const ptrdiff_t e = firstDifference(slice, expected);
                ASSERT_EQ(e, -1) << "got " << describe(slice, e) << ", expected " << describe(expected, e);
            }
        }
    }
}

// A map computed over an older one: entries that become outside keep the older weights.
TYPED_TEST(DistortionMapTest, OutsideEntriesKeepEarlierWeights)
{
    const int32_t w = 1280, h = 720;
    std::vector<RemapSource> sources(size_t(w) * h);
    std::vector<RemapWeights> weights(sources.size());  // all zero, as after growing

    // 1280 x 720: pixel (0, 0) is outside, and a fresh entry has all-zero weights.
    computeArctanMap<TypeParam>(w, h, 0.03125f, 0.0f, 0.0f, sources.data(), weights.data());
    EXPECT_TRUE(sources[0] == (RemapSource{0, 0}));
    EXPECT_TRUE(weights[0] == (RemapWeights{0, 0, 0, 0}));

    // Strength -1 has no outside entry; Strength -256 many, keeping the weights of -1.
    computeCubicMap<TypeParam>(w, h, 0.0078125f, 0.0f, 0.0f, sources.data(), weights.data());
    const std::vector<RemapWeights> before = weights;
    Maps expected(w, h);
    // Gives the reference the same older weights, so that the comparison below also checks which
    // of them survive in outside entries.
    expected.weights = weights;
    // With a = 2 the scale g is 0.98 - 2 = -1.02. Near a corner, where rn is about 1, the offset
    // from the centre is multiplied by about (2 + 1) * -1.02 = -3.06, which throws the position
    // far out of the frame.
    computeCubicMap<TypeParam>(w, h, 2.0f, 0.0f, 0.0f, sources.data(), weights.data());
    referenceCubicMap<TypeParam>(w, h, 2.0f, 0.0f, 0.0f, expected.sources.data(),
                                 expected.weights.data());
    size_t kept = 0;
    for (size_t e = 0; e < sources.size(); ++e) {
        ASSERT_TRUE(sources[e] == expected.sources[e] && weights[e] == expected.weights[e])
            << "entry " << e;
        // Counts entries that look outside and still hold the weights of the first map. Weights of
        // 16, 0, 16, 0 are left out, because an inside entry that hits pixel (0, 0) exactly would
        // have them as well.
        if (sources[e] == (RemapSource{0, 0}) && weights[e] == before[e] &&
            !(weights[e] == (RemapWeights{16, 0, 16, 0})))
            ++kept;
    }
    EXPECT_GT(kept, size_t(1000)) << "the second map should have many outside entries";
}

TYPED_TEST(DistortionMapTest, CentrePixelMapsToItself)
{
    // The sizes are even, so that the centre w / 2, h / 2 falls exactly on a pixel. Its offset is
    // 0, both models return the position unchanged, and the fractions of 0 give the weights 16 and
    // 0.
    const struct {
        Model model;
        int32_t width, height;
        float factor;
    } cases[] = {
        {Model::Arctan, 640, 480, 0.03125f}, {Model::Arctan, 640, 480, 4.0f},
        {Model::Arctan, 1280, 720, 4.0f},    {Model::Arctan, 12, 10, 2.0f},
        {Model::Cubic, 640, 480, 0.0078125f}, {Model::Cubic, 640, 480, 0.5f},
        {Model::Cubic, 1280, 720, 0.5f},     {Model::Cubic, 12, 10, 0.25f},
    };
    for (const auto& c : cases) {
        MapCase mapCase{c.model, c.width, c.height, c.factor, 0.0f, 0.0f};
        SCOPED_TRACE(describe(mapCase));
        Maps maps(c.width, c.height);
        compute<TypeParam>(mapCase, maps);
        EXPECT_TRUE(maps.source(c.width / 2, c.height / 2) == (RemapSource{c.width / 2, c.height / 2}));
        EXPECT_TRUE(maps.weight(c.width / 2, c.height / 2) == (RemapWeights{16, 0, 16, 0}));
    }
}

TYPED_TEST(DistortionMapTest, ZoomSearchEndsAtOneForOffsetsWithinHalf)
{
    const int32_t sizes[][2] = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}, {641, 479},
                                {17, 9},   {4, 4},      {1, 1}};
    const float strengths[] = {0.03125f, 1.15625f, 4.0f, 15.625f};
    const float offsets[][2] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.21f, 0.37f}};
    for (const auto& size : sizes) {
        for (float s : strengths) {
            for (const auto& o : offsets) {
                // At these sizes and offsets r2 is at most about 0.78 * w * w, while the points
                // tested are at least w from the centre, so no factor fits. The factors from 5
                // down to about 1.01 make 400 tests; the next step falls below 1 and z is set to
                // 1.
                ArctanGeometry g = arctanGeometry<TypeParam>(size[0], size[1], s, o[0], o[1]);
                EXPECT_EQ(g.factorsTested, 400) << size[0] << "x" << size[1] << " s " << s;
                EXPECT_EQ(g.z, 1.0f) << size[0] << "x" << size[1] << " s " << s;
            }
        }
    }
}

TYPED_TEST(DistortionMapTest, ZoomSearchStopsAboveOneForLargeOffsets)
{
    ArctanGeometry g = arctanGeometry<TypeParam>(640, 480, 4.0f, -4.0f, -1.0f);
    EXPECT_EQ(g.z, 1.1599801f);
    EXPECT_EQ(g.factorsTested, 385);
}

// 1280 x 720: R2 rounds to 539199.9375 below the corner's squared distance 539200, so
// pixel (0, 0) is outside; at 640 x 480 both are 160000 and equality counts as inside.
TYPED_TEST(DistortionMapTest, RadiusRoundingDecidesTheCornerPixel)
{
    const struct {
        int32_t width, height;
        float r2;
        bool cornerInside;
    } cases[] = {{1280, 720, 539199.9375f, false}, {640, 480, 160000.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(arctanGeometry<TypeParam>(c.width, c.height, 1.0f, 0.0f, 0.0f).r2, c.r2);
        Maps maps(c.width, c.height);
        computeArctanMap<TypeParam>(c.width, c.height, 1.0f, 0.0f, 0.0f, maps.sources.data(),
                                    maps.weights.data());
        // The surviving filler in the weights marks the outside entry; a source of (0, 0) alone
        // would not prove it, since clamping can produce one too.
        EXPECT_EQ(untouched(maps.weight(0, 0)), !c.cornerInside);
        EXPECT_FALSE(untouched(maps.weight(1, 0)));
    }
}

TYPED_TEST(DistortionMapTest, CubicMapStaysInsideAtTheDialogStrengths)
{
    // Strength -64 and -1: largest source columns about 549.4 and 632.5, left of 636.
    const struct {
        float a;
        // Reached in the corner, at pixel (639, 0): nx = 0.7975, ny = -0.6, rn * rn about 0.996.
        // For a = 0.5 the offset of 319 is scaled by (0.5 * 0.996 + 1) * 0.48, about 0.719, which
        // gives 320 + 229.4 = 549.4.
        int32_t largestColumn;
    } cases[] = {{0.5f, 549}, {0.0078125f, 632}};
    for (const auto& c : cases) {
        Maps maps(640, 480);
        computeCubicMap<TypeParam>(640, 480, c.a, 0.0f, 0.0f, maps.sources.data(), maps.weights.data());
        EXPECT_EQ(std::count_if(maps.weights.begin(), maps.weights.end(), untouched), 0) << c.a;
        int32_t largest = 0;
        for (const RemapSource& s : maps.sources) largest = std::max(largest, s.x);
        EXPECT_EQ(largest, c.largestColumn) << c.a;
    }
}

TYPED_TEST(DistortionMapTest, FramesOfFourOrFewerPixelsClampToZero)
{
    const int32_t sizes[][2] = {{4, 30}, {3, 30}, {1, 30}, {30, 4}, {30, 2}, {4, 4}};
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Maps arctan(w, h);
        computeArctanMap<TypeParam>(w, h, 4.0f, 0.0f, 0.0f, arctan.sources.data(), arctan.weights.data());
        for (const RemapSource& s : arctan.sources) {
            // Only the dimension of 4 or less has a clamping limit of 0 or below; the other
            // coordinate may take larger values and is not checked.
            if (w <= 4) {
                EXPECT_EQ(s.x, 0);
            }
            if (h <= 4) {
                EXPECT_EQ(s.y, 0);
            }
        }
        Maps cubic(w, h);
        computeCubicMap<TypeParam>(w, h, 0.5f, 0.0f, 0.0f, cubic.sources.data(), cubic.weights.data());
        // One small dimension is enough to empty the cubic map: a position would have to be at
        // least 0 and also below width - 4 or height - 4, which is then 0 or less.
        for (size_t e = 0; e < cubic.sources.size(); ++e) {
            EXPECT_TRUE(cubic.sources[e] == (RemapSource{0, 0}) && untouched(cubic.weights[e])) << e;
        }
    }
}

TYPED_TEST(DistortionMapTest, EmptyFramesWriteNothing)
{
    // The pair of two negative sizes matters because its product is positive, so a check of the
    // number of pixels alone would let it through.
    const int32_t sizes[][2] = {{0, 5}, {5, 0}, {-3, 5}, {5, -3}, {INT32_MIN, INT32_MIN}};
    for (const auto& size : sizes) {
        // The arrays passed have room for 4 x 4 entries although the frame given is empty, so a
        // stray write changes the filler and shows against the untouched copy.
        Maps canary(4, 4);
        Maps maps(4, 4);
        computeArctanMap<TypeParam>(size[0], size[1], 4.0f, 0.0f, 0.0f, maps.sources.data(),
                                    maps.weights.data());
        computeCubicMap<TypeParam>(size[0], size[1], 0.5f, 0.0f, 0.0f, maps.sources.data(),
                                   maps.weights.data());
        EXPECT_EQ(firstDifference(maps, canary), -1) << size[0] << "x" << size[1];
    }
}

// Maps of exactly width x height entries that end at an inaccessible page: a write past
// the last entry faults. Widths around the groups of four, with shared columns and
// without, on both arctangent paths.
TYPED_TEST(DistortionMapTest, MapsStayWithinTheirArrays)
{
    const int32_t widths[] = {1, 2, 3, 5, 6, 7, 9, 13, 641};
    for (bool libraryForced : arctanPathsOf<TypeParam>()) {
        LibraryArctanForced path(libraryForced);
        for (int32_t w : widths) {
            // Without an offset the columns j and w - j are equally far from the centre and can
            // share their arctangents; 0.13 moves the centre so that no two columns match.
            for (float xOffset : {0.0f, 0.13f}) {
                const int32_t h = 3;
                SCOPED_TRACE(std::to_string(w) + "x3, XOffset " + std::to_string(xOffset) + path.name());
                GuardedBuffer sources(size_t(w) * h * sizeof(RemapSource));
                GuardedBuffer weights(size_t(w) * h * sizeof(RemapWeights));
                computeArctanMap<TypeParam>(w, h, 4.0f, xOffset, 0.0f, sources.as<RemapSource>(),
                                            weights.as<RemapWeights>());
                computeCubicMap<TypeParam>(w, h, 0.5f, xOffset, 0.0f, sources.as<RemapSource>(),
                                           weights.as<RemapWeights>());
                EXPECT_TRUE(sources.intact() && weights.intact());
            }
        }
    }
}

TYPED_TEST(DistortionMapTest, FitsFrameNeedsPointStrictlyInsideRadius)
{
    // Centre (50, 40) of a 100 x 80 frame, k small enough that f is 1.
    const float cx = 50.0f, cy = 40.0f, w = 100.0f, h = 80.0f, k = 1e-9f;
    // The distances are whole numbers, so the limits are hit exactly. From (60, 40) to the centre
    // the squared distance is 100: a radius squared of 100 fails, and 100.00001f, which is the
    // next float above 100, passes.
    const struct {
        float px, py, r2, z;
        bool fits;
    } cases[] = {
        {50.0f, 40.0f, 1.0f, 1.0f, true},    // the centre: t = 0, f = 1
        {60.0f, 40.0f, 100.0f, 1.0f, false}, // d2 = R2 fails
        {60.0f, 40.0f, 100.00001f, 1.0f, true},
        {97.0f, 40.0f, 1e6f, 1.0f, true},    // 97 < W - 2
        {98.0f, 40.0f, 1e6f, 1.0f, false},   // 98 is not left of W - 2
        {50.0f, 78.0f, 1e6f, 1.0f, false},
        {0.0f, 0.0f, 1e6f, 1.0f, true},      // 0 is inside
        {70.0f, 40.0f, 1e6f, 3.0f, false},   // zoomed to 110
        {kNaN, 40.0f, 1e6f, 1.0f, false},
        {60.0f, 40.0f, kNaN, 1.0f, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitsFrame<TypeParam>(c.px, c.py, cx, cy, w, h, c.r2, k, c.z), c.fits)
            << "(" << c.px << ", " << c.py << ") R2 " << c.r2 << " z " << c.z;
    }
}

// The grouping by equal bits, against a pairwise reference: keys that fall and rise
// (the merge), with ties inside either run and across them, and keys in any order (the
// sort), with NaN, both zeros and infinity.
TEST(EqualBits, GroupsEveryKeyWithTheFirstOfItsBits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> cases = {
        {},
        {7.0f},
        {4.0f, 1.0f, 0.0f, 1.0f, 4.0f},
        {9.0f, 9.0f, 4.0f, 4.0f, 1.0f, 1.0f, 4.0f, 4.0f, 9.0f},
        {0.0f, 0.0f, 1.0f, 2.0f},
        {5.0f, 3.0f, 3.0f, 1.0f},
        {2.0f, 2.0f, 2.0f},
        {3.0f, 1.0f, 4.0f, 1.0f, 5.0f, 9.0f, 2.0f, 6.0f, 5.0f, 3.0f, 5.0f},
        {nan, 1.0f, -0.0f, 0.0f, inf, nan, 0.0f, -0.0f, inf},
    };
    std::vector<float> columns;  // dx * dx of a 4K line with a centre off the half pixel
    for (int32_t j = 0; j < 3840; ++j) {
        const float dx = float(j) - 1919.3f;
        columns.push_back(dx * dx);
    }
    cases.push_back(columns);
    std::vector<int32_t> order, firstOf, representatives, slotOf;
    for (const std::vector<float>& keys : cases) {
        const int32_t count = int32_t(keys.size());
        groupEqualBits(keys.data(), count, order, firstOf, representatives, slotOf);
        std::vector<int32_t> wantRepresentatives, wantSlot(keys.size());
        for (int32_t i = 0; i < count; ++i) {
            int32_t first = i;
            for (int32_t f = 0; f < i; ++f) {
                if (std::memcmp(&keys[size_t(f)], &keys[size_t(i)], sizeof(float)) == 0) {
                    first = f;
                    break;
                }
            }
            if (first == i) {
                wantSlot[size_t(i)] = int32_t(wantRepresentatives.size());
                wantRepresentatives.push_back(i);
            } else {
                wantSlot[size_t(i)] = wantSlot[size_t(first)];
            }
        }
        EXPECT_EQ(representatives, wantRepresentatives) << count << " keys";
        EXPECT_EQ(slotOf, wantSlot) << count << " keys";
    }
}

// The weight rule itself, as the reference above applies it: truncation of the single
// precision product, not rounding (1 - 0.9 is 0.100000024, times 16 is 1.6000004).
TEST(RemapWeightRule, TruncatesSixteenths)
{
    // Fractions close to 1 leave the first weight nothing: 0.95 gives 0.05 * 16 = 0.8, truncated
    // to 0, and the second weight takes all 16.
    const struct {
        float fraction;
        int16_t w0, w1;
    } cases[] = {{0.0f, 16, 0}, {0.25f, 12, 4}, {0.5f, 8, 8}, {0.9f, 1, 15}, {0.95f, 0, 16}, {0.99f, 0, 16}};
    for (const auto& c : cases) {
        RemapWeights w = referenceWeights(c.fraction, c.fraction);
        EXPECT_TRUE(w == (RemapWeights{c.w0, c.w1, c.w0, c.w1})) << c.fraction;
    }
}

}  // namespace
