/*
 * Runs a frame filter in a loop on a background thread and hands a test the pixels of a frame
 * begun after its request. A caller raises a counter; the loop reads it before processing and
 * publishes the result under that number afterwards. The mutex guards both counters and the
 * published copy, while the filter itself runs outside it.
 */
#include "dialogs/frame_stream.h"

#include <gtest/gtest.h>

#include "dialogs/dialog_session.h"

namespace dialogs {

// thread_ is declared last in the class, so run() starts only once the other members are built.
FrameStream::FrameStream(Vcap::IFrameFilter& filter, const FakeFrame& source)
    : filter_(filter), source_(source), destination_(source), thread_([this] { run(); })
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
            // Must be read before Process: read afterwards, it could answer a request with a frame
            // begun before it, under the former parameters.
            request = requested_;
        }
        if (filter_.Process(source_, destination_) != S_OK) allProcessed_ = false;
        ++frames_;
        std::lock_guard<std::mutex> lock(mutex_);
        if (request != delivered_) {
            frame_ = destination_.pixels();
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
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_ == request;
    });
    EXPECT_TRUE(delivered) << "the stream stopped";
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered ? frame_ : std::vector<uint8_t>();
}

std::vector<uint8_t> processedWith(UINT displayNameId, const std::wstring& state, FakeFrame source)
{
    Filter reference(displayNameId);
    EXPECT_TRUE(reference);
    if (!reference) return {};
    EXPECT_EQ(reference.parameters().loadState(state.c_str()), Vcap::PARAM_OK);
    FakeFrame destination = source;
    EXPECT_EQ(reference.object().Process(source, destination), S_OK);
    return destination.pixels();
}

FakeFrame testFrame()
{
    FakeFrame frame = FakeFrame::packed(optifix::MEDIASUBTYPE_RGB24, 96, 64, 3);
    uint32_t state = 12345;
    for (uint8_t& byte : frame.pixels()) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    return frame;
}

}  // namespace dialogs
