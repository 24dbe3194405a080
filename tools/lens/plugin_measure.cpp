/*
 * Hands settings to the distortion and vignetting filters and measures what the filters do by
 * running them on synthetic Y16 frames. Position ramps reveal where each output pixel was sampled,
 * and a flat frame reveals the gain. The measuring functions never change a parameter, so the
 * filter has to be set beforehand, and the model passed to `measureSources` has to describe that
 * same setting.
 */
#include "tools/lens/plugin_measure.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "filters/distortion/distortion_parameters.h"
#include "filters/vignetting/vignetting_parameters.h"
#include "tools/tool_error.h"

namespace optifix::tool::lens {

namespace {

void checkAccepts(const Filter& filter, int32_t width, int32_t height)
{
    if (!filter.accepts(PixelFormat::Y16, width, height))
        throw ToolError(filter.name() + " does not take Y16 frames of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels");
}

// Reads a little-endian sample. The coordinates are cut to whole pixels, not interpolated, and
// must lie within the frame.
uint16_t sampleAt(const std::vector<uint8_t>& frame, int32_t width, Vec2 p)
{
    const size_t i = (size_t(p.y) * size_t(width) + size_t(p.x)) * 2;
    return uint16_t(frame[i] | frame[i + 1] << 8);
}

}  // namespace

void setDistortion(Filter& filter, const LensSetting& s)
{
    // The offsets as the tool prints them, so that a printed setting gives the same map.
    filter.set(filter.parameter(kDistortionStrength), *host::Variant(int32_t(s.strength)));
    filter.set(filter.parameter(kDistortionXOffset), *host::Variant(std::strtof(thousandthsText(s.xOffset).c_str(), nullptr)));
    filter.set(filter.parameter(kDistortionYOffset), *host::Variant(std::strtof(thousandthsText(s.yOffset).c_str(), nullptr)));
}

void setVignetting(Filter& filter, const VignettingSetting& s)
{
    const auto set = [&](int row, double value) { filter.set(filter.parameter(size_t(row)), *host::Variant(float(value))); };
    set(kVignettingAmount, s.amount);
    set(kVignettingPower, s.power);
    // Inner and Outer clamp each other; setting the smaller first keeps both.
    const bool innerFirst = s.inner <= s.outer;
    set(innerFirst ? kVignettingInner : kVignettingOuter, innerFirst ? s.inner : s.outer);
    set(innerFirst ? kVignettingOuter : kVignettingInner, innerFirst ? s.outer : s.inner);
}

const char* distortionName(int row)
{
    return kDistortionRows[row].name;
}

const char* vignettingName(int row)
{
    return kVignettingRows[row].name;
}

// `setting` only supplies the expected sources here; it is not applied to the filter.
std::vector<MeasuredPoint> measureSources(Filter& filter, const LensSetting& setting, int32_t width,
                                          int32_t height, const std::vector<Vec2>& grid, int& resolution,
                                          size_t& outside)
{
    return measureSources(filter, [&](Vec2 p) { return modelSource(setting, width, height, p); }, width, height, grid,
                          resolution, outside);
}

std::vector<MeasuredPoint> measureSources(Filter& filter, const std::function<Vec2(Vec2)>& model, int32_t width,
                                          int32_t height, const std::vector<Vec2>& grid, int& resolution,
                                          size_t& outside)
{
    outside = 0;
    checkAccepts(filter, width, height);
    // The largest step, as a power of two, with which the ramp still fits 16 bits. A side of 3840
    // gives 61440 and keeps 16; a side of 4096 gives 65536 and drops to 8. The product is taken in
    // 64 bits so that it cannot overflow.
    resolution = 16;
    while (resolution > 1 && int64_t(resolution) * std::max(width, height) > 65535) resolution /= 2;
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> ramp(pixels * 2), across(pixels * 2), down(pixels * 2);
    auto fill = [&](bool columns) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // The low byte goes first, as `sampleAt` reads it. At a resolution of 16, column
                // 100 holds 1600.
                const uint32_t v = uint32_t((columns ? x : y) * resolution);
                const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 2;
                ramp[i] = uint8_t(v), ramp[i + 1] = uint8_t(v >> 8);
            }
    };
    fill(true);
    filter.process(PixelFormat::Y16, width, height, ramp.data(), across.data());
    // The same buffer is refilled for the second direction, so the first run must be complete by
    // now.
    fill(false);
    filter.process(PixelFormat::Y16, width, height, ramp.data(), down.data());
    std::vector<MeasuredPoint> measured;
    for (const Vec2& p : grid) {
        // Dividing by the resolution gives pixels again: at 16, a sample of 1608 is position
        // 100.5.
        const Vec2 s{sampleAt(across, width, p) / double(resolution), sampleAt(down, width, p) / double(resolution)};
        // An outside entry reads the top-left pixels with the weights it kept.
        const Vec2 expected = model(p);
        // A reading near (0, 0) may also be a real source in that corner, so the model decides. If
        // it expects (0.5, 0.2) the point is kept; if it expects (-5, 2), about 5.4 px away, the
        // point is counted as outside.
        if (s.x < 1 && s.y < 1 && std::hypot(expected.x, expected.y) > 3) {
            ++outside;
            continue;
        }
        // The result can be shorter than the grid, so each entry carries its output pixel and must
        // not be matched by index.
        measured.push_back({p, s});
    }
    return measured;
}

std::vector<GainPoint> measureGains(Filter& filter, int32_t width, int32_t height, const std::vector<Vec2>& grid)
{
    checkAccepts(filter, width, height);
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> flat(pixels * 2), out(pixels * 2);
    // Low byte 0 and high byte 1. An output of 384 beside a centre of 256 is a gain of 1.5, and
    // one step of the output is 1/256 of the input level.
    for (size_t i = 0; i < pixels; ++i) flat[2 * i] = 0, flat[2 * i + 1] = 1;  // 256
    filter.process(PixelFormat::Y16, width, height, flat.data(), out.data());
    // Whole-number halves: pixel (960, 540) for 1920 x 1080. Dividing by its value makes the gain
    // there exactly 1, even if the filter changes the centre.
    const double centre = sampleAt(out, width, {double(width / 2), double(height / 2)});
    std::vector<GainPoint> gains;
    for (const Vec2& p : grid) gains.push_back({p, sampleAt(out, width, p) / centre});
    return gains;
}

}  // namespace optifix::tool::lens
