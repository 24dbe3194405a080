/*
 * Process-wide atomics carry the fault settings: the constructor arms them, the replaced operator
 * new consults them on each call, and the destructor disarms them. Instances share this state, so
 * a newer one overwrites the settings of an older.
 */
#include "support/allocation_faults.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<size_t> failFrom{SIZE_MAX};  // bytes
std::atomic<long> successesLeft{-1};     // -1: no countdown
std::atomic<long> failed{0};

bool shouldFail(size_t size)
{
    if (!armed.load(std::memory_order_relaxed)) return false;
    if (size >= failFrom.load(std::memory_order_relaxed)) return true;
    long left = successesLeft.load(std::memory_order_relaxed);
    if (left < 0) return false;
    // A failed exchange reloads left. From 2, two allocations take the count to 1 and 0 and
    // succeed; the third finds 0 and fails.
    while (left > 0 && !successesLeft.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

}  // namespace

FailingAllocations::FailingAllocations(size_t bytes, long count)
{
    failFrom = bytes ? bytes : SIZE_MAX;
    successesLeft = count;
    failed = 0;
    armed = true;
}

FailingAllocations::~FailingAllocations()
{
    armed = false;
    failFrom = SIZE_MAX;
    successesLeft = -1;
}

long FailingAllocations::failures()
{
    return failed.load();
}

void* operator new(size_t size)
{
    if (shouldFail(size)) {
        ++failed;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would read as exhausted memory.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
