// The precision of the plug-in file's table computations, observed on the file itself:
// the 32-bit file evaluates arctangents in double precision as the C runtime's atan does
// and rounds to float, the 64-bit file as the runtime's single-precision atanf does, both
// four at a time where that reproduces the runtime; the 64-bit file's power table calls
// the runtime's powf. The test loads the file, routes those imports through counters and
// drives the filters through their tables; the frames must also equal what the file's
// policy computes here, and differ from the other policy's where the runtime tells them
// apart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/distortion/distortion_map.h"
#include "filters/distortion/remap_kernels.h"
#include "framework/cpu_features.h"
#include "framework/frame_format.h"
#include "framework/host_names.h"
#include "support/fake_frame.h"
#include "support/x87_precision.h"

using namespace optifix;

namespace {

#if defined(__i386__)
using FilePolicy = optifix::DoublePrecisionMath;
using OtherPolicy = optifix::SinglePrecisionMath;
#else
using FilePolicy = optifix::SinglePrecisionMath;
using OtherPolicy = optifix::DoublePrecisionMath;
#endif

// ---- Counting a module's imports ----------------------------------------------------

// Points the module's import of `function` from `dll` at `replacement`; returns the
// function it pointed at, or null when the module does not import it.
void* replaceImport(HMODULE module, const char* dll, const char* function, void* replacement)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

double (*realAtan)(double);
float (*realAtanf)(float);
float (*realPowf)(float, float);
// Atomic: the map calls them on the worker threads too.
std::atomic<int> atanCalls, atanfCalls, powfCalls;

double countingAtan(double x) { return ++atanCalls, realAtan(x); }
float countingAtanf(float x) { return ++atanfCalls, realAtanf(x); }
float countingPowf(float base, float exponent) { return ++powfCalls, realPowf(base, exponent); }

// ---- The plug-in file, driven through its tables ---------------------------------------

class PluginFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module_ = LoadLibraryA(OPTIFIX_PLUGIN_FILE);
        if (!module_) return;
        realAtan = reinterpret_cast<double (*)(double)>(
            replaceImport(module_, "msvcrt.dll", "atan", reinterpret_cast<void*>(countingAtan)));
        realAtanf = reinterpret_cast<float (*)(float)>(
            replaceImport(module_, "msvcrt.dll", "atanf", reinterpret_cast<void*>(countingAtanf)));
        realPowf = reinterpret_cast<float (*)(float, float)>(
            replaceImport(module_, "msvcrt.dll", "powf", reinterpret_cast<void*>(countingPowf)));
    }
    // The file stays loaded: the factory and the power table live until the process ends.

    void SetUp() override
    {
        ASSERT_NE(module_, nullptr) << "cannot load " << OPTIFIX_PLUGIN_FILE;
        // Through void (*)(): the one function-pointer type every other converts from quietly.
        auto getFilterFactory = reinterpret_cast<Vcap::IFilterFactory* (*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, "getFilterFactory")));
        ASSERT_NE(getFilterFactory, nullptr);
        factory_ = getFilterFactory();
        atanCalls = atanfCalls = powfCalls = 0;
    }

    // The filter listed under the English display name (Wine's default language).
    Vcap::IFrameFilter* create(const wchar_t* displayName) { return factory_->createFilter(displayName); }

    static HMODULE module_;
    Vcap::IFilterFactory* factory_ = nullptr;
};
HMODULE PluginFile::module_ = nullptr;

// A grey frame whose neighbouring pixels all differ, so that another map entry shows.
FakeFrame greyFrame(int32_t width, int32_t height)
{
    FakeFrame frame = FakeFrame::packed(optifix::MEDIASUBTYPE_Y800, width, height, 1);
    uint32_t state = 12345;
    for (uint8_t& pixel : frame.pixels()) pixel = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    return frame;
}

template <class Math>
std::vector<uint8_t> distorted(FakeFrame& source, float s)
{
    const int32_t width = source.type().width, height = source.type().height;
    std::vector<RemapSource> sourceMap(size_t(width) * height);
    std::vector<RemapWeights> weightMap(size_t(width) * height);
    computeArctanMap<Math>(width, height, s, 0.0f, 0.0f, sourceMap.data(), weightMap.data());
    std::vector<uint8_t> result(source.pixels().size());
    const optifix::ImageDesc src{optifix::FOURCC_Y800, width, height, width, source.pixels().data()};
    const optifix::ImageDesc dst{optifix::FOURCC_Y800, width, height, width, result.data()};
    remapFrame(dst, src, sourceMap.data(), weightMap.data(), optifix::getCpuFeatures());
    return result;
}

// One frame at Strength 128 through the file's distortion filter, with the calls it made
// to the runtime's arctangent of its policy (atan for the 32-bit file, atanf for the
// 64-bit one).
struct DistortedFrame {
    std::vector<uint8_t> pixels;
    int arctangentCalls;
};

DistortedFrame distortThroughFile(Vcap::IFrameFilter* filter, FakeFrame& source)
{
    VARIANT strength;
    VariantInit(&strength);
    strength.vt = VT_I4;
    strength.lVal = 128;  // s = 4: where the single-precision atanf of Wine's runtime differs
    void* parameters = nullptr;
    EXPECT_EQ(filter->QueryInterface(Vcap::IID_IParameterCtrl, &parameters), S_OK);
    EXPECT_EQ(static_cast<Vcap::IParameterCtrl*>(parameters)->setParameterValue(L"Strength", &strength),
              Vcap::PARAM_OK);
    FakeFrame destination = FakeFrame::packed(optifix::MEDIASUBTYPE_Y800, source.type().width,
                                              source.type().height, 1);
    atanCalls = atanfCalls = 0;
    EXPECT_EQ(filter->Process(source, destination), S_OK);
#if defined(__i386__)
    return {destination.pixels(), atanCalls.load()};
#else
    EXPECT_EQ(atanCalls.load(), 0) << "the map called the double-precision atan";
    return {destination.pixels(), atanfCalls.load()};
#endif
}

TEST_F(PluginFile, ArctangentMapUsesThePrecisionOfItsBitness)
{
    Vcap::IFrameFilter* filter = create(L"Perspective Distortion");
    ASSERT_NE(filter, nullptr);
    FakeFrame source = greyFrame(640, 480);

    // As a host's threads compute: the vector arctangent stands in for the runtime (the
    // first frame checks it against the runtime once per process; the zoom search may
    // call it a few times).
    {
        X87AtDoublePrecision precision;
        distortThroughFile(filter, source);
        const DistortedFrame frame = distortThroughFile(filter, source);
        EXPECT_LT(frame.arctangentCalls, 100) << "the map called the runtime per pixel";
        EXPECT_TRUE(frame.pixels == distorted<FilePolicy>(source, 4.0f))
            << "the frame is not the one of the file's precision policy";
#if !defined(__i386__)
        // Here the runtime's atanf and atan rounded to float differ on this frame, so the
        // comparison above tells the two policies apart. (On 32-bit Windows the runtime
        // has no single-precision atanf; the counters show the path.)
        EXPECT_FALSE(distorted<FilePolicy>(source, 4.0f) == distorted<OtherPolicy>(source, 4.0f))
            << "the two policies give the same frame: pick a frame where they differ";
#endif
    }
#if defined(__i386__)
    EXPECT_EQ(realAtanf, nullptr) << "the 32-bit file imports atanf";
    // At extended precision the runtime's atan gives other bits, and the file keeps
    // them: one call per distinct argument, of which the centred map has one for a
    // quarter of its pixels.
    {
        const int distinctArguments = 320 * 240;
        const uint16_t saved = x87Control();
        setX87Control(uint16_t((saved & ~kX87Precision) | kX87Extended));
        const DistortedFrame frame = distortThroughFile(filter, source);
        EXPECT_GE(frame.arctangentCalls, distinctArguments);
        EXPECT_TRUE(frame.pixels == distorted<FilePolicy>(source, 4.0f));
        setX87Control(saved);
    }
#endif
    filter->Release();
}

#if !defined(__i386__)
TEST_F(PluginFile, PowerTableUsesTheSinglePrecisionPowf)
{
    Vcap::IFrameFilter* filter = create(L"Vignetting");
    ASSERT_NE(filter, nullptr);
    FakeFrame source = greyFrame(64, 48);
    FakeFrame destination = FakeFrame::packed(optifix::MEDIASUBTYPE_Y800, 64, 48, 1);
    ASSERT_EQ(filter->Process(source, destination), S_OK);  // the first gain map fills the table
    filter->Release();
    EXPECT_GT(powfCalls.load(), 0) << "the power table did not call the runtime's powf";
}
#endif

}  // namespace
