// optifix never harms a file and answers 0 only for a job done: each case with its exit
// status, its message and what it left (the digest of every file in the folder, inputs
// included, and the listing of the folder before and after).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "tool_run.h"
#include "tools/images.h"

using namespace optifix::tool;
using namespace optifix::tool::testing;

namespace {

// Checks that the tool refuses forbidden outputs, reports damaged input and cleans up when
// stopped, by running it as a process on files in a scratch folder. Most tests hand a table of
// Case rows to runCases, which lists the folder, runs the command and compares status, message and
// the new listing. The rows of a table share one folder, so a file that one row overwrites is met
// in that state by later rows. jpegOf and withBadCrc make whole and damaged pictures. The tests of
// standard streams, special files, languages and signals call runTool or startTool themselves.
std::string jpegOf(const Image& rgb)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the memory itself, with malloc, and lets it
    // grow; the caller owns it and has to free it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width);
    info.image_height = JDIMENSION(rgb.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // in_color_space has to be set before this call, which picks the file's own colour space from
    // it.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb.pixels.data()) + size_t(info.next_scanline) * rgb.rowBytes();
        jpeg_write_scanlines(&info, &row, 1);
    }
    // buffer and size hold their final values only once the compression is finished, so the copy
    // comes after this call and before free.
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    jpeg_destroy_compress(&info);
    return bytes;
}

// A PNG whose first IDAT chunk has one byte of its data changed (its CRC no longer
// matches).
std::string withBadCrc(std::string png)
{
    const size_t idat = png.find("IDAT");
    // The type IDAT takes four bytes and its data starts right after, so + 10 is the seventh data
    // byte. XOR with a value other than 0 always changes it, while the file keeps its length and
    // chunk layout. The text must hold an IDAT chunk with at least seven bytes of data.
    png[idat + 10] = char(png[idat + 10] ^ 0x55);
    return png;
}

// One command and what it may do to the folder. A file not named in changed has to stay as it was,
// and no new one may appear, so a row that leaves changed empty states that nothing was written.
struct Case {
    std::string what;
    std::vector<std::string> args;  // names of the folder's files as "@name"
    int status;
    std::string message;  // in standard error; "" for no message at all
    std::map<std::string, std::string> changed = {};  // name -> what it holds after ("" for gone)
};

std::vector<std::string> resolved(const Folder& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> all;
    // "@in.png" becomes the path in the folder. A lone "@" and all other words pass as they are,
    // so "-" still means a standard stream.
    for (const std::string& arg : args) all.push_back(arg.size() > 1 && arg[0] == '@' ? folder / arg.substr(1) : arg);
    return all;
}

// Runs each case in `folder` and checks its status, its message and that the folder
// holds what it held before but for the case's changes (checked by kind: "picture",
// "state text" or an exact digest).
void runCases(Folder& folder, const std::vector<Case>& cases, const std::string& input = "")
{
    for (const Case& c : cases) {
        const std::map<std::string, std::string> before = folder.listing();
        const ToolRun run = runTool(resolved(folder, c.args), input);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        // An empty message means that standard error has to be empty too, not that it goes
        // unchecked.
        if (c.message.empty())
            EXPECT_EQ(run.err, "") << c.what;
        else
            EXPECT_NE(run.err.find(c.message), std::string::npos)
                << c.what << "\nexpected: " << c.message << "\ngot: " << run.err;
        std::map<std::string, std::string> after = folder.listing();
        for (const auto& [name, holds] : c.changed) {
            const std::string path = folder / name;
            // holds is "" for a file that has to be gone and "picture" for one that begins with
            // the PNG signature; any other text is compared with the start of the file only.
            if (holds.empty()) {
                EXPECT_EQ(after.count(name), 0u) << c.what << ": " << name;
            } else if (holds == "picture") {
                EXPECT_EQ(readFile(path).compare(0, 4, "\x89PNG"), 0) << c.what << ": " << name;
            } else {
                EXPECT_EQ(readFile(path).compare(0, holds.size(), holds), 0) << c.what << ": " << name;
            }
            // Changed names leave both listings, so what remains must be equal: an extra file,
            // such as a temporary, fails just as a lost or altered one does.
            after.erase(name);
        }
        std::map<std::string, std::string> unchanged = before;
        for (const auto& [name, holds] : c.changed) unchanged.erase(name);
        EXPECT_EQ(after, unchanged) << c.what;
        // Files the row made are removed, so the next row starts without them. Files that were
        // there before keep their new content, which later rows have to allow for.
        for (const auto& [name, holds] : c.changed)
            if (!holds.empty() && before.count(name) == 0) std::remove((folder / name).c_str());
    }
}

}  // namespace

// Every output checked before any work: an input or another output of the run is
// refused whatever --force says; a file of the other kind is kept unless --force.
TEST(Outputs, RefusedBeforeAnyWork)
{
    Folder folder;
    const Image grey = testPicture(PixelFormat::Y800, 40, 30);
    savePng(folder / "in.png", grey);
    savePng(folder / "left01.png", grey);
    savePng(folder / "left02.png", grey);
    // A picture's name on a plain text: the check has to go by content, as the name alone would
    // let this file be overwritten.
    writeFile(folder / "notes.png", "my notes\n");
    // A valid state text, so that it can serve as --state and --save-state in one command.
    writeFile(folder / "old.txt", "Enable\nBOOL\n1\n");
    // The same file as in.png under a second name, which comparing the paths as text would not
    // find.
    symlink("in.png", (folder / "alias.png").c_str());
    // As the result this name fails with 2, for it has no picture extension; as a state file,
    // whose name is free, it fails with 1 for being a folder.
    mkdir((folder / "folder").c_str(), 0700);
    writeFile(folder / "camera.yml", "%YAML:1.0\nimage_width: 40\nimage_height: 30\n");
    const std::vector<std::string> apply = {"apply", "--filter", "distortion", "--set", "Strength=20"};
    // fit with a lens has two state outputs, which lets one row send both to the same file and
    // another aim the second at a picture.
    const std::vector<std::string> lensfun = {"fit", "--lensfun", "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS",
                                              "--focal", "18", "--aperture", "5.6", "--size", "40x30"};
    // The order of the rows matters. Those where --force succeeds stand near the end because they
    // change files that others rely on: notes.png becomes a picture and left01.png a state text,
    // so the refusals that need the old content have to run before them. The row that puts the
    // result over its input uses --force to show that it does not help there.
    runCases(folder, {
        {"calibrate's state file name forgotten", {"calibrate", "--save-state", "@left01.png", "@left02.png"}, 1,
         "left01.png is a picture; a --save-state file (a state text) is not written over it (--force allows it)"},
        {"the result given as the comparison too", concat(apply, {"--compare", "@out.png", "@in.png", "@out.png"}),
         1, "out.png is given as two outputs of this run (the result and the comparison)"},
        {"the state file given the picture's path", concat(apply, {"--save-state", "@in.png", "@in.png", "@out.png"}),
         1, "in.png (a --save-state file) is also an input of this run"},
        {"the result over the input, --force", concat(apply, {"--force", "@in.png", "@in.png"}), 1,
         "in.png (the result) is also an input of this run"},
        {"the result over the input by a link", concat(apply, {"@in.png", "@alias.png"}), 1,
         "alias.png (the result) is also an input of this run (as " + folder / "in.png" + ")"},
        {"the state file read and written", concat(apply, {"--state", "@old.txt", "--save-state", "@old.txt",
                                                            "@in.png", "@out.png"}),
         1, "old.txt (a --save-state file) is also an input of this run"},
        {"a picture over a text", concat(apply, {"@in.png", "@notes.png"}), 1,
         "notes.png holds no PNG or JPEG picture; the result is not written over it (--force allows it)"},
        {"a state text over a picture", concat(apply, {"--save-state", "@left01.png", "@in.png", "@out.png"}), 1,
         "left01.png is a picture; a --save-state file"},
        {"a folder as the result", concat(apply, {"@in.png", "@folder"}), 2, "name it .png"},
        {"a folder as the state file", concat(apply, {"--save-state", "@folder", "@in.png", "@out.png"}), 1,
         "cannot write " + folder / "folder" + ": it is a folder"},
        {"the chart over a text", {"chart", "@notes.png"}, 1, "notes.png holds no PNG or JPEG picture"},
        {"the flat field's state file name forgotten", {"calibrate", "--flat-field", "--save-state", "@left01.png",
                                                         "@left02.png"},
         1, "left01.png is a picture; a --save-state file (a state text) is not written over it"},
        {"the flat field's state over its photo", {"calibrate", "--flat-field", "--save-state", "@in.png", "@in.png"},
         1, "in.png (a --save-state file) is also an input of this run"},
        {"fit's state over its calibration", {"fit", "--opencv", "@camera.yml", "--save-state", "@camera.yml"}, 1,
         "camera.yml (a --save-state file) is also an input of this run"},
        {"fit's two states on one file", concat(lensfun, {"--save-state", "@both.txt", "--save-vignetting-state",
                                                           "@both.txt"}),
         1, "both.txt is given as two outputs of this run (a --save-state file and the --save-vignetting-state file)"},
        {"fit's vignetting state over a picture", concat(lensfun, {"--save-vignetting-state", "@left01.png"}), 1,
         "left01.png is a picture; the --save-vignetting-state file (a state text) is not written over it"},
        {"fit's state inside its JSON report", {"fit", "--opencv", "@camera.yml", "--json", "-", "--save-state", "-"}, 1,
         "- is given as two outputs of this run (a --save-state file and the --json file)"},
        {"two standard inputs", concat(apply, {"--state", "-", "-", "@out.png"}), 1,
         "standard input (\"-\") is given as more than one input"},
        {"stream's state file on its frames", {"stream", "--filter", "distortion", "--size", "4x4", "--format", "Y800",
                                                "--save-state", "/dev/stdout"},
         1, "/dev/stdout is given as two outputs of this run (the frames and a --save-state file)"},
        {"stream's state read from its frames", {"stream", "--filter", "distortion", "--size", "4x4", "--format",
                                                  "Y800", "--state", "-"},
         1, "standard input (\"-\") is given as more than one input"},
        {"a result named otherwise", concat(apply, {"@in.png", "@out.gif"}), 2, "name it .png, .jpg or .jpeg"},
        {"an output format not written", concat(apply, {"--output-format", "gif", "@in.png", "@out.jpg"}), 2,
         "--output-format gif: png or jpeg"},
        // What --force and --output-format allow.
        {"--force: a picture over a text", concat(apply, {"--force", "@in.png", "@notes.png"}), 0, "",
         {{"notes.png", "picture"}}},
        {"--force: a state text over a picture", concat(apply, {"--force", "--save-state", "@left01.png", "@in.png",
                                                                 "@out.png"}),
         0, "", {{"left01.png", "Enable\nBOOL\n1\nStrength\nLONG\n20\n"}, {"out.png", "picture"}}},
        {"--output-format png: any name", concat(apply, {"--output-format", "png", "@in.png", "@out.jpg"}), 0, "",
         {{"out.jpg", "picture"}}},
        {"a state text over a state text", concat(apply, {"--save-state", "@old.txt", "@in.png", "@out.png"}), 0, "",
         {{"old.txt", "Enable\nBOOL\n1\nStrength\nLONG\n20\n"}, {"out.png", "picture"}}},
    });
}

// "-" is standard input for a picture or a state text and standard output for a
// picture (PNG) or a state text.
TEST(Outputs, StandardInputAndOutput)
{
    Folder folder;
    const Image rgb = testPicture(PixelFormat::RGB24, 40, 30);
    savePng(folder / "in.png", rgb);
    // An ordinary run with named files gives the state text and the picture that the runs through
    // "-" have to match byte for byte.
    const ToolRun reference = runTool({"apply", "--filter", "vignetting", "--set", "Amount=0.4", "--save-state",
                                       folder / "state.txt", folder / "in.png", folder / "ref.png"});
    ASSERT_EQ(reference.status, 0) << reference.err;

    ToolRun run = runTool({"apply", "--filter", "vignetting", "--set", "Amount=0.4", "-", "-"}, folder / "in.png");
    EXPECT_EQ(run.status, 0) << run.err;
    // Equality with the whole file means that nothing but the PNG may reach standard output.
    EXPECT_EQ(run.out, readFile(folder / "ref.png"));
    // There is no --set here, so the amount can come only from the state text on standard input.
    run = runTool({"apply", "--filter", "vignetting", "--state", "-", folder / "in.png", folder / "b.png"},
                  folder / "state.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(folder / "b.png"), readFile(folder / "ref.png"));
    // Only the state text goes to standard output; the picture has a file of its own.
    run = runTool({"apply", "--filter", "vignetting", "--set", "Amount=0.4", "--save-state", "-", folder / "in.png",
                   folder / "c.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, readFile(folder / "state.txt"));
    run = runTool({"chart", "--size", "32x24", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.compare(0, 4, "\x89PNG"), 0);
}

// What is not a regular file is written through and stays what it is; a symlink stays
// a link, its target replaced whole. Run as root (mknod).
TEST(Outputs, NonRegularFilesAndLinksAsRoot)
{
    if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    Folder folder;
    savePng(folder / "in.png", testPicture(PixelFormat::RGB24, 40, 30));
    const std::vector<std::string> apply = {"apply", "--filter", "distortion", "--set", "Strength=30"};
    // The reference picture and state text; the FIFO, the standard output file and the link
    // targets below have to receive the same bytes.
    ASSERT_EQ(runTool(concat(apply, {"--save-state", folder / "ref.txt", folder / "in.png", folder / "ref.png"})).status, 0);
    const std::string result = readFile(folder / "ref.png"), state = readFile(folder / "ref.txt");

    // A FIFO, read while the tool writes it.
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    std::string fromPipe;
    // Opening a FIFO to write waits for a reader, so the reader has to run in its own thread,
    // started before the tool.
    std::thread reader([&] { fromPipe = readFile(folder / "pipe.png"); });
    ToolRun run = runTool(concat(apply, {folder / "in.png", folder / "pipe.png"}));
    // fromPipe belongs to the reader until join returns; reading it earlier would be a data race.
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fromPipe, result);

    // A character device (the null device) as the state file and as the result.
    ASSERT_EQ(mknod((folder / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    run = runTool(concat(apply, {"--save-state", folder / "null", "--output-format", "png", folder / "in.png",
                                 folder / "null.png"}));
    EXPECT_EQ(run.status, 0) << run.err;
    // null has no extension to tell the kind, so --output-format png has to say it.
    run = runTool(concat(apply, {"--output-format", "png", folder / "in.png", folder / "null"}));
    EXPECT_EQ(run.status, 0) << run.err;

    // /dev/stdout: the state text reaches standard output, here a regular file, which
    // is written through (the same file, not one renamed over it), and the link stays.
    const std::string out = std::string(::testing::TempDir()) + "optifix_stdout_" + std::to_string(getpid());
    writeFile(out, "");
    struct stat s;
    ASSERT_EQ(stat(out.c_str(), &s), 0);
    // The inode number tells the same file from a new one renamed over its path, which the content
    // alone could not.
    const ino_t file = s.st_ino;
    const pid_t pid =
        startTool(concat(apply, {"--save-state", "/dev/stdout", folder / "in.png", folder / "out.png"}), "", out,
                  folder / "err");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(folder / "err");
    // Removed because the listing at the end names every entry the folder may hold.
    std::remove((folder / "err").c_str());
    ASSERT_EQ(stat(out.c_str(), &s), 0);
    EXPECT_EQ(s.st_ino, file);
    EXPECT_EQ(readFile(out), state);
    std::remove(out.c_str());
    // lstat looks at the link itself; stat would follow it and not show whether it had been
    // replaced.
    ASSERT_EQ(lstat("/dev/stdout", &s), 0);
    EXPECT_TRUE(S_ISLNK(s.st_mode));

    // A link into another folder, and a dangling one: the links stay, their targets
    // are written, and no temporary is left in either folder.
    mkdir((folder / "real").c_str(), 0700);
    savePng(folder / "real/old.png", testPicture(PixelFormat::Y800, 4, 4));
    // A relative target counts from the folder the link lies in, not from the tool's working
    // folder.
    symlink("real/old.png", (folder / "link.png").c_str());
    symlink("real/new.txt", (folder / "dangling.txt").c_str());
    run = runTool(concat(apply, {"--save-state", folder / "dangling.txt", folder / "in.png", folder / "link.png"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(folder / "real/old.png"), result);
    EXPECT_EQ(readFile(folder / "real/new.txt"), state);

    // Links are listed by their target and special files by their kind, so one replaced by a
    // regular file would show as "file" with a digest. out.png comes from the /dev/stdout run,
    // null.png from the run whose state text went to the device.
    const std::map<std::string, std::string> expected = {
        {"dangling.txt", "link -> real/new.txt"}, {"in.png", "file " + digest(readFile(folder / "in.png"))},
        {"link.png", "link -> real/old.png"},     {"null", "char device"},
        {"null.png", "file " + digest(result)},   {"out.png", "file " + digest(result)},
        {"pipe.png", "fifo"},                     {"real", "folder"},
        {"ref.png", "file " + digest(result)},    {"ref.txt", "file " + digest(state)},
    };
    EXPECT_EQ(folder.listing(), expected);
    EXPECT_EQ(readFile(folder / "null"), "");
}

// Damaged pictures and state files that apply nothing are errors that write nothing.
TEST(HonestStatus, DamagedPicturesAndStateFilesThatApplyNothing)
{
    Folder folder;
    const Image rgb = testPicture(PixelFormat::RGB24, 64, 48);
    savePng(folder / "in.png", rgb);
    const std::string png = readFile(folder / "in.png");
    const std::string jpeg = jpegOf(rgb);
    writeFile(folder / "in.jpg", jpeg);
    // Both halves begin with a valid header, so the damage shows only when the picture data is
    // read.
    writeFile(folder / "half.jpg", jpeg.substr(0, jpeg.size() / 2));
    writeFile(folder / "half.png", png.substr(0, png.size() / 2));
    writeFile(folder / "crc.png", withBadCrc(png));
    // The length is given because a plain C string would end at the NUL. Enable and BOOL with
    // their line breaks take 7 + 5 bytes, so the NUL stands at byte 12, the place the message
    // names.
    writeFile(folder / "nul.txt", std::string("Enable\nBOOL\n\0\n", 14));
    // The byte 0xE4 opens a three-byte sequence in UTF-8, and the r after it does not continue
    // one. S and t before it put it at offset 2.
    writeFile(folder / "latin1.txt", "St\xE4rke\nFLOAT\n0.2\n");
    writeFile(folder / "empty.txt", "");
    writeFile(folder / "vignetting.txt", "Enable\nBOOL\n1\nAmount\nFLOAT\n0.2\n");
    writeFile(folder / "distortion.txt", "Enable\nBOOL\n1\nStrength\nLONG\n20\n");
    // Names the distortion filter shares with the lens profile tell neither apart.
    writeFile(folder / "offsets.txt", "Enable\nBOOL\n1\nXOffset\nFLOAT\n0.1\nStrength\nLONG\n20\n");
    // Enable and XOffset fit both filters, so K1 alone decides and is the only name the message
    // gives.
    writeFile(folder / "profile.txt", "Enable\nBOOL\n1\nXOffset\nFLOAT\n0.1\nK1\nFLOAT\n-0.2\n");
    // Well-formed records whose names belong to no parameter of the filter: the state is refused
    // because it would apply nothing.
    writeFile(folder / "other.txt", "Colour\nLONG\n3\nBrightness\nFLOAT\n0.2\n");
    // The name begins with an escape sequence that would clear a terminal, so the message shows a
    // question mark for the escape byte. Enable and Strength are known to the filter, so the run
    // goes on with a warning and status 0.
    writeFile(folder / "partly.txt", "Enable\nBOOL\n1\n\x1B[2JWipe\nFLOAT\n1\nStrength\nLONG\n20\n");
    std::string many;
    for (int i = 0; i < 30; ++i) many += "line " + std::to_string(i) + "\n";
    writeFile(folder / "many.txt", many);
    const std::vector<std::string> distortion = {"apply", "--filter", "distortion"};
    const std::vector<std::string> vignetting = {"apply", "--filter", "vignetting"};
    // Rows with status 1 name no changed file, so a refused run must not leave an out.png. The two
    // that succeed differ in standard error: the whole JPEG has to be silent, the state with an
    // unknown record has to give its warning.
    runCases(folder, {
        {"a JPEG cut in half", concat(distortion, {"@half.jpg", "@out.png"}), 1,
         "half.jpg: damaged JPEG file (Premature end of JPEG file)"},
        {"a PNG cut in half", concat(distortion, {"@half.png", "@out.png"}), 1, "half.png: damaged PNG file"},
        {"a PNG with a CRC error", concat(distortion, {"@crc.png", "@out.png"}), 1, "crc.png: damaged PNG file"},
        {"a whole JPEG", concat(distortion, {"@in.jpg", "@out.png"}), 0, "", {{"out.png", "picture"}}},
        {"a state with a NUL byte", concat(distortion, {"--state", "@nul.txt", "@in.png", "@out.png"}), 1,
         "nul.txt is not a state text: it holds a NUL byte (at byte 12)"},
        {"a state not in UTF-8", concat(vignetting, {"--state", "@latin1.txt", "@in.png", "@out.png"}), 1,
         "latin1.txt is not a state text: it is not UTF-8 (byte 0xE4 at 2)"},
        {"a picture as the state", concat(distortion, {"--state", "@in.jpg", "@in.png", "@out.png"}), 1,
         "in.jpg is a JPEG picture, not a state text"},
        {"an empty state", concat(distortion, {"--state", "@empty.txt", "@in.png", "@out.png"}), 1,
         "empty.txt holds no state record"},
        {"the other filter's state", concat(distortion, {"--state", "@vignetting.txt", "@in.png", "@out.png"}), 1,
         "vignetting.txt: this is a Vignetting state (its names: \"Amount\"), not one of Perspective Distortion"},
        {"the other filter's state, the other way", concat(vignetting, {"--state", "@distortion.txt", "@in.png",
                                                                        "@out.png"}),
         1, "distortion.txt: this is a Perspective Distortion state (its names: \"Strength\"), not one of Vignetting"},
        {"a lens profile's state, some names shared", concat(distortion, {"--state", "@profile.txt", "@in.png",
                                                                          "@out.png"}),
         1, "profile.txt: this is a Lens Profile state (its names: \"K1\"), not one of Perspective Distortion"},
        {"a distortion state for the lens profile", {"apply", "--filter", "profile", "--state", "@offsets.txt",
                                                     "@in.png", "@out.png"},
         1, "offsets.txt: this is a Perspective Distortion state (its names: \"Strength\"), not one of Lens Profile"},
        {"no record for the filter", concat(vignetting, {"--state", "@other.txt", "@in.png", "@out.png"}), 1,
         "other.txt: no record names a parameter of Vignetting (its names: \"Colour\", \"Brightness\""},
        {"text that is no state", concat(vignetting, {"--state", "@many.txt", "@in.png", "@out.png"}), 1,
         "(its names: \"line 0\", \"line 3\", \"line 6\", \"line 9\", \"line 12\", \"line 15\" and 4 more;"},
        {"a record the filter lacks, its name shown safely", concat(distortion, {"--state", "@partly.txt", "@in.png",
                                                                             "@out.png"}),
         0, "optifix: warning: " + folder / "partly.txt" +
                ": Perspective Distortion has no parameter \"?[2JWipe\"; that record is skipped\n",
         {{"out.png", "picture"}}},
    });
}

// --set parsed by the parameter's kind in the C locale; the value the plug-in gets is
// the one the state text saves.
TEST(HonestStatus, ValuesOfSetByKind)
{
    Folder folder;
    savePng(folder / "in.png", testPicture(PixelFormat::Y800, 40, 30));
    // Each command saves its state, since that text shows the value the plug-in holds after --set.
    // A refused row must leave neither s.txt nor out.png.
    const std::vector<std::string> distortion = {"apply", "--filter", "distortion", "--save-state", "@s.txt"};
    const std::vector<std::string> vignetting = {"apply", "--filter", "vignetting", "--save-state", "@s.txt"};
    // The changes of a row that succeeds: the picture, and a state text that begins with the given
    // records.
    auto ok = [](const std::string& state) {
        return std::map<std::string, std::string>{{"out.png", "picture"}, {"s.txt", state}};
    };
    const std::string outside = ", the range the settings dialog offers";
    // 2147483648 is one more than a signed 32-bit Long holds, and 1e39 lies above the largest
    // Float, about 3.4e38. A value outside the dialog's range only gives a warning: Strength=1000
    // is kept, while Amount=5 becomes 1, which the note says. With --strict the same Strength is
    // refused. Names match whatever their case, hyphens and blanks, so x-offset sets XOffset.
    // Parameters ahead of the one set are saved with the values they have, as Strength 0 before
    // XOffset -0.75.
    runCases(folder, {
        {"a comma in a Long", concat(distortion, {"--set", "Strength=4,9", "@in.png", "@out.png"}), 1,
         "Strength=4,9: a Long is a whole number"},
        {"a comma in a Float", concat(vignetting, {"--set", "Amount=0,5", "@in.png", "@out.png"}), 1,
         "Amount=0,5: a Float is a decimal number with a point"},
        {"a point in a Long", concat(distortion, {"--set", "Strength=12.0", "@in.png", "@out.png"}), 1,
         "a Long is a whole number"},
        {"a Long beyond 32 bits", concat(distortion, {"--set", "Strength=2147483648", "@in.png", "@out.png"}), 1,
         "a Long is a whole number"},
        {"two signs", concat(distortion, {"--set", "Strength=+-3", "--set", "XOffset=+-0.1", "@in.png", "@out.png"}),
         1, "Strength=+-3: a Long is a whole number"},
        {"two signs in a Float", concat(distortion, {"--set", "XOffset=+-0.1", "@in.png", "@out.png"}), 1,
         "XOffset=+-0.1: a Float is a decimal number"},
        {"a word for a Boolean", concat(distortion, {"--set", "Enable=maybe", "@in.png", "@out.png"}), 1,
         "Enable=maybe: a Boolean is one of true, false, 1, 0, yes, no, on, off"},
        {"a Float beyond its range", concat(vignetting, {"--set", "Power=1e39", "@in.png", "@out.png"}), 1,
         "Power=1e39: beyond the largest Float"},
        {"nan where it is refused", concat(vignetting, {"--set", "Amount=nan", "@in.png", "@out.png"}), 1,
         "Vignetting takes no nan for Amount"},
        {"outside the dialog's range, --strict", concat(distortion, {"--strict", "--set", "Strength=1000", "@in.png",
                                                                     "@out.png"}),
         1, "Perspective Distortion: Strength=1000 is outside -64 ... 128" + outside + " (--strict)"},
        {"outside the dialog's range", concat(distortion, {"--set", "Strength=1000", "@in.png", "@out.png"}), 0,
         "optifix: warning: Perspective Distortion: Strength=1000 is outside -64 ... 128" + outside + "\n",
         ok("Enable\nBOOL\n1\nStrength\nLONG\n1000\n")},
        {"an offset outside", concat(distortion, {"--set", "x-offset=-0.75", "@in.png", "@out.png"}), 0,
         "XOffset=-0.75 is outside -0.5 ... 0.5" + outside, ok("Enable\nBOOL\n1\nStrength\nLONG\n0\nXOffset\nFLOAT\n-0.75\n")},
        {"clamped and outside", concat(vignetting, {"--set", "Amount=5", "@in.png", "@out.png"}), 0,
         "Amount=5 is outside 0 ... 1" + outside + "; it keeps 1\n", ok("Enable\nBOOL\n1\nAmount\nFLOAT\n1\n")},
        {"kept as asked: no note", concat(vignetting, {"--set", "Amount=0.4", "@in.png", "@out.png"}), 0, "",
         ok("Enable\nBOOL\n1\nAmount\nFLOAT\n0.4\n")},
        {"a sign and an exponent", concat(distortion, {"--set", "Strength=+12", "--set", "YOffset=125e-3", "@in.png",
                                                       "@out.png"}),
         0, "", ok("Enable\nBOOL\n1\nStrength\nLONG\n12\nXOffset\nFLOAT\n0\nYOffset\nFLOAT\n0.125\n")},
        {"Boolean words", concat(distortion, {"--set", "enable=OFF", "@in.png", "@out.png"}), 0, "",
         ok("Enable\nBOOL\n0\n")},
        {"English names, hyphens and spaces", concat(vignetting, {"--set", "inner-offset=0.25", "--set",
                                                                  "OUTER offset=0.5", "@in.png", "@out.png"}),
         0, "", ok("Enable\nBOOL\n1\nAmount\nFLOAT\n0.5\nPower\nFLOAT\n1\nInner Offset\nFLOAT\n0.25\nOuter Offset\nFLOAT\n0.5\n")},
        {"an unknown name", concat(vignetting, {"--set", "Radius=3", "@in.png", "@out.png"}), 1,
         "Vignetting has no parameter \"Radius\"; its parameters: \"Enable\", \"Amount\", \"Power\", \"Inner Offset\", "
         "\"Outer Offset\""},
    });
}

// --language takes the five codes and locales of them, nothing else.
TEST(HonestStatus, LanguageCodes)
{
    Folder folder;
    savePng(folder / "in.png", testPicture(PixelFormat::Y800, 16, 12));
    const std::string list = "one of de, en, fr, ja, ru (or a locale such as de_DE.UTF-8)";
    // The locale row shows the language at work and not just accepted: the filter and its
    // parameter are given by their Russian names.
    runCases(folder, {
        {"an unknown code", {"filters", "--language", "xx"}, 2, "--language xx: " + list},
        {"a code in capitals", {"filters", "--language", "DE"}, 2, "--language DE: " + list},
        {"a language's name", {"filters", "--language", "german"}, 2, "--language german: " + list},
        {"a locale", {"apply", "--language", "ru_RU.UTF-8", "--filter", "Виньетирование", "--set", "Величина=0.3",
                      "@in.png", "@out.png"},
         0, "", {{"out.png", "picture"}}},
    });
}

// A state text saved under any of the five languages loads in any session, with LF
// or CR LF line ends and a byte-order mark, and gives the same picture as the values
// set by their English names; the tool says when it maps the names.
TEST(Languages, StateTextsOfEveryLanguageLoadInEverySession)
{
    Folder folder;
    const Image rgb = testPicture(PixelFormat::RGB24, 48, 36);
    savePng(folder / "in.png", rgb);
    const std::vector<std::string> settings = {"--set", "Amount=0.3", "--set", "Power=1.5", "--set",
                                               "Inner-Offset=0.2", "--set", "outer offset=0.1"};
    const std::vector<std::string> codes = {"de", "en", "fr", "ja", "ru"};
    const std::map<std::string, std::string> names = {
        {"de", "German"}, {"en", "English"}, {"fr", "French"}, {"ja", "Japanese"}, {"ru", "Russian"}};
    // Both forms of each language's state text have to exist before the second loop, where every
    // session reads those of all five languages.
    for (const std::string& saved : codes) {
        ToolRun run = runTool(concat({"apply", "--language", saved, "--filter", "vignetting"},
                                     concat(settings, {"--save-state", folder / (saved + ".txt"), folder / "in.png",
                                                       folder / (saved + ".png")})));
        ASSERT_EQ(run.status, 0) << saved << ": " << run.err;
        const std::string text = readFile(folder / (saved + ".txt"));
        // The three bytes are the UTF-8 byte-order mark; each LF then becomes CR LF, so the second
        // form holds the same records as the first.
        std::string crlf = "\xEF\xBB\xBF";
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        writeFile(folder / (saved + "-crlf.txt"), crlf);
    }
    // The English picture is the measure for all: a language changes names, not pixels.
    const std::string expected = readFile(folder / "en.png");
    for (const std::string& saved : codes) {
        EXPECT_EQ(readFile(folder / (saved + ".png")), expected) << saved;
        for (const std::string& session : codes)
            for (const std::string& form : {std::string(".txt"), std::string("-crlf.txt")}) {
                const std::string state = folder / (saved + form);
                const ToolRun run = runTool({"apply", "--language", session, "--filter", "vignetting", "--state", state,
                                             folder / "in.png", folder / "out.png"});
                const std::string what = saved + form + " in a " + session + " session";
                // out.png is reused by each run; stopping at a failed one keeps the next check
                // from reading the picture an earlier run left.
                ASSERT_EQ(run.status, 0) << what << ": " << run.err;
                EXPECT_EQ(readFile(folder / "out.png"), expected) << what;
                // Japanese shares the offsets' names with English, and French Power.
                const bool mapped = run.err.find("note: " + state + ": its names are ") != std::string::npos;
                // The note has to be there exactly when the two languages differ: a session that
                // reads its own names says nothing of mapping.
                EXPECT_EQ(mapped, saved != session) << what << ": " << run.err;
                if (saved != session) {
                    EXPECT_NE(run.err.find("its names are " + names.at(saved)), std::string::npos)
                        << what << ": " << run.err;
                }
            }
    }
}

// SIGINT, SIGTERM and SIGHUP while a large picture is written: the tool exits with
// 128 + the signal and leaves nothing (no temporary, no output); the same for chart
// and for stream in the middle of its frames.
TEST(Signals, RemoveTemporariesAndExitWith128PlusTheSignal)
{
    Folder folder;
    // 24 million pixels take long enough to write that a signal can arrive while the temporary
    // file is there.
    ASSERT_EQ(runTool({"chart", "--size", "6000x4000", folder / "big.png"}).status, 0);
    writeFile(folder / "big2.png", readFile(folder / "big.png"));
    writeFile(folder / "big3.png", readFile(folder / "big.png"));
    const std::map<std::string, std::string> before = folder.listing();
    // The listing above does not hold this file, so the loop has to remove it before it compares.
    const std::string log = folder / "log";
    // Where waitForTemporary is set the signal is sent once a temporary file is seen, otherwise
    // after a fixed 300 ms.
    struct Job {
        std::string what;
        std::vector<std::string> args;
        bool waitForTemporary;  // else signalled once it runs
    } jobs[] = {
        {"apply", {"apply", "--filter", "vignetting", "--compare", folder / "cmp.png", folder / "big.png",
                   folder / "out.png"}, true},
        {"chart", {"chart", "--size", "6000x4000", folder / "chart.png"}, true},
        // Several pictures at once, each with its temporary; the folder made for them goes too.
        {"batch", {"apply", "--filter", "vignetting", folder / "big.png", folder / "big2.png", folder / "big3.png",
                   "--jobs", "3", "-o", folder / ".", "--suffix", "-v"}, true},
        {"batch into a new folder", {"apply", "--filter", "vignetting", folder / "big.png", folder / "big2.png",
                                     "-o", folder / "new"}, false},
        {"stream", {"stream", "--filter", "distortion", "--set", "Strength=40", "--size", "1920x1080", "--format",
                    "RGB24", "--save-state", folder / "s.txt"}, false},
    };
    for (const Job& job : jobs)
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const std::string what = job.what + " signal " + std::to_string(signal);
            // stream reads an endless input and writes to nothing.
            const pid_t pid = startTool(job.args, job.waitForTemporary ? "" : "/dev/zero", "/dev/null", log);
            // kill with 0 or a negative number would signal a group of processes, so a failed
            // start has to stop the test here.
            ASSERT_GT(pid, 0);
            bool seen = !job.waitForTemporary;
            // Sleeps at most 4000 times 5 ms, 20 seconds in all, so a job that never makes a
            // temporary fails instead of waiting for ever.
            for (int i = 0; i < 4000 && !seen; ++i) {
                for (const std::string& name : folder.names()) seen = seen || name.find(".optifix-") != std::string::npos;
                if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!job.waitForTemporary) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(seen) << what << ": no temporary file appeared";
            kill(pid, signal);
            int status = 0;
            waitpid(pid, &status, 0);
            // The tool has to exit by itself after its clean-up; a process ended by the signal's
            // default action fails here.
            EXPECT_TRUE(WIFEXITED(status)) << what;
            // On Linux SIGINT is 2, SIGTERM 15 and SIGHUP 1, so the codes are 130, 143 and 129.
            EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << what << ": " << readFile(log);
            std::remove(log.c_str());
            // Equal listings mean that temporaries, outputs and the folder new are gone and that
            // the big pictures are unchanged, which the next round relies on.
            EXPECT_EQ(folder.listing(), before) << what;
        }
}
