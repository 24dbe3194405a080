// Groups of floats with equal bit patterns: the arctangent map shares one arctangent
// among the columns (and the lines) that lie equally far from the centre.
#pragma once

#include <cstdint>
#include <vector>

namespace optifix {

// Groups of equal bit patterns among the first `count` keys: `representatives` lists the
// first index of each group in ascending order, `slotOf[i]` the group of index i.
// `order` and `firstOf` are its working space; nothing is allocated while every vector
// has room for `count` entries.
void groupEqualBits(const float* keys, int32_t count, std::vector<int32_t>& order, std::vector<int32_t>& firstOf,
                    std::vector<int32_t>& representatives, std::vector<int32_t>& slotOf);

}  // namespace optifix
