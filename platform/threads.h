// What the worker pool needs of the system: how many processors the process may run on,
// an environment variable as the process holds it, and a lock with its condition
// variable. Header-only: the pool takes the lock on every job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"

#ifndef _WIN32
#include <pthread.h>
#include <sched.h>
#endif

namespace optifix {
namespace platform {

// The processors of the process's affinity mask; what the library reports where that
// cannot be read, and at least 1.
inline int32_t processorsAvailable()
{
#ifdef _WIN32
    DWORD_PTR processMask = 0, systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        int32_t count = 0;
        for (; processMask != 0; processMask &= processMask - 1) ++count;
        return count;
    }
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned reported = std::thread::hardware_concurrency();
    return reported > 0 ? static_cast<int32_t>(reported) : 1;
}

// The value of `name` copied into `text` (capacity bytes, terminated); false when it is
// unset or does not fit.
inline bool environmentValue(const char* name, char* text, size_t capacity)
{
    if (capacity == 0) return false;
#ifdef _WIN32
    // The process's environment, whichever C runtime the host set it with.
    const DWORD length = GetEnvironmentVariableA(name, text, static_cast<DWORD>(capacity));
    return length != 0 && length < capacity;
#else
    const char* value = std::getenv(name);
    if (!value) return false;
    size_t i = 0;
    for (; value[i]; ++i) {
        if (i + 1 >= capacity) return false;
        text[i] = value[i];
    }
    text[i] = '\0';
    return true;
#endif
}

// A lock and a condition variable. On Windows the system's slim lock and condition
// variable: those of this toolchain's thread library (behind std::mutex and
// std::condition_variable) take a kernel object for every wait and wake many times
// slower, under Wine hundreds of microseconds. Both kinds are plain data,
// constant-initialised, with nothing to tear down.
#ifdef _WIN32
struct Gate {
    SRWLOCK lock = SRWLOCK_INIT;
    void enter() { AcquireSRWLockExclusive(&lock); }
    void leave() { ReleaseSRWLockExclusive(&lock); }
};
struct Condition {
    CONDITION_VARIABLE variable = CONDITION_VARIABLE_INIT;
    void wait(Gate& gate) { SleepConditionVariableSRW(&variable, &gate.lock, INFINITE, 0); }
    void wakeOne() { WakeConditionVariable(&variable); }
    void wakeAll() { WakeAllConditionVariable(&variable); }
};
#else
struct Gate {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    void enter() { pthread_mutex_lock(&lock); }
    void leave() { pthread_mutex_unlock(&lock); }
};
struct Condition {
    pthread_cond_t variable = PTHREAD_COND_INITIALIZER;
    void wait(Gate& gate) { pthread_cond_wait(&variable, &gate.lock); }
    void wakeOne() { pthread_cond_signal(&variable); }
    void wakeAll() { pthread_cond_broadcast(&variable); }
};
#endif

}  // namespace platform
}  // namespace optifix
