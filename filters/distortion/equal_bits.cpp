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

// Keys whose bit patterns fall to a lowest one and rise after it (dx * dx along a line,
// dy * dy down a frame) come in ascending order from one merge of the two runs: the
// indices into `order`, true. False for other keys, `order` then undefined.
bool mergeFallThenRise(const float* keys, int32_t count, std::vector<int32_t>& order)
{
    int32_t lowest = 0;
    while (lowest + 1 < count && bitsOf(keys[lowest + 1]) <= bitsOf(keys[lowest])) ++lowest;
    for (int32_t i = lowest; i + 1 < count; ++i) {
        if (bitsOf(keys[i + 1]) < bitsOf(keys[i])) return false;
    }
    int32_t falling = lowest, rising = lowest + 1;
    for (size_t n = 0; n < static_cast<size_t>(count); ++n) {
        const bool takeFalling =
            rising == count || (falling >= 0 && bitsOf(keys[falling]) <= bitsOf(keys[rising]));
        order[n] = takeFalling ? falling-- : rising++;
    }
    return true;
}

}  // namespace

void groupEqualBits(const float* keys, int32_t count, std::vector<int32_t>& order, std::vector<int32_t>& firstOf,
                    std::vector<int32_t>& representatives, std::vector<int32_t>& slotOf)
{
    // The indices in ascending order of their bits, those of equal bits side by side.
    order.resize(static_cast<size_t>(count));
    if (!mergeFallThenRise(keys, count, order)) {
        for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
        std::sort(order.begin(), order.end(),
                  [keys](int32_t l, int32_t r) { return bitsOf(keys[l]) < bitsOf(keys[r]); });
    }
    // firstOf[i]: the smallest index with the bits of index i.
    firstOf.resize(static_cast<size_t>(count));
    for (size_t start = 0; start < static_cast<size_t>(count);) {
        const uint32_t bits = bitsOf(keys[order[start]]);
        size_t end = start + 1;
        int32_t smallest = order[start];
        for (; end < static_cast<size_t>(count) && bitsOf(keys[order[end]]) == bits; ++end) {
            smallest = std::min(smallest, order[end]);
        }
        for (size_t n = start; n < end; ++n) firstOf[static_cast<size_t>(order[n])] = smallest;
        start = end;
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
