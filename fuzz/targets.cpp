/*
 * Looks up a fuzz target by exact, case-sensitive comparison with a fixed table.
 */
#include "fuzz/targets.h"

#include <cstring>

namespace fuzzhost {

const Target* findTarget(const char* name)
{
    // Static, since the returned pointer into it must outlive the call.
    static const Target targets[] = {
        {"state_text", runStateText},
        {"parameters", runParameters},
        {"frames", runFrames},
    };
    for (const Target& target : targets) {
        if (std::strcmp(target.name, name) == 0) return &target;
    }
    return nullptr;
}

}  // namespace fuzzhost
