// COM task memory: the host frees what the plug-in hands it with CoTaskMemFree, and
// on Linux both sides use the C heap.
#include "platform/platform.h"

#include <cstdlib>

void* CoTaskMemAlloc(size_t size)
{
    return std::malloc(size);
}

void CoTaskMemFree(void* block)
{
    std::free(block);
}
