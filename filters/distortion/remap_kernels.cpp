#include "filters/distortion/remap_kernels.h"

#include <cstddef>
#include <cstring>

#include "framework/cpu_features.h"

namespace {

using Vcap::ImageDesc;

bool isRemappable(int32_t width, int32_t height)
{
    return width >= 4 && height >= 4;
}

// The weighted sum of one channel, modulo 2^32: unsigned arithmetic wraps where signed
// would overflow with odd weights, and bits 8 and up are the same either way.
inline uint32_t blend(uint32_t s00, uint32_t s10, uint32_t s01, uint32_t s11,
                      const RemapWeights& w)
{
    const uint32_t wx0 = static_cast<uint32_t>(static_cast<int32_t>(w.wx0));
    const uint32_t wx1 = static_cast<uint32_t>(static_cast<int32_t>(w.wx1));
    const uint32_t wy0 = static_cast<uint32_t>(static_cast<int32_t>(w.wy0));
    const uint32_t wy1 = static_cast<uint32_t>(static_cast<int32_t>(w.wy1));
    return ((s00 * wx0 + s10 * wx1) * wy0 + (s01 * wx0 + s11 * wx1) * wy1) >> 8;
}

// Byte formats: `channels` channels of `bytesPerPixel` bytes each pixel.
template <int bytesPerPixel, int channels>
void remapBytes(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                int32_t stride, const RemapSource* sourceMap, const RemapWeights* weightMap)
{
    if (!isRemappable(width, height)) return;
    const ptrdiff_t pitch = stride;
    for (int32_t i = 0; i < height; ++i) {
        const size_t row = static_cast<size_t>(i) * static_cast<size_t>(width);
        const RemapSource* sources = sourceMap + row;
        const RemapWeights* weights = weightMap + row;
        uint8_t* out = dst + i * pitch;
        for (int32_t j = 0; j < width; ++j) {
            const uint8_t* top = src + sources[j].y * pitch + sources[j].x * ptrdiff_t(bytesPerPixel);
            const uint8_t* bottom = top + pitch;
            for (int k = 0; k < channels; ++k) {
                out[k] = static_cast<uint8_t>(blend(top[k], top[bytesPerPixel + k], bottom[k],
                                                    bottom[bytesPerPixel + k], weights[j]));
            }
            out += bytesPerPixel;
        }
    }
}

inline uint32_t sample16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

}  // namespace

void remapY800(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
               const RemapWeights* weightMap)
{
    remapBytes<1, 1>(src.data, dst.data, src.width, src.height, src.stride, sourceMap, weightMap);
}

void remapY16(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
              const RemapWeights* weightMap)
{
    if (!isRemappable(src.width, src.height)) return;
    const ptrdiff_t pitch = src.stride;
    for (int32_t i = 0; i < src.height; ++i) {
        const size_t row = static_cast<size_t>(i) * static_cast<size_t>(src.width);
        const RemapSource* sources = sourceMap + row;
        const RemapWeights* weights = weightMap + row;
        uint8_t* out = dst.data + i * pitch;
        for (int32_t j = 0; j < src.width; ++j) {
            const uint8_t* top = src.data + sources[j].y * pitch + sources[j].x * ptrdiff_t(2);
            const uint8_t* bottom = top + pitch;
            uint32_t value = blend(sample16(top), sample16(top + 2), sample16(bottom),
                                   sample16(bottom + 2), weights[j]);
            out[0] = static_cast<uint8_t>(value);
            out[1] = static_cast<uint8_t>(value >> 8);
            out += 2;
        }
    }
}

void remapRgb24(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
                const RemapSource* sourceMap, const RemapWeights* weightMap)
{
    remapBytes<3, 3>(src, dst, width, height, stride, sourceMap, weightMap);
}

void remapRgb32(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride,
                const RemapSource* sourceMap, const RemapWeights* weightMap)
{
    remapBytes<4, 3>(src, dst, width, height, stride, sourceMap, weightMap);
}

void remapFrame(const ImageDesc& dst, const ImageDesc& src, const RemapSource* sourceMap,
                const RemapWeights* weightMap, uint32_t cpuFeatures)
{
    const bool ssse3 = cpuFeatures >= Vcap::CPU_SSSE3_OR_LATER;
    switch (src.fourcc) {
    case Vcap::FOURCC_Y800:
        remapY800(dst, src, sourceMap, weightMap);
        break;
    case Vcap::FOURCC_Y16:
        remapY16(dst, src, sourceMap, weightMap);
        break;
    case Vcap::FOURCC_RGB3:
        (ssse3 ? remapRgb24Ssse3 : remapRgb24)(src.data, dst.data, src.width, src.height,
                                               src.stride, sourceMap, weightMap);
        break;
    case Vcap::FOURCC_RGB4:
        (ssse3 ? remapRgb32Ssse3 : remapRgb32)(src.data, dst.data, src.width, src.height,
                                               src.stride, sourceMap, weightMap);
        break;
    default:
        break;
    }
}
