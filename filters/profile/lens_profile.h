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
    LensProfile() { storeParameterDefaults(); }
    ~LensProfile() = default;

    static FilterInfo staticFilterInfo();
    // The rows of kProfileRows (profile_parameters.h): Enable; Projection (0
    // rectilinear, 1 fisheye) and Framing (0 fill, 1 all, 2 scale); then the Floats of
    // LensModel (Scale, XOffset, YOffset, Focal, Aspect, K0 ... K4, O1, O3, D1 ... D3,
    // P1, P2).
    static ParameterTable<LensProfile> parameterTable();
    static void inputTypes(FrameTypeList& types);
    bool filterFrame(FrameBuffer& src, FrameBuffer& dst);

    // The parameters as one model, each read once.
    LensModel model() const;

    // How often the map was computed; lets tests see that unchanged streams reuse it.
    uint32_t mapComputations() const { return mapComputations_; }

private:
    // Written by parameter calls on other threads while frames are processed; the
    // parameters start at their rows' defaults.
    std::atomic<bool> enabled_;
    std::atomic<int32_t> projection_, framing_;
    std::atomic<float> scale_, xOffset_, yOffset_, focal_, aspect_;
    std::atomic<float> k0_, k1_, k2_, k3_, k4_, o1_, o3_, d1_, d2_, d3_, p1_, p2_;
    std::atomic<bool> mapStale_{true};

    // Touched only by filterFrame.
    ResamplingMap map_;
    uint32_t mapComputations_ = 0;
};

}  // namespace optifix
