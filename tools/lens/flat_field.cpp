/*
 * Turns photographs of a plain surface into a vignetting setting. fieldOf reduces a picture to
 * brightness values; solveFlatField reduces each field to a grid of block medians, divides it by
 * its own centre level and merges the photos block by block. It then alternates between fitting
 * the fall-off with the light's gradient taken out and fitting the gradient with the fall-off
 * taken out, and chooses the blocks to keep anew after each round. spreadAfter is for later: it
 * needs the filter's gains measured at the points of the result's blockLevels, in that order.
 */
#include "tools/lens/flat_field.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tools/tool_error.h"

namespace optifix::tool::lens {

namespace {

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values ({1, 2, 3, 4} gives 3), and an empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    return v[mid];
}

struct Block {
    Vec2 at;
    double level;
};

// Block medians of one photo, over the median of the central blocks.
std::vector<Block> blocksOf(const Field& f, int32_t across, int32_t down)
{
    std::vector<Block> blocks;
    std::vector<double> values;
    for (int32_t by = 0; by < down; ++by)
        for (int32_t bx = 0; bx < across; ++bx) {
            // Neighbouring blocks share an edge, so no pixel is skipped or counted twice: a width
            // of 100 in 6 blocks splits at 0, 16, 33, 50, 66, 83 and 100. The products are 64-bit
            // so that large frames cannot overflow.
            const int32_t x0 = int32_t(int64_t(bx) * f.width / across), x1 = int32_t(int64_t(bx + 1) * f.width / across);
            const int32_t y0 = int32_t(int64_t(by) * f.height / down), y1 = int32_t(int64_t(by + 1) * f.height / down);
            values.clear();
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) values.push_back(f.values[size_t(y) * size_t(f.width) + size_t(x)]);
            // The centre is taken between the first and last pixel of the block: pixels 0 to 15
            // give 7.5. The level is still in grey levels here; solveFlatField divides it by the
            // centre's.
            blocks.push_back({{(x0 + x1 - 1) / 2.0, (y0 + y1 - 1) / 2.0}, median(values)});
        }
    return blocks;
}

// The level and gradient that fit `levels` best at a vignetting setting: levels ~
// (a0 + a1 x + a2 y) / gain, x and y from the centre over the half-width and
// half-height, by least squares on the levels times the gains.
std::array<double, 3> lightOf(const std::vector<Block>& blocks, const std::vector<double>& weights,
                              const VignettingSetting& s, int32_t width, int32_t height)
{
    // The normal equations of the least squares: `a` sums the products of the basis, `b` the basis
    // times the values.
    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> b{};
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (weights[i] == 0) continue;
        const double g = modelGain(s, width, height, blocks[i].at.x, blocks[i].at.y);
        const std::array<double, 3> basis{1, (blocks[i].at.x - width / 2.0) / (width / 2.0),
                                          (blocks[i].at.y - height / 2.0) / (height / 2.0)};
        // Multiplying by the gain undoes the fall-off, so what is left should be linear in the
        // basis.
        const double v = blocks[i].level * g;
        for (size_t j = 0; j < 3; ++j) {
            b[j] += basis[j] * v;
            for (size_t k = 0; k < 3; ++k) a[j][k] += basis[j] * basis[k];
        }
    }
    // Three unknowns: Cramer's rule.
    auto det = [](const std::array<std::array<double, 3>, 3>& m) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    std::array<double, 3> x{1, 0, 0};
    // Too few weighted blocks, or blocks on one line, leave the system singular; the light is then
    // taken as even.
    if (std::fabs(d) < 1e-300) return x;
    for (size_t c = 0; c < 3; ++c) {
        auto m = a;
        for (size_t r = 0; r < 3; ++r) m[r][c] = b[r];
        x[c] = det(m) / d;
    }
    return x;
}

}  // namespace

// Brings the formats to one scale of 0 to 255, so that the limits in solveFlatField hold for each:
// a Y16 sample of 65535 gives 65535 / 257 = 255. The image must have wideChannels 0, because the
// step between pixels comes from `format` alone. A fourth byte is ignored.
Field fieldOf(const Image& image)
{
    Field f;
    f.width = image.width, f.height = image.height;
    const size_t n = size_t(image.width) * size_t(image.height);
    f.values.resize(n);
    const int bpp = bytesPerPixel(image.format);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &image.pixels[i * size_t(bpp)];
        switch (image.format) {
        case PixelFormat::Y800: f.values[i] = p[0]; break;
        case PixelFormat::Y16: f.values[i] = float(p[0] | p[1] << 8) / 257.0f; break;
        default: f.values[i] = (p[0] + p[1] + p[2]) / 3.0f; break;
        }
    }
    return f;
}

FlatFieldResult solveFlatField(const std::vector<Field>& photos)
{
    if (photos.empty()) throw ToolError("no photographs of a flat field");
    const int32_t width = photos[0].width, height = photos[0].height;
    for (const Field& f : photos)
        if (f.width != width || f.height != height)
            throw ToolError("the flat-field photographs differ in size: " + std::to_string(width) + " x " +
                            std::to_string(height) + " and " + std::to_string(f.width) + " x " +
                            std::to_string(f.height));
    // Blocks are at least 16 pixels wide and roughly square: 1920 x 1080 gives 48 x 27 blocks, and
    // 64 x 48 just passes with 4 x 3.
    const int32_t across = std::clamp(width / 16, 1, 48);
    const int32_t down = std::clamp(int32_t(std::lround(double(across) * height / width)), 1, std::max(1, height / 16));
    if (across < 4 || down < 3) throw ToolError("the flat-field photographs are too small to measure (at least 64 x 48 pixels)");

    // Each photo over its own centre level; then the median of the photos, block by block.
    std::vector<std::vector<Block>> all;
    for (const Field& f : photos) {
        std::vector<Block> b = blocksOf(f, across, down);
        std::vector<double> central;
        for (const Block& x : b)
            if (std::fabs(x.at.x - width / 2.0) < width / 8.0 && std::fabs(x.at.y - height / 2.0) < height / 8.0)
                central.push_back(x.level);
        const double level = median(central);
        // Written as a negation so that a NaN is refused too; the 0 that median gives for an empty
        // list also ends here.
        if (!(level >= 8)) throw ToolError("a flat-field photograph is too dark at its centre to measure");
        if (level >= 254) throw ToolError("a flat-field photograph is saturated at its centre: expose it darker");
        // Dividing by the photo's own level removes differences of exposure before the photos are
        // merged.
        for (Block& x : b) x.level /= level;
        all.push_back(std::move(b));
    }
    std::vector<Block> blocks = all[0];
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::vector<double> v;
        for (const auto& b : all) v.push_back(b[i].level);
        blocks[i].level = median(v);
    }

    FlatFieldResult result;
    result.blocks = blocks.size();
    std::vector<double> weights(blocks.size(), 1.0);
    for (size_t i = 0; i < blocks.size(); ++i)
        if (!(blocks[i].level > 0.02)) weights[i] = 0;  // black: outside the lens's circle or a mark
    std::array<double, 3> light{1, 0, 0};
    // Each round starts from the light and weights of the one before; the first assumes an even
    // light.
    for (int round = 0; round < 4; ++round) {
        // The fall-off fitted to the blocks with the light's gradient taken out.
        std::vector<GainPoint> target;
        for (const Block& b : blocks) {
            const double x = (b.at.x - width / 2.0) / (width / 2.0), y = (b.at.y - height / 2.0) / (height / 2.0);
            // The gain that would bring the block up to the light: level 0.5 under light 1 asks
            // for a gain of 2.
            target.push_back({b.at, (light[0] + light[1] * x + light[2] * y) / b.level});
        }
        const VignettingFit fit = fitVignetting(target, width, height, weights);
        result.setting = fit.setting;
        light = lightOf(blocks, weights, fit.setting, width, height);
        // Blocks far off the fit (dust, marks, a reflection) are set aside.
        std::vector<double> errors, kept;
        // Errors are taken for set-aside blocks as well, so that one can return when the fit
        // improves, but the spread comes from the kept ones alone.
        for (size_t i = 0; i < blocks.size(); ++i) {
            const double x = (blocks[i].at.x - width / 2.0) / (width / 2.0);
            const double y = (blocks[i].at.y - height / 2.0) / (height / 2.0);
            const double model = (light[0] + light[1] * x + light[2] * y) /
                                 modelGain(fit.setting, width, height, blocks[i].at.x, blocks[i].at.y);
            errors.push_back(std::fabs(blocks[i].level / model - 1));
            if (weights[i] > 0) kept.push_back(errors.back());
        }
        // 1.4826 times the median error estimates a standard deviation without being pulled by
        // outliers. The floor keeps a very close fit from dropping good blocks: a median of 0.001
        // gives 0.0015, raised to 0.002, so errors up to 0.8 % stay.
        const double spread = std::max(1.4826 * median(kept), 0.002);
        for (size_t i = 0; i < blocks.size(); ++i)
            weights[i] = blocks[i].level > 0.02 && errors[i] <= 4 * spread ? 1.0 : 0.0;
    }
    result.gradientX = light[1] / light[0], result.gradientY = light[2] / light[0];

    std::vector<GainPoint> target, ours;
    result.before = {1e300, -1e300};
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (weights[i] == 0) {
            ++result.setAside;
            continue;
        }
        const double x = (blocks[i].at.x - width / 2.0) / (width / 2.0), y = (blocks[i].at.y - height / 2.0) / (height / 2.0);
        const double level = blocks[i].level / light[0];
        // blockLevels and blockLight grow together, so one index names the same block in both.
        result.blockLevels.push_back({blocks[i].at, level});
        result.blockLight.push_back(1 + result.gradientX * x + result.gradientY * y);
        result.before.lowest = std::min(result.before.lowest, level);
        result.before.highest = std::max(result.before.highest, level);
        target.push_back({blocks[i].at, (1 + result.gradientX * x + result.gradientY * y) / level});
        ours.push_back({blocks[i].at, modelGain(result.setting, width, height, blocks[i].at.x, blocks[i].at.y)});
    }
    result.residual = compareGains(target, ours);
    return result;
}

// Pairs blocks and gains by index. A block at 0.84 with gain 1.25 comes to 1.05; where the fitted
// light is 1.05 too, withoutLight makes that 1. With no pairs the start values come back.
FieldSpread spreadAfter(const FlatFieldResult& result, const std::vector<GainPoint>& gains, bool withoutLight)
{
    FieldSpread s{1e300, -1e300};
    for (size_t i = 0; i < std::min(result.blockLevels.size(), gains.size()); ++i) {
        const double v = result.blockLevels[i].gain * gains[i].gain / (withoutLight ? result.blockLight[i] : 1.0);
        s.lowest = std::min(s.lowest, v), s.highest = std::max(s.highest, v);
    }
    return s;
}

}  // namespace optifix::tool::lens
