// The gain kernels, plain and SSE4.1, and their dispatcher. Every frame lies in guarded
// buffers: the byte after the last pixel, the last gain and the last source byte is an
// inaccessible page, and row padding in the destination must keep its old bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filters/vignetting/gain_kernels.h"
#include "framework/cpu_features.h"
#include "support/guarded_buffer.h"
#include "support/processor.h"

using namespace optifix;

namespace {

using optifix::ImageDesc;

using Kernel = GainKernel;
using Format = GainKernelForms;
const auto& kFormats = gainKernelForms;

// Gains of the contract, often at the values that matter: neutral, doubling, saturating.
int32_t randomGain(std::mt19937& random)
{
    static const int32_t edges[] = {0, 1, 255, 256, 510, 511, 32766, 32767};
    switch (random() % 4) {
    case 0: return edges[random() % 8];
    case 1: return static_cast<int32_t>(random() % 32768);
    default: return 255 + static_cast<int32_t>(random() % 1024);
    }
}

// One frame: source, destination and gains, each ending at a guard page. Rows are
// `stride` bytes apart; the buffers end right after the last row's last pixel.
struct Frame {
    Frame(const Format& f, int32_t w, int32_t h, int32_t padding)
        : format(f), width(w), height(h), stride(f.fourcc == optifix::FOURCC_Y800 ? w : w * f.bytesPerPixel + padding),
          bytes(static_cast<size_t>(h - 1) * stride + static_cast<size_t>(w) * f.bytesPerPixel), src(bytes),
          dst(bytes), gains(static_cast<size_t>(w) * h * sizeof(int32_t))
    {
    }

    void randomise(std::mt19937& random)
    {
        for (size_t i = 0; i < bytes; ++i) src.data()[i] = static_cast<uint8_t>(random());
        for (size_t i = 0; i < bytes; ++i) dst.data()[i] = static_cast<uint8_t>(random());
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) gains.words()[i] = randomGain(random);
    }

    std::vector<uint8_t> destination() const
    {
        return std::vector<uint8_t>(dstBytes(), dstBytes() + bytes);
    }

    // The destination the sample rule gives from `before`; the SSE4.1 form of RGB32 also
    // scales byte 3 of the pixels in its groups of four.
    std::vector<uint8_t> expected(const std::vector<uint8_t>& before, bool sse41Form) const
    {
        std::vector<uint8_t> out = before;
        const int32_t bpp = format.bytesPerPixel;
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t j = 0; j < width; ++j) {
                const size_t at = static_cast<size_t>(r) * stride + static_cast<size_t>(j) * bpp;
                const uint32_t g = static_cast<uint32_t>(gains.words()[static_cast<size_t>(r) * width + j]);
                if (bpp == 2) {
                    uint32_t v = ((src.data()[at] | (src.data()[at + 1] << 8)) * g) >> 8;
                    if (v > 65535) v = 65535;
                    out[at] = static_cast<uint8_t>(v);
                    out[at + 1] = static_cast<uint8_t>(v >> 8);
                    continue;
                }
                const bool byte3 = bpp == 4 && sse41Form && j < width - width % 4;
                const int32_t samples = bpp == 1 ? 1 : (byte3 ? 4 : 3);
                for (int32_t c = 0; c < samples; ++c) {
                    const uint32_t v = (src.data()[at + c] * g) >> 8;
                    out[at + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
                }
            }
        }
        return out;
    }

    void run(Kernel kernel) { kernel(src.data(), dst.data(), width, height, stride, gains.words()); }

    std::string where(size_t byte) const
    {
        std::ostringstream text;
        text << format.name << " " << width << " x " << height << " stride " << stride << ": byte " << byte
             << " (row " << byte / stride << ", column byte " << byte % stride << ")";
        return text.str();
    }

    const uint8_t* dstBytes() const { return dst.data(); }
    bool slackIntact() const { return src.intact() && dst.intact() && gains.intact(); }

    const Format& format;
    int32_t width, height, stride;
    size_t bytes;
    GuardedBuffer src, dst, gains;
};

// "" when equal, else where the first difference is.
std::string difference(const Frame& frame, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    for (size_t i = 0; i < want.size(); ++i) {
        if (got[i] != want[i]) {
            return frame.where(i) + ": got " + std::to_string(got[i]) + ", want " + std::to_string(want[i]);
        }
    }
    return "";
}

// Each test below runs once per form; the SSE4.1 instance is skipped when the processor
// itself (not the test mask) lacks SSE4.1.
class GainKernelForm : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (sse41()) SKIP_WITHOUT_SSE41();
    }
    bool sse41() const { return GetParam(); }
    Kernel kernel(const Format& format) const { return sse41() ? format.sse41 : format.plain; }
};

INSTANTIATE_TEST_SUITE_P(, GainKernelForm, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Sse41" : "Plain"; });

// Both forms against the sample rule on the same random frames (the same seed): every
// format, widths 1 ... 40 (every tail of every form) and a few longer rows, with and
// without row padding. Matching the same expectation, the forms give the same bytes,
// except byte 3 of RGB32 as the contract states.
TEST_P(GainKernelForm, RandomFramesFollowTheSampleRule)
{
    const uint32_t seed = testSeed();
    SCOPED_TRACE("OPTIFIX_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 40; ++w) widths.push_back(w);
    for (int32_t w : {63, 64, 65, 1283}) widths.push_back(w);
    for (const Format& format : kFormats) {
        for (int32_t width : widths) {
            for (int32_t height : {1, 3}) {
                for (int32_t padding : {0, 7}) {
                    if (padding && format.fourcc == optifix::FOURCC_Y800) continue;
                    Frame frame(format, width, height, padding);
                    frame.randomise(random);
                    const std::vector<uint8_t> before = frame.destination();
                    frame.run(kernel(format));
                    ASSERT_EQ(difference(frame, frame.destination(), frame.expected(before, sse41())), "");
                    ASSERT_TRUE(frame.slackIntact());
                }
            }
        }
    }
}

// The sample rule's figures; a width of 21 puts them in the SSE4.1 forms' groups and in
// their tails.
TEST_P(GainKernelForm, SampleRuleExamples)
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
    for (const Format& format : kFormats) {
        const bool words = format.bytesPerPixel == 2;
        const Case* cases = words ? wordCases : byteCases;
        const size_t count = words ? std::size(wordCases) : std::size(byteCases);
        Frame frame(format, width, height, 0);
        const int32_t bpp = format.bytesPerPixel;
        for (int32_t p = 0; p < width * height; ++p) {
            const Case& c = cases[p % count];
            frame.gains.words()[p] = c.gain;
            uint8_t* pixel = frame.src.data() + static_cast<size_t>(p) * bpp;
            for (int32_t b = 0; b < bpp; ++b) pixel[b] = static_cast<uint8_t>(words ? c.sample >> (8 * b) : c.sample);
        }
        std::fill(frame.dst.data(), frame.dst.data() + frame.bytes, uint8_t{0x5A});
        frame.run(kernel(format));
        for (int32_t p = 0; p < width * height; ++p) {
            const Case& c = cases[p % count];
            const uint8_t* pixel = frame.dstBytes() + static_cast<size_t>(p) * bpp;
            const uint32_t got = words ? pixel[0] | (pixel[1] << 8) : pixel[0];
            ASSERT_EQ(got, c.result) << format.name << ": " << c.sample << " x " << c.gain << " at pixel " << p;
            if (bpp >= 3) {
                ASSERT_TRUE(pixel[1] == c.result && pixel[2] == c.result) << format.name << " pixel " << p;
            }
        }
    }
}

TEST_P(GainKernelForm, Rgb32Byte3IsScaledOnlyInTheSse41FormsGroupsOfFour)
{
    const Format& rgb32 = kFormats[3];
    Frame frame(rgb32, 5, 1, 0);
    for (int32_t p = 0; p < 5; ++p) {
        frame.gains.words()[p] = 510;
        for (int32_t b = 0; b < 4; ++b) frame.src.data()[4 * p + b] = 100;
    }
    std::fill(frame.dst.data(), frame.dst.data() + frame.bytes, uint8_t{7});
    frame.run(kernel(rgb32));
    for (int32_t p = 0; p < 5; ++p) {
        const uint8_t* pixel = frame.dstBytes() + 4 * p;
        EXPECT_EQ(pixel[0], 199);
        EXPECT_EQ(pixel[2], 199);
        EXPECT_EQ(pixel[3], sse41() && p < 4 ? 199 : 7) << "pixel " << p;
    }
}

TEST_P(GainKernelForm, EmptyFramesWriteNothing)
{
    const int32_t sizes[][2] = {{0, 3}, {3, 0}, {-1, 3}, {3, -2}, {INT32_MIN, 1}, {1, INT32_MIN}};
    GuardedBuffer src(64), dst(64), gains(0);
    std::fill(dst.data(), dst.data() + 64, uint8_t{0x3C});
    for (const Format& format : kFormats) {
        for (const auto& size : sizes) {
            kernel(format)(src.data(), dst.data(), size[0], size[1], 16, gains.words());
            for (size_t i = 0; i < 64; ++i) ASSERT_EQ(dst.data()[i], 0x3C) << format.name << " " << size[0] << " x " << size[1];
        }
    }
}

ImageDesc describe(const Frame& frame, uint8_t* data)
{
    return ImageDesc{frame.format.fourcc, frame.width, frame.height, frame.stride, data};
}

// applyGain picks the kernel by the destination's FourCC and takes the geometry from the
// source: the destination record here carries none.
TEST(ApplyGain, PicksTheKernelOfTheFourcc)
{
    std::mt19937 random(testSeed() + 1);
    for (const Format& format : kFormats) {
        Frame frame(format, 19, 4, format.fourcc == optifix::FOURCC_Y800 ? 0 : 3);
        frame.randomise(random);
        const std::vector<uint8_t> before = frame.destination();
        const ImageDesc dst{format.fourcc, 0, 0, 0, frame.dst.data()};
        applyGain(dst, describe(frame, frame.src.data()), frame.gains.words(), optifix::CPU_SSE2 | optifix::CPU_SSSE3);
        EXPECT_EQ(difference(frame, frame.destination(), frame.expected(before, false)), "");
    }
}

TEST(ApplyGain, OtherFourccsWriteNothing)
{
    std::mt19937 random(testSeed() + 2);
    Frame frame(kFormats[3], 16, 2, 0);
    frame.randomise(random);
    const std::vector<uint8_t> before = frame.destination();
    for (uint32_t fourcc : {0u, 0x59565955u /* UYVY */, optifix::FOURCC_RGB4 + 1}) {
        ImageDesc src = describe(frame, frame.src.data()), dst = describe(frame, frame.dst.data());
        src.fourcc = dst.fourcc = fourcc;
        applyGain(dst, src, frame.gains.words(), ~0u);
        EXPECT_EQ(frame.destination(), before) << std::hex << fourcc;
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
    const Case cases[] = {{optifix::FOURCC_RGB4, width * 2}, {optifix::FOURCC_RGB3, width * 2},
                          {optifix::FOURCC_Y16, width}, {optifix::FOURCC_RGB4, 0}, {optifix::FOURCC_RGB4, -width * 4}};
    for (const Case& c : cases) {
        const size_t bytes = static_cast<size_t>(height) * (c.stride > 0 ? c.stride : 1);
        GuardedBuffer src(bytes), dst(bytes), gains(static_cast<size_t>(width) * height * sizeof(int32_t));
        std::fill(dst.data(), dst.data() + bytes, uint8_t{0x11});
        std::fill(gains.words(), gains.words() + width * height, 510);
        for (uint32_t features : {0u, ~0u}) {
            if (features && !processorHasSse41()) continue;
            const ImageDesc s{c.fourcc, width, height, c.stride, src.data()};
            const ImageDesc d{c.fourcc, width, height, c.stride, dst.data()};
            applyGain(d, s, gains.words(), features);
            for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(dst.data()[i], 0x11) << "stride " << c.stride;
        }
    }
}

// Byte 3 of RGB32 shows which form ran: only the SSE4.1 form scales it.
bool sse41FormRan(uint32_t* features)
{
    Frame frame(kFormats[3], 8, 1, 0);
    std::fill(frame.src.data(), frame.src.data() + frame.bytes, uint8_t{100});
    std::fill(frame.dst.data(), frame.dst.data() + frame.bytes, uint8_t{7});
    std::fill(frame.gains.words(), frame.gains.words() + 8, 510);
    const ImageDesc src = describe(frame, frame.src.data()), dst = describe(frame, frame.dst.data());
    if (features) {
        applyGain(dst, src, frame.gains.words(), *features);
    } else {
        applyGain(dst, src, frame.gains.words());
    }
    EXPECT_EQ(frame.dstBytes()[0], 199);
    return frame.dstBytes()[3] == 199;
}

TEST(ApplyGain, FeatureMaskChoosesTheForm)
{
    uint32_t withoutSse41 = optifix::CPU_MMX | optifix::CPU_SSE | optifix::CPU_SSE2 | optifix::CPU_SSE3 | optifix::CPU_SSSE3 |
                            optifix::CPU_SSE42 | optifix::CPU_AVX | optifix::CPU_AVX2;
    EXPECT_FALSE(sse41FormRan(&withoutSse41));
    SKIP_WITHOUT_SSE41();
    uint32_t sse41Only = optifix::CPU_SSE41;
    EXPECT_TRUE(sse41FormRan(&sse41Only));
}

// Without a mask the processor decides (under qemu -cpu Conroe or qemu64 the plain form
// must run); the test mask of getCpuFeatures can only take SSE4.1 away.
TEST(ApplyGain, DefaultFollowsTheProcessor)
{
    EXPECT_EQ(sse41FormRan(nullptr), processorHasSse41());
    std::printf("[   INFO   ] processor %s SSE4.1: %s form ran\n", processorHasSse41() ? "has" : "lacks",
                sse41FormRan(nullptr) ? "SSE4.1" : "plain");
    optifix::setCpuFeaturesMask(~uint32_t{optifix::CPU_SSE41});
    EXPECT_FALSE(sse41FormRan(nullptr));
    optifix::setCpuFeaturesMask(~0u);
}

}  // namespace
