/*
 * Passes a frame through filters in the order they were added, with at most one spare frame kept
 * between calls; run does not test format or size, so callers use checkAccepts first.
 */
#include "tools/filter_chain.h"

#include <cstring>

#include "tools/tool_error.h"

namespace optifix::tool {

void FilterChain::checkAccepts(PixelFormat format, int32_t width, int32_t height) const
{
    for (const Filter& filter : filters_)
        if (!filter.accepts(format, width, height))
            throw ToolError(filter.name() + " does not take " + formatName(format) + " frames of " +
                            std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

// The pointers lead into filters_, so a later add may move the filters and leave them dangling.
std::vector<Filter*> FilterChain::filterPointers()
{
    std::vector<Filter*> all;
    for (Filter& filter : filters_) all.push_back(&filter);
    return all;
}

void FilterChain::run(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination)
{
    const size_t bytes = size_t(width) * size_t(height) * size_t(bytesPerPixel(format));
    if (filters_.empty()) {
        std::memcpy(destination, source, bytes);
        return;
    }
    // Alternate between the destination and one scratch frame so that the last filter
    // writes the destination.
    if (filters_.size() > 1 && scratch_.size() != bytes) scratch_.assign(bytes, 0);
    const uint8_t* in = source;
    for (size_t i = 0; i < filters_.size(); ++i) {
        // Counted back from the last filter, even distances write the destination: three filters
        // go destination, scratch, destination, and two go scratch, destination.
        const bool toDestination = (filters_.size() - 1 - i) % 2 == 0;
        uint8_t* out = toDestination ? destination : scratch_.data();
        filters_[i].process(format, width, height, in, out);
        in = out;
    }
    // Needs the source intact to the end, so source and destination must be separate buffers.
    if (format == PixelFormat::RGB32)
        for (size_t i = 3; i < bytes; i += 4) destination[i] = source[i];
}

}  // namespace optifix::tool
