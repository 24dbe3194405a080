// The x87 control word of the calling thread, for tests of the 32-bit builds: threads of
// a host built with Microsoft's compiler compute at double precision, while mingw's
// startup code leaves a test program's main thread at extended precision.
#pragma once

#include <cstdint>

#if defined(__i386__)
inline uint16_t x87Control()
{
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

inline void setX87Control(uint16_t control)
{
    __asm__ volatile("fldcw %0" : : "m"(control));
}

// The precision field of the control word, and its values for double and extended.
constexpr uint16_t kX87Precision = 0x0300, kX87Double = 0x0200, kX87Extended = 0x0300;
// The rounding field, and upward rounding.
constexpr uint16_t kX87Rounding = 0x0C00, kX87Upward = 0x0800;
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
