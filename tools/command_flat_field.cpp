// optifix calibrate --flat-field: the vignetting filter's setting from photographs of
// an evenly lit plain surface.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "tools/command.h"
#include "tools/lens/flat_field.h"
#include "tools/lens/lens_report.h"
#include "tools/lens/plugin_measure.h"
#include "tools/parameter_facts.h"
#include "tools/tool_error.h"

namespace optifix::tool {

using namespace lens;

namespace {

// printf's formatting into a string of whatever length it takes.
[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...)
{
    // vsnprintf uses up the argument list it is given, so the copy must be taken before the first
    // pass; the second pass then formats from it.
    std::va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    // A pass with no buffer just returns the length, without the closing zero. For "%d" with 42
    // that is 2, so text gets 3 bytes and loses the last one again at the end.
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // A negative length is a formatting error and counts as 0, which leaves one byte for the
    // closing zero and yields an empty string.
    std::string text(size_t(length > 0 ? length : 0) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    return text;
}

}  // namespace

// Runs in three stages: refuse bad options and file clashes, solve the setting from the
// photographs, then put that setting into the real filter and measure what it does.
// options.filters must hold at least one entry, since the save path is taken from filters[0].
int calibrateFlatField(const Options& options)
{
    if (options.operands.empty())
        throw usageError("optifix calibrate --flat-field needs at least one PHOTO (optifix calibrate --help)");
    if (!options.compare.empty()) throw usageError("--compare is for the chessboard calibration, not --flat-field");
    // Photos, state files and JSON are registered and checked together before the first photo is
    // decoded, so a clash ends the run before the long work.
    RunFiles files;
    for (const std::string& photo : options.operands) files.input(photo);
    addStateFiles(options, files);
    if (!options.json.empty()) files.output(options.json, OutputKind::StateText, "the --json file");
    files.check(options.force);
    // The two paths stand in the order in which commit receives their texts at the end: filter
    // state first, JSON second.
    StateFiles states({options.filters[0].saveStatePath, options.json});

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
    // Both spreads use the same measured gains; the flag selects whether the light's own gradient
    // is taken out as well.
    const FieldSpread after = spreadAfter(r, gains, false), afterUnlit = spreadAfter(r, gains, true);

    const VignettingSetting& v = r.setting;
    // With the JSON or the state text on standard output, the report goes beside it.
    std::FILE* out = options.json == "-" || options.filters[0].saveStatePath == "-" ? stderr : stdout;
    std::fprintf(out, "%s: %s\n", englishFilterName(FilterKind::Vignetting).c_str(), vignettingText(v).c_str());
    std::fprintf(out, "from %zu %s of %d x %d, in %zu blocks (%zu set aside as marks or dust)\n", photos.size(),
                 photos.size() == 1 ? "photo" : "photos", int(width), int(height), r.blocks, r.setAside);
    std::fprintf(out, "  before: lowest %s, highest %s of the level\n", percentText(r.before.lowest).c_str(),
                 percentText(r.before.highest).c_str());
    std::fprintf(out, "  after:  lowest %s, highest %s of the level (the filter's own gain)\n",
                 percentText(after.lowest).c_str(), percentText(after.highest).c_str());
    std::fprintf(out, "  the light's own gradient, left out of the setting: %s to the right edge, %s to the bottom "
                 "edge;\n  without it, after: lowest %s, highest %s\n",
                 percentText(r.gradientX).c_str(), percentText(r.gradientY).c_str(),
                 percentText(afterUnlit.lowest).c_str(), percentText(afterUnlit.highest).c_str());
    std::fprintf(out, "  fit of the fall-off: %s\n", relativeLine(r.residual, width, height).c_str());
    std::fprintf(out, "optifix apply %s IN OUT\n", vignettingArguments(v).c_str());
    std::string json;
    if (!options.json.empty()) {
        // The format puts no quotes round the filter name, so jsonText must supply them, and
        // vignettingMembers must yield whole members without a trailing comma.
        json = formatted("{\"filter\": %s, %s,\n \"before\": {\"lowest\": %s, \"highest\": %s}, "
                    "\"after\": {\"lowest\": %s, \"highest\": %s}, \"after_without_light_gradient\": {\"lowest\": %s, "
                    "\"highest\": %s},\n \"model_residual\": %s, \"light_gradient\": "
                    "{\"x\": %s, \"y\": %s}, \"blocks\": %zu, \"set_aside\": %zu}\n",
                    jsonText(filter.name()).c_str(), vignettingMembers(v).c_str(),
                    number(r.before.lowest, "%.4f").c_str(), number(r.before.highest, "%.4f").c_str(),
                    number(after.lowest, "%.4f").c_str(), number(after.highest, "%.4f").c_str(),
                    number(afterUnlit.lowest, "%.4f").c_str(), number(afterUnlit.highest, "%.4f").c_str(),
                    relativeJson(r.residual, width, height).c_str(), number(r.gradientX, "%.4f").c_str(),
                    number(r.gradientY, "%.4f").c_str(), r.blocks, r.setAside);
    }
    // Saved last, so an exception from the solver, the plug-in or the measurement leaves before
    // commit is reached.
    states.commit({host::toUtf8(filter.saveState()), json});
    return EXIT_OK;
}

}  // namespace optifix::tool
