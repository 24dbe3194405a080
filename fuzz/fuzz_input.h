// The bytes of one fuzz input, taken from the front as the targets need them; past
// the end every read answers zeros, so every input is a valid script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzhost {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }

    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

    template <class T>
    T raw()
    {
        uint8_t bytes[sizeof(T)] = {};
        for (uint8_t& b : bytes) b = byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    // A number below `count` (count >= 1).
    uint32_t below(uint32_t count) { return count <= 256 ? byte() % count : raw<uint32_t>() % count; }

    // One of the `N` entries.
    template <class T, size_t N>
    const T& oneOf(const T (&entries)[N])
    {
        return entries[below(N)];
    }

    // Up to `maximum` bytes: a length byte, then that many.
    std::string bytes(size_t maximum)
    {
        const size_t length = byte() % (maximum + 1);
        std::string out;
        for (size_t i = 0; i < length && !empty(); ++i) out += char(byte());
        return out;
    }

    // What is left.
    std::string rest()
    {
        std::string out(reinterpret_cast<const char*>(data_) + (position_ < size_ ? position_ : size_),
                        position_ < size_ ? size_ - position_ : 0);
        position_ = size_;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace fuzzhost
