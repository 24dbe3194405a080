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

// What a picture carries beside its pixels, as the file holds it: EXIF (the TIFF
// structure, from "II*" or "MM*"), an ICC profile, an XMP packet. The correction keeps
// the pixels' size and their geometry, so none of it needs changing (the Orientation
// tag describes the stored pixels, which stay in the sensor's geometry).
struct Metadata {
    std::string exif, icc, iccName, xmp;
    bool empty() const { return exif.empty() && icc.empty() && xmp.empty(); }
};

struct Image {
    PixelFormat format = PixelFormat::Y800;
    int32_t width = 0;
    int32_t height = 0;
    // 0: a frame of `format`. 3 or 4: 16-bit RGB or RGBA, little-endian samples in the
    // file's order; each colour channel runs as a Y16 frame (`format` is Y16).
    int wideChannels = 0;
    std::vector<uint8_t> pixels;  // height rows of rowBytes() bytes
    Metadata metadata;

    size_t rowBytes() const
    {
        return size_t(width) * (wideChannels ? size_t(2 * wideChannels) : size_t(bytesPerPixel(format)));
    }
};

// Reads a PNG or JPEG file. PNG: 8- and 16-bit grey (Y800, Y16; grey of 1, 2 or 4 bits
// widened to 8), 8-bit RGB (RGB24) and RGBA (RGB32); palette pictures become RGB24, or
// RGB32 where the palette has transparency; with `wideColour`, 16-bit RGB and RGBA too.
// JPEG: grey (Y800) and colour (RGB24). The picture's EXIF, ICC profile and XMP come
// with it. Anything else, and files that are not such pictures, raise a ToolError that
// names the file and the problem.
Image readImage(const std::string& path, bool wideColour = false);

enum class PictureKind { Png, Jpeg };

struct WriteOptions {
    PictureKind kind = PictureKind::Png;
    int quality = 92;           // JPEG, 1 ... 100
    bool subsample420 = false;  // JPEG colour: 4:2:0 instead of 4:4:4
};

// Writes `image` with its metadata. PNG: Y800 and Y16 as 8- and 16-bit grey, RGB24 as
// RGB, RGB32 as RGBA, 16-bit colour as 16-bit RGB or RGBA. JPEG: Y800 as one-channel
// grey, RGB24 as colour; a picture a JPEG cannot hold whole (alpha, 16-bit samples,
// metadata beyond a marker's 64 KiB) is refused, never cut down. `name` is the file name
// for messages. Raises a ToolError when writing fails.
void writePicture(const Image& image, std::FILE* file, const std::string& name, const WriteOptions& options);
void writePng(const Image& image, std::FILE* file, const std::string& name);

// Why a JPEG cannot hold `image` whole, or empty when it can.
std::string jpegRefusal(const Image& image);

}  // namespace optifix::tool
