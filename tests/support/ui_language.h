// Runs a test under one user-interface language and restores the previous one.
#pragma once

#include "platform/platform.h"

class ScopedUiLanguage {
public:
    explicit ScopedUiLanguage(WORD primaryLanguage)
        : previous_(GetThreadUILanguage())
    {
        SetThreadUILanguage(MAKELANGID(primaryLanguage, SUBLANG_NEUTRAL));
    }
    ~ScopedUiLanguage() { SetThreadUILanguage(previous_); }
    ScopedUiLanguage(const ScopedUiLanguage&) = delete;
    ScopedUiLanguage& operator=(const ScopedUiLanguage&) = delete;

private:
    LANGID previous_;
};
