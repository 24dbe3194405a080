// Compiled with -mavx2: only intrinsics and internal helpers here, so that no code
// built for AVX2 can stand in for a baseline function.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "filters/distortion/remap_kernels.h"
#include "filters/distortion/remap_steps_avx2.h"

namespace optifix {

namespace {

// Produces eight pixels per step: rgbGroup blends them into four bytes each, and the RGB24 form
// then squeezes out every fourth byte before storing. The pixel size is a template constant, so
// each instantiation keeps one store path.
template <int bytesPerPixel>
void remapRgb(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows)
{
    // A size that isRemappable refuses leaves dst untouched; the test comes first, so the narrow
    // fallback is not reached either.
    if (!isRemappable(src.width, src.height)) return;
    // A line under 8 pixels cannot fill one group, so the whole call goes to the SSSE3 form.
    if (src.width < 8) {
        (bytesPerPixel == 3 ? remapRgb24CompactSsse3 : remapRgb32CompactSsse3)(dst, src, map, rows);
        return;
    }
    const ptrdiff_t pitch = src.stride;
    // Only the source's width, height and pitch go in beside the two data pointers. dst.stride is
    // not consulted, so dst must share the source's size and line layout.
    forEachGroup<bytesPerPixel, 8>(src.data, dst.data, src.width, src.height, pitch, CompactEntries{map}, rows,
                                   [&](CompactEntries m, uint8_t* at, int32_t pixelsAfter) {
        const __m256i pixels = rgbGroup<bytesPerPixel>(src.data, pitch, m);
        // Eight pixels of 4 bytes fill the 32-byte register exactly, so this store needs no look
        // at pixelsAfter.
        if (bytesPerPixel == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pixels);
            return;
        }
        // 3 bytes a pixel: 12 in each half, then the 24 together.
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(pixels, twice(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z))),
            _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        // The store writes 32 bytes for 24 of pixels. Three pixels after the group are 9 bytes and
        // hold the 8 spare ones; two are only 6, and the store would run 2 bytes past them.
        if (pixelsAfter >= 3) {
            // The 8 spare bytes land on pixels a later group writes.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), packed);
        } else {
            // 16 bytes and then 8 make exactly the group's 24, so nothing after its last pixel is
            // touched.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm256_extracti128_si256(packed, 1));
        }
    });
}

template <bool shortStride>
void remapY800Rows(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows)
{
    const ptrdiff_t pitch = src.stride;
    // Depends only on the pitch, so it is built once per call and shared by all groups.
    const EntryOffsets<1, shortStride> offsets(pitch);
    forEachGroup<1, 8>(src.data, dst.data, src.width, src.height, pitch, CompactEntries{map}, rows,
                       [&](CompactEntries m, uint8_t* at, int32_t) {
        // Eight one-byte pixels: only the low half of the register is stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), y800Group(src.data, pitch, m, offsets));
    });
}

template <bool shortStride>
void remapY16Rows(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows)
{
    const ptrdiff_t pitch = src.stride;
    const EntryOffsets<2, shortStride> offsets(pitch);
    forEachGroup<2, 8>(src.data, dst.data, src.width, src.height, pitch, CompactEntries{map}, rows,
                       [&](CompactEntries m, uint8_t* at, int32_t) {
        // Eight two-byte pixels fill all 16 bytes, so no spare bytes reach the next group.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), y16Group(src.data, pitch, m, offsets));
    });
}

}  // namespace

void remapY800CompactAvx2(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                          RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    if (src.width < 8) {
        remapY800Compact(dst, src, map, rows);
    } else if (src.stride < 32768) {
        // Strides up to 32767, the largest signed 16-bit value, take the short form; from 32768 on
        // the other instantiation runs.
        remapY800Rows<true>(dst, src, map, rows);
    } else {
        remapY800Rows<false>(dst, src, map, rows);
    }
}

void remapY16CompactAvx2(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                         RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    if (src.width < 8) {
        remapY16Compact(dst, src, map, rows);
    } else if (src.stride < 32768) {
        remapY16Rows<true>(dst, src, map, rows);
    } else {
        remapY16Rows<false>(dst, src, map, rows);
    }
}

void remapRgb24CompactAvx2(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                           RowRange rows)
{
    remapRgb<3>(dst, src, map, rows);
}

void remapRgb32CompactAvx2(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                           RowRange rows)
{
    remapRgb<4>(dst, src, map, rows);
}

}  // namespace optifix
