// optifix lenses: the lenses of the lensfun database that match a name.
#include <cstdio>

#include "tools/command.h"
#include "tools/lens/lens_report.h"
#include "tools/tool_error.h"
#ifdef OPTIFIX_HAVE_LENSFUN
#include "tools/lens/lensfun_profile.h"
#endif

namespace optifix::tool {

namespace {

int listLenses(const Options& options)
{
    if (options.operands.empty()) throw usageError("optifix lenses needs TEXT (optifix lenses --help)");
#ifdef OPTIFIX_HAVE_LENSFUN
    using lens::number;
    std::string text;
    // Joins the operands with single blanks, so unquoted words work like one quoted name: canon
    // 50mm becomes "canon 50mm".
    for (const std::string& word : options.operands) text += (text.empty() ? "" : " ") + word;
    const lens::Lensfun db;
    const std::vector<const lens::LensEntry*> found = db.matching(text);
    if (found.empty()) throw ToolError("no lens of the lensfun database matches \"" + text + "\"");
    for (const lens::LensEntry* e : found) {
        // A zoom from 24 to 70 shows both ends, as in 24-70 mm; with equal ends the upper one is
        // dropped and a single focal length remains.
        const std::string focal =
            number(e->minFocal) + (e->maxFocal > e->minFocal ? "-" + number(e->maxFocal) : "") + " mm";
        const std::string focals =
            e->distortionFocals.empty() ? "" : " at " + std::to_string(e->distortionFocals.size()) + " focal lengths";
        // Tabs part the maker, the model and the description, so names with blanks in them can
        // still be cut apart.
        std::printf("%s\t%s\t%s, crop %s, %s, distortion %s%s%s\n", e->maker.c_str(), e->model.c_str(), focal.c_str(),
                    number(e->cropFactor).c_str(), e->type.c_str(),
                    e->distortionModel.empty() ? "none" : e->distortionModel.c_str(), focals.c_str(),
                    e->vignetting ? ", vignetting pa" : "");
    }
    return EXIT_OK;
#else
    // A build without lensfun keeps the command and its operand check, and ends here with an
    // error.
    throw lens::builtWithout("lensfun", "lenses needs", lens::lensfunPackages);
#endif
}

}  // namespace

// A const at namespace scope has internal linkage by default; extern makes the command visible to
// other source files.
extern const Command lensesCommand = {
    "lenses", 0, "the lenses of the lensfun database that match a name",
    "usage: optifix lenses TEXT...\n"
    "Lists the lenses of the lensfun database whose maker and model hold every word of\n"
    "TEXT (without regard to case), or lensfun's nearest matches for a misspelt name,\n"
    "with their focal lengths, crop factor, geometry and calibrations.\n",
    listLenses};

}  // namespace optifix::tool
