// optifix chart: a test chart darkened towards its corners.
#include "tools/command.h"
#include "tools/pictures.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

// Settles the operand and output questions first, so a wrong command line or a refused output ends
// the run before a picture is drawn. Failures leave as exceptions; the only value returned is
// EXIT_OK.
int drawChartCommand(const Options& options)
{
    if (options.operands.size() != 1) throw usageError("optifix chart needs OUT (optifix chart --help)");
    const std::string& out = options.operands[0];
    checkPictureName(options, out, "the chart");
    RunFiles files;
    files.output(out, OutputKind::Picture, "the chart");
    files.check(options.force);
    // haveSize decides for both sides together, so width and height are read only when --size was
    // given.
    const Image chart = drawChart(options.haveSize ? options.width : 640, options.haveSize ? options.height : 480,
                                  options.vignette);
    // commit comes last: when writePng throws, it is not reached.
    OutputFile file(out);
    writePng(chart, file.stream(), out);
    file.commit();
    return EXIT_OK;
}

}  // namespace

// A const object at namespace scope is local to its source file unless declared extern.
extern const Command chartCommand = {
    "chart", SIZE | VIGNETTE | OUTPUTS, "draw a test chart darkened towards its corners",
    "usage: optifix chart [--size WxH] [--vignette AMOUNT] OUT\n"
    "Draws an RGB test chart (a grey field with a grid and colour patches) whose\n"
    "brightness falls towards the corners as through a lens (cos^4), and writes it\n"
    "as PNG (OUT - : to standard output).\n"
    "  --size WxH         default 640x480\n"
    "  --vignette AMOUNT  how much darker the corners are than the centre, 0 ... 0.95\n"
    "                     (default 0.5: half as bright; 0: evenly lit)\n",
    drawChartCommand};

}  // namespace optifix::tool
