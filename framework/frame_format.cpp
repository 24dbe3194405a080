/*
 * Maps media subtypes to format codes, and those to the tags and pixel sizes kernels use, and
 * splits mirrored rows into slices. A subtype passes through frameFormatOf, fourccOf and
 * bytesPerPixelOf in turn, each a lookup with a fallback answer for unknown input. unfoldLines
 * stands apart as plain row arithmetic. No function changes shared state, so threads may call them
 * in any order.
 */
#include "framework/frame_format.h"

#include <cstring>

namespace optifix {

namespace {

// The standard FourCC subtype {FourCC-0000-0010-8000-00AA00389B71}.
constexpr GUID fourccSubtype(uint32_t fourcc)
{
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The DirectShow RGB subtypes {E436EB7x-524F-11CE-9F53-0020AF0BA770}.
constexpr GUID rgbSubtype(uint32_t data1)
{
    return GUID{data1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}

struct SubtypeRow {
    GUID subtype;
    FrameFormat format;
};

// Y800 and Y8 share one code, so a code cannot be turned back into the subtype it came from.
const SubtypeRow kSubtypes[] = {
    {rgbSubtype(0xE436EB7E), FF_RGB32},
    {rgbSubtype(0xE436EB7D), FF_RGB24},
    {rgbSubtype(0xE436EB7B), FF_RGB565},
    {rgbSubtype(0xE436EB7C), FF_RGB555},
    {rgbSubtype(0xE436EB7A), FF_RGB8},
    {fourccSubtype(0x59565955), FF_UYVY},  // "UYVY"
    {fourccSubtype(0x30303859), FF_Y800},  // "Y800"
    {fourccSubtype(0x20203859), FF_Y800},  // "Y8  "
    {fourccSubtype(0x31424759), FF_YGB1},  // "YGB1"
    {fourccSubtype(0x30424759), FF_YGB0},  // "YGB0"
    {fourccSubtype(0x20385942), FF_BY8},   // "BY8 "
    {fourccSubtype(0x20363159), FF_Y16},   // "Y16 "
    {fourccSubtype(0x36424752), FF_RGB6},  // "RGB6"
};

}  // namespace

const GUID MEDIASUBTYPE_Y800 = fourccSubtype(0x30303859);
const GUID MEDIASUBTYPE_Y8 = fourccSubtype(0x20203859);
const GUID MEDIASUBTYPE_Y16 = fourccSubtype(0x20363159);
const GUID MEDIASUBTYPE_RGB24 = rgbSubtype(0xE436EB7D);
const GUID MEDIASUBTYPE_RGB32 = rgbSubtype(0xE436EB7E);

FrameFormat frameFormatOf(const GUID& subtype)
{
    for (const SubtypeRow& row : kSubtypes) {
        if (std::memcmp(&row.subtype, &subtype, sizeof(GUID)) == 0) return row.format;
    }
    return FF_OTHER;
}

uint32_t fourccOf(FrameFormat format)
{
    switch (format) {
    case FF_Y800: return FOURCC_Y800;
    case FF_Y16: return FOURCC_Y16;
    case FF_RGB24: return FOURCC_RGB3;
    // FF_OTHER and FF_RGB565 land here too, so callers must rule out unsupported formats first, as
    // describeFrames does.
    default: return FOURCC_RGB4;
    }
}

void unfoldLines(int32_t height, RowRange folded, RowRange& upper, RowRange& lower)
{
    const RowRange f = rowsOf(folded, height / 2 + 1);
    upper = f;
    // Rows height - f for f in f.begin ... f.end - 1 that are below the middle row
    // (above it, f is a row of the upper part itself).
    lower = rowsOf(RowRange{height + 1 - f.end, height + 1 - f.begin}, height);
    // An even height has a middle row that mirrors itself: for height 4 and folded rows 0 to 2,
    // lower comes out as rows 2 to 3, but row 2 is already in upper.
    if (lower.begin < height / 2 + 1) lower.begin = height / 2 + 1;
    // Raising begin can push it past end, also when the range was already empty; both cases become
    // {0, 0}.
    if (lower.begin >= lower.end) lower = RowRange{0, 0};
}

int32_t bytesPerPixelOf(uint32_t fourcc)
{
    switch (fourcc) {
    case FOURCC_Y800: return 1;
    case FOURCC_Y16: return 2;
    case FOURCC_RGB3: return 3;
    case FOURCC_RGB4: return 4;
    default: return 0;
    }
}

}  // namespace optifix
