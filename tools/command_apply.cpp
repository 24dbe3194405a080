// optifix apply: a picture through a chain of filters.
#include "tools/command.h"
#include "tools/pictures.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

int applyFilters(const Options& options)
{
    if (options.operands.size() != 2) throw usageError("optifix apply needs IN and OUT (optifix apply --help)");
    if (options.filters.empty()) throw usageError("optifix apply needs at least one --filter");
    const std::string& in = options.operands[0];
    const std::string& out = options.operands[1];
    checkPictureName(options, out, "the result");
    if (!options.compare.empty()) checkPictureName(options, options.compare, "the comparison");
    RunFiles files;
    files.input(in);
    files.output(out, OutputKind::Picture, "the result");
    if (!options.compare.empty()) files.output(options.compare, OutputKind::Picture, "the comparison");
    addStateFiles(options, files);
    files.check(options.force);

    const Plugin plugin = openPlugin(options);
    std::string description;
    FilterChain chain = buildChain(plugin, options, description);
    const Image source = readImage(in);
    chain.checkAccepts(source.format, source.width, source.height);
    Image result = source;
    chain.run(source.format, source.width, source.height, source.pixels.data(), result.pixels.data());

    // Every output is complete in its temporary file before any of them replaces a file.
    std::vector<std::unique_ptr<OutputFile>> outputs;
    outputs.push_back(std::make_unique<OutputFile>(out));
    writePng(result, outputs.back()->stream(), out);
    if (!options.compare.empty()) {
        outputs.push_back(std::make_unique<OutputFile>(options.compare));
        writePng(sideBySide(source, "before: " + shownName(in), result, "after: " + description),
                 outputs.back()->stream(), options.compare);
    }
    saveStates(chain.filterPointers(), options, outputs);
    commitAll(outputs);
    return EXIT_OK;
}

}  // namespace

extern const Command applyCommand = {
    "apply", COMMON | FILTERS | COMPARE | OUTPUTS, "correct a PNG or JPEG picture, write a PNG",
    "usage: optifix apply --filter NAME [--set PARAM=VALUE]... [--state FILE]\n"
    "                     [--save-state FILE] [--compare FILE] IN OUT\n"
    "Corrects the picture IN (PNG or JPEG) and writes the result to OUT (PNG); - for\n"
    "IN reads standard input, - for OUT writes standard output.\n"
    "  8-bit grey PNG and grey JPEG run as Y800 frames, 16-bit grey PNG as Y16 (and\n"
    "  come out as 16-bit PNG), RGB PNG and colour JPEG as RGB24, RGBA PNG as RGB32.\n"
    "  Colour bytes go to the plug-in in the file's order, R, G, B: the filters treat\n"
    "  every colour channel alike. The alpha of an RGBA picture is not filtered: each\n"
    "  pixel keeps its alpha from IN. A damaged picture is an error.\n"
    "  --compare FILE    also write IN and the result side by side, labelled, as PNG\n",
    applyFilters};

}  // namespace optifix::tool
