// The vignetting gain map: one fixed-point gain per pixel from the filter's parameters
// and the frame size, and the process-wide power table it shapes the fall-off with.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/vignetting/gain_map_rows.h"
#include "framework/cpu_features.h"
#include "framework/frame_format.h"
#include "framework/numerics.h"

namespace optifix {

// Gains are fixed-point factors scaled by 256 (the kernels shift right by 8); the map
// writes this where no correction applies and saturates at vignettingMaxGain.
constexpr int32_t vignettingNeutralGain = 255;
constexpr int32_t vignettingMaxGain = 32767;

// (k / 255) to the power (m / 100) for the levels k = 0 ... 255 and the exponents in
// hundredths m = 1 ... 255: row k holds the 255 exponents in ascending order.
class VignettingPowerTable {
public:
    static constexpr int32_t levels = 256;
    static constexpr int32_t minExponent = 1;
    static constexpr int32_t maxExponent = 255;

    // The table of the policy, created and completely filled by the first caller in a
    // thread-safe one-time initialisation, read-only afterwards and freed at unload.
    template <class Math>
    static const VignettingPowerTable& instance();

    // k in 0 ... 255, m in minExponent ... maxExponent.
    float entry(int32_t k, int32_t m) const { return rows_[k][m - minExponent]; }

    // How often this process has filled the policy's table: 0 before its first use,
    // 1 ever after. Lets a test tell that it really was the first user.
    template <class Math>
    static int fillCount();

private:
    template <class Math>
    static VignettingPowerTable filled();

    std::vector<std::vector<float>> rows_;
};

// What every row of one gain map shares: the frame's geometry and the gains of the 256
// levels, worked out once for a parameter set and a frame size (prepareGainMap) so that
// the slices of one table (and the parts of a slice) need not each redo it.
struct GainMapSetup {
    int32_t width = 0, height = 0;
    float cx = 0, cy = 0, innerRadius = 0, span = 0;
    bool rowsMirror = false;  // rows i and height - i hold the same gains
    GainLevels levels;
};

// The setup of a width x height table. Its first call in a process fills the policy's
// power table, which allocates and may throw; later ones never throw.
template <class Math = BuildMath>
GainMapSetup prepareGainMap(float amountComplement, float power, float referenceLevel, float innerOffset,
                            float outerOffset, int32_t width, int32_t height);

// The gains of row i (0 ... height - 1) of the setup's table into `row` (width
// entries), the bits computeGainMapRows gives that row; never throws.
void computeGainRow(const GainMapSetup& setup, int32_t i, uint16_t* row, uint32_t cpuFeatures = getCpuFeatures());

// Writes the gains of the setup's rows `rows` and `moreRows` into `gains` (row-major, a
// whole table of width x height entries) as computeGainMap does; never throws.
void computeGainMapRows(const GainMapSetup& setup, uint16_t* gains, RowRange rows,
                        RowRange moreRows = RowRange{0, 0}, uint32_t cpuFeatures = getCpuFeatures());

// Writes the gains of a width x height frame, row-major, into `gains` (width x height
// 16-bit entries, every one written, each in 0 ... vignettingMaxGain for any inputs; 255 ...
// 32767 for parameters in the filter's ranges). A width or height below 1 writes
// nothing. `amountComplement` is 1 - Amount, `referenceLevel` the centre brightness.
// `rows` and `moreRows` limit a call to the entries of those rows (everyRow: the whole
// table), with the bits a whole-table call gives them, so that slices of one table can
// be computed on several threads. Rows i and height - i hold the same gains, and a row
// whose partner the call computes too is copied from it: slices of the table folded
// about its middle (unfoldLines) compute half their rows. The rows' form is the last of
// gainRowForms that `cpuFeatures` runs; all give the same bits.
template <class Math = BuildMath>
void computeGainMap(float amountComplement, float power, float referenceLevel, float innerOffset,
                    float outerOffset, int32_t width, int32_t height, uint16_t* gains,
                    RowRange rows = everyRow, RowRange moreRows = RowRange{0, 0},
                    uint32_t cpuFeatures = getCpuFeatures());

extern template void computeGainMap<SinglePrecisionMath>(float, float, float, float, float,
                                                               int32_t, int32_t, uint16_t*, RowRange, RowRange, uint32_t);
extern template void computeGainMap<DoublePrecisionMath>(float, float, float, float, float,
                                                               int32_t, int32_t, uint16_t*, RowRange, RowRange, uint32_t);
extern template GainMapSetup prepareGainMap<SinglePrecisionMath>(float, float, float, float, float, int32_t,
                                                                 int32_t);
extern template GainMapSetup prepareGainMap<DoublePrecisionMath>(float, float, float, float, float, int32_t,
                                                                 int32_t);

}  // namespace optifix
