// Pictures as the tool hands them to the plug-in: one frame of one of the four pixel
// formats the filters take, rows packed without padding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_session.h"

namespace optifix::tool {

// Y800: 8-bit grey. Y16: 16-bit grey, little-endian samples. RGB24: three bytes per
// pixel, RGB32: four; the tool keeps a file's channel order (R, G, B, A for PNG and
// JPEG), which the filters do not depend on: they treat every colour byte alike.
using host::PixelFormat;
using host::bytesPerPixel;

const char* formatName(PixelFormat format);
// "Y800", "Y16", "RGB24", "RGB32", without regard to case.
bool parseFormat(const std::string& name, PixelFormat& format);

struct Image {
    PixelFormat format = PixelFormat::Y800;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // height rows of width x bytesPerPixel bytes

    size_t rowBytes() const { return size_t(width) * size_t(bytesPerPixel(format)); }
};

// Reads a PNG or JPEG file. PNG: 8- and 16-bit grey (Y800, Y16; grey of 1, 2 or 4 bits
// widened to 8), 8-bit RGB (RGB24) and RGBA (RGB32); palette pictures become RGB24, or
// RGB32 where the palette has transparency. JPEG: grey (Y800) and colour (RGB24).
// Anything else, and files that are not such pictures, raise a ToolError that names
// the file and the problem.
Image readImage(const std::string& path);

// Writes `image` as PNG: Y800 and Y16 as 8- and 16-bit grey, RGB24 as RGB, RGB32 as
// RGBA. `name` is the file name for messages. Raises a ToolError when writing fails.
void writePng(const Image& image, std::FILE* file, const std::string& name);

}  // namespace optifix::tool
