// OPTIFIX_THREADS for a test, unset again afterwards. The worker pool reads it when its
// first user appears after none, so set it before creating the filter objects (or
// WorkerPoolUsers).
#pragma once

#include <cstdlib>

#include "platform/platform.h"

class ThreadCountSetting {
public:
    // `value` null: the variable unset.
    explicit ThreadCountSetting(const char* value) { set(value); }
    ~ThreadCountSetting() { set(nullptr); }
    ThreadCountSetting(const ThreadCountSetting&) = delete;
    ThreadCountSetting& operator=(const ThreadCountSetting&) = delete;

private:
    static void set(const char* value)
    {
#ifdef _WIN32
        SetEnvironmentVariableA("OPTIFIX_THREADS", value);
#else
        if (value) {
            setenv("OPTIFIX_THREADS", value, 1);
        } else {
            unsetenv("OPTIFIX_THREADS");
        }
#endif
    }
};
