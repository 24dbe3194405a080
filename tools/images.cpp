// PNG through libpng, JPEG through libjpeg(-turbo). Both report errors by longjmp: the
// functions holding a setjmp keep only plain data alive past it, and the C++ objects
// (the pixel buffer, the row pointers) are made before and destroyed after.
#include "tools/images.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>

#include "tools/output_file.h"
#include "tools/tool_error.h"

namespace optifix::tool {

const char* formatName(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Y800: return "Y800";
    case PixelFormat::Y16: return "Y16";
    case PixelFormat::RGB24: return "RGB24";
    case PixelFormat::RGB32: return "RGB32";
    }
    return "?";
}

bool parseFormat(const std::string& name, PixelFormat& format)
{
    std::string upper;
    for (char c : name) upper += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    for (PixelFormat f : {PixelFormat::Y800, PixelFormat::Y16, PixelFormat::RGB24, PixelFormat::RGB32}) {
        if (upper == formatName(f)) {
            format = f;
            return true;
        }
    }
    return false;
}

namespace {

// Frames the plug-in can be handed: the pixel count and the bytes of one frame must
// fit its 32-bit sizes.
void checkSize(const std::string& path, uint32_t width, uint32_t height, int bytes)
{
    if (width == 0 || height == 0 || uint64_t(width) * height * unsigned(bytes) > 0x7FFFFFFFu)
        throw ToolError(path + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is too large for one frame");
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ---- PNG ---------------------------------------------------------------------------

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = "";
};

void pngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// A warning means the picture did not decode as written (a CRC error, a premature
// end, a bad compressed stream): the same as an error for a tool that must not pass
// a damaged picture on as a corrected one.
void pngWarning(png_structp png, png_const_charp message)
{
    pngError(png, message);
}

struct PngLayout {
    png_uint_32 width, height;
    int bitDepth, colorType;  // before the transformations
    int outBitDepth, outColorType;
};

bool pngReadHeader(PngState& state, std::FILE* file, PngLayout& layout)
{
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_init_io(state.png, file);
    png_set_crc_action(state.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(state.png, 0);
    png_read_info(state.png, state.info);
    int interlace = 0;
    png_get_IHDR(state.png, state.info, &layout.width, &layout.height, &layout.bitDepth, &layout.colorType, &interlace,
                 nullptr, nullptr);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(state.png);
        if (png_get_valid(state.png, state.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(state.png);
    } else if (layout.colorType == PNG_COLOR_TYPE_RGB && png_get_valid(state.png, state.info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(state.png);
    }
    if (layout.colorType == PNG_COLOR_TYPE_GRAY && layout.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(state.png);
    if (layout.bitDepth == 16) png_set_swap(state.png);  // Y16 samples are little-endian
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    layout.outBitDepth = png_get_bit_depth(state.png, state.info);
    layout.outColorType = png_get_color_type(state.png, state.info);
    return true;
}

bool pngReadRows(PngState& state, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_read_image(state.png, rows);
    png_read_end(state.png, nullptr);
    return true;
}

// A grey picture with a transparent grey value (tRNS) would need a grey format with
// alpha, which the filters do not have.
std::string pngKind(const PngLayout& layout, bool transparentGrey)
{
    switch (layout.colorType) {
    case PNG_COLOR_TYPE_GRAY:
        return transparentGrey ? "grey with a transparent value" : std::to_string(layout.bitDepth) + "-bit grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return std::to_string(layout.bitDepth) + "-bit grey with alpha";
    case PNG_COLOR_TYPE_RGB: return std::to_string(layout.bitDepth) + "-bit RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA: return std::to_string(layout.bitDepth) + "-bit RGBA";
    default: return "colour type " + std::to_string(layout.colorType);
    }
}

Image readPng(std::FILE* file, const std::string& path)
{
    PngState state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (state.png) state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        throw ToolError(path + ": out of memory");
    }
    struct Destroy {
        PngState& s;
        ~Destroy() { png_destroy_read_struct(&s.png, &s.info, nullptr); }
    } destroy{state};

    PngLayout layout{};
    if (!pngReadHeader(state, file, layout))
        throw ToolError(path + ": not a readable PNG file (" + state.message + ")");
    const bool transparentGrey =
        layout.colorType == PNG_COLOR_TYPE_GRAY && png_get_valid(state.png, state.info, PNG_INFO_tRNS);

    Image image;
    if (layout.outColorType == PNG_COLOR_TYPE_GRAY && layout.outBitDepth == 8 && !transparentGrey)
        image.format = PixelFormat::Y800;
    else if (layout.outColorType == PNG_COLOR_TYPE_GRAY && layout.outBitDepth == 16 && !transparentGrey)
        image.format = PixelFormat::Y16;
    else if (layout.outColorType == PNG_COLOR_TYPE_RGB && layout.outBitDepth == 8)
        image.format = PixelFormat::RGB24;
    else if (layout.outColorType == PNG_COLOR_TYPE_RGB_ALPHA && layout.outBitDepth == 8)
        image.format = PixelFormat::RGB32;
    else
        throw ToolError(path + ": a " + pngKind(layout, transparentGrey) +
                        " PNG is not supported (the filters take 8- and 16-bit grey, 8-bit RGB and RGBA)");

    checkSize(path, layout.width, layout.height, bytesPerPixel(image.format));
    image.width = int32_t(layout.width);
    image.height = int32_t(layout.height);
    image.pixels.resize(image.rowBytes() * size_t(image.height));
    if (png_get_rowbytes(state.png, state.info) != image.rowBytes())
        throw ToolError(path + ": unexpected PNG row layout");
    std::vector<png_bytep> rows(size_t(image.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = image.pixels.data() + y * image.rowBytes();
    if (!pngReadRows(state, rows.data())) throw ToolError(path + ": damaged PNG file (" + state.message + ")");
    return image;
}

// ---- JPEG --------------------------------------------------------------------------

struct JpegState {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

void jpegError(j_common_ptr info)
{
    auto* state = reinterpret_cast<JpegState*>(reinterpret_cast<char*>(info) - offsetof(JpegState, info));
    (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}

// Level -1 is a warning about the data (corrupt data, a premature end, a bad Huffman
// code): libjpeg goes on with made-up pixels, so it is an error here; the others are
// trace messages.
void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0) jpegError(info);
}

bool jpegReadHeader(JpegState& state, std::FILE* file)
{
    if (setjmp(state.jump)) return false;
    jpeg_stdio_src(&state.info, file);
    jpeg_read_header(&state.info, TRUE);
    return true;
}

bool jpegStart(JpegState& state)
{
    if (setjmp(state.jump)) return false;
    jpeg_start_decompress(&state.info);
    return true;
}

bool jpegReadRows(JpegState& state, uint8_t* pixels, size_t rowBytes)
{
    if (setjmp(state.jump)) return false;
    while (state.info.output_scanline < state.info.output_height) {
        JSAMPROW row = pixels + size_t(state.info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&state.info, &row, 1);
    }
    jpeg_finish_decompress(&state.info);
    return true;
}

Image readJpeg(std::FILE* file, const std::string& path)
{
    auto state = std::make_unique<JpegState>();
    state->info.err = jpeg_std_error(&state->errors);
    state->errors.error_exit = jpegError;
    state->errors.emit_message = jpegMessage;
    jpeg_create_decompress(&state->info);
    struct Destroy {
        JpegState& s;
        ~Destroy() { jpeg_destroy_decompress(&s.info); }
    } destroy{*state};

    if (!jpegReadHeader(*state, file)) throw ToolError(path + ": not a readable JPEG file (" + state->message + ")");
    Image image;
    switch (state->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        state->info.out_color_space = JCS_GRAYSCALE;
        image.format = PixelFormat::Y800;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        state->info.out_color_space = JCS_RGB;
        image.format = PixelFormat::RGB24;
        break;
    default:
        throw ToolError(path + ": a CMYK JPEG is not supported (the filters take grey and RGB JPEG pictures)");
    }
    if (!jpegStart(*state)) throw ToolError(path + ": damaged JPEG file (" + state->message + ")");
    checkSize(path, state->info.output_width, state->info.output_height, bytesPerPixel(image.format));
    image.width = int32_t(state->info.output_width);
    image.height = int32_t(state->info.output_height);
    image.pixels.resize(image.rowBytes() * size_t(image.height));
    if (!jpegReadRows(*state, image.pixels.data(), image.rowBytes()))
        throw ToolError(path + ": damaged JPEG file (" + state->message + ")");
    return image;
}

}  // namespace

Image readImage(const std::string& path)
{
    // Read whole first: standard input cannot be read twice, and the decoders get the
    // same bytes from any kind of file.
    const std::string bytes = readWholeFile(path);
    const std::string name = path == "-" ? "standard input" : path;
    if (!isPicture(bytes)) throw ToolError(name + ": not a PNG or JPEG picture");
    File file(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
    if (!file) throw ToolError("cannot read " + name + ": " + std::strerror(errno));
    return bytes[0] == '\x89' ? readPng(file.get(), name) : readJpeg(file.get(), name);
}

namespace {

bool pngWrite(PngState& state, std::FILE* file, const Image& image, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_init_io(state.png, file);
    int colorType = PNG_COLOR_TYPE_GRAY, bitDepth = 8;
    switch (image.format) {
    case PixelFormat::Y800: break;
    case PixelFormat::Y16: bitDepth = 16; break;
    case PixelFormat::RGB24: colorType = PNG_COLOR_TYPE_RGB; break;
    case PixelFormat::RGB32: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(state.png, state.info, png_uint_32(image.width), png_uint_32(image.height), bitDepth, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state.png, state.info);
    if (bitDepth == 16) png_set_swap(state.png);
    png_write_image(state.png, rows);
    png_write_end(state.png, nullptr);
    return true;
}

}  // namespace

void writePng(const Image& image, std::FILE* file, const std::string& name)
{
    PngState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (state.png) state.info = png_create_info_struct(state.png);
    struct Destroy {
        PngState& s;
        ~Destroy() { png_destroy_write_struct(&s.png, &s.info); }
    } destroy{state};
    if (!state.info) throw ToolError("cannot write " + name + ": out of memory");
    std::vector<png_bytep> rows(size_t(image.height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + y * image.rowBytes());
    errno = 0;
    if (!pngWrite(state, file, image, rows.data()))
        throw ToolError("cannot write " + name + ": " + (errno ? std::strerror(errno) : state.message));
}

}  // namespace optifix::tool
