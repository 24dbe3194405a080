/*
 * Turns a command's arguments into an Options value and carries out the steps commands share from
 * it. parseOptions accepts just the options whose bits the command passes, and raises a usage
 * error for a bad value or an option outside that set. The Options then lead openPlugin to the
 * plug-in file and buildChain to a configured chain, with one filter for each FilterRequest in the
 * same order. saveStates depends on that order, because it pairs filters and requests by index.
 * Its files are left uncommitted, so that commitAll can finish the whole group of outputs before
 * the first commit.
 */
#include "tools/command.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <map>

#include <unistd.h>

#include "host/host_calls.h"
#include "tools/settings.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

// Accepts WIDTHxHEIGHT with a small or capital x, and leaves width and height untouched when it
// returns false. It serves --board as well as --size, so the limits here apply to both.
bool parseSize(const std::string& text, int32_t& width, int32_t& height)
{
    unsigned long w = 0, h = 0;
    char x = 0, rest = 0;
    // The fourth conversion exists to catch trailing text: "1920x1080" converts three items and
    // passes, "1920x1080p" converts four and "1920x" two, and both are refused.
    if (std::sscanf(text.c_str(), "%lu%c%lu%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X')) return false;
    // %lu skips leading blanks and takes a sign, so a text such as "-5x5" gets through the scan;
    // this check of the characters refuses it.
    if (text.find_first_not_of("0123456789xX") != std::string::npos) return false;
    // Four bytes for each pixel must fit a signed 32-bit count: 23170x23170 gives 2147395600 and
    // passes, 32768x16384 gives 2147483648 and fails. The limits on the single sides come first
    // and keep the 64-bit product from wrapping.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || uint64_t(w) * h * 4 > 0x7FFFFFFFu) return false;
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

// A positive finite number in the C locale.
double positiveNumber(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as !(value > 0) so that NaN fails along with zero and negative numbers; infinity
    // needs the separate isfinite test. *end is non-zero when text is left over after the number,
    // as in "50mm".
    if (text.empty() || *end || !(value > 0) || !std::isfinite(value))
        throw usageError(option + " " + text + ": a positive number");
    return value;
}

std::string languageList()
{
    std::string list;
    for (const std::string& code : host::languages()) list += (list.empty() ? "" : ", ") + code;
    return list;
}

std::string lowerCase(std::string text)
{
    // The cast is needed because tolower is undefined for negative values, which bytes of UTF-8
    // names become where char is signed.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the path is lowered, so `tail` has to be given in lower case; "PHOTO.PNG" then matches
// ".png".
bool endsWith(const std::string& path, const char* tail)
{
    const std::string end = tail;
    return path.size() >= end.size() && lowerCase(path.substr(path.size() - end.size())) == end;
}

bool endsWithPng(const std::string& path)
{
    return endsWith(path, ".png");
}

// A whole number from `lowest` to `highest`, else false.
bool parseWhole(const std::string& text, int lowest, int highest, int& value)
{
    // Nine digits at most keep atoi below the int limit (999999999 against 2147483647). Signs and
    // blanks are refused too, since digits alone are allowed.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::atoi(text.c_str());
    return value >= lowest && value <= highest;
}

}  // namespace

std::string defaultPlugin()
{
    char self[4096];
    // readlink does not terminate the text with a zero, so the string below is built from the
    // returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // Without the tool's own path there is no folder to build on, and the bare name is left to the
    // current directory or the loader.
    if (length <= 0) return "Optifix_64.ftf";
    std::string path(self, size_t(length));
    const std::string folder = path.substr(0, path.rfind('/') + 1), beside = folder + "Optifix_64.ftf";
#ifdef OPTIFIX_INSTALLED_PLUGIN_DIR
    // An installed tool finds the file in its library folder, relative to its own so
    // that the installed tree can move.
    char installed[PATH_MAX];
    // A file beside the tool wins over the installed one. realpath fails when the installed file
    // does not exist, and the path beside the tool is then returned although nothing is there.
    if (access(beside.c_str(), F_OK) != 0 &&
        realpath((folder + OPTIFIX_INSTALLED_PLUGIN_DIR "/Optifix_64.ftf").c_str(), installed))
        return installed;
#endif
    return beside;
}

// Reads argv from index 0, so the caller passes only what follows the command's name. Options and
// operands may be mixed; the operands keep their order.
Options parseOptions(const std::string& command, int argc, char** argv, unsigned accepted)
{
    Options options;
    // A command with --save-state but no --filter gets one unnamed request here, so that
    // currentFilter() below has an entry to store the path in.
    if ((accepted & SAVE_STATE) && !(accepted & FILTERS)) options.filters.emplace_back();
    bool operandsOnly = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (!operandsOnly && arg == "-h") {
            // Parsing goes on after a help request, so a wrong option later in the line still
            // raises its usage error.
            options.help = true;
            continue;
        }
        // The short form is rewritten to the long one and skips the operand test below, so both
        // share one branch further down.
        if (!operandsOnly && (accepted & BATCH) && arg == "-o") arg = "--output-dir";
        else if (operandsOnly || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            // A lone "-", which stands for a standard stream, is shorter than two characters and
            // lands here as an operand. After "--" everything does, even names that begin with
            // dashes.
            options.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        if (arg == "--help") {
            options.help = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        // The split is at the first equals sign, so "--set=Strength=12" becomes the option "--set"
        // with the value "Strength=12", which the --set branch splits again.
        const size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            inlineValue = true;
        }
        // Call this once for an option: without an inline value it advances i, and a second call
        // would consume the next argument. The following argument is taken as it is, even when it
        // begins with dashes.
        auto takeValue = [&]() {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw usageError(arg + " needs a value (optifix " + command + " --help)");
            return std::string(argv[++i]);
        };
        // A whole number lowest ... highest; `note` ends the message of a bad one.
        auto takeWhole = [&](int lowest, int highest, int& into, const std::string& note = "") {
            const std::string text = takeValue();
            if (!parseWhole(text, lowest, highest, into))
                throw usageError(arg + " " + text + ": a whole number from " + std::to_string(lowest) + " to " +
                                 std::to_string(highest) + note);
        };
        // Options that belong to a filter go to the latest --filter, so their place in the command
        // line matters. The reference is into a vector and does not outlive the next --filter.
        auto currentFilter = [&]() -> FilterRequest& {
            if (options.filters.empty()) throw usageError(arg + " must follow the --filter it is for");
            return options.filters.back();
        };
        // Each branch tests the command's bit before the name, so an option that belongs to other
        // commands falls through to the "has no option" error at the end.
        if ((accepted & COMMON) && arg == "--plugin") {
            options.plugin = takeValue();
        } else if ((accepted & COMMON) && arg == "--language") {
            const std::string language = takeValue();
            options.language = host::languageCode(language);
            if (options.language.empty())
                throw usageError("--language " + language + ": one of " + languageList() +
                                 " (or a locale such as de_DE.UTF-8)");
        } else if ((accepted & FILTERS) && arg == "--filter") {
            options.filters.push_back(FilterRequest{takeValue(), {}, {}, {}});
        } else if ((accepted & FILTERS) && arg == "--set") {
            const std::string setting = takeValue();
            const size_t at = setting.find('=');
            // A missing or empty name is refused, but "Name=" passes with an empty value. Further
            // equals signs stay in the value.
            if (at == std::string::npos || at == 0)
                throw usageError("--set " + setting + ": write it as PARAM=VALUE");
            currentFilter().settings.emplace_back(setting.substr(0, at), setting.substr(at + 1));
        } else if ((accepted & FILTERS) && arg == "--state") {
            currentFilter().statePath = takeValue();
        } else if ((accepted & (FILTERS | SAVE_STATE)) && arg == "--save-state") {
            currentFilter().saveStatePath = takeValue();
        } else if ((accepted & FILTERS) && arg == "--strict") {
            options.strict = true;
        } else if ((accepted & OUTPUTS) && arg == "--force") {
            options.force = true;
        } else if ((accepted & OUTPUTS) && arg == "--output-format") {
            options.outputFormat = lowerCase(takeValue());
            // The two spellings become one here because later code, pictureKindFor among it,
            // compares with "jpeg" only.
            if (options.outputFormat == "jpg") options.outputFormat = "jpeg";
            if (options.outputFormat != "png" && !((accepted & PICTURES) && options.outputFormat == "jpeg"))
                throw usageError("--output-format " + options.outputFormat + ": " +
                                 ((accepted & PICTURES) ? "png or jpeg" : "pictures are written as png only here"));
        } else if ((accepted & PICTURES) && arg == "--quality") {
            takeWhole(1, 100, options.picture.quality, " (default 92)");
        } else if ((accepted & PICTURES) && arg == "--subsampling") {
            const std::string subsampling = takeValue();
            if (subsampling != "444" && subsampling != "420" && subsampling != "4:4:4" && subsampling != "4:2:0")
                throw usageError("--subsampling " + subsampling + ": 444 (the default) or 420");
            options.picture.subsample420 = subsampling == "420" || subsampling == "4:2:0";
        } else if ((accepted & PICTURES) && arg == "--strip") {
            options.strip = true;
        } else if ((accepted & BATCH) && arg == "--output-dir") {
            options.outputDir = takeValue();
            options.haveOutputDir = true;
            if (options.outputDir.empty()) throw usageError("--output-dir needs a folder");
        } else if ((accepted & BATCH) && arg == "--suffix") {
            options.suffix = takeValue();
            if (options.suffix.find('/') != std::string::npos)
                throw usageError("--suffix " + options.suffix + ": text without a slash");
        } else if ((accepted & BATCH) && arg == "--skip-existing") {
            options.skipExisting = true;
        } else if ((accepted & BATCH) && arg == "--jobs") {
            takeWhole(1, 64, options.jobs);
        } else if ((accepted & JSON) && arg == "--json") {
            options.json = takeValue();
        } else if ((accepted & THREADS) && arg == "--threads") {
            // The range starts at 1, which leaves 0 in options.threads to mean that the option was
            // not given.
            takeWhole(1, 256, options.threads);
        } else if ((accepted & COMPARE) && arg == "--compare") {
            options.compare = takeValue();
        } else if ((accepted & SIZE) && arg == "--size") {
            const std::string size = takeValue();
            if (!parseSize(size, options.width, options.height))
                throw usageError("--size " + size + ": write it as WIDTHxHEIGHT, e.g. 1920x1080");
            options.haveSize = true;
        } else if ((accepted & FORMAT) && arg == "--format") {
            const std::string format = takeValue();
            if (!parseFormat(format, options.format))
                throw usageError("--format " + format + ": one of Y800, Y16, RGB24, RGB32");
            options.haveFormat = true;
        } else if ((accepted & VIGNETTE) && arg == "--vignette") {
            const std::string amount = takeValue();
            char* end = nullptr;
            options.vignette = std::strtod(amount.c_str(), &end);
            // The range is tested in the positive and then negated, so that NaN is refused as
            // well.
            if (amount.empty() || *end || !(options.vignette >= 0 && options.vignette <= 0.95))
                throw usageError("--vignette " + amount + ": a number from 0 to 0.95");
            options.haveVignette = true;
        } else if ((accepted & BOARD) && arg == "--board") {
            const std::string board = takeValue();
            if (!parseSize(board, options.boardColumns, options.boardRows) || options.boardColumns < 3 ||
                options.boardRows < 3 || options.boardColumns > 1000 || options.boardRows > 1000)
                throw usageError("--board " + board +
                                 ": write it as COLUMNSxROWS, the inner corners along a row and along a column, "
                                 "at least 3 each, e.g. 9x6");
        } else if ((accepted & FLAT_FIELD) && arg == "--flat-field") {
            options.flatField = true;
        } else if ((accepted & TARGET) && arg == "--filter") {
            // The same spelling as the --filter of the FILTERS commands, with another meaning: it
            // picks a kind and adds no request. The FILTERS branch comes first, so a command with
            // both bits would not get here.
            const std::string id = lowerCase(takeValue());
            if (id == "distortion") {
                options.target = host::FilterKind::Distortion;
            } else if (id == "profile") {
                options.target = host::FilterKind::Profile;
            } else {
                throw usageError("--filter " + id + ": distortion or profile (optifix " + command + " --help)");
            }
        } else if ((accepted & FIT) && arg == "--opencv") {
            options.fit.opencv = takeValue();
        } else if ((accepted & FIT) && arg == "--fisheye") {
            options.fit.fisheye = true;
        } else if ((accepted & FIT) && arg == "--lensfun") {
            options.fit.lensfunMaker = takeValue();
            // Takes two arguments: takeValue has delivered the maker, inline or not, and the model
            // is always the argument after it.
            if (i + 1 >= argc) throw usageError("--lensfun needs MAKER and MODEL (optifix " + command + " --help)");
            options.fit.lensfunModel = argv[++i];
            if (options.fit.lensfunMaker.empty() || options.fit.lensfunModel.empty())
                throw usageError("--lensfun: MAKER and MODEL may not be empty");
        } else if ((accepted & FIT) && arg == "--focal") {
            options.fit.focal = positiveNumber(arg, takeValue());
        } else if ((accepted & FIT) && arg == "--aperture") {
            options.fit.aperture = positiveNumber(arg, takeValue());
        } else if ((accepted & FIT) && arg == "--distance") {
            options.fit.distance = positiveNumber(arg, takeValue());
        } else if ((accepted & FIT) && arg == "--crop-factor") {
            options.fit.cropFactor = positiveNumber(arg, takeValue());
        } else if ((accepted & FIT) && arg == "--save-vignetting-state") {
            options.fit.saveVignettingState = takeValue();
        } else {
            throw usageError("optifix " + command + " has no option " + arg + " (optifix " + command + " --help)");
        }
    }
    return options;
}

Plugin openPlugin(const Options& options)
{
    // Read by the plug-in when the session creates its first filter object.
    if (options.threads > 0) hostSetThreads(std::to_string(options.threads).c_str());
    return Plugin(options.plugin.empty() ? defaultPlugin() : options.plugin, options.language);
}

void warn(const std::string& message)
{
    std::fprintf(stderr, "optifix: %s\n", message.c_str());
}

void checkPictureName(const Options& options, const std::string& path, const std::string& role)
{
    // With --output-format any name passes, since parseOptions has already refused formats the
    // command cannot write.
    if (options.outputFormat.empty() && path != "-" && !endsWithPng(path))
        throw usageError(path + ": " + role + " is written as PNG; name it .png (or give --output-format png)");
}

// `kind` is written only when the ending is known, so a caller's default survives a false result.
bool kindOfName(const std::string& path, PictureKind& kind)
{
    if (endsWith(path, ".png")) kind = PictureKind::Png;
    else if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) kind = PictureKind::Jpeg;
    else return false;
    return true;
}

PictureKind pictureKindFor(const Options& options, const std::string& path, const std::string& role)
{
    // The option outranks the name: "photo.png" with --output-format jpeg is written as JPEG.
    if (!options.outputFormat.empty()) return options.outputFormat == "jpeg" ? PictureKind::Jpeg : PictureKind::Png;
    PictureKind kind = PictureKind::Png;
    if (path != "-" && !kindOfName(path, kind))
        throw usageError(path + ": " + role +
                         " is written as PNG or JPEG; name it .png, .jpg or .jpeg (or give --output-format)");
    return kind;
}

void addStateFiles(const Options& options, RunFiles& files)
{
    for (const FilterRequest& request : options.filters) {
        if (!request.statePath.empty()) files.input(request.statePath);
        if (!request.saveStatePath.empty())
            files.output(request.saveStatePath, OutputKind::StateText, "a --save-state file");
    }
}

// For each filter the state is loaded before the settings are applied, whatever their order in the
// command line, so a --set value overrides the one from the state file. With `quiet` the same work
// is done and only the warnings are dropped. The labels are appended to `description`, so it
// should come in empty.
FilterChain buildChain(const Plugin& plugin, const Options& options, std::string& description, bool quiet)
{
    FilterChain chain;
    for (const FilterRequest& request : options.filters) {
        Filter filter = createFilter(plugin, request.name);
        std::string text = filter.name();
        if (!request.statePath.empty()) {
            const std::string source = request.statePath == "-" ? "standard input" : request.statePath;
            // Read once for every chain of the run: standard input cannot be read twice.
            static std::map<std::string, std::string> texts;
            // Keyed by the path as given and kept until the program ends, so later chains get the
            // text of the first read even if the file has changed since. The map is shared between
            // calls without a lock; calls must not overlap.
            if (!texts.count(request.statePath)) texts[request.statePath] = readWholeFile(request.statePath);
            for (const std::string& line : loadStateText(filter, texts[request.statePath], source))
                if (!quiet) warn(line);
            text += " (state " + shownName(request.statePath) + ")";
        }
        for (const auto& [name, value] : request.settings) {
            for (const std::string& line : setParameter(filter, name, value, options.strict))
                if (!quiet) warn(line);
            text += " " + name + "=" + value;
        }
        // Two filters give, for example, "A (state a.txt) Strength=5 + B", with the filters' own
        // names in place of A and B.
        description += (description.empty() ? "" : " + ") + text;
        chain.add(std::move(filter));
    }
    return chain;
}

void saveStates(const std::vector<Filter*>& filters, const Options& options,
                std::vector<std::unique_ptr<OutputFile>>& outputs)
{
    // Filter i belongs to request i, the order in which buildChain adds them. The double bound
    // stops at the shorter list.
    for (size_t i = 0; i < options.filters.size() && i < filters.size(); ++i) {
        if (options.filters[i].saveStatePath.empty()) continue;
        const std::string text = host::toUtf8(filters[i]->saveState());
        // The file joins `outputs` before anything is written, so that the caller's vector owns it
        // and commitAll handles it with the others.
        outputs.push_back(std::make_unique<OutputFile>(options.filters[i].saveStatePath));
        std::fwrite(text.data(), 1, text.size(), outputs.back()->stream());
    }
}

void commitAll(std::vector<std::unique_ptr<OutputFile>>& outputs)
{
    // Two loops on purpose: if finishing one output raises an error, no output has been committed
    // yet. A single loop would already have committed those before it.
    for (auto& output : outputs) output->finish();
    for (auto& output : outputs) output->commit();
}

std::string shownName(const std::string& path)
{
    // Without a slash rfind returns npos, and adding 1 wraps it to 0, so the whole name is
    // returned.
    return path == "-" ? "standard input" : path.substr(path.rfind('/') + 1);
}

}  // namespace optifix::tool
