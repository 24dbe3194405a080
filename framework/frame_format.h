// The pixel vocabulary shared by both filters: formats recognised from media subtypes,
// the FourCC tags kernels dispatch on, and the record that describes a frame to them.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace optifix {

enum FrameFormat : int32_t {
    FF_OTHER = 0,
    FF_RGB32 = 1,
    FF_RGB24 = 2,
    FF_RGB565 = 3,
    FF_RGB555 = 4,
    FF_RGB8 = 5,
    FF_UYVY = 6,
    FF_Y800 = 7,
    FF_YGB1 = 8,
    FF_YGB0 = 9,
    FF_BY8 = 10,
    FF_Y16 = 11,
    FF_RGB6 = 12,
};

// The four characters of a tag are its bytes in little-endian order.
enum : uint32_t {
    FOURCC_Y800 = 0x30303859u,  // "Y800", 8-bit grey
    FOURCC_Y16 = 0x20363159u,   // "Y16 ", 16-bit grey, little-endian
    FOURCC_RGB3 = 0x33424752u,  // "RGB3", 24-bit colour
    FOURCC_RGB4 = 0x34424752u,  // "RGB4", 32-bit colour
};

// Media subtypes of the formats the filters accept.
extern const GUID MEDIASUBTYPE_Y800;
extern const GUID MEDIASUBTYPE_Y8;
extern const GUID MEDIASUBTYPE_Y16;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_RGB32;

// One frame's pixels as a kernel sees them; owns nothing.
struct ImageDesc {
    uint32_t fourcc;
    int32_t width;
    int32_t height;
    int32_t stride;  // bytes from the start of one row to the start of the next
    uint8_t* data;
};

// Rows [begin, end) of a frame: the part of it one call of a kernel or a table
// computation writes, so that several threads can share a frame in horizontal slices.
// Rows outside the frame are ignored: everyRow is the whole frame of any height.
struct RowRange {
    int32_t begin;
    int32_t end;
};

constexpr RowRange everyRow{0, INT32_MAX};

// `rows` limited to the rows 0 ... height - 1 that exist; empty when none do.
constexpr RowRange rowsOf(RowRange rows, int32_t height)
{
    const int32_t begin = rows.begin < 0 ? 0 : rows.begin;
    const int32_t end = rows.end > height ? height : rows.end;
    return begin < end ? RowRange{begin, end} : RowRange{0, 0};
}

// Rows i and height - i lie equally far from the frame's middle line, so tables whose
// centre lies on it (the gain map, the arctangent map of a Y offset of 0) share them.
// Folded about the middle, a frame has height / 2 + 1 folded rows, folded row f standing
// for rows f and height - f (where the frame has them, each once): the rows of the
// folded rows `folded` are `upper` and `lower`, and slices of the folded rows together
// cover every row once.
void unfoldLines(int32_t height, RowRange folded, RowRange& upper, RowRange& lower);

// Calls part(upper, lower) for the rows of each run of `foldedPart` folded rows of
// `folded`, in order.
template <class Part>
void forEachFoldedPart(int32_t height, RowRange folded, int32_t foldedPart, Part part)
{
    for (int32_t f = folded.begin; f < folded.end; f += foldedPart) {
        RowRange upper, lower;
        unfoldLines(height, RowRange{f, folded.end - f < foldedPart ? folded.end : f + foldedPart}, upper, lower);
        part(upper, lower);
    }
}

// The code of a media subtype (whole 16-byte comparison), FF_OTHER when unknown.
FrameFormat frameFormatOf(const GUID& subtype);

// Y800, Y16 and RGB24 have their own tags; every other code is described as RGB4.
uint32_t fourccOf(FrameFormat format);

// Bytes per pixel of a FourCC tag: 1, 2, 3 or 4; 0 for a tag that is none of the four.
int32_t bytesPerPixelOf(uint32_t fourcc);

}  // namespace optifix
