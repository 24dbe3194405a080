// The remap kernels, every form of every row of their table, and their dispatch. The
// plain form is checked against the rules in exact arithmetic, every other form
// against the plain form as its row's contract relates them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "filters/distortion/distortion_map.h"
#include "filters/distortion/remap_kernels.h"
#include "framework/cpu_features.h"
#include "framework/frame_format.h"
#include "support/guarded_buffer.h"
#include "support/kernel_check.h"

using namespace optifix;
using kernel_check::GuardedFrame;

namespace {

struct Geometry {
    int32_t width, height, stride;
};

// A weight as a form with `weightBits` takes it: 16, the weight itself; fewer, its low
// bits, unsigned.
int16_t reduced(int16_t weight, int32_t weightBits)
{
    return weightBits >= 16 ? weight : int16_t(weight & ((1 << weightBits) - 1));
}

RemapWeights reduced(const RemapWeights& w, int32_t weightBits)
{
    return {reduced(w.wx0, weightBits), reduced(w.wx1, weightBits), reduced(w.wy0, weightBits),
            reduced(w.wy1, weightBits)};
}

// Whether `form` writes byte `byte` of each pixel: every sample, and byte 3 of RGB32 where
// the form interpolates it.
bool writes(const RemapForm& form, int32_t byte)
{
    return byte < 3 || form.writesFourthByte;
}

// One remap's inputs and output, each in a guarded buffer.
struct RemapRun {
    RemapRun(const RemapFormat& f, const Geometry& g, GuardedBuffer::Guard guard)
        : format(f),
          src(f.fourcc, g.width, g.height, g.stride, f.bytesPerPixel, guard),
          dst(f.fourcc, g.width, g.height, g.stride, f.bytesPerPixel, guard),
          sources(entriesOf(g) * sizeof(RemapSource), guard),
          weights(entriesOf(g) * sizeof(RemapWeights), guard)
    {
    }
    static size_t entriesOf(const Geometry& g)
    {
        return g.width > 0 && g.height > 0 ? size_t(g.width) * size_t(g.height) : 0;
    }
    size_t entries() const { return sources.size() / sizeof(RemapSource); }
    RemapSource* sourceMap() const { return sources.as<RemapSource>(); }
    RemapWeights* weightMap() const { return weights.as<RemapWeights>(); }
    void run(const RemapForm& form, RowRange rows = everyRow) const
    {
        form.kernel(dst.desc(), src.desc(), sourceMap(), weightMap(), rows);
    }
    bool intact() const { return src.intact() && dst.intact() && sources.intact() && weights.intact(); }

    // Source and map of `other`, with its weights as `weightBits` reduces them.
    void copyInputs(const RemapRun& other, int32_t weightBits)
    {
        std::memcpy(src.data(), other.src.data(), src.size());
        std::memcpy(sources.data(), other.sources.data(), sources.size());
        for (size_t e = 0; e < entries(); ++e) weightMap()[e] = reduced(other.weightMap()[e], weightBits);
    }

    const RemapFormat& format;
    GuardedFrame src, dst;
    GuardedBuffer sources, weights;
};

// `before` with every byte the form writes set as the rules give it: the weighted sum in
// exact arithmetic, with the weights as the form takes them, divided by 256 rounding
// down, its low 8 bits (16 for Y16) stored. Bits 8 and up of the exact sum are those of
// any evaluation that keeps at least as many low bits, so this holds for every weight.
std::vector<uint8_t> ruleDestination(const RemapRun& r, const RemapForm& form, std::vector<uint8_t> out)
{
    const int32_t bpp = r.format.bytesPerPixel, width = r.src.width(), stride = r.src.stride();
    const bool words = r.format.fourcc == FOURCC_Y16;
    for (int32_t i = 0; i < r.src.height(); ++i) {
        for (int32_t j = 0; j < width; ++j) {
            const size_t e = size_t(i) * size_t(width) + size_t(j);
            const RemapSource s = r.sourceMap()[e];
            const RemapWeights w = reduced(r.weightMap()[e], form.weightBits);
            for (int32_t b = 0; b < bpp; b += words ? 2 : 1) {
                if (!writes(form, b)) continue;
                auto sample = [&](int32_t x, int32_t y) -> int64_t {
                    const uint8_t* p = r.src.data() + ptrdiff_t(y) * stride + ptrdiff_t(x) * bpp + b;
                    return words ? p[0] | (p[1] << 8) : p[0];
                };
                const int64_t sum = (sample(s.x, s.y) * w.wx0 + sample(s.x + 1, s.y) * w.wx1) * w.wy0 +
                                    (sample(s.x, s.y + 1) * w.wx0 + sample(s.x + 1, s.y + 1) * w.wx1) * w.wy1;
                const uint64_t value = uint64_t(sum >= 0 ? sum / 256 : -((-sum + 255) / 256));
                const size_t at = size_t(i) * size_t(stride) + size_t(j) * size_t(bpp) + size_t(b);
                out[at] = uint8_t(value);
                if (words) out[at + 1] = uint8_t(value >> 8);
            }
        }
    }
    return out;
}

// Dialog: what maps of the dialog ranges hold (0 ... 16, pairs summing to 16). Clamped:
// as maps with source points left of column 0 or above line 0, pairs still summing to
// 16 but one weight 17 ... 31 and the other negative, on either axis. Byte: any value
// 0 ... 255. Any: any 16-bit value.
enum class Weights { Dialog, Clamped, Byte, Any };
const char* const weightNames[] = {"dialog weights", "clamped weights", "byte weights", "any weights"};

void fillRandom(const RemapRun& r, std::mt19937& random, Weights mode)
{
    r.src.randomise(random);
    const int32_t width = r.src.width(), height = r.src.height();
    std::uniform_int_distribution<int32_t> column(0, width - 3), line(0, height - 2);
    std::uniform_int_distribution<int32_t> sixteenths(0, 16), byte(0, 255), any(-32768, 32767);
    for (size_t e = 0; e < r.entries(); ++e) {
        r.sourceMap()[e] = {column(random), line(random)};
        RemapWeights& w = r.weightMap()[e];
        switch (mode) {
        case Weights::Dialog: {
            int16_t x0 = int16_t(sixteenths(random)), y0 = int16_t(sixteenths(random));
            w = {x0, int16_t(16 - x0), y0, int16_t(16 - y0)};
            break;
        }
        case Weights::Clamped: {
            int16_t x0 = int16_t(random() % 4 ? sixteenths(random) : 17 + random() % 15);
            int16_t y0 = int16_t(random() % 32);
            w = {x0, int16_t(16 - x0), y0, int16_t(16 - y0)};
            break;
        }
        case Weights::Byte:
            w = {int16_t(byte(random)), int16_t(byte(random)), int16_t(byte(random)), int16_t(byte(random))};
            break;
        case Weights::Any:
            w = {int16_t(any(random)), int16_t(any(random)), int16_t(any(random)), int16_t(any(random))};
            break;
        }
    }
    // The farthest sources the contract allows, at the first and the last pixel.
    r.sourceMap()[0] = {width - 3, height - 2};
    r.sourceMap()[r.entries() - 1] = {width - 3, height - 2};
}

// Every width from 4 up, odd and even heights, a tall narrow frame (strides are added
// by each test).
std::vector<Geometry> randomFrameSizes()
{
    const int32_t heights[] = {4, 5, 7};
    std::vector<Geometry> sizes;
    for (int32_t w : kernel_check::widthsFrom(4)) sizes.push_back({w, w > 40 ? 5 : heights[w % 3], 0});
    sizes.push_back({5, 33, 0});
    return sizes;
}

// One test instance per form of every format (Table/RemapForms.*/RGB24_ssse3, ...),
// skipped where the processor itself lacks what the form needs.
using RemapForms = kernel_check::FormTest<RemapFormat>;

INSTANTIATE_TEST_SUITE_P(Table, RemapForms, testing::ValuesIn(kernel_check::everyForm(remapFormats)),
                         kernel_check::FormName());

// Random frames and maps of every width from 4 up, odd and even heights, tight and
// padded lines, the guard page behind and in front of every buffer. The plain form
// gives the rules' value in every byte it writes and leaves every other byte as it
// was; every other form gives the bytes of the plain form run on the map with the
// weights as the form takes them, and the rules' value in a byte only it writes.
TEST_P(RemapForms, RandomFramesFollowTheContract)
{
    SCOPED_TRACE(kernel_check::seedNote());
    std::mt19937 random = kernel_check::seededRandom();
    const int32_t bpp = format().bytesPerPixel;
    struct Case {
        Geometry geometry;
        Weights mode;
    };
    std::vector<Case> cases;
    for (const Geometry& size : randomFrameSizes()) {
        for (int32_t padding : {0, 3}) {
            for (Weights mode : {Weights::Dialog, Weights::Clamped, Weights::Byte, Weights::Any}) {
                cases.push_back({{size.width, size.height, size.width * bpp + padding}, mode});
            }
        }
    }
    kernel_check::checkRandomFrames(
        form(), cases,
        [](const Case& c) {
            return std::to_string(c.geometry.width) + " x " + std::to_string(c.geometry.height) + " stride " +
                   std::to_string(c.geometry.stride) + ", " + weightNames[int(c.mode)];
        },
        [&](const Case& c, GuardedBuffer::Guard guard) { return RemapRun(format(), c.geometry, guard); },
        [&](const RemapRun& run, const Case& c) {
            fillRandom(run, random, c.mode);
            run.dst.randomise(random);
        },
        [&](const RemapRun& run, const Case& c, GuardedBuffer::Guard guard, const std::vector<uint8_t>& before) {
            if (isPlain()) return ruleDestination(run, form(), before);
            RemapRun byPlain(format(), c.geometry, guard);
            byPlain.copyInputs(run, form().weightBits);
            byPlain.dst.assign(before);
            byPlain.run(plain());
            return kernel_check::plainBytesAndRule(run.dst, byPlain.dst.bytes(), ruleDestination(run, form(), before),
                                                   [&](int32_t, int32_t b) { return writes(form(), b) && !writes(plain(), b); });
        });
}

// Every slice of lines, and ranges reaching outside the frame: a call writes exactly the
// lines of its range that the frame has, with the bytes a whole-frame call gives them,
// and leaves every other byte (padding included) as it was.
TEST_P(RemapForms, ASliceWritesItsLinesAsTheWholeFrameDoes)
{
    SCOPED_TRACE(kernel_check::seedNote());
    std::mt19937 random = kernel_check::seededRandom();
    const int32_t height = 7;
    for (int32_t width : {4, 5, 7, 13, 67}) {
        const Geometry g{width, height, width * format().bytesPerPixel + 3};
        RemapRun run(format(), g, GuardedBuffer::Guard::After);
        fillRandom(run, random, Weights::Clamped);
        run.dst.randomise(random);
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

// The stated examples, every entry naming (2, 1): identity weights copy the pixel,
// averages truncate, all-zero weights give 0, full-scale samples stay full scale.
TEST_P(RemapForms, WorkedExamples)
{
    enum class Samples { Random, ZeroOne, Full };  // ZeroOne: 0 in column 2, 1 in column 3
    enum class Want { SourcePixel, Zero, Full };
    const struct {
        const char* what;
        RemapWeights weights;
        Samples samples;
        Want want;
    } cases[] = {
        {"identity", {16, 0, 16, 0}, Samples::Random, Want::SourcePixel},
        {"average of 0 and 1 truncates", {8, 8, 8, 8}, Samples::ZeroOne, Want::Zero},
        {"all-zero weights", {0, 0, 0, 0}, Samples::Random, Want::Zero},
        {"full scale", {5, 11, 9, 7}, Samples::Full, Want::Full},
    };
    const int32_t bpp = format().bytesPerPixel;
    const int32_t sampleBytes = format().fourcc == FOURCC_Y16 ? 2 : 1;
    const uint8_t fill = 0xAA;
    std::mt19937 random = kernel_check::seededRandom();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Geometry g{6, 5, 6 * bpp};
        RemapRun run(format(), g, GuardedBuffer::Guard::After);
        run.src.randomise(random);
        if (c.samples == Samples::Full) std::memset(run.src.data(), 0xFF, run.src.size());
        if (c.samples == Samples::ZeroOne) {
            for (int32_t line = 1; line <= 2; ++line) {
                for (int32_t column = 2; column <= 3; ++column) {
                    uint8_t* pixel = run.src.data() + line * g.stride + column * bpp;
                    std::fill(pixel, pixel + bpp, uint8_t{0});
                    for (int32_t b = 0; b < bpp; b += sampleBytes) pixel[b] = uint8_t(column - 2);
                }
            }
        }
        for (size_t e = 0; e < run.entries(); ++e) {
            run.sourceMap()[e] = {2, 1};
            run.weightMap()[e] = c.weights;
        }
        std::memset(run.dst.data(), fill, run.dst.size());
        run.run(form());

        const uint8_t* origin = run.src.data() + g.stride + 2 * bpp;
        std::vector<uint8_t> want(run.dst.size());
        run.dst.forEachPixelByte([&](size_t at, int32_t, int32_t b) {
            want[at] = !writes(form(), b)           ? fill
                     : c.want == Want::SourcePixel ? origin[b]
                     : c.want == Want::Zero        ? 0
                                                   : 0xFF;
        });
        ASSERT_EQ(run.dst.difference(run.dst.bytes(), want), "");
    }
}

// Frames below 4 x 4 pixels, and empty ones, are left alone: nothing read, nothing
// written (the guarded buffers hold less than the kernels would need).
TEST_P(RemapForms, FramesBelowFourByFourAreNotTouched)
{
    const Geometry sizes[] = {{1, 1, 0}, {3, 3, 0}, {3, 8, 0}, {8, 3, 0}, {1, 9, 0}, {0, 5, 0},
                              {5, 0, 0}, {-4, 5, 0}, {5, -4, 0}};
    for (Geometry g : sizes) {
        g.stride = std::max(g.width, 0) * format().bytesPerPixel;
        RemapRun run(format(), g, GuardedBuffer::Guard::After);
        for (size_t e = 0; e < run.entries(); ++e) {
            run.sourceMap()[e] = {0, 0};
            run.weightMap()[e] = {16, 0, 16, 0};
        }
        std::memset(run.dst.data(), 0xAA, run.dst.size());
        run.run(form());
        for (size_t b = 0; b < run.dst.size(); ++b) {
            ASSERT_EQ(run.dst.data()[b], 0xAA) << g.width << "x" << g.height;
        }
    }
}

// Maps computed from absurd parameters (NaN, infinite and huge offsets and factors)
// keep every form's reads inside frames of at least 4 x 4 pixels.
TEST_P(RemapForms, MapsFromAbsurdParametersReadInsideTheFrame)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float params[][3] = {{4.0f, 0.0f, 0.0f},  {4.0f, 3.0f, -3.0f}, {4.0f, 1e30f, -1e30f},
                               {4.0f, nan, 0.0f},   {nan, 0.0f, 0.0f},   {inf, 0.5f, 0.5f},
                               {1e30f, 0.2f, 0.1f}, {4.0f, -inf, inf},   {-4.0f, 0.0f, 0.0f}};
    const int32_t sizes[][2] = {{4, 4}, {5, 4}, {4, 7}, {7, 5}, {17, 9}};
    std::mt19937 random = kernel_check::seededRandom();
    for (const auto& size : sizes) {
        for (const auto& p : params) {
            for (int model = 0; model < 2; ++model) {
                SCOPED_TRACE(model == 0 ? "arctan map" : "cubic map");
                const Geometry g{size[0], size[1], size[0] * format().bytesPerPixel};
                RemapRun run(format(), g, GuardedBuffer::Guard::After);
                run.src.randomise(random);
                std::memset(run.weights.data(), 0, run.weights.size());
                if (model == 0) {
                    computeArctanMap(g.width, g.height, p[0], p[1], p[2], run.sourceMap(), run.weightMap());
                } else {
                    computeCubicMap(g.width, g.height, p[0], p[1], p[2], run.sourceMap(), run.weightMap());
                }
                std::memset(run.dst.data(), 0xAA, run.dst.size());
                const std::vector<uint8_t> before = run.dst.bytes();
                run.run(form());  // a stray read faults on the guard page
                ASSERT_EQ(run.dst.difference(run.dst.bytes(), ruleDestination(run, form(), before)), "");
            }
        }
    }
}

TEST(RemapTable, RowsAreWellFormed)
{
    kernel_check::expectWellFormed(remapFormats);
}

// The feature bits select the form: a mask with CPU_SSSE3 runs the RGB formats' SSSE3
// form, a mask without it the plain one, whatever later bits it has; the grey formats
// have one form for every processor.
TEST(RemapDispatch, TheFeatureBitsSelectTheForm)
{
    const struct {
        uint32_t mask;
        const char* rgbForm;
    } cases[] = {
        {0, "plain"},
        {CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3, "plain"},
        {CPU_SSE41 | CPU_SSE42 | CPU_AVX | CPU_AVX2, "plain"},
        {CPU_SSSE3, "ssse3"},
        {CPU_SSE2 | CPU_SSE3 | CPU_SSSE3 | CPU_SSE41 | CPU_SSE42, "ssse3"},
        {0x37F, "ssse3"},
    };
    for (const RemapFormat& format : remapFormats) {
        for (const auto& c : cases) {
            const char* want = format.bytesPerPixel >= 3 ? c.rgbForm : "plain";
            EXPECT_STREQ(formFor(format.forms, c.mask).isa, want) << format.name << " mask 0x" << std::hex << c.mask;
        }
    }
}

// remapFrame runs the form its row selects, and a tag that is none of the four writes
// nothing. The frame has an entry with a negative weight and RGB32 destinations a
// fourth byte to keep, so every form whose contract differs from the plain form's
// gives other bytes, and the comparison shows which form ran.
TEST(RemapDispatch, RemapFrameRunsTheSelectedForm)
{
    const Geometry g{9, 6, 0};
    auto prepare = [](const RemapRun& r) {
        for (size_t i = 0; i < r.src.size(); ++i) r.src.data()[i] = static_cast<uint8_t>(i * 37 + 11);
        for (size_t e = 0; e < r.entries(); ++e) {
            r.sourceMap()[e] = {int32_t(e % 5), int32_t(e % 4)};
            r.weightMap()[e] = e == 3 ? RemapWeights{17, -1, 16, 0} : RemapWeights{12, 4, 7, 9};
        }
        std::memset(r.dst.data(), 0xAA, r.dst.size());
    };
    const uint32_t runnable = kernel_check::processorFeatures();
    const uint32_t masks[] = {0, CPU_SSE2 | CPU_SSE3, CPU_SSSE3, CPU_SSE41 | CPU_AVX2, 0x37F, ~0u};
    for (const RemapFormat& format : remapFormats) {
        const Geometry geometry{g.width, g.height, g.width * format.bytesPerPixel};
        RemapRun plain(format, geometry, GuardedBuffer::Guard::After);
        prepare(plain);
        plain.run(format.forms.plain());
        for (uint32_t mask : masks) {
            const RemapForm& chosen = formFor(format.forms, mask);
            if (!runsOn(chosen, runnable)) continue;
            RemapRun expected(format, geometry, GuardedBuffer::Guard::After);
            prepare(expected);
            expected.run(chosen);
            const bool differs = chosen.weightBits != format.forms.plain().weightBits ||
                                 chosen.writesFourthByte != format.forms.plain().writesFourthByte;
            if (differs) {
                ASSERT_NE(expected.dst.bytes(), plain.dst.bytes()) << format.name << " " << chosen.isa;
            }

            RemapRun run(format, geometry, GuardedBuffer::Guard::After);
            prepare(run);
            remapFrame(run.dst.desc(), run.src.desc(), run.sourceMap(), run.weightMap(), mask);
            EXPECT_EQ(run.dst.bytes(), expected.dst.bytes()) << format.name << " mask 0x" << std::hex << mask;
        }
    }

    RemapRun run(*formatOf(remapFormats, FOURCC_RGB4), Geometry{8, 8, 32}, GuardedBuffer::Guard::After);
    prepare(run);
    ImageDesc src = run.src.desc(), dst = run.dst.desc();
    src.fourcc = dst.fourcc = 0x32595559u;  // "YUY2"
    remapFrame(dst, src, run.sourceMap(), run.weightMap(), ~0u);
    for (size_t b = 0; b < run.dst.size(); ++b) ASSERT_EQ(run.dst.data()[b], 0xAA);
}

}  // namespace

// ---- the kernels of the compact map -------------------------------------------------

namespace {

// One remap through a compact map, each buffer guarded.
struct CompactRun {
    CompactRun(const CompactRemapFormat& f, const Geometry& g, GuardedBuffer::Guard guard)
        : format(f),
          src(f.fourcc, g.width, g.height, g.stride, f.bytesPerPixel, guard),
          dst(f.fourcc, g.width, g.height, g.stride, f.bytesPerPixel, guard),
          map(RemapRun::entriesOf(g) * sizeof(CompactRemapEntry), guard)
    {
    }
    size_t entries() const { return map.size() / sizeof(CompactRemapEntry); }
    CompactRemapEntry* entry() const { return map.as<CompactRemapEntry>(); }
    void run(const CompactRemapForm& form, RowRange rows = everyRow) const
    {
        form.kernel(dst.desc(), src.desc(), entry(), rows);
    }
    bool intact() const { return src.intact() && dst.intact() && map.intact(); }

    // The same frame, destination and map, its entries in the 16-byte form.
    void expandInto(RemapRun& wide) const
    {
        std::memcpy(wide.src.data(), src.data(), src.size());
        std::memcpy(wide.dst.data(), dst.data(), dst.size());
        for (size_t e = 0; e < entries(); ++e) {
            const CompactRemapEntry& c = entry()[e];
            wide.sourceMap()[e] = {c.x, c.y};
            wide.weightMap()[e] = {c.wx0, c.wx1, c.wy0, c.wy1};
        }
    }

    const CompactRemapFormat& format;
    GuardedFrame src, dst;
    GuardedBuffer map;
};

const RemapFormat& wideFormatOf(const CompactRemapFormat& format)
{
    return *formatOf(remapFormats, format.fourcc);
}

// Sources as far as compact maps reach (x <= width - 4, y <= height - 4), the farthest
// at the first and the last pixel; weights as the map computations give them (pairs
// summing to 16) or each anywhere in 0 ... 16 (outside entries keep weights from other
// computations, or none). Scattered sources lie anywhere; smooth ones follow each line
// at a scale and a slope of its own, as the computed maps do, so that runs of
// neighbouring entries mostly name a few neighbouring columns of one line or two, with
// a column or a line off by one here and there, jumps, outside entries (source 0, 0)
// and runs pressed against the frame's edges among them.
enum class Sources { Scattered, Smooth };

void fillRandom(const CompactRun& r, std::mt19937& random, bool pairs, Sources sources = Sources::Scattered)
{
    r.src.randomise(random);
    const int32_t width = r.src.width(), height = r.src.height();
    std::uniform_int_distribution<int> column(0, width - 4), line(0, height - 4), weight(0, compactMaxWeight);
    std::uniform_real_distribution<float> scale(0.4f, 2.2f), slope(-0.06f, 0.06f), start(-0.2f, 0.6f);
    std::uniform_int_distribution<int> odds(0, 63);
    for (int32_t i = 0; i < height; ++i) {
        const float lineScale = scale(random), lineSlope = slope(random), lineStart = start(random) * float(width);
        const float lineOffset = float(i) + float(odds(random) % 5) - 2.0f;
        for (int32_t j = 0; j < width; ++j) {
            CompactRemapEntry& c = r.entry()[size_t(i) * size_t(width) + size_t(j)];
            c.wx0 = uint8_t(weight(random));
            c.wy0 = uint8_t(weight(random));
            c.wx1 = uint8_t(pairs ? 16 - c.wx0 : weight(random));
            c.wy1 = uint8_t(pairs ? 16 - c.wy0 : weight(random));
            const int chance = odds(random);
            if (sources == Sources::Scattered || chance == 0) {
                c.x = uint16_t(column(random));
                c.y = uint16_t(line(random));
                continue;
            }
            if (chance == 1) {
                c.x = c.y = 0;
                continue;
            }
            const int nudge = chance < 12 ? chance % 3 - 1 : 0;
            const float x = lineStart + lineScale * float(j) + float(nudge);
            const float y = lineOffset + lineSlope * float(j) + float(chance % 7 == 3 ? nudge : 0);
            c.x = uint16_t(std::min(std::max(int32_t(x), 0), width - 4));
            c.y = uint16_t(std::min(std::max(int32_t(y), 0), height - 4));
        }
    }
    r.entry()[0].x = r.entry()[r.entries() - 1].x = uint16_t(width - 4);
    r.entry()[0].y = r.entry()[r.entries() - 1].y = uint16_t(height - 4);
}

// What `form` must write over `before`: the plain 16-byte form's bytes on the entries the
// compact ones stand for, and the rules' value in the fourth byte where only it writes.
std::vector<uint8_t> compactDestination(const CompactRun& r, const CompactRemapForm& form,
                                        const std::vector<uint8_t>& before, GuardedBuffer::Guard guard)
{
    const RemapFormat& wide = wideFormatOf(r.format);
    RemapRun byPlain(wide, Geometry{r.src.width(), r.src.height(), r.src.stride()}, guard);
    r.expandInto(byPlain);
    byPlain.dst.assign(before);
    byPlain.run(wide.forms.plain());
    const RemapForm asWide{form.isa, form.feature, nullptr, 16, form.writesFourthByte};
    return kernel_check::plainBytesAndRule(r.dst, byPlain.dst.bytes(), ruleDestination(byPlain, asWide, before),
                                           [&](int32_t, int32_t b) { return writes(asWide, b) && !writes(wide.forms.plain(), b); });
}

using CompactRemapForms = kernel_check::FormTest<CompactRemapFormat>;

INSTANTIATE_TEST_SUITE_P(Table, CompactRemapForms, testing::ValuesIn(kernel_check::everyForm(compactRemapFormats)),
                         kernel_check::FormName());

// Random frames and compact maps of every width from 4 up, odd and even heights, tight
// and padded lines, strides beyond 2^15, the guard page behind and in front of every
// buffer: the bytes of the plain 16-byte form on the same entries.
TEST_P(CompactRemapForms, RandomFramesGiveThePlainFormsBytes)
{
    SCOPED_TRACE(kernel_check::seedNote());
    std::mt19937 random = kernel_check::seededRandom();
    std::vector<Geometry> sizes = randomFrameSizes();
    sizes.push_back({compactMapSideLimit - 1, 4, 0});  // strides beyond 2^15 in every format
    for (const Geometry& taller : {Geometry{97, 23, 0}, Geometry{1283, 11, 0}}) sizes.push_back(taller);
    const int32_t bpp = format().bytesPerPixel;
    struct Case {
        Geometry geometry;
        bool pairs;
        Sources sources;
    };
    std::vector<Case> cases;
    for (const Geometry& size : sizes) {
        for (int32_t padding : {0, 3}) {
            for (bool pairs : {true, false}) {
                for (Sources sources : {Sources::Scattered, Sources::Smooth}) {
                    cases.push_back({{size.width, size.height, size.width * bpp + padding}, pairs, sources});
                }
            }
        }
    }
    kernel_check::checkRandomFrames(
        form(), cases,
        [](const Case& c) {
            return std::to_string(c.geometry.width) + " x " + std::to_string(c.geometry.height) + " stride " +
                   std::to_string(c.geometry.stride) + (c.pairs ? ", pairs of weights" : ", weights of 0 ... 16") +
                   (c.sources == Sources::Smooth ? ", smooth sources" : ", scattered sources");
        },
        [&](const Case& c, GuardedBuffer::Guard guard) { return CompactRun(format(), c.geometry, guard); },
        [&](const CompactRun& run, const Case& c) {
            fillRandom(run, random, c.pairs, c.sources);
            run.dst.randomise(random);
        },
        [&](const CompactRun& run, const Case&, GuardedBuffer::Guard guard, const std::vector<uint8_t>& before) {
            return compactDestination(run, form(), before, guard);
        });
}

TEST_P(CompactRemapForms, ASliceWritesItsLinesAsTheWholeFrameDoes)
{
    SCOPED_TRACE(kernel_check::seedNote());
    std::mt19937 random = kernel_check::seededRandom();
    const int32_t height = 7;
    for (int32_t width : {4, 5, 7, 8, 13, 67}) {
        const Geometry g{width, height, width * format().bytesPerPixel + 3};
        CompactRun run(format(), g, GuardedBuffer::Guard::After);
        fillRandom(run, random, false);
        run.dst.randomise(random);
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

TEST_P(CompactRemapForms, FramesBelowFourByFourAreNotTouched)
{
    const Geometry sizes[] = {{1, 1, 0}, {3, 3, 0}, {3, 8, 0}, {8, 3, 0}, {1, 9, 0}, {0, 5, 0},
                              {5, 0, 0}, {-4, 5, 0}, {5, -4, 0}};
    for (Geometry g : sizes) {
        g.stride = std::max(g.width, 0) * format().bytesPerPixel;
        CompactRun run(format(), g, GuardedBuffer::Guard::After);
        std::memset(run.map.data(), 0, run.map.size());
        std::memset(run.dst.data(), 0xAA, run.dst.size());
        run.run(form());
        for (size_t b = 0; b < run.dst.size(); ++b) ASSERT_EQ(run.dst.data()[b], 0xAA) << g.width << "x" << g.height;
    }
}

// Compact maps from the computations, at the extremes of the dialog ranges and on the
// smallest frames: every read stays inside the frame (guard page behind it) and the
// bytes are the plain form's.
TEST_P(CompactRemapForms, ComputedMapsReadInsideTheFrame)
{
    const float params[][3] = {{4.0f, 0.0f, 0.0f},  {4.0f, 0.5f, -0.5f}, {0.03125f, -0.5f, 0.5f},
                               {-0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.0f}, {-0.0078125f, 0.0f, 0.0f}};
    const int32_t sizes[][2] = {{4, 4}, {5, 4}, {4, 7}, {7, 5}, {8, 4}, {17, 9}, {40, 9}};
    std::mt19937 random = kernel_check::seededRandom();
    for (const auto& size : sizes) {
        for (const auto& p : params) {
            const Geometry g{size[0], size[1], size[0] * format().bytesPerPixel};
            CompactRun run(format(), g, GuardedBuffer::Guard::After);
            run.src.randomise(random);
            std::memset(run.map.data(), 0, run.map.size());
            const bool fits = p[0] > 0
                ? computeArctanMap(g.width, g.height, p[0], p[1], p[2], run.entry())
                : computeCubicMap(g.width, g.height, -p[0], p[1], p[2], run.entry());
            ASSERT_TRUE(fits) << g.width << "x" << g.height << " factor " << p[0];
            std::memset(run.dst.data(), 0xAA, run.dst.size());
            const std::vector<uint8_t> before = run.dst.bytes();
            const std::vector<uint8_t> want = compactDestination(run, form(), before, GuardedBuffer::Guard::After);
            run.run(form());  // a stray read faults on the guard page
            ASSERT_EQ(run.dst.difference(run.dst.bytes(), want), "");
        }
    }
}

TEST(CompactRemapTable, RowsAreWellFormedAndMatchThe16ByteTable)
{
    kernel_check::expectWellFormed(compactRemapFormats);
    for (size_t f = 0; f < 4; ++f) {
        EXPECT_EQ(compactRemapFormats[f].fourcc, remapFormats[f].fourcc);
        EXPECT_EQ(compactRemapFormats[f].bytesPerPixel, remapFormats[f].bytesPerPixel);
    }
}

// The compact family's dispatch: AVX-512 where the mask has F and BW (Y16) and VBMI too
// (the byte formats), AVX2 for every format where it has that, SSSE3 for RGB, the plain
// form otherwise; remapFrame runs the form the mask selects.
TEST(CompactRemapDispatch, TheFeatureBitsSelectTheForm)
{
    const uint32_t avx2 = 0x37F, avx512 = avx2 | CPU_AVX512F | CPU_AVX512BW | CPU_AVX512VL;
    const struct {
        uint32_t mask;
        const char* rgbForm;
        const char* y16Form;
        const char* y800Form;
    } cases[] = {
        {0, "plain", "plain", "plain"},
        {CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3, "plain", "plain", "plain"},
        {CPU_SSSE3 | CPU_SSE41 | CPU_SSE42 | CPU_AVX, "ssse3", "plain", "plain"},
        {CPU_AVX2, "plain", "avx2", "avx2"},  // no such processor: the RGB forms need SSSE3 too
        {avx2, "avx2", "avx2", "avx2"},
        {avx2 | CPU_AVX512F, "avx2", "avx2", "avx2"},
        {avx512, "avx2", "avx512", "avx2"},
        {avx512 | CPU_AVX512VBMI, "avx512", "avx512", "avx512"},
        {~0u, "avx512", "avx512", "avx512"},
    };
    for (const CompactRemapFormat& format : compactRemapFormats) {
        for (const auto& c : cases) {
            const char* want = format.bytesPerPixel >= 3 ? c.rgbForm : format.bytesPerPixel == 2 ? c.y16Form : c.y800Form;
            EXPECT_STREQ(formFor(format.forms, c.mask).isa, want) << format.name << " mask 0x" << std::hex << c.mask;
        }
    }
    // RGB32's fourth byte shows whether the plain form ran.
    const CompactRemapFormat& rgb32 = *formatOf(compactRemapFormats, FOURCC_RGB4);
    const Geometry g{9, 6, 36};
    std::mt19937 random(7);
    for (uint32_t mask : {0u, 0x17Fu, ~0u}) {
        const CompactRemapForm& chosen = formFor(rgb32.forms, mask);
        if (!runsOn(chosen, kernel_check::processorFeatures())) continue;
        CompactRun direct(rgb32, g, GuardedBuffer::Guard::After), dispatched(rgb32, g, GuardedBuffer::Guard::After);
        fillRandom(direct, random, true);
        std::memcpy(dispatched.src.data(), direct.src.data(), direct.src.size());
        std::memcpy(dispatched.map.data(), direct.map.data(), direct.map.size());
        std::memset(direct.dst.data(), 0xAA, direct.dst.size());
        std::memset(dispatched.dst.data(), 0xAA, dispatched.dst.size());
        direct.run(chosen);
        remapFrame(dispatched.dst.desc(), dispatched.src.desc(), dispatched.entry(), mask);
        EXPECT_EQ(dispatched.dst.bytes(), direct.dst.bytes()) << "mask 0x" << std::hex << mask;
        EXPECT_EQ(direct.dst.data()[3] == 0xAA, !chosen.writesFourthByte) << chosen.isa;
    }
}

}  // namespace
