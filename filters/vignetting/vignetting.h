// Vignetting: brightens the darkened edges and corners of a frame by multiplying every
// pixel with a gain that grows with its distance from the centre. The gain table is
// recomputed only when a numeric parameter or the frame size changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/frame_filter_impl.h"

namespace optifix {

class Vignetting : public FrameFilterImpl<Vignetting> {
public:
    Vignetting();
    ~Vignetting() = default;

    static FilterInfo staticFilterInfo();

    bool VCAP_THISCALL processFrame(FrameBuffer& src, FrameBuffer& dst) override;
    void VCAP_THISCALL listInputTypes(FrameTypeList& types) override;

    // Parameter accessors, bound by the registry. The setters clamp to the limits below
    // and keep Inner + Outer at or below 0.95; a value that is not a number is refused
    // with PARAM_BAD_TYPE and changes nothing.
    int getEnable(bool* value);
    int setEnable(bool value);
    int getAmount(float* value);
    int setAmount(float value);
    int getPower(float* value);
    int setPower(float value);
    int getInnerOffset(float* value);
    int setInnerOffset(float value);
    int getOuterOffset(float* value);
    int setOuterOffset(float value);

    // The names the four numeric parameters are registered under: strings 108 to 111 in
    // the user-interface language at construction.
    const WideString& amountName() const { return amountName_; }
    const WideString& powerName() const { return powerName_; }
    const WideString& innerOffsetName() const { return innerName_; }
    const WideString& outerOffsetName() const { return outerName_; }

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

    // Touched only by processFrame.
    int32_t cachedWidth_ = 0;
    int32_t cachedHeight_ = 0;
    std::vector<int32_t> gainTable_;
    uint32_t gainMapComputations_ = 0;

    WideString amountName_;
    WideString powerName_;
    WideString innerName_;
    WideString outerName_;
};

}  // namespace optifix
