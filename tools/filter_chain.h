// Filters run one after the other on a frame, as given on the command line.
#pragma once

#include <string>
#include <vector>

#include "tools/images.h"
#include "tools/settings.h"

namespace optifix::tool {

class FilterChain {
public:
    void add(Filter filter) { filters_.push_back(std::move(filter)); }
    std::vector<Filter>& filters() { return filters_; }
    std::vector<Filter*> filterPointers();

    // Raises a ToolError naming the first filter that does not take such frames.
    void checkAccepts(PixelFormat format, int32_t width, int32_t height) const;

    // source -> first filter -> ... -> last filter -> destination; source is not
    // changed. An RGB32 result keeps the source's fourth byte (alpha or padding) of
    // every pixel: what the plug-in leaves there depends on the processor.
    void run(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination);

private:
    std::vector<Filter> filters_;
    std::vector<uint8_t> scratch_;
};

}  // namespace optifix::tool
