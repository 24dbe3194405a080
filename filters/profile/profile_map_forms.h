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

// The output frame's edge pixels as the framing search tests them: the top and bottom
// lines' pixels by column, u - cx of every column (each standing for two pixels), then
// the left and right columns' by line, v - cy of lines 1 ... height - 2; each list
// padded to whole steps of 16 by repeating its last value.
struct ProfileEdge {
    const float* du;
    const float* dv;
    size_t columns, lines;  // the lists' lengths, padded
    float top, bottom;      // v - cy of lines 0 and height - 1
    float left, right;      // u - cx of columns 0 and width - 1
    int32_t width, height;
};

// The compact entries of `rows`.
using ProfileCompactKernel = void (*)(const ProfileLines& lines, CompactRemapEntry* map, RowRange rows);

// With fox and foy the focal lengths at the scale tested: the first place from `begin`
// (a multiple of 16) up to `end` in the edge's lists (columns, then lines after them)
// whose pixels' source points break the framing: for fill, one outside the frame; for
// all, one strictly within it; rounded down to the form's step. `end` when none does.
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
