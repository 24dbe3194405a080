// PerspectiveDistortion: corrects radial (barrel or pincushion) lens distortion by
// resampling every frame through a per-pixel map of source positions and bilinear
// weights, recomputed only when Strength, an offset or the frame size changes.
#pragma once

#include <atomic>
#include <cstdint>

#include "filters/distortion/resampling_map.h"
#include "framework/frame_filter_impl.h"

namespace optifix {

class PerspectiveDistortion final : public FrameFilterImpl<PerspectiveDistortion> {
public:
    PerspectiveDistortion() = default;
    ~PerspectiveDistortion() = default;

    static FilterInfo staticFilterInfo();
    // Enable, Strength, XOffset, YOffset. Values are stored as given: the limits below
    // bound the settings dialog's track bars only.
    static ParameterTable<PerspectiveDistortion> parameterTable();
    static void inputTypes(FrameTypeList& types);
    bool filterFrame(FrameBuffer& src, FrameBuffer& dst);
    // The settings dialog (dialogs/distortion_dialog.h); none in the Linux build.
    bool hasSettingsDialog();
    bool showSettingsDialog(HWND parent);

    // How often the map was computed; lets tests see that unchanged streams reuse it.
    uint32_t mapComputations() const { return mapComputations_; }

    const int32_t strengthLowerLimit = -64;
    const int32_t strengthUpperLimit = 128;
    const float offsetLowerLimit = -0.5f;
    const float offsetUpperLimit = 0.5f;

private:
    // Written by parameter calls on other threads while frames are processed.
    std::atomic<bool> enabled_{true};
    std::atomic<float> xOffset_{0.0f};
    std::atomic<float> yOffset_{0.0f};
    std::atomic<bool> mapStale_{true};
    std::atomic<int32_t> strength_{0};

    // Touched only by filterFrame: the map of the last frame size, and how often it was
    // computed.
    ResamplingMap map_;
    uint32_t mapComputations_ = 0;
};

}  // namespace optifix
