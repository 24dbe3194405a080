// Picture files: every kind the tool reads comes out as the frame format and bytes the
// plug-in is handed, written with libpng's and libjpeg's own writers (not the tool's);
// and the tool's PNG writer gives those bytes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include "tools/images.h"
#include "tools/output_file.h"
#include "tools/tool_error.h"

using namespace optifix::tool;

namespace {

std::string temporaryPath(const char* name)
{
    return std::string(::testing::TempDir()) + "optifix_images_" + std::to_string(getpid()) + "_" + name;
}

// Writes `samples` (one value per channel, width x height x channels) through libpng's
// simplified writer; 16-bit formats take native 16-bit values.
void writeReferencePng(const std::string& path, png_uint_32 format, int width, int height, const void* samples)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, samples, 0, nullptr)) << image.message;
}

void writeReferenceJpeg(const std::string& path, bool colour, int width, int height)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * (colour ? 3 : 1), 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

}  // namespace

// Each PNG kind becomes its frame format with the same samples; 16-bit grey as
// little-endian Y16 samples, whatever the file's byte order.
TEST(Images, PngKindsBecomeFramesOfTheirFormat)
{
    const int w = 5, h = 3;
    struct Case {
        png_uint_32 pngFormat;
        PixelFormat frameFormat;
        int channels;
    } cases[] = {{PNG_FORMAT_GRAY, PixelFormat::Y800, 1},
                 {PNG_FORMAT_RGB, PixelFormat::RGB24, 3},
                 {PNG_FORMAT_RGBA, PixelFormat::RGB32, 4}};
    for (const Case& c : cases) {
        std::vector<uint8_t> samples(size_t(w * h * c.channels));
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 37 + 11);
        const std::string path = temporaryPath("kind.png");
        writeReferencePng(path, c.pngFormat, w, h, samples.data());
        const Image image = readImage(path);
        EXPECT_EQ(image.format, c.frameFormat) << formatName(c.frameFormat);
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        EXPECT_EQ(image.pixels, samples) << formatName(c.frameFormat);
        std::remove(path.c_str());
    }

    std::vector<uint16_t> grey(w * h);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint16_t(0x0102 + i * 0x1111);
    const std::string path = temporaryPath("y16.png");
    writeReferencePng(path, PNG_FORMAT_LINEAR_Y, w, h, grey.data());
    const Image image = readImage(path);
    ASSERT_EQ(image.format, PixelFormat::Y16);
    ASSERT_EQ(image.pixels.size(), grey.size() * 2);
    for (size_t i = 0; i < grey.size(); ++i) {
        EXPECT_EQ(image.pixels[2 * i], grey[i] & 0xFF) << i;
        EXPECT_EQ(image.pixels[2 * i + 1], grey[i] >> 8) << i;
    }
    std::remove(path.c_str());
}

TEST(Images, JpegGreyAndColour)
{
    const std::string path = temporaryPath("picture.jpg");
    for (bool colour : {false, true}) {
        writeReferenceJpeg(path, colour, 17, 9);
        const Image image = readImage(path);
        EXPECT_EQ(image.format, colour ? PixelFormat::RGB24 : PixelFormat::Y800);
        EXPECT_EQ(image.width, 17);
        EXPECT_EQ(image.height, 9);
        EXPECT_EQ(image.pixels.size(), size_t(17 * 9 * (colour ? 3 : 1)));
    }
    std::remove(path.c_str());
}

// What the tool writes reads back as the same frame, in every format.
TEST(Images, WrittenPngReadsBackUnchanged)
{
    for (PixelFormat format : {PixelFormat::Y800, PixelFormat::Y16, PixelFormat::RGB24, PixelFormat::RGB32}) {
        Image image;
        image.format = format;
        image.width = 7;
        image.height = 4;
        image.pixels.resize(image.rowBytes() * 4);
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 53 + 3);
        const std::string path = temporaryPath("written.png");
        {
            OutputFile file(path);
            writePng(image, file.stream(), path);
            file.commit();
        }
        const Image back = readImage(path);
        EXPECT_EQ(back.format, format) << formatName(format);
        EXPECT_EQ(back.pixels, image.pixels) << formatName(format);
        std::remove(path.c_str());
    }
}
