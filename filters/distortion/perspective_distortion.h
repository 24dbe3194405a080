// PerspectiveDistortion: corrects radial (barrel or pincushion) lens distortion by
// resampling every frame through a per-pixel map of source positions and bilinear
// weights, recomputed only when Strength, an offset or the frame size changes.
#pragma once

#include <atomic>
#include <cstdint>

#include "filters/distortion/distortion_parameters.h"
#include "filters/distortion/resampling_map.h"
#include "framework/frame_filter_impl.h"
#include "platform/phase_log.h"

namespace optifix {

class PerspectiveDistortion final : public FrameFilterImpl<PerspectiveDistortion> {
public:
    PerspectiveDistortion() { storeParameterDefaults(); }
    ~PerspectiveDistortion() { phase::flush(); }

    static FilterInfo staticFilterInfo();
    // The rows of kDistortionRows (distortion_parameters.h).
    static ParameterTable<PerspectiveDistortion> parameterTable();
    static void inputTypes(FrameTypeList& types);
    bool filterFrame(FrameBuffer& src, FrameBuffer& dst);

    // How often the map was computed; lets tests see that unchanged streams reuse it.
    uint32_t mapComputations() const { return mapComputations_; }

private:
    // Written by parameter calls on other threads while frames are processed; the
    // parameters start at their rows' defaults.
    std::atomic<bool> enabled_;
    std::atomic<float> xOffset_;
    std::atomic<float> yOffset_;
    std::atomic<bool> mapStale_{true};
    std::atomic<int32_t> strength_;

    // Touched only by filterFrame: the map of the last frame size, and how often it was
    // computed.
    ResamplingMap map_;
    uint32_t mapComputations_ = 0;
};

}  // namespace optifix
