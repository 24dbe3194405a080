// Prints a digest of the frames the Lens Profile filter of a plug-in file makes, through
// the host calls as a host makes them: a table of settings (loaded as state texts)
// times the four formats at two frame sizes, one line each. The Linux file and both
// Windows files (under Wine) must print the same lines: compare_profile_frames.cmake.
//
//   optifix_profile_frames <plugin file>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_calls.h"

namespace {

std::basic_string<WCHAR> wide(const std::string& text)
{
    return std::basic_string<WCHAR>(text.begin(), text.end());  // ASCII only
}

uint64_t digest(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

struct Setting {
    const char* name;
    const char* state;  // the records set, in state-text form
};

// OpenCV's sample camera, a rational model, a fisheye, lensfun-style odd terms, each
// framing, and parameters far outside any plausible lens.
const Setting settings[] = {
    {"pinhole-fill", "K1\nFLOAT\n-0.2654\nK2\nFLOAT\n-0.0467\nK3\nFLOAT\n0.2523\nP1\nFLOAT\n0.0018\nP2\nFLOAT\n-0.0003\n"
                     "Focal\nFLOAT\n2.2336\nAspect\nFLOAT\n0.99991\nXOffset\nFLOAT\n0.0224\nYOffset\nFLOAT\n-0.0093\n"},
    {"pinhole-all", "Framing\nLONG\n1\nK1\nFLOAT\n-0.2654\nK2\nFLOAT\n-0.0467\nFocal\nFLOAT\n2.2336\n"},
    {"pinhole-scale", "Framing\nLONG\n2\nScale\nFLOAT\n0.87\nK1\nFLOAT\n0.12\nFocal\nFLOAT\n1.9\n"},
    {"rational", "K1\nFLOAT\n2.1\nK2\nFLOAT\n1.4\nK3\nFLOAT\n0.08\nD1\nFLOAT\n2.35\nD2\nFLOAT\n2.0\nD3\nFLOAT\n0.4\n"
                 "Focal\nFLOAT\n1.3\n"},
    {"fisheye", "Projection\nLONG\n1\nK1\nFLOAT\n-0.02\nK2\nFLOAT\n0.011\nK3\nFLOAT\n-0.006\nK4\nFLOAT\n0.0012\n"
                "Focal\nFLOAT\n0.98\n"},
    {"ptlens", "K0\nFLOAT\n1.0306\nO1\nFLOAT\n-0.0348\nK1\nFLOAT\n-0.01245\nO3\nFLOAT\n0.00644\nFocal\nFLOAT\n1.2\n"},
    {"absurd", "Framing\nLONG\n2\nScale\nFLOAT\n1e-30\nK1\nFLOAT\n1e30\nXOffset\nFLOAT\n-40\nFocal\nFLOAT\n0\n"},
};

struct Format {
    const char* name;
    const GUID* subtype;
    int32_t bytesPerPixel;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <plugin file>\n", argv[0]);
        return 2;
    }
    char error[512];
    GetFilterFactoryFn getFactory = hostLoadPlugin(argv[1], error, sizeof error);
    if (!getFactory) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    void* factory = hostFilterFactory(getFactory);
    HostFilterInfo info;
    void* filter = nullptr;
    // The Lens Profile is the catalogue's third filter under every language.
    if (!factory || !hostFactoryFilterInfo(factory, 2, &info) || !(filter = hostFactoryCreate(factory, info.name))) {
        std::fprintf(stderr, "no third filter\n");
        return 1;
    }
    void* params = nullptr;
    if (hostQueryInterface(filter, &hostIidParameterCtrl, &params) != S_OK || !params) return 1;
    WCHAR* defaults = nullptr;
    if (hostSaveState(params, &defaults) != 0 || !defaults) return 1;
    const std::basic_string<WCHAR> initial(defaults);
    CoTaskMemFree(defaults);

    const Format formats[] = {{"Y800", &hostSubtypeY800, 1},
                              {"Y16", &hostSubtypeY16, 2},
                              {"RGB24", &hostSubtypeRgb24, 3},
                              {"RGB32", &hostSubtypeRgb32, 4}};
    const int32_t sizes[][2] = {{161, 97}, {640, 360}};
    int failures = 0;
    for (const Setting& setting : settings) {
        if (hostLoadState(params, initial.c_str()) != 0 || hostLoadState(params, wide(setting.state).c_str()) != 0) {
            std::fprintf(stderr, "%s: the state text was refused\n", setting.name);
            ++failures;
            continue;
        }
        for (const Format& format : formats) {
            for (const auto& size : sizes) {
                const size_t bytes = size_t(size[0]) * size_t(size[1]) * size_t(format.bytesPerPixel);
                std::vector<uint8_t> source(bytes), destination(bytes, 0x5A);
                uint32_t state = 12345;
                for (uint8_t& byte : source) byte = uint8_t((state = state * 1103515245u + 12345u) >> 24);
                HostFrameType type = {*format.subtype, size[0], size[1], bytes};
                HostFrameBuffer src, dst;
                hostFrameBufferInit(&src, &type, source.data());
                hostFrameBufferInit(&dst, &type, destination.data());
                // Twice: after the change, and steady through the kept map.
                const bool done = hostProcessFrame(filter, &src, &dst);
                const uint64_t first = digest(destination);
                const bool again = hostProcessFrame(filter, &src, &dst);
                if (!done || !again || digest(destination) != first) {
                    std::fprintf(stderr, "%s %s: the frames differ or failed\n", setting.name, format.name);
                    ++failures;
                }
                std::printf("%s %s %dx%d %016llx\n", setting.name, format.name, size[0], size[1],
                            (unsigned long long)first);
            }
        }
    }
    hostRelease(filter);
    return failures == 0 ? 0 : 1;
}
