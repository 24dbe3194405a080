// How every gain kernel walks a frame: row by row, each row with its gains. Shared by
// the baseline and the SSE4.1 translation units, so it has internal linkage (one copy
// per unit, each built for its own instruction set).
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/frame_format.h"

namespace optifix {

namespace {

// Calls row(source row, destination row, its gains) for every row of `rows` that the
// frame has.
template <class Row>
inline void forEachRow(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, ptrdiff_t stride,
                       const uint16_t* gains, RowRange rows, Row row)
{
    const RowRange walked = rowsOf(rows, height);
    for (int32_t r = walked.begin; r < walked.end; ++r) {
        row(src + r * stride, dst + r * stride, gains + static_cast<size_t>(r) * static_cast<size_t>(width));
    }
}

}  // namespace

}  // namespace optifix
