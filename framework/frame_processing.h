// The checks and copies both filters make before a kernel touches a frame.
#pragma once

#include "framework/frame_format.h"
#include "framework/host_names.h"

namespace optifix {

// Copies the frame unchanged: the destination type's buffer size, but never more than
// the source holds: its stated size, or for a stated size of 0 its frame (width x height
// x bits per pixel / 8). False when either frame has no pixel memory.
bool copyFrame(FrameBuffer& src, FrameBuffer& dst);

// Describes both frames to the kernels with the source's geometry: FourCC from the
// subtype, stride = width x (bits per pixel / 8) from the host library, rows tightly
// packed. False when no kernel could process them within their buffers: a subtype
// other than Y800, Y16, RGB24 and RGB32; bits per pixel that disagree with the format;
// a side below `minimumSide`; a pixel or byte count beyond 32 bits; a stated buffer
// size smaller than the frame.
bool describeFrames(FrameBuffer& src, FrameBuffer& dst, int32_t minimumSide, ImageDesc& source,
                    ImageDesc& destination);

}  // namespace optifix
