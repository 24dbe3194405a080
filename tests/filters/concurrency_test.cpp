// Parameter writes on several threads while others read, save the state and process
// frames: run by the thread-sanitizer build, which reports any data race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "filters/distortion/perspective_distortion.h"
#include "filters/vignetting/vignetting.h"
#include "plugin/filter_factory.h"
#include "support/fake_frame.h"
#include "support/variants.h"

using namespace optifix;
using namespace VariantValues;

namespace {

// Runs writers, readers, a state saver and a frame thread against one filter.
void hammer(IFrameFilter& filter, const std::vector<WideString>& floatNames, const GUID& subtype)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        // The threads take w by value, since the loop variable changes and is gone while they run;
        // filter, floatNames and stop are shared by reference, so every thread has to be joined
        // before this function returns.
        threads.emplace_back([&, w] {
            for (int i = 0; !stop; ++i) {
                // The values cycle through 0.00 to 0.49 and the two writers are one step apart: at
                // i = 49 the first writes 0.49 and the second has wrapped to 0.00.
                TestVariant value(r4(float((i + w) % 50) / 100.0f));
                filter.setParameterValue(floatNames[i % floatNames.size()].c_str(), value.get());
                // Enable is written false at i = 0, 7, 14 and so on and true in between, so it
                // keeps changing under the running frames.
                TestVariant enable = TestVariant(flag(i % 7 != 0));
                filter.setParameterValue(WIDE("Enable"), enable.get());
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            for (const WideString& name : floatNames) {
                TestVariant value;
                filter.getParameterValue(name.c_str(), value.get());
            }
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            WCHAR* text = nullptr;
            // The caller owns the saved text and returns it with CoTaskMemFree; after a failed
            // save there is nothing to free.
            if (filter.saveState(&text) == PARAM_OK) CoTaskMemFree(text);
        }
    });
    FakeFrame src = FakeFrame::packed(subtype, 64, 48, 3);
    FakeFrame dst = FakeFrame::packed(subtype, 64, 48, 3);
    // The frames run on the calling thread, and their number bounds the test, as the other threads
    // loop until stop is set. A failure must not return here: destroying a joinable std::thread
    // ends the process, hence EXPECT and not ASSERT.
    for (int frame = 0; frame < 60; ++frame) EXPECT_TRUE(filter.processFrame(src, dst));
    stop = true;
    for (std::thread& thread : threads) thread.join();
}

TEST(Concurrency, DistortionParametersWhileFramesAreProcessed)
{
    PerspectiveDistortion filter;
    TestVariant strength = TestVariant(i4(40));
    filter.setParameterValue(WIDE("Strength"), strength.get());
    hammer(filter, {WIDE("XOffset"), WIDE("YOffset"), WIDE("Strength")}, MEDIASUBTYPE_RGB24);
}

TEST(Concurrency, VignettingParametersWhileFramesAreProcessed)
{
    Vignetting filter;
    hammer(filter, {filter.parameterName(kVignettingAmount), filter.parameterName(kVignettingPower), filter.parameterName(kVignettingInner), filter.parameterName(kVignettingOuter)},
           MEDIASUBTYPE_RGB24);
}

// Several filters computing their first gain tables at once share the power table.
TEST(Concurrency, FirstGainTablesOnSeveralThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            // Each thread has a filter and frames of its own, so that only what filter objects
            // share among themselves is contended.
            Vignetting filter;
            FakeFrame src = FakeFrame::packed(MEDIASUBTYPE_Y800, 32, 32, 1);
            FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_Y800, 32, 32, 1);
            EXPECT_TRUE(filter.processFrame(src, dst));
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(Concurrency, FirstFactoryCallsFromSeveralThreads)
{
    std::vector<IFilterFactory*> seen(4);
    std::vector<std::thread> threads;
    // Each thread writes just its own element of seen, which has its full size before the first
    // thread starts; the joins make the pointers readable here without a lock.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { seen[t] = filterFactory(); });
    for (std::thread& thread : threads) thread.join();
    for (IFilterFactory* factory : seen) EXPECT_EQ(factory, seen[0]);
    FilterInfo info;
    // Index 2 is the last one accepted and 3 the first refused, so a filter added to the factory
    // changes these two lines.
    EXPECT_TRUE(seen[0]->getFilterInfo(2, &info));
    EXPECT_FALSE(seen[0]->getFilterInfo(3, &info));
}

}  // namespace
