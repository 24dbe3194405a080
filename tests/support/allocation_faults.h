// Makes operator new fail on request, to drive the plug-in's answers to exhausted
// memory. Linking allocation_faults.cpp into a test program replaces the global
// operator new of the whole program, the plug-in code linked into it included.
#pragma once

#include <cstddef>

class FailingAllocations {
public:
    // Every allocation of at least `bytes` bytes fails while the object lives.
    static FailingAllocations ofAtLeast(size_t bytes) { return FailingAllocations(bytes, -1); }
    // The allocation after `count` successful ones fails, and every one after it.
    static FailingAllocations after(long count) { return FailingAllocations(0, count); }

    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // How many allocations failed so far.
    static long failures();

private:
    FailingAllocations(size_t bytes, long count);
};
