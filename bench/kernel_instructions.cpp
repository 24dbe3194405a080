// Remaps FRAMES frames of 1920 x 1080 in FORMAT (Y800, Y16, RGB24, RGB32) through one
// compact arctangent map with the kernel the processor's features choose, and nothing
// else of note: run under callgrind with two frame counts, the difference of the two
// instruction totals over the difference of the pixels is the kernel's instructions per
// pixel (valgrind's processor has no AVX-512, so the map is computed without it).
//
// With FORM names (plain, ssse3, avx2, avx512) the program times those forms instead,
// FRAMES frames each, in turns of one frame per form, and prints each form's median ms a
// frame: the same frame and map every time (they stay in the last-level cache), in
// every build, the Windows ones under Wine among them. With --cold the source and
// destination frames cycle through rings of 64 MB each, four times the last-level cache
// here, as a capture stream's frames do; with --strong the map is optifix_bench_remap's
// (Strength 64, offsets 0), whose lines bend more: near the frame's top and bottom the
// source line changes every few pixels.
//
//   optifix_kernel_instructions Y800|Y16|RGB24|RGB32 FRAMES [--cold] [--strong] [FORM...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filters/distortion/distortion_map.h"
#include "filters/distortion/remap_kernels.h"
#include "framework/cpu_features.h"

using namespace optifix;

int main(int argc, char** argv)
{
    const CompactRemapFormat* format = nullptr;
    for (const CompactRemapFormat& f : compactRemapFormats) {
        if (argc >= 3 && std::strcmp(argv[1], f.name) == 0) format = &f;
    }
    const int frames = argc >= 3 ? std::atoi(argv[2]) : 0;
    std::vector<const CompactRemapForm*> forms;
    bool cold = false, strong = false;
    for (int a = 3; format && a < argc; ++a) {
        if (std::strcmp(argv[a], "--cold") == 0 || std::strcmp(argv[a], "--strong") == 0) {
            (argv[a][2] == 'c' ? cold : strong) = true;
            continue;
        }
        const CompactRemapForm* named = nullptr;
        for (const CompactRemapForm& form : format->forms) {
            if (std::strcmp(argv[a], form.isa) == 0) named = &form;
        }
        if (!named || !runsOn(*named, getCpuFeatures())) {
            std::fprintf(stderr, "%s: no %s form of %s that this processor runs\n", argv[0], argv[a], format->name);
            return 2;
        }
        forms.push_back(named);
    }
    if (!format || frames < 0) {
        std::fprintf(stderr, "usage: %s Y800|Y16|RGB24|RGB32 FRAMES [--cold] [--strong] [FORM...]\n", argv[0]);
        return 2;
    }
    const int32_t width = 1920, height = 1080, stride = width * format->bytesPerPixel;
    std::vector<CompactRemapEntry> map(size_t(width) * size_t(height));
    ArctanMap<BuildMath> arctan(width, height, strong ? 2.0f : 0.6f, strong ? 0.0f : 0.1f, strong ? 0.0f : 0.05f);
    ArctanMapScratch scratch = arctan.scratchFor(height);
    if (!arctan.fill(map.data(), scratch, everyRow)) return 1;
    const size_t frameBytes = size_t(stride) * size_t(height);
    const size_t ring = cold ? std::max<size_t>(2, (size_t(64) << 20) / frameBytes) : 1;
    std::vector<uint8_t> src(frameBytes * ring), dst(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + (i >> 11));
    auto frame = [&](std::vector<uint8_t>& bytes, int n) {
        return ImageDesc{format->fourcc, width, height, stride, bytes.data() + frameBytes * (size_t(n) % ring)};
    };
    const ImageDesc source = frame(src, 0), destination = frame(dst, 0);
    if (forms.empty()) {
        for (int n = 0; n < frames; ++n) remapFrame(destination, source, map.data(), getCpuFeatures());
        std::printf("%s: %d frames, byte %u\n", format->name, frames, unsigned(dst[dst.size() / 2]));
        return 0;
    }
    std::vector<std::vector<double>> times(forms.size());
    for (int n = 0; n < frames; ++n) {
        for (size_t f = 0; f < forms.size(); ++f) {
            const auto start = std::chrono::steady_clock::now();
            const int slot = n * int(forms.size()) + int(f);
            forms[f]->kernel(frame(dst, slot), frame(src, slot), map.data(), everyRow);
            times[f].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    for (size_t f = 0; f < forms.size() && frames > 0; ++f) {
        std::sort(times[f].begin(), times[f].end());
        std::printf("%s %s: %.3f ms a %s frame (median of %d)\n", format->name, forms[f]->isa,
                    times[f][times[f].size() / 2], cold ? "cold" : "hot", frames);
    }
    return 0;
}
