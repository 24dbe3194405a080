// Vignetting as a filter object: its clamped and coupled parameters, and the per-frame
// decisions between copying and correcting.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>

#include "filters/vignetting/gain_kernels.h"
#include "filters/vignetting/gain_map.h"
#include "filters/vignetting/vignetting.h"
#include "framework/cpu_features.h"
#include "support/fake_frame.h"
#include "support/guarded_buffer.h"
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
        {0, 0.3f, WIDE("Inner Offset"), INFINITY, 0.5f, 1.0f, 0.9f, 0.95f - 0.9f},
        {0.2f, 0, WIDE("Outer Offset"), -INFINITY, 0.5f, 1.0f, 0.2f, 0},
    };
    for (const auto& c : cases) {
        Vignetting fresh;
        IParameterCtrl& p = fresh;
        TestVariant inner = TestVariant(r4(c.inner)), outer = TestVariant(r4(c.outer));
        ASSERT_EQ(p.setParameterValue(WIDE("Inner Offset"), inner.get()), PARAM_OK);
        ASSERT_EQ(p.setParameterValue(WIDE("Outer Offset"), outer.get()), PARAM_OK);
        TestVariant value = TestVariant(r4(c.value));
        ASSERT_EQ(p.setParameterValue(c.name, value.get()), PARAM_OK);
        const auto read = [&p](const WCHAR* name) {
            TestVariant v = TestVariant(r4(-99.0f));
            EXPECT_EQ(p.getParameterValue(name, v.get()), PARAM_OK);
            return v->fltVal;
        };
        EXPECT_EQ(read(WIDE("Amount")), c.amount);
        EXPECT_EQ(read(WIDE("Power")), c.power);
        EXPECT_EQ(read(WIDE("Inner Offset")), c.innerAfter);
        EXPECT_EQ(read(WIDE("Outer Offset")), c.outerAfter);
    }
}

// The coupling's arithmetic is kept as it is, since the gain tables and the dialogs'
// positions depend on it bit for bit: Inner 0.9, then Outer 0.09 stores Inner as
// 0.95 - 0.09 = 0.860000014, whose sum with 0.0900000036 is one unit above 0.95.
TEST_F(VignettingFilterTest, TheCoupledSumMayEndOneUnitAbove)
{
    set(WIDE("Inner Offset"), 0.9f);
    set(WIDE("Outer Offset"), 0.09f);
    EXPECT_EQ(get(WIDE("Inner Offset")), 0.95f - 0.09f);
    EXPECT_EQ(get(WIDE("Inner Offset")) + get(WIDE("Outer Offset")), std::nextafter(0.95f, 1.0f));
}

std::string savedState(IParameterCtrl& params)
{
    WCHAR* text = nullptr;
    EXPECT_EQ(params.saveState(&text), PARAM_OK);
    const std::string utf8 = text ? wideToUtf8(WideString(text)) : std::string();
    CoTaskMemFree(text);
    return utf8;
}

// The text saved by a new filter that loaded `text`, whose offsets keep the coupling.
std::string afterLoading(const std::string& text)
{
    Vignetting fresh;
    EXPECT_EQ(fresh.loadState(utf8ToWide(text).c_str()), PARAM_OK);
    TestVariant inner, outer;
    EXPECT_EQ(fresh.getParameterValue(fresh.parameterName(kVignettingInner).c_str(), inner.get()), PARAM_OK);
    EXPECT_EQ(fresh.getParameterValue(fresh.parameterName(kVignettingOuter).c_str(), outer.get()), PARAM_OK);
    EXPECT_LE(inner->fltVal + outer->fltVal, std::nextafter(0.95f, 1.0f)) << text;
    return savedState(fresh);
}

std::string offsetsText(const char* inner, const char* outer)
{
    return std::string("Enable\nBOOL\n1\nAmount\nFLOAT\n0.5\nPower\nFLOAT\n1\nInner Offset\nFLOAT\n") + inner +
           "\nOuter Offset\nFLOAT\n" + outer + "\n";
}

// A saved text restores to itself: near the coupling limit the six-digit values read
// back may add up to more than 0.95, and the coupling applied to them would move a
// value that a host restoring and saving at every start would see drift. Texts clear
// of the limit load as before.
TEST_F(VignettingFilterTest, SavedTextsRestoreToThemselves)
{
    const std::string nearLimit = offsetsText("0.0550781", "0.894922");
    EXPECT_EQ(afterLoading(nearLimit), nearLimit);

    // States at the limit, reached both ways: the outer offset lowered by the inner one
    // and the inner lowered by the outer.
    std::mt19937 random(testSeed());
    std::uniform_real_distribution<float> offset(0.05f, 0.9f);
    for (int k = 0; k < 4000; ++k) {
        const float x = offset(random);
        for (const bool innerFirst : {true, false}) {
            Vignetting filter;
            IParameterCtrl& p = filter;
            const WCHAR* first = innerFirst ? WIDE("Outer Offset") : WIDE("Inner Offset");
            const WCHAR* second = innerFirst ? WIDE("Inner Offset") : WIDE("Outer Offset");
            TestVariant high = TestVariant(r4(0.9f)), value = TestVariant(r4(x));
            ASSERT_EQ(p.setParameterValue(first, high.get()), PARAM_OK);
            ASSERT_EQ(p.setParameterValue(second, value.get()), PARAM_OK);
            const std::string saved = savedState(p);
            EXPECT_EQ(afterLoading(saved), saved) << x;
        }
    }

    const struct {
        const char *inner, *outer, *innerAfter, *outerAfter;
    } clear[] = {{"0.5", "0.9", "0.05", "0.9"}, {"0.3", "0.6", "0.3", "0.6"}, {"0.9", "0.9", "0.05", "0.9"}};
    for (const auto& c : clear) {
        EXPECT_EQ(afterLoading(offsetsText(c.inner, c.outer)), offsetsText(c.innerAfter, c.outerAfter)) << c.inner;
    }
}

// Records are matched by name: a text saved under another language sets Enable, whose
// name is fixed, and nothing else.
TEST_F(VignettingFilterTest, TextsUnderAnotherLanguagesNamesSetOnlyEnable)
{
    set(WIDE("Power"), 0.7f);
    const std::string german = "Enable\nBOOL\n0\nSt\xC3\xA4rke\nFLOAT\n0.9\nSteigung\nFLOAT\n1.5\n"
                               "Innerer Abstand\nFLOAT\n0.3\n\xC3\x84u\xC3\x9F" "erer Abstand\nFLOAT\n0.3\n";
    EXPECT_EQ(params.loadState(utf8ToWide(german).c_str()), PARAM_OK);
    TestVariant enable;
    EXPECT_EQ(params.getParameterValue(WIDE("Enable"), enable.get()), PARAM_OK);
    EXPECT_EQ(enable->boolVal, VARIANT_FALSE);
    EXPECT_EQ(get(WIDE("Amount")), 0.5f);
    EXPECT_EQ(get(WIDE("Power")), 0.7f);
    EXPECT_EQ(get(WIDE("Inner Offset")), 0.0f);
    EXPECT_EQ(get(WIDE("Outer Offset")), 0.0f);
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

TEST_F(VignettingFilterTest, ComputesTheTableOnlyWhenStaleOrResized)
{
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 20, 10, 3, 2);
    FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB24, 20, 10, 3);
    filter.processFrame(src, dst);
    filter.processFrame(src, dst);
    EXPECT_EQ(filter.gainMapComputations(), 1u);

    TestVariant off = TestVariant(flag(false)), on = TestVariant(flag(true));
    params.setParameterValue(WIDE("Enable"), off.get());
    dst.pixels().assign(dst.pixels().size(), 0);
    ASSERT_TRUE(filter.processFrame(src, dst));
    EXPECT_EQ(dst.pixels(), src.pixels());
    params.setParameterValue(WIDE("Enable"), on.get());
    filter.processFrame(src, dst);
    EXPECT_EQ(filter.gainMapComputations(), 1u);

    // An unchanged set of every numeric parameter still recomputes, each under the
    // name it is registered with; the list names every row of the table.
    const struct {
        VignettingRow row;
        float value;
    } unchanged[] = {{kVignettingAmount, 0.5f}, {kVignettingPower, 1.0f}, {kVignettingInner, 0.0f},
                     {kVignettingOuter, 0.0f}};
    ASSERT_EQ(std::size(unchanged) + 1, std::size(kVignettingRows)) << "Enable and every numeric parameter";
    uint32_t computations = 1;
    for (const auto& write : unchanged) {
        SCOPED_TRACE(write.row);
        set(filter.parameterName(write.row).c_str(), write.value);
        filter.processFrame(src, dst);
        EXPECT_EQ(filter.gainMapComputations(), ++computations);
        filter.processFrame(src, dst);
        EXPECT_EQ(filter.gainMapComputations(), computations);
    }
    FakeFrame other = FakeFrame::random(MEDIASUBTYPE_RGB24, 20, 11, 3, 3);
    FakeFrame otherDst = FakeFrame::packed(MEDIASUBTYPE_RGB24, 20, 11, 3);
    filter.processFrame(other, otherDst);
    EXPECT_EQ(filter.gainMapComputations(), computations + 1);
}

// The frame equals the gain kernel applied to the table of the current parameters,
// with the plain kernels below SSE4.1 and the fast ones above.
TEST_F(VignettingFilterTest, CorrectsWithTheKernelTheFeatureMaskAllows)
{
    const int32_t width = 37, height = 9;
    set(WIDE("Amount"), 0.8f);
    set(WIDE("Power"), 0.53f);
    set(WIDE("Inner Offset"), 0.1f);
    std::vector<uint16_t> gains(width * height);
    computeGainMap(1.0f - 0.8f, 0.53f, 1.0f, 0.1f, 0.0f, width, height, gains.data());

    std::vector<uint32_t> masks = {uint32_t(CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3 | CPU_SSSE3)};
    if (processorHasSse41()) masks.push_back(~0u);
    for (uint32_t mask : masks) {
        setCpuFeaturesMask(mask);
        FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB32, width, height, 4, 4);
        FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB32, width, height, 4);
        ASSERT_TRUE(filter.processFrame(src, dst));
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
