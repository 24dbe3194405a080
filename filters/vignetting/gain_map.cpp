#include "filters/vignetting/gain_map.h"

#include <cstddef>
#include <cstring>

namespace {

int32_t clampIndex(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// The reciprocal-square-root estimate with one Newton step, times w: the distance the
// map uses instead of a square root call. The integer step is done on the unsigned
// pattern so that no input can overflow it.
float approximateDistance(float w)
{
    int32_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    const uint32_t estimateBits = 0x5F3759DFu - static_cast<uint32_t>(bits >> 1);
    float y0;
    std::memcpy(&y0, &estimateBits, sizeof y0);
    const float y1 = (1.5f - ((0.5f * w) * y0) * y0) * y0;
    return y1 * w;
}

}  // namespace

template <class Math>
VignettingPowerTable VignettingPowerTable::filled()
{
    VignettingPowerTable table;
    table.rows_.resize(levels);
    for (int32_t k = 0; k < levels; ++k) {
        std::vector<float>& row = table.rows_[k];
        row.reserve(maxExponent - minExponent + 1);
        const float base = static_cast<float>(k) / 255.0f;
        for (int32_t m = minExponent; m <= maxExponent; ++m) {
            row.push_back(Math::pow(base, static_cast<float>(m) / 100.0f));
        }
    }
    return table;
}

template <class Math>
const VignettingPowerTable& VignettingPowerTable::instance()
{
    // Filled inside the initialisation itself, so no caller ever sees a partial table.
    static const VignettingPowerTable table = filled<Math>();
    return table;
}

template const VignettingPowerTable& VignettingPowerTable::instance<Vcap::SinglePrecisionMath>();
template const VignettingPowerTable& VignettingPowerTable::instance<Vcap::DoublePrecisionMath>();

template <class Math>
void computeGainMap(float amountComplement, float power, float referenceLevel, float innerOffset,
                    float outerOffset, int32_t width, int32_t height, int32_t* gains)
{
    const float cx = static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(height) * 0.5f;
    const float halfDiagonal = Math::sqrt(cy * cy + cx * cx);
    const float innerRadius = halfDiagonal * innerOffset;
    const float span = (halfDiagonal - innerRadius) - halfDiagonal * outerOffset;
    const float fallOff = referenceLevel - amountComplement;
    const float low = amountComplement;
    const float numerator = referenceLevel * 255.0f;
    if (height < 1 || width < 1) return;

    const VignettingPowerTable& powers = VignettingPowerTable::instance<Math>();
    // The clamps keep both table indices inside the table for any input, NaN and
    // infinities included; for parameters in the filter's ranges they change nothing.
    const int32_t exponent = clampIndex(Vcap::truncToInt32(power * 100.0f),
                                        VignettingPowerTable::minExponent,
                                        VignettingPowerTable::maxExponent);

    // A pixel's gain depends on its level k alone: the 256 gains once per call, then
    // per pixel only its level.
    int32_t gainOfLevel[VignettingPowerTable::levels];
    for (int32_t k = 0; k < VignettingPowerTable::levels; ++k) {
        const float p = powers.entry(k, exponent);
        const float smooth = (p * 3.0f) * p - ((p + p) * p) * p;
        const float q = numerator / (smooth * fallOff + low);
        const int32_t g = Vcap::truncToInt32(q);
        gainOfLevel[k] = g < 0 || g > vignettingMaxGain ? vignettingMaxGain : g;
    }

    for (int32_t i = 0; i < height; ++i) {
        const float dy = static_cast<float>(i) - cy;
        const float dy2 = dy * dy;
        int32_t* row = gains + static_cast<size_t>(i) * static_cast<size_t>(width);
        for (int32_t j = 0; j < width; ++j) {
            const float dx = static_cast<float>(j) - cx;
            const float w = dx * dx + dy2;
            float t = approximateDistance(w) - innerRadius;
            if (t < 0.0f) t = 0.0f;
            float s = 1.0f - t / span;
            if (s < 0.0f) s = 0.0f;
            if (s > 1.0f) s = 1.0f;
            const int32_t level =
                clampIndex(Vcap::truncToInt32(s * 255.0f), 0, VignettingPowerTable::levels - 1);
            row[j] = gainOfLevel[level];
        }
    }
}

template void computeGainMap<Vcap::SinglePrecisionMath>(float, float, float, float, float, int32_t,
                                                        int32_t, int32_t*);
template void computeGainMap<Vcap::DoublePrecisionMath>(float, float, float, float, float, int32_t,
                                                        int32_t, int32_t*);
