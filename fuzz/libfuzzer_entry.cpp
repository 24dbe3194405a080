// A libFuzzer program for one target (OPTIFIX_FUZZ_TARGET), with the plug-in's objects
// linked in and reached, as a host reaches the file, only through getFilterFactory and
// the tables. A failed check aborts, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/host_session.h"
#include "fuzz/targets.h"

// The plug-in's one export, as a host declares it.
extern "C" void* getFilterFactory();

namespace {

const fuzzhost::Target* target = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    target = fuzzhost::findTarget(OPTIFIX_FUZZ_TARGET);
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", OPTIFIX_FUZZ_TARGET);
        std::abort();
    }
    fuzzhost::setFailureAborts(true);
    fuzzhost::usePlugin(getFilterFactory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    target->run(data, size);
    return 0;
}
