#include "framework/frame_processing.h"

#include <cstring>

#include "framework/host_names.h"

namespace optifix {

namespace {

// The bytes a frame of `type` holds by its geometry: rows tightly packed at the host's
// bits per pixel (a remainder dropped), nothing for a side below 1; saturated.
uint64_t bytesOfGeometry(const FrameTypeDesc& type)
{
    if (type.width <= 0 || type.height <= 0) return 0;
    const uint64_t pixels = uint64_t(type.width) * uint64_t(type.height);
    const uint64_t bytesPerPixel = uint64_t(getBitsPerPixel(type.subtype) >> 3);
    if (bytesPerPixel != 0 && pixels > UINT64_MAX / bytesPerPixel) return UINT64_MAX;
    return pixels * bytesPerPixel;
}

}  // namespace

bool copyFrame(FrameBuffer& src, FrameBuffer& dst)
{
    uint8_t* to = dst.data();
    const uint8_t* from = src.data();
    if (!to || !from) return false;
    uintptr_t bytes = dst.frameType()->bufferSize;
    // A source that states no size holds its frame, and no more.
    const FrameTypeDesc& source = *src.frameType();
    const uint64_t available = source.bufferSize != 0 ? source.bufferSize : bytesOfGeometry(source);
    if (available < bytes) bytes = uintptr_t(available);
    std::memcpy(to, from, bytes);
    return true;
}

bool describeFrames(FrameBuffer& src, FrameBuffer& dst, int32_t minimumSide, ImageDesc& source,
                    ImageDesc& destination)
{
    const FrameTypeDesc& type = *src.frameType();
    const FrameFormat format = frameFormatOf(type.subtype);
    if (format != FF_Y800 && format != FF_Y16 && format != FF_RGB24 && format != FF_RGB32) return false;
    const uint32_t fourcc = fourccOf(format);
    const int32_t bytesPerPixel = bytesPerPixelOf(fourcc);
    if ((getBitsPerPixel(type.subtype) >> 3) != static_cast<uintptr_t>(bytesPerPixel)) return false;

    const int32_t width = type.width;
    const int32_t height = type.height;
    if (width < minimumSide || height < minimumSide) return false;
    // The pixel count first: with both sides up to 2^31 - 1 it fits 64 bits, the
    // byte count of such a frame would not.
    const int64_t pixels = int64_t(width) * height;
    if (pixels > INT32_MAX) return false;
    const int64_t stride = int64_t(width) * bytesPerPixel;
    const int64_t frameBytes = pixels * bytesPerPixel;
    if (frameBytes > INT32_MAX) return false;
    for (FrameBuffer* frame : {&src, &dst}) {
        const uintptr_t stated = frame->frameType()->bufferSize;
        if (stated != 0 && stated < static_cast<uint64_t>(frameBytes)) return false;
    }

    source = ImageDesc{fourcc, width, height, static_cast<int32_t>(stride), src.data()};
    destination = ImageDesc{fourcc, width, height, static_cast<int32_t>(stride), dst.data()};
    return true;
}

}  // namespace optifix
