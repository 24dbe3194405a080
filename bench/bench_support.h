// What every benchmark program shares: frame sets large enough to defeat the caches,
// and the memcpy yardstick measured on the same bytes in the same run.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace bench {

// The last-level cache of this machine, or a generous guess where it is not reported.
inline size_t lastLevelCacheBytes()
{
    for (int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
        long size = sysconf(name);
        if (size > 0) return static_cast<size_t>(size);
    }
    return size_t(32) << 20;
}

// Enough distinct buffers of `bytes` each that cycling through them touches at least
// twice the last-level cache (`cold`), or a single buffer (`hot`).
inline size_t framesForWorkingSet(size_t bytesPerFrame, bool cold)
{
    if (!cold) return 1;
    size_t frames = 2 * lastLevelCacheBytes() / (bytesPerFrame ? bytesPerFrame : 1) + 1;
    return frames < 2 ? 2 : frames;
}

inline void fillRandom(uint8_t* data, size_t bytes, uint32_t seed)
{
    std::mt19937 random(seed);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(random());
}

// A ring of equally sized buffers, filled with random bytes.
class FrameRing {
public:
    FrameRing(size_t bytesPerFrame, size_t count, uint32_t seed) : buffers_(count)
    {
        for (size_t i = 0; i < count; ++i) {
            buffers_[i].resize(bytesPerFrame);
            fillRandom(buffers_[i].data(), bytesPerFrame, seed + static_cast<uint32_t>(i));
        }
    }
    uint8_t* next()
    {
        uint8_t* frame = buffers_[position_].data();
        position_ = (position_ + 1) % buffers_.size();
        return frame;
    }
    size_t size() const { return buffers_.size(); }

private:
    std::vector<std::vector<uint8_t>> buffers_;
    size_t position_ = 0;
};

}  // namespace bench
