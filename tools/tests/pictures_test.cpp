// optifix apply as a picture tool: many files into a folder, JPEG out, metadata carried.
// Each table row is a command, its exit status, the files it leaves and what they hold;
// metadata is read back by exiftool, JPEG files by libjpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tool_run.h"
#include "tools/images.h"

using namespace optifix::tool;
using namespace optifix::tool::testing;

namespace {

// Runs the tool as a command on pictures in a scratch folder and judges it by what it leaves
// there: exit status, messages, names and bytes of the files, and their metadata. A test first
// makes its inputs, then walks a table of commands through runTool. JPEG results go through
// jpegFacts, which decodes them with libjpeg apart from the tool's own reader, and metadata
// through tags and exifBlock, which start exiftool by shell. shell hands back standard output but
// no status, so a command that fails looks like one that prints nothing, and the metadata test
// first makes sure of known values.
std::string shell(const std::string& command)
{
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    pclose(pipe);
    return out;
}

// exiftool's value of each tag ("" for none), read in one run.
std::map<std::string, std::string> tags(const std::string& path, const std::vector<std::string>& names)
{
    // Three -s make exiftool print bare values, one a line, and -f prints "-" for a tag the file
    // lacks. Without -f a missing tag would give no line and the later values would move to the
    // wrong names.
    std::string command = "exiftool -s -s -s -f";
    for (const std::string& name : names) command += " -" + name;
    const std::string out = shell(command + " '" + path + "' 2>/dev/null");
    std::map<std::string, std::string> values;
    size_t at = 0;
    for (const std::string& name : names) {
        const size_t end = out.find('\n', at);
        // Output that ends early gives "" for the remaining names, since find from out.size()
        // returns npos again. A file exiftool cannot read thus looks like one with no tags.
        const std::string value = end == std::string::npos ? "" : out.substr(at, end - at);
        values[name] = value == "-" ? "" : value;
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return values;
}

std::string exifBlock(const std::string& path)
{
    return shell("exiftool -b -EXIF '" + path + "' 2>/dev/null");
}

// A small display profile of RGB or GRAY with a white point and a copyright text of
// letters that do not compress (so that it is the size of a real one's start).
std::string iccProfile(const char* space)
{
    std::string text = "text";
    text.append(4, '\0');
    uint32_t seed = 12345;
    for (int i = 0; i < 600; ++i) text += char('a' + (seed = seed * 1103515245 + 12345) % 26u);
    text += '\0';
    // The layout: a 128-byte header, a 4-byte tag count and two 12-byte tag entries put the white
    // point at 156, and its 20 bytes put the text at 176. The text is 4 + 4 + 600 + 1 = 609 bytes,
    // so the profile has 785.
    const uint32_t wtptAt = 128 + 4 + 2 * 12, textAt = wtptAt + 20, size = textAt + uint32_t(text.size());
    std::string p(size, '\0');
    // ICC numbers are big-endian, whatever the machine: 0x02100000 is stored as 02 10 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    auto put = [&](size_t at, const std::string& s) { p.replace(at, s.size(), s); };
    put32(0, size);
    put(4, "none");
    put32(8, 0x02100000);
    put(12, "mntr");
    // The field is four characters wide, so space has to be that long; RGB is passed with a blank
    // at its end.
    put(16, space);
    put(20, "XYZ ");
    put(36, "acsp");
    put32(68, 0xF6D6), put32(72, 0x10000), put32(76, 0xD32D);
    put32(128, 2);
    put(132, "wtpt"), put32(136, wtptAt), put32(140, 20);
    put(144, "cprt"), put32(148, textAt), put32(152, uint32_t(text.size()));
    put(wtptAt, "XYZ "), put32(wtptAt + 8, 0xF6D6), put32(wtptAt + 12, 0x10000), put32(wtptAt + 16, 0xD32D);
    put(textAt, text);
    return p;
}

// Camera, date, Orientation (EXIF), a title (XMP) and an ICC profile, written by exiftool.
void addMetadata(Folder& folder, const std::string& name, const char* space)
{
    writeFile(folder / "profile.icc", iccProfile(space));
    // The quotes keep the shell from taking the < of -icc_profile<= as a redirection and from
    // splitting the date at its blank. Orientation#= sets the raw number 6, which exiftool prints
    // as "Rotate 90 CW".
    const std::string command = "exiftool -q -overwrite_original -Make=TestCam -Model=X1 -Orientation#=6 "
                                "'-DateTimeOriginal=2026:12:01 10:00:00' -XMP-dc:Title=harbour "
                                "'-icc_profile<=" +
                                folder / "profile.icc" + "' '" + folder / name + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::remove((folder / "profile.icc").c_str());
}

// What a JPEG file says of itself, and its decoded pixels. The sampling factors are those of the
// first component and, for colour, the second; chromaH stays 0 for grey. The zeros of a default
// value match no table row, so a failed decode cannot pass.
struct JpegFacts {
    int components = 0, lumaH = 0, lumaV = 0, chromaH = 0;
    unsigned firstLumaQuant = 0;
    Image pixels;
};

// manager has to stay the first member: libjpeg hands the handler a pointer to it, and the handler
// casts that back to the whole struct to reach jump.
struct JpegErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

JpegFacts jpegFacts(const std::string& path)
{
    JpegFacts facts;
    const std::string bytes = readFile(path);
    jpeg_decompress_struct info{};
    JpegErrorJump errors{};
    info.err = jpeg_std_error(&errors.manager);
    // The handler set by jpeg_std_error ends the process; this one jumps back into jpegFacts, so a
    // bad file fails one test and the others still run.
    errors.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrorJump*>(c->err)->jump, 1); };
    jpeg_create_decompress(&info);
    // setjmp returns 0 when called and 1 after a jump from the handler. It stands after
    // jpeg_create_decompress and before the first call that reads the file, so the error path has
    // a decompressor to destroy.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        ADD_FAILURE() << path << " is no readable JPEG";
        return JpegFacts{};
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    facts.components = info.num_components;
    facts.lumaH = info.comp_info[0].h_samp_factor;
    facts.lumaV = info.comp_info[0].v_samp_factor;
    facts.chromaH = info.num_components > 1 ? info.comp_info[1].h_samp_factor : 0;
    facts.firstLumaQuant = info.quant_tbl_ptrs[0] ? info.quant_tbl_ptrs[0]->quantval[0] : 0;
    jpeg_start_decompress(&info);
    facts.pixels.format = info.output_components == 1 ? PixelFormat::Y800 : PixelFormat::RGB24;
    facts.pixels.width = int32_t(info.output_width);
    facts.pixels.height = int32_t(info.output_height);
    facts.pixels.pixels.resize(facts.pixels.rowBytes() * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = facts.pixels.pixels.data() + size_t(info.output_scanline) * facts.pixels.rowBytes();
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return facts;
}

// libjpeg's first luminance quantiser at a quality (its base table starts with 16).
unsigned quantiserAt(int quality)
{
    // Integer arithmetic as in libjpeg's quality scaling. Quality 92 gives scale 16 and (256 + 50)
    // / 100 = 3; quality 60 gives scale 80 and 1330 / 100 = 13.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    // Quality 100 gives scale 0 and 50 / 100 = 0, which is raised to 1, as a quantiser may not be
    // 0.
    return unsigned(std::max(1, (16 * scale + 50) / 100));
}

double meanDifference(const Image& a, const Image& b)
{
    // Pictures of different byte counts, or empty ones, get a value far above the limit the test
    // sets, so they fail the comparison instead of being read past their end.
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

// Gradients a JPEG keeps within a level or two, each channel its own.
Image smoothPicture(PixelFormat format, int32_t width, int32_t height)
{
    Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    // Grey takes only the first ramp, 40 + 3 * x. At the 64 x 48 used here the three ramps stay
    // within 8 bits (up to 229, down to 59, up to 170); from width 73 on the first would pass 255
    // and wrap to a hard edge that a JPEG blurs.
    const int channels = bytesPerPixel(format);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                image.pixels.push_back(uint8_t(c == 0 ? 40 + 3 * x : c == 1 ? 200 - 3 * y : 60 + x + y));
    return image;
}

const std::vector<std::string> distortion = {"apply", "--filter", "distortion", "--set", "Strength=40"};

}  // namespace

// The files of a batch: each row its command, status, message and the folder's listing
// after it (names of DIR; inputs never change).
TEST(Batch, EveryInputIntoTheFolderAndEachFailureNamed)
{
    Folder folder;
    savePng(folder / "a.png", testPicture(PixelFormat::RGB24, 48, 36));
    savePng(folder / "g.png", testPicture(PixelFormat::Y800, 48, 36));
    savePng(folder / "t.png", testPicture(PixelFormat::RGB32, 48, 36));
    ASSERT_EQ(runTool(concat(distortion, {folder / "a.png", folder / "b.JPG"})).status, 0);
    writeFile(folder / "cut.jpg", readFile(folder / "b.JPG").substr(0, 400));
    // a.jpg shares its stem with a.png, so asking for PNG maps both to one output name.
    writeFile(folder / "a.jpg", readFile(folder / "b.JPG"));
    mkdir((folder / "sub").c_str(), 0700);
    writeFile(folder / "file", "not a folder");
    const std::map<std::string, std::string> inputs = folder.listing();
    const std::string a = folder / "a.png", b = folder / "b.JPG", g = folder / "g.png", t = folder / "t.png",
                      out = folder / "out";

    // message is looked for anywhere in standard error. Status 2 goes with a command that cannot
    // be run as written, 1 with one where a file failed or was refused.
    struct Case {
        std::string what;
        std::vector<std::string> args;
        int status;
        std::string message;
        std::set<std::string> written;  // in out/, "" for no folder at all
    } cases[] = {
        {"each input as its own kind",
         {a, b, g, "-o", out},
         0,
         "3 done, 0 skipped, 0 failed",
         {"a.png", "b.JPG", "g.png"}},
        {"--suffix and one kind",
         {a, b, g, "--output-dir", out, "--suffix", "-fixed", "--output-format", "jpeg"},
         0,
         "3 done",
         {"a-fixed.jpg", "b-fixed.JPG", "g-fixed.jpg"}},
        {"a damaged one named, the others done",
         {a, folder / "cut.jpg", g, "-o", out},
         1,
         "cut.jpg: not a readable JPEG file",
         {"a.png", "g.png"}},
        {"a missing one", {folder / "none.png", g, "-o", out}, 1, "cannot read " + folder / "none.png", {"g.png"}},
        {"alpha asked for as JPEG",
         {t, a, "-o", out, "--output-format", "jpeg"},
         1,
         "t.png cannot be written as JPEG: it has an alpha channel",
         {"a.jpg"}},
        {"a folder skipped", {a, folder / "sub", "-o", out}, 0, "1 done, 1 skipped, 0 failed", {"a.png"}},
        {"two inputs to one name",
         {a, folder / "a.jpg", "-o", out, "--output-format", "png"},
         1,
         "is given as two outputs of this run",
         {""}},
        {"into the inputs' own folder", {a, g, "-o", folder / "."}, 1, "is also an input of this run", {""}},
        {"a file as the folder", {a, "-o", folder / "file"}, 1, "is not a folder", {""}},
        {"standard input", {"-", "-o", out}, 2, "- (standard input) is one picture", {""}},
        {"no inputs", {"-o", out}, 2, "needs at least one IN", {""}},
        {"--compare", {a, "-o", out, "--compare", folder / "c.png"}, 2, "--compare is for one picture", {""}},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(concat(distortion, c.args));
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << c.what << "\nexpected: " << c.message << "\ngot: " << run.err;
        std::map<std::string, std::string> now = folder.listing();
        const bool made = now.erase("out") > 0;
        EXPECT_EQ(now, inputs) << c.what;
        if (c.written == std::set<std::string>{""}) {
            EXPECT_FALSE(made) << c.what;
            continue;
        }
        std::set<std::string> names;
        // ls -A lists hidden names too, so a temporary left behind would show as an extra name.
        const std::string listing = shell("ls -A '" + out + "'");
        for (size_t at = 0, end; at < listing.size(); at = end + 1)
            names.insert(listing.substr(at, (end = listing.find('\n', at)) - at));
        EXPECT_EQ(names, c.written) << c.what;
        for (const std::string& name : c.written) {
            const std::string bytes = readFile(out + "/" + name);
            const bool jpeg =
                name.size() > 4 && (name.substr(name.size() - 4) == ".jpg" || name.substr(name.size() - 4) == ".JPG");
            EXPECT_EQ(bytes.compare(0, 3, jpeg ? "\xFF\xD8\xFF" : "\x89PN"), 0) << c.what << ": " << name;
        }
        // Each row has to start without out, or the files of one row would count in the next.
        shell("rm -rf '" + out + "'");
    }
}

// A batch, several pictures at once, gives each picture the bytes one run of its own
// gives; --skip-existing leaves a result as it is and counts it.
TEST(Batch, SameResultsAsOneByOneAndSkipExisting)
{
    Folder folder;
    std::vector<std::string> ins;
    // Kind and size change from file to file (Y16 and RGB24 in turn, 40 x 30 up to 72 x 38), so
    // results mixed up between parallel jobs would show.
    for (int i = 0; i < 5; ++i) {
        ins.push_back(folder / ("p" + std::to_string(i) + ".png"));
        savePng(ins.back(), testPicture(i % 2 ? PixelFormat::RGB24 : PixelFormat::Y16, 40 + 8 * i, 30 + 2 * i));
    }
    const ToolRun run =
        runTool(concat(concat(distortion, ins), {"-o", folder / "out", "--jobs", "3", "--threads", "2"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "optifix: 5 done, 0 skipped, 0 failed, into " + folder / "out" + "\n");
    for (const std::string& in : ins) {
        ASSERT_EQ(runTool(concat(distortion, {in, folder / "one.png"})).status, 0);
        EXPECT_EQ(digest(readFile(folder / "one.png")), digest(readFile(folder / "out" + in.substr(in.rfind('/')))))
            << in;
    }
    // A PNG signature followed by text is no result the filter could give, so finding it unchanged
    // after the run proves that p1.png was not written again.
    writeFile(folder / "out/p1.png", "\x89PNG\r\n\x1A\n kept");
    const ToolRun again = runTool(concat(concat(distortion, ins), {"-o", folder / "out", "--skip-existing"}));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("0 done, 5 skipped, 0 failed"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(folder / "out/p1.png"), "\x89PNG\r\n\x1A\n kept");
}

// On a terminal (a pseudo-terminal by script(1)) a progress line over the files, each
// drawn over the one before, and a failure on a line of its own; off one, none.
TEST(Batch, ProgressLineOnATerminal)
{
    Folder folder;
    savePng(folder / "a.png", testPicture(PixelFormat::RGB24, 32, 24));
    savePng(folder / "b.png", testPicture(PixelFormat::RGB24, 32, 24));
    writeFile(folder / "c.png", "no picture");
    // One job keeps the order of the files fixed, which the expected progress text relies on. The
    // command goes to script inside single quotes, so the paths must hold no quote or blank.
    const std::string command = std::string(OPTIFIX_TOOL) + " apply --plugin " + OPTIFIX_PLUGIN +
                                " --filter vignetting --jobs 1 " + folder / "a.png" + " " + folder / "b.png" + " " +
                                folder / "c.png" + " -o " + folder / "out";
    const std::string shown = shell("script -qec '" + command + "' /dev/null");
    // \r goes to the start of the line and ESC [K clears it, so each count replaces the last one,
    // and the failure message clears the count before it prints. Its line break is \r\n because
    // the pseudo-terminal turns \n into that.
    for (const std::string& part : {std::string("\r\033[Koptifix: 1/3 a.png\r\033[Koptifix: 2/3 b.png"),
                                    "3/3 c.png\r\033[Koptifix: " + folder / "c.png" + ": not a PNG or JPEG picture\r\n",
                                    std::string("optifix: 2 done, 0 skipped, 1 failed")})
        EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    const ToolRun off = runTool({"apply", "--filter", "vignetting", folder / "a.png", "-o", folder / "out2"});
    EXPECT_EQ(off.err, "optifix: 1 done, 0 skipped, 0 failed, into " + folder / "out2" + "\n");
}

// JPEG out: the quality and the subsampling asked for, grey as one channel, and the
// pixels of the PNG result within what a JPEG at that quality keeps.
TEST(Jpeg, QualitySubsamplingAndGrey)
{
    Folder folder;
    savePng(folder / "rgb.png", smoothPicture(PixelFormat::RGB24, 64, 48));
    savePng(folder / "grey.png", smoothPicture(PixelFormat::Y800, 64, 48));
    // lumaFactor is the sampling of the first component against 1 for chroma: 2 both ways means
    // 4:2:0, 1 means no subsampling. Rows without options hold the defaults, quality 92 and full
    // chroma. Grey has no chroma to subsample and stays at 1.
    struct Case {
        std::string in, out;
        std::vector<std::string> options;
        int components, lumaFactor, quality;
    } cases[] = {
        {"rgb.png", "a.jpg", {}, 3, 1, 92},
        {"rgb.png", "a.jpeg", {"--quality", "60"}, 3, 1, 60},
        {"rgb.png", "a.jpg", {"--subsampling", "420"}, 3, 2, 92},
        {"rgb.png", "a.bin", {"--output-format", "JPEG", "--quality", "100"}, 3, 1, 100},
        {"grey.png", "g.jpg", {"--subsampling", "420"}, 1, 1, 92},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(runTool(concat(distortion, {folder / c.in, folder / "ref.png"})).status, 0);
        const ToolRun run = runTool(concat(concat(distortion, c.options), {folder / c.in, folder / c.out}));
        ASSERT_EQ(run.status, 0) << c.out << ": " << run.err;
        const JpegFacts facts = jpegFacts(folder / c.out);
        EXPECT_EQ(facts.components, c.components) << c.out;
        EXPECT_EQ(facts.lumaH, c.lumaFactor) << c.out;
        EXPECT_EQ(facts.lumaV, c.lumaFactor) << c.out;
        if (c.components == 3) {
            EXPECT_EQ(facts.chromaH, 1) << c.out;
        }
        EXPECT_EQ(facts.firstLumaQuant, quantiserAt(c.quality)) << c.out;
        EXPECT_LT(meanDifference(facts.pixels, readImage(folder / "ref.png")), c.quality >= 90 ? 1.5 : 3.0) << c.out;
    }
    // A JPEG in gives JPEG out when OUT says so; 16-bit and alpha are refused, not cut down.
    savePng(folder / "deep.png", testPicture(PixelFormat::Y16, 16, 16));
    const ToolRun deep = runTool(concat(distortion, {folder / "deep.png", folder / "deep.jpg"}));
    EXPECT_EQ(deep.status, 1);
    EXPECT_NE(deep.err.find("16-bit samples and a JPEG holds 8"), std::string::npos) << deep.err;
    EXPECT_FALSE(folder.names().count("deep.jpg"));
}

// EXIF, ICC profile and XMP from either kind to either kind, unchanged (the EXIF block
// byte for byte, the Orientation as it was); --strip drops all three.
TEST(Metadata, CarriedBetweenKindsAndStripped)
{
    Folder folder;
    savePng(folder / "in.png", testPicture(PixelFormat::RGB24, 64, 48));
    // Made before metadata is added, so that what in.jpg carries comes from exiftool and not from
    // the tool under test.
    ASSERT_EQ(runTool(concat(distortion, {folder / "in.png", folder / "in.jpg"})).status, 0);
    savePng(folder / "grey.png", testPicture(PixelFormat::Y800, 64, 48));
    addMetadata(folder, "in.png", "RGB ");
    addMetadata(folder, "in.jpg", "RGB ");
    addMetadata(folder, "grey.png", "GRAY");
    const std::vector<std::string> names = {"Make", "Model", "Orientation", "DateTimeOriginal", "Title",
                                            "ColorSpaceData", "ProfileCopyright"};
    const std::map<std::string, std::string> rgb = tags(folder / "in.png", names);
    // Known values have to be there first: with exiftool absent both sides would be empty, and the
    // comparisons of carried tags below would pass for nothing.
    ASSERT_EQ(rgb.at("Make"), "TestCam");
    ASSERT_EQ(rgb.at("Orientation"), "Rotate 90 CW");
    ASSERT_EQ(rgb.at("Title"), "harbour");
    ASSERT_EQ(rgb.at("ColorSpaceData"), "RGB");
    std::map<std::string, std::string> grey = rgb;
    grey["ColorSpaceData"] = "GRAY";
    const std::map<std::string, std::string> none = {
        {"Make", ""},  {"Model", ""},          {"Orientation", ""},     {"DateTimeOriginal", ""},
        {"Title", ""}, {"ColorSpaceData", ""}, {"ProfileCopyright", ""}};
    struct Case {
        std::string in, out;
        std::vector<std::string> options;
        // Refers to one of the maps above and is no copy, which lets the loop tell the stripped
        // rows by address.
        const std::map<std::string, std::string>& expected;
    } cases[] = {
        {"in.png", "a.png", {}, rgb},           {"in.png", "a.jpg", {}, rgb},    {"in.jpg", "b.jpg", {}, rgb},
        {"in.jpg", "b.png", {}, rgb},           {"grey.png", "g.jpg", {}, grey}, {"in.jpg", "s.jpg", {"--strip"}, none},
        {"in.png", "s.png", {"--strip"}, none},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(concat(concat(distortion, c.options), {folder / c.in, folder / c.out}));
        ASSERT_EQ(run.status, 0) << c.out << ": " << run.err;
        EXPECT_EQ(tags(folder / c.out, names), c.expected) << c.in << " -> " << c.out;
        if (&c.expected != &none) {
            EXPECT_EQ(exifBlock(folder / c.out), exifBlock(folder / c.in)) << c.out;
        }
    }
    // Through a batch too, and exiftool finds nothing to warn about in what was written.
    const std::vector<std::string> batch = {folder / "in.jpg", folder / "in.png", "-o", folder / "out", "--suffix", "-x"};
    ASSERT_EQ(runTool(concat(distortion, batch)).status, 0);
    for (const char* name : {"out/in-x.jpg", "out/in-x.png"}) {
        EXPECT_EQ(tags(folder / name, names), rgb) << name;
        EXPECT_EQ(tags(folder / name, {"Warning"}).at("Warning"), "") << name;
    }
}
