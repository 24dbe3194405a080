// LensProfile as a filter object: its parameter table, the state text round trip, and
// frames: the map of its model through the kernels, computed again only after a
// change, and the frames it passes through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <algorithm>
#include <string>
#include <vector>

#include "filters/distortion/remap_kernels.h"
#include "filters/distortion/resampling_map.h"
#include "filters/profile/calibration_file.h"
#include "filters/profile/lens_profile.h"
#include "filters/profile/profile_map.h"
#include "framework/cpu_features.h"
#include "framework/text.h"
#include "support/fake_frame.h"
#include "support/variants.h"

namespace optifix {
namespace {

using namespace VariantValues;

// A failed ASSERT returns only from this helper, not from the test that called it, so a test runs
// on after a refused write. It requires PARAM_OK, which means a write that must be refused cannot
// go through here.
void set(IParameterCtrl& params, const WCHAR* name, TestVariant value)
{
    ASSERT_EQ(params.setParameterValue(name, value.get()), PARAM_OK) << wideToUtf8(WideString(name));
}

// Returns a value, so it has to use EXPECT: gtest's ASSERT macros compile only in functions
// returning void. After a failed read the caller still gets the variant, with the test already
// marked as failed.
TestVariant get(IParameterCtrl& params, const WCHAR* name)
{
    TestVariant value;
    EXPECT_EQ(params.getParameterValue(name, value.get()), PARAM_OK);
    return value;
}

// What one entry of the filter's parameter table must report. A single float holds the default of
// all three kinds, so one comparison serves them all.
struct Row {
    const WCHAR* name;
    int32_t type;
    float initial;  // Booleans as 1, Longs as their value
};

// The order matters: row i is compared with the parameter at index i, so a parameter added to the
// filter needs its row at the same position.
const Row rows[] = {
    {WIDE("Enable"), PT_BOOL, 1},   {WIDE("Projection"), PT_LONG, 0}, {WIDE("Framing"), PT_LONG, 0},
    {WIDE("Scale"), PT_FLOAT, 1},   {WIDE("XOffset"), PT_FLOAT, 0},   {WIDE("YOffset"), PT_FLOAT, 0},
    {WIDE("Focal"), PT_FLOAT, 1},   {WIDE("Aspect"), PT_FLOAT, 1},    {WIDE("K0"), PT_FLOAT, 1},
    {WIDE("K1"), PT_FLOAT, 0},      {WIDE("K2"), PT_FLOAT, 0},        {WIDE("K3"), PT_FLOAT, 0},
    {WIDE("K4"), PT_FLOAT, 0},      {WIDE("O1"), PT_FLOAT, 0},        {WIDE("O3"), PT_FLOAT, 0},
    {WIDE("D1"), PT_FLOAT, 0},      {WIDE("D2"), PT_FLOAT, 0},        {WIDE("D3"), PT_FLOAT, 0},
    {WIDE("P1"), PT_FLOAT, 0},      {WIDE("P2"), PT_FLOAT, 0},
};

TEST(LensProfileFilter, ParametersAreListedWithTheirKindsAndDefaults)
{
    LensProfile filter;
    IParameterCtrl& params = filter;
    ParameterInfo info;
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        ASSERT_TRUE(params.getParameterInfo(i, &info));
        EXPECT_EQ(WideString(info.name), rows[i].name);
        EXPECT_EQ(info.type, rows[i].type);
        const TestVariant value = get(params, rows[i].name);
        // A true VARIANT Boolean is stored as -1, so it is mapped to 1 here instead of being
        // converted directly. Type and default are compared exactly; the defaults 0 and 1 have
        // exact float values.
        const float initial = rows[i].type == PT_BOOL   ? (value->boolVal ? 1.0f : 0.0f)
                              : rows[i].type == PT_LONG ? float(value->lVal)
                                                        : value->fltVal;
        EXPECT_EQ(initial, rows[i].initial) << wideToUtf8(WideString(rows[i].name));
    }
    // The index just past the last row must be refused. Without this check, a parameter appended
    // to the filter but not to the table would go unnoticed.
    EXPECT_FALSE(params.getParameterInfo(uint32_t(std::size(rows)), &info));
}

TEST(LensProfileFilter, WritesAreClampedOrRefusedWhereTheyMustBe)
{
    LensProfile filter;
    IParameterCtrl& params = filter;
    // Pairs of what is written and what must be read back. Projection is held to 0..1 and Framing
    // to 0..2, so 5 becomes 1, 9 becomes 2 and negatives become 0. The last pair shows that a
    // value inside the range is kept. Since set requires PARAM_OK, clamping counts as a successful
    // write.
    const struct {
        const WCHAR* name;
        int32_t written, read;
    } longs[] = {
        {WIDE("Projection"), 5, 1}, {WIDE("Projection"), -3, 0}, {WIDE("Framing"), 9, 2},
        {WIDE("Framing"), -1, 0},   {WIDE("Framing"), 1, 1},
    };
    for (const auto& c : longs) {
        set(params, c.name, TestVariant(i4(c.written)));
        EXPECT_EQ(get(params, c.name)->lVal, c.read) << c.written;
    }
    // Floats are stored as given, far outside any dialog's range too; NaN changes nothing.
    set(params, WIDE("K1"), TestVariant(r8(-12.5)));
    // -12.5 is exact in binary, so it survives the narrowing to float and can be compared for
    // equality.
    EXPECT_EQ(get(params, WIDE("K1"))->fltVal, -12.5f);
    // Called directly, because set would fail on any answer but PARAM_OK. The read that follows
    // must still give the -12.5 written before, not a NaN or the default.
    EXPECT_EQ(params.setParameterValue(WIDE("K1"), TestVariant(r4(std::numeric_limits<float>::quiet_NaN())).get()),
              PARAM_BAD_TYPE);
    EXPECT_EQ(get(params, WIDE("K1"))->fltVal, -12.5f);
}

TEST(LensProfileFilter, TheStateTextRestoresEveryParameter)
{
    // Every parameter gets a value other than its default. One that the text left out would come
    // back from the fresh filter as its default and fail the comparison.
    LensProfile filter;
    IParameterCtrl& params = filter;
    set(params, WIDE("Enable"), TestVariant(flag(false)));
    set(params, WIDE("Projection"), TestVariant(i4(1)));
    set(params, WIDE("Framing"), TestVariant(i4(2)));
    float value = 0.1f;
    for (const Row& row : rows) {
        if (row.type != PT_FLOAT) continue;
        // The negative factor flips the sign and grows the size at each step: 0.1 gives -0.1577,
        // then about 0.280, then about -0.464, and the last of the 17 Floats is near -790. No two
        // are alike, so values swapped between parameters would show too.
        value = value * -1.7f + 0.0123f;  // awkward decimals
        set(params, row.name, TestVariant(r4(value)));
    }
    WCHAR* text = nullptr;
    // The filter allocates the text and the caller owns it, to be released with CoTaskMemFree once
    // loadState has read it.
    ASSERT_EQ(params.saveState(&text), PARAM_OK);
    LensProfile restored;
    IParameterCtrl& again = restored;
    ASSERT_EQ(again.loadState(text), PARAM_OK);
    CoTaskMemFree(text);
    // The text keeps six significant digits of a Float: the restored values are the
    // saved ones so rounded, and the geometry stays within a hundredth of a pixel.
    for (const Row& row : rows) {
        const TestVariant a = get(params, row.name), b = get(again, row.name);
        // The kinds are compared first, because the branches below read the same variant member
        // from both sides.
        EXPECT_EQ(a->vt, b->vt);
        if (row.type == PT_FLOAT) {
            char six[32];
            // The expected value is worked out separately: print six significant digits, parse
            // them, narrow to float. Exact equality is then fair, although the restored value may
            // differ from the saved one. The longest such text, as in -1.23457e-308, has 13
            // characters and fits the buffer.
            std::snprintf(six, sizeof six, "%.6g", double(a->fltVal));
            EXPECT_EQ(b->fltVal, float(std::strtod(six, nullptr))) << wideToUtf8(WideString(row.name));
        } else if (row.type == PT_LONG) {
            EXPECT_EQ(a->lVal, b->lVal);
        } else {
            EXPECT_EQ(a->boolVal, b->boolVal);
        }
    }
}

// A real camera saved and restored keeps its geometry within a hundredth of a pixel.
TEST(LensProfileFilter, ARestoredCameraKeepsItsGeometry)
{
    // In OpenCV's order: k1, k2, p1, p2, k3. The two small numbers are thus the tangential terms,
    // and the last one is the third radial term.
    const double coefficients[] = {-0.2654, -0.0467, 0.0018, -0.0003, 0.2523};
    LensModel lens;
    ASSERT_TRUE(lensFromOpenCvPinhole({1607.9, 1606.3, 1027.1, 706.6}, 1920, 1440, coefficients, 5, lens));
    LensProfile filter;
    IParameterCtrl& params = filter;
    set(params, WIDE("Framing"), TestVariant(i4(int32_t(lens.framing))));
    // Parameters not listed keep the filter's defaults. That does not disturb the comparison,
    // since both maps below come from filters and not from `lens`: it measures only what the state
    // text loses.
    const std::pair<const WCHAR*, float> values[] = {
        {WIDE("XOffset"), lens.xOffset}, {WIDE("YOffset"), lens.yOffset}, {WIDE("Focal"), lens.focal},
        {WIDE("Aspect"), lens.aspect},   {WIDE("K1"), lens.k1},           {WIDE("K2"), lens.k2},
        {WIDE("K3"), lens.k3},           {WIDE("P1"), lens.p1},           {WIDE("P2"), lens.p2}};
    for (const auto& value : values) set(params, value.first, TestVariant(r4(value.second)));
    WCHAR* text = nullptr;
    ASSERT_EQ(params.saveState(&text), PARAM_OK);
    LensProfile restored;
    ASSERT_EQ(static_cast<IParameterCtrl&>(restored).loadState(text), PARAM_OK);
    CoTaskMemFree(text);
    const ProfileMap a(1920, 1440, filter.model()), b(1920, 1440, restored.model());
    double largest = 0.0;
    // Every seventh pixel each way gives 206 x 275 points, and still reaches column 1918 and row
    // 1435, close to the far edges.
    for (int32_t v = 0; v < 1440; v += 7) {
        for (int32_t u = 0; u < 1920; u += 7) {
            float ax, ay, bx, by;
            a.sourcePoint(u, v, ax, ay);
            b.sourcePoint(u, v, bx, by);
            largest = std::max(largest, std::hypot(double(ax) - bx, double(ay) - by));
        }
    }
    EXPECT_LT(largest, 0.01);
}

// Each format's frame equals the kernels applied to the map of the model; the map is
// computed once for a stream, again after a set or a new size.
TEST(LensProfileFilter, CorrectsThroughTheMapOfItsModel)
{
    // 53 is no multiple of 4, 8 or 16, so a kernel that takes pixels in such groups also has to
    // get the rest of each row right.
    const int32_t width = 53, height = 41;
    const struct {
        GUID subtype;
        uint32_t fourcc;
        int32_t bytesPerPixel;
    } formats[] = {{MEDIASUBTYPE_Y800, FOURCC_Y800, 1},
                   {MEDIASUBTYPE_Y16, FOURCC_Y16, 2},
                   {MEDIASUBTYPE_RGB24, FOURCC_RGB3, 3},
                   {MEDIASUBTYPE_RGB32, FOURCC_RGB4, 4}};
    for (const auto& f : formats) {
        // A new filter for each format, so that the count of map computations starts from zero.
        LensProfile filter;
        IParameterCtrl& params = filter;
        set(params, WIDE("Projection"), TestVariant(i4(1)));
        set(params, WIDE("Focal"), TestVariant(r4(1.2f)));
        set(params, WIDE("K1"), TestVariant(r4(-0.05f)));
        set(params, WIDE("XOffset"), TestVariant(r4(0.03f)));
        FakeFrame src = FakeFrame::random(f.subtype, width, height, f.bytesPerPixel, 11);
        FakeFrame dst = FakeFrame::packed(f.subtype, width, height, f.bytesPerPixel);
        ASSERT_TRUE(filter.processFrame(src, dst));
        // Kept as a copy, because the next call writes into the same destination frame.
        std::vector<uint8_t> first = dst.pixels();
        ASSERT_TRUE(filter.processFrame(src, dst));
        EXPECT_EQ(dst.pixels(), first);
        EXPECT_EQ(filter.mapComputations(), 1u);

        // The expected frame is built without the filter's frame path: the map is expanded to one
        // source and one weight entry per pixel, 53 x 41 = 2173 of each, and handed to the
        // kernels. Rows are packed, 159 bytes for RGB24, so the buffers compare byte for byte.
        const ProfileMap map(width, height, filter.model());
        std::vector<RemapSource> sources(size_t(width) * height);
        std::vector<RemapWeights> weights(sources.size());
        map.fill(sources.data(), weights.data(), everyRow);
        std::vector<uint8_t> expected(dst.pixels().size());
        const ImageDesc source{f.fourcc, width, height, width * f.bytesPerPixel, src.data()};
        const ImageDesc destination{f.fourcc, width, height, width * f.bytesPerPixel, expected.data()};
        remapFrame(destination, source, sources.data(), weights.data(), getCpuFeatures());
        EXPECT_EQ(first, expected) << f.bytesPerPixel;
        // Guards against a model so weak, or a filter so idle, that the frame came through
        // unaltered.
        EXPECT_NE(first, src.pixels());

        set(params, WIDE("K1"), TestVariant(r4(-0.05f)));  // unchanged, but a write
        ASSERT_TRUE(filter.processFrame(src, dst));
        // A write marks the map as out of date even when the value is the same, so the count rises
        // while the pixels stay equal.
        EXPECT_EQ(filter.mapComputations(), 2u);
        EXPECT_EQ(dst.pixels(), first);
        FakeFrame wider = FakeFrame::random(f.subtype, width + 3, height, f.bytesPerPixel, 12);
        FakeFrame widerDst = FakeFrame::packed(f.subtype, width + 3, height, f.bytesPerPixel);
        ASSERT_TRUE(filter.processFrame(wider, widerDst));
        // The third computation comes from the new width of 56 alone, as no parameter was written
        // in between.
        EXPECT_EQ(filter.mapComputations(), 3u);
    }
}

// Disabled, or a frame the kernels cannot address: the frame passes unchanged, no map.
TEST(LensProfileFilter, PassesThroughWhatItCannotOrMustNotCorrect)
{
    // One filter serves all the cases, so the single count of zero after the loop covers each of
    // them. The coefficient set next would bend a frame that was corrected by mistake.
    LensProfile filter;
    IParameterCtrl& params = filter;
    set(params, WIDE("K1"), TestVariant(r4(-0.2f)));
    const struct {
        const char* what;
        bool enabled;
        int32_t width, height;
    } cases[] = {{"disabled", false, 16, 12}, {"3 x 8", true, 3, 8}, {"8 x 3", true, 8, 3}};
    for (const auto& c : cases) {
        set(params, WIDE("Enable"), TestVariant(flag(c.enabled)));
        FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, c.width, c.height, 3, 13);
        FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB24, c.width, c.height, 3);
        // Passing a frame through is reported as success; the copy into the destination still has
        // to be made.
        ASSERT_TRUE(filter.processFrame(src, dst)) << c.what;
        EXPECT_EQ(dst.pixels(), src.pixels()) << c.what;
    }
    EXPECT_EQ(filter.mapComputations(), 0u);
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 8, 8, 3, 14);
    // 192 is 8 x 8 pixels of 3 bytes, so size and format agree with `src`. The filter is enabled
    // again by the last case above, and must return false with this frame on either side.
    FakeFrame none(MEDIASUBTYPE_RGB24, 8, 8, 192, false);
    EXPECT_FALSE(filter.processFrame(src, none));
    EXPECT_FALSE(filter.processFrame(none, src));
}

}  // namespace
}  // namespace optifix

namespace optifix {
namespace {

// The Load... reader takes state texts (UTF-8, with or without a byte order mark, and
// UTF-16 with one) as they are, and nothing that is neither a state text nor a
// calibration.
TEST(LensProfileFile, StateTextsPassAndOtherFilesAreRefused)
{
    // A parameter takes three lines: its name, its kind and its value.
    const std::string state = "K1\nFLOAT\n-0.25\nFraming\nLONG\n1\n";
    EXPECT_EQ(profileStateFromFile(state), state);
    EXPECT_EQ(profileStateFromFile("\xEF\xBB\xBF" + state), state);
    std::string utf16 = "\xFF\xFE";
    // Each ASCII character becomes its own byte followed by a zero byte, as little-endian UTF-16
    // has it. The braces matter: with parentheses, std::string would take c as a repeat count.
    for (char c : state) utf16 += std::string{c, '\0'};
    EXPECT_EQ(profileStateFromFile(utf16), state);
    for (const std::string& other : {std::string(), std::string("hello\nworld\n"), std::string("\x89PNG\r\n\x1a\n"),
                                    std::string("camera_matrix: [1, 2]\n"), std::string(1000, '\n')}) {
        // The size tells the inputs apart in a failure message, as some do not print well: 0, 12,
        // 8, 22 and 1000 bytes.
        EXPECT_EQ(profileStateFromFile(other), "") << other.size();
    }
    // A calibration without its frame size, or with a camera matrix of the wrong size.
    EXPECT_EQ(profileStateFromFile("camera_matrix: !!opencv-matrix\n  data: [ 1., 0., 2., 0., 1., 2., 0., 0., 1. ]\n"
                                   "distortion_coefficients: !!opencv-matrix\n  data: [ -0.1, 0.01, 0., 0. ]\n"),
              "");
    // The frame size is present here, so the six matrix numbers in place of nine are the reason
    // for the refusal. The text before has all nine but no size.
    EXPECT_EQ(profileStateFromFile("image_width: 64\nimage_height: 48\ncamera_matrix: !!opencv-matrix\n"
                                   "  data: [ 1., 0., 2., 0., 1., 2. ]\ndistortion_coefficients: !!opencv-matrix\n"
                                   "  data: [ -0.1, 0.01, 0., 0. ]\n"),
              "");
}

}  // namespace
}  // namespace optifix
