#include "filters/distortion/perspective_distortion.h"

#include "framework/cpu_features.h"
#include "framework/filter_info.h"
#include "framework/frame_processing.h"
#include "resources/resource_ids.h"
#include "platform/phase_log.h"

namespace optifix {

ParameterTable<PerspectiveDistortion> PerspectiveDistortion::parameterTable()
{
    using F = PerspectiveDistortion;
    static constexpr auto rows =
        bindParameters(kDistortionRows, &F::mapStale_, &F::enabled_, &F::strength_, &F::xOffset_, &F::yOffset_);
    return rows;
}

FilterInfo PerspectiveDistortion::staticFilterInfo()
{
    return loadFilterInfo(WIDE("PerspectiveDistortion"), IDS_DISTORTION_NAME);
}

void PerspectiveDistortion::inputTypes(FrameTypeList& types)
{
    for (const GUID* subtype : {&MEDIASUBTYPE_Y800, &MEDIASUBTYPE_Y16, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32}) {
        types.push_back(FrameTypeDesc{*subtype, 0, 0, 0});
    }
}

bool PerspectiveDistortion::filterFrame(FrameBuffer& src, FrameBuffer& dst)
{
    if (!dst.data() || !src.data()) return false;
    const int32_t strength = strength_.load();
    if (!enabled_.load() || strength == 0) return copyFrame(src, dst);

    // The kernels read a 2 x 2 neighbourhood at most 4 pixels in from the right and
    // bottom edges; smaller frames, and frames they cannot address safely, pass
    // through unchanged.
    ImageDesc source, destination;
    if (!describeFrames(src, dst, 4, source, destination)) return copyFrame(src, dst);

    if (source.width != map_.width() || source.height != map_.height()) {
        // Grow first: if that throws, the old map and size stay and the next frame
        // retries.
        map_.resize(source.width, source.height);
        mapStale_.store(true);
    }
    const uint32_t features = getCpuFeatures();
    if (mapStale_.load()) {
        phase::mark(phase::kChangeBegins);
        // Clear the flag before reading the parameters: a set that lands meanwhile keeps
        // it raised, and the next frame computes again.
        mapStale_.store(false);
        const int32_t s = strength_.load();
        const float xOffset = xOffset_.load();
        const float yOffset = yOffset_.load();
        if (s == 0) {
            // Strength went to 0 since this frame began: no map for it; copy.
            mapStale_.store(true);
            return copyFrame(src, dst);
        }
        map_.expectComputation(true);
        try {
            if (s > 0) {
                const ArctanMap<BuildMath> arctan(map_.width(), map_.height(), float(s) * 0.03125f, xOffset, yOffset);
                phase::mark(phase::kMapMade);
                map_.computeAndRemap(arctan, destination, source, features);
            } else {
                // |s| as a float: exact for every 32-bit value, INT32_MIN included.
                map_.computeAndRemap(
                    CubicMap<BuildMath>(map_.width(), map_.height(), -float(s) * 0.0078125f, xOffset, yOffset),
                    destination, source, features);
            }
        } catch (...) {
            // Nothing was written: what allocates comes before the first line. The next
            // frame computes the map again.
            mapStale_.store(true);
            throw;
        }
        ++mapComputations_;
        phase::mark(phase::kChangeEnds);
        return true;
    }

    phase::mark(phase::kSteadyBegins);
    map_.remap(destination, source, features);
    phase::mark(phase::kSteadyEnds);
    return true;
}

}  // namespace optifix
