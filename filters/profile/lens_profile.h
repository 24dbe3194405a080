// Lens Profile: corrects a lens by a standard model (lens_model.h) that represents
// OpenCV's pinhole and fisheye calibrations and lensfun's profiles exactly, resampling
// every frame through the distortion filter's map form and remap kernels; the map is
// recomputed only when a parameter or the frame size changes.
#pragma once

#include <atomic>
#include <cstdint>

#include "filters/distortion/resampling_map.h"
#include "filters/profile/lens_model.h"
#include "framework/frame_filter_impl.h"

namespace optifix {

class LensProfile final : public FrameFilterImpl<LensProfile> {
public:
    LensProfile() = default;
    ~LensProfile() = default;

    static FilterInfo staticFilterInfo();
    // Enable; Projection (0 rectilinear, 1 fisheye) and Framing (0 fill, 1 all, 2
    // scale), clamped to those; then the Floats of LensModel under their names (Scale,
    // XOffset, YOffset, Focal, Aspect, K0 ... K4, O1, O3, D1 ... D3, P1, P2), stored as
    // given, a value that is not a number refused with PARAM_BAD_TYPE.
    static ParameterTable<LensProfile> parameterTable();
    static void inputTypes(FrameTypeList& types);
    bool filterFrame(FrameBuffer& src, FrameBuffer& dst);

    // The parameters as one model, each read once.
    LensModel model() const;

    // How often the map was computed; lets tests see that unchanged streams reuse it.
    uint32_t mapComputations() const { return mapComputations_; }

    const int32_t projectionLowerLimit = 0;
    const int32_t projectionUpperLimit = 1;
    const int32_t framingLowerLimit = 0;
    const int32_t framingUpperLimit = 2;

private:
    // Written by parameter calls on other threads while frames are processed.
    std::atomic<bool> enabled_{true};
    std::atomic<int32_t> projection_{0};
    std::atomic<int32_t> framing_{0};
    std::atomic<float> scale_{1.0f};
    std::atomic<float> xOffset_{0.0f}, yOffset_{0.0f};
    std::atomic<float> focal_{1.0f}, aspect_{1.0f};
    std::atomic<float> k0_{1.0f}, k1_{0.0f}, k2_{0.0f}, k3_{0.0f}, k4_{0.0f};
    std::atomic<float> o1_{0.0f}, o3_{0.0f};
    std::atomic<float> d1_{0.0f}, d2_{0.0f}, d3_{0.0f};
    std::atomic<float> p1_{0.0f}, p2_{0.0f};
    std::atomic<bool> mapStale_{true};

    // Touched only by filterFrame.
    ResamplingMap map_;
    uint32_t mapComputations_ = 0;
};

}  // namespace optifix
