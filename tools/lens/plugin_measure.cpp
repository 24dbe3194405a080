#include "tools/lens/plugin_measure.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "tools/text.h"
#include "tools/tool_error.h"

namespace optifix::tool::lens {

namespace {

Filter filterWith(const Plugin& plugin, const std::function<bool(const std::vector<Parameter>&)>& wanted,
                  const std::string& what)
{
    for (const std::string& name : plugin.filterNames()) {
        Filter filter = plugin.create(name);
        if (wanted(filter.parameters())) return filter;
    }
    throw ToolError(plugin.path() + " has no " + what);
}

std::string decimals(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

void checkAccepts(const Filter& filter, int32_t width, int32_t height)
{
    if (!filter.accepts(PixelFormat::Y16, width, height))
        throw ToolError(filter.displayName() + " does not take Y16 frames of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels");
}

uint16_t sampleAt(const std::vector<uint8_t>& frame, int32_t width, Vec2 p)
{
    const size_t i = (size_t(p.y) * size_t(width) + size_t(p.x)) * 2;
    return uint16_t(frame[i] | frame[i + 1] << 8);
}

}  // namespace

Filter distortionFilterOf(const Plugin& plugin)
{
    return filterWith(
        plugin,
        [](const std::vector<Parameter>& parameters) {
            int wanted = 0;
            for (const Parameter& p : parameters) {
                const std::string name = toUtf8(p.name);
                wanted += name == "Strength" || name == "XOffset" || name == "YOffset";
            }
            return wanted == 3;
        },
        "lens distortion filter (one with the parameters Strength, XOffset and YOffset)");
}

Filter vignettingFilterOf(const Plugin& plugin)
{
    return filterWith(
        plugin,
        [](const std::vector<Parameter>& parameters) {
            if (parameters.size() != 5 || parameters[0].type != 1) return false;
            for (size_t i = 1; i < 5; ++i)
                if (parameters[i].type != 2) return false;
            return true;
        },
        "vignetting filter (one with an Enable switch and four Float parameters)");
}

void setDistortion(Filter& filter, const LensSetting& s)
{
    filter.set("Strength", std::to_string(s.strength));
    filter.set("XOffset", thousandthsText(s.xOffset));
    filter.set("YOffset", thousandthsText(s.yOffset));
}

void setVignetting(Filter& filter, const VignettingSetting& s)
{
    // By position: the names are the session language's.
    const std::vector<Parameter> parameters = filter.parameters();
    const double values[4] = {s.amount, s.power, s.inner, s.outer};
    // Inner and Outer clamp each other; setting the smaller first keeps both.
    filter.set(toUtf8(parameters[1].name), decimals(values[0]));
    filter.set(toUtf8(parameters[2].name), decimals(values[1]));
    const int first = s.inner <= s.outer ? 3 : 4, second = 7 - first;
    filter.set(toUtf8(parameters[size_t(first)].name), decimals(values[first - 1]));
    filter.set(toUtf8(parameters[size_t(second)].name), decimals(values[second - 1]));
}

std::vector<MeasuredPoint> measureSources(Filter& filter, const LensSetting& setting, int32_t width,
                                          int32_t height, const std::vector<Vec2>& grid, int& resolution,
                                          size_t& outside)
{
    outside = 0;
    checkAccepts(filter, width, height);
    resolution = 16;
    while (resolution > 1 && int64_t(resolution) * std::max(width, height) > 65535) resolution /= 2;
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> ramp(pixels * 2), across(pixels * 2), down(pixels * 2);
    auto fill = [&](bool columns) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t v = uint32_t((columns ? x : y) * resolution);
                const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 2;
                ramp[i] = uint8_t(v), ramp[i + 1] = uint8_t(v >> 8);
            }
    };
    fill(true);
    filter.process(PixelFormat::Y16, width, height, ramp.data(), across.data());
    fill(false);
    filter.process(PixelFormat::Y16, width, height, ramp.data(), down.data());
    std::vector<MeasuredPoint> measured;
    for (const Vec2& p : grid) {
        const Vec2 s{sampleAt(across, width, p) / double(resolution), sampleAt(down, width, p) / double(resolution)};
        // An outside entry reads the top-left pixels with the weights it kept.
        const Vec2 model = modelSource(setting, width, height, p);
        if (s.x < 1 && s.y < 1 && std::hypot(model.x, model.y) > 3) {
            ++outside;
            continue;
        }
        measured.push_back({p, s});
    }
    return measured;
}

std::vector<GainPoint> measureGains(Filter& filter, int32_t width, int32_t height, const std::vector<Vec2>& grid)
{
    checkAccepts(filter, width, height);
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> flat(pixels * 2), out(pixels * 2);
    for (size_t i = 0; i < pixels; ++i) flat[2 * i] = 0, flat[2 * i + 1] = 1;  // 256
    filter.process(PixelFormat::Y16, width, height, flat.data(), out.data());
    const double centre = sampleAt(out, width, {double(width / 2), double(height / 2)});
    std::vector<GainPoint> gains;
    for (const Vec2& p : grid) gains.push_back({p, sampleAt(out, width, p) / centre});
    return gains;
}

}  // namespace optifix::tool::lens
