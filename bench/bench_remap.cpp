// The remap kernels of PerspectiveDistortion, every form of every row of both their
// tables (the 16-byte map's and the compact map's, "c-" in the tables), at 640 x 480,
// 1920 x 1080 and 3840 x 2160, against memcpy of the same frames and against OpenCV's
// cv::remap (INTER_LINEAR, fixed-point maps from cv::convertMaps to CV_16SC2 +
// CV_16UC1, naming the same source positions) in the same run; and the map
// recomputation of both models, into either form, against cv::initUndistortRectifyMap.
// OpenCV runs on one thread, like the filter.
//
// "cold": source and destination frames cycle through rings of more than twice the
// last-level cache, as a capture stream does; "hot": one frame pair. The maps are one
// per frame size, as in the filter (16 or 8 bytes per pixel: at 1080p and above they
// do not fit the cache either).
//
//   optifix_bench_remap [--benchmark_filter=...] [--benchmark_repetitions=N]
//                       [--benchmark_enable_random_interleaving=true]
//
// The tables take the best of the repetitions; interleaving them at random spreads a
// slow spell of a shared machine over all figures instead of a few.
//
// After Google Benchmark's lines it prints a table per cache state: each kernel's time
// per frame, its ratio to cv::remap, and its ratio to its memory floor, which is the
// map bytes of a pixel (16, or 8 for the compact map) plus its source and destination
// bytes moved at the memcpy rate of the same run (memcpy moves 2 bytes per frame byte).
// Then the map computations against cv::initUndistortRectifyMap: the arctangent map
// centred (a quarter of its pixels need an arctangent of their own) and offset (every
// pixel does), the offset map with one library call per pixel ("-lib"), the cubic map,
// the same into compact maps ("c-", as the filter computes them), and the arctangents
// of the offset map alone, from the library and from the vector arctangent.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "filters/distortion/arctangent.h"
#include "filters/distortion/distortion_map.h"
#include "filters/distortion/remap_kernels.h"
#include "framework/cpu_features.h"
#include "framework/frame_format.h"

using namespace optifix;

namespace {

// OpenCV's matrix type for the same pixels.
int cvTypeOf(const RemapFormat& format)
{
    switch (format.bytesPerPixel) {
    case 1: return CV_8UC1;
    case 2: return CV_16UC1;
    case 3: return CV_8UC3;
    default: return CV_8UC4;
    }
}

struct Size {
    int32_t width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

const Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

// What the filter computes at Strength 64 with the offsets 0, and OpenCV's fixed-point
// maps of the same source positions (x + wx1 / 16, y + wy1 / 16).
struct SizeMaps {
    explicit SizeMaps(const Size& size)
        : sources(size_t(size.width) * size.height), weights(sources.size()), compact(sources.size())
    {
        computeArctanMap(size.width, size.height, 2.0f, 0.0f, 0.0f, sources.data(), weights.data());
        computeArctanMap(size.width, size.height, 2.0f, 0.0f, 0.0f, compact.data());
        cv::Mat mapX(size.height, size.width, CV_32FC1), mapY(size.height, size.width, CV_32FC1);
        for (int32_t i = 0; i < size.height; ++i) {
            for (int32_t j = 0; j < size.width; ++j) {
                size_t e = size_t(i) * size.width + j;
                mapX.at<float>(i, j) = float(sources[e].x) + weights[e].wx1 / 16.0f;
                mapY.at<float>(i, j) = float(sources[e].y) + weights[e].wy1 / 16.0f;
            }
        }
        cv::convertMaps(mapX, mapY, cvXY, cvFraction, CV_16SC2);
    }
    std::vector<RemapSource> sources;
    std::vector<RemapWeights> weights;
    std::vector<CompactRemapEntry> compact;  // the same map in the form the filter keeps
    cv::Mat cvXY, cvFraction;
};

SizeMaps& sizeMaps(const Size& size)
{
    static std::unique_ptr<SizeMaps> current;
    static std::string currentName;
    if (!current || currentName != size.name()) {
        current.reset();
        current.reset(new SizeMaps(size));
        currentName = size.name();
    }
    return *current;
}

// Source and destination rings of one format, size and cache state; only the set in
// use is kept.
struct FrameSet {
    FrameSet(const RemapFormat& format, const Size& size, bool cold)
        : frameBytes(size_t(size.width) * size.height * format.bytesPerPixel),
          frames(bench::framesForWorkingSet(2 * frameBytes, cold)),
          src(frameBytes, frames, 1),
          dst(frameBytes, frames, 7777)
    {
    }
    size_t frameBytes;
    size_t frames;
    bench::FrameRing src, dst;
};

FrameSet& frameSet(const RemapFormat& format, const Size& size, bool cold)
{
    static std::unique_ptr<FrameSet> current;
    static std::string currentKey;
    std::string key = std::string(format.name) + size.name() + (cold ? "c" : "h");
    if (!current || currentKey != key) {
        current.reset();
        current.reset(new FrameSet(format, size, cold));
        currentKey = key;
    }
    return *current;
}

void perPixel(benchmark::State& state, const Size& size)
{
    state.counters["ns/px"] = benchmark::Counter(
        double(size.width) * size.height * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A kernel of either map form: `remap(dst, src, maps)` runs it on one frame.
template <class Remap>
void benchRemap(benchmark::State& state, const RemapFormat& format, Size size, bool cold, Remap remap)
{
    SizeMaps& maps = sizeMaps(size);
    FrameSet& frames = frameSet(format, size, cold);
    const int32_t stride = size.width * format.bytesPerPixel;
    for (auto _ : state) {
        const ImageDesc src{format.fourcc, size.width, size.height, stride, frames.src.next()};
        const ImageDesc dst{format.fourcc, size.width, size.height, stride, frames.dst.next()};
        remap(dst, src, maps);
        benchmark::ClobberMemory();
    }
    perPixel(state, size);
}

void benchKernel(benchmark::State& state, const RemapFormat& format, const RemapForm& form, Size size,
                 bool cold)
{
    benchRemap(state, format, size, cold, [&](const ImageDesc& dst, const ImageDesc& src, const SizeMaps& maps) {
        form.kernel(dst, src, maps.sources.data(), maps.weights.data(), everyRow);
    });
}

void benchCompactKernel(benchmark::State& state, const RemapFormat& format, const CompactRemapForm& form, Size size,
                        bool cold)
{
    benchRemap(state, format, size, cold, [&](const ImageDesc& dst, const ImageDesc& src, const SizeMaps& maps) {
        form.kernel(dst, src, maps.compact.data(), everyRow);
    });
}

void benchMemcpy(benchmark::State& state, const RemapFormat& format, Size size, bool cold)
{
    FrameSet& frames = frameSet(format, size, cold);
    for (auto _ : state) {
        std::memcpy(frames.dst.next(), frames.src.next(), frames.frameBytes);
        benchmark::ClobberMemory();
    }
    perPixel(state, size);
}

void benchCvRemap(benchmark::State& state, const RemapFormat& format, Size size, bool cold)
{
    SizeMaps& maps = sizeMaps(size);
    FrameSet& frames = frameSet(format, size, cold);
    const int cvType = cvTypeOf(format);
    for (auto _ : state) {
        cv::Mat src(size.height, size.width, cvType, frames.src.next());
        cv::Mat dst(size.height, size.width, cvType, frames.dst.next());
        cv::remap(src, dst, maps.cvXY, maps.cvFraction, cv::INTER_LINEAR);
        benchmark::ClobberMemory();
    }
    perPixel(state, size);
}

// Map computations write into the same arrays each time, as the filter does.
struct MapArrays {
    std::vector<RemapSource> sources;
    std::vector<RemapWeights> weights;
    std::vector<CompactRemapEntry> compact;
};

MapArrays& mapArrays(const Size& size)
{
    static MapArrays arrays;
    size_t entries = size_t(size.width) * size.height;
    arrays.sources.resize(entries);
    arrays.weights.resize(entries);
    arrays.compact.resize(entries);
    return arrays;
}

enum class MapKind { ArctanCentred, ArctanOffset, ArctanOffsetLibrary, Cubic, ArctanCentredCompact,
                     ArctanOffsetCompact, CubicCompact };

void benchMap(benchmark::State& state, MapKind kind, Size size)
{
    MapArrays& arrays = mapArrays(size);
    for (auto _ : state) {
        switch (kind) {
        case MapKind::ArctanCentred:
            computeArctanMap(size.width, size.height, 2.0f, 0.0f, 0.0f, arrays.sources.data(),
                             arrays.weights.data());
            break;
        case MapKind::ArctanOffset:  // a centre off the pixel grid: no two pixels share an arctangent
            computeArctanMap(size.width, size.height, 2.0f, 0.13f, -0.27f, arrays.sources.data(),
                             arrays.weights.data());
            break;
        case MapKind::ArctanOffsetLibrary:  // the same with one library call per pixel
            forceLibraryArctan(true);
            computeArctanMap(size.width, size.height, 2.0f, 0.13f, -0.27f, arrays.sources.data(),
                             arrays.weights.data());
            forceLibraryArctan(false);
            break;
        case MapKind::Cubic:
            computeCubicMap(size.width, size.height, 0.25f, 0.0f, 0.0f, arrays.sources.data(),
                            arrays.weights.data());
            break;
        case MapKind::ArctanCentredCompact:  // the maps as the filter computes them
            computeArctanMap(size.width, size.height, 2.0f, 0.0f, 0.0f, arrays.compact.data());
            break;
        case MapKind::ArctanOffsetCompact:
            computeArctanMap(size.width, size.height, 2.0f, 0.13f, -0.27f, arrays.compact.data());
            break;
        case MapKind::CubicCompact:
            computeCubicMap(size.width, size.height, 0.25f, 0.0f, 0.0f, arrays.compact.data());
            break;
        }
        benchmark::ClobberMemory();
    }
    perPixel(state, size);
}

// The arguments of the offset map, where no two pixels share an arctangent, line by line.
std::vector<float> offsetMapArguments(Size size)
{
    const ArctanGeometry g = arctanGeometry(size.width, size.height, 2.0f, 0.13f, -0.27f);
    std::vector<float> arguments;
    arguments.reserve(size_t(size.width) * size.height);
    for (int32_t i = 0; i < size.height; ++i) {
        float dy = float(i) - g.cy;
        for (int32_t j = 0; j < size.width; ++j) {
            float dx = float(j) - g.cx;
            arguments.push_back(optifix::BuildMath::sqrt(dx * dx + dy * dy) * g.k);
        }
    }
    return arguments;
}

// What the arctangent alone costs in that map: one library call per pixel, or the
// vector arctangent along each line, as the map calls it.
void benchLibraryArctan(benchmark::State& state, Size size)
{
    const std::vector<float> arguments = offsetMapArguments(size);
    for (auto _ : state) {
        float sum = 0.0f;
        for (float t : arguments) sum += optifix::BuildMath::atan(t);
        benchmark::DoNotOptimize(sum);
    }
    perPixel(state, size);
}

void benchVectorArctan(benchmark::State& state, Size size)
{
#if OPTIFIX_VECTOR_ATANF
    const std::vector<float> arguments = offsetMapArguments(size);
    std::vector<float> results(arguments.size());
    for (auto _ : state) {
        for (int32_t i = 0; i < size.height; ++i) {
            const size_t line = size_t(i) * size_t(size.width);
            vectorArctan<BuildMath>(arguments.data() + line, results.data() + line, size_t(size.width));
        }
        benchmark::ClobberMemory();
    }
    perPixel(state, size);
#else
    state.SkipWithError("no vector arctangent in this build");
#endif
}

// OpenCV's undistortion map of the sample camera of the project's data, scaled to the
// frame: the fixed-point maps that cv::remap takes (CV_16SC2), or float maps.
void benchCvMap(benchmark::State& state, int mapType, Size size)
{
    const double scale = size.width / 640.0;
    cv::Matx33d camera(535.9 * scale, 0, size.width / 2.0, 0, 535.9 * scale, size.height / 2.0, 0, 0, 1);
    cv::Vec<double, 5> distortion(-0.266, -0.0386, 0, 0, 0.238);
    cv::Mat map1, map2;
    for (auto _ : state) {
        cv::initUndistortRectifyMap(camera, distortion, cv::noArray(), camera,
                                    cv::Size(size.width, size.height), mapType, map1, map2);
        benchmark::ClobberMemory();
    }
    perPixel(state, size);
}

// Seconds per iteration of every run, by name (the median when repeated).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that saved output stays plain text.
    SummaryReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}

    // The best of the repetitions: on a shared machine other work only ever slows a run
    // down, so the fastest one is the figure least disturbed.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto found = seconds_.find(run.run_name.function_name);
            if (found == seconds_.end()) {
                seconds_.emplace(run.run_name.function_name, seconds);
            } else if (seconds < found->second) {
                found->second = seconds;
            }
        }
    }
    double seconds(const std::string& name) const
    {
        auto found = seconds_.find(name);
        return found == seconds_.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> seconds_;
};

std::string kernelName(const RemapFormat& f, const RemapForm& form, const Size& s, bool cold)
{
    return std::string("remap/") + f.name + "/" + form.isa + "/" + s.name() + (cold ? "/cold" : "/hot");
}
std::string compactKernelName(const RemapFormat& f, const CompactRemapForm& form, const Size& s, bool cold)
{
    return std::string("remap-compact/") + f.name + "/" + form.isa + "/" + s.name() + (cold ? "/cold" : "/hot");
}
std::string memcpyName(const RemapFormat& f, const Size& s, bool cold)
{
    return std::string("memcpy/") + f.name + "/" + s.name() + (cold ? "/cold" : "/hot");
}
std::string cvRemapName(const RemapFormat& f, const Size& s, bool cold)
{
    return std::string("cv::remap/") + f.name + "/" + s.name() + (cold ? "/cold" : "/hot");
}

void printSummary(const SummaryReporter& r)
{
    for (bool cold : {true, false}) {
        std::printf("\n%s frames: ms per frame; x cv = kernel / cv::remap; x floor = kernel / memory floor\n",
                    cold ? "Cold" : "Hot");
        std::printf("%-10s %-6s %10s %10s %8s %10s %10s %8s\n", "size", "format", "kernel", "ms",
                    "x cv", "cv ms", "floor ms", "x floor");
        for (const Size& s : kSizes) {
            for (const RemapFormat& f : remapFormats) {
                const double memcpySeconds = r.seconds(memcpyName(f, s, cold));
                const double cvSeconds = r.seconds(cvRemapName(f, s, cold));
                // memcpy moves 2 bytes per frame byte; a remap 16 + 2 x bytes per pixel.
                const double floorSeconds =
                    memcpySeconds * (16.0 + 2.0 * f.bytesPerPixel) / (2.0 * f.bytesPerPixel);
                for (const RemapForm& form : f.forms) {
                    const double seconds = r.seconds(kernelName(f, form, s, cold));
                    if (seconds == 0.0) continue;
                    std::printf("%-10s %-6s %10s %10.3f %8.2f %10.3f %10.3f %8.2f\n", s.name().c_str(), f.name,
                                form.isa, seconds * 1e3,
                                cvSeconds > 0 ? seconds / cvSeconds : 0.0, cvSeconds * 1e3, floorSeconds * 1e3,
                                floorSeconds > 0 ? seconds / floorSeconds : 0.0);
                }
                // The compact map: 8 map bytes a pixel.
                const double compactFloor = memcpySeconds * (8.0 + 2.0 * f.bytesPerPixel) / (2.0 * f.bytesPerPixel);
                for (const CompactRemapForm& form : formatOf(compactRemapFormats, f.fourcc)->forms) {
                    const double seconds = r.seconds(compactKernelName(f, form, s, cold));
                    if (seconds == 0.0) continue;
                    const std::string name = std::string("c-") + form.isa;
                    std::printf("%-10s %-6s %10s %10.3f %8.2f %10.3f %10.3f %8.2f\n", s.name().c_str(), f.name,
                                name.c_str(), seconds * 1e3, cvSeconds > 0 ? seconds / cvSeconds : 0.0,
                                cvSeconds * 1e3, compactFloor * 1e3, compactFloor > 0 ? seconds / compactFloor : 0.0);
                }
            }
            for (const RemapFormat& f : remapFormats) {
                const double memcpySeconds = r.seconds(memcpyName(f, s, cold));
                if (memcpySeconds > 0) {
                    std::printf("%-10s %-6s %10s %10.3f   (%.1f GB/s read + written)\n", s.name().c_str(),
                                f.name, "memcpy", memcpySeconds * 1e3,
                                2.0 * s.width * s.height * f.bytesPerPixel / memcpySeconds * 1e-9);
                }
            }
        }
    }
    std::printf("\nMap computation: ms per map; x cv = map / cv::initUndistortRectifyMap (CV_16SC2)\n");
    std::printf("%-10s %-18s %10s %8s %10s %10s\n", "size", "map", "ms", "x cv", "cv16 ms", "cv32f ms");
    for (const Size& s : kSizes) {
        const double cv16 = r.seconds("cv::initUndistortRectifyMap/16SC2/" + s.name());
        const double cv32 = r.seconds("cv::initUndistortRectifyMap/32FC1/" + s.name());
        for (const char* kind : {"arctan-centred", "arctan-offset", "arctan-offset-lib", "cubic",
                                 "c-arctan-centred", "c-arctan-offset", "c-cubic", "library-atan-only",
                                 "vector-atan-only"}) {
            const double seconds = r.seconds(std::string("map/") + kind + "/" + s.name());
            if (seconds == 0.0) continue;
            std::printf("%-10s %-18s %10.3f %8.2f %10.3f %10.3f\n", s.name().c_str(), kind, seconds * 1e3,
                        cv16 > 0 ? seconds / cv16 : 0.0, cv16 * 1e3, cv32 * 1e3);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    const uint32_t features = optifix::getCpuFeatures();
    for (const Size& s : kSizes) {
        for (const RemapFormat& f : remapFormats) {
            for (bool cold : {true, false}) {
                benchmark::RegisterBenchmark(memcpyName(f, s, cold).c_str(), benchMemcpy, f, s, cold);
                benchmark::RegisterBenchmark(cvRemapName(f, s, cold).c_str(), benchCvRemap, f, s, cold);
                for (const RemapForm& form : f.forms) {
                    if (!runsOn(form, features)) continue;
                    benchmark::RegisterBenchmark(kernelName(f, form, s, cold).c_str(), benchKernel, f, form, s,
                                                 cold);
                }
                for (const CompactRemapForm& form : formatOf(compactRemapFormats, f.fourcc)->forms) {
                    if (!runsOn(form, features)) continue;
                    benchmark::RegisterBenchmark(compactKernelName(f, form, s, cold).c_str(), benchCompactKernel, f,
                                                 form, s, cold);
                }
            }
        }
        benchmark::RegisterBenchmark(("map/arctan-centred/" + s.name()).c_str(), benchMap,
                                     MapKind::ArctanCentred, s);
        benchmark::RegisterBenchmark(("map/arctan-offset/" + s.name()).c_str(), benchMap,
                                     MapKind::ArctanOffset, s);
        benchmark::RegisterBenchmark(("map/arctan-offset-lib/" + s.name()).c_str(), benchMap,
                                     MapKind::ArctanOffsetLibrary, s);
        benchmark::RegisterBenchmark(("map/cubic/" + s.name()).c_str(), benchMap, MapKind::Cubic, s);
        benchmark::RegisterBenchmark(("map/c-arctan-centred/" + s.name()).c_str(), benchMap,
                                     MapKind::ArctanCentredCompact, s);
        benchmark::RegisterBenchmark(("map/c-arctan-offset/" + s.name()).c_str(), benchMap,
                                     MapKind::ArctanOffsetCompact, s);
        benchmark::RegisterBenchmark(("map/c-cubic/" + s.name()).c_str(), benchMap, MapKind::CubicCompact, s);
        benchmark::RegisterBenchmark(("map/library-atan-only/" + s.name()).c_str(), benchLibraryArctan, s);
        benchmark::RegisterBenchmark(("map/vector-atan-only/" + s.name()).c_str(), benchVectorArctan, s);
        benchmark::RegisterBenchmark(("cv::initUndistortRectifyMap/16SC2/" + s.name()).c_str(), benchCvMap,
                                     CV_16SC2, s);
        benchmark::RegisterBenchmark(("cv::initUndistortRectifyMap/32FC1/" + s.name()).c_str(), benchCvMap,
                                     CV_32FC1, s);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
