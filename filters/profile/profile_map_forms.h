// The forms of the Lens Profile map's two passes, the entries of whole lines and the
// framing search's test of the output frame's edge: four lanes (SSE2, the plain form),
// eight (AVX2) and sixteen (AVX-512F). Every form does the operations of the plain one,
// lane for lane, so all give the same bits; a ProfileMap takes the last form its
// feature mask runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/distortion/distortion_map.h"
#include "filters/kernel_table.h"
#include "filters/profile/profile_map.h"

namespace optifix {

// What the lines of one map share.
struct ProfileLines {
    const ProfileMap::Constants* lens;
    const float* x;  // per column: (u - cx) / (fx scale), padded to whole steps of 16
    const float* y;  // per line
    int32_t width, height;
};

// The output frame's edge pixels as the framing search tests them: u - cx and v - cy,
// `count` of each (a multiple of 16, the last pixel repeated), in a frame of width x
// height.
struct ProfileEdge {
    const float* du;
    const float* dv;
    size_t count;
    int32_t width, height;
};

// The compact entries of `rows`.
using ProfileCompactKernel = void (*)(const ProfileLines& lines, CompactRemapEntry* map, RowRange rows);

// With fox and foy the focal lengths at the scale tested: the first edge pixel from
// `begin` (a multiple of 16) up to `end` whose source point breaks the framing: for
// fill, one outside the frame; for all, one strictly within it; rounded down to the
// form's step. `end` when none does.
using ProfileEdgeKernel = size_t (*)(const ProfileMap::Constants& lens, const ProfileEdge& edge, float fox, float foy,
                                     bool fill, size_t begin, size_t end);

struct ProfileMapForm {
    const char* isa;
    uint32_t feature;
    ProfileCompactKernel compact;
    ProfileEdgeKernel edge;
};

void profileCompactAvx2(const ProfileLines& lines, CompactRemapEntry* map, RowRange rows);
size_t profileEdgeAvx2(const ProfileMap::Constants& lens, const ProfileEdge& edge, float fox, float foy, bool fill,
                       size_t begin, size_t end);
void profileCompactAvx512(const ProfileLines& lines, CompactRemapEntry* map, RowRange rows);
size_t profileEdgeAvx512(const ProfileMap::Constants& lens, const ProfileEdge& edge, float fox, float foy, bool fill,
                         size_t begin, size_t end);

// SSE2, AVX2, AVX-512.
extern const FormList<ProfileMapForm> profileMapForms;

}  // namespace optifix
