// The plug-in file timed as a host drives it: loaded through its export, filters
// created by the factory, parameters set through IParameterCtrl and frames handed one
// at a time to processFrame (host/host_calls.h, the test host's calls). The same
// program is built for Linux and for both Windows files, which run it under Wine.
//
//   optifix_timing [--repetitions N] [--seconds S] [--streams N] [--only TEXT] [--x87-extended] FILE...
//
// Every figure is the best of N repetitions (default 3) that interleave all
// measurements, so that a slow spell of a shared machine spreads over all of them
// instead of spoiling a few; each measurement is the median frame of at least S
// seconds (default 0.3) and 4 frames. Several files are timed side by side in the same repetitions, each
// under its own name: a second copy of a file must have another name on Windows, where
// the loader knows modules by name. --only keeps the measurements whose name holds TEXT
// ("distortion 1920x1080", "streams"; the others print 0). Frames are RGB32 and cycle through more memory
// than the last-level cache holds, as a capture stream does.
//
// Figures, per file, on one thread (OPTIFIX_THREADS=1) and on all (the default, one per
// processor the process may run on):
//   - each filter at 1920 x 1080 and 3840 x 2160, steady (the same parameters every
//     frame) and after a change (a parameter set before every frame, so every frame
//     computes its table first), and the Lens Profile of OpenCV's sample camera steady,
//     a map of the distortion filter's shape;
//   - both filters, distortion then vignetting, on one stream: 640 x 480 (where the
//     threads must not cost) and 3840 x 2160, against the memory floor: memcpy on as
//     many threads moving as many bytes as the two passes read and write (36 per pixel:
//     16 map bytes, 4 gain bytes and 4 source and 4 destination bytes in each pass; 28
//     with the map's compact 8-byte entries, 34 and 26 with 2-byte gains);
//   - several streams (default 14) of 1920 x 1080 with both filters, each on a thread
//     of its own with OPTIFIX_THREADS=1, against one such stream alone.
// The Linux build adds OpenCV doing the distortion's jobs with as many threads
// (cv::setNumThreads): cv::remap with fixed-point maps naming the same source positions,
// and cv::initUndistortRectifyMap, against the time a change adds to a steady frame.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filters/profile/profile_parameters.h"
#include "host/host_calls.h"
#include "host/host_session.h"

#if OPTIFIX_TIMING_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "filters/distortion/distortion_map.h"
#endif

#ifndef _WIN32
#include <sched.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int processors()
{
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        int count = 0;
        for (; process; process &= process - 1) ++count;
        return count;
    }
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "optifix_timing: %s\n", message.c_str());
    std::exit(1);
}

struct Size {
    int32_t width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
    size_t pixels() const { return size_t(width) * size_t(height); }
    size_t frameBytes() const { return pixels() * 4; }
};

const Size kVga{640, 480}, kHd{1920, 1080}, kUhd{3840, 2160};

// A ring of frames that together exceed the last-level cache (two frames at least).
class FrameRing {
public:
    FrameRing(size_t bytes, size_t atLeast) : frames_(std::max<size_t>(2, (atLeast + bytes - 1) / bytes))
    {
        uint32_t seed = 12345;
        for (std::vector<uint8_t>& frame : frames_) {
            frame.resize(bytes);
            for (uint8_t& byte : frame) {
                seed = seed * 1664525u + 1013904223u;
                byte = uint8_t(seed >> 24);
            }
        }
    }
    uint8_t* next()
    {
        uint8_t* frame = frames_[position_].data();
        position_ = (position_ + 1) % frames_.size();
        return frame;
    }

private:
    std::vector<std::vector<uint8_t>> frames_;
    size_t position_ = 0;
};

const size_t kWorkingSet = size_t(96) << 20;

// The host's side of one frame.
struct HostFrame {
    HostFrame(const Size& size, uint8_t* pixels)
    {
        const HostFrameType type = {hostSubtypeRgb32, size.width, size.height, size.frameBytes()};
        hostFrameBufferInit(&buffer, &type, pixels);
    }
    HostFrameBuffer buffer;
};

using Kind = optifix::host::FilterKind;

// One plug-in file, through the host session.
struct Plugin {
    std::string path;
    optifix::host::Plugin session;
};

Plugin load(const std::string& path)
{
    try {
        Plugin plugin{path, optifix::host::Plugin(path)};
        plugin.session.displayName(Kind::Distortion);
        plugin.session.displayName(Kind::Vignetting);
        plugin.session.displayName(Kind::Profile);
        return plugin;
    } catch (const optifix::host::SessionError& error) {
        fail(error.what());
    }
}

// A filter object of the plug-in, with the parameters the README's examples use.
class Filter {
public:
    // `sampleCamera`: the profile of OpenCV's sample camera at 1920 x 1080 instead, whose
    // map has the distortion filter's shape (a run of 16 pixels over at most 16 source
    // columns, rarely across lines), to compare steady frames at the same shape.
    Filter(const Plugin& plugin, Kind kind, bool sampleCamera = false) : filter_(create(plugin, kind))
    {
        // By index in the plug-in's order: Enable, then Strength and XOffset, or
        // Amount and Power.
        if (kind == Kind::Distortion) {
            set(1, optifix::host::Variant(int32_t(46)));
            set(2, optifix::host::Variant(0.04f));
        } else if (kind == Kind::Profile && sampleCamera) {
            const std::pair<size_t, float> camera[] = {
                {optifix::kProfileXOffset, 0.001875f}, {optifix::kProfileYOffset, -0.00166666671f},
                {optifix::kProfileFocal, 2.98666668f},  {optifix::kProfileAspect, 1.00100005f},
                {optifix::kProfileK1, -0.2654f},        {optifix::kProfileK2, -0.0467f},
                {optifix::kProfileK3, 0.2523f},         {optifix::kProfileP1, 0.0018f},
                {optifix::kProfileP2, -0.0003f}};
            for (const auto& value : camera) set(value.first, optifix::host::Variant(value.second));
        } else if (kind == Kind::Profile) {
            set(optifix::kProfileK1, optifix::host::Variant(-0.2f));
            set(optifix::kProfileK2, optifix::host::Variant(0.05f));
        } else {
            set(1, optifix::host::Variant(0.5f));
            set(2, optifix::host::Variant(0.72f));
        }
    }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    void process(HostFrame& src, HostFrame& dst)
    {
        if (!hostProcessFrame(filter_.object(), &src.buffer, &dst.buffer)) fail("a frame was not processed");
    }

    // A parameter set that makes the next frame compute its table again.
    void change()
    {
        flip_ = !flip_;
        if (filter_.kind() == Kind::Distortion) {
            set(1, optifix::host::Variant(int32_t(flip_ ? 47 : 46)));
        } else if (filter_.kind() == Kind::Profile) {
            set(optifix::kProfileK1, optifix::host::Variant(flip_ ? -0.21f : -0.2f));
        } else {
            set(1, optifix::host::Variant(flip_ ? 0.51f : 0.5f));
        }
    }

private:
    static optifix::host::Filter create(const Plugin& plugin, Kind kind)
    {
        try {
            return plugin.session.create(kind);
        } catch (const optifix::host::SessionError& error) {
            fail("cannot create a filter of " + plugin.path + ": " + error.what());
        }
    }

    // The value as the host hands it over: a Long, or a Float.
    void set(size_t index, const optifix::host::Variant& value)
    {
        if (filter_.parameters().size() <= index || filter_.trySet(filter_.parameters()[index], *value) != 0)
            fail("a parameter was refused");
    }

    optifix::host::Filter filter_;
    bool flip_ = false;
};

// The source and destination rings of a frame size, shared by the measurements.
struct Rings {
    explicit Rings(const Size& s) : size(s), src(s.frameBytes(), kWorkingSet), dst(s.frameBytes(), kWorkingSet) {}
    Size size;
    FrameRing src, dst;
};

Rings& ringsOf(const Size& size)
{
    static std::vector<std::unique_ptr<Rings>> all;
    for (auto& rings : all) {
        if (rings->size.width == size.width && rings->size.height == size.height) return *rings;
    }
    all.push_back(std::make_unique<Rings>(size));
    return *all.back();
}

double minimumSeconds = 0.3;
const int kMinimumFrames = 4;

// Seconds per call of `frame`, after two calls that are not timed: the median call, as
// on a shared machine a few calls that another process held up would move a mean.
double timePerFrame(const std::function<void()>& frame)
{
    frame();
    frame();
    std::vector<double> seconds;
    const Clock::time_point start = Clock::now();
    do {
        const Clock::time_point before = Clock::now();
        frame();
        seconds.push_back(secondsSince(before));
    } while (seconds.size() < size_t(kMinimumFrames) || secondsSince(start) < minimumSeconds);
    std::nth_element(seconds.begin(), seconds.begin() + ptrdiff_t(seconds.size() / 2), seconds.end());
    return seconds[seconds.size() / 2];
}

// One filter, steady or changed before every frame, on `threads` (null: the default).
double timeFilter(const Plugin& plugin, Kind kind, const Size& size, const char* threads, bool changes,
                  bool sampleCamera = false)
{
    hostSetThreads(threads);
    Filter filter(plugin, kind, sampleCamera);
    Rings& rings = ringsOf(size);
    return timePerFrame([&] {
        if (changes) filter.change();
        HostFrame src(size, rings.src.next()), dst(size, rings.dst.next());
        filter.process(src, dst);
    });
}

// Distortion, then vignetting on its output.
double timeBoth(const Plugin& plugin, const Size& size, const char* threads)
{
    hostSetThreads(threads);
    Filter distortion(plugin, Kind::Distortion), vignetting(plugin, Kind::Vignetting);
    Rings& rings = ringsOf(size);
    std::vector<uint8_t> between(size.frameBytes());
    return timePerFrame([&] {
        HostFrame src(size, rings.src.next()), mid(size, between.data()), dst(size, rings.dst.next());
        distortion.process(src, mid);
        vignetting.process(mid, dst);
    });
}

// One stream of both filters on OPTIFIX_THREADS=1, with frames of its own.
struct Stream {
    Stream(const Plugin& plugin, const Size& s)
        : size(s), distortion(plugin, Kind::Distortion), vignetting(plugin, Kind::Vignetting),
          src(s.frameBytes(), 0), between(s.frameBytes()), dst(s.frameBytes())
    {
    }
    void frame()
    {
        HostFrame in(size, src.next()), mid(size, between.data()), out(size, dst.data());
        distortion.process(in, mid);
        vignetting.process(mid, out);
    }
    Size size;
    Filter distortion, vignetting;
    FrameRing src;
    std::vector<uint8_t> between, dst;
};

// Seconds per frame of one stream alone (count 1), or of each of `count` streams at
// once, each on its own thread (the mean of their times).
double timeStreams(const Plugin& plugin, const Size& size, int count)
{
    hostSetThreads("1");
    std::vector<std::unique_ptr<Stream>> streams;
    for (int s = 0; s < count; ++s) streams.push_back(std::make_unique<Stream>(plugin, size));
    for (auto& stream : streams) stream->frame();  // tables computed

    // All start together, and each runs as many frames as one stream alone would in
    // the minimum time at a third of its speed; the figure is their mean, the same way
    // for one stream and for several.
    const int frames = std::max(kMinimumFrames, int(minimumSeconds / 0.01));
    std::vector<double> seconds(size_t(count), 0.0);
    std::mutex lock;
    std::condition_variable go;
    bool started = false;
    std::vector<std::thread> threads;
    for (int s = 0; s < count; ++s) {
        threads.emplace_back([&, s] {
            {
                std::unique_lock<std::mutex> wait(lock);
                go.wait(wait, [&] { return started; });
            }
            const Clock::time_point start = Clock::now();
            for (int f = 0; f < frames; ++f) streams[size_t(s)]->frame();
            seconds[size_t(s)] = secondsSince(start) / frames;
        });
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        started = true;
    }
    go.notify_all();
    for (std::thread& thread : threads) thread.join();
    double sum = 0.0;
    for (double s : seconds) sum += s;
    return sum / count;
}

// memcpy of one frame of `size`, split in equal parts over `threads` threads that wait
// for each frame together. The helpers wait awake, spinning: the floor is the copy's,
// not the time threads take to wake.
class CopyTeam {
public:
    explicit CopyTeam(int threads) : parts_(threads)
    {
        for (int t = 1; t < threads; ++t) helpers_.emplace_back([this, t] { serve(t); });
    }
    ~CopyTeam()
    {
        stop_ = true;
        for (std::thread& helper : helpers_) helper.join();
    }
    double timeFrame(const Size& size)
    {
        Rings& rings = ringsOf(size);
        const size_t bytes = size.frameBytes();
        return timePerFrame([&] {
            src_ = rings.src.next();
            dst_ = rings.dst.next();
            bytes_ = bytes;
            pending_ = parts_ - 1;
            ++generation_;
            copy(0);
            while (pending_.load() != 0) std::this_thread::yield();
        });
    }

private:
    void copy(int part)
    {
        const size_t begin = bytes_ * size_t(part) / size_t(parts_), end = bytes_ * size_t(part + 1) / size_t(parts_);
        std::memcpy(dst_ + begin, src_ + begin, end - begin);
    }
    void serve(int part)
    {
        uint64_t seen = 0;
        while (!stop_) {
            const uint64_t now = generation_.load();
            if (now == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = now;
            copy(part);
            --pending_;
        }
    }
    int parts_;
    std::vector<std::thread> helpers_;
    uint8_t* src_ = nullptr;
    uint8_t* dst_ = nullptr;
    size_t bytes_ = 0;
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> pending_{0};
    std::atomic<bool> stop_{false};
};

#if OPTIFIX_TIMING_OPENCV
// OpenCV's fixed-point maps naming the source positions of the distortion filter's map
// (Strength 46, XOffset 0.04): x + wx1 / 16, y + wy1 / 16.
struct CvMaps {
    explicit CvMaps(const Size& size)
    {
        std::vector<optifix::RemapSource> sources(size.pixels());
        std::vector<optifix::RemapWeights> weights(size.pixels());
        optifix::computeArctanMap(size.width, size.height, 46 * 0.03125f, 0.04f, 0.0f, sources.data(), weights.data());
        cv::Mat mapX(size.height, size.width, CV_32FC1), mapY(size.height, size.width, CV_32FC1);
        for (int32_t i = 0; i < size.height; ++i) {
            for (int32_t j = 0; j < size.width; ++j) {
                const size_t e = size_t(i) * size_t(size.width) + size_t(j);
                mapX.at<float>(i, j) = float(sources[e].x) + weights[e].wx1 / 16.0f;
                mapY.at<float>(i, j) = float(sources[e].y) + weights[e].wy1 / 16.0f;
            }
        }
        cv::convertMaps(mapX, mapY, xy, fraction, CV_16SC2);
    }
    cv::Mat xy, fraction;
};

double timeCvRemap(const Size& size, int threads)
{
    cv::setNumThreads(threads);
    static std::unique_ptr<CvMaps> maps;
    if (!maps || maps->xy.cols != size.width || maps->xy.rows != size.height) maps = std::make_unique<CvMaps>(size);
    Rings& rings = ringsOf(size);
    return timePerFrame([&] {
        cv::Mat src(size.height, size.width, CV_8UC4, rings.src.next());
        cv::Mat dst(size.height, size.width, CV_8UC4, rings.dst.next());
        cv::remap(src, dst, maps->xy, maps->fraction, cv::INTER_LINEAR);
    });
}

// The undistortion map of a camera with barrel distortion, scaled to the frame.
double timeCvMap(const Size& size, int threads)
{
    cv::setNumThreads(threads);
    const double scale = size.width / 640.0;
    const cv::Matx33d camera(535.9 * scale, 0, size.width / 2.0, 0, 535.9 * scale, size.height / 2.0, 0, 0, 1);
    const cv::Vec<double, 5> distortion(-0.266, -0.0386, 0, 0, 0.238);
    cv::Mat map1, map2;
    return timePerFrame([&] {
        cv::initUndistortRectifyMap(camera, distortion, cv::noArray(), camera, cv::Size(size.width, size.height),
                                    CV_16SC2, map1, map2);
    });
}
#endif

// A measurement and the best of its repetitions.
struct Figure {
    std::string key;
    std::function<double()> measure;
    double best = 0.0;
};

class Figures {
public:
    // Only measurements whose key holds `only` (all when it is empty) are kept, and
    // those a kept one is set against (`yardstickOf`: a name that holds `only`).
    explicit Figures(std::string only) : only_(std::move(only)) {}
    void add(const std::string& key, std::function<double()> measure, const std::string& yardstickOf = "")
    {
        if (key.find(only_) != std::string::npos || (!yardstickOf.empty() && yardstickOf.find(only_) != std::string::npos)) {
            figures_.push_back({key, std::move(measure)});
        }
    }
    void run(int repetitions)
    {
        for (int r = 0; r < repetitions; ++r) {
            std::fprintf(stderr, "repetition %d of %d\n", r + 1, repetitions);
            for (Figure& figure : figures_) {
                const double seconds = figure.measure();
                if (r == 0 || seconds < figure.best) figure.best = seconds;
            }
        }
    }
    // Milliseconds per frame.
    double ms(const std::string& key) const
    {
        for (const Figure& figure : figures_) {
            if (figure.key == key) return figure.best * 1e3;
        }
        return 0.0;
    }

private:
    std::string only_;
    std::vector<Figure> figures_;
};

std::string keyOf(const Plugin& plugin, const std::string& what, const std::string& threads)
{
    return plugin.path + "|" + what + "|" + threads;
}

void printRatio(const char* what, double ratio, const char* aim)
{
    std::printf("  %-44s %8.2f   %s\n", what, ratio, aim);
}

}  // namespace

int main(int argc, char** argv)
{
    int repetitions = 3, streamCount = 14;
    bool x87Extended = false;
    std::string only;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--repetitions" || arg == "--seconds" || arg == "--streams" || arg == "--only") && i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--only") only = value;
            if (arg == "--repetitions") repetitions = std::max(1, std::atoi(value));
            if (arg == "--seconds") minimumSeconds = std::max(0.01, std::atof(value));
            if (arg == "--streams") streamCount = std::max(2, std::atoi(value));
        } else if (arg == "--x87-extended") {
            x87Extended = true;
        } else if (!arg.empty() && arg[0] != '-') {
            paths.push_back(arg);
        } else {
            std::fprintf(stderr, "usage: %s [--repetitions N] [--seconds S] [--streams N] [--only TEXT] [--x87-extended] FILE...\n", argv[0]);
            return 2;
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: %s [--repetitions N] [--seconds S] [--streams N] [--only TEXT] [--x87-extended] FILE...\n", argv[0]);
        return 2;
    }
#if defined(__i386__)
    // Every thread of a host built with Microsoft's compiler runs its x87 unit at double
    // precision; mingw's start-up leaves this one at extended precision, where the
    // 32-bit file takes its arctangents from the runtime one by one (--x87-extended
    // keeps it so).
    if (!x87Extended) {
        const uint16_t doublePrecision = 0x027F;
        __asm__ volatile("fldcw %0" : : "m"(doublePrecision));
    }
#else
    (void)x87Extended;
#endif
    std::vector<Plugin> plugins;
    for (const std::string& path : paths) plugins.push_back(load(path));
    const int all = processors();
    const std::string allName = std::to_string(all);
    const struct {
        const char* setting;  // OPTIFIX_THREADS
        std::string name;
    } threadCounts[] = {{"1", "1"}, {nullptr, allName}};
    const Kind kinds[] = {Kind::Distortion, Kind::Vignetting, Kind::Profile};
    const char* kindNames[] = {"distortion", "vignetting", "profile"};

    Figures figures(only);
    for (const Plugin& plugin : plugins) {
        for (const auto& threads : threadCounts) {
            for (const Size& size : {kHd, kUhd}) {
                for (Kind kind : kinds) {
                    for (bool changes : {false, true}) {
                        const std::string what = std::string(kindNames[int(kind)]) + " " + size.name() +
                                                 (changes ? " after a change" : " steady");
                        figures.add(keyOf(plugin, what, threads.name), [&plugin, kind, size, threads, changes] {
                            return timeFilter(plugin, kind, size, threads.setting, changes);
                        });
                    }
                }
                figures.add(keyOf(plugin, "profile, sample camera " + size.name() + " steady", threads.name),
                            [&plugin, size, threads] {
                                return timeFilter(plugin, Kind::Profile, size, threads.setting, false, true);
                            });
            }
            for (const Size& size : {kVga, kUhd}) {
                figures.add(keyOf(plugin, "both " + size.name(), threads.name),
                            [&plugin, size, threads] { return timeBoth(plugin, size, threads.setting); });
            }
        }
        figures.add(keyOf(plugin, "stream alone", "1"), [&plugin] { return timeStreams(plugin, kHd, 1); });
        figures.add(keyOf(plugin, "streams at once", "1"),
                    [&plugin, streamCount] { return timeStreams(plugin, kHd, streamCount); });
    }
    for (int threads : {1, all}) {
        figures.add("memcpy|" + std::to_string(threads), [threads] { return CopyTeam(threads).timeFrame(kUhd); },
                    "both " + kUhd.name());
#if OPTIFIX_TIMING_OPENCV
        figures.add("cv::remap|" + std::to_string(threads), [threads] { return timeCvRemap(kUhd, threads); });
        for (const Size& size : {kHd, kUhd}) {
            figures.add("cv::initUndistortRectifyMap " + size.name() + "|" + std::to_string(threads),
                        [threads, size] { return timeCvMap(size, threads); });
        }
#endif
    }
    figures.run(repetitions);

    std::printf("optifix_timing: %d processors; ms per frame of RGB32, the best of %d interleaved repetitions\n",
                all, repetitions);
    for (const Plugin& plugin : plugins) {
        std::printf("\n%s\n", plugin.path.c_str());
        std::printf("  %-44s %8s %8s\n", "threads", "1", allName.c_str());
        auto row = [&](const std::string& what) {
            std::printf("  %-44s %8.2f %8.2f\n", what.c_str(), figures.ms(keyOf(plugin, what, "1")),
                        figures.ms(keyOf(plugin, what, allName)));
        };
        for (const Size& size : {kHd, kUhd}) {
            for (const char* kind : kindNames) {
                const std::string base = std::string(kind) + " " + size.name();
                row(base + " steady");
                row(base + " after a change");
                std::printf("  %-44s %8.2f %8.2f   aim: at most 2\n", "  after a change / steady",
                            figures.ms(keyOf(plugin, base + " after a change", "1")) /
                                figures.ms(keyOf(plugin, base + " steady", "1")),
                            figures.ms(keyOf(plugin, base + " after a change", allName)) /
                                figures.ms(keyOf(plugin, base + " steady", allName)));
            }
            row("profile, sample camera " + size.name() + " steady");
        }
        row("both " + kVga.name());
        printRatio(("both " + kVga.name() + ": " + allName + " threads / 1").c_str(),
                   figures.ms(keyOf(plugin, "both " + kVga.name(), allName)) /
                       figures.ms(keyOf(plugin, "both " + kVga.name(), "1")),
                   "small frames: threads must not cost");
        const std::string uhd = "both " + kUhd.name();
        row(uhd);
        const double uhdAll = figures.ms(keyOf(plugin, uhd, allName)), uhdOne = figures.ms(keyOf(plugin, uhd, "1"));
        // 36 bytes per pixel moved against memcpy's 8 (4 read, 4 written).
        const double floorAll = figures.ms("memcpy|" + allName) * 36.0 / 8.0, floorOne = figures.ms("memcpy|1") * 36.0 / 8.0;
        std::printf("  %-44s %8.2f %8.2f\n", "  memory floor of both (memcpy rate)", floorOne, floorAll);
        printRatio((uhd + ": " + allName + " threads / 1").c_str(), uhdAll / uhdOne, "aim: at most 0.2");
        printRatio((uhd + ": " + allName + " threads / floor").c_str(), uhdAll / floorAll,
                   "aim: at most 1.3 where memory bounds it");
        // A file that keeps the distortion map compact moves 8 map bytes instead of 16,
        // one with a 16-bit gain table 2 gain bytes instead of 4.
        const struct {
            double bytes;
            const char* name;
            const char* note;
        } smallerFloors[] = {
            {28, "compact floor", "the floor of 28 bytes a pixel (8-byte map entries)"},
            {34, "floor, 16-bit gains", "the floor of 34 bytes a pixel (2-byte gains)"},
            {26, "compact floor, 16-bit gains", "the floor of 26 bytes a pixel (8-byte map, 2-byte gains)"},
        };
        for (const auto& smaller : smallerFloors) {
            printRatio((uhd + ": " + allName + " threads / " + smaller.name).c_str(),
                       uhdAll / (floorAll * smaller.bytes / 36.0), smaller.note);
        }
        std::printf("  %-44s %8.1f %8.1f\n", "  GB/s the two passes move (36 bytes a pixel)",
                    36.0 * kUhd.pixels() / uhdOne * 1e-6, 36.0 * kUhd.pixels() / uhdAll * 1e-6);
#if OPTIFIX_TIMING_OPENCV
        const std::string distortionUhd = "distortion " + kUhd.name() + " steady";
        std::printf("  %-44s %8.2f %8.2f\n", "  cv::remap 3840x2160", figures.ms("cv::remap|1"),
                    figures.ms("cv::remap|" + allName));
        printRatio(("distortion 3840x2160 / cv::remap, " + allName + " threads").c_str(),
                   figures.ms(keyOf(plugin, distortionUhd, allName)) / figures.ms("cv::remap|" + allName),
                   "aim: at most 0.5");
        printRatio("distortion 3840x2160 / cv::remap, 1 thread",
                   figures.ms(keyOf(plugin, distortionUhd, "1")) / figures.ms("cv::remap|1"), "");
        for (const Size& size : {kHd, kUhd}) {
            const std::string base = "distortion " + size.name();
            for (const auto& threads : threadCounts) {
                const double added = figures.ms(keyOf(plugin, base + " after a change", threads.name)) -
                                     figures.ms(keyOf(plugin, base + " steady", threads.name));
                const double cv = figures.ms("cv::initUndistortRectifyMap " + size.name() + "|" + threads.name);
                std::printf("  %-44s %8.2f ms, cv::initUndistortRectifyMap %.2f ms: %.2f\n",
                            ("map " + size.name() + ", " + threads.name + " threads (change - steady)").c_str(),
                            added, cv, added / cv);
            }
        }
#endif
        const double alone = figures.ms(keyOf(plugin, "stream alone", "1"));
        const double atOnce = figures.ms(keyOf(plugin, "streams at once", "1"));
        std::printf("  %-44s %8.2f\n", ("one stream of both, " + kHd.name() + ", 1 thread").c_str(), alone);
        std::printf("  %-44s %8.2f\n", ("each of " + std::to_string(streamCount) + " such streams at once").c_str(),
                    atOnce);
        printRatio((std::to_string(streamCount) + " streams / " + std::to_string(streamCount) + " x one alone").c_str(),
                   alone / atOnce, "aim: at least 0.6");
        std::printf("  %-44s %8.1f\n", ("  GB/s the " + std::to_string(streamCount) + " streams move").c_str(),
                    36.0 * kHd.pixels() * streamCount / atOnce * 1e-6);
    }
    std::printf("\nmemcpy of a 3840x2160 frame: %.2f ms on 1 thread, %.2f ms on %d (%.1f and %.1f GB/s read + written)\n",
                figures.ms("memcpy|1"), figures.ms("memcpy|" + allName), all,
                2.0 * kUhd.frameBytes() / figures.ms("memcpy|1") * 1e-6,
                2.0 * kUhd.frameBytes() / figures.ms("memcpy|" + allName) * 1e-6);
    return 0;
}
