#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/processor.h"
#include "filters/distortion/distortion_map.h"
#include "filters/distortion/remap_kernels.h"
#include "framework/cpu_features.h"
#include "framework/frame_format.h"

using namespace optifix;

namespace {

using optifix::ImageDesc;

enum class Kernel { Y800, Y16, Rgb24, Rgb32, Rgb24Ssse3, Rgb32Ssse3 };

struct KernelInfo {
    Kernel kernel;
    const char* name;
    uint32_t fourcc;
    int bytesPerPixel;
    bool ssse3;
};

const KernelInfo kKernels[] = {
    {Kernel::Y800, "remapY800", optifix::FOURCC_Y800, 1, false},
    {Kernel::Y16, "remapY16", optifix::FOURCC_Y16, 2, false},
    {Kernel::Rgb24, "remapRgb24", optifix::FOURCC_RGB3, 3, false},
    {Kernel::Rgb32, "remapRgb32", optifix::FOURCC_RGB4, 4, false},
    {Kernel::Rgb24Ssse3, "remapRgb24Ssse3", optifix::FOURCC_RGB3, 3, true},
    {Kernel::Rgb32Ssse3, "remapRgb32Ssse3", optifix::FOURCC_RGB4, 4, true},
};

const KernelInfo& infoOf(Kernel kernel)
{
    return kKernels[static_cast<int>(kernel)];
}

void run(Kernel kernel, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
         int32_t stride, const RemapSource* sources, const RemapWeights* weights)
{
    const uint32_t fourcc = infoOf(kernel).fourcc;
    ImageDesc srcDesc{fourcc, width, height, stride, const_cast<uint8_t*>(src)};
    ImageDesc dstDesc{fourcc, width, height, stride, dst};
    switch (kernel) {
    case Kernel::Y800: remapY800(dstDesc, srcDesc, sources, weights); break;
    case Kernel::Y16: remapY16(dstDesc, srcDesc, sources, weights); break;
    case Kernel::Rgb24: remapRgb24(src, dst, width, height, stride, sources, weights); break;
    case Kernel::Rgb32: remapRgb32(src, dst, width, height, stride, sources, weights); break;
    case Kernel::Rgb24Ssse3: remapRgb24Ssse3(src, dst, width, height, stride, sources, weights); break;
    case Kernel::Rgb32Ssse3: remapRgb32Ssse3(src, dst, width, height, stride, sources, weights); break;
    }
}

// ---- one pixel as the rules define it, in exact integer arithmetic --------------------
//
// Bits 8 and up of the exact sum are those of any evaluation that keeps at least as many
// low bits, so the exact sum is the reference for every weight.

int64_t sampleAt(const KernelInfo& k, const uint8_t* src, int32_t stride, int32_t x, int32_t y,
                 int channel)
{
    const uint8_t* p = src + ptrdiff_t(y) * stride + ptrdiff_t(x) * k.bytesPerPixel;
    if (k.kernel == Kernel::Y16) return p[0] | (p[1] << 8);
    return p[channel];
}

// The value of one channel: plain kernels use the weights sign-extended, SSSE3 kernels
// the low byte of each weight.
uint32_t expectedChannel(const KernelInfo& k, const uint8_t* src, int32_t stride,
                         const RemapSource& s, const RemapWeights& w, int channel)
{
    int64_t wx0 = w.wx0, wx1 = w.wx1, wy0 = w.wy0, wy1 = w.wy1;
    if (k.ssse3) {
        wx0 &= 0xFF;
        wx1 &= 0xFF;
        wy0 &= 0xFF;
        wy1 &= 0xFF;
    }
    int64_t sum = (sampleAt(k, src, stride, s.x, s.y, channel) * wx0 +
                   sampleAt(k, src, stride, s.x + 1, s.y, channel) * wx1) * wy0 +
                  (sampleAt(k, src, stride, s.x, s.y + 1, channel) * wx0 +
                   sampleAt(k, src, stride, s.x + 1, s.y + 1, channel) * wx1) * wy1;
    const int64_t floorDiv = sum >= 0 ? sum / 256 : -((-sum + 255) / 256);
    return static_cast<uint32_t>(floorDiv & (k.kernel == Kernel::Y16 ? 0xFFFF : 0xFF));
}

// ---- frames and maps in guarded buffers ---------------------------------------------

struct Geometry {
    int32_t width, height, stride;
};

size_t frameBytes(const Geometry& g, int bytesPerPixel)
{
    if (g.width <= 0 || g.height <= 0) return 0;
    return size_t(g.height - 1) * size_t(g.stride) + size_t(g.width) * size_t(bytesPerPixel);
}

const uint8_t kFill = 0xAA;

struct KernelRun {
    Geometry g;
    const KernelInfo& k;
    std::unique_ptr<GuardedBuffer> src, dst, sources, weights;

    KernelRun(const Geometry& geometry, const KernelInfo& kernel, GuardedBuffer::Guard guard)
        : g(geometry), k(kernel)
    {
        const size_t bytes = frameBytes(g, k.bytesPerPixel);
        const size_t entries = g.width > 0 && g.height > 0 ? size_t(g.width) * size_t(g.height) : 0;
        src.reset(new GuardedBuffer(bytes, guard));
        dst.reset(new GuardedBuffer(bytes, guard));
        sources.reset(new GuardedBuffer(entries * sizeof(RemapSource), guard));
        weights.reset(new GuardedBuffer(entries * sizeof(RemapWeights), guard));
        std::memset(dst->data(), kFill, bytes);
    }
    RemapSource* sourceMap() const { return sources->as<RemapSource>(); }
    RemapWeights* weightMap() const { return weights->as<RemapWeights>(); }
    size_t entries() const { return sources->size() / sizeof(RemapSource); }
    void runKernel(Kernel kernel) const
    {
        run(kernel, src->data(), dst->data(), g.width, g.height, g.stride, sourceMap(), weightMap());
    }
};

// Dialog: what maps of the dialog ranges hold (0 ... 16, pairs summing to 16). Clamped:
// as maps with source points left of column 0 or above line 0, pairs still summing to
// 16 but one weight 17 ... 31 and the other negative, on either axis. Byte: any value
// 0 ... 255. Any: any 16-bit value.
enum class Weights { Dialog, Clamped, Byte, Any };

void fillRandom(const KernelRun& s, std::mt19937& random, Weights mode)
{
    for (size_t i = 0; i < s.src->size(); ++i) s.src->data()[i] = static_cast<uint8_t>(random());
    std::uniform_int_distribution<int32_t> column(0, s.g.width - 3), line(0, s.g.height - 2);
    std::uniform_int_distribution<int32_t> sixteenths(0, 16), byte(0, 255), any(-32768, 32767);
    for (size_t e = 0; e < s.entries(); ++e) {
        s.sourceMap()[e] = {column(random), line(random)};
        RemapWeights& w = s.weightMap()[e];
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
    s.sourceMap()[0] = {s.g.width - 3, s.g.height - 2};
    s.sourceMap()[s.entries() - 1] = {s.g.width - 3, s.g.height - 2};
}

// Every written channel as the rules give it, every other destination byte untouched.
void expectRemapped(const KernelRun& s, const char* what)
{
    const KernelInfo& k = s.k;
    const int channels = k.kernel == Kernel::Rgb24 || k.kernel == Kernel::Rgb24Ssse3 ? 3
                       : k.kernel == Kernel::Rgb32 ? 3
                       : k.kernel == Kernel::Rgb32Ssse3 ? 4 : 1;
    int failures = 0;
    for (int32_t i = 0; i < s.g.height; ++i) {
        const uint8_t* line = s.dst->data() + ptrdiff_t(i) * s.g.stride;
        for (int32_t j = 0; j < s.g.width; ++j) {
            const size_t e = size_t(i) * size_t(s.g.width) + size_t(j);
            const uint8_t* pixel = line + ptrdiff_t(j) * k.bytesPerPixel;
            for (int c = 0; c < channels; ++c) {
                uint32_t expected = expectedChannel(k, s.src->data(), s.g.stride, s.sourceMap()[e],
                                                    s.weightMap()[e], c);
                uint32_t actual = k.kernel == Kernel::Y16 ? uint32_t(pixel[0] | (pixel[1] << 8))
                                                          : pixel[c];
                if (actual != expected && failures++ < 5) {
                    ADD_FAILURE() << what << " " << k.name << " " << s.g.width << "x" << s.g.height
                                  << " stride " << s.g.stride << ": pixel (" << j << ", " << i
                                  << ") channel " << c << " is " << actual << ", expected " << expected;
                }
            }
            if (k.kernel == Kernel::Rgb32 && pixel[3] != kFill && failures++ < 5) {
                ADD_FAILURE() << what << " " << k.name << ": byte 3 of (" << j << ", " << i << ") written";
            }
        }
        if (i + 1 < s.g.height) {
            for (int32_t b = s.g.width * k.bytesPerPixel; b < s.g.stride; ++b) {
                if (line[b] != kFill && failures++ < 5) {
                    ADD_FAILURE() << what << " " << k.name << ": padding byte " << b << " of line " << i
                                  << " written";
                }
            }
        }
    }
}

const GuardedBuffer::Guard kGuards[] = {GuardedBuffer::Guard::After, GuardedBuffer::Guard::Before};

// ---- tests --------------------------------------------------------------------------
//
// Each behaviour is checked for the plain kernels and, in a test of its own that skips
// itself on a processor without SSSE3, for the SSSE3 kernels.

// Random frames and maps over every width from 4 to 17 and some odd sizes, tight and
// padded lines, the guard page behind and in front of every buffer: each kernel gives
// the value of the rules for every pixel and touches nothing else. For weights that fit
// a byte the SSSE3 kernels give the plain kernels' bytes (RGB32: bytes 0 to 2).
void randomFramesMatchTheRules(bool simd)
{
    const uint32_t seed = testSeed();
    SCOPED_TRACE("OPTIFIX_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);

    std::vector<Geometry> sizes;
    for (int32_t w = 4; w <= 17; ++w) sizes.push_back({w, 4 + w % 5, 0});
    for (Geometry g : {Geometry{31, 5, 0}, Geometry{33, 9, 0}, Geometry{641, 7, 0}, Geometry{5, 33, 0}})
        sizes.push_back(g);
    const Weights modes[] = {Weights::Dialog, Weights::Clamped, Weights::Byte, Weights::Any};

    for (const Geometry& size : sizes) {
        for (int padding : {0, 3}) {
            for (Weights mode : modes) {
                for (GuardedBuffer::Guard guard : kGuards) {
                    for (int family = simd ? 1 : 0; family < 3; ++family) {  // grey, RGB24, RGB32
                        const Kernel plain = family == 0 ? (random() & 1 ? Kernel::Y800 : Kernel::Y16)
                                           : family == 1 ? Kernel::Rgb24 : Kernel::Rgb32;
                        const KernelInfo& info = infoOf(plain);
                        Geometry g{size.width, size.height, size.width * info.bytesPerPixel + padding};
                        KernelRun plainRun(g, info, guard);
                        fillRandom(plainRun, random, mode);
                        plainRun.runKernel(plain);
                        if (!simd) {
                            expectRemapped(plainRun, "plain");
                            continue;
                        }

                        const KernelInfo& simdInfo = infoOf(family == 1 ? Kernel::Rgb24Ssse3 : Kernel::Rgb32Ssse3);
                        KernelRun simdRun(g, simdInfo, guard);
                        std::memcpy(simdRun.src->data(), plainRun.src->data(), plainRun.src->size());
                        std::memcpy(simdRun.sources->data(), plainRun.sources->data(), plainRun.sources->size());
                        std::memcpy(simdRun.weights->data(), plainRun.weights->data(), plainRun.weights->size());
                        simdRun.runKernel(simdInfo.kernel);
                        expectRemapped(simdRun, "SSSE3");
                        if (mode == Weights::Any || mode == Weights::Clamped) continue;
                        for (int32_t i = 0; i < g.height; ++i) {
                            for (int32_t j = 0; j < g.width; ++j) {
                                const size_t at = size_t(i) * size_t(g.stride) + size_t(j) * size_t(info.bytesPerPixel);
                                ASSERT_EQ(std::memcmp(plainRun.dst->data() + at, simdRun.dst->data() + at, 3), 0)
                                    << info.name << " and SSSE3 differ at (" << j << ", " << i << ") of "
                                    << g.width << "x" << g.height;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(RemapKernels, RandomFramesMatchTheRules)
{
    randomFramesMatchTheRules(false);
}

TEST(RemapKernelsSsse3, RandomFramesMatchTheRulesAndThePlainKernels)
{
    SKIP_WITHOUT_SSSE3();
    randomFramesMatchTheRules(true);
}

// The stated examples: identity weights copy, averages truncate, full-scale Y16 stays
// full scale, all-zero weights give 0, and the fourth RGB32 byte.
void workedExamples(bool simd)
{
    const Geometry g{6, 5, 0};
    const struct {
        const char* what;
        RemapWeights weights;
        uint8_t sampleAt00, sampleAt10;  // line y and y + 1 alike; 0xFF: keep random
        uint32_t expected;               // 0xFFFFFFFF: the sample at (x, y)
    } cases[] = {
        {"identity", {16, 0, 16, 0}, 0xFF, 0xFF, 0xFFFFFFFFu},
        {"average of 0 and 1 truncates", {8, 8, 8, 8}, 0, 1, 0},
        {"all-zero weights", {0, 0, 0, 0}, 0xFF, 0xFF, 0},
    };
    std::mt19937 random(7);
    for (const KernelInfo& k : kKernels) {
        if (k.ssse3 != simd) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ": " + c.what);
            Geometry geometry{g.width, g.height, g.width * k.bytesPerPixel};
            KernelRun s(geometry, k, GuardedBuffer::Guard::After);
            for (size_t i = 0; i < s.src->size(); ++i) s.src->data()[i] = static_cast<uint8_t>(random());
            if (c.sampleAt00 != 0xFF) {
                // Columns 2 and 3 of lines 1 and 2, every channel alike.
                for (int line = 1; line <= 2; ++line) {
                    uint8_t* p = s.src->data() + line * geometry.stride + 2 * k.bytesPerPixel;
                    std::memset(p, 0, size_t(2 * k.bytesPerPixel));
                    const int sampleBytes = k.kernel == Kernel::Y16 ? 1 : k.bytesPerPixel;
                    for (int b = 0; b < sampleBytes; ++b) {
                        p[b] = c.sampleAt00;
                        p[k.bytesPerPixel + b] = c.sampleAt10;
                    }
                }
            }
            for (size_t e = 0; e < s.entries(); ++e) {
                s.sourceMap()[e] = {2, 1};
                s.weightMap()[e] = c.weights;
            }
            s.runKernel(k.kernel);
            const uint8_t* origin = s.src->data() + geometry.stride + 2 * k.bytesPerPixel;
            const int channels = k.kernel == Kernel::Rgb32 ? 3 : k.kernel == Kernel::Y16 ? 1 : k.bytesPerPixel;
            for (int32_t i = 0; i < g.height; ++i) {
                for (int32_t j = 0; j < g.width; ++j) {
                    const uint8_t* out = s.dst->data() + i * geometry.stride + j * k.bytesPerPixel;
                    for (int ch = 0; ch < channels; ++ch) {
                        uint32_t actual = k.kernel == Kernel::Y16 ? uint32_t(out[0] | out[1] << 8) : out[ch];
                        uint32_t expected = c.expected != 0xFFFFFFFFu ? c.expected
                                          : k.kernel == Kernel::Y16 ? uint32_t(origin[0] | origin[1] << 8)
                                                                    : origin[ch];
                        ASSERT_EQ(actual, expected) << "pixel (" << j << ", " << i << ") channel " << ch;
                    }
                    if (k.kernel == Kernel::Rgb32) {
                        ASSERT_EQ(out[3], kFill);
                    }
                }
            }
        }
    }

    if (simd) return;
    // Y16 samples of 65535 stay 65535 under any weights that sum to 16 per axis.
    Geometry y16{5, 4, 10};
    KernelRun s(y16, infoOf(Kernel::Y16), GuardedBuffer::Guard::After);
    std::memset(s.src->data(), 0xFF, s.src->size());
    for (size_t e = 0; e < s.entries(); ++e) {
        int16_t wx0 = int16_t(e % 17), wy0 = int16_t((e * 7) % 17);
        s.sourceMap()[e] = {int32_t(e % 3), int32_t(e % 2)};
        s.weightMap()[e] = {wx0, int16_t(16 - wx0), wy0, int16_t(16 - wy0)};
    }
    s.runKernel(Kernel::Y16);
    for (size_t b = 0; b < s.dst->size(); ++b) ASSERT_EQ(s.dst->data()[b], 0xFF) << "byte " << b;
}

TEST(RemapKernels, WorkedExamples)
{
    workedExamples(false);
}

TEST(RemapKernelsSsse3, WorkedExamples)
{
    SKIP_WITHOUT_SSSE3();
    workedExamples(true);
}

// Frames below 4 x 4 pixels, and empty ones, are left alone: nothing read, nothing
// written (the guarded buffers hold less than the kernels would need).
void framesBelowFourByFourAreNotTouched(bool simd)
{
    const Geometry sizes[] = {{1, 1, 0}, {3, 3, 0}, {3, 8, 0}, {8, 3, 0}, {1, 9, 0}, {0, 5, 0},
                              {5, 0, 0}, {-4, 5, 0}, {5, -4, 0}};
    for (const KernelInfo& k : kKernels) {
        if (k.ssse3 != simd) continue;
        for (Geometry g : sizes) {
            g.stride = std::max(g.width, 0) * k.bytesPerPixel;
            KernelRun s(g, k, GuardedBuffer::Guard::After);
            for (size_t e = 0; e < s.entries(); ++e) {
                s.sourceMap()[e] = {0, 0};
                s.weightMap()[e] = {16, 0, 16, 0};
            }
            s.runKernel(k.kernel);
            for (size_t b = 0; b < s.dst->size(); ++b) {
                ASSERT_EQ(s.dst->data()[b], kFill) << k.name << " " << g.width << "x" << g.height;
            }
        }
    }
}

TEST(RemapKernels, FramesBelowFourByFourAreNotTouched)
{
    framesBelowFourByFourAreNotTouched(false);
}

TEST(RemapKernelsSsse3, FramesBelowFourByFourAreNotTouched)
{
    SKIP_WITHOUT_SSSE3();
    framesBelowFourByFourAreNotTouched(true);
}

// Maps computed from absurd parameters (NaN, infinite and huge offsets and factors)
// keep every kernel's reads inside frames of at least 4 x 4 pixels.
void mapsFromAbsurdParametersReadInsideTheFrame(bool simd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float params[][3] = {{4.0f, 0.0f, 0.0f},  {4.0f, 3.0f, -3.0f}, {4.0f, 1e30f, -1e30f},
                               {4.0f, nan, 0.0f},   {nan, 0.0f, 0.0f},   {inf, 0.5f, 0.5f},
                               {1e30f, 0.2f, 0.1f}, {4.0f, -inf, inf},   {-4.0f, 0.0f, 0.0f}};
    const int32_t sizes[][2] = {{4, 4}, {5, 4}, {4, 7}, {7, 5}, {17, 9}};
    for (const auto& size : sizes) {
        for (const auto& p : params) {
            for (int model = 0; model < 2; ++model) {
                for (const KernelInfo& k : kKernels) {
                    if (k.ssse3 != simd) continue;
                    Geometry g{size[0], size[1], size[0] * k.bytesPerPixel};
                    KernelRun s(g, k, GuardedBuffer::Guard::After);
                    std::memset(s.weights->data(), 0, s.weights->size());
                    if (model == 0) {
                        computeArctanMap(g.width, g.height, p[0], p[1], p[2], s.sourceMap(), s.weightMap());
                    } else {
                        computeCubicMap(g.width, g.height, p[0], p[1], p[2], s.sourceMap(), s.weightMap());
                    }
                    s.runKernel(k.kernel);  // a stray read faults on the guard page
                    expectRemapped(s, model == 0 ? "arctan map" : "cubic map");
                }
            }
        }
    }
}

TEST(RemapKernels, MapsFromAbsurdParametersReadInsideTheFrame)
{
    mapsFromAbsurdParametersReadInsideTheFrame(false);
}

TEST(RemapKernelsSsse3, MapsFromAbsurdParametersReadInsideTheFrame)
{
    SKIP_WITHOUT_SSSE3();
    mapsFromAbsurdParametersReadInsideTheFrame(true);
}

// remapFrame picks the kernel by tag and by the feature mask compared with 16.
void remapFrameDispatches(bool simd)
{
    const Geometry g{9, 6, 0};
    // One entry with a negative weight, where the plain and the SSSE3 RGB kernels
    // differ (checked below, so the comparison shows which kernel ran).
    auto prepare = [](const KernelRun& s) {
        for (size_t i = 0; i < s.src->size(); ++i) s.src->data()[i] = static_cast<uint8_t>(i * 37 + 11);
        for (size_t e = 0; e < s.entries(); ++e) {
            s.sourceMap()[e] = {int32_t(e % 5), int32_t(e % 4)};
            s.weightMap()[e] = e == 3 ? RemapWeights{17, -1, 16, 0} : RemapWeights{12, 4, 7, 9};
        }
    };
    const std::vector<uint32_t> masks =
        simd ? std::vector<uint32_t>{optifix::CPU_SSSE3, optifix::CPU_SSE41, optifix::CPU_AVX2, 0x37F}
             : std::vector<uint32_t>{0, optifix::CPU_MMX | optifix::CPU_SSE | optifix::CPU_SSE2 | optifix::CPU_SSE3};
    for (const KernelInfo& k : kKernels) {
        if (k.ssse3) continue;
        Geometry geometry{g.width, g.height, g.width * k.bytesPerPixel};
        const Kernel chosen = !simd ? k.kernel
                            : k.kernel == Kernel::Rgb24 ? Kernel::Rgb24Ssse3
                            : k.kernel == Kernel::Rgb32 ? Kernel::Rgb32Ssse3 : k.kernel;
        KernelRun expected(geometry, infoOf(chosen), GuardedBuffer::Guard::After);
        prepare(expected);
        expected.runKernel(chosen);
        if (chosen != k.kernel) {
            KernelRun other(geometry, k, GuardedBuffer::Guard::After);
            prepare(other);
            other.runKernel(k.kernel);
            ASSERT_NE(std::memcmp(other.dst->data(), expected.dst->data(), other.dst->size()), 0) << k.name;
        }
        for (uint32_t mask : masks) {
            KernelRun s(geometry, k, GuardedBuffer::Guard::After);
            prepare(s);
            ImageDesc src{k.fourcc, geometry.width, geometry.height, geometry.stride, s.src->data()};
            ImageDesc dst{k.fourcc, geometry.width, geometry.height, geometry.stride, s.dst->data()};
            remapFrame(dst, src, s.sourceMap(), s.weightMap(), mask);
            EXPECT_EQ(std::memcmp(s.dst->data(), expected.dst->data(), s.dst->size()), 0)
                << k.name << " with mask 0x" << std::hex << mask;
        }
    }

    // A tag that is none of the four writes nothing.
    KernelRun s(Geometry{8, 8, 32}, infoOf(Kernel::Rgb32), GuardedBuffer::Guard::After);
    prepare(s);
    ImageDesc src{0x32595559u /* "YUY2" */, 8, 8, 32, s.src->data()};
    ImageDesc dst{0x32595559u, 8, 8, 32, s.dst->data()};
    remapFrame(dst, src, s.sourceMap(), s.weightMap(), masks[0]);
    for (size_t b = 0; b < s.dst->size(); ++b) ASSERT_EQ(s.dst->data()[b], kFill);
}

TEST(RemapKernels, RemapFrameDispatchesByTagAndMask)
{
    remapFrameDispatches(false);
}

TEST(RemapKernelsSsse3, RemapFrameDispatchesByTagAndMask)
{
    SKIP_WITHOUT_SSSE3();
    remapFrameDispatches(true);
}

}  // namespace
