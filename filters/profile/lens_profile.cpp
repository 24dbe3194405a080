#include "filters/profile/lens_profile.h"

#include "filters/profile/profile_map.h"
#include "filters/profile/profile_parameters.h"
#include "framework/cpu_features.h"
#include "framework/filter_info.h"
#include "framework/frame_processing.h"
#include "resources/resource_ids.h"

namespace optifix {

ParameterTable<LensProfile> LensProfile::parameterTable()
{
    using F = LensProfile;
    static constexpr auto rows = bindParameters(
        kProfileRows, &F::mapStale_, &F::enabled_, &F::projection_, &F::framing_, &F::scale_, &F::xOffset_,
        &F::yOffset_, &F::focal_, &F::aspect_, &F::k0_, &F::k1_, &F::k2_, &F::k3_, &F::k4_, &F::o1_, &F::o3_, &F::d1_,
        &F::d2_, &F::d3_, &F::p1_, &F::p2_);
    return rows;
}

FilterInfo LensProfile::staticFilterInfo()
{
    return loadFilterInfo(WIDE("LensProfile"), IDS_PROFILE_NAME);
}

void LensProfile::inputTypes(FrameTypeList& types)
{
    for (const GUID* subtype : {&MEDIASUBTYPE_Y800, &MEDIASUBTYPE_Y16, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32}) {
        types.push_back(FrameTypeDesc{*subtype, 0, 0, 0});
    }
}

LensModel LensProfile::model() const
{
    LensModel lens;
    lens.projection = projection_.load() == 1 ? Projection::fisheye : Projection::rectilinear;
    const int32_t framing = framing_.load();
    lens.framing = framing == 1 ? Framing::all : framing == 2 ? Framing::scale : Framing::fill;
    lens.scale = scale_.load();
    lens.xOffset = xOffset_.load();
    lens.yOffset = yOffset_.load();
    lens.focal = focal_.load();
    lens.aspect = aspect_.load();
    lens.k0 = k0_.load();
    lens.k1 = k1_.load();
    lens.k2 = k2_.load();
    lens.k3 = k3_.load();
    lens.k4 = k4_.load();
    lens.o1 = o1_.load();
    lens.o3 = o3_.load();
    lens.d1 = d1_.load();
    lens.d2 = d2_.load();
    lens.d3 = d3_.load();
    lens.p1 = p1_.load();
    lens.p2 = p2_.load();
    return lens;
}

bool LensProfile::filterFrame(FrameBuffer& src, FrameBuffer& dst)
{
    if (!dst.data() || !src.data()) return false;
    if (!enabled_.load()) return copyFrame(src, dst);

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
        // Clear the flag before reading the parameters: a set that lands meanwhile keeps
        // it raised, and the next frame computes again.
        mapStale_.store(false);
        try {
            const ProfileMap profile(map_.width(), map_.height(), model(), features);
            map_.computeAndRemap(static_cast<const LineMap&>(profile), destination, source, features);
        } catch (...) {
            // Nothing was written: what allocates comes before the first line. The next
            // frame computes the map again.
            mapStale_.store(true);
            throw;
        }
        ++mapComputations_;
        return true;
    }

    map_.remap(destination, source, features);
    return true;
}

}  // namespace optifix
