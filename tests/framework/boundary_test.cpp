// Nothing thrown leaves a slot the host calls: exhausted memory and VARIANTs that
// cannot be handled come back as the interface's own codes, through the tables, and
// the object keeps working.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <type_traits>
#include <vector>

#include "filters/distortion/perspective_distortion.h"
#include "filters/vignetting/vignetting.h"
#include "plugin/filter_factory.h"
#include "framework/worker_pool.h"
#include "support/allocation_faults.h"
#include "support/fake_frame.h"
#include "support/thread_count.h"
#include "support/variants.h"

using namespace optifix;
using namespace VariantValues;

namespace {

// Calls `call` with the allocation after n successful ones failing, for n = 0, 1, ...
// until a call meets no failure; `check` sees each answer and whether it failed.
template <class Call, class Check>
void failEachAllocationInTurn(Call call, Check check)
{
    for (long n = 0; n < 100000; ++n) {
        decltype(call()) answer;
        long failures;
        {
            FailingAllocations faults = FailingAllocations::after(n);
            answer = call();
            failures = FailingAllocations::failures();
        }
        check(answer, failures > 0);
        if (failures == 0) return;
    }
    FAIL() << "every call met a failing allocation";
}

// As the plug-in's factory creates them.
template <class T>
IFrameFilter* create()
{
    if constexpr (std::is_same_v<T, PerspectiveDistortion>) {
        return CFilterFactory::FilterItem<T, &kDistortionParameters>().createFilter();
    } else {
        return CFilterFactory::FilterItem<T, &kVignettingParameters>().createFilter();
    }
}

float readFloat(IParameterCtrl& params, const WCHAR* name)
{
    TestVariant value = TestVariant(r4(0));
    EXPECT_EQ(params.getParameterValue(name, value.get()), PARAM_OK);
    return value->fltVal;
}

// Whether another thread can take the object lock (a failed call must not keep it).
bool lockIsFree(IParameterCtrl& params)
{
    auto taken = std::async(std::launch::async, [&] {
        params.lock();
        params.unlock();
    });
    return taken.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(Boundary, VariantsThatCannotBeCopiedAnswerBadType)
{
    IFrameFilter* filter = create<PerspectiveDistortion>();
    IParameterCtrl& params = *filter;
    VARIANT invalid[2];
    VariantInit(&invalid[0]);
    invalid[0].vt = 0x7FFF;
    VariantInit(&invalid[1]);
    invalid[1].vt = VT_BYREF | VT_R4;
    invalid[1].byref = nullptr;
    for (VARIANT& value : invalid) {
        const VARIANT before = value;
        EXPECT_EQ(params.setParameterValue(WIDE("XOffset"), &value), PARAM_BAD_TYPE) << value.vt;
        EXPECT_EQ(params.getParameterValue(WIDE("XOffset"), &value), PARAM_BAD_TYPE) << value.vt;
        EXPECT_EQ(std::memcmp(&value, &before, sizeof value), 0);
        EXPECT_EQ(readFloat(params, WIDE("XOffset")), 0.0f);
    }
    TestVariant sane = TestVariant(r4(0.25f));
    EXPECT_EQ(params.setParameterValue(WIDE("XOffset"), sane.get()), PARAM_OK);
    EXPECT_EQ(readFloat(params, WIDE("XOffset")), 0.25f);
    filter->Release();
}

TEST(Boundary, ExhaustedMemoryInTheParameterSlots)
{
    IFrameFilter* filter = create<Vignetting>();
    IParameterCtrl& params = *filter;
    failEachAllocationInTurn(
        [&] {
            TestVariant value = TestVariant(r8(0.7));
            return params.setParameterValue(WIDE("Inner Offset"), value.get());
        },
        [&](int result, bool failed) {
            EXPECT_EQ(result, failed ? PARAM_NO_MEMORY : PARAM_OK);
            EXPECT_EQ(readFloat(params, WIDE("Inner Offset")), failed ? 0.0f : 0.7f);
        });
    TestVariant read = TestVariant(r4(-1.0f));
    failEachAllocationInTurn([&] { return params.getParameterValue(WIDE("Inner Offset"), read.get()); },
                             [&](int result, bool failed) {
                                 EXPECT_EQ(result, failed ? PARAM_NO_MEMORY : PARAM_OK);
                                 EXPECT_EQ(read->fltVal, failed ? -1.0f : 0.7f);  // untouched on failure
                             });

    WCHAR* text = nullptr;
    failEachAllocationInTurn(
        [&] {
            text = reinterpret_cast<WCHAR*>(&params);  // whatever the host's variable held
            return params.saveState(&text);
        },
                             [&](int result, bool failed) {
                                 EXPECT_EQ(result, failed ? PARAM_NO_MEMORY : PARAM_OK);
                                 EXPECT_EQ(text == nullptr, failed);  // nothing half-saved
                                 EXPECT_TRUE(lockIsFree(params));
                             });
    ASSERT_NE(text, nullptr);
    const WideString saved = text;
    CoTaskMemFree(text);

    TestVariant changed = TestVariant(r4(0.2f));
    params.setParameterValue(WIDE("Inner Offset"), changed.get());
    failEachAllocationInTurn([&] { return params.loadState(saved.c_str()); },
                             [&](int result, bool failed) { EXPECT_EQ(result, failed ? PARAM_NO_MEMORY : PARAM_OK); });
    EXPECT_EQ(readFloat(params, WIDE("Inner Offset")), 0.7f);
    filter->Release();
}

TEST(Boundary, ExhaustedMemoryInTheNegotiationAndInfoSlots)
{
    IFrameFilter* filter = create<PerspectiveDistortion>();
    FrameTypeDesc* types = reinterpret_cast<FrameTypeDesc*>(filter);
    int32_t count = -1;
    failEachAllocationInTurn([&] { return filter->EnumInputTypes(&types, &count); },
                             [&](HRESULT result, bool failed) {
                                 EXPECT_EQ(result, failed ? E_OUTOFMEMORY : S_OK);
                                 EXPECT_EQ(count, failed ? -1 : 4);
                             });
    CoTaskMemFree(types);
    const FrameTypeDesc rgb24{MEDIASUBTYPE_RGB24, 640, 480, 0};
    failEachAllocationInTurn([&] { return filter->CheckInputType(rgb24); },
                             [&](HRESULT result, bool failed) { EXPECT_EQ(result, failed ? E_OUTOFMEMORY : S_OK); });
    failEachAllocationInTurn([&] { return filter->acceptsOutputType(rgb24, rgb24); },
                             [&](bool accepted, bool failed) { EXPECT_EQ(accepted, !failed); });

    filter->setModulePath(WIDE("C:\\Capture\\Plug-ins\\Optifix_64.ftf"));
    FilterInfo info;
    failEachAllocationInTurn(
        [&] {
            std::memset(&info, 0x5A, sizeof info);
            filter->getFilterInfo(&info);
            return info.kind;
        },
        [&](int32_t kind, bool failed) { EXPECT_EQ(kind, failed ? 0x5A5A5A5A : 4); });  // untouched on failure
    EXPECT_EQ(WideString(info.modulePath), WIDE("C:\\Capture\\Plug-ins\\Optifix_64.ftf"));
    filter->Release();
}

TEST(Boundary, AFailedConstructionAnswersNullAndTheNextOneWorks)
{
    CFilterFactory factory(registerFilters);
    ASSERT_TRUE(factory.ensureRegistered());
    FilterInfo info;
    for (unsigned index : {0u, 1u}) {
        ASSERT_TRUE(factory.getFilterInfo(index, &info));
        failEachAllocationInTurn([&] { return factory.createFilter(info.name); },
                                 [&](IFrameFilter* filter, bool failed) {
                                     EXPECT_EQ(filter == nullptr, failed);
                                     if (filter) {
                                         EXPECT_EQ(filter->Release(), 0u);
                                     }
                                 });
    }
}

TEST(Boundary, AnInterruptedRegistrationIsRetriedByTheNextCall)
{
    FilterInfo info;
    std::optional<CFilterFactory> factory;
    failEachAllocationInTurn(
        [&] {
            factory.emplace(registerFilters);
            return factory->getFilterInfo(1, &info);
        },
        [&](bool listed, bool failed) {
            EXPECT_EQ(listed, !failed);
            // The same factory, asked again without failures, registers every filter.
            EXPECT_TRUE(factory->getFilterInfo(2, &info));
            EXPECT_EQ(factory->size(), 3u);
        });
}

// A frame whose maps cannot be allocated: the destination stays as it was, the next
// frame of the old size is processed with the old map, and the new size is tried
// again with each frame.
template <class Filter>
void checkAFailedResizeKeepsTheOldTables(uint32_t (Filter::*computations)() const)
{
    IFrameFilter* object = create<Filter>();
    Filter& filter = static_cast<Filter&>(*object);
    TestVariant strength = TestVariant(i4(40));
    object->setParameterValue(WIDE("Strength"), strength.get());  // the vignetting filter has none

    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_Y800, 64, 48, 1, 1);
    FakeFrame first = FakeFrame::packed(MEDIASUBTYPE_Y800, 64, 48, 1);
    ASSERT_EQ(object->Process(src, first), S_OK);
    ASSERT_EQ((filter.*computations)(), 1u);

    FakeFrame larger = FakeFrame::random(MEDIASUBTYPE_Y800, 128, 96, 1, 2);
    FakeFrame largerDst = FakeFrame::packed(MEDIASUBTYPE_Y800, 128, 96, 1);
    largerDst.pixels().assign(largerDst.pixels().size(), 0xAA);
    // A frame of 30000 x 30000 declares a map of 14 GB (7 GB of weights, which a 32-bit
    // build cannot even ask for); its memory is never touched, since the map comes first.
    FakeFrame huge = FakeFrame::packed(MEDIASUBTYPE_Y800, 64, 48, 1);
    huge.type() = FrameTypeDesc{MEDIASUBTYPE_Y800, 30000, 30000, 0};
    {
        FailingAllocations faults = FailingAllocations::ofAtLeast(16 * 1024);
        EXPECT_EQ(object->Process(larger, largerDst), E_OUTOFMEMORY);
        EXPECT_FALSE(object->processFrame(larger, largerDst));
        EXPECT_EQ(object->Process(huge, huge), E_OUTOFMEMORY);
    }
    EXPECT_EQ(largerDst.pixels(), std::vector<uint8_t>(largerDst.pixels().size(), 0xAA));

    FakeFrame again = FakeFrame::packed(MEDIASUBTYPE_Y800, 64, 48, 1);
    ASSERT_EQ(object->Process(src, again), S_OK);
    EXPECT_EQ(again.pixels(), first.pixels());
    EXPECT_EQ((filter.*computations)(), 1u);  // the old map, not computed again

    ASSERT_EQ(object->Process(larger, largerDst), S_OK);
    EXPECT_EQ((filter.*computations)(), 2u);
    EXPECT_NE(largerDst.pixels(), std::vector<uint8_t>(largerDst.pixels().size(), 0xAA));
    object->Release();
}

TEST(Boundary, AFailedMapResizeKeepsTheOldMap)
{
    checkAFailedResizeKeepsTheOldTables(&PerspectiveDistortion::mapComputations);
}

TEST(Boundary, AFailedGainTableResizeKeepsTheOldTable)
{
    checkAFailedResizeKeepsTheOldTables(&Vignetting::gainMapComputations);
}

// Every allocation a first frame makes (tables, the computations' scratch, the
// process-wide power table) may fail: the frame is refused untouched, and the next one
// computes its table whole.
TEST(Boundary, ExhaustedMemoryAnywhereInAFrame)
{
    for (bool distortion : {true, false}) {
        FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 40, 30, 3, 3);
        FakeFrame reference = FakeFrame::packed(MEDIASUBTYPE_RGB24, 40, 30, 3);
        IFrameFilter* unfaulted = distortion ? create<PerspectiveDistortion>() : create<Vignetting>();
        TestVariant strength = TestVariant(i4(30));
        unfaulted->setParameterValue(WIDE("Strength"), strength.get());
        ASSERT_EQ(unfaulted->Process(src, reference), S_OK);
        unfaulted->Release();

        IFrameFilter* filter = distortion ? create<PerspectiveDistortion>() : create<Vignetting>();
        filter->setParameterValue(WIDE("Strength"), strength.get());
        FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB24, 40, 30, 3);
        failEachAllocationInTurn([&] { return filter->Process(src, dst); },
                                 [&](HRESULT result, bool failed) {
                                     EXPECT_EQ(result, failed ? E_OUTOFMEMORY : S_OK);
                                     EXPECT_EQ(dst.pixels(), failed ? std::vector<uint8_t>(dst.pixels().size(), 0)
                                                                    : reference.pixels());
                                 });
        filter->Release();
    }
}

// Offsets whose weights the compact map cannot hold move the map to its 16-byte form in
// the middle of a frame after a change, which remaps as it computes. Any allocation of
// such a frame may fail (some, such as the pool's threads, only cost speed): the frame is
// then either refused with the destination as it was, or right.
TEST(Boundary, ExhaustedMemoryWhenTheMapChangesItsForm)
{
    ThreadCountSetting threads("4");
    auto make = [] {
        IFrameFilter* filter = create<PerspectiveDistortion>();
        filter->setParameterValue(WIDE("Strength"), TestVariant(i4(128)).get());
        filter->setParameterValue(WIDE("XOffset"), TestVariant(r4(-2.6f)).get());
        filter->setParameterValue(WIDE("YOffset"), TestVariant(r4(-1.0f)).get());
        return filter;
    };
    // Only the outermost lines' weights do not fit: the parts of other lines are written
    // while those are computed.
    FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 640, 480, 3, 3);
    FakeFrame reference = FakeFrame::packed(MEDIASUBTYPE_RGB24, 640, 480, 3);
    // Kept until the end, so that the pool's threads are running when the faults begin.
    IFrameFilter* unfaulted = make();
    ASSERT_EQ(unfaulted->Process(src, reference), S_OK);

    IFrameFilter* filter = make();
    FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_RGB24, 640, 480, 3);
    std::vector<uint8_t> before = dst.pixels();
    long refused = 0;
    failEachAllocationInTurn([&] { return filter->Process(src, dst); },
                             [&](HRESULT result, bool failed) {
                                 if (result == S_OK) {
                                     EXPECT_EQ(dst.pixels(), reference.pixels());
                                 } else {
                                     ++refused;
                                     EXPECT_TRUE(failed);
                                     EXPECT_EQ(result, E_OUTOFMEMORY);
                                     EXPECT_EQ(dst.pixels(), before);
                                 }
                                 // The next frame is one after a change again.
                                 filter->setParameterValue(WIDE("YOffset"), TestVariant(r4(-1.0f)).get());
                                 before = dst.pixels();
                             });
    EXPECT_GT(refused, 0);
    filter->Release();
    unfaulted->Release();
}

// A map computation that runs out of memory for its scratch in the slices the pool's
// threads run: the frame answers E_OUTOFMEMORY and leaves the destination as it was,
// and the next frame computes the map whole. Both kinds of map.
TEST(Boundary, ExhaustedMemoryInASharedMapComputation)
{
    ThreadCountSetting threads("4");
    for (int32_t strength : {40, -40}) {
        IFrameFilter* filter = create<PerspectiveDistortion>();
        filter->setParameterValue(WIDE("Strength"), TestVariant(i4(strength)).get());
        const FakeFrame src = FakeFrame::random(MEDIASUBTYPE_RGB24, 640, 480, 3, 8);
        FakeFrame first = FakeFrame::packed(MEDIASUBTYPE_RGB24, 640, 480, 3);
        ASSERT_EQ(filter->Process(const_cast<FakeFrame&>(src), first), S_OK);
        ASSERT_EQ(workerPoolRunningThreads(), 3);

        filter->setParameterValue(WIDE("XOffset"), TestVariant(r4(0.2f)).get());
        FakeFrame faulted = FakeFrame::packed(MEDIASUBTYPE_RGB24, 640, 480, 3);
        faulted.pixels().assign(faulted.pixels().size(), 0xAA);
        {
            FailingAllocations faults = FailingAllocations::ofAtLeast(1024);
            EXPECT_EQ(filter->Process(const_cast<FakeFrame&>(src), faulted), E_OUTOFMEMORY) << strength;
            EXPECT_GT(FailingAllocations::failures(), 0);
        }
        EXPECT_EQ(faulted.pixels(), std::vector<uint8_t>(faulted.pixels().size(), 0xAA));

        IFrameFilter* reference = create<PerspectiveDistortion>();
        reference->setParameterValue(WIDE("Strength"), TestVariant(i4(strength)).get());
        reference->setParameterValue(WIDE("XOffset"), TestVariant(r4(0.2f)).get());
        FakeFrame want = FakeFrame::packed(MEDIASUBTYPE_RGB24, 640, 480, 3);
        ASSERT_EQ(reference->Process(const_cast<FakeFrame&>(src), want), S_OK);
        FakeFrame again = FakeFrame::packed(MEDIASUBTYPE_RGB24, 640, 480, 3);
        ASSERT_EQ(filter->Process(const_cast<FakeFrame&>(src), again), S_OK);
        EXPECT_EQ(again.pixels(), want.pixels()) << strength;
        reference->Release();
        filter->Release();
    }
}

}  // namespace
