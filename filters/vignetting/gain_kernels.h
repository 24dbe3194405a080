// The gain kernels: every colour sample of a frame multiplied by its pixel's gain.
//
// Contract of every kernel:
// - Geometry (width, height, stride) and the source data come from `src`, only the data
//   pointer from `dst`: both frames have the source's geometry.
// - Sample rule: a sample v of a pixel with gain g becomes min((v * g) >> 8, maximum),
//   the maximum being 255 for bytes and 65535 for 16-bit (little-endian) samples.
// - gains: width x height 16-bit entries, row-major (row r uses r * width ... r *
//   width + width - 1), each in 0 ... vignettingMaxGain (what computeGainMap writes).
// - Rows: row r starts r * stride bytes from src and from dst (stride >= width x bytes
//   per pixel); Y800 rows are width bytes apart and the stride is not read. No
//   alignment is required.
// - Rows: a call does the rows in `rows` (everyRow: all of them; rows outside the frame
//   are ignored), so that slices of one frame can run on several threads, each giving
//   the bytes a whole-frame call gives those rows.
// - Reads only the pixels of those rows in src and their gains; writes only inside
//   those pixels in dst (the RGB24 SSE4.1 form writes some bytes twice, the final value
//   last), never a byte after a row's last pixel. A width or height below 1 does
//   nothing. src and dst are separate buffers.
// - The plain form applies the sample rule to every sample of the format (bytes 0, 1, 2
//   of RGB32, whose byte 3 keeps what dst held); the other forms as their row states.
#pragma once

#include <cstdint>

#include "filters/kernel_table.h"
#include "framework/frame_format.h"

namespace optifix {

using GainKernel = void (*)(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);

void gainY16(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);
void gainY800(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);
void gainRgb24(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);
void gainRgb32(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);

// 8, 16, 16 and 4 pixels a step (RGB24 then 4 more at a time); the rest of a row in
// the plain form.
void gainY16Sse41(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);
void gainY800Sse41(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);
void gainRgb24Sse41(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);
void gainRgb32Sse41(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);

// The same writing their whole groups past the caches (non-temporal stores, where a
// row starts on 16 bytes), visible to every thread when the call returns: for frames
// that leave the caches anyway, whose destination then costs no read before its write.
void gainY16Sse41Streamed(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);
void gainY800Sse41Streamed(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);
void gainRgb24Sse41Streamed(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);
void gainRgb32Sse41Streamed(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows);

// One form of a format's kernel, and how its bytes relate to the plain form's: with
// gains 0 ... vignettingMaxGain every form gives the plain form's bytes in every sample
// both write.
struct GainForm {
    const char* isa;   // "plain", "sse41", ...
    uint32_t feature;  // the CpuFeature bits it needs; 0: every processor
    GainKernel kernel;
    // RGB32: byte 3 follows the sample rule in the first width - width % fourthByteGroup
    // pixels of each row (in the form's groups of that many pixels) and keeps what dst
    // held in the others; 0: it keeps what dst held everywhere. Other formats have no
    // byte to leave.
    int32_t fourthByteGroup;
    // The kernel with non-temporal stores, the same bytes; null where the form has none.
    GainKernel streamed = nullptr;
};

using GainFormat = KernelFormat<GainForm>;

// Y16, Y800, RGB24, RGB32.
extern const GainFormat gainFormats[4];

// Applies the gains to the pixels of src's rows `rows` and writes them to dst's, with
// the kernel chosen by dst.fourcc in the last form of its row whose feature bits
// `cpuFeatures` has. Width, height and stride are src's (both frames have that
// geometry). Does nothing for any other FourCC, nor for a frame whose rows would overlap
// (stride below width x bytes per pixel, all but Y800).
// `streamed` takes the form's streamed kernel where it has one.
void applyGain(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains,
               uint32_t cpuFeatures, RowRange rows = everyRow, bool streamed = false);

// Whether the gain pass streams a destination of this size: one that the last-level
// cache could not keep for whatever reads it next.
bool streamsGainDestination(const ImageDesc& dst);

// Applies `rowGains` (src.width entries) to row r of the frames alone, as applyGain
// applies a table's row r; nothing for a row outside the frame.
void applyGainToRow(const ImageDesc& dst, const ImageDesc& src, const uint16_t* rowGains, uint32_t cpuFeatures,
                    int32_t r, bool streamed = false);

// The whole frame with the processor's cached features.
void applyGain(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains);

}  // namespace optifix
