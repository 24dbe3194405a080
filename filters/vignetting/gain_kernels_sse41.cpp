// The SSE4.1 gain kernels. This file alone is compiled with -msse4.1, so it uses only
// intrinsics and helpers with internal linkage (see the CMakeLists); the pixels after
// the last whole group of a row go to the plain kernels, which follow the sample rule
// one pixel at a time.
//
// The table's 16-bit gains go into 16-bit lanes as they are loaded, and for a byte
// sample v the unsigned high half of (v << 8) x g is exactly (v x g) >> 8: one multiply
// per sample, at most 32639 for the contract's gains (at most 32767), which the
// unsigned-saturating pack to bytes then limits to 255 exactly as the sample rule does.
#include <smmintrin.h>

#include <cstddef>

#include "filters/vignetting/gain_kernels.h"
#include "filters/vignetting/gain_rows.h"

namespace optifix {

namespace {

inline __m128i load(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Four gains into the low half.
inline __m128i loadFour(const uint16_t* g)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g));
}

inline void store(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// A row's stores: past the caches (non-temporal) where the form streams and the row
// starts on 16 bytes, so that every whole group's store is aligned; as usual otherwise.
struct RowStores {
    bool streamed;
    RowStores(bool streams, const uint8_t* row) : streamed(streams && (reinterpret_cast<uintptr_t>(row) & 15) == 0) {}
    void operator()(uint8_t* p, __m128i v) const
    {
        if (streamed) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
        } else {
            store(p, v);
        }
    }
};

// Bytes in the high half of 16-bit lanes: the lane holds v << 8.
inline __m128i lowBytesShifted(__m128i v)
{
    return _mm_unpacklo_epi8(_mm_setzero_si128(), v);
}

inline __m128i highBytesShifted(__m128i v)
{
    return _mm_unpackhi_epi8(_mm_setzero_si128(), v);
}

// 16 byte samples (as lo and hi halves, each v << 8) times their 16-bit gains.
inline __m128i scaledBytes(__m128i loShifted, __m128i loGains, __m128i hiShifted, __m128i hiGains)
{
    return _mm_packus_epi16(_mm_mulhi_epu16(loShifted, loGains), _mm_mulhi_epu16(hiShifted, hiGains));
}

// Shuffle control that puts gain n (the 16-bit lane n) into each 16-bit lane that lists
// n; -1 gives a zero lane.
__m128i gainSpread(int l0, int l1, int l2, int l3, int l4, int l5, int l6, int l7)
{
    auto lo = [](int n) { return static_cast<char>(n < 0 ? -128 : 2 * n); };
    auto hi = [](int n) { return static_cast<char>(n < 0 ? -128 : 2 * n + 1); };
    return _mm_setr_epi8(lo(l0), hi(l0), lo(l1), hi(l1), lo(l2), hi(l2), lo(l3), hi(l3),
                         lo(l4), hi(l4), lo(l5), hi(l5), lo(l6), hi(l6), lo(l7), hi(l7));
}

// The last `count` pixels of a row, from `in` to `out`, by a plain kernel.
inline void plainTail(GainKernel plain, uint32_t fourcc, const uint8_t* in, uint8_t* out, int32_t count,
                      const uint16_t* gains)
{
    if (count <= 0) return;
    const ImageDesc from{fourcc, count, 1, 0, const_cast<uint8_t*>(in)};
    const ImageDesc to{fourcc, count, 1, 0, out};
    plain(to, from, gains, everyRow);
}

template <bool streams>
void gainY16Sse41Of(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    const int32_t width = src.width;
    forEachRow(src.data, dst.data, width, src.height, src.stride, gains, rows, [width](const uint8_t* in, uint8_t* out, const uint16_t* g) {
        const RowStores put(streams, out);
        int32_t j = 0;
        for (; j + 8 <= width; j += 8) {
            const __m128i samples = load(in + 2 * j);
            const __m128i gain16 = load(g + j);
            // The 32-bit products from their two halves; below 2^31, so the signed pack
            // of the shifted products saturates exactly at 65535.
            const __m128i low = _mm_mullo_epi16(samples, gain16);
            const __m128i high = _mm_mulhi_epu16(samples, gain16);
            const __m128i p0 = _mm_srli_epi32(_mm_unpacklo_epi16(low, high), 8);
            const __m128i p1 = _mm_srli_epi32(_mm_unpackhi_epi16(low, high), 8);
            put(out + 2 * j, _mm_packus_epi32(p0, p1));
        }
        plainTail(gainY16, FOURCC_Y16, in + 2 * j, out + 2 * j, width - j, g + j);
    });
}

template <bool streams>
void gainY800Sse41Of(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    const int32_t width = src.width;
    forEachRow(src.data, dst.data, width, src.height, width, gains, rows, [width](const uint8_t* in, uint8_t* out, const uint16_t* g) {
        const RowStores put(streams, out);
        int32_t j = 0;
        for (; j + 16 <= width; j += 16) {
            const __m128i samples = load(in + j);
            const __m128i loGains = load(g + j);
            const __m128i hiGains = load(g + j + 8);
            put(out + j, scaledBytes(lowBytesShifted(samples), loGains, highBytesShifted(samples), hiGains));
        }
        plainTail(gainY800, FOURCC_Y800, in + j, out + j, width - j, g + j);
    });
}

template <bool streams>
void gainRgb32Sse41Of(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    const int32_t width = src.width;
    const __m128i pixels01 = gainSpread(0, 0, 0, 0, 1, 1, 1, 1);
    const __m128i pixels23 = gainSpread(2, 2, 2, 2, 3, 3, 3, 3);
    forEachRow(src.data, dst.data, width, src.height, src.stride, gains, rows, [&](const uint8_t* in, uint8_t* out, const uint16_t* g) {
        const RowStores put(streams, out);
        int32_t j = 0;
        for (; j + 4 <= width; j += 4) {
            const __m128i samples = load(in + 4 * j);
            const __m128i gain4 = loadFour(g + j);
            put(out + 4 * j, scaledBytes(lowBytesShifted(samples), _mm_shuffle_epi8(gain4, pixels01),
                                           highBytesShifted(samples), _mm_shuffle_epi8(gain4, pixels23)));
        }
        plainTail(gainRgb32, FOURCC_RGB4, in + 4 * j, out + 4 * j, width - j, g + j);
    });
}

template <bool streams>
void gainRgb24Sse41Of(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    const int32_t width = src.width;
    if (width < 1) return;
    // Blocks of 16 pixels are three whole vectors. In a block, bytes 0 ... 23 belong to
    // pixels 0 ... 7 and bytes 24 ... 47 to pixels 8 ... 15 in the same pattern, so
    // three spreads of 8 gains serve both halves.
    const __m128i bytes0to7 = gainSpread(0, 0, 0, 1, 1, 1, 2, 2);
    const __m128i bytes8to15 = gainSpread(2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i bytes16to23 = gainSpread(5, 5, 6, 6, 6, 7, 7, 7);
    // The rest of a row goes in groups of 4 pixels, 12 bytes apart, that load and store
    // 16; the last 4 bytes of each store (zero gains) are rewritten by the next group or
    // by the tail. The tail keeps at least 2 pixels (6 bytes) once there is a group, so
    // no access passes the row end: 2, 3, 4 or 5 pixels for a rest of 2, 3, 0 or 1
    // modulo 4, and all of a rest below 6.
    const int32_t blocked = width - width % 16;
    const int32_t rest = width - blocked;
    const int32_t tail = ((3 * rest - 4) % 12 + 4) / 3;
    const int32_t grouped = rest > 5 ? width - tail : blocked;
    const __m128i pixels012 = gainSpread(0, 0, 0, 1, 1, 1, 2, 2);
    const __m128i pixels23 = gainSpread(2, 3, 3, 3, -1, -1, -1, -1);
    forEachRow(src.data, dst.data, width, src.height, src.stride, gains, rows, [&](const uint8_t* in, uint8_t* out, const uint16_t* g) {
        const RowStores put(streams, out);
        int32_t j = 0;
        for (; j < blocked; j += 16) {
            const __m128i s0 = load(in + 3 * j);
            const __m128i s1 = load(in + 3 * j + 16);
            const __m128i s2 = load(in + 3 * j + 32);
            const __m128i g0 = load(g + j);
            const __m128i g1 = load(g + j + 8);
            put(out + 3 * j, scaledBytes(lowBytesShifted(s0), _mm_shuffle_epi8(g0, bytes0to7),
                                           highBytesShifted(s0), _mm_shuffle_epi8(g0, bytes8to15)));
            put(out + 3 * j + 16, scaledBytes(lowBytesShifted(s1), _mm_shuffle_epi8(g0, bytes16to23),
                                                highBytesShifted(s1), _mm_shuffle_epi8(g1, bytes0to7)));
            put(out + 3 * j + 32, scaledBytes(lowBytesShifted(s2), _mm_shuffle_epi8(g1, bytes8to15),
                                                highBytesShifted(s2), _mm_shuffle_epi8(g1, bytes16to23)));
        }
        for (; j < grouped; j += 4) {
            const __m128i samples = load(in + 3 * j);
            const __m128i gain4 = loadFour(g + j);
            store(out + 3 * j, scaledBytes(lowBytesShifted(samples), _mm_shuffle_epi8(gain4, pixels012),
                                           highBytesShifted(samples), _mm_shuffle_epi8(gain4, pixels23)));
        }
        plainTail(gainRgb24, FOURCC_RGB3, in + 3 * j, out + 3 * j, width - j, g + j);
    });
}

}  // namespace

// The forms' entry points: as usual, and streamed (the whole groups' stores
// non-temporal, made visible before the call returns).
void gainY16Sse41(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainY16Sse41Of<false>(dst, src, gains, rows);
}

void gainY16Sse41Streamed(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainY16Sse41Of<true>(dst, src, gains, rows);
    _mm_sfence();
}

void gainY800Sse41(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainY800Sse41Of<false>(dst, src, gains, rows);
}

void gainY800Sse41Streamed(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainY800Sse41Of<true>(dst, src, gains, rows);
    _mm_sfence();
}

void gainRgb24Sse41(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainRgb24Sse41Of<false>(dst, src, gains, rows);
}

void gainRgb24Sse41Streamed(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainRgb24Sse41Of<true>(dst, src, gains, rows);
    _mm_sfence();
}

void gainRgb32Sse41(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainRgb32Sse41Of<false>(dst, src, gains, rows);
}

void gainRgb32Sse41Streamed(const ImageDesc& dst, const ImageDesc& src, const uint16_t* gains, RowRange rows)
{
    gainRgb32Sse41Of<true>(dst, src, gains, rows);
    _mm_sfence();
}

}  // namespace optifix
