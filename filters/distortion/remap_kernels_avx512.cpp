// Compiled with -mavx512f -mavx512bw -mavx512vbmi (and AVX2): only intrinsics and
// internal helpers here, so that no code built for AVX-512 can stand in for a baseline
// function.
#include "filters/distortion/avx512_intrinsics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "filters/distortion/remap_kernels.h"
#include "filters/distortion/remap_steps_avx2.h"

namespace optifix {

// Runs of neighbouring pixels from windows of the source lines. The map is smooth: the
// entries of a run (32 pixels for Y800, 16 for Y16 and RGB) mostly name columns a
// few dozen bytes apart on one line, or on two neighbouring ones. Where they all lie
// in the window of 64 bytes from the lower column and line of the run's first and last
// entries, and on that line or the next, the window is loaded from that line and the
// two below it, and every pixel's four samples are picked from the two windows of its
// line pair with a byte or word permute (vpermt2b, vpermt2w) instead of two loads of
// its own. Y800 runs whose lines reach further, up to 3 below the base (most of those
// that the first window misses, near the frame's top and bottom), take windows of
// five lines. A run the
// window does not cover (a wider span, lines further apart, outside entries among
// inside ones) is tried as two halves with windows of their own (Y800, RGB), and what
// no window covers takes the AVX2 steps, with the same result. The
// arithmetic is the AVX2 forms', so the bytes are theirs, and the plain form's.
//
// Measured on an AMD processor of family 26 at 1080p, the forms take 0.4 to 0.8 of the
// AVX2 forms' time on cold frames and 0.4 to 0.8 on hot ones, in the 32-bit build too
// (docs/performance.md). They need line y + 2 prefetched (remap_groups.h): without it
// they were slower than the AVX2 forms on cold frames.
//
// The window test is one word-wise subtraction of the base (x, y) from the entries'
// (x, y) words and one unsigned comparison with (span, 1): a column left of the base
// or a line above it wraps to a large word and fails. Windows that would reach past
// the end of the source line are loaded with a mask, so nothing outside the line's
// pixels is read.

namespace {

// The line window of 64 bytes from `at`, of which `bytesLeft` (at least 1) lie in the
// line; bytes past the line's end read as 0 and are never picked.
inline __m512i lineWindow(const uint8_t* at, ptrdiff_t bytesLeft)
{
    if (bytesLeft >= 64) return _mm512_loadu_si512(at);
    return _mm512_maskz_loadu_epi8(_cvtu64_mask64(~uint64_t(0) >> (64 - bytesLeft)), at);
}

// The same 16 bytes in all four 128-bit lanes.
inline __m512i inLanes(__m128i lane)
{
    return _mm512_broadcast_i32x4(lane);
}

// A run's base: the lower column and line of its first and last entries, and its
// line windows from that column: line y + k in window k. The third is loaded only where
// some entry lies on line y + 1 (`nextLine`): otherwise nothing is picked from it, and
// that line, which the prefetches do not fetch, would cost a miss of its own on a
// cold frame.
struct RunWindows {
    __m512i line[3];

    RunWindows(const uint8_t* src, ptrdiff_t stride, int32_t width, int bytesPerPixel, uint32_t base, bool nextLine)
    {
        const uint32_t x = base & 0xFFFF, y = base >> 16;
        const uint8_t* at = src + ptrdiff_t(y) * stride + ptrdiff_t(x) * bytesPerPixel;
        const ptrdiff_t bytesLeft = ptrdiff_t(width - int32_t(x)) * bytesPerPixel;
        line[0] = lineWindow(at, bytesLeft);
        line[1] = lineWindow(at + stride, bytesLeft);
        line[2] = nextLine ? lineWindow(at + 2 * stride, bytesLeft) : line[1];
    }
};

// Whether an entry's line word in `offsets` (x, y less the base's, 16 bits each) is 1.
inline bool onNextLine(__m512i offsets)
{
    return _mm512_test_epi32_mask(offsets, _mm512_set1_epi32(int32_t(0xFFFF0000u))) != 0;
}

// Whether every (x, y) pair of word-wise differences lies within `limits` (x, y).
inline bool withinLimits(__m512i offsets, uint32_t limits)
{
    return _mm512_cmple_epu16_mask(offsets, _mm512_set1_epi32(int32_t(limits))) == 0xFFFFFFFFu;
}

// Word-wise differences (x - base x, y - base y, ...) in `offsets`, and whether every
// pair lies within (span, 1).
inline bool withinWindow(__m512i positions, uint32_t base, uint32_t limits, __m512i& offsets)
{
    offsets = _mm512_sub_epi16(positions, _mm512_set1_epi32(int32_t(base)));
    return withinLimits(offsets, limits);
}

// The low (x, y) and high (weights) 32-bit halves of 16 entries in two registers.
inline __m512i lowHalves(__m512i first, __m512i second)
{
    return _mm512_permutex2var_epi32(first, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
                                     second);
}

inline __m512i highHalves(__m512i first, __m512i second)
{
    return _mm512_permutex2var_epi32(first, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31),
                                     second);
}

// ---- Y800: 32 pixels a run ----------------------------------------------------------

// A register whose byte k is pick(k), or whose word k is pick(k).
template <class Pick>
inline __m512i bytesOf(Pick pick)
{
    int8_t bytes[64];
    for (int k = 0; k < 64; ++k) bytes[k] = int8_t(pick(k));
    return _mm512_loadu_si512(bytes);
}

template <class Pick>
inline __m512i wordsOf(Pick pick)
{
    int16_t words[32];
    for (int k = 0; k < 32; ++k) words[k] = int16_t(pick(k));
    return _mm512_loadu_si512(words);
}

template <bool shortStride>
struct Y800Runs {
    const uint8_t* src;
    ptrdiff_t stride;
    int32_t width;
    EntryOffsets<1, shortStride> offsets{stride};
    // Byte k: the low byte of 32-bit lane k / 2 of two registers.
    __m512i pixelBytes = bytesOf([](int k) { return (k / 2) * 4; });
    // Byte k: bits 8 ... 15 of word k.
    __m512i highBytes = bytesOf([](int k) { return (2 * k + 1) & 63; });
    // Word k: the low and the high word of 32-bit lane k of two registers.
    __m512i lowWords = wordsOf([](int k) { return 2 * k; });
    __m512i highWords = wordsOf([](int k) { return 2 * k + 1; });

    // Pixels 0 ... 31 from m on, to `out`; a run the window does not cover is tried as
    // two runs of 16 (lines change more often than each 32 pixels near the frame's top
    // and bottom), each with a window of its own.
    void step(CompactEntries m, uint8_t* out, int32_t) const
    {
        const __m512i* at = reinterpret_cast<const __m512i*>(m.entries);
        const __m512i e0 = _mm512_loadu_si512(at), e1 = _mm512_loadu_si512(at + 1);
        const __m512i e2 = _mm512_loadu_si512(at + 2), e3 = _mm512_loadu_si512(at + 3);
        __m256i bytes;
        if (window(e0, e1, e2, e3, m.source(0), m.source(31), bytes)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
            return;
        }
        for (int half = 0; half < 2; ++half) {
            const CompactEntries h = m.at(16 * size_t(half));
            const __m512i a = half == 0 ? e0 : e2, b = half == 0 ? e1 : e3;
            if (window(a, b, a, b, h.source(0), h.source(15), bytes)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half), _mm256_castsi256_si128(bytes));
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16 * half + 8 * k),
                                 y800Group(src, stride, h.at(8 * size_t(k)), offsets));
            }
        }
    }

    // The 32 pixels of entries e0 ... e3 (8 each) whose first and last entries are
    // `first` and `last`, when a window covers them: lines y and y + 1 from the base
    // (three line windows), or, where the source line changes more often, up to y + 3
    // (five windows; near the frame's top and bottom most runs that the first misses).
    bool window(__m512i e0, __m512i e1, __m512i e2, __m512i e3, const CompactRemapEntry& first,
                const CompactRemapEntry& last, __m256i& bytes) const
    {
        const uint32_t base = std::min(first.x, last.x) | uint32_t(std::min(first.y, last.y)) << 16;
        __m512i low, high;  // pixels 0 ... 15 and 16 ... 31
        // Columns up to 62 right of the base: both samples of each line lie in 64 bytes.
        const bool twoLines = withinWindow(lowHalves(e0, e1), base, 62 | 1u << 16, low) &
                              withinWindow(lowHalves(e2, e3), base, 62 | 1u << 16, high);
        if (!twoLines && !(withinLimits(low, 62 | 3u << 16) & withinLimits(high, 62 | 3u << 16))) return false;
        // Per pixel the index of its left sample in a line pair's 128 bytes (column + 64
        // x line, the line's bit 1 in bit 7, which the permutes ignore) in both bytes of
        // its word, plus 0 and 1.
        const __m512i pairFactors = _mm512_set1_epi32(1 | 64 << 16);
        const __m512i left = _mm512_permutex2var_epi8(_mm512_madd_epi16(low, pairFactors), pixelBytes,
                                                      _mm512_madd_epi16(high, pairFactors));
        const __m512i index = _mm512_add_epi8(left, _mm512_set1_epi16(0x0100));
        __m512i upper, lower;  // S00 S10 and S01 S11 of each pixel
        if (twoLines) {
            const RunWindows windows(src, stride, width, 1, base, onNextLine(_mm512_or_si512(low, high)));
            upper = _mm512_permutex2var_epi8(windows.line[0], index, windows.line[1]);
            lower = _mm512_permutex2var_epi8(windows.line[1], index, windows.line[2]);
        } else {
            // Some entry lies on line y + 2 or y + 3: windows of lines y ... y + 3, and of
            // y + 4 only where some entry lies on y + 3, as with the third window above.
            const RunWindows topLines(src, stride, width, 1, base, true);
            const bool onFourthLine =
                _mm512_cmpge_epu32_mask(_mm512_max_epu16(low, high), _mm512_set1_epi32(3 << 16)) != 0;
            const RunWindows bottomLines(src, stride, width, 1, base + (2u << 16), onFourthLine);
            // Pixels on lines y + 2 and y + 3 (bit 7 of their index) pick from the bottom lines.
            const __mmask64 bottomPair = _mm512_movepi8_mask(index);
            upper = _mm512_mask_blend_epi8(bottomPair, _mm512_permutex2var_epi8(topLines.line[0], index, topLines.line[1]),
                                           _mm512_permutex2var_epi8(bottomLines.line[0], index, bottomLines.line[1]));
            lower = _mm512_mask_blend_epi8(bottomPair, _mm512_permutex2var_epi8(topLines.line[1], index, topLines.line[2]),
                                           _mm512_permutex2var_epi8(bottomLines.line[1], index, bottomLines.line[2]));
        }
        // Weights: wx0 wx1 and wy0 wy1 of each pixel, a word each.
        const __m512i weights0 = highHalves(e0, e1), weights1 = highHalves(e2, e3);
        const __m512i wx = _mm512_permutex2var_epi16(weights0, lowWords, weights1);
        const __m512i wy = _mm512_permutex2var_epi16(weights0, highWords, weights1);
        const __m512i top = _mm512_maddubs_epi16(upper, wx);
        const __m512i bottom = _mm512_maddubs_epi16(lower, wx);
        // Bits 8 ... 15 of each sum depend on it modulo 2^16 only.
        const __m512i sums = _mm512_add_epi16(_mm512_mullo_epi16(top, _mm512_and_si512(wy, _mm512_set1_epi16(0xFF))),
                                              _mm512_mullo_epi16(bottom, _mm512_srli_epi16(wy, 8)));
        bytes = _mm512_castsi512_si256(_mm512_permutexvar_epi8(highBytes, sums));
        return true;
    }
};

// ---- Y16: 16 pixels a run -----------------------------------------------------------

template <bool shortStride>
struct Y16Runs {
    const uint8_t* src;
    ptrdiff_t stride;
    int32_t width;
    EntryOffsets<2, shortStride> offsets{stride};

    // Pixels 0 ... 15 from m on, to `out`.
    void step(CompactEntries m, uint8_t* out, int32_t) const
    {
        const __m512i* at = reinterpret_cast<const __m512i*>(m.entries);
        const __m512i e0 = _mm512_loadu_si512(at), e1 = _mm512_loadu_si512(at + 1);
        const CompactRemapEntry& first = m.source(0);
        const CompactRemapEntry& last = m.source(15);
        const uint32_t base = std::min(first.x, last.x) | uint32_t(std::min(first.y, last.y)) << 16;
        __m512i offsetsFromBase;
        // Columns up to 30 right of the base: both samples of each line in 32 words.
        if (!withinWindow(lowHalves(e0, e1), base, 30 | 1u << 16, offsetsFromBase)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), y16Group(src, stride, m, offsets));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), y16Group(src, stride, m.at(8), offsets));
            return;
        }
        const RunWindows windows(src, stride, width, 2, base, onNextLine(offsetsFromBase));
        // Per pixel the word index of its left sample in a line pair's 64 words (column
        // + 32 x line) and of the right one, in its 32-bit lane.
        const __m512i left = _mm512_madd_epi16(offsetsFromBase, _mm512_set1_epi32(1 | 32 << 16));
        const __m512i index = _mm512_add_epi16(
            _mm512_shuffle_epi8(left, inLanes(_mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13))),
            _mm512_set1_epi32(0x10000));
        const __m512i upper = _mm512_permutex2var_epi16(windows.line[0], index, windows.line[1]);  // S00 S10
        const __m512i lower = _mm512_permutex2var_epi16(windows.line[1], index, windows.line[2]);  // S01 S11
        // The AVX2 form's arithmetic in sixteen lanes.
        const __m512i weights = highHalves(e0, e1);
        const __m512i bias = _mm512_set1_epi16(int16_t(0x8000));
        const __m512i wx = _mm512_shuffle_epi8(weights, inLanes(y16WeightBytes(0)));
        const __m512i wy0 = _mm512_shuffle_epi8(weights, inLanes(y16WeightBytes(2)));
        const __m512i wy1 = _mm512_shuffle_epi8(weights, inLanes(y16WeightBytes(3)));
        const __m512i top = _mm512_mullo_epi16(wx, wy0);     // w00 w10 of each pixel
        const __m512i bottom = _mm512_mullo_epi16(wx, wy1);  // w01 w11
        const __m512i products = _mm512_add_epi32(_mm512_madd_epi16(_mm512_xor_si512(upper, bias), top),
                                                  _mm512_madd_epi16(_mm512_xor_si512(lower, bias), bottom));
        const __m512i weightSum = _mm512_madd_epi16(_mm512_add_epi16(top, bottom), _mm512_set1_epi16(1));
        const __m512i sums = _mm512_add_epi32(products, _mm512_slli_epi32(weightSum, 15));
        // Bits 8 ... 23 of each.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi32_epi16(_mm512_srli_epi32(sums, 8)));
    }
};

// ---- RGB: 16 pixels a run, or two runs of 8 ------------------------------------------

template <int bytesPerPixel>
struct RgbRuns {
    const uint8_t* src;
    ptrdiff_t stride;
    int32_t width;
    // Per pixel the bytes of its columns x and x + 1 side by side, channel by channel,
    // from the index of its first byte in each byte of its 64-bit lane; RGB24's fourth
    // pair repeats the third (the store drops it).
    __m512i pairs = inLanes(bytesPerPixel == 3 ? _mm_setr_epi8(0, 3, 1, 4, 2, 5, 2, 5, 0, 3, 1, 4, 2, 5, 2, 5)
                                               : _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 0, 4, 1, 5, 2, 6, 3, 7));
    // The pack of two runs holds pixels 0 1 8 9 | 2 3 10 11 | ...: their 32-bit lanes in
    // order, and for RGB24 their first three bytes.
    __m512i order = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    __m512i packed = bytesOf([](int k) {
        const int lane[16] = {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15};
        return k < 48 ? lane[k / 3] * 4 + k % 3 : 0;
    });

    // Eight pixels from m on: per channel (16 bits) the value's bits 8 ... 15 in bits 0
    // ... 7, two pixels to each 128-bit part, as two of rgbQuad's halves hold them.
    __m512i run(CompactEntries m) const
    {
        const __m512i entries = _mm512_loadu_si512(m.entries);
        __m512i offsets;
        if (!withinWindow(entries, baseOf(m.source(0), m.source(7)), offsets)) {
            return _mm512_inserti64x4(_mm512_castsi256_si512(rgbQuad<bytesPerPixel>(src, stride, m)),
                                      rgbQuad<bytesPerPixel>(src, stride, m.at(4)), 1);
        }
        const RunWindows windows(src, stride, width, bytesPerPixel, baseOf(m.source(0), m.source(7)),
                                 onNextLine(lineWords(offsets)));
        return fromWindows(windows, entries, offsets);
    }

    // Sixteen pixels from m on, in two registers as run() gives them: from one window
    // where it covers them all, or eight at a time.
    void run16(CompactEntries m, __m512i& first8, __m512i& second8) const
    {
        const __m512i e0 = _mm512_loadu_si512(m.entries), e1 = _mm512_loadu_si512(m.entries + 8);
        const uint32_t base = baseOf(m.source(0), m.source(15));
        __m512i offsets0, offsets1;
        if (withinWindow(e0, base, offsets0) & withinWindow(e1, base, offsets1)) {
            const RunWindows windows(src, stride, width, bytesPerPixel, base,
                                     onNextLine(lineWords(_mm512_or_si512(offsets0, offsets1))));
            first8 = fromWindows(windows, e0, offsets0);
            second8 = fromWindows(windows, e1, offsets1);
            return;
        }
        first8 = run(m);
        second8 = run(m.at(8));
    }

    static uint32_t baseOf(const CompactRemapEntry& first, const CompactRemapEntry& last)
    {
        return std::min(first.x, last.x) | uint32_t(std::min(first.y, last.y)) << 16;
    }

    // Each entry's (x, y) words less the base's, its weight words less 0, and whether
    // every column lies up to `span` right of the base (both columns of each line in 64
    // bytes) and every line on the base's or the next.
    static bool withinWindow(__m512i entries, uint32_t base, __m512i& offsets)
    {
        const int span = (64 - 2 * bytesPerPixel) / bytesPerPixel;
        offsets = _mm512_sub_epi16(entries, _mm512_set1_epi64(int64_t(base)));
        const __m512i limits = _mm512_set1_epi64(int64_t(uint64_t(span) | uint64_t(1) << 16 | ~uint64_t(0) << 32));
        return _mm512_cmple_epu16_mask(offsets, limits) == 0xFFFFFFFFu;
    }

    // The (x, y) words alone.
    static __m512i lineWords(__m512i offsets) { return _mm512_and_si512(offsets, _mm512_set1_epi64(0xFFFFFFFF)); }

    // Eight pixels of `entries` (`offsets` from the window's base) from the windows.
    __m512i fromWindows(const RunWindows& windows, __m512i entries, __m512i offsets) const
    {
        // Per pixel the index of its first byte in a line pair's 128 bytes (column x bpp
        // + 64 x line), in the low 32 bits of its lane (the weights' words count 0).
        const __m512i first32 = _mm512_madd_epi16(offsets, _mm512_set1_epi64(bytesPerPixel | 64 << 16));
        const __m512i index = _mm512_add_epi8(
            _mm512_shuffle_epi8(first32, inLanes(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8))), pairs);
        const __m512i upper = _mm512_permutex2var_epi8(windows.line[0], index, windows.line[1]);
        const __m512i lower = _mm512_permutex2var_epi8(windows.line[1], index, windows.line[2]);
        // rgbQuad's arithmetic.
        const __m512i wx = _mm512_shuffle_epi8(entries, inLanes(_mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 12, 13, 12, 13, 12, 13, 12, 13)));
        const __m512i wy0 = _mm512_shuffle_epi8(entries, inLanes(_mm_setr_epi8(6, Z, 6, Z, 6, Z, 6, Z, 14, Z, 14, Z, 14, Z, 14, Z)));
        const __m512i wy1 = _mm512_shuffle_epi8(entries, inLanes(_mm_setr_epi8(7, Z, 7, Z, 7, Z, 7, Z, 15, Z, 15, Z, 15, Z, 15, Z)));
        const __m512i top = _mm512_maddubs_epi16(upper, wx);
        const __m512i bottom = _mm512_maddubs_epi16(lower, wx);
        return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(top, wy0), _mm512_mullo_epi16(bottom, wy1)), 8);
    }

    // Pixels 0 ... 15 from m on, to `out`, `pixelsAfter` of the line's pixels after them.
    void step(CompactEntries m, uint8_t* out, int32_t pixelsAfter) const
    {
        __m512i first8, second8;
        run16(m, first8, second8);
        const __m512i both = _mm512_packus_epi16(first8, second8);
        if (bytesPerPixel == 4) {
            _mm512_storeu_si512(out, _mm512_permutexvar_epi32(order, both));
            return;
        }
        const __m512i pixels = _mm512_permutexvar_epi8(packed, both);  // 48 bytes
        if (pixelsAfter >= 6) {
            // The 16 spare bytes land on pixels a later step writes.
            _mm512_storeu_si512(out, pixels);
        } else {
            _mm512_mask_storeu_epi8(out, _cvtu64_mask64((uint64_t(1) << 48) - 1), pixels);
        }
    }
};

// Walks the lines of `rows` with `Runs`, `step` pixels at a time.
template <class Runs, int bytesPerPixel, int step>
void remapRuns(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows)
{
    const Runs runs{src.data, src.stride, src.width};
    forEachGroup<bytesPerPixel, step>(src.data, dst.data, src.width, src.height, src.stride, CompactEntries{map}, rows,
                                      [&](CompactEntries m, uint8_t* at, int32_t pixelsAfter) {
        runs.step(m, at, pixelsAfter);
    });
}

template <int bytesPerPixel>
void remapRgbFrame(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map, RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    if (src.width < 16) {
        (bytesPerPixel == 3 ? remapRgb24CompactAvx2 : remapRgb32CompactAvx2)(dst, src, map, rows);
        return;
    }
    remapRuns<RgbRuns<bytesPerPixel>, bytesPerPixel, 16>(dst, src, map, rows);
}

}  // namespace

void remapY800CompactAvx512(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                            RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    if (src.width < 32) {
        remapY800CompactAvx2(dst, src, map, rows);
    } else if (src.stride < 32768) {
        remapRuns<Y800Runs<true>, 1, 32>(dst, src, map, rows);
    } else {
        remapRuns<Y800Runs<false>, 1, 32>(dst, src, map, rows);
    }
}

void remapY16CompactAvx512(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                           RowRange rows)
{
    if (!isRemappable(src.width, src.height)) return;
    if (src.width < 16) {
        remapY16CompactAvx2(dst, src, map, rows);
    } else if (src.stride < 32768) {
        remapRuns<Y16Runs<true>, 2, 16>(dst, src, map, rows);
    } else {
        remapRuns<Y16Runs<false>, 2, 16>(dst, src, map, rows);
    }
}

void remapRgb24CompactAvx512(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                             RowRange rows)
{
    remapRgbFrame<3>(dst, src, map, rows);
}

void remapRgb32CompactAvx512(const ImageDesc& dst, const ImageDesc& src, const CompactRemapEntry* map,
                             RowRange rows)
{
    remapRgbFrame<4>(dst, src, map, rows);
}

}  // namespace optifix
