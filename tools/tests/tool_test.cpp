// optifix run as a user runs it, a process with files, pipes and an exit status. The
// results are checked against the plug-in driven directly from this test through the
// host calls, with values passed as numbers rather than the tool's text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <png.h>

#include "host/host_calls.h"
#include "support/variants.h"
#include "tool_run.h"
#include "tools/images.h"
#include "tools/output_file.h"
#include "tools/tool_error.h"

using namespace optifix::tool;
using namespace optifix::tool::testing;

namespace {

// The plug-in driven from this process: one filter by its English display name, its
// parameters set as numbers.
struct Setting {
    // UTF-16 display name as the plug-in gives it in English, not the case-insensitive text the
    // command line accepts.
    const char16_t* name;
    // The variant's kind follows the parameter's: i4 for a Long such as Strength, r4 for a Float
    // such as XOffset.
    TestVariant value;
};

// Runs one frame through one filter and returns a result of the same size and format.
// source.pixels must hold exactly one frame, because its size is passed to the plug-in as the
// buffer size. A chain is built by feeding the result of one call into the next, as expectedChain
// does.
std::vector<uint8_t> runDirectly(const char16_t* filterName, const std::vector<Setting>& settings,
                                 const Image& source)
{
    // Initialised at the first call and kept until the process ends, so the many calls from the
    // tests share one loaded plug-in and one factory. A failed load leaves it null for later calls
    // too.
    static void* factory = [] {
        char error[512];
        GetFilterFactoryFn get = hostLoadPlugin(OPTIFIX_PLUGIN, error, sizeof error);
        return get ? hostFilterFactory(get) : nullptr;
    }();
    EXPECT_NE(factory, nullptr);
    void* filter = hostFactoryCreate(factory, filterName);
    EXPECT_NE(filter, nullptr);
    void* params = nullptr;
    // The parameters belong to this one filter object, so values set for one call cannot carry
    // over into the next.
    EXPECT_EQ(hostQueryInterface(filter, &hostIidParameterCtrl, &params), S_OK);
    // A return other than 0 fails the test, so a misspelt name here cannot quietly leave a default
    // in the expected result.
    for (const Setting& s : settings) EXPECT_EQ(hostSetValue(params, s.name, &*s.value), 0);
    HostFrameType type{};
    // Whatever is not Y800, Y16 or RGB24 is taken as RGB32. wideChannels is not looked at, so a
    // 16-bit colour picture has to be split into Y16 planes before it comes here.
    type.subtype = source.format == PixelFormat::Y800    ? hostSubtypeY800
                   : source.format == PixelFormat::Y16   ? hostSubtypeY16
                   : source.format == PixelFormat::RGB24 ? hostSubtypeRgb24
                                                         : hostSubtypeRgb32;
    type.width = source.width;
    type.height = source.height;
    type.bufferSize = source.pixels.size();
    std::vector<uint8_t> result(source.pixels.size());
    HostFrameBuffer src, dst;
    // The same call sets up source and destination and takes a writable pointer, hence the cast
    // for the const source.
    hostFrameBufferInit(&src, &type, const_cast<uint8_t*>(source.pixels.data()));
    hostFrameBufferInit(&dst, &type, result.data());
    EXPECT_EQ(hostProcess(filter, &src, &dst), S_OK);
    hostRelease(filter);
    return result;
}

// These values must stay equal to the Strength and XOffset texts in chainArgs. If only one side is
// changed, the comparisons of the tool with the plug-in fail.
const std::vector<Setting> distortionSettings = {{u"Strength", TestVariant(VariantValues::i4(46))},
                                                 {u"XOffset", TestVariant(VariantValues::r4(0.04f))}};
// Paired with the amount and Power texts in chainArgs. 0.5 is also the default of Amount, while
// 0.72 differs from Power's default of 1, so a lost Power setting would show.
const std::vector<Setting> vignettingSettings = {{u"Amount", TestVariant(VariantValues::r4(0.5f))},
                                                 {u"Power", TestVariant(VariantValues::r4(0.72f))}};

// Vignetting, then the distortion, as the tool's command line below asks.
std::vector<uint8_t> expectedChain(const Image& source)
{
    // Copied for its size and format; its pixels are then replaced by the first filter's result.
    Image between = source;
    between.pixels = runDirectly(u"Vignetting", vignettingSettings, source);
    std::vector<uint8_t> result = runDirectly(u"Perspective Distortion", distortionSettings, between);
    // Alpha is the last of the 4 bytes of a pixel, at offsets 3, 7, 11 and so on. It is put back
    // once, after both filters, from the original source and not from the picture in between.
    if (source.format == PixelFormat::RGB32)  // the tool keeps the source's alpha
        for (size_t i = 3; i < result.size(); i += 4) result[i] = source.pixels[i];
    return result;
}

// The order matters twice: filters run as listed, matching expectedChain, and a --set belongs to
// the --filter before it. The mixed case of the names also exercises the matching without regard
// to case.
const std::vector<std::string> chainArgs = {"--filter", "VIGNETTING",  "--set", "amount=0.5",   "--set",
                                            "Power=0.72", "--filter",  "perspective distortion",
                                            "--set",     "Strength=46", "--set", "XOffset=0.04"};

}  // namespace

TEST(Filters, ListsEachFilterWithItsParametersKindsAndValues)
{
    const ToolRun run = runTool({"filters"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Pieces are searched for as exact text, so the column widths are checked along with the
    // values. Pieces without a closing newline leave the rest of the description free to change,
    // and the order of the pieces is not checked.
    for (const char* line :
         {"Perspective Distortion (--filter distortion)\n  formats: Y800 Y16 RGB24 RGB32\n"
          "  parameter                kind     default  range          what it does\n",
          "  Strength                 Long     0        -64 ... 128    above 0 undoes barrel distortion",
          "  XOffset                  Float    0        -0.5 ... 0.5   horizontal shift",
          "  Enable                   Boolean  true     true, false    false: frames pass unchanged\n",
          "Vignetting (--filter vignetting)\n", "  Amount                   Float    0.5      0 ... 1        how much",
          "  Power                    Float    1        0.1 ... 1.95   the shape",
          "  Inner Offset             Float    0        0 ... 0.9      radius"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;

    // The names the plug-in gives in another language, and the filter found by one.
    const ToolRun german = runTool({"filters", "--language", "de"});
    // The text after --filter stays "vignetting" in German; the display names are what changes.
    EXPECT_NE(german.out.find("Vignettierung (--filter vignetting)\n"), std::string::npos) << german.out;
    // Padding counts characters, not bytes: "Stärke" has 6 characters but 7 bytes in UTF-8, and
    // its kind stands in the same column as after the 6-letter "Amount".
    EXPECT_NE(german.out.find("  Stärke                   Float    0.5      0 ... 1 "), std::string::npos) << german.out;
}

// Every format through two filters in the order given equals the plug-in's own
// result; RGBA keeps its alpha; 16-bit grey comes out as 16-bit grey.
TEST(Apply, EveryFormatThroughAChainEqualsThePluginsResult)
{
    Folder folder;
    for (PixelFormat format : {PixelFormat::Y800, PixelFormat::Y16, PixelFormat::RGB24, PixelFormat::RGB32}) {
        // Width and height are odd and unlike each other, so swapped dimensions or an assumption
        // of even sizes would show.
        const Image source = testPicture(format, 67, 45);
        savePng(folder / "in.png", source);
        const ToolRun run = runTool(concat({"apply"}, concat(chainArgs, {folder / "in.png", folder / "out.png"})));
        // ASSERT rather than EXPECT, since without a successful run there is no out.png of this
        // format to read; one from the previous format could still be there.
        ASSERT_EQ(run.status, 0) << formatName(format) << ": " << run.err;
        const Image result = readImage(folder / "out.png");
        EXPECT_EQ(result.format, format);
        EXPECT_EQ(result.pixels, expectedChain(source)) << formatName(format);
        // Guards the comparison above: if neither the tool nor the direct run changed anything,
        // they would agree and prove nothing.
        EXPECT_NE(result.pixels, source.pixels) << formatName(format);
    }
}

// 16-bit RGB and RGBA: each colour channel through the chain as a Y16 frame of its
// own, alpha as it was, 16-bit out.
TEST(Apply, SixteenBitColourRunsAsOneY16FramePerChannel)
{
    Folder folder;
    for (int channels : {3, 4}) {
        const Image grey = testPicture(PixelFormat::Y16, 61, 43);
        Image source = grey;
        // wideChannels marks the picture as 16-bit colour while format stays Y16; pixels then
        // holds interleaved samples of 2 bytes, low byte first.
        source.wideChannels = channels;
        source.pixels.clear();
        // Steps over 2-byte grey samples and writes one sample per channel. A grey value of 4000
        // becomes 1000, 2977, 4954 and, with alpha, 6931.
        for (size_t i = 0; i < grey.pixels.size(); i += 2)
            for (int c = 0; c < channels; ++c) {
                // Channels unlike each other (and alpha unlike all), so that a mix-up shows.
                const unsigned value = (grey.pixels[i] | grey.pixels[i + 1] << 8) * unsigned(c + 1) / 4 + 977u * c;
                // Storing the low two bytes drops what exceeds 16 bits: for alpha, grey 65535
                // gives 65535 + 2931 = 68466, stored as 2930. The wrap is harmless, since the
                // picture just needs varied values.
                source.pixels.push_back(uint8_t(value));
                source.pixels.push_back(uint8_t(value >> 8));
            }
        savePng(folder / "in.png", source);
        const ToolRun run = runTool(concat({"apply"}, concat(chainArgs, {folder / "in.png", folder / "out.png"})));
        ASSERT_EQ(run.status, 0) << channels << ": " << run.err;
        // The second argument asks for the wide reading, without which a 16-bit colour picture
        // throws, as checked at the end of the loop.
        const Image result = readImage(folder / "out.png", true);
        ASSERT_EQ(result.wideChannels, channels);
        // Starting from the source leaves its alpha samples in place; the loop below overwrites
        // the colour samples.
        std::vector<uint8_t> expected = source.pixels;
        // stride is the size of a pixel in bytes, 6 for RGB and 8 for RGBA.
        const size_t stride = size_t(2 * channels), count = size_t(source.width) * size_t(source.height);
        // Runs to 3 even with four channels, so alpha is not sent through the filters.
        for (size_t c = 0; c < 3; ++c) {
            Image plane = grey;
            // Gathers one channel into a grey frame. With RGBA, pixel 5 and channel 1, bytes 42
            // and 43 of the source go to bytes 10 and 11 of the plane; the loop after the filters
            // does the reverse.
            for (size_t i = 0; i < count; ++i) std::memcpy(&plane.pixels[2 * i], &source.pixels[i * stride + 2 * c], 2);
            const std::vector<uint8_t> corrected = expectedChain(plane);
            for (size_t i = 0; i < count; ++i) std::memcpy(&expected[i * stride + 2 * c], &corrected[2 * i], 2);
        }
        EXPECT_EQ(result.pixels, expected) << channels;
        EXPECT_NE(result.pixels, source.pixels) << channels;
        // Without the wide reading a 16-bit colour picture is still refused (calibrate).
        EXPECT_THROW(readImage(folder / "out.png"), ToolError);
    }
}

TEST(Apply, NamesWithoutRegardToCaseInTheChosenLanguage)
{
    Folder folder;
    const Image source = testPicture(PixelFormat::RGB24, 40, 30);
    savePng(folder / "in.png", source);
    // With --language de both the filter name and the parameter names are looked up in German,
    // here in a different case from the one the plug-in gives.
    const ToolRun run = runTool({"apply", "--language", "de", "--filter", "VIGNETTIERUNG", "--set", "stärke=0.3",
                             "--set", "STEIGUNG=1.5", folder / "in.png", folder / "out.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Expected through the English names: "Stärke" is Amount and "Steigung" is Power. The pixels
    // match only if the tool reads the decimal texts as the same floats as 0.3f and 1.5f.
    EXPECT_EQ(readImage(folder / "out.png").pixels,
              runDirectly(u"Vignetting",
                          {{u"Amount", TestVariant(VariantValues::r4(0.3f))},
                           {u"Power", TestVariant(VariantValues::r4(1.5f))}},
                          source));
}

// The saved state text is the plug-in's; loading it reproduces the result; records of
// another language are mapped and named in a note; a clamped value is reported.
TEST(Apply, StateFilesAndNotes)
{
    Folder folder;
    const Image source = testPicture(PixelFormat::Y800, 50, 40);
    savePng(folder / "in.png", source);
    // -20 checks a negative Long, and 0.125 is exact in binary, so its saved text does not depend
    // on rounding.
    ToolRun run = runTool({"apply", "--filter", "perspective distortion", "--set", "Strength=-20", "--set",
                       "YOffset=0.125", "--save-state", folder / "state.txt", folder / "in.png", folder / "a.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A parameter takes three lines: name, kind and value. Enable and XOffset were not set on the
    // command line, yet they are saved with their defaults.
    EXPECT_EQ(readFile(folder / "state.txt"),
              "Enable\nBOOL\n1\nStrength\nLONG\n-20\nXOffset\nFLOAT\n0\nYOffset\nFLOAT\n0.125\n");
    run = runTool({"apply", "--filter", "perspective distortion", "--state", folder / "state.txt", folder / "in.png",
                   folder / "b.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compares the files and not just the pixels, so it also needs the PNG writer to give the same
    // bytes for the same picture.
    EXPECT_EQ(readFile(folder / "a.png"), readFile(folder / "b.png"));
    // English names and values in range give no note; the next run has both a foreign name and a
    // value out of range.
    EXPECT_EQ(run.err, "");

    // "Stärke" exists only in the German names, while "Enable" is accepted as it stands and does
    // not appear in the note.
    writeFile(folder / "german.txt", "Stärke\nFLOAT\n0.2\nEnable\nBOOL\n0\n");
    // The state file and --set are combined: Amount and Enable come from the file, Power from the
    // command line.
    run = runTool({"apply", "--filter", "vignetting", "--state", folder / "german.txt", "--set", "Power=3",
                   folder / "in.png", folder / "c.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("german.txt: its names are German: \"Stärke\"; loaded as \"Amount\""), std::string::npos)
        << run.err;
    // A value out of range is a warning, not an error: the run ends with status 0 and the nearest
    // limit is used.
    EXPECT_NE(run.err.find("warning: Vignetting: Power=3 is outside 0.1 ... 1.95, the range the settings dialog "
                           "offers; it keeps 1.95\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readImage(folder / "c.png").pixels, source.pixels);  // Enable 0 from the state text
}

TEST(Apply, ComparisonShowsSourceAndResultSideBySide)
{
    Folder folder;
    const Image source = testPicture(PixelFormat::RGB24, 64, 48);
    savePng(folder / "in.png", source);
    const ToolRun run = runTool({"apply", "--filter", "Perspective Distortion", "--set", "Strength=46", "--compare",
                             folder / "cmp.png", folder / "in.png", folder / "out.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Image result = readImage(folder / "out.png");
    const Image comparison = readImage(folder / "cmp.png");
    ASSERT_EQ(comparison.format, PixelFormat::RGB24);
    // Margins of 4 pixels around and between, one label line above the pictures.
    ASSERT_EQ(comparison.width, 2 * 64 + 12);
    // Measured from the bottom edge, where the margin is 4 pixels, so the test does not depend on
    // the height of the label line.
    const int32_t top = comparison.height - 4 - 48;
    for (int32_t y = 0; y < 48; ++y) {
        const uint8_t* row = comparison.pixels.data() + size_t(top + y) * comparison.rowBytes();
        // The source starts at x = 4. The result starts at x = 4 + 64 + 4 = 72, which is byte 216
        // of the row.
        EXPECT_EQ(0, std::memcmp(row + 4 * 3, source.pixels.data() + size_t(y) * source.rowBytes(), source.rowBytes()));
        EXPECT_EQ(0, std::memcmp(row + (8 + 64) * 3, result.pixels.data() + size_t(y) * result.rowBytes(),
                                 result.rowBytes()));
    }
    // The label strip holds text: white pixels above the pictures.
    size_t white = 0;
    // Counts bytes of 255, so a white pixel adds 3; more than 100 means at least 34 white pixels
    // if they are pure white.
    for (size_t i = 0; i < size_t(top) * comparison.rowBytes(); ++i) white += comparison.pixels[i] == 255;
    EXPECT_GT(white, 100u);
}

// Bad input: a message that names the problem, a non-zero status, and no output file
// (nor a temporary one) left in the folder.
TEST(Apply, BadInputFailsClearlyAndWritesNothing)
{
    Folder folder;
    savePng(folder / "in.png", testPicture(PixelFormat::RGB24, 32, 24));
    writeFile(folder / "text.png", "this is not a picture\n");
    // 80 bytes keep the PNG signature and the whole header chunk, so the file is recognised as PNG
    // and fails later as damaged, unlike text.png, which is not recognised.
    writeFile(folder / "cut.png", readFile(folder / "in.png").substr(0, 80));
    // 16-bit samples. libpng's linear format with conversion to 8 bits turned off writes them as a
    // 16-bit PNG, which JPEG cannot hold.
    std::vector<uint16_t> deep(8 * 8 * 3, 1000);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 8;
    image.format = PNG_FORMAT_LINEAR_RGB;
    png_image_write_to_file(&image, (folder / "deep.png").c_str(), 0, deep.data(), 0, nullptr);
    std::vector<uint8_t> greyAlpha(8 * 8 * 2, 100);
    // The structure is reused with its version and 8x8 size; only the format changes, to 2 bytes
    // per pixel for grey and alpha.
    image.format = PNG_FORMAT_GA;
    png_image_write_to_file(&image, (folder / "ga.png").c_str(), 0, greyAlpha.data(), 0, nullptr);
    // Serves as a picture and as a state file that open as a directory, and as a --compare name
    // without an extension.
    mkdir((folder / "folder").c_str(), 0700);
    // Taken after the inputs are made, so any further name is something a run left behind.
    const std::set<std::string> before = folder.names();

    const std::string in = folder / "in.png", out = folder / "out.png";
    const std::vector<std::string> distortion = {"--filter", "perspective distortion"};
    // Status 2 is for a command line that is wrong in itself, 1 for one that is well formed but
    // fails on a file, filter name or parameter. Changing a check from one kind to the other
    // changes the status scripts see.
    struct Case {
        std::vector<std::string> args;
        int status;
        // A part of standard error, not the whole of it.
        std::string message;
    } cases[] = {
        {concat(distortion, {folder / "missing.png", out}), 1, "cannot read " + folder / "missing.png" + ": No such file"},
        {concat(distortion, {folder / "folder", out}), 1, "Is a directory"},
        {concat(distortion, {folder / "text.png", out}), 1, "text.png: not a PNG or JPEG picture"},
        {concat(distortion, {folder / "cut.png", out}), 1, "cut.png: damaged PNG file"},
        {concat(distortion, {folder / "deep.png", folder / "deep.jpg"}), 1,
         "deep.png cannot be written as JPEG: it has 16-bit samples"},
        {concat(distortion, {folder / "ga.png", out}), 1, "a 8-bit grey with alpha PNG is not supported"},
        {{"--filter", "lens", in, out}, 1,
         "no filter \"lens\" in " OPTIFIX_PLUGIN "; its filters: \"Perspective Distortion\", \"Vignetting\""},
        {concat(distortion, {"--set", "Strenght=3", in, out}), 1,
         "Perspective Distortion has no parameter \"Strenght\"; its parameters: \"Enable\", \"Strength\", "
         "\"XOffset\", \"YOffset\""},
        {concat(distortion, {"--set", "Strength=strong", in, out}), 1,
         "Strength=strong: a Long is a whole number"},
        {concat(distortion, {"--set", "Strength=1e20", in, out}), 1, "Strength=1e20: a Long is a whole number"},
        {concat(distortion, {"--state", folder / "none.txt", in, out}), 1, "cannot read " + folder / "none.txt"},
        {concat(distortion, {"--state", folder / "folder", in, out}), 1, "Is a directory"},
        {concat(distortion, {in, folder / "no/such/out.png"}), 1, "cannot write " + folder / "no/such/out.png"},
        {concat(distortion, {in, folder / "folder.png", "--compare", folder / "folder"}), 2, "name it .png"},
        {{in, out}, 2, "optifix apply needs at least one --filter"},
        {concat(distortion, {in}), 2, "optifix apply needs IN and OUT"},
        {{"--set", "Strength=1", "--filter", "vignetting", in, out}, 2, "--set must follow the --filter it is for"},
        {concat(distortion, {"--set", "Strength", in, out}), 2, "--set Strength: write it as PARAM=VALUE"},
        {concat(distortion, {"--strength", "3", in, out}), 2, "optifix apply has no option --strength"},
        {concat(distortion, {in, folder / "out.gif"}), 2, "name it .png, .jpg or .jpeg"},
        {concat(distortion, {in, folder / "out.png", "--quality", "0"}), 2, "--quality 0: a whole number from 1 to 100"},
        {concat(distortion, {in, folder / "out.png", "--subsampling", "422"}), 2, "--subsampling 422: 444"},
        {concat(distortion, {in, folder / "out.png", "--threads", "0"}), 2, "--threads 0: a whole number from 1"},
        {concat(distortion, {in, folder / "out.png", "--output-format", "gif"}), 2, "--output-format gif: png or jpeg"},
        {concat(distortion, {in, folder / "out.png", "--suffix", "-x"}), 2, "--suffix, --skip-existing and --jobs are for"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(concat({"apply"}, c.args));
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << run.err;
        // Nothing is cleaned up between cases, so a file left by one case makes the later ones
        // fail too; the first failure is the one to look at.
        EXPECT_EQ(folder.names(), before) << c.message;
    }

    // A failure after the result was written (the comparison's folder is missing)
    // leaves an existing OUT as it was.
    writeFile(out, "\x89PNG\r\n\x1A\n earlier result");
    // The input and the filter are good here, so the run gets as far as the comparison. OUT must
    // be replaced only once that has been written as well.
    const ToolRun run = runTool({"apply", "--filter", "vignetting", "--compare", folder / "no/cmp.png", in, out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write " + folder / "no/cmp.png"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(out), "\x89PNG\r\n\x1A\n earlier result");
    // out.png was put there by the test itself, so it is the one name allowed beyond the inputs.
    std::set<std::string> expected = before;
    expected.insert("out.png");
    EXPECT_EQ(folder.names(), expected);
}

// Raw frames through the same chain equal the plug-in's result frame by frame; a
// summary line and no progress when standard error is not a terminal.
TEST(Stream, FramesThroughAChainEqualThePluginsResult)
{
    Folder folder;
    for (PixelFormat format : {PixelFormat::Y16, PixelFormat::RGB32}) {
        std::string input, expected;
        for (int frame = 0; frame < 3; ++frame) {
            Image source = testPicture(format, 33, 20);
            // Shifts the bytes by 0, 41 and 82 modulo 256, so 250 becomes 76 in the third frame.
            // The frames differ, and a repeated or swapped frame would show.
            for (uint8_t& b : source.pixels) b = uint8_t(b + frame * 41);
            // Raw frames follow one another without header or padding between them; --size and
            // --format are what tells the tool where a frame ends.
            input.append(source.pixels.begin(), source.pixels.end());
            const std::vector<uint8_t> result = expectedChain(source);
            expected.append(result.begin(), result.end());
        }
        writeFile(folder / "frames.raw", input);
        const ToolRun run = runTool(
            concat({"stream", "--size", "33x20", "--format", formatName(format)}, chainArgs), folder / "frames.raw");
        ASSERT_EQ(run.status, 0) << run.err;
        // EXPECT_TRUE keeps a failure from printing thousands of raw bytes: three RGB32 frames are
        // 3 * 33 * 20 * 4 = 7920.
        EXPECT_TRUE(run.out == expected) << formatName(format);
        // A position of 0 means that standard error begins with the summary; the single newline
        // checked next means nothing follows on another line.
        EXPECT_EQ(run.err.find("optifix stream: 3 frames of 33x20 "), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // A carriage return would be a sign of a progress line redrawn in place.
        EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    }
}

TEST(Stream, ShortLastFrameWritesTheCompleteFramesAndFails)
{
    Folder folder;
    // One Y800 frame in bytes, as a pixel takes one byte: 128.
    const size_t frame = 16 * 8;
    // 2 * 128 + 5 = 261 bytes, two whole frames and the start of a third.
    writeFile(folder / "frames.raw", std::string(2 * frame + 5, '\x40'));
    const ToolRun run = runTool({"stream", "--filter", "vignetting", "--size", "16x8", "--format", "Y800"},
                            folder / "frames.raw");
    EXPECT_EQ(run.status, 1);
    // Exactly 256 bytes: the 5 bytes of the third frame are neither padded out nor passed through.
    EXPECT_EQ(run.out.size(), 2 * frame);
    EXPECT_NE(run.err.find("the input ended 5 bytes into frame 3 (a 16x8 Y800 frame is 128 bytes); the 2 complete "
                           "frames were written"),
              std::string::npos)
        << run.err;
}

TEST(Stream, UsageErrors)
{
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--size", "16x8", "--format", "Y800"}, "needs at least one --filter"},
        {{"--filter", "vignetting", "--format", "Y800"}, "needs --size WxH"},
        {{"--filter", "vignetting", "--size", "16x8"}, "needs --format"},
        {{"--filter", "vignetting", "--size", "16by8", "--format", "Y800"}, "--size 16by8: write it as WIDTHxHEIGHT"},
        {{"--filter", "vignetting", "--size", "16x8", "--format", "NV12"}, "--format NV12: one of Y800"},
    };
    // No input file is given, so standard input is /dev/null, and status 2 has to come from the
    // arguments.
    for (const auto& c : cases) {
        const ToolRun run = runTool(concat({"stream"}, c.args));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
    }
}

// The chart is darker towards the corners by the amount asked; 0 draws it evenly lit.
TEST(Chart, DarkensTowardsTheCornersByTheAmountAsked)
{
    Folder folder;
    ASSERT_EQ(runTool({"chart", "--size", "320x240", folder / "flat.png", "--vignette", "0"}).status, 0);
    // Leaves out --vignette, so this chart uses the default amount, 0.5 by the corner check below.
    ASSERT_EQ(runTool({"chart", "--size", "320x240", folder / "dark.png"}).status, 0);
    const Image flat = readImage(folder / "flat.png"), dark = readImage(folder / "dark.png");
    ASSERT_EQ(dark.format, PixelFormat::RGB24);
    ASSERT_EQ(dark.width, 320);
    ASSERT_EQ(dark.height, 240);
    // Green is the middle of the 3 bytes, so the offset of 1 holds whether red or blue comes
    // first.
    auto green = [](const Image& image, int32_t x, int32_t y) {
        return double(image.pixels[size_t(y) * image.rowBytes() + size_t(x) * 3 + 1]);
    };
    // Points of the grey field (not on the grid): the centre keeps its level, a corner
    // falls to about half, the default amount.
    EXPECT_NEAR(green(dark, 165, 115) / green(flat, 165, 115), 1.0, 0.01);
    // Dividing by the evenly lit chart cancels the grey level itself and leaves the darkening,
    // here between 0.47 and 0.53.
    EXPECT_NEAR(green(dark, 3, 3) / green(flat, 3, 3), 0.5, 0.03);
    EXPECT_EQ(runTool({"chart", "--vignette", "1.5", folder / "x.png"}).status, 2);
}

// Every command's help, by -h or --help anywhere on its line: its options (--threads
// where it runs frames) and, last, its exit codes.
TEST(Help, EveryCommandDescribesItselfAndTheVersionIsPrinted)
{
    const struct {
        std::vector<std::string> args;
        // Whether the help must mention --threads N; false means that it must not.
        bool threads;
    } cases[] = {
        {{"filters", "-h"}, false},
        {{"apply", "--filter", "distortion", "-h"}, true},
        {{"stream", "--help"}, true},
        {{"chart", "-h", "--size", "4x4"}, false},
        {{"calibrate", "--help"}, true},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
        // "usage: optifix " has 15 characters and the space after the command one more, hence 16
        // plus the length of the name.
        EXPECT_EQ(run.out.compare(0, 16 + c.args[0].size(), "usage: optifix " + c.args[0] + " "), 0) << run.out;
        const std::string exits = "\nexit status:\n  0       done\n";
        // Searched from the end, as the exit codes are the last section; the check after it pins
        // the final line of the text.
        const size_t at = run.out.rfind(exits);
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::string last = "  128+N   ended by signal N; no temporary file is left behind\n";
        EXPECT_EQ(run.out.compare(run.out.size() - last.size(), last.size(), last), 0) << run.out;
        EXPECT_EQ(run.out.find("--threads N") != std::string::npos, c.threads) << c.args[0];
    }
    const ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.find("optifix "), 0u);
    // No command at all and an unknown one are both usage errors, not a request for help with
    // status 0.
    EXPECT_EQ(runTool({}).status, 2);
    EXPECT_EQ(runTool({"frobnicate"}).status, 2);
}
