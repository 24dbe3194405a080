// optifix calibrate --flat-field: the vignetting filter's setting from photographs of
// an evenly lit plain surface.
#include <cstdio>

#include "tools/command.h"
#include "tools/lens/flat_field.h"
#include "tools/lens/lens_report.h"
#include "tools/lens/plugin_measure.h"
#include "tools/parameter_facts.h"
#include "tools/tool_error.h"

namespace optifix::tool {

using namespace lens;

int calibrateFlatField(const Options& options)
{
    if (options.operands.empty())
        throw usageError("optifix calibrate --flat-field needs at least one PHOTO (optifix calibrate --help)");
    if (!options.compare.empty()) throw usageError("--compare is for the chessboard calibration, not --flat-field");
    RunFiles files;
    for (const std::string& photo : options.operands) files.input(photo);
    addStateFiles(options, files);
    if (options.json) files.output("-", OutputKind::StateText, "the JSON report");
    files.check(options.force);
    StateFiles states({options.filters[0].saveStatePath});

    std::vector<Field> photos;
    for (const std::string& path : options.operands) photos.push_back(fieldOf(readImage(path)));
    const int32_t width = photos[0].width, height = photos[0].height;
    const FlatFieldResult r = solveFlatField(photos);

    const Plugin plugin = openPlugin(options);
    Filter filter = plugin.create(FilterKind::Vignetting);
    setVignetting(filter, r.setting);
    std::vector<Vec2> points;
    for (const GainPoint& b : r.blockLevels) points.push_back(b.at);
    const std::vector<GainPoint> gains = measureGains(filter, width, height, points);
    const FieldSpread after = spreadAfter(r, gains, false), afterUnlit = spreadAfter(r, gains, true);

    const VignettingSetting& v = r.setting;
    if (options.json) {
        std::printf("{\"filter\": %s, %s,\n \"before\": {\"lowest\": %s, \"highest\": %s}, "
                    "\"after\": {\"lowest\": %s, \"highest\": %s}, \"after_without_light_gradient\": {\"lowest\": %s, "
                    "\"highest\": %s},\n \"model_residual\": %s, \"light_gradient\": "
                    "{\"x\": %s, \"y\": %s}, \"blocks\": %zu, \"set_aside\": %zu}\n",
                    jsonText(filter.name()).c_str(), vignettingMembers(v).c_str(),
                    number(r.before.lowest, "%.4f").c_str(), number(r.before.highest, "%.4f").c_str(),
                    number(after.lowest, "%.4f").c_str(), number(after.highest, "%.4f").c_str(),
                    number(afterUnlit.lowest, "%.4f").c_str(), number(afterUnlit.highest, "%.4f").c_str(),
                    relativeJson(r.residual, width, height).c_str(), number(r.gradientX, "%.4f").c_str(),
                    number(r.gradientY, "%.4f").c_str(), r.blocks, r.setAside);
    } else {
        std::printf("%s: %s\n", englishFilterName(FilterKind::Vignetting).c_str(), vignettingText(v).c_str());
        std::printf("from %zu %s of %d x %d, in %zu blocks (%zu set aside as marks or dust)\n", photos.size(),
                    photos.size() == 1 ? "photo" : "photos", int(width), int(height), r.blocks, r.setAside);
        std::printf("  before: lowest %s, highest %s of the level\n", percentText(r.before.lowest).c_str(),
                    percentText(r.before.highest).c_str());
        std::printf("  after:  lowest %s, highest %s of the level (the filter's own gain)\n",
                    percentText(after.lowest).c_str(), percentText(after.highest).c_str());
        std::printf("  the light's own gradient, left out of the setting: %s to the right edge, %s to the bottom "
                    "edge;\n  without it, after: lowest %s, highest %s\n",
                    percentText(r.gradientX).c_str(), percentText(r.gradientY).c_str(),
                    percentText(afterUnlit.lowest).c_str(), percentText(afterUnlit.highest).c_str());
        std::printf("  fit of the fall-off: %s\n", relativeLine(r.residual, width, height).c_str());
        std::printf("optifix apply %s IN OUT\n", vignettingArguments(v).c_str());
    }
    states.commit({host::toUtf8(filter.saveState())});
    return EXIT_OK;
}

}  // namespace optifix::tool
