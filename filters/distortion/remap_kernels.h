// The remap kernels of PerspectiveDistortion: every destination pixel is the bilinear
// blend of the 2 x 2 source neighbourhood its map entry names, in integer arithmetic.
//
// Contract of every kernel:
// - Geometry (width, height, stride) and the source data come from `src`, only the data
//   pointer from `dst`: both frames have the source's geometry.
// - The frame is at least 4 x 4 pixels; a frame narrower or lower than that is left to
//   the caller and nothing is read or written (0 or less is simply empty).
// - stride >= width x bytes per pixel (1, 2, 3, 4); source and destination each hold
//   (height - 1) x stride + width x bytes per pixel bytes, and they do not overlap.
// - sourceMap and weightMap hold width x height entries, row-major. Every source entry
//   has 0 <= x <= width - 3 and 0 <= y <= height - 2; the two map computations keep
//   x <= width - 4 and y <= height - 4. Weights may be any value.
// - Rows: a call writes the destination lines in `rows` (everyRow: all of them; lines
//   outside the frame are ignored), so that slices of one frame can run on several
//   threads, each giving the bytes a whole-frame call gives those lines. The source is
//   read wherever the map points, whatever the slice.
// - Reads: the source bytes of lines y and y + 1 from pixel x to the end of pixel x + 1
//   (the RGB24 kernels read 2 bytes of pixel x + 2, still inside the line), and
//   the map entries of the lines written. Writes: destination pixels of those lines
//   only, in the bytes the form's row states; nothing between the end of a line and the
//   next line's first pixel, nothing after the last pixel.
// - The plain form: V = ((S00 wx0 + S10 wx1) wy0 + (S01 wx0 + S11 wx1) wy1) >> 8 per
//   channel, in 32-bit arithmetic with the weights sign-extended; the low 8 bits (16 for
//   Y16) are stored, without rounding or saturation. Every other form gives the plain
//   form's bytes for the map its row's contract describes.
#pragma once

#include <cstdint>

#include "filters/distortion/distortion_map.h"
#include "filters/kernel_table.h"
#include "framework/frame_format.h"

namespace optifix {

using RemapKernel = void (*)(const ImageDesc& dst, const ImageDesc& src,
                             const RemapSource* sourceMap, const RemapWeights* weightMap,
                             RowRange rows);

// "Y800", "Y16 " (one 16-bit little-endian sample), "RGB3" and "RGB4" (bytes 0 to 2
// written, byte 3 keeps what it held).
void remapY800(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
               const RemapWeights* weightMap, RowRange rows);
void remapY16(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
              const RemapWeights* weightMap, RowRange rows);
void remapRgb24(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                const RemapWeights* weightMap, RowRange rows);
void remapRgb32(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                const RemapWeights* weightMap, RowRange rows);

// Four pixels at a time with SSSE3 byte shuffles; RGB32 writes all four bytes.
void remapRgb24Ssse3(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                     const RemapWeights* weightMap, RowRange rows);
void remapRgb32Ssse3(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                     const RemapWeights* weightMap, RowRange rows);

// One form of a format's kernel, and how its bytes relate to the plain form's.
struct RemapForm {
    const char* isa;   // "plain", "ssse3", ...
    uint32_t feature;  // the CpuFeature bits it needs; 0: every processor
    RemapKernel kernel;
    // The form computes with the low weightBits bits of each weight: 16, the weight
    // sign-extended (the plain form); 8, its low byte taken unsigned, with the sums
    // kept to 16 bits. So it gives the plain form's bytes for the map whose weights are
    // reduced that way, and for every map with weights in 0 ... 2^weightBits - 1 (maps
    // from offsets inside the dialog ranges have weights of 0 ... 16 only).
    int32_t weightBits;
    // RGB32: byte 3 of every pixel is interpolated like the other three; false, it keeps
    // what the destination held. Other formats have no byte to leave.
    bool writesFourthByte;
};

using RemapFormat = KernelFormat<RemapForm>;

// Y800, Y16, RGB24, RGB32.
extern const RemapFormat remapFormats[4];

// The lines `rows` of one frame with the kernel for `src.fourcc`, in the last form of
// its row whose feature bits `cpuFeatures` (the CpuFeatures mask) has. A tag other than
// the four writes nothing.
void remapFrame(const ImageDesc& dst, const ImageDesc& src,
                const RemapSource* sourceMap, const RemapWeights* weightMap,
                uint32_t cpuFeatures, RowRange rows = everyRow);

// ---- kernels of the compact map ------------------------------------------------------
//
// The same contract for a compact map (CompactRemapEntry, width x height entries): its
// sources have x <= width - 4 and y <= height - 4, its weights lie in 0 ... 16, so that
// a form may read the four samples from pixel x on (the RGB24 forms 2 bytes of pixel
// x + 2), and the plain form's arithmetic fits 16-bit lanes. Every form gives the bytes
// of the plain 16-byte form run on the entries the compact ones stand for (RGB32: in
// bytes 0 to 2, and in byte 3 too where the form keeps it).
using CompactRemapKernel = void (*)(const ImageDesc& dst, const ImageDesc& src,
                                    const CompactRemapEntry* map, RowRange rows);

void remapY800Compact(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows);
void remapY16Compact(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows);
void remapRgb24Compact(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows);
void remapRgb32Compact(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows);
void remapRgb24CompactSsse3(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                            RowRange rows);
void remapRgb32CompactSsse3(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                            RowRange rows);
// Eight pixels at a time with AVX2.
void remapY800CompactAvx2(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                          RowRange rows);
void remapY16CompactAvx2(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                         RowRange rows);
void remapRgb24CompactAvx2(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                           RowRange rows);
void remapRgb32CompactAvx2(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                           RowRange rows);

// Runs of 32 (Y800) or 16 (Y16, RGB) pixels at a time with AVX-512 (BW; VBMI for the
// byte formats), whose samples are picked from windows of the source lines with
// permutes where the run's entries allow it, with the AVX2 steps elsewhere. Frames
// narrower than a run go to the AVX2 forms.
void remapY800CompactAvx512(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                            RowRange rows);
void remapY16CompactAvx512(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                           RowRange rows);
void remapRgb24CompactAvx512(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                             RowRange rows);
void remapRgb32CompactAvx512(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                             RowRange rows);

struct CompactRemapForm {
    const char* isa;
    uint32_t feature;
    CompactRemapKernel kernel;
    // RGB32: byte 3 of every pixel is interpolated like the other three; false, it keeps
    // what the destination held.
    bool writesFourthByte;
};

using CompactRemapFormat = KernelFormat<CompactRemapForm>;

extern const CompactRemapFormat compactRemapFormats[4];

void remapFrame(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                uint32_t cpuFeatures, RowRange rows = everyRow);

}  // namespace optifix
