// The gain kernels: every colour sample of a frame multiplied by its pixel's gain.
#pragma once

#include <cstdint>

#include "framework/frame_format.h"

namespace optifix {

// Contract of every kernel below.
// - Sample rule: a sample v of a pixel with gain g becomes min((v * g) >> 8, maximum),
//   the maximum being 255 for bytes and 65535 for 16-bit (little-endian) samples.
// - gains: width x height entries, row-major (row r uses r * width ... r * width +
//   width - 1), each in 0 ... 32767 (what computeGainMap writes); within that range the
//   Sse41 forms give exactly the bytes of the plain forms.
// - Rows: row r starts r * stride bytes from src and from dst (stride >= width x bytes
//   per pixel); gainY800's rows are width bytes apart. No alignment is required.
// - Reads only the width x height pixels of src and their gains; writes only inside
//   those pixels in dst (the RGB24 Sse41 form writes some bytes twice, the final value
//   last), never a byte after a row's last pixel. A width or height below 1 does
//   nothing. src and dst are separate buffers.
// - RGB32: the plain form writes bytes 0, 1, 2 of each pixel and leaves byte 3 of dst
//   as it was. The Sse41 form also applies the sample rule to byte 3 in its groups of
//   four pixels (the first width - width % 4 of a row); its last width % 4 pixels keep
//   byte 3 as well.
// - The Sse41 forms need SSE4.1 (with SSSE3 and SSE2) on the running processor.
void gainY16(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
             const int32_t* gains);
void gainY800(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
              const int32_t* gains);
void gainRgb24(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
               const int32_t* gains);
void gainRgb32(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
               const int32_t* gains);

void gainY16Sse41(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
                  const int32_t* gains);
void gainY800Sse41(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                   const int32_t* gains);
void gainRgb24Sse41(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                    int32_t stride, const int32_t* gains);
void gainRgb32Sse41(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                    int32_t stride, const int32_t* gains);

// Both forms of one format's kernel, in one signature (the 8-bit grey forms ignore the
// stride): what applyGain dispatches on, and what tests and benchmarks iterate.
using GainKernel = void (*)(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                            int32_t stride, const int32_t* gains);
struct GainKernelForms {
    const char* name;
    uint32_t fourcc;
    int32_t bytesPerPixel;
    GainKernel plain;
    GainKernel sse41;
};
// Y16, Y800, RGB24, RGB32.
extern const GainKernelForms gainKernelForms[4];

// Applies the gains to src's pixels and writes them to dst's, with the kernel chosen by
// dst.fourcc and the Sse41 forms when cpuFeatures has CPU_SSE41. Width, height and stride
// are src's (both frames have that geometry). Does nothing for any other FourCC, nor for
// a frame whose rows would overlap (stride below width x bytes per pixel, all but Y800).
void applyGain(const ImageDesc& dst, const ImageDesc& src, const int32_t* gains,
               uint32_t cpuFeatures);

// The same with the processor's cached features.
void applyGain(const ImageDesc& dst, const ImageDesc& src, const int32_t* gains);

}  // namespace optifix
