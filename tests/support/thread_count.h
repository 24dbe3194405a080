// OPTIFIX_THREADS for a test, unset again afterwards. The worker pool reads it when its
// first user appears after none, so set it before creating the filter objects (or
// WorkerPoolUsers).
#pragma once

#include "host/host_calls.h"

class ThreadCountSetting {
public:
    // `value` null: the variable unset.
    explicit ThreadCountSetting(const char* value) { hostSetThreads(value); }
    ~ThreadCountSetting() { hostSetThreads(nullptr); }
    ThreadCountSetting(const ThreadCountSetting&) = delete;
    ThreadCountSetting& operator=(const ThreadCountSetting&) = delete;
};
