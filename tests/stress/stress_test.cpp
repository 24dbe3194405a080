// A host's threads at once, for a bounded time (OPTIFIX_STRESS_SECONDS; 20 under the
// thread sanitizer, 2 elsewhere): a thread writing the parameters of a distortion
// filter and one of a vignetting filter, valid and invalid values, sometimes under the
// host's lock; a thread saving and loading each filter's state; and one stream of frames
// of changing sizes and formats through each filter. Afterwards:
// - no call answered other than the interface promises, nothing deadlocked (a watchdog
//   ends the run), and the thread-sanitizer build reports no race;
// - the offsets' coupling holds at rest;
// - every frame is a copy of its source, or the frame the filter's table computation
//   makes for a consistent set of recent parameters: each value one its parameter held
//   during the frame's call or until a write that ended before it began (the offsets:
//   any value they can take, as a coupled write changes both).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "filters/vignetting/gain_kernels.h"
#include "filters/vignetting/gain_map.h"
#include "framework/frame_format.h"
#include "framework/host_names.h"
#include "framework/text.h"
#include "plugin/filter_factory.h"
#include "support/fake_frame.h"
#include "support/ui_language.h"
#include "support/variants.h"

using namespace optifix;
using namespace VariantValues;

namespace {

double stressSeconds()
{
    if (const char* seconds = std::getenv("OPTIFIX_STRESS_SECONDS")) return std::atof(seconds);
#if defined(__SANITIZE_THREAD__)
    return 20;
#else
    return 2;
#endif
}

// The order of events across threads: every call is bracketed by two ticks.
std::atomic<uint64_t> ticks{1};
uint64_t tick() { return ticks.fetch_add(1); }

// A write that ended: the value it stored in the parameter's field, and its ticks.
struct Event {
    size_t parameter;
    float stored;
    uint64_t start, end;
};

// The values parameter p may have held during [start, end]: those of writes that began
// before `end` and were not followed by another that began after them and ended
// before `start` (the initial value counts as a write at tick 0).
class History {
public:
    History(size_t parameters, std::vector<float> initial) : events_(parameters), index_(parameters)
    {
        for (size_t p = 0; p < parameters; ++p) events_[p].push_back(Event{p, initial[p], 0, 0});
    }
    void add(const Event& event) { events_[event.parameter].push_back(event); }

    // Indexes the writes: by end, with the latest start before each, and per value the
    // earliest start from each on.
    void seal()
    {
        for (size_t p = 0; p < events_.size(); ++p) {
            auto& events = events_[p];
            std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.end < b.end; });
            Index& index = index_[p];
            uint64_t latest = 0;
            for (const Event& e : events) {
                index.ends.push_back(e.end);
                latest = std::max(latest, e.start);
                index.latestStart.push_back(latest);
                index.byValue[e.stored].ends.push_back(e.end);
                index.byValue[e.stored].earliestStartFrom.push_back(e.start);
            }
            for (auto& entry : index.byValue) {
                auto& starts = entry.second.earliestStartFrom;
                for (size_t i = starts.size(); i-- > 1;) starts[i - 1] = std::min(starts[i - 1], starts[i]);
            }
        }
    }

    std::set<float> recent(size_t p, uint64_t start, uint64_t end) const
    {
        const Index& index = index_[p];
        const size_t before = size_t(std::lower_bound(index.ends.begin(), index.ends.end(), start) - index.ends.begin());
        const uint64_t superseding = before ? index.latestStart[before - 1] : 0;
        std::set<float> values;
        for (const auto& entry : index.byValue) {
            const auto& ends = entry.second.ends;
            const size_t from = size_t(std::lower_bound(ends.begin(), ends.end(), superseding) - ends.begin());
            if (from < ends.size() && entry.second.earliestStartFrom[from] <= end) values.insert(entry.first);
        }
        return values;
    }

private:
    struct Writes {
        std::vector<uint64_t> ends, earliestStartFrom;
    };
    struct Index {
        std::vector<uint64_t> ends, latestStart;
        std::map<float, Writes> byValue;
    };
    std::vector<std::vector<Event>> events_;
    std::vector<Index> index_;
};

struct Geometry {
    GUID subtype;
    uint32_t fourcc;  // 0: a subtype no filter corrects
    int32_t bytesPerPixel, width, height;
};

const GUID uyvy = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

std::vector<Geometry> geometries()
{
    std::vector<Geometry> all;
    const struct {
        GUID subtype;
        uint32_t fourcc;
        int32_t bytes;
    } formats[] = {{MEDIASUBTYPE_Y800, FOURCC_Y800, 1}, {MEDIASUBTYPE_Y16, FOURCC_Y16, 2},
                   {MEDIASUBTYPE_RGB24, FOURCC_RGB3, 3}, {MEDIASUBTYPE_RGB32, FOURCC_RGB4, 4}, {uyvy, 0, 2}};
    const int32_t sizes[][2] = {{40, 30}, {33, 17}, {3, 3}, {1, 1}, {17, 40}, {64, 8}};
    for (const auto& size : sizes) {
        for (const auto& format : formats) all.push_back({format.subtype, format.fourcc, format.bytes, size[0], size[1]});
    }
    return all;
}

std::vector<uint8_t> sourceOf(const Geometry& g, size_t index)
{
    std::mt19937 random(uint32_t(index) * 7919u + 1);
    std::vector<uint8_t> bytes(size_t(g.width) * g.height * g.bytesPerPixel);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

constexpr uint8_t destinationPattern = 0xA5;

struct Frame {
    size_t geometry;
    uint64_t start, end;
    std::vector<uint8_t> pixels;
};

// One write a writer thread may make: the VARIANT, what it must answer and, when it
// stores, the value its field then holds.
struct Write {
    const WCHAR* name;
    Value value;
    int result;
    size_t parameter;
    float stored;
};

IFrameFilter* create(IFilterFactory& factory, bool vignetting)
{
    FilterInfo info;
    for (unsigned i = 0; factory.getFilterInfo(i, &info); ++i) {
        IFrameFilter* filter = factory.createFilter(info.name);
        ParameterInfo parameter;
        const bool isVignetting = filter->getParameterInfo(4, &parameter);
        if (isVignetting == vignetting) return filter;
        filter->Release();
    }
    return nullptr;
}

float readFloat(IParameterCtrl& params, const WCHAR* name)
{
    TestVariant value;
    EXPECT_EQ(params.getParameterValue(name, value.get()), PARAM_OK);
    return value->fltVal;
}

std::string saved(IParameterCtrl& params)
{
    WCHAR* text = nullptr;
    EXPECT_EQ(params.saveState(&text), PARAM_OK);
    std::string utf8 = text ? wideToUtf8(WideString(text)) : std::string();
    CoTaskMemFree(text);
    return utf8;
}

// The values the offsets can take, from the writes below and the records of saved
// texts, applied one at a time in every order (a breadth-first walk over their states).
std::pair<std::set<float>, std::set<float>> offsetValues(IFilterFactory& factory, const std::vector<float>& inner,
                                                         const std::vector<float>& outer)
{
    // A step: a value written (name, value), or a text loaded (name null, text).
    struct Step {
        const WCHAR* name;
        float value;
        std::string text;
    };
    using State = std::pair<float, float>;
    std::map<State, std::vector<Step>> paths{{{0.0f, 0.0f}, {}}};  // each state by the steps that reach it
    std::vector<State> pending{{0.0f, 0.0f}};
    const auto apply = [](IFrameFilter& filter, const Step& step) {
        if (step.name) {
            TestVariant value(r4(step.value));
            filter.setParameterValue(step.name, value.get());
        } else {
            filter.loadState(utf8ToWide(step.text).c_str());
        }
    };
    while (!pending.empty()) {
        const State state = pending.back();
        pending.pop_back();
        std::vector<Step> steps;
        for (float v : inner) steps.push_back(Step{WIDE("Inner Offset"), v, {}});
        for (float v : outer) steps.push_back(Step{WIDE("Outer Offset"), v, {}});
        for (const auto& known : paths) {
            char line[96];
            std::snprintf(line, sizeof line, "Inner Offset\nFLOAT\n%g\n", double(known.first.first));
            steps.push_back(Step{nullptr, 0, line});
            std::snprintf(line, sizeof line, "Outer Offset\nFLOAT\n%g\n", double(known.first.second));
            steps.push_back(Step{nullptr, 0, line});
        }
        for (const Step& step : steps) {
            IFrameFilter* probe = create(factory, true);
            for (const Step& earlier : paths[state]) apply(*probe, earlier);
            apply(*probe, step);
            const State next{readFloat(*probe, WIDE("Inner Offset")), readFloat(*probe, WIDE("Outer Offset"))};
            probe->Release();
            if (paths.count(next)) continue;
            std::vector<Step> path = paths[state];
            path.push_back(step);
            paths[next] = path;
            pending.push_back(next);
        }
        if (paths.size() > 100) {
            ADD_FAILURE() << "the offsets take more values than this test can follow";
            break;
        }
    }
    std::set<float> innerValues, outerValues;
    for (const auto& known : paths) {
        innerValues.insert(known.first.first);
        outerValues.insert(known.first.second);
    }
    return {innerValues, outerValues};
}

// A frame through a new filter (the distortion filter's references), or the kernel
// over a table computed from the values themselves (the vignetting filter's, whose
// coupled offsets a new filter could not be given in every pair).
class References {
public:
    References(IFilterFactory& factory, const std::vector<Geometry>& geometries) : factory_(factory), geometries_(geometries)
    {
        for (size_t g = 0; g < geometries.size(); ++g) sources_.push_back(sourceOf(geometries[g], g));
    }

    const std::vector<uint8_t>& source(size_t g) const { return sources_[g]; }

    // The distortion frame for (Strength, X, Y), and which pixels are outside its map:
    // their weights are whatever an earlier map left (a new map's are 0), so such a
    // pixel is 0 in the frames of the source and of its complement.
    const std::pair<std::vector<uint8_t>, std::vector<bool>>& distortion(size_t g, int32_t strength, float x, float y)
    {
        const auto key = std::make_tuple(g, strength, x, y);
        auto found = distortion_.find(key);
        if (found != distortion_.end()) return found->second;
        IFrameFilter* filter = create(factory_, false);
        TestVariant s(i4(strength)), xv(r4(x)), yv(r4(y));
        filter->setParameterValue(WIDE("Strength"), s.get());
        filter->setParameterValue(WIDE("XOffset"), xv.get());
        filter->setParameterValue(WIDE("YOffset"), yv.get());
        const Geometry& geometry = geometries_[g];
        std::vector<uint8_t> complement = sources_[g];
        for (uint8_t& b : complement) b = uint8_t(~b);
        const std::vector<uint8_t> frame = run(*filter, geometry, sources_[g]);
        const std::vector<uint8_t> ofComplement = run(*filter, geometry, complement);
        filter->Release();
        std::vector<bool> outside(frame.size() / geometry.bytesPerPixel);
        const size_t colours = std::min(geometry.bytesPerPixel, 3);
        for (size_t p = 0; p < outside.size(); ++p) {
            bool zero = true;
            for (size_t k = 0; k < colours; ++k) {
                zero = zero && frame[p * geometry.bytesPerPixel + k] == 0 &&
                       ofComplement[p * geometry.bytesPerPixel + k] == 0;
            }
            outside[p] = zero;
        }
        return distortion_[key] = {frame, outside};
    }

    const std::vector<uint8_t>& vignetting(size_t g, float complement, float power, float inner, float outer)
    {
        const auto key = std::make_tuple(g, complement, power, inner, outer);
        auto found = vignetting_.find(key);
        if (found != vignetting_.end()) return found->second;
        const Geometry& geometry = geometries_[g];
        std::vector<uint16_t> gains(size_t(geometry.width) * geometry.height);
        computeGainMap(complement, power, 1.0f, inner, outer, geometry.width, geometry.height, gains.data());
        std::vector<uint8_t> frame(sources_[g].size(), destinationPattern);
        std::vector<uint8_t> source = sources_[g];
        const int32_t stride = geometry.width * geometry.bytesPerPixel;
        applyGain(ImageDesc{geometry.fourcc, geometry.width, geometry.height, stride, frame.data()},
                  ImageDesc{geometry.fourcc, geometry.width, geometry.height, stride, source.data()}, gains.data());
        return vignetting_[key] = frame;
    }

    static std::vector<uint8_t> run(IFrameFilter& filter, const Geometry& geometry, const std::vector<uint8_t>& pixels)
    {
        FakeFrame src = FakeFrame::packed(geometry.subtype, geometry.width, geometry.height, geometry.bytesPerPixel);
        FakeFrame dst = FakeFrame::packed(geometry.subtype, geometry.width, geometry.height, geometry.bytesPerPixel);
        src.pixels() = pixels;
        dst.pixels().assign(pixels.size(), destinationPattern);
        EXPECT_EQ(filter.Process(src, dst), S_OK);
        return dst.pixels();
    }

private:
    IFilterFactory& factory_;
    const std::vector<Geometry>& geometries_;
    std::vector<std::vector<uint8_t>> sources_;
    std::map<std::tuple<size_t, int32_t, float, float>, std::pair<std::vector<uint8_t>, std::vector<bool>>> distortion_;
    std::map<std::tuple<size_t, float, float, float, float>, std::vector<uint8_t>> vignetting_;
};

// Parameter indices in the histories.
enum { ENABLE = 0, STRENGTH = 1, X_OFFSET = 2, Y_OFFSET = 3 };
enum { AMOUNT_COMPLEMENT = 1, POWER = 2 };

void writer(IParameterCtrl& params, const std::vector<Write>& writes, std::atomic<bool>& stop, std::vector<Event>& events,
            uint32_t seed)
{
    std::mt19937 random(seed);
    while (!stop) {
        const bool bracketed = random() % 8 == 0;  // two writes as one step under the host's lock
        if (bracketed) params.lock();
        for (int n = bracketed ? 2 : 1; n > 0; --n) {
            const Write& write = writes[random() % writes.size()];
            TestVariant value(write.value);
            const uint64_t start = tick();
            const int result = params.setParameterValue(write.name, value.get());
            const uint64_t end = tick();
            EXPECT_EQ(result, write.result) << describe(write.value);
            if (write.result == PARAM_OK && write.parameter != size_t(-1)) {
                events.push_back(Event{write.parameter, write.stored, start, end});
            }
        }
        if (bracketed) params.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(20));  // keeps the history small enough to check
    }
}

// Keeps every frame up to a number, then every 16th.
void stream(IFrameFilter& filter, const std::vector<Geometry>& all, const References& references,
            std::atomic<bool>& stop, std::vector<Frame>& frames, size_t& processed)
{
    for (size_t n = 0; !stop; ++n, ++processed) {
        const size_t g = n % all.size();
        const Geometry& geometry = all[g];
        FakeFrame src = FakeFrame::packed(geometry.subtype, geometry.width, geometry.height, geometry.bytesPerPixel);
        FakeFrame dst = FakeFrame::packed(geometry.subtype, geometry.width, geometry.height, geometry.bytesPerPixel);
        src.pixels() = references.source(g);
        dst.pixels().assign(src.pixels().size(), destinationPattern);
        const uint64_t start = tick();
        const HRESULT result = filter.Process(src, dst);
        const uint64_t end = tick();
        EXPECT_EQ(result, S_OK);
        if (frames.size() < 4000 || n % 16 == 0) frames.push_back(Frame{g, start, end, std::move(dst.pixels())});
    }
}

// Loads what it saved: the values the text carries count as writes of the load's ticks.
void stateKeeper(IFrameFilter& distortion, IFrameFilter& vignetting, std::atomic<bool>& stop,
                 std::vector<Event>& distortionEvents, std::vector<Event>& vignettingEvents)
{
    for (size_t n = 0; !stop; ++n) {
        const bool ofVignetting = n % 2;
        IFrameFilter& filter = ofVignetting ? vignetting : distortion;
        const uint64_t start = tick();
        const std::string text = saved(filter);
        EXPECT_EQ(filter.loadState(utf8ToWide(text).c_str()), PARAM_OK);
        // Malformed texts change nothing.
        EXPECT_EQ(filter.loadState(WIDE("Enable\nbool\n0\nStrength\r\nLONG\r\n7\r\n")), PARAM_OK);
        const uint64_t end = tick();
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            const size_t lineEnd = text.find('\n', at);
            lines.push_back(text.substr(at, lineEnd - at));
            at = lineEnd + 1;
        }
        for (size_t r = 0; r + 2 < lines.size(); r += 3) {
            const float value = std::strtof(lines[r + 2].c_str(), nullptr);
            if (ofVignetting) {
                if (r / 3 == 0) vignettingEvents.push_back(Event{ENABLE, value, start, end});
                if (r / 3 == 1) vignettingEvents.push_back(Event{AMOUNT_COMPLEMENT, 1.0f - value, start, end});
                if (r / 3 == 2) vignettingEvents.push_back(Event{POWER, value, start, end});
            } else {
                distortionEvents.push_back(Event{r / 3, value, start, end});
            }
        }
        std::this_thread::yield();
    }
}

TEST(Stress, ParametersStateAndStreamsOfBothFilters)
{
    ScopedUiLanguage english(LANG_ENGLISH);  // the names the writes use
    IFilterFactory& factory = *filterFactory();
    const std::vector<Geometry> all = geometries();
    References references(factory, all);

    // Valid values from small sets, so that each frame has few candidates; invalid ones
    // of every kind. Amount is kept as 1 - Amount, clamped to 0 ... 1.
    const std::vector<Write> distortionWrites = {
        {WIDE("Enable"), flag(true), PARAM_OK, ENABLE, 1},       {WIDE("Enable"), flag(true), PARAM_OK, ENABLE, 1},
        {WIDE("Enable"), flag(false), PARAM_OK, ENABLE, 0},      {WIDE("Strength"), i4(0), PARAM_OK, STRENGTH, 0},
        {WIDE("Strength"), i4(20), PARAM_OK, STRENGTH, 20},      {WIDE("Strength"), r8(-30.0), PARAM_OK, STRENGTH, -30},
        {WIDE("XOffset"), r4(0.0f), PARAM_OK, X_OFFSET, 0},      {WIDE("XOffset"), text(WIDE("0.1")), PARAM_OK, X_OFFSET, 0.1f},
        {WIDE("YOffset"), r4(0.0f), PARAM_OK, Y_OFFSET, 0},      {WIDE("YOffset"), r4(-0.2f), PARAM_OK, Y_OFFSET, -0.2f},
        {WIDE("Strength"), r8(1e20), PARAM_BAD_TYPE, size_t(-1), 0},
        {WIDE("XOffset"), text(WIDE("abc")), PARAM_BAD_TYPE, size_t(-1), 0},
        {WIDE("YOffset"), null(), PARAM_BAD_TYPE, size_t(-1), 0},
        {WIDE("strength"), i4(1), PARAM_NOT_FOUND, size_t(-1), 0},
        {WIDE("Enable"), ofType(0x7FFF, 0), PARAM_BAD_TYPE, size_t(-1), 0},
    };
    const std::vector<Write> vignettingWrites = {
        {WIDE("Enable"), flag(true), PARAM_OK, ENABLE, 1},
        {WIDE("Enable"), flag(true), PARAM_OK, ENABLE, 1},
        {WIDE("Enable"), flag(false), PARAM_OK, ENABLE, 0},
        {WIDE("Amount"), r4(0.5f), PARAM_OK, AMOUNT_COMPLEMENT, 0.5f},
        {WIDE("Amount"), r4(0.75f), PARAM_OK, AMOUNT_COMPLEMENT, 0.25f},
        {WIDE("Amount"), r8(1.5), PARAM_OK, AMOUNT_COMPLEMENT, 0.0f},
        {WIDE("Power"), r4(1.0f), PARAM_OK, POWER, 1.0f},
        {WIDE("Power"), r4(0.5f), PARAM_OK, POWER, 0.5f},
        {WIDE("Power"), r4(INFINITY), PARAM_OK, POWER, 1.95f},
        {WIDE("Inner Offset"), r4(0.0f), PARAM_OK, size_t(-1), 0},
        {WIDE("Inner Offset"), r4(0.25f), PARAM_OK, size_t(-1), 0},
        {WIDE("Inner Offset"), r4(0.75f), PARAM_OK, size_t(-1), 0},
        {WIDE("Outer Offset"), r4(0.0f), PARAM_OK, size_t(-1), 0},
        {WIDE("Outer Offset"), r4(0.5f), PARAM_OK, size_t(-1), 0},
        {WIDE("Outer Offset"), r4(0.75f), PARAM_OK, size_t(-1), 0},
        {WIDE("Power"), r4(NAN), PARAM_BAD_TYPE, size_t(-1), 0},
        {WIDE("Amount"), text(WIDE("x")), PARAM_BAD_TYPE, size_t(-1), 0},
        {WIDE("Outer Offset"), null(), PARAM_BAD_TYPE, size_t(-1), 0},
        {WIDE("Stärke"), r4(0.5f), PARAM_NOT_FOUND, size_t(-1), 0},
    };
    const auto offsets = offsetValues(factory, {0.0f, 0.25f, 0.75f}, {0.0f, 0.5f, 0.75f});

    IFrameFilter* distortion = create(factory, false);
    IFrameFilter* vignetting = create(factory, true);
    ASSERT_TRUE(distortion && vignetting);

    std::atomic<bool> stop{false}, finished{false};
    const double seconds = stressSeconds();
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 120);
        while (!finished) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the threads did not finish: deadlock\n");
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<Event> distortionEvents, vignettingEvents, distortionLoads, vignettingLoads;
    std::vector<Frame> distortionFrames, vignettingFrames;
    std::vector<std::thread> threads;
    threads.emplace_back(writer, std::ref(*distortion), std::cref(distortionWrites), std::ref(stop),
                         std::ref(distortionEvents), 1u);
    threads.emplace_back(writer, std::ref(*vignetting), std::cref(vignettingWrites), std::ref(stop),
                         std::ref(vignettingEvents), 2u);
    threads.emplace_back(stateKeeper, std::ref(*distortion), std::ref(*vignetting), std::ref(stop),
                         std::ref(distortionLoads), std::ref(vignettingLoads));
    size_t distortionProcessed = 0, vignettingProcessed = 0;
    threads.emplace_back(stream, std::ref(*distortion), std::cref(all), std::cref(references), std::ref(stop),
                         std::ref(distortionFrames), std::ref(distortionProcessed));
    threads.emplace_back(stream, std::ref(*vignetting), std::cref(all), std::cref(references), std::ref(stop),
                         std::ref(vignettingFrames), std::ref(vignettingProcessed));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& thread : threads) thread.join();
    finished = true;
    watchdog.join();

    // At rest the offsets keep their sum where the coupling leaves it.
    const float inner = readFloat(*vignetting, WIDE("Inner Offset"));
    const float outer = readFloat(*vignetting, WIDE("Outer Offset"));
    EXPECT_LE(inner + outer, std::nextafter(0.95f, 1.0f)) << inner << " + " << outer;
    EXPECT_TRUE(offsets.first.count(inner) && offsets.second.count(outer)) << inner << ", " << outer;
    distortion->Release();
    vignetting->Release();

    History distortionHistory(4, {1, 0, 0, 0}), vignettingHistory(3, {1, 0.5f, 1.0f});
    for (const Event& e : distortionEvents) distortionHistory.add(e);
    for (const Event& e : distortionLoads) distortionHistory.add(e);
    for (const Event& e : vignettingEvents) vignettingHistory.add(e);
    for (const Event& e : vignettingLoads) vignettingHistory.add(e);
    distortionHistory.seal();
    vignettingHistory.seal();

    size_t corrected = 0, copied = 0;
    for (const Frame& frame : distortionFrames) {
        const Geometry& geometry = all[frame.geometry];
        const auto enables = distortionHistory.recent(ENABLE, frame.start, frame.end);
        const auto strengths = distortionHistory.recent(STRENGTH, frame.start, frame.end);
        bool matched = frame.pixels == references.source(frame.geometry) &&
                       (!geometry.fourcc || geometry.width < 4 || geometry.height < 4 || enables.count(0) ||
                        strengths.count(0));
        copied += matched;
        if (!matched && geometry.fourcc && geometry.width >= 4 && geometry.height >= 4 && enables.count(1)) {
            for (float s : strengths) {
                for (float x : distortionHistory.recent(X_OFFSET, frame.start, frame.end)) {
                    for (float y : distortionHistory.recent(Y_OFFSET, frame.start, frame.end)) {
                        if (s == 0 || matched) continue;
                        const auto& reference = references.distortion(frame.geometry, int32_t(s), x, y);
                        matched = true;
                        for (size_t i = 0; i < frame.pixels.size() && matched; ++i) {
                            matched = reference.second[i / geometry.bytesPerPixel] || frame.pixels[i] == reference.first[i];
                        }
                    }
                }
            }
            corrected += matched;
        }
        EXPECT_TRUE(matched) << "distortion frame " << geometry.width << "x" << geometry.height << " of "
                             << geometry.bytesPerPixel << " bytes per pixel, ticks " << frame.start << "-" << frame.end;
    }
    for (const Frame& frame : vignettingFrames) {
        const Geometry& geometry = all[frame.geometry];
        const auto enables = vignettingHistory.recent(ENABLE, frame.start, frame.end);
        bool matched = frame.pixels == references.source(frame.geometry) && (!geometry.fourcc || enables.count(0));
        copied += matched;
        if (!matched && geometry.fourcc && enables.count(1)) {
            for (float complement : vignettingHistory.recent(AMOUNT_COMPLEMENT, frame.start, frame.end)) {
                for (float power : vignettingHistory.recent(POWER, frame.start, frame.end)) {
                    for (float i : offsets.first) {
                        for (float o : offsets.second) {
                            matched = matched ||
                                      frame.pixels == references.vignetting(frame.geometry, complement, power, i, o);
                        }
                    }
                }
            }
            corrected += matched;
        }
        EXPECT_TRUE(matched) << "vignetting frame " << geometry.width << "x" << geometry.height << " of "
                             << geometry.bytesPerPixel << " bytes per pixel, ticks " << frame.start << "-" << frame.end;
    }
    std::printf("%zu distortion and %zu vignetting frames, of them %zu and %zu checked (%zu corrected, %zu copied), "
                "%zu and %zu writes, %zu state loads, offsets taking %zu and %zu values\n",
                distortionProcessed, vignettingProcessed, distortionFrames.size(), vignettingFrames.size(), corrected,
                copied, distortionEvents.size(),
                vignettingEvents.size(), distortionLoads.size() / 4 + vignettingLoads.size() / 3,
                offsets.first.size(), offsets.second.size());
    EXPECT_GT(corrected, 0u);
    EXPECT_GT(copied, 0u);
}

}  // namespace
