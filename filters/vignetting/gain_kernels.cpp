#include "filters/vignetting/gain_kernels.h"

#include <cstddef>

#include "framework/cpu_features.h"

namespace optifix {

namespace {

// Unsigned arithmetic: defined for every gain, and equal to the signed product for the
// gains of the contract, whose products stay below 2^31.
inline uint8_t scaledByte(uint8_t sample, int32_t gain)
{
    const uint32_t value = (sample * static_cast<uint32_t>(gain)) >> 8;
    return static_cast<uint8_t>(value > 255u ? 255u : value);
}

inline uint32_t scaledWord(uint32_t sample, int32_t gain)
{
    const uint32_t value = (sample * static_cast<uint32_t>(gain)) >> 8;
    return value > 65535u ? 65535u : value;
}

// Calls row(source row, destination row, its gains) for every row.
template <class Row>
void forEachRow(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, ptrdiff_t stride,
                const int32_t* gains, Row row)
{
    for (int32_t r = 0; r < height; ++r) {
        row(src + r * stride, dst + r * stride, gains + static_cast<size_t>(r) * static_cast<size_t>(width));
    }
}

// Bytes 0, 1 and 2 of every pixel of bytesPerPixel; byte 3 of RGB32 keeps its value.
template <int bytesPerPixel>
void gainColour(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
                const int32_t* gains)
{
    forEachRow(src, dst, width, height, stride, gains, [width](const uint8_t* in, uint8_t* out, const int32_t* g) {
        for (int32_t j = 0; j < width; ++j) {
            for (int c = 0; c < 3; ++c) out[bytesPerPixel * j + c] = scaledByte(in[bytesPerPixel * j + c], g[j]);
        }
    });
}

}  // namespace

void gainY16(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
             const int32_t* gains)
{
    forEachRow(src, dst, width, height, stride, gains, [width](const uint8_t* in, uint8_t* out, const int32_t* g) {
        for (int32_t j = 0; j < width; ++j) {
            const uint32_t value = scaledWord(in[2 * j] | (in[2 * j + 1] << 8), g[j]);
            out[2 * j] = static_cast<uint8_t>(value);
            out[2 * j + 1] = static_cast<uint8_t>(value >> 8);
        }
    });
}

void gainY800(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
              const int32_t* gains)
{
    forEachRow(src, dst, width, height, width, gains, [width](const uint8_t* in, uint8_t* out, const int32_t* g) {
        for (int32_t j = 0; j < width; ++j) out[j] = scaledByte(in[j], g[j]);
    });
}

void gainRgb24(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
               const int32_t* gains)
{
    gainColour<3>(src, dst, width, height, stride, gains);
}

void gainRgb32(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
               const int32_t* gains)
{
    gainColour<4>(src, dst, width, height, stride, gains);
}

namespace {

void gainY800WithStride(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t,
                        const int32_t* gains)
{
    gainY800(src, dst, width, height, gains);
}

void gainY800Sse41WithStride(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t,
                             const int32_t* gains)
{
    gainY800Sse41(src, dst, width, height, gains);
}

}  // namespace

const GainKernelForms gainKernelForms[4] = {
    {"Y16", FOURCC_Y16, 2, gainY16, gainY16Sse41},
    {"Y800", FOURCC_Y800, 1, gainY800WithStride, gainY800Sse41WithStride},
    {"RGB24", FOURCC_RGB3, 3, gainRgb24, gainRgb24Sse41},
    {"RGB32", FOURCC_RGB4, 4, gainRgb32, gainRgb32Sse41},
};

void applyGain(const ImageDesc& dst, const ImageDesc& src, const int32_t* gains,
               uint32_t cpuFeatures)
{
    for (const GainKernelForms& forms : gainKernelForms) {
        if (forms.fourcc != dst.fourcc) continue;
        // A stride shorter than a row (a subtype described as another format, or a
        // bits-per-pixel answer below 8) would take the last rows past the buffers; the
        // 8-bit grey rows are width bytes apart whatever the stride.
        const int64_t row = int64_t(src.width) * forms.bytesPerPixel;
        if (forms.fourcc != FOURCC_Y800 && src.width > 0 && src.stride < row) return;
        const GainKernel kernel = (cpuFeatures & CPU_SSE41) ? forms.sse41 : forms.plain;
        kernel(src.data, dst.data, src.width, src.height, src.stride, gains);
        return;
    }
}

void applyGain(const ImageDesc& dst, const ImageDesc& src, const int32_t* gains)
{
    applyGain(dst, src, gains, getCpuFeatures());
}

}  // namespace optifix
