// The table computations of both filters in the precision policy of this build, as a
// frame after a parameter change meets them: the distortion maps at 1080p and 4K, as
// the filter keeps them (the arctangent map centred, where a quarter of the pixels need
// an arctangent of their own, and offset, where every pixel does, each with the vector
// arctangent where the build has one and with one library call per pixel; the cubic
// map), the gain map, and the 256 x 255 power-function calls that fill the vignetting
// power table once per process; and a 1080p frame of each format through the map and
// through memcpy. Built in every preset without further libraries, so that the Windows
// files are timed under Wine with the runtime they import:
//
//   optifix_bench_tables [repetitions]            (default 5)
//   cmake/wine-run.sh build/win32/bench/optifix_bench_tables.exe
//
// Each figure is the best of the repetitions, taken in turns so that a slow spell of a
// shared machine spreads over all of them. On 32-bit x86 the program computes with the
// x87 unit at double precision, as every thread of a host built with Microsoft's
// compiler does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filters/distortion/arctangent.h"
#include "filters/distortion/resampling_map.h"
#include "filters/vignetting/gain_map.h"
#include "framework/cpu_features.h"
#include "framework/frame_format.h"
#include "framework/numerics.h"

using namespace optifix;

namespace {

struct Size {
    int32_t width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

struct Case {
    std::string name;
    std::function<void()> run;
    double best = 1e30;
};

double secondsOf(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The arctangent map with the library arctangent per pixel.
void libraryArctanMap(ResamplingMap& map, float xo, float yo)
{
    forceLibraryArctan(true);
    map.computeArctan(2.0f, xo, yo);
    forceLibraryArctan(false);
}

// What filling the power table calls: (k / 255) ^ (m / 100) for all 256 x 255 entries.
float powerTableCalls()
{
    float sum = 0.0f;
    for (int32_t k = 0; k < 256; ++k) {
        const float base = static_cast<float>(k) / 255.0f;
        for (int32_t m = 1; m <= 255; ++m) sum += BuildMath::pow(base, static_cast<float>(m) / 100.0f);
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 5;
#if defined(__i386__)
    const uint16_t doublePrecision = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(doublePrecision));
#endif
    const Size sizes[] = {{1920, 1080}, {3840, 2160}};
    const size_t most = size_t(3840) * 2160;
    ResamplingMap maps[2];
    std::vector<uint16_t> gains(most);
    volatile float sink = 0.0f;

    std::vector<Case> cases;
    for (size_t n = 0; n < 2; ++n) {
        const Size s = sizes[n];
        ResamplingMap& map = maps[n];
        map.resize(s.width, s.height);
        cases.push_back({"map arctan centred " + s.name(), [&map] { map.computeArctan(2.0f, 0.0f, 0.0f); }});
        cases.push_back({"map arctan centred, library " + s.name(), [&map] { libraryArctanMap(map, 0.0f, 0.0f); }});
        cases.push_back({"map arctan offset " + s.name(), [&map] { map.computeArctan(2.0f, 0.13f, -0.27f); }});
        cases.push_back({"map arctan offset, library " + s.name(), [&map] { libraryArctanMap(map, 0.13f, -0.27f); }});
        cases.push_back({"map cubic " + s.name(), [&map] { map.computeCubic(0.25f, 0.0f, 0.0f); }});
        cases.push_back({"gain map " + s.name(), [&, s] {
                             computeGainMap(0.5f, 1.0f, 1.0f, 0.1f, 0.05f, s.width, s.height, gains.data());
                         }});
    }
    cases.push_back({"power table, 65280 calls", [&] { sink = sink + powerTableCalls(); }});

    // A 1080p frame of each format remapped through the last map computed for it (the
    // cubic map above), with the kernel this processor selects, and copied with memcpy:
    // frames in turn from rings of twice the last-level cache this machine has.
    const Size hd = sizes[0];
    struct Ring {
        std::vector<std::vector<uint8_t>> src, dst;
        size_t next = 0;
    };
    std::vector<Ring> rings;
    rings.reserve(4);
    const struct {
        const char* name;
        uint32_t fourcc;
        int32_t bytesPerPixel;
    } formats[] = {{"Y800", FOURCC_Y800, 1}, {"Y16", FOURCC_Y16, 2}, {"RGB24", FOURCC_RGB3, 3}, {"RGB32", FOURCC_RGB4, 4}};
    for (const auto& f : formats) {
        const size_t bytes = size_t(hd.width) * size_t(hd.height) * size_t(f.bytesPerPixel);
        const size_t frames = (size_t(64) << 20) / (2 * bytes) + 1;
        rings.push_back(Ring{std::vector<std::vector<uint8_t>>(frames, std::vector<uint8_t>(bytes, 0x5A)),
                             std::vector<std::vector<uint8_t>>(frames, std::vector<uint8_t>(bytes)), 0});
        Ring& ring = rings.back();
        const ImageDesc frame{f.fourcc, hd.width, hd.height, hd.width * f.bytesPerPixel, nullptr};
        cases.push_back({std::string("remap 1080p ") + f.name + ", cold", [&ring, &maps, frame] {
                             ImageDesc src = frame, dst = frame;
                             src.data = ring.src[ring.next].data();
                             dst.data = ring.dst[ring.next].data();
                             ring.next = (ring.next + 1) % ring.src.size();
                             maps[0].remap(dst, src, getCpuFeatures());
                         }});
        cases.push_back({std::string("memcpy 1080p ") + f.name + ", cold", [&ring, bytes] {
                             std::memcpy(ring.dst[ring.next].data(), ring.src[ring.next].data(), bytes);
                             ring.next = (ring.next + 1) % ring.src.size();
                         }});
    }

    for (int r = 0; r < repetitions; ++r) {
        for (Case& c : cases) {
            const double seconds = secondsOf(c.run);
            if (seconds < c.best) c.best = seconds;
        }
    }
    std::printf("%-40s %10s   (best of %d; vector arctangent %s)\n", "table computation", "ms", repetitions,
                useVectorArctan<BuildMath>() ? "used" : "not used");
    for (const Case& c : cases) std::printf("%-40s %10.3f\n", c.name.c_str(), c.best * 1e3);
    return 0;
}
