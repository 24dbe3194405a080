/*
 * Fits the filter's distortion and vignetting settings to a given target by least squares, and
 * restates measured distortion as OpenCV and FFmpeg coefficients. For distortion, fitDistortion
 * samples the target on a pixel grid, scores model settings with DistortionProblem::meanSquare,
 * and narrows from whole Strengths to offsets to rounded offsets. The vignetting fit runs the same
 * simplex search over four parameters of modelGain. The equivalents take another path:
 * radialPolynomial solves a small linear system and its coefficients are rescaled to each tool's
 * convention. Nothing is shared between calls, but settings must pass through the clamps here
 * before they are returned, since the searches themselves roam freely.
 */
#include "tools/lens/lens_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace optifix::tool::lens {

namespace {

// Serves as the score of an unusable candidate: it compares worse than any finite score, so
// minimum searches pass over it.
constexpr double infinite = std::numeric_limits<double>::infinity();

// The distance from the middle of the frame to its corner, used as the unit of length so that the
// fitted coefficients do not grow or shrink with the frame size.
double halfDiagonal(int32_t width, int32_t height)
{
    return std::hypot(double(width), double(height)) / 2;
}

// Solves the n x n system a x = b (n <= 4) by Gaussian elimination with pivoting;
// false when it is singular.
template <size_t n>
bool solve(std::array<std::array<double, n>, n> a, std::array<double, n> b, std::array<double, n>& x)
{
    // Forward elimination: after step c, the rows below c have no share of unknown c. The arrays
    // are taken by value, so the caller's system survives.
    for (size_t c = 0; c < n; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // Written as a negated comparison so that a NaN pivot is refused as well as a vanishing
        // one.
        if (!(std::fabs(a[pivot][c]) > 1e-300)) return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    // Back substitution from the last unknown up; x[k] for k > c must already be filled in when
    // row c is reached. The condition decrements before the body runs, which lets an unsigned
    // index reach 0.
    for (size_t c = n; c-- > 0;) {
        double v = b[c];
        for (size_t k = c + 1; k < n; ++k) v -= a[c][k] * x[k];
        x[c] = v / a[c][c];
    }
    return true;
}

// The radial polynomial a0 + a1 u^2 + ... (u = |p - centre| / unit) that takes the
// measured sources best, s - centre = (p - centre) (a0 + a1 u^2 + ...), by least squares.
template <size_t n>
std::array<double, n> radialPolynomial(const std::vector<MeasuredPoint>& points, Vec2 centre, double unit)
{
    // Accumulators of the normal equations: a holds the products of the basis functions with one
    // another, b their products with the measured sources.
    std::array<std::array<double, n>, n> a{};
    std::array<double, n> b{}, x{};
    for (const MeasuredPoint& m : points) {
        const double dx = m.output.x - centre.x, dy = m.output.y - centre.y;
        const double u2 = (dx * dx + dy * dy) / (unit * unit);
        std::array<double, n> powers;
        powers[0] = 1;
        for (size_t j = 1; j < n; ++j) powers[j] = powers[j - 1] * u2;
        // The basis vectors are (dx, dy) times a power of u^2, so x and y combine into one dot
        // product per point. Displacement across the radius drops out here and shows up only in
        // the residual.
        const double along = dx * (m.source.x - centre.x) + dy * (m.source.y - centre.y);
        const double r2 = dx * dx + dy * dy;
        for (size_t j = 0; j < n; ++j) {
            b[j] += along * powers[j];
            for (size_t k = 0; k < n; ++k) a[j][k] += r2 * powers[j] * powers[k];
        }
    }
    // With no points, or too few distinct radii, the system is singular; the answer is then the
    // identity map, factor 1 at every radius.
    if (!solve(a, b, x)) x = {}, x[0] = 1;
    return x;
}

// Measures the polynomial c against the points as full two-dimensional distances in source pixels,
// so tangential error that the fit could not absorb is counted too. Without points the rms is 0.
template <size_t n>
Residual radialResidual(const std::vector<MeasuredPoint>& points, Vec2 centre, double unit,
                        const std::array<double, n>& c)
{
    Residual r;
    double sum = 0;
    for (const MeasuredPoint& m : points) {
        const double dx = m.output.x - centre.x, dy = m.output.y - centre.y;
        const double u2 = (dx * dx + dy * dy) / (unit * unit);
        double factor = 0, power = 1;
        for (size_t j = 0; j < n; ++j) factor += c[j] * power, power *= u2;
        const double e = std::hypot(centre.x + dx * factor - m.source.x, centre.y + dy * factor - m.source.y);
        sum += e * e;
        if (e > r.largest) r.largest = e, r.at = m.output;
        ++r.points;
    }
    r.rms = r.points ? std::sqrt(sum / double(r.points)) : 0;
    return r;
}

// Nelder and Mead's simplex search for the least of f, from x0 with the first simplex
// spanned by `steps`.
template <size_t n, class F>
std::array<double, n> simplexMinimum(F f, std::array<double, n> x0, const std::array<double, n>& steps,
                                     int iterations, double& value)
{
    std::array<std::array<double, n>, n + 1> p;
    std::array<double, n + 1> v;
    // The first vertex is x0 itself and vertex i moves coordinate i - 1 by its step. A zero step
    // would leave the simplex flat in that direction, and the search could never leave it.
    for (size_t i = 0; i <= n; ++i) {
        p[i] = x0;
        if (i > 0) p[i][i - 1] += steps[i - 1];
        v[i] = f(p[i]);
    }
    for (int it = 0; it < iterations; ++it) {
        std::array<size_t, n + 1> order;
        for (size_t i = 0; i <= n; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
        const size_t best = order[0], worst = order[n], second = order[n - 1];
        // Stops once the values at all vertices agree to a tiny relative tolerance; the 1e-30 term
        // lets a simplex whose values are all zero stop too.
        if (std::fabs(v[worst] - v[best]) <= 1e-14 * (std::fabs(v[best]) + 1e-30)) break;
        std::array<double, n> mid{};
        // The centroid of all vertices but the worst, which is the point the worst one is moved
        // through.
        for (size_t i = 0; i <= n; ++i)
            if (i != worst)
                for (size_t k = 0; k < n; ++k) mid[k] += p[i][k] / n;
        // A point on the line through the worst vertex and the centroid: t = 1 is the worst
        // vertex, 0 the centroid, and negative t lies on the far side.
        auto along = [&](double t) {
            std::array<double, n> q;
            for (size_t k = 0; k < n; ++k) q[k] = mid[k] + t * (p[worst][k] - mid[k]);
            return q;
        };
        const std::array<double, n> reflected = along(-1);
        const double vr = f(reflected);
        if (vr < v[best]) {
            // The reflection beat the best vertex, so a step twice as long is tried; the better of
            // the two is kept.
            const std::array<double, n> expanded = along(-2);
            const double ve = f(expanded);
            if (ve < vr) p[worst] = expanded, v[worst] = ve;
            else p[worst] = reflected, v[worst] = vr;
        } else if (vr < v[second]) {
            p[worst] = reflected, v[worst] = vr;
        } else {
            // Reflection did not help enough. If it at least beat the worst vertex, try halfway on
            // the far side (-0.5), otherwise halfway on the near side (0.5).
            const std::array<double, n> contracted = along(vr < v[worst] ? -0.5 : 0.5);
            const double vc = f(contracted);
            if (vc < std::min(vr, v[worst])) {
                p[worst] = contracted, v[worst] = vc;
            } else {
                // No point on the line improved matters, so the whole simplex shrinks by half
                // towards the best vertex, which keeps its place and value. This costs n
                // evaluations instead of one or two.
                for (size_t i = 0; i <= n; ++i) {
                    if (i == best) continue;
                    for (size_t k = 0; k < n; ++k) p[i][k] = p[best][k] + 0.5 * (p[i][k] - p[best][k]);
                    v[i] = f(p[i]);
                }
            }
        }
    }
    // The order computed inside the loop predates the last replacement, so the best vertex is
    // looked up afresh.
    size_t best = 0;
    for (size_t i = 1; i <= n; ++i)
        if (v[i] < v[best]) best = i;
    value = v[best];
    return p[best];
}

// The grid and the target's sources on it, compared with the model's.
struct DistortionProblem {
    // outputs[i] and targets[i] belong together: a pixel of the corrected frame and the source
    // position the target gives for it. Both must be filled in step.
    int32_t width, height;
    std::vector<Vec2> outputs, targets;

    // The mean square distance at the best scale of the model's output; the scale in `zoom`.
    double meanSquare(const LensSetting& setting, double* zoom = nullptr, Residual* residual = nullptr) const
    {
        const Vec2 c = modelCentre(setting, width, height);
        std::vector<Vec2> m(outputs.size());
        double along = 0, norm = 0;
        for (size_t i = 0; i < outputs.size(); ++i) {
            m[i] = modelSource(setting, width, height, outputs[i]);
            // A NaN score would break the ordering that the simplex search sorts by; infinity
            // simply ranks last.
            if (!std::isfinite(m[i].x) || !std::isfinite(m[i].y)) return infinite;
            const double mx = m[i].x - c.x, my = m[i].y - c.y;
            along += mx * (targets[i].x - c.x) + my * (targets[i].y - c.y);
            norm += mx * mx + my * my;
        }
        // The scale has a closed form, the sum of m.t over the sum of m.m about the model's
        // centre, so it need not be a search variable. If the model sends all points to the
        // centre, the scale is left at 1.
        const double z = norm > 0 ? along / norm : 1;
        double sum = 0;
        Residual r;
        for (size_t i = 0; i < outputs.size(); ++i) {
            const double ex = c.x + z * (m[i].x - c.x) - targets[i].x, ey = c.y + z * (m[i].y - c.y) - targets[i].y;
            const double e2 = ex * ex + ey * ey;
            sum += e2;
            // r.largest holds a squared distance inside this loop, which saves a root per point;
            // the root is taken once below.
            if (e2 > r.largest) r.largest = e2, r.at = outputs[i];
        }
        // An empty grid scores infinite rather than 0, so a target without usable points cannot
        // look like a perfect match.
        const double value = outputs.empty() ? infinite : sum / double(outputs.size());
        if (zoom) *zoom = z;
        if (residual) {
            r.largest = std::sqrt(r.largest);
            r.rms = std::sqrt(value);
            r.points = outputs.size();
            *residual = r;
        }
        return value;
    }
};

// The offsets at the setting's Strength, by the simplex search from the setting's; they
// stay in the dialog's range.
void searchOffsets(const DistortionProblem& problem, LensSetting& setting, double& value)
{
    // The simplex may wander outside the permitted offsets, but what gets scored, and later
    // stored, is the clamped candidate. Strength comes unchanged from the setting.
    auto at = [&](const std::array<double, 2>& x) {
        LensSetting candidate = setting;
        candidate.xOffset = std::clamp(x[0], -offsetLimit, offsetLimit);
        candidate.yOffset = std::clamp(x[1], -offsetLimit, offsetLimit);
        return candidate;
    };
    double v;
    std::array<double, 2> x = simplexMinimum<2>([&](const std::array<double, 2>& x) { return problem.meanSquare(at(x)); },
                                               {setting.xOffset, setting.yOffset}, {0.02, 0.02}, 200, v);
    // A second run starts from the first one's result with steps ten times smaller, since a
    // simplex that has collapsed early gets a new spread this way.
    x = simplexMinimum<2>([&](const std::array<double, 2>& x) { return problem.meanSquare(at(x)); }, x,
                          {0.002, 0.002}, 200, v);
    // The setting changes only on a strict improvement, so the caller's value and setting stay
    // matched and never get worse.
    if (v < value) setting = at(x), value = v;
}

// Rounds to three decimals and clamps afterwards, so that rounding cannot push an offset past the
// limit.
double thousandths(double offset)
{
    return std::clamp(std::round(offset * 1000) / 1000, -offsetLimit, offsetLimit);
}

}  // namespace

std::vector<Vec2> frameGrid(int32_t width, int32_t height, int32_t across)
{
    // Both directions share this step, so the grid is square; the lower bound of one pixel keeps
    // small frames from repeating positions.
    const double step = std::max(1.0, double(width - 1) / std::max(1, across - 1));
    std::vector<double> xs, ys;
    for (double x = 0; x < width - 1; x += step) xs.push_back(std::round(x));
    // The last column is added explicitly because the step need not land on it. For a 101 x 61
    // frame with across = 5 the step is 25: columns 0, 25, 50, 75, 100 and rows 0, 25, 50, 60.
    xs.push_back(width - 1);
    for (double y = 0; y < height - 1; y += step) ys.push_back(std::round(y));
    ys.push_back(height - 1);
    std::vector<Vec2> grid;
    for (double y : ys)
        for (double x : xs) grid.push_back({x, y});
    return grid;
}

// An offset of 1 moves the centre by a quarter of the frame: at width 1920, xOffset 0.5 gives 960
// + 240 = 1200.
Vec2 modelCentre(const LensSetting& s, int32_t width, int32_t height)
{
    const double w = width, h = height;
    return {w / 2 + w * s.xOffset / 4, h / 2 + h * s.yOffset / 4};
}

Vec2 modelSource(const LensSetting& s, int32_t width, int32_t height, Vec2 p)
{
    // Needed as a separate case: the cubic branch at Strength 0 would still scale by 0.98 instead
    // of leaving the point alone.
    if (s.strength == 0) return p;
    const double w = width, h = height;
    const Vec2 c = modelCentre(s, width, height);
    // a / 2 and b / 2 are the distances from the shifted centre to the farther edges, so radius
    // reaches the farthest corner. With width 1000 and xOffset 0.4 the centre is at 600 and a / 2
    // is 600, the distance to the left edge.
    const double a = w * (1 + std::fabs(s.xOffset) / 2), b = h * (1 + std::fabs(s.yOffset) / 2);
    const double radius = std::sqrt(a * a + b * b) / 2;
    const double dx = p.x - c.x, dy = p.y - c.y, r = std::hypot(dx, dy);
    double factor;
    if (s.strength > 0) {
        // The arctangent map: a destination pixel at distance r samples atan(k r) / k.
        const double k = s.strength / 32.0 / (2 * radius);
        // The limit at r = 0 is 1, taken directly to avoid 0 / 0. At Strength 32 and r = radius, k
        // r is 0.5 and the factor atan(0.5) / 0.5, about 0.927.
        factor = r > 0 ? std::atan(k * r) / (k * r) : 1;
    } else {
        // The cubic map: at r = u R it samples g (u + c u^3) R.
        const double cubic = -s.strength / 128.0, g = 0.98 - cubic, u = r / radius;
        // At Strength -32, cubic is 0.25 and g is 0.73, so the factor runs from 0.73 at the centre
        // to 0.73 * 1.25 = 0.9125 at the farthest corner.
        factor = g * (1 + cubic * u * u);
    }
    return {c.x + dx * factor, c.y + dy * factor};
}

// Splits the frame into thirds each way and names the cell; at width 1920 the columns change at
// 640 and 1280, and a point on a boundary belongs to the later cell.
std::string placeIn(Vec2 p, int32_t width, int32_t height)
{
    const int column = p.x < width / 3.0 ? 0 : p.x < 2 * width / 3.0 ? 1 : 2;
    const int row = p.y < height / 3.0 ? 0 : p.y < 2 * height / 3.0 ? 1 : 2;
    static const char* const names[3][3] = {{"top-left corner", "top edge", "top-right corner"},
                                            {"left edge", "centre", "right edge"},
                                            {"bottom-left corner", "bottom edge", "bottom-right corner"}};
    return names[row][column];
}

DistortionFit fitDistortion(const SourceOf& target, Vec2 centre, int32_t width, int32_t height)
{
    DistortionProblem problem{width, height, {}, {}};
    for (const Vec2& p : frameGrid(width, height)) {
        Vec2 s;
        // Grid points where the target has no source, or a non-finite one, are left out, so the
        // fit rests on the remaining part of the frame.
        if (!target(p, s) || !std::isfinite(s.x) || !std::isfinite(s.y)) continue;
        problem.outputs.push_back(p);
        problem.targets.push_back(s);
    }
    LensSetting start;
    // The inverse of modelCentre: a target centre at x = 1200 in a 1920 wide frame gives 4 * 240 /
    // 1920 = 0.5. A centre out of reach starts at the limit.
    start.xOffset = std::clamp(4 * (centre.x - width / 2.0) / width, -offsetLimit, offsetLimit);
    start.yOffset = std::clamp(4 * (centre.y - height / 2.0) / height, -offsetLimit, offsetLimit);

    // Every Strength at the target's centre, then the offsets around the best few.
    std::vector<std::pair<double, int32_t>> byStrength;
    for (int32_t s = strengthLowest; s <= strengthHighest; ++s) {
        LensSetting candidate = start;
        candidate.strength = s;
        byStrength.emplace_back(problem.meanSquare(candidate), s);
    }
    // Pairs sort by score first, then by Strength, so equal scores are ordered by the lower
    // Strength.
    std::sort(byStrength.begin(), byStrength.end());
    LensSetting best = start;
    double bestValue = infinite;
    std::vector<int32_t> tried;
    for (size_t i = 0; i < std::min<size_t>(3, byStrength.size()); ++i) {
        // Moving the offsets can shift the best Strength a little, so two neighbours on either
        // side are tried too. The ranges may overlap; `tried` spares repeating the costly offset
        // search.
        for (int32_t s = byStrength[i].second - 2; s <= byStrength[i].second + 2; ++s) {
            if (s < strengthLowest || s > strengthHighest) continue;
            if (std::find(tried.begin(), tried.end(), s) != tried.end()) continue;
            tried.push_back(s);
            LensSetting candidate = start;
            candidate.strength = s;
            double v = problem.meanSquare(candidate);
            searchOffsets(problem, candidate, v);
            if (v < bestValue) best = candidate, bestValue = v;
        }
    }
    // The filter is handed thousandths: the best of the roundings around the optimum.
    LensSetting rounded = best;
    double roundedValue = infinite;
    // Rounding each offset on its own need not give the best pair, so all four combinations are
    // scored: 0.1234 is tried as 0.123 and 0.124.
    for (double fx : {std::floor(best.xOffset * 1000), std::ceil(best.xOffset * 1000)})
        for (double fy : {std::floor(best.yOffset * 1000), std::ceil(best.yOffset * 1000)}) {
            LensSetting candidate = best;
            candidate.xOffset = thousandths(fx / 1000);
            candidate.yOffset = thousandths(fy / 1000);
            const double v = problem.meanSquare(candidate);
            if (v < roundedValue) rounded = candidate, roundedValue = v;
        }
    DistortionFit fit;
    fit.setting = rounded;
    // Scored once more to obtain the scale and residual of the rounded setting, the one actually
    // returned, not those of the unrounded optimum.
    problem.meanSquare(rounded, &fit.zoom, &fit.residual);
    return fit;
}

// Compares the measured sources with the target's after scaling the output positions by s about
// the centre. Points the target cannot map are not counted in the mean.
Residual compareAt(const std::vector<MeasuredPoint>& measured, const SourceOf& target, Vec2 centre, double s)
{
    double sum = 0;
    Residual r;
    for (const MeasuredPoint& m : measured) {
        Vec2 t;
        const Vec2 q{centre.x + (m.output.x - centre.x) * s, centre.y + (m.output.y - centre.y) * s};
        if (!target(q, t)) continue;
        const double e = std::hypot(t.x - m.source.x, t.y - m.source.y);
        if (!std::isfinite(e)) continue;
        sum += e * e;
        if (e > r.largest) r.largest = e, r.at = m.output;
        ++r.points;
    }
    // With nothing comparable the result is infinite, so a scale search does not favour a scale
    // that throws all points out of the target's domain.
    r.rms = r.points ? std::sqrt(sum / double(r.points)) : infinite;
    return r;
}

Residual compareUpToScale(const std::vector<MeasuredPoint>& measured, const SourceOf& target, Vec2 centre,
                          double& scale)
{
    auto evaluate = [&](double s, Residual* out) {
        const Residual r = compareAt(measured, target, centre, s);
        if (out) *out = r;
        return r.rms;
    };
    // Golden-section search of the scale's logarithm.
    const double g = (std::sqrt(5.0) - 1) / 2;
    // 0.4 and 2.5 are reciprocals, so in logarithms the interval is symmetric about scale 1, and
    // enlarging and shrinking are treated alike.
    double lo = std::log(0.4), hi = std::log(2.5);
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = evaluate(std::exp(a), nullptr), fb = evaluate(std::exp(b), nullptr);
    // Each pass keeps about 0.618 of the interval, so the tolerance is reached after some 50
    // passes and 80 is only a cap. The method assumes a single valley within the interval.
    for (int i = 0; i < 80 && hi - lo > 1e-10; ++i) {
        if (fa < fb) {
            // The golden ratio lets one inner point be reused, at one evaluation per pass. The
            // order matters: b and fb must take over the old a and fa before those are recomputed.
            hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = evaluate(std::exp(a), nullptr);
        } else {
            lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = evaluate(std::exp(b), nullptr);
        }
    }
    scale = std::exp((lo + hi) / 2);
    Residual r;
    evaluate(scale, &r);
    return r;
}

OpenCvEquivalent openCvEquivalent(const std::vector<MeasuredPoint>& ours, Vec2 centre, int32_t width,
                                  int32_t height, double focal)
{
    // s - c = (f / f') (p - c) (1 + k1 q^2 + k2 q^4 + k3 q^6) with q = |p - c| / f': a
    // polynomial in the output's distance whose coefficients give f' and the k.
    const double unit = halfDiagonal(width, height);
    const std::array<double, 4> a = radialPolynomial<4>(ours, centre, unit);
    OpenCvEquivalent e;
    // Without a known focal length the half-diagonal stands in; f and f' scale together, so the
    // map described stays the same while the k change with the unit.
    e.focal = focal > 0 ? focal : unit;
    e.cx = centre.x, e.cy = centre.y;
    // Near the centre the map is a pure scale f / f', which must equal a[0].
    e.newFocal = e.focal / a[0];
    const double q = e.newFocal / unit;  // the half-diagonal in units of f'
    // The fit's u equals the distance in units of f' times q, so the u^2 term brings in q^2, the
    // next q^4 and then q^6. With e.focal = unit, a[0] = 0.8 and a[1] = 0.08, q is 1.25 and k1 is
    // 0.1 * 1.5625 = 0.15625.
    e.k1 = a[1] / a[0] * q * q;
    e.k2 = a[2] / a[0] * std::pow(q, 4);
    e.k3 = a[3] / a[0] * std::pow(q, 6);
    // The conversion above is only algebra, so the residual of the polynomial is also that of the
    // OpenCV form.
    e.residual = radialResidual<4>(ours, centre, unit, a);
    return e;
}

FfmpegEquivalent ffmpegEquivalent(const std::vector<MeasuredPoint>& ours, Vec2 centre, int32_t width,
                                  int32_t height)
{
    // lenscorrection: s - c = (t - c) (1 + k1 (|t - c| / r0)^2 + k2 (...)^4), r0 the
    // half-diagonal, for its output pixel t = c + (p - c) scale.
    const double r0 = halfDiagonal(width, height);
    const std::array<double, 3> a = radialPolynomial<3>(ours, centre, r0);
    FfmpegEquivalent e;
    // The centre is given as a fraction of the frame, 0.5 being the middle, unlike the pixel
    // centre in the OpenCV result.
    e.cx = centre.x / width, e.cy = centre.y / height;
    e.scale = a[0];
    // In t the radius is a[0] times larger than in p, so dividing out the scale and then its
    // square gives a[1] / a[0]^3, and likewise a[0]^5 for k2. With a[0] = 0.8 and a[1] = 0.064, k1
    // is 0.064 / 0.512 = 0.125.
    e.k1 = a[1] / std::pow(a[0], 3);
    e.k2 = a[2] / std::pow(a[0], 5);
    e.residual = radialResidual<3>(ours, centre, r0, a);
    return e;
}

// The gain is 1 within the inner radius and rises to 1 / (1 - amount) where the falloff ends. With
// amount 0.5, power 1 and no inner or outer part, halfway to the corner fall and smooth are both
// 0.5, and the gain is 1 / 0.75, about 1.33.
double modelGain(const VignettingSetting& s, int32_t width, int32_t height, double x, double y)
{
    const double cx = width * 0.5, cy = height * 0.5, radius = std::hypot(cx, cy);
    const double rIn = radius * s.inner, span = radius - rIn - radius * s.outer;
    const double r = std::hypot(x - cx, y - cy);
    const double t = std::max(0.0, r - rIn);
    // If inner and outer leave no room between them, the falloff becomes a hard step at the inner
    // radius instead of a division by zero.
    const double fall = span > 0 ? std::clamp(1 - t / span, 0.0, 1.0) : (t > 0 ? 0.0 : 1.0);
    const double p = std::pow(fall, s.power);
    const double smooth = 3 * p * p - 2 * p * p * p;
    const double complement = 1 - s.amount;
    return 1 / (complement + (1 - complement) * smooth);
}

// Gains are paired by index, so both lists must hold the same positions in the same order; a
// surplus in either is ignored. Errors are relative to the target, and non-finite ones are
// skipped.
RelativeResidual compareGains(const std::vector<GainPoint>& target, const std::vector<GainPoint>& ours)
{
    RelativeResidual r;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < std::min(target.size(), ours.size()); ++i) {
        const double e = std::fabs(ours[i].gain / target[i].gain - 1);
        if (!std::isfinite(e)) continue;
        sum += e * e, ++n;
        if (e > r.largest) r.largest = e, r.at = target[i].at;
    }
    r.rms = n ? std::sqrt(sum / double(n)) : 0;
    return r;
}

namespace {

// The parameters clamped as the filter's setters clamp them (Amount below 1, so that
// the gain stays finite).
VignettingSetting clampedVignetting(const std::array<double, 4>& x)
{
    VignettingSetting s;
    s.amount = std::clamp(x[0], 0.0, 0.995);
    s.power = std::clamp(x[1], 0.1, 1.95);
    s.inner = std::clamp(x[2], 0.0, 0.9);
    s.outer = std::clamp(x[3], 0.0, 0.9);
    // Keeps at least 5 % of the radius for the falloff, giving way on the outer side: inner 0.6
    // with outer 0.5 becomes outer 0.35.
    if (s.inner + s.outer > 0.95) s.outer = std::max(0.0, 0.95 - s.inner);
    return s;
}

}  // namespace

// `weights` is either empty, meaning equal weights, or must have an entry for each target point.
VignettingFit fitVignetting(const std::vector<GainPoint>& target, int32_t width, int32_t height,
                            const std::vector<double>& weights)
{
    auto value = [&](const std::array<double, 4>& x) {
        const VignettingSetting s = clampedVignetting(x);
        double sum = 0;
        for (size_t i = 0; i < target.size(); ++i) {
            const double w = weights.empty() ? 1.0 : weights[i];
            // Skipping, rather than multiplying by 0, keeps a non-finite error at an excluded
            // point from turning the sum into NaN.
            if (w == 0) continue;
            const double e = modelGain(s, width, height, target[i].at.x, target[i].at.y) / target[i].gain - 1;
            sum += w * e * e;
        }
        // Outside the ranges the clamp flattens the value; a slope back keeps the simplex near them.
        double beyond = 0;
        // Each term is how far a parameter lies past one of its limits, and counts only when
        // positive. An x[0] of 1.095 is 0.1 beyond and adds 0.0001 to the value.
        for (double d : {x[0] - 0.995, -x[0], x[1] - 1.95, 0.1 - x[1], -x[2], -x[3], x[2] - 0.9, x[3] - 0.9})
            beyond += std::max(0.0, d);
        return sum + 1e-3 * beyond;
    };
    double largestGain = 1;
    for (const GainPoint& p : target) largestGain = std::max(largestGain, p.gain);
    // Inverts the gain at full falloff, 1 / (1 - amount): a largest target gain of 2 starts the
    // search at amount 0.5.
    const double amount = std::clamp(1 - 1 / largestGain, 0.0, 0.99);
    VignettingFit fit;
    double bestValue = infinite;
    // The simplex search finds only a local minimum, so four starting shapes are tried and the
    // best result is kept.
    for (double power : {0.6, 1.3})
        for (double inner : {0.0, 0.3}) {
            double v;
            std::array<double, 4> x =
                simplexMinimum<4>(value, {amount, power, inner, 0.05}, {0.05, 0.2, 0.1, 0.1}, 400, v);
            x = simplexMinimum<4>(value, x, {0.01, 0.05, 0.02, 0.02}, 300, v);
            // The search may end slightly outside the ranges, so its result is clamped in the same
            // way as when it was scored.
            if (v < bestValue) bestValue = v, fit.setting = clampedVignetting(x);
        }
    // Copying the target keeps the positions and their order, as compareGains needs. The residual
    // is unweighted, so points with weight 0 count in it too.
    std::vector<GainPoint> ours = target;
    for (GainPoint& p : ours) p.gain = modelGain(fit.setting, width, height, p.at.x, p.at.y);
    fit.residual = compareGains(target, ours);
    return fit;
}

std::string pixelsText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f px", value);
    return text;
}

// Takes a fraction, not a percentage: 0.0123 becomes "1.23 %".
std::string percentText(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", share * 100);
    return text;
}

std::string thousandthsText(double offset)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", offset);
    // A small negative offset such as -0.0004 rounds to a zero with a minus sign, which is
    // dropped.
    return std::string(text) == "-0.000" ? "0.000" : text;
}

}  // namespace optifix::tool::lens
