// A buffer whose last byte is followed by an inaccessible page, so that a kernel reading
// or writing one byte past the end faults at once, in any build. The bytes before the
// start (up to the page boundary) hold a pattern that intact() checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

class GuardedBuffer {
public:
    static constexpr uint8_t slackPattern = 0xA5;

    explicit GuardedBuffer(size_t bytes) : bytes_(bytes)
    {
        const size_t page = pageSize();
        const size_t dataPages = (bytes + page - 1) / page + 1;  // at least one byte of slack
        mapped_ = (dataPages + 1) * page;
#ifdef _WIN32
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (!base_ || !VirtualProtect(base_ + dataPages * page, page, PAGE_NOACCESS, &old))
            throw std::runtime_error("guard page");
#else
        void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("guard page");
        base_ = static_cast<uint8_t*>(base);
        if (mprotect(base_ + dataPages * page, page, PROT_NONE) != 0) throw std::runtime_error("guard page");
#endif
        data_ = base_ + dataPages * page - bytes;
        std::memset(base_, slackPattern, static_cast<size_t>(data_ - base_));
    }
    ~GuardedBuffer()
    {
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, mapped_);
#endif
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }
    // Gains and other 32-bit tables: the end is page-aligned, so whole entries are aligned.
    int32_t* words() { return reinterpret_cast<int32_t*>(data_); }
    const int32_t* words() const { return reinterpret_cast<const int32_t*>(data_); }

    // Nothing was written before the start.
    bool intact() const
    {
        for (const uint8_t* p = base_; p < data_; ++p) {
            if (*p != slackPattern) return false;
        }
        return true;
    }

private:
    static size_t pageSize()
    {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
    }

    size_t bytes_;
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};
