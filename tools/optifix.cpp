// optifix: runs the filters of a plug-in file on pictures and on raw video, through the
// calls a host makes (host/host_session.h). A command is a file defining its Command
// and a line in the table below.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/command.h"
#include "tools/tool_error.h"
#include "tools/version_report.h"

namespace optifix::tool {

// Turns a command line into one call of a command's function and an exit status. main sets up
// signal handling, then hands over to run, which answers the help and version requests itself and
// otherwise looks the first argument up in a table of Command entries defined in other files. The
// entry's option bits steer both how the remaining arguments are parsed and which shared help
// texts are printed. Errors travel as exceptions up to main, which prints them on standard error
// and turns them into a status.
extern const Command filtersCommand, applyCommand, streamCommand, chartCommand, calibrateCommand, fitCommand,
    lensesCommand;

namespace {

// The order here is the order of the printed list, and a lookup takes the first entry whose name
// matches. The list pads names to nine characters, so a longer one pushes its summary out of the
// column.
const Command* const commands[] = {
    &filtersCommand, &applyCommand, &streamCommand, &chartCommand, &calibrateCommand, &fitCommand, &lensesCommand,
};

// The caller picks the stream: standard output when help was asked for, standard error when the
// command is missing, so that a pipe reading the output does not receive the usage text as data.
void printOverview(std::FILE* to)
{
    std::fputs("usage: optifix COMMAND [OPTIONS]\n"
               "Runs the filters of a lens-correction plug-in file on pictures and on raw video,\n"
               "driving the plug-in only as a host does.\n"
               "\n"
               "commands:\n",
               to);
    for (const Command* c : commands) std::fprintf(to, "  %-9s %s\n", c->name, c->summary);
    std::fputs("\n"
               "optifix COMMAND --help describes each; optifix --version [--plugin FILE] prints\n"
               "the versions of the tool, the plug-in file and the libraries.\n"
               "Exit status: 0 done, 1 failed (a file, a name or a value was not right), 2 the\n"
               "command line is malformed, 128 + N ended by signal N (no file left behind).\n",
               to);
}

const char* const commonHelp =
    "  --plugin FILE     the plug-in file (default: Optifix_64.ftf beside optifix,\n"
    "                    else the installed one)\n"
    "  --language CODE   the plug-in's user-interface language: de, en, fr, ja or ru, or\n"
    "                    a locale such as de_DE.UTF-8 (default: the session's, from\n"
    "                    LANGUAGE, LC_ALL, LC_MESSAGES or LANG); display names and the\n"
    "                    vignetting filter's parameter names depend on it\n";

const char* const filterHelp =
    "  --filter NAME     a filter by its fixed id (distortion, vignetting, profile) or\n"
    "                    display name, without regard to case; may be given more than\n"
    "                    once: the filters run in that order, and the options below\n"
    "                    apply to the --filter before them\n"
    "  --state FILE      load a saved state text into the filter (before any --set);\n"
    "                    one saved under any language loads, CR LF line ends too\n"
    "  --set PARAM=VALUE set a parameter: its name in the session's language or in\n"
    "                    English, without regard to case, spaces or hyphens\n"
    "                    (inner-offset); the value by its kind: true/false/1/0/yes/no/\n"
    "                    on/off, whole numbers, decimal numbers with a point\n"
    "  --save-state FILE write the filter's resulting state text\n";

const char* const strictHelp =
    "  --strict          for every filter: a value outside the range the settings\n"
    "                    dialog offers is an error (by default a warning)\n";

const char* const outputsHelp =
    "  --force           write over an existing file of the other kind (a picture where\n"
    "                    a state text goes, or the other way round)\n";

// Alternative to picturesHelp: a command that has OUTPUTS shows exactly one of the two, chosen by
// its PICTURES bit.
const char* const pngOnlyHelp = "  --output-format png  the kind of picture written (to - or any name)\n";

const char* const picturesHelp = "  --output-format png|jpeg  the kind of picture written, whatever the name\n";

const char* const threadsHelp =
    "  --threads N       threads that share a frame, 1 ... 256 (default: one per\n"
    "                    processor, or OPTIFIX_THREADS)\n";

const char* const exitHelp =
    "\nexit status:\n"
    "  0       done\n"
    "  1       failed: a file, a name or a value was not right (with several files:\n"
    "          any of them, the others done)\n"
    "  2       the command line is malformed\n"
    "  128+N   ended by signal N; no temporary file is left behind\n";

int run(int argc, char** argv)
{
    if (argc < 2) {
        printOverview(stderr);
        return EXIT_USAGE;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        printOverview(stdout);
        return EXIT_OK;
    }
    if (command == "--version") {
        // Only two shapes pass: argc 2 for the bare option, and argc 4 with --plugin in argv[2]
        // and the file in argv[3]. With argc 3, as when the file name is left out, the usage error
        // is thrown before argv[3] is ever read.
        if (argc != 2 && (argc != 4 || std::string(argv[2]) != "--plugin"))
            throw usageError("optifix --version takes only --plugin FILE");
        std::fputs(versionReport(argc == 4 ? argv[3] : defaultPlugin()).c_str(), stdout);
        return EXIT_OK;
    }
    for (const Command* c : commands) {
        if (command != c->name) continue;
        // Skips the program and command names: for "optifix fit --json out" argc is 4, so two
        // arguments are parsed, starting at --json.
        const Options options = parseOptions(command, argc - 2, argv + 2, c->options);
        // Help is answered before the command's function is called, so asking for it does none of
        // the command's work.
        if (options.help) {
            std::fputs(c->help, stdout);
            if (c->options & (COMMON | FILTERS | SAVE_STATE | OUTPUTS)) std::printf("\noptions:\n");
            if (c->options & COMMON) std::fputs(commonHelp, stdout);
            if (c->options & FILTERS) std::fputs(filterHelp, stdout);
            if (c->options & FILTERS) std::fputs(strictHelp, stdout);
            if (c->options & OUTPUTS) std::fputs(outputsHelp, stdout);
            if (c->options & OUTPUTS) std::fputs((c->options & PICTURES) ? picturesHelp : pngOnlyHelp, stdout);
            if (c->options & THREADS) std::fputs(threadsHelp, stdout);
            std::fputs(exitHelp, stdout);
            return EXIT_OK;
        }
        return c->run(options);
    }
    // Reached only when no table entry matched, since a match returns from inside the loop.
    throw usageError("no command " + quoted(command) + "; optifix --help lists them");
}

}  // namespace
}  // namespace optifix::tool

int main(int argc, char** argv)
{
    // A reader that goes away shows as an error from write, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Has to come before run: a temporary made before the handlers are installed would stay behind
    // if SIGINT, SIGTERM or SIGHUP ended the process.
    optifix::tool::removeTemporariesOnSignals();
    // Catching here also guarantees that the stack unwinds, so the destructor of an OutputFile not
    // yet committed removes its temporary before the process returns a status.
    try {
        return optifix::tool::run(argc, argv);
    } catch (const optifix::tool::ToolError& error) {
        // A ToolError brings its own exit status, so it has a handler ahead of the general one,
        // which can only report the fixed failure status.
        std::fprintf(stderr, "optifix: %s\n", error.what());
        return error.status();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "optifix: %s\n", error.what());
        return optifix::tool::EXIT_FAILURE_STATUS;
    }
}
