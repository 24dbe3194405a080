// A capture stream on its own thread: frames go through a filter's Process, one after
// the other, as the host's streaming thread sends them while the user-interface thread
// runs the settings dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/dialog_session.h"

namespace dialogs {

// A frame of packed rows as the host hands it over.
struct Frame {
    optifix::host::PixelFormat format;
    int32_t width, height;
    std::vector<uint8_t> pixels;
};

class FrameStream {
public:
    // Starts streaming `source` through `filter`.
    FrameStream(Filter& filter, const Frame& source);
    // Stops and joins the thread.
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // The destination of a frame that began after this call; empty if none came.
    std::vector<uint8_t> nextFrame();
    // Frames processed so far, and whether every Process answered S_OK.
    unsigned frames() const { return frames_; }
    bool allProcessed() const { return allProcessed_; }

private:
    void run();

    Filter& filter_;
    const Frame source_;
    std::vector<uint8_t> destination_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> frames_{0};
    std::atomic<bool> allProcessed_{true};
    std::mutex mutex_;
    unsigned requested_ = 0;
    unsigned delivered_ = 0;
    std::vector<uint8_t> frame_;
    std::thread thread_;
};

// `source` as a new filter of that kind with the given state processes it: the frame a
// stream should deliver once that state is in force.
std::vector<uint8_t> processedWith(FilterKind kind, const std::wstring& state, const Frame& source);

// An RGB24 frame whose neighbouring pixels differ, so that a changed map or gain shows.
Frame testFrame();

}  // namespace dialogs
