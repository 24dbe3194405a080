/*
 * Finds the lens settings that make the board corners of calibration photos lie straightest, for
 * the distortion filter's Strength and offsets and for a profile's K1, K2 and offsets. Each search
 * has two stages: it carries the known corners through a formula of the correction, which needs no
 * filter run, then refines near that result on corners located in the filter's output. A
 * Correction maps a source point to its corrected position, so both kinds of lens share the
 * objective and the measuring code. The filter must hold the same lens as the Correction when its
 * output is measured.
 */
#include "tools/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>

#include "filters/distortion/distortion_parameters.h"
#include "tools/profile_model.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

constexpr double infinite = std::numeric_limits<double>::infinity();
constexpr double halfPi = 1.57079632679489661923;

std::string settingText(const LensSetting& s)
{
    return "Strength " + std::to_string(s.strength) + ", XOffset " + offsetText(s.xOffset) + ", YOffset " +
           offsetText(s.yOffset);
}

std::string pixels(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f px", value);
    return text;
}

// The setting is captured by copy, so the returned function stays valid and unchanged while a
// search goes on modifying its own setting.
Correction correctionOf(const LensSetting& setting)
{
    return [setting](int32_t width, int32_t height, Point source, Point& corrected) {
        return correctedPosition(setting, width, height, source, corrected);
    };
}

// The corners of every photo carried to where the correction puts them. False when
// one of them is not reached by any destination pixel.
bool carryCorners(const std::vector<CalibrationPhoto>& photos, const Correction& correct, Straightness& total)
{
    // Starts from zero, so a reused total does not mix two settings. After a false return it holds
    // only the photos before the failing one.
    total = Straightness();
    for (const CalibrationPhoto& photo : photos) {
        BoardCorners carried = photo.corners;
        for (size_t i = 0; i < carried.points.size(); ++i)
            if (carried.found[i] &&
                !correct(photo.picture.width, photo.picture.height, photo.corners.points[i], carried.points[i]))
                return false;
        total.add(straightness(carried));
    }
    return true;
}

double carriedObjective(const std::vector<CalibrationPhoto>& photos, const Correction& correct)
{
    Straightness total;
    // Infinity marks a setting that loses a corner or leaves no distance to judge. The searches
    // accept a value only when it is strictly smaller, so such a setting cannot win, yet any
    // usable one beats it.
    return carryCorners(photos, correct, total) && total.distances > 0 ? total.meanSquare : infinite;
}

double carriedObjective(const std::vector<CalibrationPhoto>& photos, const LensSetting& setting)
{
    return carriedObjective(photos, correctionOf(setting));
}

// Compass search of the offsets at a fixed Strength: steps along each axis, halved
// when none of them improves.
void searchOffsets(const std::vector<CalibrationPhoto>& photos, LensSetting& setting, double& value)
{
    // The step changes only in the last line of the body, after a pass without improvement. It
    // runs through ten sizes, from 0.0625 down to about 0.000122; the next half, 0.000061, is
    // below the bound.
    for (double step = 0.0625; step >= 1e-4;) {
        bool improved = false;
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            LensSetting candidate = setting;
            candidate.xOffset = std::clamp(setting.xOffset + dx * step, -offsetLimit, offsetLimit);
            candidate.yOffset = std::clamp(setting.yOffset + dy * step, -offsetLimit, offsetLimit);
            // At the limit the clamp can cancel the move; comparing here saves an evaluation that
            // could not improve anything.
            if (candidate.xOffset == setting.xOffset && candidate.yOffset == setting.yOffset) continue;
            const double v = carriedObjective(photos, candidate);
            if (v < value) {
                setting = candidate, value = v, improved = true;
                break;
            }
        }
        if (!improved) step /= 2;
    }
}

// The best Strength of the dialog's range at the setting's offsets.
void searchStrength(const std::vector<CalibrationPhoto>& photos, LensSetting& setting, double& value)
{
    LensSetting candidate = setting;
    for (candidate.strength = strengthLowest; candidate.strength <= strengthHighest; ++candidate.strength) {
        const double v = carriedObjective(photos, candidate);
        if (v < value) setting = candidate, value = v;
    }
}

// The setting that straightens the corners carried through correctedPosition best:
// Strength and offsets in turn until Strength settles, then the offsets at each
// Strength near it.
LensSetting searchCarried(const std::vector<CalibrationPhoto>& photos)
{
    LensSetting best;
    double value = carriedObjective(photos, best);
    for (int round = 0; round < 6; ++round) {
        const int32_t before = best.strength;
        searchStrength(photos, best, value);
        searchOffsets(photos, best, value);
        // The first round cannot end the loop: even if Strength kept its starting value, the
        // offsets have just moved, and Strength has not yet been tried at the new ones.
        if (round > 0 && best.strength == before) break;
    }
    // The alternation can stop where neither Strength nor the offsets improve alone although both
    // together would. So up to seven Strengths around the centre each get their own offset search,
    // starting from the centre's offsets and not from the latest best.
    const LensSetting centre = best;
    for (int32_t strength = std::max(strengthLowest, centre.strength - 3);
         strength <= std::min(strengthHighest, centre.strength + 3); ++strength) {
        LensSetting candidate = centre;
        candidate.strength = strength;
        double v = carriedObjective(photos, candidate);
        searchOffsets(photos, candidate, v);
        if (v < value) best = candidate, value = v;
    }
    return best;
}

// The photos with only those corners that stay at least `margin` pixels inside the
// corrected picture beyond their refinement window, at `setting`: a set that small
// moves of the setting do not change.
std::vector<CalibrationPhoto> cornersAwayFromEdges(const std::vector<CalibrationPhoto>& photos,
                                                   const Correction& correct, double margin)
{
    std::vector<CalibrationPhoto> kept = photos;
    for (CalibrationPhoto& photo : kept) {
        // With a radius of 5 and a margin of 3 the edge is 10, so in a picture 640 pixels wide a
        // corner is kept while its corrected x lies between 10 and 629.
        const double edge = photo.radius + 2 + margin;
        for (size_t i = 0; i < photo.corners.points.size(); ++i) {
            Point p;
            // The order of the tests matters: p is read only after the correction has returned
            // true, because a failed correction leaves it unwritten.
            if (photo.corners.found[i] &&
                !(correct(photo.picture.width, photo.picture.height, photo.corners.points[i], p) &&
                  p.x >= edge && p.y >= edge && p.x <= photo.picture.width - 1 - edge &&
                  p.y <= photo.picture.height - 1 - edge))
                photo.corners.found[i] = false;
        }
    }
    return kept;
}

}  // namespace

std::string offsetText(double offset)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", offset);
    // A tiny negative offset such as -0.0004 prints as "-0.000"; the sign is dropped so that zero
    // has a single spelling.
    return std::string(text) == "-0.000" ? "0.000" : text;
}

// Inverts the filter's sampling: the filter asks which source point a destination pixel shows,
// this asks where a source point ends up. Points move along the ray from the centre, so only the
// radius has to be solved for. On false, corrected is left untouched.
bool correctedPosition(const LensSetting& setting, int32_t width, int32_t height, Point source, Point& corrected)
{
    if (setting.strength == 0) {  // the filter copies the frame
        corrected = source;
        return true;
    }
    const double w = width, h = height;
    // An offset of 1 moves the centre by a quarter of the frame: at width 640 an XOffset of 0.5
    // gives 320 + 80 = 400. The extended width below is then 640 * 1.25 = 800, and its half is the
    // 400 pixels to the farther side.
    const double cx = w / 2 + w * setting.xOffset / 4, cy = h / 2 + h * setting.yOffset / 4;
    // The radius of the frame's farthest corner, from the frame extended by the offsets.
    const double a = w * (1 + std::fabs(setting.xOffset) / 2), b = h * (1 + std::fabs(setting.yOffset) / 2);
    const double radius = std::sqrt(a * a + b * b) / 2;
    const double dx = source.x - cx, dy = source.y - cy, sourceRadius = std::hypot(dx, dy);
    // The centre maps to itself; without this case the final scaling would divide zero by zero.
    if (sourceRadius == 0) {
        corrected = source;
        return true;
    }
    double destinationRadius;
    if (setting.strength > 0) {
        // A destination pixel at distance r samples the frame at atan(k r) / k.
        const double k = setting.strength / 32.0 / (2 * radius);
        // The arctangent stays below pi/2, so source points at or beyond pi/2 / k are shown by no
        // destination pixel. For a point at the full radius, where the product is Strength / 64,
        // this begins just above Strength 100.
        if (sourceRadius * k >= halfPi) return false;
        destinationRadius = std::tan(sourceRadius * k) / k;
    } else {
        // A destination pixel at distance r = u R samples it at g (u + c u^3) R: the one
        // real root of that cubic in u.
        const double c = -setting.strength / 128.0, g = 0.98 - c;
        // Dividing g (u + c u^3) R = sourceRadius by g R c gives u^3 + p u + q = 0, which
        // Cardano's formula solves. As c is positive here, p is too, so the square root is real
        // and there is exactly one real root. Strength -64 gives c = 0.5 and g = 0.48. The
        // division needs g above zero, that is a Strength above -125.44.
        const double p = 1 / c, q = -sourceRadius / (g * radius) / c;
        const double root = std::sqrt(q * q / 4 + p * p * p / 27);
        destinationRadius = (std::cbrt(-q / 2 + root) + std::cbrt(-q / 2 - root)) * radius;
    }
    corrected = {cx + dx * destinationRadius / sourceRadius, cy + dy * destinationRadius / sourceRadius};
    return true;
}

Filter createDistortionFilter(const Plugin& plugin)
{
    return plugin.create(FilterKind::Distortion);
}

// Rounds the offsets to thousandths on the way, so 0.0123 reaches the filter as 0.012. Rows are
// found by comparing names, not by position in the filter's parameter list.
void setLens(Filter& filter, const LensSetting& setting)
{
    // The offsets as the text the tool prints and a user passes back: the same floats.
    const float x = std::strtof(offsetText(setting.xOffset).c_str(), nullptr);
    const float y = std::strtof(offsetText(setting.yOffset).c_str(), nullptr);
    // The distortion filter's names are the same in every language: its rows' own.
    const auto is = [](const Parameter& parameter, DistortionRow row) {
        return parameter.name == host::toWide(kDistortionRows[row].name);
    };
    for (const Parameter& parameter : filter.parameters()) {
        if (is(parameter, kDistortionStrength)) filter.set(parameter, *host::Variant(int32_t(setting.strength)));
        if (is(parameter, kDistortionXOffset)) filter.set(parameter, *host::Variant(x));
        if (is(parameter, kDistortionYOffset)) filter.set(parameter, *host::Variant(y));
    }
}

// The filter receives rounded offsets while the Correction uses them as given. The two agree for
// whole thousandths, which is what calibrate passes.
Measurement measureOnFilterOutput(Filter& filter, const std::vector<CalibrationPhoto>& photos,
                                  const LensSetting& setting)
{
    setLens(filter, setting);
    return measureCorrected(filter, photos, correctionOf(setting));
}

// The filter must already be set to the lens that correct describes, because the predicted
// positions are where the corners are looked for in the output. Photos may differ in size; the
// output buffer is resized for each.
Measurement measureCorrected(Filter& filter, const std::vector<CalibrationPhoto>& photos, const Correction& correct)
{
    Measurement measurement;
    GreyPicture corrected;
    for (const CalibrationPhoto& photo : photos) {
        const GreyPicture& picture = photo.picture;
        corrected.width = picture.width;
        corrected.height = picture.height;
        corrected.pixels.resize(picture.pixels.size());
        filter.process(PixelFormat::Y800, picture.width, picture.height, picture.pixels.data(),
                       corrected.pixels.data());

        BoardCorners corners = photo.corners;
        // The refinement window has to fit inside the picture. Corners too close to the edge, or
        // not reached at all, count as outside; expected and outside together make up the corners
        // found in the input.
        const double edge = photo.radius + 2;
        for (size_t i = 0; i < corners.points.size(); ++i) {
            if (!corners.found[i]) continue;
            Point& p = corners.points[i];
            if (correct(picture.width, picture.height, photo.corners.points[i], p) &&
                p.x >= edge && p.y >= edge && p.x <= picture.width - 1 - edge && p.y <= picture.height - 1 - edge) {
                ++measurement.expected;
            } else {
                corners.found[i] = false;
                ++measurement.outside;
            }
        }
        // Refinement replaces the predictions by positions taken from the filter's output, so it
        // has to come before the straightness is computed; otherwise the figure would describe the
        // formula and not the filter.
        refineCorners(corrected, photo.radius, corners);
        measurement.straightness.add(straightness(corners));
        measurement.corners.push_back(std::move(corners));
    }
    return measurement;
}

// Unlike the offset search on carried corners, the refinement compares all six neighbours and
// moves to the best one. The filter is left set to the returned setting by the last run.
CalibrationResult calibrate(Filter& filter, const std::vector<CalibrationPhoto>& photos, const Progress& progress)
{
    CalibrationResult result;
    for (const CalibrationPhoto& photo : photos) result.before.add(straightness(photo.corners));

    const LensSetting carried = searchCarried(photos);
    Straightness carriedFigures;
    carryCorners(photos, correctionOf(carried), carriedFigures);
    progress("the corners carried through the correction are straightest at " + settingText(carried) + ": mean " +
             pixels(carriedFigures.mean) + "; refining on the filter's output",
             false);

    // Around that setting on the filter's output, on a fixed set of corners so that the
    // figures of neighbouring settings compare: Strength by one, offsets in thousandths
    // by steps from 8 down to 1.
    const std::vector<CalibrationPhoto> inner = cornersAwayFromEdges(photos, correctionOf(carried), 3);
    using Key = std::tuple<int32_t, int32_t, int32_t>;
    auto settingOf = [](const Key& key) {
        return LensSetting{std::get<0>(key), std::get<1>(key) / 1000.0, std::get<2>(key) / 1000.0};
    };
    std::map<Key, double> tried;
    auto measure = [&](const Key& key) {
        const auto known = tried.find(key);
        // Neighbourhoods overlap from move to move and from step to step, so a known setting
        // returns its stored value and costs no filter run; filterRuns counts real runs only.
        if (known != tried.end()) return known->second;
        progress("trying " + settingText(settingOf(key)) + " on the filter's output (" +
                     std::to_string(result.filterRuns + 1) + ")",
                 true);
        const Measurement m = measureOnFilterOutput(filter, inner, settingOf(key));
        ++result.filterRuns;
        const double value = m.straightness.distances > 0 ? m.straightness.meanSquare : infinite;
        tried.emplace(key, value);
        return value;
    };
    // Rounding moves the start slightly off the carried optimum, for example 0.0123 to 12
    // thousandths, so its value is measured afresh. A carried value would not compare with one
    // from the filter's output anyway.
    Key best{carried.strength, int32_t(std::lround(carried.xOffset * 1000)),
             int32_t(std::lround(carried.yOffset * 1000))};
    double bestValue = measure(best);
    const int32_t limit = int32_t(std::lround(offsetLimit * 1000));
    for (int32_t step : {8, 4, 2, 1}) {
        for (;;) {
            const auto [s, x, y] = best;
            Key next = best;
            double nextValue = bestValue;
            for (const Key& candidate : {Key{s - 1, x, y}, Key{s + 1, x, y}, Key{s, x - step, y}, Key{s, x + step, y},
                                         Key{s, x, y - step}, Key{s, x, y + step}}) {
                const auto [cs, cx, cy] = candidate;
                if (cs < strengthLowest || cs > strengthHighest || std::abs(cx) > limit || std::abs(cy) > limit)
                    continue;
                const double v = measure(candidate);
                if (v < nextValue) next = candidate, nextValue = v;
            }
            // No neighbour was strictly better, so the next smaller step follows. Every move
            // lowers the value on a bounded grid, hence this loop ends.
            if (next == best) break;
            best = next, bestValue = nextValue;
            progress("on the filter's output: " + settingText(settingOf(best)) + ": root mean square " +
                         pixels(std::sqrt(bestValue)),
                     false);
        }
    }

    result.setting = settingOf(best);
    // Uses all corners again, not the inner set, so this figure can differ from the best value of
    // the search.
    result.after = measureOnFilterOutput(filter, photos, result.setting);
    ++result.filterRuns;
    return result;
}

// Only K1, K2 and the offsets are searched later, so the framing, scale and focal chosen here stay
// as they are. The focal is the diagonal over the shorter side: 1600 x 1200 gives 2000 / 1200,
// about 1.67.
LensModel profileCalibrationStart(int32_t width, int32_t height)
{
    LensModel lens;
    lens.framing = Framing::scale;
    lens.scale = 1.0f;
    lens.focal = keptInState(std::hypot(double(width), double(height)) / std::min(width, height));
    return lens;
}

// Inverts profileSource by Newton's method, starting from the source point itself. It returns
// false, leaving corrected unwritten, when the values stop being finite, the Jacobian is nearly
// singular or 40 rounds do not suffice.
bool profileCorrectedPosition(const LensModel& lens, int32_t width, int32_t height, Point source, Point& corrected)
{
    double u = source.x, v = source.y;
    for (int i = 0; i < 40; ++i) {
        double sx, sy, ax, ay, bx, by;
        profileSource(lens, width, height, u, v, sx, sy);
        const double ex = sx - source.x, ey = sy - source.y;
        if (!std::isfinite(ex) || !std::isfinite(ey)) return false;
        if (std::fabs(ex) < 1e-7 && std::fabs(ey) < 1e-7) {
            corrected = {u, v};
            return true;
        }
        // The Jacobian by central differences of half a pixel.
        profileSource(lens, width, height, u + 0.5, v, ax, ay);
        profileSource(lens, width, height, u - 0.5, v, bx, by);
        // The two samples lie one pixel apart, so their difference is already the derivative and
        // needs no division.
        const double jxu = ax - bx, jyu = ay - by;
        profileSource(lens, width, height, u, v + 0.5, ax, ay);
        profileSource(lens, width, height, u, v - 0.5, bx, by);
        const double jxv = ax - bx, jyv = ay - by;
        const double determinant = jxu * jyv - jxv * jyu;
        // Written as a negated comparison so that a NaN determinant is rejected as well.
        if (!(std::fabs(determinant) > 1e-12)) return false;
        // Subtracts the inverse Jacobian times the error. For a plain shift sx = u + 3 the
        // Jacobian is the identity and the error 3, so u drops by 3 and the next round finds no
        // error left.
        u -= (jyv * ex - jxv * ey) / determinant;
        v -= (-jyu * ex + jxu * ey) / determinant;
    }
    return false;
}

namespace {

Correction correctionOf(const LensModel& lens)
{
    return [lens](int32_t width, int32_t height, Point source, Point& corrected) {
        return profileCorrectedPosition(lens, width, height, source, corrected);
    };
}

// The four values the search moves.
float* searched(LensModel& lens, int i)
{
    float* values[] = {&lens.k1, &lens.k2, &lens.xOffset, &lens.yOffset};
    return values[i];
}

// Compass search of K1, K2 and the offsets from `lens`, each by its own step, halved
// `halvings` times when no move improves `objective`.
template <class Objective>
void compassSearch(LensModel& lens, double& value, const double (&steps)[4], int halvings, Objective objective)
{
    for (double scale = 1; halvings >= 0; scale /= 2, --halvings) {
        for (bool improved = true; improved;) {
            improved = false;
            for (int i = 0; i < 4 && !improved; ++i)
                for (int sign : {1, -1}) {
                    LensModel candidate = lens;
                    *searched(candidate, i) = keptInState(*searched(lens, i) + sign * steps[i] * scale);
                    // When keptInState returns the old value the move has no effect, and the
                    // objective, possibly a whole filter run, is skipped.
                    if (*searched(candidate, i) == *searched(lens, i)) continue;
                    const double v = objective(candidate);
                    if (v < value) {
                        lens = candidate, value = v, improved = true;
                        // Leaves only the loop over the signs; the improved flag then ends the
                        // loop over the values, and the search starts again with K1 at the same
                        // scale.
                        break;
                    }
                }
        }
    }
}

std::string profileSettingText(const LensModel& lens)
{
    char text[160];
    std::snprintf(text, sizeof text, "K1 %.6g, K2 %.6g, XOffset %.6g, YOffset %.6g", lens.k1, lens.k2, lens.xOffset,
                  lens.yOffset);
    return text;
}

}  // namespace

ProfileCalibrationResult calibrateProfile(Filter& filter, const std::vector<CalibrationPhoto>& photos,
                                          const Progress& progress)
{
    ProfileCalibrationResult result;
    for (const CalibrationPhoto& photo : photos) result.before.add(straightness(photo.corners));
    // Throws std::out_of_range when there are no photos. The first photo's size only shapes the
    // starting lens; the correction is computed with each photo's own size.
    const int32_t width = photos.at(0).picture.width, height = photos[0].picture.height;

    LensModel lens = profileCalibrationStart(width, height);
    auto carried = [&](const LensModel& candidate) { return carriedObjective(photos, correctionOf(candidate)); };
    double value = carried(lens);
    compassSearch(lens, value, {0.05, 0.05, 0.01, 0.01}, 14, carried);
    progress("the corners carried through the correction are straightest at " + profileSettingText(lens) +
                 ": root mean square " + pixels(std::sqrt(value)) + "; refining on the filter's output",
             false);

    // On the filter's output, on a fixed set of corners so that neighbouring settings compare.
    const std::vector<CalibrationPhoto> inner = cornersAwayFromEdges(photos, correctionOf(lens), 3);
    auto measured = [&](const LensModel& candidate) {
        progress("trying " + profileSettingText(candidate) + " on the filter's output (" +
                     std::to_string(result.filterRuns + 1) + ")",
                 true);
        // Sets the filter before measuring, so the output and the predicted corners belong to the
        // same candidate. Results are not remembered here, so a candidate met again costs another
        // run.
        setProfile(filter, candidate);
        const Measurement m = measureCorrected(filter, inner, correctionOf(candidate));
        ++result.filterRuns;
        return m.straightness.distances > 0 ? m.straightness.meanSquare : infinite;
    };
    // The value has to be measured anew: the carried one comes from other corner positions and a
    // larger set of corners, and would make the comparisons meaningless.
    value = measured(lens);
    compassSearch(lens, value, {0.004, 0.004, 0.001, 0.001}, 3, measured);

    result.lens = lens;
    // The filter still holds the last candidate tried, which need not be the best one, so the
    // chosen lens is set again before the final figures are taken on all corners.
    setProfile(filter, lens);
    result.after = measureCorrected(filter, photos, correctionOf(lens));
    ++result.filterRuns;
    return result;
}

}  // namespace optifix::tool
