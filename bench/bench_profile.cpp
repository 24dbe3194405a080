// The Lens Profile map against OpenCV computing the same job, on one thread, in one run:
// its map after a change (the model's entries into the compact map, as the filter
// computes them) against cv::initUndistortRectifyMap (pinhole) and
// cv::fisheye::initUndistortRectifyMap with the same camera, into OpenCV's fixed-point
// maps (CV_16SC2, what cv::remap takes fastest) and its float maps (CV_32FC1); with the
// framing search (fill) and without (scale); in each form of the map's passes the
// processor runs (profile_map_forms.h), forced through the feature mask, the last being
// the one the filter takes. Then steady frames: the remap of one frame through the
// profile's compact map against the same kernel through the distortion filter's
// arctangent map of the same size; and RGB32 with the maps optifix_timing's filters
// make (K1 -0.2, K2 0.05, fill; Strength 46, XOffset 0.04), and the profile of
// OpenCV's sample camera above (whose map spreads a run of 16 pixels over at most 16
// source columns, as the distortion filter's does, where K1 -0.2 and K2 0.05 spread
// it over up to 33), on one frame (hot) and on frames cycling through twice the
// last-level cache (cold), in the form taken and with AVX-512 masked off (the AVX2
// kernels).
//
//   optifix_bench_profile [--benchmark_filter=...] [--benchmark_repetitions=N]
//                         [--benchmark_enable_random_interleaving=true]
//
// After Google Benchmark's lines it prints each figure's best time and its ratio to its
// yardstick (the OpenCV computation of the same model and size, or the distortion
// filter's remap of the same format and size).
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "filters/distortion/distortion_map.h"
#include "filters/distortion/remap_kernels.h"
#include "filters/profile/lens_model.h"
#include "filters/profile/profile_map.h"
#include "filters/profile/profile_map_forms.h"
#include "framework/cpu_features.h"
#include "framework/frame_format.h"

using namespace optifix;

namespace {

struct Size {
    int32_t width, height;
};
const Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

std::string sizeName(const Size& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// A camera of the frame's size: OpenCV's sample camera's focal length and coefficients,
// scaled.
cv::Mat cameraFor(const Size& s, bool fisheye)
{
    const double f = (fisheye ? 0.45 : 0.84) * s.width;
    return (cv::Mat_<double>(3, 3) << f, 0.0, s.width * 0.5 + 3.1, 0.0, f * 1.001, s.height * 0.5 - 2.3, 0.0, 0.0,
            1.0);
}
const std::vector<double> kPinhole = {-0.2654, -0.0467, 0.0018, -0.0003, 0.2523};
const std::vector<double> kFisheye = {-0.02, 0.011, -0.006, 0.0012};

LensModel lensFor(const Size& s, bool fisheye, Framing framing)
{
    const cv::Mat k = cameraFor(s, fisheye);
    const CameraMatrix camera{k.at<double>(0, 0), k.at<double>(1, 1), k.at<double>(0, 2), k.at<double>(1, 2)};
    LensModel lens;
    if (fisheye) {
        const double terms[4] = {kFisheye[0], kFisheye[1], kFisheye[2], kFisheye[3]};
        lensFromOpenCvFisheye(camera, s.width, s.height, terms, lens);
    } else {
        lensFromOpenCvPinhole(camera, s.width, s.height, kPinhole.data(), int32_t(kPinhole.size()), lens);
    }
    lens.framing = framing;
    return lens;
}

void profileMap(benchmark::State& state, Size s, bool fisheye, Framing framing, uint32_t features)
{
    const LensModel lens = lensFor(s, fisheye, framing);
    std::vector<CompactRemapEntry> entries(size_t(s.width) * s.height);
    for (auto _ : state) {
        const ProfileMap map(s.width, s.height, lens, features);
        map.fill(entries.data(), everyRow);
        benchmark::DoNotOptimize(entries.data());
        benchmark::ClobberMemory();
    }
}

void openCvMap(benchmark::State& state, Size s, bool fisheye, int type)
{
    const cv::Mat k = cameraFor(s, fisheye);
    cv::Mat map1, map2;
    for (auto _ : state) {
        if (fisheye) {
            cv::fisheye::initUndistortRectifyMap(k, cv::Mat(kFisheye), cv::Mat::eye(3, 3, CV_64F), k,
                                                 cv::Size(s.width, s.height), type, map1, map2);
        } else {
            cv::initUndistortRectifyMap(k, cv::Mat(kPinhole), cv::Mat(), k, cv::Size(s.width, s.height), type, map1,
                                        map2);
        }
        benchmark::DoNotOptimize(map1.data);
        benchmark::ClobberMemory();
    }
}

// One frame through a compact map with the format's kernel, on this thread.
void steadyRemap(benchmark::State& state, Size s, const RemapFormat* format, bool profile)
{
    std::vector<CompactRemapEntry> entries(size_t(s.width) * s.height);
    if (profile) {
        ProfileMap(s.width, s.height, lensFor(s, false, Framing::fill)).fill(entries.data(), everyRow);
    } else {
        computeArctanMap(s.width, s.height, 40 * 0.03125f, 0.02f, -0.03f, entries.data());
    }
    const int32_t stride = s.width * format->bytesPerPixel;
    std::vector<uint8_t> source(size_t(stride) * s.height), destination(source.size());
    bench::fillRandom(source.data(), source.size(), 7);
    const ImageDesc src{format->fourcc, s.width, s.height, stride, source.data()};
    const ImageDesc dst{format->fourcc, s.width, s.height, stride, destination.data()};
    const uint32_t features = getCpuFeatures();
    for (auto _ : state) {
        remapFrame(dst, src, entries.data(), features);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

enum class HostMap { profile, distortion, sampleCamera };
const char* const kHostMapNames[] = {"/profile", "/distortion", "/profile-sample-camera"};

// The maps of optifix_timing's filters (host_timing.cpp), as their filters compute them.
std::vector<CompactRemapEntry> hostMap(Size s, HostMap kind)
{
    std::vector<CompactRemapEntry> entries(size_t(s.width) * s.height);
    if (kind == HostMap::sampleCamera) {
        ProfileMap(s.width, s.height, lensFor(s, false, Framing::fill)).fill(entries.data(), everyRow);
    } else if (kind == HostMap::profile) {
        LensModel lens;
        lens.k1 = -0.2f;
        lens.k2 = 0.05f;
        ProfileMap(s.width, s.height, lens).fill(entries.data(), everyRow);
    } else {
        computeArctanMap(s.width, s.height, 46 * 0.03125f, 0.04f, 0.0f, entries.data());
    }
    return entries;
}

// RGB32 frames through one of those maps, hot or cold, with the kernels of `features`.
void hostSteadyRemap(benchmark::State& state, Size s, HostMap kind, bool cold, uint32_t features)
{
    const std::vector<CompactRemapEntry> entries = hostMap(s, kind);
    const int32_t stride = s.width * 4;
    const size_t bytes = size_t(stride) * s.height;
    std::vector<std::vector<uint8_t>> sources(bench::framesForWorkingSet(bytes, cold), std::vector<uint8_t>(bytes));
    for (size_t f = 0; f < sources.size(); ++f) bench::fillRandom(sources[f].data(), bytes, uint32_t(7 + f));
    std::vector<uint8_t> destination(bytes);
    size_t next = 0;
    for (auto _ : state) {
        const ImageDesc src{FOURCC_RGB4, s.width, s.height, stride, sources[next].data()};
        const ImageDesc dst{FOURCC_RGB4, s.width, s.height, stride, destination.data()};
        next = (next + 1) % sources.size();
        remapFrame(dst, src, entries.data(), features);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

const uint32_t kWithoutAvx512 = ~uint32_t(CPU_AVX512F | CPU_AVX512BW | CPU_AVX512VL | CPU_AVX512VBMI);

// Keeps the best real time of every benchmark (over repetitions) for the table.
class BestTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            const std::string name = run.run_name.function_name;
            auto found = best_.find(name);
            if (found == best_.end() || seconds < found->second) best_[name] = seconds;
        }
    }
    // `name` against `yardstick`, where both ran.
    void printRatio(const std::string& name, const std::string& yardstick) const
    {
        auto a = best_.find(name), b = best_.find(yardstick);
        if (a == best_.end() || b == best_.end()) return;
        std::printf("%-46s %9.3f ms  %6.2f x  %s\n", name.c_str(), a->second * 1e3, a->second / b->second,
                    yardstick.c_str());
    }

private:
    std::map<std::string, double> best_;
};

// The forms of the map's passes this processor runs.
std::vector<const ProfileMapForm*> formsRun()
{
    std::vector<const ProfileMapForm*> forms;
    for (const ProfileMapForm& form : profileMapForms) {
        if (runsOn(form, getCpuFeatures())) forms.push_back(&form);
    }
    return forms;
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Size& s : kSizes) {
        const std::string size = sizeName(s);
        for (bool fisheye : {false, true}) {
            const std::string model = fisheye ? "fisheye" : "pinhole";
            for (const ProfileMapForm* form : formsRun()) {
                for (Framing framing : {Framing::scale, Framing::fill}) {
                    const std::string name = "map/" + model + "/" + size + "/profile-" +
                                             (framing == Framing::fill ? "fill/" : "scale/") + form->isa;
                    benchmark::RegisterBenchmark(name.c_str(), profileMap, s, fisheye, framing, form->feature)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
            benchmark::RegisterBenchmark(("map/" + model + "/" + size + "/opencv-16SC2").c_str(), openCvMap, s,
                                         fisheye, CV_16SC2)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("map/" + model + "/" + size + "/opencv-32FC1").c_str(), openCvMap, s,
                                         fisheye, CV_32FC1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (const Size& s : kSizes) {
        for (const RemapFormat& format : remapFormats) {
            const std::string prefix = std::string("steady/") + format.name + "/" + sizeName(s);
            benchmark::RegisterBenchmark((prefix + "/profile").c_str(), steadyRemap, s, &format, true)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((prefix + "/distortion").c_str(), steadyRemap, s, &format, false)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (const Size& s : kSizes) {
        if (s.width < 1920) continue;
        for (const char* warmth : {"hot", "cold"}) {
            for (const char* kernels : {"taken", "avx2"}) {
                const std::string prefix = std::string("steady-host/") + warmth + "/" + kernels + "/" + sizeName(s);
                const uint32_t features = getCpuFeatures() & (kernels[0] == 'a' ? kWithoutAvx512 : ~uint32_t(0));
                for (HostMap kind : {HostMap::profile, HostMap::distortion, HostMap::sampleCamera}) {
                    benchmark::RegisterBenchmark((prefix + kHostMapNames[int(kind)]).c_str(), hostSteadyRemap, s,
                                                 kind, warmth[0] == 'c', features)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // OpenCV shares its map computation among threads unless told not to.
    cv::setNumThreads(1);
    BestTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nbest of the repetitions, one thread; ratio to the yardstick on the right\n");
    for (const Size& s : kSizes) {
        for (const char* model : {"pinhole", "fisheye"}) {
            const std::string prefix = std::string("map/") + model + "/" + sizeName(s) + "/";
            for (const char* ours : {"profile-scale/", "profile-fill/"}) {
                for (const ProfileMapForm* form : formsRun()) {
                    reporter.printRatio(prefix + ours + form->isa, prefix + "opencv-16SC2");
                }
                reporter.printRatio(prefix + ours + formsRun().back()->isa, prefix + "opencv-32FC1");
            }
        }
    }
    for (const Size& s : kSizes) {
        for (const RemapFormat& format : remapFormats) {
            const std::string prefix = std::string("steady/") + format.name + "/" + sizeName(s) + "/";
            reporter.printRatio(prefix + "profile", prefix + "distortion");
        }
    }
    for (const Size& s : kSizes) {
        for (const char* warmth : {"hot", "cold"}) {
            for (const char* kernels : {"taken", "avx2"}) {
                const std::string prefix = std::string("steady-host/") + warmth + "/" + kernels + "/" + sizeName(s);
                reporter.printRatio(prefix + "/profile", prefix + "/distortion");
                reporter.printRatio(prefix + "/profile-sample-camera", prefix + "/distortion");
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
