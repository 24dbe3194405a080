#include "filters/vignetting/gain_kernels.h"

#include <algorithm>

#include <cstddef>

#include "filters/vignetting/gain_map.h"
#include "filters/vignetting/gain_rows.h"
#include "framework/cpu_features.h"

namespace optifix {

namespace {

// Unsigned arithmetic: a 16-bit sample times a 16-bit gain fits 32 bits.
inline uint8_t scaledByte(uint8_t sample, uint16_t gain)
{
    const uint32_t value = (sample * static_cast<uint32_t>(gain)) >> 8;
    return static_cast<uint8_t>(value > 255u ? 255u : value);
}

inline uint32_t scaledWord(uint32_t sample, uint16_t gain)
{
    const uint32_t value = (sample * static_cast<uint32_t>(gain)) >> 8;
    return value > 65535u ? 65535u : value;
}

// Bytes 0, 1 and 2 of every pixel of bytesPerPixel; byte 3 of RGB32 keeps its value.
template <int bytesPerPixel>
void gainColour(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
                const uint16_t* gains, RowRange rows)
{
    forEachRow(src, dst, width, height, stride, gains, rows, [width](const uint8_t* in, uint8_t* out, const uint16_t* g) {
        for (int32_t j = 0; j < width; ++j) {
            for (int c = 0; c < 3; ++c) out[bytesPerPixel * j + c] = scaledByte(in[bytesPerPixel * j + c], g[j]);
        }
    });
}

}  // namespace

void gainY16(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    const int32_t width = src.width;
    forEachRow(src.data, dst.data, width, src.height, src.stride, gains, rows, [width](const uint8_t* in, uint8_t* out, const uint16_t* g) {
        for (int32_t j = 0; j < width; ++j) {
            const uint32_t value = scaledWord(in[2 * j] | (in[2 * j + 1] << 8), g[j]);
            out[2 * j] = static_cast<uint8_t>(value);
            out[2 * j + 1] = static_cast<uint8_t>(value >> 8);
        }
    });
}

void gainY800(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    const int32_t width = src.width;
    forEachRow(src.data, dst.data, width, src.height, width, gains, rows, [width](const uint8_t* in, uint8_t* out, const uint16_t* g) {
        for (int32_t j = 0; j < width; ++j) out[j] = scaledByte(in[j], g[j]);
    });
}

void gainRgb24(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainColour<3>(src.data, dst.data, src.width, src.height, src.stride, gains, rows);
}

void gainRgb32(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainColour<4>(src.data, dst.data, src.width, src.height, src.stride, gains, rows);
}

namespace {

const GainForm y16Forms[] = {
    {"plain", 0, gainY16, 0},
    {"sse41", CPU_SSE41, gainY16Sse41, 0, gainY16Sse41Streamed},
};
const GainForm y800Forms[] = {
    {"plain", 0, gainY800, 0},
    {"sse41", CPU_SSE41, gainY800Sse41, 0, gainY800Sse41Streamed},
};
const GainForm rgb24Forms[] = {
    {"plain", 0, gainRgb24, 0},
    {"sse41", CPU_SSE41, gainRgb24Sse41, 0, gainRgb24Sse41Streamed},
};
const GainForm rgb32Forms[] = {
    {"plain", 0, gainRgb32, 0},
    {"sse41", CPU_SSE41, gainRgb32Sse41, 4, gainRgb32Sse41Streamed},
};

}  // namespace

const GainFormat gainFormats[4] = {
    {"Y16", FOURCC_Y16, 2, y16Forms},
    {"Y800", FOURCC_Y800, 1, y800Forms},
    {"RGB24", FOURCC_RGB3, 3, rgb24Forms},
    {"RGB32", FOURCC_RGB4, 4, rgb32Forms},
};

namespace {

// The kernel for dst's FourCC in the last form `cpuFeatures` runs, or null where
// applyGain does nothing.
GainKernel gainKernelFor(const ImageDesc& dst, const ImageDesc& src, uint32_t cpuFeatures, bool streamed = false)
{
    const GainFormat* format = formatOf(gainFormats, dst.fourcc);
    if (!format) return nullptr;
    // A stride shorter than a row (a subtype described as another format, or a
    // bits-per-pixel answer below 8) would take the last rows past the buffers; the
    // 8-bit grey rows are width bytes apart whatever the stride.
    const int64_t row = int64_t(src.width) * format->bytesPerPixel;
    if (format->fourcc != FOURCC_Y800 && src.width > 0 && src.stride < row) return nullptr;
    const GainForm& form = formFor(format->forms, cpuFeatures);
    return streamed && form.streamed ? form.streamed : form.kernel;
}

}  // namespace

void applyGain(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains,
               uint32_t cpuFeatures, RowRange rows, bool streamed)
{
    if (const GainKernel kernel = gainKernelFor(dst, src, cpuFeatures, streamed)) kernel(dst, src, gains, rows);
}

bool streamsGainDestination(const ImageDesc& dst)
{
    // 4K RGB32 is 33 MB, the last-level cache here 32 MB; 1080p frames (8 MB) may stay
    // there for the host's next step and are written in place.
    const int64_t bytes = int64_t(dst.height) * int64_t(std::max(dst.stride, dst.width));
    return bytes > (int64_t(16) << 20);
}

void applyGainToRow(const ImageDesc& dst, const ImageDesc& src, const uint16_t* rowGains, uint32_t cpuFeatures,
                    int32_t r, bool streamed)
{
    const GainKernel kernel = gainKernelFor(dst, src, cpuFeatures, streamed);
    if (!kernel || r < 0 || r >= src.height) return;
    const ptrdiff_t offset = static_cast<ptrdiff_t>(r) * (dst.fourcc == FOURCC_Y800 ? src.width : src.stride);
    const ImageDesc from{src.fourcc, src.width, 1, src.stride, src.data + offset};
    const ImageDesc to{dst.fourcc, src.width, 1, src.stride, dst.data + offset};
    kernel(to, from, rowGains, everyRow);
}

void applyGain(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains)
{
    applyGain(dst, src, gains, getCpuFeatures());
}

}  // namespace optifix
