// Vignetting: brightens the darkened edges and corners of a frame by multiplying every
// pixel with a gain that grows with its distance from the centre. The gain table is
// recomputed only when a numeric parameter or the frame size changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/frame_filter_impl.h"

namespace optifix {

class Vignetting final : public FrameFilterImpl<Vignetting> {
public:
    Vignetting() = default;
    ~Vignetting() = default;

    static FilterInfo staticFilterInfo();
    // Enable, then Amount, Power, Inner offset and Outer offset under the texts of
    // strings 108 to 111 in the user-interface language at construction. The numeric
    // ones clamp to the limits below and keep Inner + Outer at or below 0.95; a value
    // that is not a number is refused with PARAM_BAD_TYPE and changes nothing.
    static ParameterTable<Vignetting> parameterTable();
    static void inputTypes(FrameTypeList& types);
    bool filterFrame(FrameBuffer& src, FrameBuffer& dst);
    // The settings dialog (dialogs/vignetting_dialog.h); none in the Linux build.
    bool hasSettingsDialog();
    bool showSettingsDialog(HWND parent);

    // The names the four numeric parameters are registered under.
    const WideString& amountName() const { return parameterName(1); }
    const WideString& powerName() const { return parameterName(2); }
    const WideString& innerOffsetName() const { return parameterName(3); }
    const WideString& outerOffsetName() const { return parameterName(4); }

    // How often the gain table was computed; lets tests see that unchanged streams
    // reuse it.
    uint32_t gainMapComputations() const { return gainMapComputations_; }

    // Amount is stored as its complement, 1 - Amount, clamped to these two.
    const float amountLowerLimit = 0.0f;
    const float amountUpperLimit = 1.0f;
    const float powerLowerLimit = 0.1f;
    const float powerUpperLimit = 1.95f;
    const float innerOffsetLowerLimit = 0.0f;
    const float innerOffsetUpperLimit = 0.9f;
    const float outerOffsetLowerLimit = 0.0f;
    const float outerOffsetUpperLimit = 0.9f;

private:
    // Written by parameter calls on other threads while frames are processed.
    std::atomic<bool> enabled_{true};
    std::atomic<float> amountComplement_{0.5f};
    const float referenceLevel_ = 1.0f;
    std::atomic<float> power_{1.0f};
    std::atomic<float> innerOffset_{0.0f};
    std::atomic<float> outerOffset_{0.0f};
    std::atomic<bool> gainStale_{true};

    // Touched only by filterFrame.
    int32_t cachedWidth_ = 0;
    int32_t cachedHeight_ = 0;
    std::vector<int32_t> gainTable_;
    uint32_t gainMapComputations_ = 0;
};

}  // namespace optifix
