// The gain kernels, every form of every row of their table, and their dispatcher. The
// plain form is checked against the sample rule, every other form against the plain
// form as its row's contract relates them. Frames, gains and destinations lie in
// guarded buffers, and row padding in the destination must keep its old bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "filters/vignetting/gain_kernels.h"
#include "filters/vignetting/gain_map.h"
#include "framework/cpu_features.h"
#include "support/guarded_buffer.h"
#include "support/kernel_check.h"

using namespace optifix;
using kernel_check::GuardedFrame;

namespace {

// Gains up to `maxGain`, often at the values that matter: neutral, doubling, saturating.
uint16_t randomGain(std::mt19937& random, int32_t maxGain)
{
    const int32_t edges[] = {0, 1, 255, 256, 510, 511, maxGain - 1, maxGain};
    switch (random() % 4) {
    case 0: return static_cast<uint16_t>(std::min(edges[random() % 8], maxGain));
    case 1: return static_cast<uint16_t>(random() % (uint32_t(maxGain) + 1));
    default: return static_cast<uint16_t>(std::min(255 + static_cast<int32_t>(random() % 1024), maxGain));
    }
}

// Whether `form` writes byte `byte` of pixel `pixel` in a row of `width` pixels: every
// sample, and byte 3 of RGB32 in the form's groups.
bool writes(const GainForm& form, int32_t width, int32_t pixel, int32_t byte)
{
    if (byte < 3) return true;
    return form.fourthByteGroup > 0 && pixel < width - width % form.fourthByteGroup;
}

// One frame's source, destination and gains, each in a guarded buffer. Y800 rows are
// width bytes apart; the others `padding` bytes more than a row's pixels.
struct GainRun {
    GainRun(const GainFormat& f, int32_t width, int32_t height, int32_t padding,
            GuardedBuffer::Guard guard = GuardedBuffer::Guard::After)
        : format(f),
          src(f.fourcc, width, height, strideOf(f, width, padding), f.bytesPerPixel, guard),
          dst(f.fourcc, width, height, strideOf(f, width, padding), f.bytesPerPixel, guard),
          gains(size_t(width) * size_t(height) * sizeof(uint16_t), guard)
    {
    }
    static int32_t strideOf(const GainFormat& f, int32_t width, int32_t padding)
    {
        return f.fourcc == FOURCC_Y800 ? width : width * f.bytesPerPixel + padding;
    }
    size_t pixels() const { return gains.size() / sizeof(uint16_t); }
    uint16_t* gainEntries() const { return gains.as<uint16_t>(); }
    void randomise(std::mt19937& random, int32_t maxGain) const
    {
        src.randomise(random);
        dst.randomise(random);
        for (size_t i = 0; i < pixels(); ++i) gainEntries()[i] = randomGain(random, maxGain);
    }
    void run(const GainForm& form, RowRange rows = everyRow) const
    {
        form.kernel(dst.desc(), src.desc(), gainEntries(), rows);
    }
    bool intact() const { return src.intact() && dst.intact() && gains.intact(); }

    const GainFormat& format;
    GuardedFrame src, dst;
    GuardedBuffer gains;
};

// `before` with every byte the form writes set by the sample rule.
std::vector<uint8_t> ruleDestination(const GainRun& r, const GainForm& form, std::vector<uint8_t> out)
{
    const int32_t bpp = r.format.bytesPerPixel, width = r.src.width();
    const uint8_t* src = r.src.data();
    for (int32_t row = 0; row < r.src.height(); ++row) {
        for (int32_t j = 0; j < width; ++j) {
            const size_t at = size_t(row) * size_t(r.src.stride()) + size_t(j) * size_t(bpp);
            const uint32_t g = static_cast<uint32_t>(r.gainEntries()[size_t(row) * size_t(width) + size_t(j)]);
            if (r.format.fourcc == FOURCC_Y16) {
                const uint32_t v = std::min<uint32_t>(((src[at] | (src[at + 1] << 8)) * g) >> 8, 65535);
                out[at] = static_cast<uint8_t>(v);
                out[at + 1] = static_cast<uint8_t>(v >> 8);
                continue;
            }
            for (int32_t b = 0; b < bpp; ++b) {
                if (writes(form, width, j, b)) out[at + b] = static_cast<uint8_t>(std::min<uint32_t>((src[at + b] * g) >> 8, 255));
            }
        }
    }
    return out;
}

// One test instance per form of every format (Table/GainForms.*/RGB32_sse41, ...),
// skipped where the processor itself lacks what the form needs.
using GainForms = kernel_check::FormTest<GainFormat>;

INSTANTIATE_TEST_SUITE_P(Table, GainForms, testing::ValuesIn(kernel_check::everyForm(gainFormats)),
                         kernel_check::FormName());

// Random frames of every width from 1 up (every tail of every form) and a few longer
// rows, one and three rows, with and without row padding, the guard page behind and in
// front of every buffer. The plain form follows the sample rule in every byte it writes
// and leaves every other byte as it was; every other form gives the plain form's bytes
// for every gain up to vignettingMaxGain, and the rule's value in a byte only it writes.
TEST_P(GainForms, RandomFramesFollowTheContract)
{
    SCOPED_TRACE(kernel_check::seedNote());
    std::mt19937 random = kernel_check::seededRandom();
    struct Case {
        int32_t width, height, padding;
    };
    std::vector<Case> cases;
    for (int32_t width : kernel_check::widthsFrom(1)) {
        for (int32_t height : {1, 3}) {
            for (int32_t padding : {0, 7}) {
                if (padding == 0 || format().fourcc != FOURCC_Y800) cases.push_back({width, height, padding});
            }
        }
    }
    kernel_check::checkRandomFrames(
        form(), cases,
        [](const Case& c) {
            return std::to_string(c.width) + " x " + std::to_string(c.height) + " padding " + std::to_string(c.padding);
        },
        [&](const Case& c, GuardedBuffer::Guard guard) { return GainRun(format(), c.width, c.height, c.padding, guard); },
        [&](const GainRun& run, const Case&) { run.randomise(random, vignettingMaxGain); },
        [&](const GainRun& run, const Case& c, GuardedBuffer::Guard guard, const std::vector<uint8_t>& before) {
            if (isPlain()) return ruleDestination(run, form(), before);
            GainRun byPlain(format(), c.width, c.height, c.padding, guard);
            std::memcpy(byPlain.src.data(), run.src.data(), run.src.size());
            std::memcpy(byPlain.gains.data(), run.gains.data(), run.gains.size());
            byPlain.dst.assign(before);
            byPlain.run(plain());
            return kernel_check::plainBytesAndRule(
                run.dst, byPlain.dst.bytes(), ruleDestination(run, form(), before), [&](int32_t pixel, int32_t b) {
                    return writes(form(), c.width, pixel, b) && !writes(plain(), c.width, pixel, b);
                });
        });
}

// A form's streamed kernel writes the bytes its kernel writes, on rows that start on 16
// bytes (streamed) and rows that do not (a padding of 1 shifts every row after the
// first).
TEST_P(GainForms, TheStreamedKernelWritesTheKernelsBytes)
{
    if (!form().streamed) GTEST_SKIP() << "no streamed kernel";
    std::mt19937 random = kernel_check::seededRandom();
    for (int32_t width : {1, 5, 16, 37, 64, 100, 259}) {
        for (int32_t padding : {0, 1, 16}) {
            for (GuardedBuffer::Guard guard : kernel_check::bothGuards) {
                SCOPED_TRACE(std::to_string(width) + " padding " + std::to_string(padding));
                GainRun usual(format(), width, 5, padding, guard), streamed(format(), width, 5, padding, guard);
                usual.randomise(random, vignettingMaxGain);
                std::memcpy(streamed.src.data(), usual.src.data(), usual.src.size());
                std::memcpy(streamed.gains.data(), usual.gains.data(), usual.gains.size());
                streamed.dst.assign(usual.dst.bytes());
                usual.run(form());
                form().streamed(streamed.dst.desc(), streamed.src.desc(), streamed.gainEntries(), everyRow);
                EXPECT_EQ(streamed.dst.bytes(), usual.dst.bytes());
                EXPECT_TRUE(streamed.intact() && usual.intact());
            }
        }
    }
}

// Every slice of rows, and ranges reaching outside the frame: a call writes exactly the
// rows of its range that the frame has, with the bytes a whole-frame call gives them,
// and leaves every other byte (padding included) as it was.
TEST_P(GainForms, ASliceWritesItsRowsAsTheWholeFrameDoes)
{
    SCOPED_TRACE(kernel_check::seedNote());
    std::mt19937 random = kernel_check::seededRandom();
    const int32_t height = 6;
    for (int32_t width : {1, 5, 6, 21, 67}) {
        GainRun run(format(), width, height, format().fourcc == FOURCC_Y800 ? 0 : 5);
        run.randomise(random, vignettingMaxGain);
        const std::vector<uint8_t> before = run.dst.bytes();
        run.run(form());
        const std::vector<uint8_t> whole = run.dst.bytes();
        for (const RowRange& rows : kernel_check::everySliceOf(height)) {
            SCOPED_TRACE("width " + std::to_string(width) + ", " + kernel_check::describe(rows));
            run.dst.assign(before);
            run.run(form(), rows);
            ASSERT_EQ(run.dst.difference(run.dst.bytes(), run.dst.withRows(before, whole, rows)), "");
            ASSERT_TRUE(run.intact());
        }
    }
}

// The sample rule's figures; a width of 21 puts them in the forms' groups and in their
// tails.
TEST_P(GainForms, SampleRuleExamples)
{
    struct Case {
        uint32_t sample;
        int32_t gain;
        uint32_t result;
    };
    const Case byteCases[] = {
        {255, 255, 254}, {128, 255, 127}, {1, 255, 0},   {100, 510, 199}, {128, 510, 255},
        {127, 510, 253}, {200, 510, 255}, {1, 32767, 127}, {2, 32767, 255}, {255, 32767, 255},
    };
    const Case wordCases[] = {
        {65535, 255, 65279}, {65535, 32767, 65535}, {1, 32767, 127}, {256, 255, 255}, {1000, 510, 1992},
    };
    const int32_t width = 21, height = 2;
    const bool words = format().fourcc == FOURCC_Y16;
    const Case* cases = words ? wordCases : byteCases;
    const size_t count = words ? std::size(wordCases) : std::size(byteCases);
    GainRun run(format(), width, height, 0);
    const int32_t bpp = format().bytesPerPixel;
    for (int32_t p = 0; p < width * height; ++p) {
        const Case& c = cases[p % count];
        run.gainEntries()[p] = c.gain;
        uint8_t* pixel = run.src.data() + static_cast<size_t>(p) * bpp;
        for (int32_t b = 0; b < bpp; ++b) pixel[b] = static_cast<uint8_t>(words ? c.sample >> (8 * b) : c.sample);
    }
    std::memset(run.dst.data(), 0x5A, run.dst.size());
    run.run(form());
    for (int32_t p = 0; p < width * height; ++p) {
        const Case& c = cases[p % count];
        const uint8_t* pixel = run.dst.data() + static_cast<size_t>(p) * bpp;
        const uint32_t got = words ? pixel[0] | (pixel[1] << 8) : pixel[0];
        ASSERT_EQ(got, c.result) << c.sample << " x " << c.gain << " at pixel " << p;
        if (bpp >= 3) {
            ASSERT_TRUE(pixel[1] == c.result && pixel[2] == c.result) << "pixel " << p;
        }
    }
}

TEST_P(GainForms, EmptyFramesWriteNothing)
{
    const int32_t sizes[][2] = {{0, 3}, {3, 0}, {-1, 3}, {3, -2}, {INT32_MIN, 1}, {1, INT32_MIN}};
    GuardedBuffer src(64), dst(64), gains(0);
    std::memset(dst.data(), 0x3C, 64);
    for (const auto& size : sizes) {
        const ImageDesc from{format().fourcc, size[0], size[1], 16, src.data()};
        const ImageDesc to{format().fourcc, size[0], size[1], 16, dst.data()};
        form().kernel(to, from, gains.as<uint16_t>(), everyRow);
        for (size_t i = 0; i < 64; ++i) ASSERT_EQ(dst.data()[i], 0x3C) << size[0] << " x " << size[1];
    }
}

TEST(GainTable, RowsAreWellFormed)
{
    kernel_check::expectWellFormed(gainFormats);
}

// applyGain picks the kernel by the destination's FourCC and takes the geometry from the
// source: the destination record here carries none.
TEST(ApplyGain, PicksTheKernelOfTheFourcc)
{
    std::mt19937 random = kernel_check::seededRandom();
    for (const GainFormat& format : gainFormats) {
        GainRun run(format, 19, 4, format.fourcc == FOURCC_Y800 ? 0 : 3);
        run.randomise(random, vignettingMaxGain);
        const std::vector<uint8_t> before = run.dst.bytes();
        const ImageDesc dst{format.fourcc, 0, 0, 0, run.dst.data()};
        applyGain(dst, run.src.desc(), run.gainEntries(), CPU_SSE2 | CPU_SSSE3);
        EXPECT_EQ(run.dst.difference(run.dst.bytes(), ruleDestination(run, format.forms.plain(), before)), "")
            << format.name;
    }
}

TEST(ApplyGain, OtherFourccsWriteNothing)
{
    std::mt19937 random = kernel_check::seededRandom();
    GainRun run(*formatOf(gainFormats, FOURCC_RGB4), 16, 2, 0);
    run.randomise(random, 32767);
    const std::vector<uint8_t> before = run.dst.bytes();
    for (uint32_t fourcc : {0u, 0x59565955u /* UYVY */, FOURCC_RGB4 + 1}) {
        ImageDesc src = run.src.desc(), dst = run.dst.desc();
        src.fourcc = dst.fourcc = fourcc;
        applyGain(dst, src, run.gainEntries(), ~0u);
        EXPECT_EQ(run.dst.bytes(), before) << std::hex << fourcc;
    }
}

// A subtype described with a FourCC of wider pixels (16-bit RGB as "RGB4") or a
// bits-per-pixel answer below 8 gives rows shorter than the kernel's: the buffers end at
// height x stride, so running the kernel would leave them.
TEST(ApplyGain, RowsShorterThanTheFormatWriteNothing)
{
    const int32_t width = 24, height = 3;
    struct Case {
        uint32_t fourcc;
        int32_t stride;
    };
    const Case cases[] = {{FOURCC_RGB4, width * 2}, {FOURCC_RGB3, width * 2}, {FOURCC_Y16, width},
                          {FOURCC_RGB4, 0}, {FOURCC_RGB4, -width * 4}};
    for (const Case& c : cases) {
        const size_t bytes = static_cast<size_t>(height) * (c.stride > 0 ? c.stride : 1);
        GuardedBuffer src(bytes), dst(bytes), gains(static_cast<size_t>(width) * height * sizeof(uint16_t));
        std::memset(dst.data(), 0x11, bytes);
        std::fill(gains.as<uint16_t>(), gains.as<uint16_t>() + width * height, 510);
        for (uint32_t features : {0u, ~0u}) {
            if (!runsOn(formFor(formatOf(gainFormats, c.fourcc)->forms, features), kernel_check::processorFeatures()))
                continue;
            const ImageDesc s{c.fourcc, width, height, c.stride, src.data()};
            const ImageDesc d{c.fourcc, width, height, c.stride, dst.data()};
            applyGain(d, s, gains.as<uint16_t>(), features);
            for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(dst.data()[i], 0x11) << "stride " << c.stride;
        }
    }
}

// The feature bits select the form: a mask with CPU_SSE41 runs the SSE4.1 forms, a mask
// without it the plain ones, whatever other bits it has.
TEST(GainDispatch, TheFeatureBitsSelectTheForm)
{
    const struct {
        uint32_t mask;
        const char* form;
    } cases[] = {
        {0, "plain"},
        {CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3 | CPU_SSSE3 | CPU_SSE42 | CPU_AVX | CPU_AVX2, "plain"},
        {CPU_SSE41, "sse41"},
        {0x37F, "sse41"},
    };
    for (const GainFormat& format : gainFormats) {
        for (const auto& c : cases) {
            EXPECT_STREQ(formFor(format.forms, c.mask).isa, c.form) << format.name << " mask 0x" << std::hex << c.mask;
        }
    }
}

// A frame on which every form whose contract differs from the plain form's gives other
// bytes (byte 3 of RGB32 is kept by the plain form), so a comparison shows which form ran.
GainRun& prepared(GainRun& run)
{
    for (size_t i = 0; i < run.src.size(); ++i) run.src.data()[i] = static_cast<uint8_t>(100 + i % 7);
    std::memset(run.dst.data(), 7, run.dst.size());
    std::fill(run.gainEntries(), run.gainEntries() + run.pixels(), 510);
    return run;
}

std::vector<uint8_t> outputOf(const GainFormat& format, const GainForm& form)
{
    GainRun run(format, 8, 2, 0);
    prepared(run).run(form);
    return run.dst.bytes();
}

// applyGain runs the form its row selects for the mask it is given, or by default for
// the processor (under qemu -cpu Conroe or qemu64 the plain form must run); the test
// mask of getCpuFeatures can only take features away.
TEST(ApplyGain, RunsTheSelectedForm)
{
    const uint32_t runnable = kernel_check::processorFeatures();
    const uint32_t masks[] = {0, CPU_SSE2 | CPU_SSSE3, CPU_SSE41, 0x37F, ~0u};
    for (const GainFormat& format : gainFormats) {
        const std::vector<uint8_t> plain = outputOf(format, format.forms.plain());
        for (uint32_t mask : masks) {
            const GainForm& chosen = formFor(format.forms, mask);
            if (!runsOn(chosen, runnable)) continue;
            const std::vector<uint8_t> want = outputOf(format, chosen);
            if (chosen.fourthByteGroup != format.forms.plain().fourthByteGroup && format.bytesPerPixel == 4) {
                ASSERT_NE(want, plain) << format.name << " " << chosen.isa;
            }
            GainRun run(format, 8, 2, 0);
            prepared(run);
            applyGain(run.dst.desc(), run.src.desc(), run.gainEntries(), mask);
            EXPECT_EQ(run.dst.bytes(), want) << format.name << " mask 0x" << std::hex << mask;
        }
    }

    const GainFormat& rgb32 = *formatOf(gainFormats, FOURCC_RGB4);
    for (uint32_t taken : {0u, uint32_t(CPU_SSE41)}) {
        setCpuFeaturesMask(~taken);
        const GainForm& chosen = formFor(rgb32.forms, runnable & ~taken);
        GainRun run(rgb32, 8, 2, 0);
        prepared(run);
        applyGain(run.dst.desc(), run.src.desc(), run.gainEntries());
        EXPECT_EQ(run.dst.bytes(), outputOf(rgb32, chosen)) << "without 0x" << std::hex << taken;
        std::printf("[   INFO   ] processor features 0x%x, without 0x%x: the %s form ran\n", runnable, taken,
                    chosen.isa);
    }
    setCpuFeaturesMask(~0u);
}

}  // namespace
