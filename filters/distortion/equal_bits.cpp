#include "filters/distortion/equal_bits.h"

#include <algorithm>
#include <cstring>

namespace optifix {

namespace {

inline uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

void groupEqualBits(const float* keys, int32_t count, std::vector<int32_t>& order, std::vector<int32_t>& firstOf,
                    std::vector<int32_t>& representatives, std::vector<int32_t>& slotOf)
{
    order.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [keys](int32_t l, int32_t r) {
        uint32_t lb = bitsOf(keys[l]);
        uint32_t rb = bitsOf(keys[r]);
        return lb != rb ? lb < rb : l < r;
    });
    // firstOf[i]: the smallest index with the bits of index i.
    firstOf.resize(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n) {
        int32_t i = order[static_cast<size_t>(n)];
        bool starts = n == 0 || bitsOf(keys[i]) != bitsOf(keys[order[static_cast<size_t>(n - 1)]]);
        firstOf[static_cast<size_t>(i)] = starts ? i : firstOf[static_cast<size_t>(order[static_cast<size_t>(n - 1)])];
    }
    representatives.clear();
    slotOf.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        int32_t first = firstOf[static_cast<size_t>(i)];
        if (first == i) {
            slotOf[static_cast<size_t>(i)] = static_cast<int32_t>(representatives.size());
            representatives.push_back(i);
        } else {
            slotOf[static_cast<size_t>(i)] = slotOf[static_cast<size_t>(first)];
        }
    }
}

}  // namespace optifix
