// The resampling map of the Lens Profile filter: for every output pixel the source point
// the lens model (lens_model.h) names, as the remap kernels' entries (the top-left
// pixel of a 2 x 2 neighbourhood and bilinear weights in sixteenths, the kernels'
// scale: their sum of products is taken over 256).
//
// Reproducible bit for bit in every build: single precision with only additions,
// subtractions, products, quotients and square roots, each rounded once, in a fixed
// order (the fisheye's arctangent by argument halving and a short series of the same
// operations), four, eight or sixteen pixels at a time (profile_map_forms.h), whose
// lanes round as scalars do.
//
// Source points inside the frame (0 ... width - 1, 0 ... height - 1) are sampled;
// the kernels read at most up to column width - 3 and line height - 3, so points past
// those take that column or line. Other points, and any that is not a number, give
// outside entries: source (0, 0) and weights 0, a black pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/distortion/resampling_map.h"
#include "filters/profile/lens_model.h"
#include "framework/cpu_features.h"

namespace optifix {

struct ProfileMapForm;

class ProfileMap final : public LineMap {
public:
    // The map of `lens` for frames of width x height (at least 1 x 1), with the scale
    // its framing chooses; the compact entries and the framing search take the forms
    // that `cpuFeatures` runs.
    ProfileMap(int32_t width, int32_t height, const LensModel& lens, uint32_t cpuFeatures = getCpuFeatures());

    void fill(RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows) const override;
    bool fill(CompactRemapEntry* map, RowRange rows) const override;
    bool fitsCompact() const override { return true; }

    // The output's magnification over the source: Scale, or what fill or all found.
    float scale() const { return scale_; }

    // The unquantised source point of output pixel (u, v), with the bits the map's
    // entries are made from; for tests and tools.
    void sourcePoint(int32_t u, int32_t v, float& sx, float& sy) const;

    // The model's constants as the map uses them.
    struct Constants {
        float cx, cy, fx, fy;
        float k[5], o1, o3, d[3], p1, p2;
        int32_t evenDegree;  // highest i with k[i] not zero (0: k0 only)
        int32_t denominatorDegree;  // highest i with d[i - 1] not zero; 0: none
        bool odd, tangential, fisheye;
    };

private:
    int32_t width_, height_;
    const ProfileMapForm* form_;
    Constants c_{};
    float scale_ = 1.0f;
    std::vector<float> x_;  // per column, padded to a multiple of 16
    std::vector<float> y_;  // per line
};

}  // namespace optifix
