// The vignetting gain kernels, every form of every row of their table, from 640 x 480
// to 3840 x 2160, against memcpy of the same frames in the same run; and the gain-map
// recomputation. Each kernel's rate counts the bytes it moves: source read, destination
// written and gains read. memcpy's rate counts source read and destination written.
// The frames cycle through rings larger than the last-level cache; the gain table is
// one per frame size, as in the filter.
//
//   optifix_bench_gain [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// After Google Benchmark's own lines it prints one table of rates and their ratios to
// memcpy (the best of the repetitions: on a shared machine other work only slows a run
// down), and the rate of every form but the plain one on one hot frame for comparison. With
// --benchmark_enable_random_interleaving=true a slow spell spreads over all figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "filters/vignetting/gain_kernels.h"
#include "filters/vignetting/gain_map.h"
#include "framework/cpu_features.h"

using namespace optifix;

namespace {

struct Size {
    int32_t width, height;
};

const Size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};

// Source and destination rings of one format and size, and its gain table. Only the
// set in use is kept, so that the rings of every size need not fit in memory at once.
// A hot set has one source and one destination frame: what the kernel does when the
// caches hold its data, which shows how far memory bounds the cold rate.
struct FrameSet {
    FrameSet(const GainFormat& format, const Size& size, bool cold)
        : frameBytes(static_cast<size_t>(size.width) * size.height * format.bytesPerPixel),
          frames(bench::framesForWorkingSet(2 * frameBytes, cold)),
          src(frameBytes, frames, 1),
          dst(frameBytes, frames, 1000003),
          gains(static_cast<size_t>(size.width) * size.height)
    {
        computeGainMap(0.5f, 1.0f, 1.0f, 0.0f, 0.0f, size.width, size.height, gains.data());
    }
    size_t frameBytes;
    size_t frames;
    bench::FrameRing src, dst;
    std::vector<uint16_t> gains;
};

FrameSet& frameSet(const GainFormat& format, const Size& size, bool cold = true)
{
    static std::unique_ptr<FrameSet> current;
    static const GainFormat* currentFormat = nullptr;
    static Size currentSize{0, 0};
    static bool currentCold = true;
    if (!current || currentFormat != &format || currentSize.width != size.width ||
        currentSize.height != size.height || currentCold != cold) {
        current.reset();
        current = std::make_unique<FrameSet>(format, size, cold);
        currentFormat = &format;
        currentSize = size;
        currentCold = cold;
    }
    return *current;
}

void memcpyFrames(benchmark::State& state, const GainFormat* format, Size size)
{
    FrameSet& set = frameSet(*format, size);
    for (auto _ : state) {
        std::memcpy(set.dst.next(), set.src.next(), set.frameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * set.frameBytes));
    state.counters["frames"] = static_cast<double>(set.frames);
}

void gainFrames(benchmark::State& state, const GainFormat* format, const GainForm* form, Size size, bool cold)
{
    FrameSet& set = frameSet(*format, size, cold);
    const int32_t stride = size.width * format->bytesPerPixel;
    for (auto _ : state) {
        const ImageDesc src{format->fourcc, size.width, size.height, stride, set.src.next()};
        const ImageDesc dst{format->fourcc, size.width, size.height, stride, set.dst.next()};
        form->kernel(dst, src, set.gains.data(), everyRow);
        benchmark::ClobberMemory();
    }
    const int64_t moved = static_cast<int64_t>(2 * set.frameBytes + set.gains.size() * sizeof(uint16_t));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * moved);
    state.counters["frames"] = static_cast<double>(set.frames);
}

template <class Math>
void gainMap(benchmark::State& state, Size size)
{
    std::vector<uint16_t> gains(static_cast<size_t>(size.width) * size.height);
    float power = 1.0f;
    for (auto _ : state) {
        computeGainMap<Math>(0.5f, power, 1.0f, 0.1f, 0.1f, size.width, size.height, gains.data());
        benchmark::DoNotOptimize(gains.data());
        power = power == 1.0f ? 1.01f : 1.0f;  // a parameter set, as the filter sees it
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * size.width * size.height);
}

std::string sizeName(const Size& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Google Benchmark's console output, and the rates collected for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end()) rates_[run.run_name.function_name].push_back(bytes->second);
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end()) rates_[run.run_name.function_name].push_back(items->second);
        }
    }

    void printTable() const
    {
        std::printf("\nRates in GB/s (kernels: source + destination + gains; memcpy: source + destination),\n"
                    "ratios to memcpy of the same frames in this run; hot: one frame, in the caches:\n\n");
        std::printf("%-10s %-6s %-6s %9s %9s %8s %9s\n", "size", "format", "form", "memcpy", "GB/s", "x memcpy",
                    "hot GB/s");
        for (const Size& size : kSizes) {
            for (const GainFormat& format : gainFormats) {
                const std::string prefix = std::string("gain/") + format.name + "/" + sizeName(size);
                const double copy = best(prefix + "/memcpy");
                if (copy <= 0) continue;
                for (const GainForm& form : format.forms) {
                    const double rate = best(prefix + "/" + form.isa);
                    const double hot = best(prefix + "/hot/" + form.isa);
                    if (rate <= 0) continue;
                    std::printf("%-10s %-6s %-6s %9.2f %9.2f %7.0f%%", sizeName(size).c_str(), format.name, form.isa,
                                copy / 1e9, rate / 1e9, 100 * rate / copy);
                    if (hot > 0) {
                        std::printf(" %9.2f\n", hot / 1e9);
                    } else {
                        std::printf(" %9s\n", "-");
                    }
                }
            }
        }
        std::printf("\nGain map recomputation, Mpixel/s and ms per map:\n\n");
        for (const Size& size : kSizes) {
            for (const char* policy : {"single", "double"}) {
                const double rate = best(std::string("gainmap/") + policy + "/" + sizeName(size));
                if (rate <= 0) continue;
                std::printf("%-10s %-7s %8.1f Mpixel/s %8.2f ms\n", sizeName(size).c_str(), policy, rate / 1e6,
                            1e3 * size.width * size.height / rate);
            }
        }
    }

private:
    double best(const std::string& name) const
    {
        const auto found = rates_.find(name);
        if (found == rates_.end() || found->second.empty()) return 0;
        return *std::max_element(found->second.begin(), found->second.end());
    }

    std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t features = optifix::getCpuFeatures();
    for (const Size& size : kSizes) {
        for (const GainFormat& format : gainFormats) {
            const std::string prefix = std::string("gain/") + format.name + "/" + sizeName(size);
            benchmark::RegisterBenchmark((prefix + "/memcpy").c_str(), memcpyFrames, &format, size)->UseRealTime();
            for (const GainForm& form : format.forms) {
                if (!runsOn(form, features)) continue;
                benchmark::RegisterBenchmark((prefix + "/" + form.isa).c_str(), gainFrames, &format, &form, size, true)
                    ->UseRealTime();
            }
            for (const GainForm& form : format.forms) {
                if (!runsOn(form, features) || &form == &format.forms.plain()) continue;
                benchmark::RegisterBenchmark((prefix + "/hot/" + form.isa).c_str(), gainFrames, &format, &form, size,
                                             false)
                    ->UseRealTime();
            }
        }
    }
    for (const Size& size : kSizes) {
        benchmark::RegisterBenchmark(("gainmap/single/" + sizeName(size)).c_str(), gainMap<optifix::SinglePrecisionMath>,
                                     size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("gainmap/double/" + sizeName(size)).c_str(), gainMap<optifix::DoublePrecisionMath>,
                                     size)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("last-level cache %zu bytes (as the system reports it)\n", bench::lastLevelCacheBytes());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
