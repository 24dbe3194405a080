// Vignetting as a filter object: its clamped and coupled parameters, and the per-frame
// decisions between copying and correcting.
#include <gtest/gtest.h>

#include <cmath>

#include "filters/vignetting/gain_kernels.h"
#include "filters/vignetting/gain_map.h"
#include "filters/vignetting/vignetting.h"
#include "framework/cpu_features.h"
#include "support/fake_frame.h"
#include "support/processor.h"
#include "support/ui_language.h"
#include "support/variants.h"

using namespace optifix;
using namespace VariantValues;

namespace {

struct VignettingFilterTest : testing::Test {
    // The mask outlives a test, so it is reset here even after an early return from an ASSERT.
    ~VignettingFilterTest() override { setCpuFeaturesMask(~0u); }

    // Returns the status instead of asserting it, because one test expects a refusal.
    int set(const WCHAR* name, float value)
    {
        TestVariant v = TestVariant(r4(value));
        return params.setParameterValue(name, v.get());
    }
    float get(const WCHAR* name)
    {
        TestVariant v;
        EXPECT_EQ(params.getParameterValue(name, v.get()), PARAM_OK);
        return v->fltVal;
    }

    // Declared before `filter` so that English is in force when the filter is constructed and
    // until it is gone; the tests address the parameters by their English names.
    ScopedUiLanguage english{LANG_ENGLISH};
    Vignetting filter;
    IParameterCtrl& params = filter;
};

// With Amount at 0.5 a new filter corrects from its first frame, so the tests below get a gain
// table without setting anything.
TEST_F(VignettingFilterTest, Defaults)
{
    TestVariant enable;
    EXPECT_EQ(params.getParameterValue(WIDE("Enable"), enable.get()), PARAM_OK);
    EXPECT_EQ(enable->boolVal, VARIANT_TRUE);
    EXPECT_EQ(get(WIDE("Amount")), 0.5f);
    EXPECT_EQ(get(WIDE("Power")), 1.0f);
    EXPECT_EQ(get(WIDE("Inner Offset")), 0.0f);
    EXPECT_EQ(get(WIDE("Outer Offset")), 0.0f);
}

// Each row: the offsets before, one write, and the values read afterwards.
TEST_F(VignettingFilterTest, SettersClampAndCouple)
{
    // Ranges the rows show: Amount 0 to 1, Power 0.1 to 1.95, offsets 0 to 0.9. The offsets may
    // add up to 0.95 at most; beyond that the one just written stays and the other gives way.
    // Inner 0.9 against outer 0.3 makes 1.2, so outer drops to 0.95 - 0.9 = 0.05; outer 0.6
    // against inner 0.4 makes 1.0, so inner drops to 0.35. Expected values are written as
    // subtractions to carry the same float rounding.
    const struct {
        float inner, outer;
        const WCHAR* name;
        float value;
        float amount, power, innerAfter, outerAfter;
    } cases[] = {
        {0, 0, WIDE("Amount"), 1.2f, 1.0f, 1.0f, 0, 0},
        {0, 0, WIDE("Amount"), -0.5f, 0.0f, 1.0f, 0, 0},
        {0, 0, WIDE("Amount"), 0.3f, 1.0f - (1.0f - 0.3f), 1.0f, 0, 0},
        {0, 0, WIDE("Amount"), INFINITY, 1.0f, 1.0f, 0, 0},
        {0, 0, WIDE("Power"), 2.0f, 0.5f, 1.95f, 0, 0},
        {0, 0, WIDE("Power"), 0.05f, 0.5f, 0.1f, 0, 0},
        {0, 0, WIDE("Power"), -INFINITY, 0.5f, 0.1f, 0, 0},
        {0, 0.3f, WIDE("Inner Offset"), 0.9f, 0.5f, 1.0f, 0.9f, 0.95f - 0.9f},
        {0, 0.45f, WIDE("Inner Offset"), 0.5f, 0.5f, 1.0f, 0.5f, 0.45f},  // 0.95 is not exceeded
        {0, 0, WIDE("Inner Offset"), 1.5f, 0.5f, 1.0f, 0.9f, 0},
        {0.4f, 0, WIDE("Outer Offset"), 0.6f, 0.5f, 1.0f, 0.95f - 0.6f, 0.6f},
        {0, 0, WIDE("Outer Offset"), -1.0f, 0.5f, 1.0f, 0, 0},
    };
    for (const auto& c : cases) {
        Vignetting fresh;
        IParameterCtrl& p = fresh;
        TestVariant inner = TestVariant(r4(c.inner)), outer = TestVariant(r4(c.outer));
        // The starting offsets of a row must themselves add up to no more than 0.95, or the second
        // of these writes would already change the first.
        ASSERT_EQ(p.setParameterValue(WIDE("Inner Offset"), inner.get()), PARAM_OK);
        ASSERT_EQ(p.setParameterValue(WIDE("Outer Offset"), outer.get()), PARAM_OK);
        TestVariant value = TestVariant(r4(c.value));
        ASSERT_EQ(p.setParameterValue(c.name, value.get()), PARAM_OK);
        const auto read = [&p](const WCHAR* name) {
            // Starts at a value outside every range, so a read that reports success without
            // storing anything cannot match.
            TestVariant v = TestVariant(r4(-99.0f));
            EXPECT_EQ(p.getParameterValue(name, v.get()), PARAM_OK);
            return v->fltVal;
        };
        // All four are read after each write, since a write can move a parameter other than its
        // own. The comparisons are exact, without a tolerance.
        EXPECT_EQ(read(WIDE("Amount")), c.amount);
        EXPECT_EQ(read(WIDE("Power")), c.power);
        EXPECT_EQ(read(WIDE("Inner Offset")), c.innerAfter);
        EXPECT_EQ(read(WIDE("Outer Offset")), c.outerAfter);
    }
}

// A value that is not a number would reach the gain table's index: it is refused and
// changes nothing.
TEST_F(VignettingFilterTest, NotANumberIsRefused)
{
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_Y800, 16, 16, 1, 1);
    FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_Y800, 16, 16, 1);
    // Uses up the stale state of a new filter, so that a later computation could only come from
    // the writes below.
    filter.processFrame(src, dst);
    for (const WCHAR* name : {WIDE("Amount"), WIDE("Power"), WIDE("Inner Offset"), WIDE("Outer Offset")}) {
        const float before = get(name);
        // Infinities are clamped like other values out of range; only NaN is refused.
        EXPECT_EQ(set(name, NAN), PARAM_BAD_TYPE);
        EXPECT_EQ(get(name), before);
    }
    filter.processFrame(src, dst);
    EXPECT_EQ(filter.gainMapComputations(), 1u);  // nothing raised the stale flag
}

// The counter goes 1 for two equal frames, stays 1 across Enable off and on, then 2 after the
// Power write and 3 for the new size. The steps depend on each other, so their order matters.
TEST_F(VignettingFilterTest, ComputesTheTableOnlyWhenStaleOrResized)
{
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 20, 10, 3, 2);
    FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB24, 20, 10, 3);
    filter.processFrame(src, dst);
    filter.processFrame(src, dst);
    EXPECT_EQ(filter.gainMapComputations(), 1u);

    TestVariant off = TestVariant(flag(false)), on = TestVariant(flag(true));
    params.setParameterValue(WIDE("Enable"), off.get());
    // Removes the corrected pixels of the earlier frames, so that equality with the source can
    // only come from the copy.
    dst.pixels().assign(dst.pixels().size(), 0);
    ASSERT_TRUE(filter.processFrame(src, dst));
    EXPECT_EQ(dst.pixels(), src.pixels());
    params.setParameterValue(WIDE("Enable"), on.get());
    filter.processFrame(src, dst);
    EXPECT_EQ(filter.gainMapComputations(), 1u);

    set(WIDE("Power"), 1.0f);  // unchanged, still stale
    filter.processFrame(src, dst);
    EXPECT_EQ(filter.gainMapComputations(), 2u);
    // One row more at the same width: a change of height alone makes the table unusable.
    FakeFrame other = FakeFrame::random(MEDIASUBTYPE_RGB24, 20, 11, 3, 3);
    FakeFrame otherDst = FakeFrame::packed(MEDIASUBTYPE_RGB24, 20, 11, 3);
    filter.processFrame(other, otherDst);
    EXPECT_EQ(filter.gainMapComputations(), 3u);
}

// The frame equals the gain kernel applied to the table of the current parameters,
// with the plain kernels below SSE4.1 and the fast ones above.
TEST_F(VignettingFilterTest, CorrectsWithTheKernelTheFeatureMaskAllows)
{
    const int32_t width = 37, height = 9;
    set(WIDE("Amount"), 0.8f);
    set(WIDE("Power"), 0.53f);
    set(WIDE("Inner Offset"), 0.1f);
    // One gain per pixel, 37 x 9 = 333 entries, shared by both rounds because the table does not
    // depend on the mask.
    std::vector<int32_t> gains(width * height);
    // The table takes 1 - Amount, not Amount. It is written as 1.0f - 0.8f because 0.2f may differ
    // in the last bit, and the frames are compared byte for byte.
    computeGainMap(1.0f - 0.8f, 0.53f, 1.0f, 0.1f, 0.0f, width, height, gains.data());

    std::vector<uint32_t> masks = {uint32_t(CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3 | CPU_SSSE3)};
    // The fast round calls the SSE4.1 kernel directly, so it is added only where the processor can
    // run it; the plain round is checked everywhere.
    if (processorHasSse41()) masks.push_back(~0u);
    for (uint32_t mask : masks) {
        // Set after the filter was constructed and between its frames, so the kernel has to be
        // chosen anew from the current mask.
        setCpuFeaturesMask(mask);
        FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB32, width, height, 4, 4);
        FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB32, width, height, 4);
        ASSERT_TRUE(filter.processFrame(src, dst));
        // Zero like the new destination frame, so bytes the kernel does not write compare equal.
        std::vector<uint8_t> expected(dst.pixels().size(), 0);
        const ImageDesc source{FOURCC_RGB4, width, height, width * 4, src.data()};
        const ImageDesc destination{FOURCC_RGB4, width, height, width * 4, expected.data()};
        (mask == ~0u ? gainRgb32Sse41 : gainRgb32)(destination, source, gains.data(), everyRow);
        EXPECT_EQ(dst.pixels(), expected) << std::hex << mask;
    }
}

TEST_F(VignettingFilterTest, FramesWithoutMemoryAndUnsafeFrames)
{
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_Y16, 8, 8, 2, 5);
    // States 8 x 8 x 2 = 128 bytes without memory behind them.
    FakeFrame none(MEDIASUBTYPE_Y16, 8, 8, 128, false);
    EXPECT_FALSE(filter.processFrame(src, none));
    TestVariant off = TestVariant(flag(false));
    params.setParameterValue(WIDE("Enable"), off.get());
    // Tried again while disabled, because the copying path needs the destination just as much.
    EXPECT_FALSE(filter.processFrame(src, none));
    TestVariant on = TestVariant(flag(true));
    params.setParameterValue(WIDE("Enable"), on.get());

    // A 1 x 1 frame is processed; a subtype the filter does not accept passes through.
    FakeFrame tiny = FakeFrame::random(MEDIASUBTYPE_Y800, 1, 1, 1, 6);
    FakeFrame tinyDst = FakeFrame::packed(MEDIASUBTYPE_Y800, 1, 1, 1);
    ASSERT_TRUE(filter.processFrame(tiny, tinyDst));
    // This is the first table: the refused frames above did not compute one.
    EXPECT_EQ(filter.gainMapComputations(), 1u);
    const GUID uyvy = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    FakeFrame other = FakeFrame::random(uyvy, 8, 8, 2, 7);
    FakeFrame otherDst = FakeFrame::packed(uyvy, 8, 8, 2);
    ASSERT_TRUE(filter.processFrame(other, otherDst));
    EXPECT_EQ(otherDst.pixels(), other.pixels());
    // Still 1, although the frame size changed: a frame that passes through does not touch the
    // table.
    EXPECT_EQ(filter.gainMapComputations(), 1u);
}

}  // namespace
