// The x87 control word (platform/x87.h) for tests of the 32-bit builds.
#pragma once

#include <cstdint>

#include "platform/x87.h"

#if defined(__i386__)
using optifix::platform::kX87Double;
using optifix::platform::kX87Extended;
using optifix::platform::kX87Precision;
using optifix::platform::kX87Rounding;
using optifix::platform::kX87Upward;
using optifix::platform::setX87Control;
using optifix::platform::x87Control;
#endif

// The x87 unit at double precision for the object's lifetime; nothing where the x87
// unit computes nothing (64-bit builds).
class X87AtDoublePrecision {
public:
#if defined(__i386__)
    X87AtDoublePrecision() : saved_(x87Control()) { setX87Control(uint16_t((saved_ & ~kX87Precision) | kX87Double)); }
    ~X87AtDoublePrecision() { setX87Control(saved_); }
#else
    X87AtDoublePrecision() {}
    ~X87AtDoublePrecision() {}
#endif
    X87AtDoublePrecision(const X87AtDoublePrecision&) = delete;
    X87AtDoublePrecision& operator=(const X87AtDoublePrecision&) = delete;

#if defined(__i386__)
private:
    uint16_t saved_;
#endif
};
