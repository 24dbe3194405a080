// Vignetting: brightens the darkened edges and corners of a frame by multiplying every
// pixel with a gain that grows with its distance from the centre. The gain table is
// recomputed only when a numeric parameter or the frame size changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/vignetting/vignetting_parameters.h"
#include "framework/frame_filter_impl.h"
#include "framework/worker_pool.h"

namespace optifix {

class Vignetting final : public FrameFilterImpl<Vignetting> {
public:
    Vignetting() { storeParameterDefaults(); }
    ~Vignetting() = default;

    static FilterInfo staticFilterInfo();
    // The rows of kVignettingRows (vignetting_parameters.h): the numeric ones under the
    // texts of their strings in the user-interface language at construction (see
    // parameterName). A value that is not a number is refused with PARAM_BAD_TYPE.
    static ParameterTable<Vignetting> parameterTable();
    static void inputTypes(FrameTypeList& types);
    bool filterFrame(FrameBuffer& src, FrameBuffer& dst);

    // How often the gain table was computed; lets tests see that unchanged streams
    // reuse it.
    uint32_t gainMapComputations() const { return gainMapComputations_; }

private:
    // Written by parameter calls on other threads while frames are processed; the
    // parameters start at their rows' defaults.
    std::atomic<bool> enabled_;
    std::atomic<float> amountComplement_;
    const float referenceLevel_ = 1.0f;
    std::atomic<float> power_;
    std::atomic<float> innerOffset_;
    std::atomic<float> outerOffset_;
    std::atomic<bool> gainStale_{true};

    // Touched only by filterFrame.
    int32_t cachedWidth_ = 0;
    int32_t cachedHeight_ = 0;
    std::vector<uint16_t> gainTable_;
    // A part of the table's rows for each thread that shares a change's frame, where
    // the table is written past the caches.
    std::unique_ptr<SliceScratch<std::vector<uint16_t>>> partScratch_;
    int32_t partScratchWidth_ = 0;
    uint32_t gainMapComputations_ = 0;
};

}  // namespace optifix
