// Formats from subtypes, FourCC tags, processor features, and the frame checks both
// filters make before a kernel runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/cpu_features.h"
#include "framework/frame_format.h"
#include "framework/frame_processing.h"
#include "support/fake_frame.h"

using namespace optifix;

namespace {

// The standard FourCC subtype {FourCC-0000-0010-8000-00AA00389B71} of four characters,
// and the DirectShow RGB subtypes {E436EB7x-524F-11CE-9F53-0020AF0BA770}.
GUID fourccSubtype(const char (&code)[5])
{
    // The first character lands in the lowest byte: "Y800" gives 0x30303859. Going through uint8_t
    // keeps a character above 0x7F from being sign-extended into the higher bytes. The parameter's
    // array type demands exactly four characters, so shorter codes are padded with blanks.
    const uint32_t data1 = uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
                           uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
    return GUID{data1, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
GUID rgbSubtype(uint32_t data1)
{
    return GUID{data1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}

// A tag's characters: its bytes in little-endian order.
std::string characters(uint32_t tag)
{
    return {char(tag & 0xFF), char(tag >> 8 & 0xFF), char(tag >> 16 & 0xFF), char(tag >> 24)};
}

// The tag each subtype gets, and which subtypes the filters hand to a kernel: with the
// host's bits per pixel as the stride of tightly packed rows (641 pixels: no alignment).
TEST(FrameFormat, TheTagAndAcceptanceOfEachSubtype)
{
    GUID y800WithAnotherTail = fourccSubtype("Y800");
    // One changed bit in the last byte shows that the whole GUID is compared and not just the
    // FourCC in Data1.
    y800WithAnotherTail.Data4[7] ^= 1;
    // Unrecognised subtypes also get the tag RGB4, so the tag alone does not tell whether a frame
    // is accepted; a bytesPerPixel of 0 marks those that must be refused.
    const struct {
        const char* what;
        GUID subtype;
        const char* tag;
        int32_t bytesPerPixel;  // 0: refused
    } cases[] = {
        {"RGB32", rgbSubtype(0xE436EB7E), "RGB4", 4},
        {"RGB24", rgbSubtype(0xE436EB7D), "RGB3", 3},
        {"Y800", fourccSubtype("Y800"), "Y800", 1},
        {"Y8", fourccSubtype("Y8  "), "Y800", 1},
        {"Y16", fourccSubtype("Y16 "), "Y16 ", 2},
        {"RGB565", rgbSubtype(0xE436EB7B), "RGB4", 0},
        {"RGB555", rgbSubtype(0xE436EB7C), "RGB4", 0},
        {"RGB8", rgbSubtype(0xE436EB7A), "RGB4", 0},
        {"UYVY", fourccSubtype("UYVY"), "RGB4", 0},
        {"YGB1", fourccSubtype("YGB1"), "RGB4", 0},
        {"YGB0", fourccSubtype("YGB0"), "RGB4", 0},
        {"BY8", fourccSubtype("BY8 "), "RGB4", 0},
        {"RGB6", fourccSubtype("RGB6"), "RGB4", 0},
        {"no subtype", GUID{}, "RGB4", 0},
        {"unknown RGB", rgbSubtype(0xE436EB7F), "RGB4", 0},
        {"Y800 with another tail", y800WithAnotherTail, "RGB4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(characters(fourccOf(frameFormatOf(c.subtype))), c.tag);
        // At three bytes per pixel a row takes 1923 bytes, so rounding rows up to a multiple of
        // four would give 1924 and fail. Height 4 is the smallest that passes the minimum of 4
        // given to describeFrames.
        const int32_t width = 641, height = 4;
        // Refused subtypes get four bytes per pixel, so that the subtype and not a short buffer is
        // the reason for the refusal.
        FakeFrame src = FakeFrame::packed(c.subtype, width, height, c.bytesPerPixel ? c.bytesPerPixel : 4);
        FakeFrame dst = FakeFrame::packed(c.subtype, width, height, c.bytesPerPixel ? c.bytesPerPixel : 4);
        ImageDesc source{}, destination{};
        const bool accepted = describeFrames(src, dst, 4, source, destination);
        ASSERT_EQ(accepted, c.bytesPerPixel != 0);
        if (!accepted) continue;
        EXPECT_EQ(characters(source.fourcc), c.tag);
        EXPECT_EQ(source.stride, width * c.bytesPerPixel);
        EXPECT_EQ(source.data, src.data());
        EXPECT_EQ(destination.fourcc, source.fourcc);
        EXPECT_EQ(destination.width, width);
        EXPECT_EQ(destination.height, height);
        EXPECT_EQ(destination.stride, source.stride);
        EXPECT_EQ(destination.data, dst.data());
    }
}

// Registers of CPUID leaves 1 and 7 and XCR0 for a fake processor.
struct FakeProcessor {
    uint32_t leaf1Ecx, leaf1Edx, leaf7Ebx;
    uint64_t xcr0;
    uint32_t leaf7Ecx;
};
// The fake functions take no argument that could carry a test's state, so they read the processor
// from here and count their calls beside it.
FakeProcessor fake;
int xgetbvCalls = 0;

void fakeCpuid(uint32_t leaf, uint32_t, uint32_t r[4])
{
    r[0] = r[1] = r[2] = r[3] = 0;
    if (leaf == 1) {
        r[2] = fake.leaf1Ecx;
        r[3] = fake.leaf1Edx;
    } else if (leaf == 7) {
        r[1] = fake.leaf7Ebx;
        r[2] = fake.leaf7Ecx;
    }
}
uint64_t fakeXgetbv()
{
    ++xgetbvCalls;
    return fake.xcr0;
}

TEST(CpuFeatures, MaskFromTheProcessorAndTheOperatingSystem)
{
    const uint32_t mmxSseSse2 = (1u << 23) | (1u << 25) | (1u << 26);
    const uint32_t sse3ToSse42 = 1u | (1u << 9) | (1u << 19) | (1u << 20);
    const uint32_t osxsaveAvx = (1u << 27) | (1u << 28);
    const uint32_t avx512FBwVl = (1u << 16) | (1u << 30) | (1u << 31), vbmi = 1u << 1;
    const struct {
        FakeProcessor processor;
        uint32_t mask;
        int xgetbvCalls;
    } cases[] = {
        {{sse3ToSse42 | osxsaveAvx, mmxSseSse2, 1u << 5, 0x7, 0}, 0x37F, 1},  // everything to AVX2, enabled
        {{sse3ToSse42 | osxsaveAvx, mmxSseSse2, (1u << 5) | avx512FBwVl, 0xE7, vbmi}, 0x3F7F, 1},  // AVX-512 too
        {{sse3ToSse42 | osxsaveAvx, mmxSseSse2, (1u << 5) | (1u << 16), 0xE7, 0}, 0x77F, 1},  // AVX-512F alone
        // The opmask or upper ZMM state not enabled: no AVX-512.
        {{sse3ToSse42 | osxsaveAvx, mmxSseSse2, (1u << 5) | avx512FBwVl, 0x67, vbmi}, 0x37F, 1},
        {{sse3ToSse42 | osxsaveAvx, mmxSseSse2, (1u << 5) | avx512FBwVl, 0xC7, vbmi}, 0x37F, 1},
        {{sse3ToSse42 | osxsaveAvx, mmxSseSse2, avx512FBwVl, 0xE3, vbmi}, 0x7F, 1},  // nor without YMM state
        {{sse3ToSse42 | osxsaveAvx, mmxSseSse2, 1u << 5, 0x3, 0}, 0x7F, 1},   // YMM state not enabled
        {{sse3ToSse42 | osxsaveAvx, mmxSseSse2, 0, 0x7, 0}, 0x17F, 1},        // AVX without AVX2
        {{sse3ToSse42 | (1u << 28), mmxSseSse2, 1u << 5, 0x7, 0}, 0x7F, 0},   // no OSXSAVE: no XGETBV
        {{1u, mmxSseSse2, 0, 0, 0}, 0x0F, 0},                                 // SSE3 without SSSE3
        {{0, 0, 0, 0, 0}, 0, 0},
    };
    const CpuProbe probe = {fakeCpuid, fakeXgetbv};
    for (const auto& c : cases) {
        fake = c.processor;
        xgetbvCalls = 0;
        EXPECT_EQ(computeCpuFeatures(probe), c.mask);
        EXPECT_EQ(xgetbvCalls, c.xgetbvCalls);
    }
}

TEST(CpuFeatures, CachedAndMaskableForTests)
{
    const uint32_t detected = getCpuFeatures();
    EXPECT_EQ(getCpuFeatures(), detected);
    EXPECT_TRUE(detected & CPU_SSE2);  // the baseline of every build
    setCpuFeaturesMask(CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3);
    // Later instruction sets take higher bits, so a mask without them is the smaller number.
    EXPECT_LT(getCpuFeatures(), CPU_SSSE3_OR_LATER);
    // The setting lasts beyond this test, so it has to be lifted. All ones restores the detected
    // value, since the mask can take features away but not add them.
    setCpuFeaturesMask(~0u);
    EXPECT_EQ(getCpuFeatures(), detected);
}

// Under an emulated processor (scripts/test.sh runs the suites with qemu -cpu), the
// mask must be the emulated processor's: that is what makes those runs real dispatch.
TEST(CpuFeatures, MatchesTheEmulatedProcessor)
{
    const char* expected = std::getenv("OPTIFIX_EXPECTED_CPU");
    if (!expected) GTEST_SKIP() << "not under an emulated processor";
    const uint32_t mask = getCpuFeatures();
    const std::string level = expected;
    if (level == "sse2") {
        EXPECT_LT(mask, CPU_SSSE3_OR_LATER);
        EXPECT_TRUE(mask & CPU_SSE2);
    } else if (level == "ssse3") {
        EXPECT_TRUE(mask & CPU_SSSE3);
        EXPECT_FALSE(mask & CPU_SSE41);
    } else if (level == "sse41") {
        EXPECT_TRUE(mask & CPU_SSE41);
        EXPECT_FALSE(mask & CPU_AVX);
    } else if (level == "avx2") {
        EXPECT_TRUE(mask & CPU_AVX2);
    } else {
        FAIL() << "unknown level " << level;
    }
}

TEST(FrameProcessing, RefusesFramesNoKernelCouldAddressSafely)
{
    struct Case {
        const char* what;
        GUID subtype;
        int32_t width, height;
        uintptr_t srcBytes, dstBytes;
    };
    const Case cases[] = {
        {"narrow", MEDIASUBTYPE_RGB24, 3, 16, 144, 144},
        {"low", MEDIASUBTYPE_RGB24, 16, 3, 144, 144},
        {"negative", MEDIASUBTYPE_Y800, -16, 16, 256, 256},
        {"empty", MEDIASUBTYPE_Y16, 16, 0, 0, 0},
        {"small source", MEDIASUBTYPE_RGB32, 16, 16, 1023, 1024},
        {"small destination", MEDIASUBTYPE_Y16, 16, 16, 512, 511},
        {"pixels over 32 bits", MEDIASUBTYPE_Y800, 65536, 32768, 0, 0},
        {"bytes over 32 bits", MEDIASUBTYPE_RGB32, 32768, 16384, 0, 0},
        {"sides of 2^31 - 1", MEDIASUBTYPE_RGB24, 2147483647, 2147483647, 0, 0},
    };
    for (const Case& c : cases) {
        FakeFrame src(c.subtype, c.width, c.height, c.srcBytes);
        FakeFrame dst(c.subtype, c.width, c.height, c.dstBytes);
        ImageDesc source{}, destination{};
        EXPECT_FALSE(describeFrames(src, dst, 4, source, destination)) << c.what;
    }
}

TEST(FrameProcessing, CopiesNoMoreThanEitherBufferHolds)
{
    FakeFrame src = FakeFrame::packed(MEDIASUBTYPE_Y800, 4, 4, 1);
    for (size_t i = 0; i < 16; ++i) src.pixels()[i] = uint8_t(i + 1);
    FakeFrame dst(MEDIASUBTYPE_Y800, 4, 5, 20);
    src.type().bufferSize = 12;  // the source states fewer bytes than the destination
    ASSERT_TRUE(copyFrame(src, dst));
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(dst.pixels()[i], i < 12 ? i + 1 : 0) << i;
    // A source that states no size holds its frame, and no more.
    src.type().bufferSize = 0;
    dst.pixels().assign(20, 0);
    ASSERT_TRUE(copyFrame(src, dst));
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(dst.pixels()[i], i < 16 ? i + 1 : 0) << i;
    FakeFrame none(MEDIASUBTYPE_Y800, 4, 4, 16, false);
    EXPECT_FALSE(copyFrame(src, none));
    EXPECT_FALSE(copyFrame(none, dst));
}

}  // namespace
