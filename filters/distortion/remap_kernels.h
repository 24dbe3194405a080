// The remap kernels of PerspectiveDistortion: every destination pixel is the bilinear
// blend of the 2 x 2 source neighbourhood its map entry names, in integer arithmetic.
//
// Contract of every kernel:
// - The frame is at least 4 x 4 pixels; a frame narrower or lower than that is left to
//   the caller and nothing is read or written (0 or less is simply empty).
// - stride >= width x bytes per pixel (1, 2, 3, 4); source and destination have the
//   same geometry, each holds (height - 1) x stride + width x bytes per pixel bytes, and
//   they do not overlap.
// - sourceMap and weightMap hold width x height entries, row-major. Every source entry
//   has 0 <= x <= width - 3 and 0 <= y <= height - 2; the two map computations keep
//   x <= width - 4 and y <= height - 4. Weights may be any value.
// - Reads: the source bytes of lines y and y + 1 from pixel x to the end of pixel x + 1
//   (the RGB24 kernels read 2 bytes of pixel x + 2, still inside the line), and
//   the map entries of the frame. Writes: destination pixels only, in the bytes listed
//   below; nothing between the end of a line and the next line's first pixel, nothing
//   after the last pixel.
// - Plain kernels: V = ((S00 wx0 + S10 wx1) wy0 + (S01 wx0 + S11 wx1) wy1) >> 8 per
//   channel, in 32-bit arithmetic with the weights sign-extended; the low 8 bits (16 for
//   Y16) are stored, without rounding or saturation.
// - SSSE3 kernels: the same formula with each weight taken as its low byte, unsigned,
//   and kept to 16 bits, giving bits 8 ... 15 of the sum. For weights in 0 ... 255 that is
//   exactly the plain result.
#pragma once

#include <cstdint>

#include "filters/distortion/distortion_map.h"
#include "framework/frame_format.h"

namespace optifix {

// "Y800": one byte per pixel. Geometry and source data from `src`, only the data
// pointer from `dst`.
void remapY800(const ImageDesc& dst, const ImageDesc& src,
               const RemapSource* sourceMap, const RemapWeights* weightMap);

// "Y16 ": one 16-bit little-endian sample per pixel; as remapY800.
void remapY16(const ImageDesc& dst, const ImageDesc& src,
              const RemapSource* sourceMap, const RemapWeights* weightMap);

// "RGB3": three bytes per pixel, all three written.
void remapRgb24(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                int32_t stride, const RemapSource* sourceMap, const RemapWeights* weightMap);

// "RGB4": four bytes per pixel; bytes 0 to 2 written, byte 3 keeps what it held.
void remapRgb32(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                int32_t stride, const RemapSource* sourceMap, const RemapWeights* weightMap);

// "RGB3", four pixels at a time; needs SSSE3.
void remapRgb24Ssse3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t stride, const RemapSource* sourceMap,
                     const RemapWeights* weightMap);

// "RGB4", four pixels at a time; needs SSSE3. All four bytes are written, the fourth
// interpolated like the others.
void remapRgb32Ssse3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t stride, const RemapSource* sourceMap,
                     const RemapWeights* weightMap);

// One frame with the kernel for `src.fourcc`; the RGB tags use the SSSE3 kernels when
// `cpuFeatures` (the CpuFeatures mask) is at least CPU_SSSE3_OR_LATER. A tag other than
// the four writes nothing.
void remapFrame(const ImageDesc& dst, const ImageDesc& src,
                const RemapSource* sourceMap, const RemapWeights* weightMap,
                uint32_t cpuFeatures);

}  // namespace optifix
