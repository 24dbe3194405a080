// Both filters give the same frames bit for bit whatever the number of threads sharing
// them: one thread against several (slices of uneven sizes among them) in every format,
// with both kinds of distortion map (in its compact form and in the 16-byte one) and the gain table, for the first frame (tables
// computed) and after a parameter change; and several streams at once, sharing the one
// pool, give each the frames it gives alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filters/distortion/perspective_distortion.h"
#include "filters/vignetting/vignetting.h"
#include "framework/worker_pool.h"
#include "support/fake_frame.h"
#include "support/thread_count.h"
#include "support/variants.h"

using namespace optifix;
using namespace VariantValues;

namespace {

// Large enough that every kernel and computation is shared out, odd on both axes.
const int32_t kWidth = 1283, kHeight = 723;

struct Format {
    const GUID* subtype;
    int32_t bytesPerPixel;
    const char* name;
};

const Format kFormats[] = {{&MEDIASUBTYPE_Y800, 1, "Y800"},
                           {&MEDIASUBTYPE_Y16, 2, "Y16"},
                           {&MEDIASUBTYPE_RGB24, 3, "RGB24"},
                           {&MEDIASUBTYPE_RGB32, 4, "RGB32"}};

// One parameter set and a second one it changes to.
struct Setting {
    const char* what;
    bool distortion;
    void (*first)(IParameterCtrl&);
    void (*second)(IParameterCtrl&);
};

void set(IParameterCtrl& params, const WCHAR* name, TestVariant value)
{
    ASSERT_EQ(params.setParameterValue(name, value.get()), PARAM_OK);
}

const Setting kSettings[] = {
    {"arctangent map", true,
     [](IParameterCtrl& p) {
         set(p, WIDE("Strength"), TestVariant(i4(90)));
         set(p, WIDE("XOffset"), TestVariant(r4(0.13f)));
         set(p, WIDE("YOffset"), TestVariant(r4(-0.27f)));
     },
     [](IParameterCtrl& p) { set(p, WIDE("XOffset"), TestVariant(r4(0.0f))); }},
    // Offsets far outside the dialog ranges: weights the compact map cannot hold, so the
    // map moves to its 16-byte form, and back with the change.
    {"arctangent map, 16-byte entries", true,
     [](IParameterCtrl& p) {
         set(p, WIDE("Strength"), TestVariant(i4(128)));
         set(p, WIDE("XOffset"), TestVariant(r4(-4.0f)));
         set(p, WIDE("YOffset"), TestVariant(r4(-1.0f)));
     },
     [](IParameterCtrl& p) { set(p, WIDE("XOffset"), TestVariant(r4(0.0f))); }},
    {"cubic map", true, [](IParameterCtrl& p) { set(p, WIDE("Strength"), TestVariant(i4(-50))); },
     [](IParameterCtrl& p) { set(p, WIDE("YOffset"), TestVariant(r4(0.3f))); }},
    {"gain table", false,
     [](IParameterCtrl& p) {
         ParameterInfo amount, power;
         ASSERT_TRUE(p.getParameterInfo(1, &amount) && p.getParameterInfo(2, &power));
         set(p, amount.name, TestVariant(r4(0.7f)));
         set(p, power.name, TestVariant(r4(0.53f)));
     },
     [](IParameterCtrl& p) {
         ParameterInfo outer;
         ASSERT_TRUE(p.getParameterInfo(4, &outer));
         set(p, outer.name, TestVariant(r4(0.25f)));
     }},
};

std::unique_ptr<IFrameFilter, void (*)(IFrameFilter*)> filterFor(const Setting& setting)
{
    IFrameFilter* filter = setting.distortion ? static_cast<IFrameFilter*>(new PerspectiveDistortion)
                                              : static_cast<IFrameFilter*>(new Vignetting);
    return {filter, [](IFrameFilter* f) { f->Release(); }};
}

// The frames a new filter gives: the first one, and one after the second setting.
std::vector<std::vector<uint8_t>> framesOf(const Setting& setting, const Format& format, const FakeFrame& src)
{
    auto filter = filterFor(setting);
    IParameterCtrl& params = *filter;
    setting.first(params);
    std::vector<std::vector<uint8_t>> frames;
    for (int step = 0; step < 2; ++step) {
        if (step == 1) setting.second(params);
        FakeFrame dst = FakeFrame::packed(*format.subtype, kWidth, kHeight, format.bytesPerPixel);
        dst.pixels().assign(dst.pixels().size(), 0x5C);
        EXPECT_TRUE(filter->processFrame(const_cast<FakeFrame&>(src), dst));
        frames.push_back(dst.pixels());
    }
    return frames;
}

TEST(ThreadCounts, FramesAreTheSameForEveryThreadCount)
{
    for (const Format& format : kFormats) {
        const FakeFrame src = FakeFrame::random(*format.subtype, kWidth, kHeight, format.bytesPerPixel, 17);
        for (const Setting& setting : kSettings) {
            SCOPED_TRACE(std::string(format.name) + ", " + setting.what);
            std::vector<std::vector<uint8_t>> alone;
            {
                ThreadCountSetting threads("1");
                alone = framesOf(setting, format, src);
                EXPECT_EQ(workerPoolRunningThreads(), 0);
            }
            ASSERT_NE(alone[0], alone[1]);  // the change changed the table
            for (const char* count : {"2", "5", "16"}) {
                ThreadCountSetting threads(count);
                EXPECT_EQ(framesOf(setting, format, src), alone) << count << " threads";
            }
        }
    }
}

// Whether the frames above were really shared out: the pool's threads run while a
// filter lives once it has processed such a frame.
TEST(ThreadCounts, SuchFramesStartThePool)
{
    ThreadCountSetting threads("5");
    for (const Setting& setting : kSettings) {
        auto filter = filterFor(setting);
        setting.first(*filter);
        FakeFrame src = FakeFrame::random(MEDIASUBTYPE_Y800, kWidth, kHeight, 1, 3);
        FakeFrame dst = FakeFrame::packed(MEDIASUBTYPE_Y800, kWidth, kHeight, 1);
        ASSERT_TRUE(filter->processFrame(src, dst));
        EXPECT_EQ(workerPoolRunningThreads(), 4) << setting.what;
    }
    EXPECT_EQ(workerPoolRunningThreads(), 0);
}

// A stream for each setting at once, each changing its parameters every other frame, through one
// pool of four threads: each gets the frames it gets alone on one thread.
TEST(ThreadCounts, StreamsSharingThePoolGetTheirOwnFrames)
{
    const Format& format = kFormats[3];
    const FakeFrame src = FakeFrame::random(*format.subtype, kWidth, kHeight, format.bytesPerPixel, 29);
    constexpr int streamCount = int(sizeof kSettings / sizeof kSettings[0]);
    std::vector<std::vector<uint8_t>> alone[streamCount];
    {
        ThreadCountSetting threads("1");
        for (int s = 0; s < streamCount; ++s) alone[s] = framesOf(kSettings[s], format, src);
    }
    ThreadCountSetting threads("4");
    WorkerPoolUser keepsThePool;  // one pool for all streams and their rounds
    std::vector<std::vector<uint8_t>> shared[streamCount][3];
    std::vector<std::thread> streams;
    for (int s = 0; s < streamCount; ++s) {
        streams.emplace_back([&, s] {
            for (int round = 0; round < 3; ++round) shared[s][round] = framesOf(kSettings[s], format, src);
        });
    }
    for (std::thread& stream : streams) stream.join();
    for (int s = 0; s < streamCount; ++s) {
        for (int round = 0; round < 3; ++round) EXPECT_EQ(shared[s][round], alone[s]) << kSettings[s].what;
    }
    EXPECT_EQ(workerPoolRunningThreads(), 3);
}

}  // namespace
