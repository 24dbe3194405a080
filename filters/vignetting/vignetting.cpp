#include "filters/vignetting/vignetting.h"

#include <algorithm>
#include <cmath>

#include "filters/vignetting/gain_kernels.h"
#include "filters/vignetting/gain_map.h"
#include "framework/filter_info.h"
#include "framework/frame_processing.h"
#include "resources/resource_ids.h"

namespace optifix {

namespace {

// The sum of the two offsets the setters keep to.
constexpr float kMaximumOffsetSum = 0.95f;

// Upper limit first, then the lower one.
float clampToLimits(float value, float lower, float upper)
{
    return std::max(lower, std::min(upper, value));
}

}  // namespace

Vignetting::Vignetting()
    : amountName_(loadResourceString(IDS_VIGNETTING_AMOUNT, WIDE("Amount"))),
      powerName_(loadResourceString(IDS_VIGNETTING_POWER, WIDE("Power"))),
      innerName_(loadResourceString(IDS_VIGNETTING_INNER, WIDE("Inner Offset"))),
      outerName_(loadResourceString(IDS_VIGNETTING_OUTER, WIDE("Outer Offset")))
{
    addParameter(WideString(WIDE("Enable")), &Vignetting::getEnable, &Vignetting::setEnable);
    addParameter(amountName_, &Vignetting::getAmount, &Vignetting::setAmount);
    addParameter(powerName_, &Vignetting::getPower, &Vignetting::setPower);
    addParameter(innerName_, &Vignetting::getInnerOffset, &Vignetting::setInnerOffset);
    addParameter(outerName_, &Vignetting::getOuterOffset, &Vignetting::setOuterOffset);
}

FilterInfo Vignetting::staticFilterInfo()
{
    return loadFilterInfo(WIDE("Vignetting"), IDS_VIGNETTING_NAME);
}

void Vignetting::listInputTypes(FrameTypeList& types)
{
    for (const GUID* subtype : {&MEDIASUBTYPE_Y16, &MEDIASUBTYPE_Y800, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32}) {
        types.push_back(FrameTypeDesc{*subtype, 0, 0, 0});
    }
}

bool Vignetting::processFrame(FrameBuffer& src, FrameBuffer& dst)
{
    if (!dst.data() || !src.data()) return false;
    if (!enabled_.load()) return copyFrame(src, dst);

    // Frames the kernels cannot address safely pass through unchanged.
    ImageDesc source, destination;
    if (!describeFrames(src, dst, 1, source, destination)) return copyFrame(src, dst);

    if (source.width != cachedWidth_ || source.height != cachedHeight_) {
        // Grow first: if that throws, the old size stays and the next frame retries.
        gainTable_.resize(size_t(source.width) * size_t(source.height));
        cachedWidth_ = source.width;
        cachedHeight_ = source.height;
        gainStale_.store(true);
    }
    if (gainStale_.load()) {
        // Clear the flag before reading the parameters: a set that lands meanwhile keeps
        // it raised, and the next frame computes again.
        gainStale_.store(false);
        computeGainMap(amountComplement_.load(), power_.load(), referenceLevel_, innerOffset_.load(),
                       outerOffset_.load(), cachedWidth_, cachedHeight_, gainTable_.data());
        ++gainMapComputations_;
    }

    applyGain(destination, source, gainTable_.data());
    return true;
}

int Vignetting::getEnable(bool* value)
{
    *value = enabled_.load();
    return 0;
}

int Vignetting::setEnable(bool value)
{
    enabled_.store(value);
    return 0;
}

int Vignetting::getAmount(float* value)
{
    *value = 1.0f - amountComplement_.load();
    return 0;
}

int Vignetting::setAmount(float value)
{
    if (std::isnan(value)) return PARAM_BAD_TYPE;
    amountComplement_.store(clampToLimits(1.0f - value, amountLowerLimit, amountUpperLimit));
    gainStale_.store(true);
    return 0;
}

int Vignetting::getPower(float* value)
{
    *value = power_.load();
    return 0;
}

int Vignetting::setPower(float value)
{
    if (std::isnan(value)) return PARAM_BAD_TYPE;
    power_.store(clampToLimits(value, powerLowerLimit, powerUpperLimit));
    gainStale_.store(true);
    return 0;
}

int Vignetting::getInnerOffset(float* value)
{
    *value = innerOffset_.load();
    return 0;
}

int Vignetting::setInnerOffset(float value)
{
    if (std::isnan(value)) return PARAM_BAD_TYPE;
    const float inner = clampToLimits(value, innerOffsetLowerLimit, innerOffsetUpperLimit);
    innerOffset_.store(inner);
    if (outerOffset_.load() + inner > kMaximumOffsetSum) outerOffset_.store(std::max(0.0f, kMaximumOffsetSum - inner));
    gainStale_.store(true);
    return 0;
}

int Vignetting::getOuterOffset(float* value)
{
    *value = outerOffset_.load();
    return 0;
}

int Vignetting::setOuterOffset(float value)
{
    if (std::isnan(value)) return PARAM_BAD_TYPE;
    const float outer = clampToLimits(value, outerOffsetLowerLimit, outerOffsetUpperLimit);
    outerOffset_.store(outer);
    if (innerOffset_.load() + outer > kMaximumOffsetSum) innerOffset_.store(std::max(0.0f, kMaximumOffsetSum - outer));
    gainStale_.store(true);
    return 0;
}

}  // namespace optifix
