// Replays fuzz inputs through a plug-in file with the fuzz targets' checks, as a host
// loads it: the C test host's calls (host/host_calls.h). Built for every platform, so
// that the Windows files run the corpora under Wine too.
//
//   optifix_replay [-v] <plugin file> <target> <file or folder>...
//
// A folder stands for the files in it. Exit status 0 when every input passed, 1 when
// one failed or there was none, 2 for a malformed command line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/host_session.h"
#include "fuzz/targets.h"

namespace {

std::vector<std::filesystem::path> inputsOf(const char* argument)
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path path(argument);
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(path);
    }
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    const bool verbose = argc > 1 && std::strcmp(argv[1], "-v") == 0;
    if (verbose) ++first;
    if (argc - first < 3) {
        std::fprintf(stderr, "usage: %s [-v] <plugin file> <state_text|parameters|frames> <file or folder>...\n",
                     argv[0]);
        return 2;
    }
    const fuzzhost::Target* target = fuzzhost::findTarget(argv[first + 1]);
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", argv[first + 1]);
        return 2;
    }
    char error[512];
    const GetFilterFactoryFn getFactory = hostLoadPlugin(argv[first], error, sizeof error);
    if (!getFactory) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    fuzzhost::usePlugin(getFactory);
    fuzzhost::setFailureAborts(false);

    size_t replayed = 0, failed = 0;
    for (int i = first + 2; i < argc; ++i) {
        for (const std::filesystem::path& file : inputsOf(argv[i])) {
            std::ifstream stream(file, std::ios::binary);
            if (!stream) {
                std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
                ++failed;
                continue;
            }
            const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            if (verbose) std::fprintf(stderr, "%s\n", file.string().c_str());
            try {
                target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            } catch (const fuzzhost::CheckFailed&) {
                std::fprintf(stderr, "  in %s\n", file.string().c_str());
                ++failed;
            }
            ++replayed;
        }
    }
    std::printf("%s: %zu inputs replayed, %zu failed\n", target->name, replayed, failed);
    return replayed > 0 && failed == 0 ? 0 : 1;
}
