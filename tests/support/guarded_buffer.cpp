/*
 * Maps the buffer's whole pages plus one, makes the extra page inaccessible and places the buffer
 * flush against it. The bytes left over get a pattern that intact() later compares. The seed for
 * random tests also comes from here, fixed once per process.
 */
#include "support/guarded_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t pageSize()
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(size_t bytes, Guard guard) : bytes_(bytes)
{
    const size_t page = pageSize();
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes give 8192 usable and 12288
    // mapped. Zero bytes leave only the guard page.
    const size_t usable = (bytes + page - 1) / page * page;
    mapped_ = usable + page;
#ifdef _WIN32
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!base_) throw std::runtime_error("VirtualAlloc failed");
    DWORD old;
    uint8_t* fence = guard == Guard::After ? base_ + usable : base_;
    if (!VirtualProtect(fence, page, PAGE_NOACCESS, &old)) throw std::runtime_error("VirtualProtect failed");
#else
    void* mapping = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<uint8_t*>(mapping);
    uint8_t* fence = guard == Guard::After ? base_ + usable : base_;
    if (mprotect(fence, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
#endif
    if (guard == Guard::After) {
        // In that example data starts 3192 bytes in and ends at the fence, with the slack in
        // front.
        data_ = base_ + usable - bytes;
        slack_ = base_;
    } else {
        data_ = base_ + page;
        slack_ = data_ + bytes;
    }
    slackBytes_ = usable - bytes;
    std::memset(slack_, slackPattern, slackBytes_);
}

GuardedBuffer::~GuardedBuffer()
{
#ifdef _WIN32
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

bool GuardedBuffer::intact() const
{
    for (size_t i = 0; i < slackBytes_; ++i) {
        if (slack_[i] != slackPattern) return false;
    }
    return true;
}

uint32_t testSeed()
{
    static const uint32_t seed = [] {
        const char* fixed = std::getenv("OPTIFIX_TEST_SEED");
        // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal.
        const uint32_t value = fixed ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 0)) : std::random_device{}();
        std::printf("[   SEED   ] OPTIFIX_TEST_SEED=%u repeats this run\n", value);
        return value;
    }();
    return seed;
}
