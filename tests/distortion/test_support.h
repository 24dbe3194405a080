// Helpers of the distortion tests: buffers that end (or start) at an inaccessible
// page, so that a stray access faults at once, and the random seed of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace distortion_test {

class GuardedBuffer {
public:
    enum class Guard { After, Before };

    // `bytes` usable bytes, directly followed (or preceded) by a page that faults.
    GuardedBuffer(size_t bytes, Guard guard);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }
    template <class T>
    T* as() const { return reinterpret_cast<T*>(data_); }

private:
    uint8_t* base_ = nullptr;
    size_t mapped_ = 0;
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

// The seed of this run's random cases: OPTIFIX_TEST_SEED if set, else from the clock;
// printed once so that a failure can be repeated.
uint32_t testSeed();

}  // namespace distortion_test
