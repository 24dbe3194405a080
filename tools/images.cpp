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
    // Converts ASCII letters by hand, so the result does not depend on the locale: rgb24 becomes
    // RGB24 and matches. format is left untouched when no name matches.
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
    // The product is formed in 64 bits, so it does not wrap at 32 before the comparison. A 30000 x
    // 30000 picture at 3 bytes is 2,700,000,000 bytes, above the limit of 2,147,483,647; at 1 byte
    // it passes with 900,000,000.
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
    // A fixed array, because pngError leaves by longjmp and a string object built there would not
    // be destroyed.
    char message[256] = "";
};

// libpng does not expect its error handler to return. The text is copied into the PngState given
// at creation, then control jumps to the setjmp of whichever function made the libpng call.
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

// Reads everything before the pixels and sets up the conversions to the layouts the filters take.
// False means libpng jumped back, with the reason in state.message.
bool pngReadHeader(PngState& state, std::FILE* file, PngLayout& layout)
{
    // Set again in each function that reads or writes through libpng, since a jump into a function
    // that has already returned is undefined.
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_init_io(state.png, file);
    // By default libpng would warn about a damaged ancillary chunk and drop it; the two settings
    // here make a CRC error fatal in critical and ancillary chunks alike.
    png_set_crc_action(state.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(state.png, 0);
    // An ICC profile is carried, not used: libpng's opinion of a known sRGB profile is
    // no fault of the picture.
    png_set_option(state.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_read_info(state.png, state.info);
    int interlace = 0;
    png_get_IHDR(state.png, state.info, &layout.width, &layout.height, &layout.bitDepth, &layout.colorType, &interlace,
                 nullptr, nullptr);
    // Palette pictures become 8-bit RGB, or RGBA when a tRNS chunk gives entries an alpha, so they
    // end as RGB24 or RGB32.
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(state.png);
        if (png_get_valid(state.png, state.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(state.png);
    } else if (layout.colorType == PNG_COLOR_TYPE_RGB && png_get_valid(state.png, state.info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(state.png);
    }
    // Scales the values up to the full range as well as widening them: in a 2-bit picture 0, 1, 2,
    // 3 become 0, 85, 170, 255.
    if (layout.colorType == PNG_COLOR_TYPE_GRAY && layout.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(state.png);
    if (layout.bitDepth == 16) png_set_swap(state.png);  // Y16 samples are little-endian
    // Must be requested before png_read_update_info; png_read_image then runs the passes of an
    // interlaced picture and delivers complete rows.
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
    png_read_end(state.png, state.info);  // the metadata chunks after the pixels too
    return true;
}

const char* const xmpKeyword = "XML:com.adobe.xmp";

// Call it after pngReadRows, whose png_read_end picks up chunks behind the pixels. libpng owns the
// data the getters return, so it is copied into strings before the structures are destroyed.
Metadata pngMetadata(const PngState& state)
{
    Metadata metadata;
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(state.png, state.info, &exifSize, &exif) && exif) {
        metadata.exif.assign(reinterpret_cast<const char*>(exif), exifSize);
        // Some writers keep JPEG's "Exif\0\0" before the TIFF structure.
        if (metadata.exif.compare(0, 6, "Exif\0\0", 6) == 0) metadata.exif.erase(0, 6);
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(state.png, state.info, &name, &compression, &profile, &profileSize) && profile) {
        metadata.icc.assign(reinterpret_cast<const char*>(profile), profileSize);
        metadata.iccName = name ? name : "";
    }
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(state.png, state.info, &texts, &count);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(texts[i].key, xmpKeyword) == 0 && texts[i].text) metadata.xmp = texts[i].text;
    return metadata;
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

// Decodes in two guarded steps, header then rows, with the format and size decided between them,
// before the pixel buffer is made. wideColour admits 16-bit RGB and RGBA, which are otherwise
// refused.
Image readPng(std::FILE* file, const std::string& path, bool wideColour)
{
    PngState state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (state.png) state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        throw ToolError(path + ": out of memory");
    }
    // Declared once the structures exist, so a throw further down still releases them; the failed
    // creation above has to clean up by itself.
    struct Destroy {
        PngState& s;
        ~Destroy() { png_destroy_read_struct(&s.png, &s.info, nullptr); }
    } destroy{state};

    PngLayout layout{};
    if (!pngReadHeader(state, file, layout))
        throw ToolError(path + ": not a readable PNG file (" + state.message + ")");
    // Low-bit grey is widened without turning tRNS into alpha, so the converted layout looks like
    // plain grey. The chunk itself has to be tested, or the transparency would be lost unnoticed.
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
    else if (wideColour && layout.outBitDepth == 16 &&
             (layout.outColorType == PNG_COLOR_TYPE_RGB || layout.outColorType == PNG_COLOR_TYPE_RGB_ALPHA)) {
        // The samples are stored interleaved as Y16, and wideChannels tells how many belong to a
        // pixel: 3 for RGB, 4 for RGBA.
        image.format = PixelFormat::Y16;
        image.wideChannels = layout.outColorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    } else
        throw ToolError(path + ": a " + pngKind(layout, transparentGrey) + " PNG is not supported (the filters take " +
                        (wideColour ? "8- and 16-bit grey, RGB and RGBA)" : "8- and 16-bit grey, 8-bit RGB and RGBA)"));

    // A channel of a 16-bit colour picture is one Y16 frame.
    checkSize(path, layout.width, layout.height,
              image.wideChannels ? 2 * image.wideChannels : bytesPerPixel(image.format));
    image.width = int32_t(layout.width);
    image.height = int32_t(layout.height);
    image.pixels.resize(image.rowBytes() * size_t(image.height));
    // libpng writes its own row size through each pointer, so a difference from rowBytes would
    // overrun or misplace rows.
    if (png_get_rowbytes(state.png, state.info) != image.rowBytes())
        throw ToolError(path + ": unexpected PNG row layout");
    std::vector<png_bytep> rows(size_t(image.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = image.pixels.data() + y * image.rowBytes();
    if (!pngReadRows(state, rows.data())) throw ToolError(path + ": damaged PNG file (" + state.message + ")");
    image.metadata = pngMetadata(state);
    return image;
}

// ---- JPEG --------------------------------------------------------------------------

// libjpeg's error manager first, so that its pointer is the whole.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

// jump and message refer into errors of the same object, and info.err points there too, so a
// JpegState must stay at its address while in use.
struct JpegState {
    JpegErrors errors;
    jpeg_decompress_struct info;
    std::jmp_buf& jump = errors.jump;
    char* message = errors.message;
};

void jpegError(j_common_ptr info)
{
    // The cast works because manager is the first member, so a pointer to it is also a pointer to
    // the JpegErrors. error_exit must not return to libjpeg, hence the jump.
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning about the data (corrupt data, a premature end, a bad Huffman
// code): libjpeg goes on with made-up pixels, so it is an error here; the others are
// trace messages.
void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0) jpegError(info);
}

const char exifSignature[] = "Exif\0";  // and the literal's own zero: 6 bytes
const char xmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // and its zero: 29 bytes

// Reads up to the picture data and collects the metadata. It is apart from jpegStart because the
// output colour space has to be chosen after the header and before decompression starts.
bool jpegReadHeader(JpegState& state, std::FILE* file, Metadata& metadata)
{
    if (setjmp(state.jump)) return false;
    jpeg_stdio_src(&state.info, file);
    // Must come before jpeg_read_header, as libjpeg otherwise skips these markers. APP1 carries
    // EXIF and XMP, APP2 the ICC profile; 0xFFFF keeps a marker of any length whole.
    jpeg_save_markers(&state.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&state.info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&state.info, TRUE);
    for (jpeg_saved_marker_ptr m = state.info.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        const std::string data(reinterpret_cast<const char*>(m->data), m->data_length);
        // The first marker of each kind is kept and its signature cut off: 106 bytes starting with
        // the 6-byte EXIF signature leave 100 bytes of EXIF.
        if (metadata.exif.empty() && data.compare(0, sizeof exifSignature, exifSignature, sizeof exifSignature) == 0)
            metadata.exif = data.substr(sizeof exifSignature);
        else if (metadata.xmp.empty() && data.compare(0, sizeof xmpSignature, xmpSignature, sizeof xmpSignature) == 0)
            metadata.xmp = data.substr(sizeof xmpSignature);
    }
    JOCTET* profile = nullptr;
    unsigned int profileSize = 0;
    // A profile may be spread over several APP2 markers; the library joins them in a buffer from
    // malloc, which the caller has to free.
    if (jpeg_read_icc_profile(&state.info, &profile, &profileSize) && profile) {
        metadata.icc.assign(reinterpret_cast<const char*>(profile), profileSize);
        std::free(profile);
    }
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
        // jpeg_read_scanlines moves output_scanline on, so the row address follows from it and the
        // loop ends by itself after the last row.
        JSAMPROW row = pixels + size_t(state.info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&state.info, &row, 1);
    }
    jpeg_finish_decompress(&state.info);
    return true;
}

Image readJpeg(std::FILE* file, const std::string& path)
{
    auto state = std::make_unique<JpegState>();
    // jpeg_std_error fills in all the handlers, so the two replacements must follow it, and
    // info.err must be set before jpeg_create_decompress.
    state->info.err = jpeg_std_error(&state->errors.manager);
    state->errors.manager.error_exit = jpegError;
    state->errors.manager.emit_message = jpegMessage;
    jpeg_create_decompress(&state->info);
    struct Destroy {
        JpegState& s;
        ~Destroy() { jpeg_destroy_decompress(&s.info); }
    } destroy{*state};

    Image image;
    if (!jpegReadHeader(*state, file, image.metadata))
        throw ToolError(path + ": not a readable JPEG file (" + state->message + ")");
    // YCbCr and RGB files both come out as RGB; any other colour space is refused before
    // decompression starts.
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
        default: throw ToolError(path + ": a CMYK JPEG is not supported (the filters take grey and RGB JPEG pictures)");
    }
    if (!jpegStart(*state)) throw ToolError(path + ": damaged JPEG file (" + state->message + ")");
    // output_width and output_height are filled in by jpeg_start_decompress, so the check follows
    // jpegStart and comes before the pixel buffer is sized.
    checkSize(path, state->info.output_width, state->info.output_height, bytesPerPixel(image.format));
    image.width = int32_t(state->info.output_width);
    image.height = int32_t(state->info.output_height);
    image.pixels.resize(image.rowBytes() * size_t(image.height));
    if (!jpegReadRows(*state, image.pixels.data(), image.rowBytes()))
        throw ToolError(path + ": damaged JPEG file (" + state->message + ")");
    return image;
}

}  // namespace

// Chooses the decoder by the content, not by the file name. wideColour has no effect on a JPEG,
// whose samples come out with 8 bits.
Image readImage(const std::string& path, bool wideColour)
{
    // Read whole first: standard input cannot be read twice, and the decoders get the
    // same bytes from any kind of file.
    const std::string bytes = readWholeFile(path);
    const std::string name = path == "-" ? "standard input" : path;
    if (!isPicture(bytes)) throw ToolError(name + ": not a PNG or JPEG picture");
    // The stream reads straight from bytes, which must outlive it; being declared first, bytes is
    // destroyed last. Mode rb does not write, which makes the const_cast acceptable.
    File file(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
    if (!file) throw ToolError("cannot read " + name + ": " + std::strerror(errno));
    // A PNG begins with the byte 0x89. isPicture has passed by now, so anything else is a JPEG.
    return bytes[0] == '\x89' ? readPng(file.get(), name, wideColour) : readJpeg(file.get(), name);
}

namespace {

bool pngWrite(PngState& state, std::FILE* file, const Image& image, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_init_io(state.png, file);
    png_set_option(state.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    int colorType = PNG_COLOR_TYPE_GRAY, bitDepth = 8;
    switch (image.format) {
    case PixelFormat::Y800: break;
    case PixelFormat::Y16: bitDepth = 16; break;
    case PixelFormat::RGB24: colorType = PNG_COLOR_TYPE_RGB; break;
    case PixelFormat::RGB32: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    // A wide picture comes from readPng as Y16, so bitDepth is already 16 and just the colour type
    // has to change.
    if (image.wideChannels) colorType = image.wideChannels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(state.png, state.info, png_uint_32(image.width), png_uint_32(image.height), bitDepth, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const Metadata& metadata = image.metadata;
    if (!metadata.exif.empty())
        png_set_eXIf_1(state.png, state.info, png_uint_32(metadata.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(metadata.exif.data())));
    // The iCCP chunk requires a name. A profile read from a JPEG has none, so a general one stands
    // in.
    if (!metadata.icc.empty())
        png_set_iCCP(state.png, state.info, metadata.iccName.empty() ? "ICC profile" : metadata.iccName.c_str(),
                     PNG_COMPRESSION_TYPE_BASE, reinterpret_cast<png_const_bytep>(metadata.icc.data()),
                     png_uint_32(metadata.icc.size()));
    png_text xmp{};
    if (!metadata.xmp.empty()) {
        xmp.compression = PNG_ITXT_COMPRESSION_NONE;
        xmp.key = const_cast<char*>(xmpKeyword);
        xmp.text = const_cast<char*>(metadata.xmp.c_str());
        xmp.itxt_length = metadata.xmp.size();
        png_set_text(state.png, state.info, &xmp, 1);
    }
    png_write_info(state.png, state.info);
    // Set after png_write_info, as libpng asks for write conversions; the little-endian samples in
    // memory go out big-endian as PNG requires.
    if (bitDepth == 16) png_set_swap(state.png);
    png_write_image(state.png, rows);
    png_write_end(state.png, nullptr);
    return true;
}

void writePngFile(const Image& image, std::FILE* file, const std::string& name)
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
    // Cleared so that a value found after a failure comes from the writing, such as a full disk;
    // if it is still zero, libpng's own message is used and --strip is suggested when there is
    // metadata.
    errno = 0;
    if (!pngWrite(state, file, image, rows.data()))
        throw ToolError("cannot write " + name + ": " + (errno ? std::strerror(errno) : state.message) +
                        (errno || image.metadata.empty() ? "" : " (--strip writes the picture without its metadata)"));
}

// The largest payload of one JPEG marker: its 16-bit length counts itself.
constexpr size_t markerPayload = 65533;

// The APP1 markers' payloads, made before the setjmp of jpegWrite.
struct JpegMarkers {
    // Each holds the signature followed by the data, as the marker needs it; an empty string means
    // no marker is written.
    std::string exif, xmp;
};

// Expects a picture that jpegRefusal lets through: anything but Y800 is treated as three 8-bit
// channels.
bool jpegWrite(JpegErrors& errors, jpeg_compress_struct& info, std::FILE* file, const Image& image,
               const WriteOptions& options, const JpegMarkers& markers)
{
    if (setjmp(errors.jump)) return false;
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    const bool grey = image.format == PixelFormat::Y800;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Derives its values from in_color_space, so that must be set first; it also resets quality
    // and sampling, so those come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (!grey) {
        // 4:4:4 keeps the colour of every pixel; 4:2:0 halves the chroma both ways.
        const int factor = options.subsample420 ? 2 : 1;
        // Component 0 is the luma. With factor 2 against 1, a 1920 x 1080 picture stores chroma
        // planes of 960 x 540.
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = factor;
        for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    const Metadata& metadata = image.metadata;
    // EXIF's APP1 is to follow the start of the file directly.
    if (!metadata.exif.empty()) info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    // Markers have to be written between jpeg_start_compress and the first scanline.
    for (const std::string* marker : {&markers.exif, &markers.xmp})
        if (!marker->empty())
            jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(marker->data()),
                              unsigned(marker->size()));
    // Splits a long profile over several APP2 markers, which is why jpegRefusal sets no limit for
    // ICC.
    if (!metadata.icc.empty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(metadata.icc.data()),
                               unsigned(metadata.icc.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + size_t(info.next_scanline) * image.rowBytes());
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

void writeJpegFile(const Image& image, std::FILE* file, const std::string& name, const WriteOptions& options)
{
    const std::string refusal = jpegRefusal(image);
    if (!refusal.empty()) throw ToolError("cannot write " + name + " as JPEG: " + refusal);
    auto errors = std::make_unique<JpegErrors>();
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = jpegError;
    errors->manager.emit_message = jpegMessage;
    jpeg_create_compress(&info);
    struct Destroy {
        jpeg_compress_struct& info;
        ~Destroy() { jpeg_destroy_compress(&info); }
    } destroy{info};
    JpegMarkers markers;
    if (!image.metadata.exif.empty())
        markers.exif = std::string(exifSignature, sizeof exifSignature) + image.metadata.exif;
    if (!image.metadata.xmp.empty()) markers.xmp = std::string(xmpSignature, sizeof xmpSignature) + image.metadata.xmp;
    errno = 0;
    if (!jpegWrite(*errors, info, file, image, options, markers))
        throw ToolError("cannot write " + name + ": " + (errno ? std::strerror(errno) : errors->message));
}

}  // namespace

// An empty string means the picture can be written as JPEG; otherwise the text is the reason,
// worded to follow a colon in the error message.
std::string jpegRefusal(const Image& image)
{
    if (image.wideChannels || image.format == PixelFormat::Y16)
        return "it has 16-bit samples and a JPEG holds 8 (write it as PNG)";
    if (image.format == PixelFormat::RGB32) return "it has an alpha channel and a JPEG holds none (write it as PNG)";
    // With the 6-byte signature, 65533 leaves 65527 bytes for EXIF; the 29 bytes before XMP leave
    // 65504.
    if (image.metadata.exif.size() + sizeof exifSignature > markerPayload)
        return "its EXIF of " + std::to_string(image.metadata.exif.size()) +
               " bytes is larger than a JPEG marker holds (--strip drops it, or write PNG)";
    if (image.metadata.xmp.size() + sizeof xmpSignature > markerPayload)
        return "its XMP of " + std::to_string(image.metadata.xmp.size()) +
               " bytes is larger than a JPEG marker holds (--strip drops it, or write PNG)";
    return {};
}

// The quality and sampling options matter for JPEG alone; PNG is written without loss and takes
// each PixelFormat.
void writePicture(const Image& image, std::FILE* file, const std::string& name, const WriteOptions& options)
{
    if (options.kind == PictureKind::Jpeg) writeJpegFile(image, file, name, options);
    else writePngFile(image, file, name);
}

void writePng(const Image& image, std::FILE* file, const std::string& name)
{
    writePngFile(image, file, name);
}

}  // namespace optifix::tool
