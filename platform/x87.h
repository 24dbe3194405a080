// The x87 control word of the calling thread (32-bit x86 only). The 32-bit runtime's
// double functions compute on the x87 unit at the precision that word sets: threads of a
// host built with Microsoft's compiler run at double precision, while mingw's start-up
// code leaves a program's main thread at extended precision.
#pragma once

#include <cstdint>

#if defined(__i386__)
namespace optifix {
namespace platform {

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

// Runs a scope under another control word, restoring the thread's own at its end.
class X87ControlScope {
public:
    explicit X87ControlScope(uint16_t wanted) : saved_(x87Control()), changed_(saved_ != wanted)
    {
        if (changed_) setX87Control(wanted);
    }
    ~X87ControlScope()
    {
        if (changed_) setX87Control(saved_);
    }
    X87ControlScope(const X87ControlScope&) = delete;
    X87ControlScope& operator=(const X87ControlScope&) = delete;

private:
    uint16_t saved_;
    bool changed_;
};

}  // namespace platform
}  // namespace optifix
#endif
