// PerspectiveDistortion as a filter object: its parameters and the per-frame decisions
// between copying and correcting, and which kernel corrects.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "filters/distortion/perspective_distortion.h"
#include "filters/distortion/remap_kernels.h"
#include "framework/cpu_features.h"
#include "support/fake_frame.h"
#include "support/processor.h"
#include "support/variants.h"

using namespace optifix;
using namespace VariantValues;

namespace {

// A failed ASSERT leaves just this helper, and the calling test carries on with the old parameter
// value.
void set(IParameterCtrl& params, const WCHAR* name, TestVariant value)
{
    ASSERT_EQ(params.setParameterValue(name, value.get()), PARAM_OK);
}

// ASSERT needs a function returning void, so a failed read is reported with EXPECT and the variant
// is returned as it is.
TestVariant get(IParameterCtrl& params, const WCHAR* name)
{
    TestVariant value;
    EXPECT_EQ(params.getParameterValue(name, value.get()), PARAM_OK);
    return value;
}

struct DistortionFilterTest : testing::Test {
    // The feature mask outlives the filter object, so it is reset here and not at the end of a
    // test: this also runs when an ASSERT leaves the test early, and later tests see every feature
    // again.
    ~DistortionFilterTest() override { setCpuFeaturesMask(~0u); }
    PerspectiveDistortion filter;
    // The tests reach the same object in two ways: parameters through this interface, frames and
    // mapComputations() through filter. It is declared after filter because it binds to it.
    IParameterCtrl& params = filter;
};

TEST_F(DistortionFilterTest, ParametersKeepEveryValueWritten)
{
    // A new filter is enabled but has Strength 0, so it copies frames until a strength is set.
    EXPECT_EQ(get(params, WIDE("Enable"))->boolVal, VARIANT_TRUE);
    EXPECT_EQ(get(params, WIDE("Strength"))->lVal, 0);
    EXPECT_EQ(get(params, WIDE("XOffset"))->fltVal, 0.0f);
    EXPECT_EQ(get(params, WIDE("YOffset"))->fltVal, 0.0f);

    set(params, WIDE("Strength"), TestVariant(i4(500)));
    set(params, WIDE("XOffset"), TestVariant(r4(3.0f)));
    set(params, WIDE("YOffset"), TestVariant(r8(-7.25)));
    // The values come back as written, with no clamping. The -7.25 goes in as a double and is read
    // as a float; it has an exact float form, so comparing for equality is sound.
    EXPECT_EQ(get(params, WIDE("Strength"))->lVal, 500);
    EXPECT_EQ(get(params, WIDE("XOffset"))->fltVal, 3.0f);
    EXPECT_EQ(get(params, WIDE("YOffset"))->fltVal, -7.25f);

    const WCHAR* names[] = {WIDE("Enable"), WIDE("Strength"), WIDE("XOffset"), WIDE("YOffset")};
    const int32_t types[] = {PT_BOOL, PT_LONG, PT_FLOAT, PT_FLOAT};
    ParameterInfo info;
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(params.getParameterInfo(i, &info));
        EXPECT_EQ(WideString(info.name), names[i]);
        EXPECT_EQ(info.type, types[i]);
    }
    // The four parameters have the indices 0 to 3, and 4 is the first one refused.
    EXPECT_FALSE(params.getParameterInfo(4, &info));
}

TEST_F(DistortionFilterTest, CopiesWhileStrengthIsZeroOrDisabled)
{
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 16, 8, 3, 1);
    FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB24, 16, 8, 3);
    ASSERT_TRUE(filter.processFrame(src, dst));
    EXPECT_EQ(dst.pixels(), src.pixels());
    // Equal pixels alone would not tell a copy from a correction that moves nothing; the count
    // shows that no map was computed.
    EXPECT_EQ(filter.mapComputations(), 0u);

    set(params, WIDE("Strength"), TestVariant(i4(20)));
    set(params, WIDE("Enable"), TestVariant(flag(false)));
    // The first frame has left the source's pixels in dst, so without clearing it a second call
    // that writes nothing would pass.
    dst.pixels().assign(dst.pixels().size(), 0);
    ASSERT_TRUE(filter.processFrame(src, dst));
    EXPECT_EQ(dst.pixels(), src.pixels());
    EXPECT_EQ(filter.mapComputations(), 0u);
}

TEST_F(DistortionFilterTest, ComputesTheMapOnlyWhenStaleOrResized)
{
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_Y800, 32, 24, 1, 2);
    FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_Y800, 32, 24, 1);
    set(params, WIDE("Strength"), TestVariant(i4(1)));
    filter.processFrame(src, dst);
    filter.processFrame(src, dst);
    // The first frame computes the map and the second, with the same size and no write in between,
    // reuses it.
    EXPECT_EQ(filter.mapComputations(), 1u);

    // Enable off and on again with nothing else set reuses the map.
    set(params, WIDE("Enable"), TestVariant(flag(false)));
    filter.processFrame(src, dst);
    set(params, WIDE("Enable"), TestVariant(flag(true)));
    filter.processFrame(src, dst);
    EXPECT_EQ(filter.mapComputations(), 1u);

    // Strength 0 copies at once; back to the same value recomputes, since the set
    // raised the flag.
    set(params, WIDE("Strength"), TestVariant(i4(0)));
    ASSERT_TRUE(filter.processFrame(src, dst));
    EXPECT_EQ(dst.pixels(), src.pixels());
    set(params, WIDE("Strength"), TestVariant(i4(1)));
    filter.processFrame(src, dst);
    // The two writes of Strength cost one computation, not two: the frame at strength 0 copies,
    // and the map is computed at the next frame that corrects.
    EXPECT_EQ(filter.mapComputations(), 2u);

    // An unchanged set of every numeric parameter still recomputes; another frame size
    // too. The list names every row of the table.
    const struct {
        const WCHAR* name;
        TestVariant value;
    } unchanged[] = {{WIDE("Strength"), TestVariant(i4(1))},
                     {WIDE("XOffset"), TestVariant(r4(0.0f))},
                     {WIDE("YOffset"), TestVariant(r4(0.0f))}};
    // The table has four rows, the three listed here and Enable. A new row fails this check until
    // it is added to the list, or the count is adapted.
    ASSERT_EQ(std::size(unchanged) + 1, std::size(kDistortionRows)) << "Enable and every numeric parameter";
    uint32_t computations = filter.mapComputations();
    // Each pass writes a value the filter already holds. The first frame after it must raise the
    // count by one and the second must leave it, so the count goes from 2 to 3, 4 and 5.
    for (const auto& write : unchanged) {
        SCOPED_TRACE(&write - unchanged);
        set(params, write.name, TestVariant(write.value));
        filter.processFrame(src, dst);
        EXPECT_EQ(filter.mapComputations(), ++computations);
        filter.processFrame(src, dst);
        EXPECT_EQ(filter.mapComputations(), computations);
    }
    // Just the width differs, 40 instead of 32, and no parameter is written, so the one further
    // computation comes from the size; the second frame of that size reuses the map.
    FakeFrame larger = FakeFrame::random(MEDIASUBTYPE_Y800, 40, 24, 1, 3);
    FakeFrame largerDst = FakeFrame::packed(MEDIASUBTYPE_Y800, 40, 24, 1);
    filter.processFrame(larger, largerDst);
    filter.processFrame(larger, largerDst);
    EXPECT_EQ(filter.mapComputations(), computations + 1);
}

// The filter's frame equals the kernel applied to the map of its model: arctangent
// with Strength x 1/32 for positive, cubic with |Strength| x 1/128 for negative.
TEST_F(DistortionFilterTest, CorrectsThroughTheModelOfTheStrengthsSign)
{
    const int32_t width = 48, height = 36;
    for (int32_t strength : {1, 37, 128, -1, -64}) {
        // A new filter for each strength starts without a map, so nothing from the previous
        // strength can reach this result.
        PerspectiveDistortion fresh;
        set(fresh, WIDE("Strength"), TestVariant(i4(strength)));
        set(fresh, WIDE("XOffset"), TestVariant(r4(0.1f)));
        set(fresh, WIDE("YOffset"), TestVariant(r4(-0.2f)));
        FakeFrame src = FakeFrame::random(MEDIASUBTYPE_Y16, width, height, 2, 4);
        FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_Y16, width, height, 2);
        ASSERT_TRUE(fresh.processFrame(src, dst));

        std::vector<RemapSource> sources(width * height);
        std::vector<RemapWeights> weights(width * height);
        // The sign picks the model and the factor is positive in both: 128 gives an arctangent
        // factor of 4.0, and -64 a cubic one of 0.5.
        if (strength > 0)
            computeArctanMap(width, height, float(strength) * 0.03125f, 0.1f, -0.2f, sources.data(), weights.data());
        else
            computeCubicMap(width, height, float(-strength) * 0.0078125f, 0.1f, -0.2f, sources.data(), weights.data());
        std::vector<uint8_t> expected(dst.pixels().size());
        // Both descriptions use the packed stride of two bytes per pixel, 48 x 2 = 96, so that
        // expected can be compared with the frame byte for byte.
        const ImageDesc source{FOURCC_Y16, width, height, width * 2, src.data()};
        const ImageDesc destination{FOURCC_Y16, width, height, width * 2, expected.data()};
        remapY16(destination, source, sources.data(), weights.data(), everyRow);
        EXPECT_EQ(dst.pixels(), expected) << strength;
    }
}

// The feature mask picks the kernel: the plain one below SSSE3, the SSSE3 one above.
TEST_F(DistortionFilterTest, TheFeatureMaskChoosesTheKernel)
{
    // The second pass calls the SSSE3 kernel directly, which a processor without these
    // instructions cannot run.
    SKIP_WITHOUT_SSSE3();
    // An odd width leaves a pixel over at the end of each row when pixels are taken in groups of
    // two or four.
    const int32_t width = 21, height = 13;
    set(params, WIDE("Strength"), TestVariant(i4(90)));
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB32, width, height, 4, 5);
    // One map serves both passes, since the mask changes the kernel and not the parameters; its
    // factor is 90 / 32 = 2.8125.
    std::vector<RemapSource> sources(width * height);
    std::vector<RemapWeights> weights(width * height);
    computeArctanMap(width, height, 90 * 0.03125f, 0.0f, 0.0f, sources.data(), weights.data());

    // The first mask stops at SSE3, one step below what the SSSE3 kernel needs; the second hides
    // nothing.
    for (uint32_t mask : {uint32_t(CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3), ~0u}) {
        setCpuFeaturesMask(mask);
        FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB32, width, height, 4);
        // Both buffers start with the same fill, so a byte that the kernel leaves alone, such as a
        // pixel's fourth, compares equal, while one written on one side alone is likely to show.
        dst.pixels().assign(dst.pixels().size(), 0xAA);
        ASSERT_TRUE(filter.processFrame(src, dst));
        std::vector<uint8_t> expected(dst.pixels().size(), 0xAA);
        const ImageDesc source{FOURCC_RGB4, width, height, width * 4, src.data()};
        const ImageDesc destination{FOURCC_RGB4, width, height, width * 4, expected.data()};
        (mask == ~0u ? remapRgb32Ssse3 : remapRgb32)(destination, source, sources.data(), weights.data(), everyRow);
        EXPECT_EQ(dst.pixels(), expected) << std::hex << mask;
    }
}

TEST_F(DistortionFilterTest, FramesWithoutMemoryAreNeverProcessed)
{
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 8, 8, 3, 6);
    // The stated size of 192 bytes is right for 8 x 8 pixels of 3 bytes, so the missing memory is
    // the one reason to refuse this frame.
    FakeFrame none(MEDIASUBTYPE_RGB24, 8, 8, 192, false);
    EXPECT_FALSE(filter.processFrame(src, none));  // copying
    EXPECT_FALSE(filter.processFrame(none, src));
    set(params, WIDE("Strength"), TestVariant(i4(5)));
    EXPECT_FALSE(filter.processFrame(src, none));  // correcting
    set(params, WIDE("Enable"), TestVariant(flag(false)));
    EXPECT_FALSE(filter.processFrame(src, none));  // disabled
    // The correcting call is refused before it computes a map, so a frame that cannot be written
    // costs no computation.
    EXPECT_EQ(filter.mapComputations(), 0u);
}

// Frames the kernels could not address inside their buffers pass through unchanged.
TEST_F(DistortionFilterTest, UnsafeFramesPassThrough)
{
    set(params, WIDE("Strength"), TestVariant(i4(100)));
    // The first three are too small in at least one direction. The last is larger than frames
    // corrected elsewhere in these tests, so there the subtype is what makes the filter copy.
    const struct {
        const char* what;
        GUID subtype;
        int32_t width, height, bytesPerPixel;
    } cases[] = {
        {"3 x 8", MEDIASUBTYPE_RGB24, 3, 8, 3},
        {"8 x 3", MEDIASUBTYPE_RGB32, 8, 3, 4},
        {"1 x 1", MEDIASUBTYPE_Y800, 1, 1, 1},
        {"UYVY", GUID{0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, 16, 16, 2},
    };
    for (const auto& c : cases) {
        FakeFrame src = FakeFrame::random(c.subtype, c.width, c.height, c.bytesPerPixel, 7);
        FakeFrame dst = FakeFrame::packed(c.subtype, c.width, c.height, c.bytesPerPixel);
        ASSERT_TRUE(filter.processFrame(src, dst)) << c.what;
        EXPECT_EQ(dst.pixels(), src.pixels()) << c.what;
    }
    // A source that states fewer bytes than the frame needs: only those are copied.
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 16, 16, 3, 8);
    // A 16 x 16 frame of 3 bytes per pixel needs 768 bytes. With 100 stated, the filter must
    // neither correct nor read on to the end of the buffer.
    src.type().bufferSize = 100;
    FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB24, 16, 16, 3);
    ASSERT_TRUE(filter.processFrame(src, dst));
    EXPECT_TRUE(std::equal(src.pixels().begin(), src.pixels().begin() + 100, dst.pixels().begin()));
    // Byte 100 is the first one past the stated size and still holds the zero that dst started
    // with, so the copy stopped in time.
    EXPECT_EQ(dst.pixels()[100], 0);
    EXPECT_EQ(filter.mapComputations(), 0u);
}

// What is not finite converts as VariantChangeType converts it: true for Enable; for
// Strength, an infinity is no 32-bit integer, and NaN is refused by our Linux layer
// but saturated by Wine's oleaut32; a float for the offsets, which keep it, except a
// double infinity, which is beyond a float's range.
TEST_F(DistortionFilterTest, NonFiniteValuesInEveryParameter)
{
    // offsetResult is what writing the value to XOffset returns. The result for Strength has no
    // column, because it depends on the platform and is worked out in the loop.
    const struct {
        Value value;
        int offsetResult;
    } cases[] = {{r4(NAN), PARAM_OK},  {r4(INFINITY), PARAM_OK}, {r4(-INFINITY), PARAM_OK},
                 {r8(NAN), PARAM_OK},  {r8(INFINITY), PARAM_BAD_TYPE}};
    for (const auto& c : cases) {
        // Both parameters start from values that show what a write does: Enable at false, so that
        // true must come from the write, and Strength at 5, so that a refused write can be told
        // from one that stores 0.
        PerspectiveDistortion fresh;
        set(fresh, WIDE("Enable"), TestVariant(flag(false)));
        set(fresh, WIDE("Strength"), TestVariant(i4(5)));
        TestVariant value(c.value);
        EXPECT_EQ(fresh.setParameterValue(WIDE("Enable"), value.get()), PARAM_OK) << describe(c.value);
        EXPECT_EQ(get(fresh, WIDE("Enable"))->boolVal, VARIANT_TRUE) << describe(c.value);
        // The same conversion is asked for directly, and its outcome is the expected one for
        // Strength; a fixed value would fail on one of the two platforms.
        VARIANT asInteger;
        VariantInit(&asInteger);
        const bool converts = SUCCEEDED(VariantChangeType(&asInteger, value.get(), 0, VT_I4));
        // This keeps the comparison below from accepting anything the conversion does: NaN may
        // convert or not, but an infinity that converts is a failure.
        EXPECT_TRUE(!converts || std::isnan(c.value.real)) << describe(c.value);
        EXPECT_EQ(fresh.setParameterValue(WIDE("Strength"), value.get()), converts ? PARAM_OK : PARAM_BAD_TYPE)
            << describe(c.value);
        // A refused write leaves the parameter as it was, here at 5.
        EXPECT_EQ(get(fresh, WIDE("Strength"))->lVal, converts ? asInteger.lVal : 5) << describe(c.value);
        EXPECT_EQ(fresh.setParameterValue(WIDE("XOffset"), value.get()), c.offsetResult) << describe(c.value);
        // When the double infinity is refused, XOffset keeps its initial 0.
        const float expected = c.offsetResult == PARAM_OK ? float(c.value.real) : 0.0f;
        // NaN is unequal to itself, so an ordinary comparison would fail for the NaN cases even
        // when the value was kept.
        EXPECT_TRUE(sameReal(get(fresh, WIDE("XOffset"))->fltVal, expected)) << describe(c.value);
    }
}

// Offsets and strengths far outside the dialog's ranges still give a frame computed
// inside the source (the sanitizer build checks the reads).
TEST_F(DistortionFilterTest, ExtremeParametersStayInsideTheFrame)
{
    // YOffset gets the negated value, so the single infinity in this list tests both signs:
    // XOffset is then negative and YOffset positive infinity.
    const float offsets[] = {0.0f, 3.0f, -4.0f, 1e30f, -INFINITY, NAN};
    // The smallest 32-bit integer is written as a difference because 2147483648 does not fit an
    // int, which would give the list two types. Its negation does not fit either, which makes it
    // the hard case for taking the magnitude of a negative strength.
    for (int32_t strength : {2147483647, -2147483647 - 1, 128, -64}) {
        for (float offset : offsets) {
            PerspectiveDistortion fresh;
            set(fresh, WIDE("Strength"), TestVariant(i4(strength)));
            set(fresh, WIDE("XOffset"), TestVariant(r4(offset)));
            set(fresh, WIDE("YOffset"), TestVariant(r4(-offset)));
            FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 9, 7, 3, 9);
            FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB24, 9, 7, 3);
            // No expected pixels are compared: each of the 24 combinations has to return a
            // processed frame, and stray reads are left to the sanitizer.
            EXPECT_TRUE(fresh.processFrame(src, dst));
        }
    }
}

}  // namespace
