// The zoom search of the arctangent map: the largest zoom, from 5 down in hundredths, at
// which the frame's test points still map inside it.
#include <cmath>

#include "filters/distortion/map_entries.h"

namespace optifix {

template <class Math>
bool fitsFrame(float px, float py, float cx, float cy, float w, float h, float r2, float k,
               float z)
{
    float dx = px - cx;
    float dy = py - cy;
    float d2 = dy * dy + dx * dx;
    if (!(r2 > d2)) return false;
    float r = Math::sqrt(d2);
    float t = r * k;
    float f = t == 0.0f ? 1.0f : Math::atan(t) / t;
    float sx = ((f * dx) * z) + cx;
    float sy = ((f * dy) * z) + cy;
    return sx >= 0.0f && sy >= 0.0f && (w - 2.0f) > sx && (h - 2.0f) > sy;
}

template <class Math>
ArctanGeometry arctanGeometry(int32_t width, int32_t height, float s, float xOffset,
                              float yOffset)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const Extents e = extentsOf(w, h, xOffset, yOffset);
    ArctanGeometry g;
    g.cx = e.cx;
    g.cy = e.cy;
    float r = Math::sqrt(e.b * e.b + e.a * e.a) * 0.5f;
    g.r2 = r * r;
    g.k = 1.0f / ((r + r) / s);

    // From 5.0 down in steps of -0.01 to the first zoom at which both test points, a
    // frame width right of the centre, map inside the frame; 1.0 if none does.
    g.z = 5.0f;
    g.factorsTested = 0;
    const float px = w + g.cx;
    for (;;) {
        ++g.factorsTested;
        if (fitsFrame<Math>(px, 0.0f, g.cx, g.cy, w, h, g.r2, g.k, g.z) &&
            fitsFrame<Math>(px, (h - 1.0f) + g.cy, g.cx, g.cy, w, h, g.r2, g.k, g.z)) {
            break;
        }
        g.z = g.z + (-0.01f);
        if (!(g.z >= 1.0f)) {
            g.z = 1.0f;
            break;
        }
    }
    return g;
}

template ArctanGeometry arctanGeometry<SinglePrecisionMath>(int32_t, int32_t, float, float,
                                                                  float);
template ArctanGeometry arctanGeometry<DoublePrecisionMath>(int32_t, int32_t, float, float,
                                                                  float);
template bool fitsFrame<SinglePrecisionMath>(float, float, float, float, float, float,
                                                   float, float, float);
template bool fitsFrame<DoublePrecisionMath>(float, float, float, float, float, float,
                                                   float, float, float);

}  // namespace optifix
