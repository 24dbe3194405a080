// A host frame buffer for tests: owns its pixels (or has none) and its frame type.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "framework/frame_format.h"
#include "framework/host_names.h"

class FakeFrame : public Vcap::FrameBuffer {
public:
    FakeFrame(const GUID& subtype, int32_t width, int32_t height, size_t bytes, bool withMemory = true)
        : type_{subtype, width, height, bytes}, pixels_(withMemory ? bytes : 0), withMemory_(withMemory)
    {
    }

    // A tightly packed frame of `bytesPerPixel`.
    static FakeFrame packed(const GUID& subtype, int32_t width, int32_t height, int32_t bytesPerPixel)
    {
        return FakeFrame(subtype, width, height, size_t(width) * height * bytesPerPixel);
    }

    // A tightly packed frame of random bytes.
    static FakeFrame random(const GUID& subtype, int32_t width, int32_t height, int32_t bytesPerPixel, uint32_t seed)
    {
        FakeFrame frame = packed(subtype, width, height, bytesPerPixel);
        std::mt19937 generator(seed);
        for (uint8_t& byte : frame.pixels_) byte = uint8_t(generator());
        return frame;
    }

    void VCAP_THISCALL reserved() override {}
    const Vcap::FrameTypeDesc* VCAP_THISCALL frameType() override { return &type_; }
    uint8_t* VCAP_THISCALL data() override { return withMemory_ ? pixels_.data() : nullptr; }

    Vcap::FrameTypeDesc& type() { return type_; }
    std::vector<uint8_t>& pixels() { return pixels_; }

private:
    Vcap::FrameTypeDesc type_;
    std::vector<uint8_t> pixels_;
    bool withMemory_;
};
