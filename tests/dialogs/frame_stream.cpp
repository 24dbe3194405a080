/*
 * Runs frames through a filter on a background thread and hands copies of results to the test on
 * request. nextFrame raises a request number under the mutex, and run answers it with a frame
 * begun after reading that number. processedWith computes the expected pixels on a separate filter
 * for comparison.
 */
#include "dialogs/frame_stream.h"

#include <gtest/gtest.h>

namespace dialogs {

namespace {

void process(Filter& filter, const Frame& source, std::vector<uint8_t>& destination)
{
    filter.process(source.format, source.width, source.height, source.pixels.data(), destination.data());
}

}  // namespace

// The thread starts last, once every member run uses is initialised; the filter is held by
// reference and must outlive the stream.
FrameStream::FrameStream(Filter& filter, const Frame& source)
    : filter_(filter), source_(source), destination_(source.pixels), thread_([this] { run(); })
{
}

FrameStream::~FrameStream()
{
    stop_ = true;
    thread_.join();
}

void FrameStream::run()
{
    while (!stop_) {
        unsigned request;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Read before processing: if requested_ goes from 0 to 1 mid-frame, this pass still
            // holds 0, equal to delivered_, so only the next pass delivers.
            request = requested_;
        }
        // A frame the filter did not process is counted, and the stream goes on.
        try {
            process(filter_, source_, destination_);
        } catch (const std::exception&) {
            allProcessed_ = false;
        }
        ++frames_;
        std::lock_guard<std::mutex> lock(mutex_);
        if (request != delivered_) {
            frame_ = destination_;
            delivered_ = request;
        }
    }
}

std::vector<uint8_t> FrameStream::nextFrame()
{
    unsigned request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request = ++requested_;
    }
    const bool delivered = waitFor([&] {
        // Locked per check, so run can take the mutex in between to deliver.
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_ == request;
    });
    EXPECT_TRUE(delivered) << "the stream stopped";
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered ? frame_ : std::vector<uint8_t>();
}

std::vector<uint8_t> processedWith(FilterKind kind, const std::wstring& state, const Frame& source)
{
    Filter reference = plugin().create(kind);
    reference.loadState(state);
    std::vector<uint8_t> destination(source.pixels.size());
    process(reference, source, destination);
    return destination;
}

Frame testFrame()
{
    Frame frame{optifix::host::PixelFormat::RGB24, 96, 64, std::vector<uint8_t>(96 * 64 * 3)};
    uint32_t state = 12345;
    // Unsigned arithmetic wraps, giving the same pixels every run; the top byte is taken because
    // the low bits of such a generator repeat quickly.
    for (uint8_t& byte : frame.pixels) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    return frame;
}

}  // namespace dialogs
