// A buffer that ends (or starts) at an inaccessible page, so that a kernel reading or
// writing one byte beyond it faults at once, in any build. The bytes between the page
// boundary and the buffer's other end hold a pattern that intact() checks.
#pragma once

#include <cstddef>
#include <cstdint>

class GuardedBuffer {
public:
    enum class Guard { After, Before };
    static constexpr uint8_t slackPattern = 0xA5;

    explicit GuardedBuffer(size_t bytes, Guard guard = Guard::After);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }
    // With the guard after, the end is page-aligned, so whole entries are aligned.
    template <class T>
    T* as() const
    {
        return reinterpret_cast<T*>(data_);
    }
    int32_t* words() const { return as<int32_t>(); }

    // Nothing was written into the slack on the unguarded side.
    bool intact() const;

private:
    size_t bytes_;
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    uint8_t* slack_ = nullptr;
    size_t slackBytes_ = 0;
};

// The seed of this run's random cases: OPTIFIX_TEST_SEED if set, else a fresh one;
// printed once so that a failure can be repeated.
uint32_t testSeed();
