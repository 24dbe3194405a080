// The gain map in both precision policies. Every figure pinned here (the 8 x 6 rows,
// the 640 x 480 corners and centre, the exponents) holds for both policies alike; the
// power tables themselves may differ in the last bit of an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "filters/vignetting/gain_map.h"
#include "filters/vignetting/gain_map_rows.h"
#include "framework/cpu_features.h"
#include "support/kernel_check.h"

using namespace optifix;

namespace {

using optifix::DoublePrecisionMath;
using optifix::SinglePrecisionMath;

// Checks computeGainMap, which fills a table with one integer gain per pixel, and the power tables
// behind it. The GainMap tests run once per precision policy and compare maps with a
// pixel-by-pixel reference, with pinned figures, or with properties such as a neutral centre, a
// saturated rim and a limited range. Most of them go through gainMap, which takes a Parameters and
// fixes the third argument at 1. The PowerTable tests read the tables directly.
struct Parameters {
    // One minus the amount. The gain at the rim is 255 / amountComplement: 1 changes nothing, the
    // default 0.5 gives 510, and 0 saturates.
    float amountComplement = 0.5f;
    float power = 1.0f;
    float innerOffset = 0.0f;
    float outerOffset = 0.0f;
};

// Above every gain: an entry left at it was never written.
constexpr uint16_t unwritten = 0xFFFF;

template <class Math>
std::vector<uint16_t> gainMap(const Parameters& p, int32_t width, int32_t height)
{
    std::vector<uint16_t> gains(static_cast<size_t>(width) * height, unwritten);
    computeGainMap<Math>(p.amountComplement, p.power, 1.0f, p.innerOffset, p.outerOffset, width,
                         height, gains.data());
    return gains;
}

// Exact distance of a pixel from the centre, and the half-diagonal, in double.
double distanceFromCentre(int32_t i, int32_t j, int32_t width, int32_t height)
{
    // Measured from the pixel's index, not its middle: an even frame has a pixel at distance 0,
    // and pixel (0, 0) lies farther out than the last one.
    return std::hypot(j - width * 0.5, i - height * 0.5);
}

double halfDiagonal(int32_t width, int32_t height)
{
    // Equals the distance of pixel (0, 0), the largest in the frame; 64 x 48 gives hypot(32, 24) =
    // 40.
    return std::hypot(width * 0.5, height * 0.5);
}

// An empty fixture; each TYPED_TEST is instantiated once per policy, which it sees as TypeParam.
template <class Math>
class GainMap : public testing::Test {};

using Policies = testing::Types<SinglePrecisionMath, DoublePrecisionMath>;
TYPED_TEST_SUITE(GainMap, Policies);

// The map's algorithm pixel by pixel, in its order of operations: the power from the
// table, the smooth step and the quotient for every pixel, where the map under test may
// share work between pixels.
template <class Math>
std::vector<uint16_t> gainMapPixelByPixel(const Parameters& p, int32_t width, int32_t height)
{
    const VignettingPowerTable& table = VignettingPowerTable::instance<Math>();
    const float cx = width * 0.5f, cy = height * 0.5f;
    const float R = Math::sqrt(cy * cy + cx * cx);
    const float rIn = R * p.innerOffset, span = (R - rIn) - R * p.outerOffset;
    const float d = 1.0f - p.amountComplement, low = p.amountComplement, num = 1.0f * 255.0f;
    const int32_t m = static_cast<int32_t>(p.power * 100.0f);
    std::vector<uint16_t> gains;
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            const float w = (j - cx) * (j - cx) + (i - cy) * (i - cy);
            int32_t bits;
            std::memcpy(&bits, &w, 4);
            bits = 0x5F3759DF - (bits >> 1);
            float y0;
            std::memcpy(&y0, &bits, 4);
            const float r = ((1.5f - ((0.5f * w) * y0) * y0) * y0) * w;
            const float t = std::max(r - rIn, 0.0f);
            const float s = std::min(std::max(1.0f - t / span, 0.0f), 1.0f);
            const float pw = table.entry(static_cast<int32_t>(s * 255.0f), m);
            const float S = (pw * 3.0f) * pw - ((pw + pw) * pw) * pw;
            const float q = num / (S * d + low);
            gains.push_back(static_cast<uint16_t>(q >= 32767.0f ? 32767 : static_cast<int32_t>(q)));
        }
    }
    return gains;
}

TYPED_TEST(GainMap, MatchesThePerPixelAlgorithm)
{
    // The defaults, a saturating rim (complement 0), and two narrow ramps, a tenth and a twentieth
    // of the half-diagonal wide.
    const Parameters cases[] = {
        {0.5f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.53f, 0.1f, 0.2f}, {0.25f, 1.95f, 0.3f, 0.6f}, {0.8f, 0.1f, 0.9f, 0.05f},
    };
    for (const Parameters& p : cases) {
        for (const auto& size : {std::make_pair(64, 48), std::make_pair(37, 21), std::make_pair(1, 3),
                                 std::make_pair(2, 2), std::make_pair(3, 5), std::make_pair(6, 1)}) {
            // Equality is exact: work shared between pixels must not change a single gain, not
            // even in frames of one row or one column.
            EXPECT_EQ(gainMap<TypeParam>(p, size.first, size.second),
                      gainMapPixelByPixel<TypeParam>(p, size.first, size.second))
                << "complement " << p.amountComplement << " power " << p.power << " inner " << p.innerOffset
                << " outer " << p.outerOffset << ", " << size.first << " x " << size.second;
        }
    }
}

// A slice of rows, or two at once, gets the gains a whole-table call gives those rows,
// and every other entry stays as it was: slices in either half, around the centre, at
// the edges and reaching outside the frame, and pairs of slices whose rows are partners
// (the frame folded about its middle) or are not.
TYPED_TEST(GainMap, ASliceFillsItsRowsAsTheWholeTableDoes)
{
    const Parameters p{0.25f, 0.53f, 0.1f, 0.2f};
    for (const auto& size : {std::make_pair(64, 48), std::make_pair(37, 21), std::make_pair(5, 1)}) {
        const int32_t width = size.first, h = size.second, middle = h / 2;
        const std::vector<uint16_t> whole = gainMap<TypeParam>(p, width, h);
        const RowRange none{0, 0};
        std::vector<std::pair<RowRange, RowRange>> calls = {
            {{0, 1}, none},        {{0, middle}, none},         {{middle, h}, none},  {{middle - 1, middle + 2}, none},
            {{1, h - 1}, none},    {{h - 1, h}, none},          {{-7, 2}, none},      {{h - 2, h + 50}, none},
            {everyRow, none},      {{3, 3}, none},              {{h, h + 4}, none},   {{5, 2}, none},
            {{0, 2}, {h - 3, h + 9}}, {{h - 2, h}, {1, 3}},     {{middle + 1, h}, {1, 2}}, {none, {0, h}}};
        for (int32_t k = 0; k < 3; ++k) {
            RowRange upper, lower;
            unfoldLines(h, RowRange{(middle + 1) * k / 3, (middle + 1) * (k + 1) / 3}, upper, lower);
            calls.push_back({upper, lower});
        }
        for (const auto& call : calls) {
            std::vector<uint16_t> slice(whole.size(), unwritten), expected(whole.size(), unwritten);
            computeGainMap<TypeParam>(p.amountComplement, p.power, 1.0f, p.innerOffset, p.outerOffset, width, h,
                                      slice.data(), call.first, call.second);
            for (const RowRange& rows : {call.first, call.second}) {
                const RowRange inside = rowsOf(rows, h);
                std::copy(whole.begin() + ptrdiff_t(inside.begin) * width,
                          whole.begin() + ptrdiff_t(inside.end) * width, expected.begin() + ptrdiff_t(inside.begin) * width);
            }
            EXPECT_EQ(slice, expected) << width << " x " << h << ", rows " << call.first.begin << " ... "
                                       << call.first.end << " and " << call.second.begin << " ... " << call.second.end;
        }
    }
}

TYPED_TEST(GainMap, DefaultParametersOnAnEightBySixFrame)
{
    const std::vector<uint16_t> gains = gainMap<TypeParam>(Parameters{}, 8, 6);
    const std::vector<uint16_t> row0 = {510, 481, 428, 390, 377, 390, 428, 481};
    const std::vector<uint16_t> row3 = {461, 377, 309, 268, 255, 268, 309, 377};
    const std::vector<uint16_t> row5 = {495, 428, 364, 324, 309, 324, 364, 428};
    EXPECT_EQ(std::vector<uint16_t>(gains.begin() + 0, gains.begin() + 8), row0);
    EXPECT_EQ(std::vector<uint16_t>(gains.begin() + 24, gains.begin() + 32), row3);
    EXPECT_EQ(std::vector<uint16_t>(gains.begin() + 40, gains.begin() + 48), row5);
}

TYPED_TEST(GainMap, DefaultParametersOnAVgaFrame)
{
    const std::vector<uint16_t> gains = gainMap<TypeParam>(Parameters{}, 640, 480);
    EXPECT_EQ(gains[0], 510);
    EXPECT_EQ(gains[639], 510);
    EXPECT_EQ(gains[479 * 640], 510);
    EXPECT_EQ(gains[479 * 640 + 639], 509);
    EXPECT_EQ(gains[240 * 640 + 320], 255);
}

TYPED_TEST(GainMap, CentreOfAnEvenFrameIsNeutralWhateverTheParameters)
{
    const Parameters cases[] = {
        {0.0f, 0.1f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f, 0.9f}, {0.3f, 1.95f, 0.9f, 0.05f},
        {0.1f, 0.53f, 0.2f, 0.3f}, {1.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Parameters& p : cases) {
        const std::vector<uint16_t> gains = gainMap<TypeParam>(p, 20, 14);
        EXPECT_EQ(gains[7 * 20 + 10], vignettingNeutralGain) << "complement " << p.amountComplement
                                                             << " power " << p.power;
    }
}

// With a complement of 1, d is 0 and the divisor stays 1 whatever S is, so offsets, power and
// frame size have no effect.
TYPED_TEST(GainMap, AmountZeroIsNeutralEverywhere)
{
    struct Case {
        Parameters p;
        int32_t width, height;
    };
    const Case cases[] = {
        {{1.0f, 1.0f, 0.0f, 0.0f}, 33, 17},
        {{1.0f, 0.1f, 0.5f, 0.4f}, 8, 6},
        {{1.0f, 1.95f, 0.0f, 0.9f}, 1, 1},
        {{1.0f, 0.53f, 0.9f, 0.05f}, 64, 3},
    };
    for (const Case& c : cases) {
        for (int32_t g : gainMap<TypeParam>(c.p, c.width, c.height)) ASSERT_EQ(g, vignettingNeutralGain);
    }
}

TYPED_TEST(GainMap, AmountOneSaturatesTheOuterZone)
{
    const Parameters p{0.0f, 1.0f, 0.1f, 0.2f};
    const int32_t width = 64, height = 48;
    const std::vector<uint16_t> gains = gainMap<TypeParam>(p, width, height);
    // The map's distances are estimates: stay a little clear of the zone's border.
    const double outer = halfDiagonal(width, height) * (1.0 - p.outerOffset) * 1.002;
    int saturated = 0;
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            const int32_t g = gains[i * width + j];
            if (distanceFromCentre(i, j, width, height) >= outer) {
                ASSERT_EQ(g, vignettingMaxGain) << "row " << i << " column " << j;
                ++saturated;
            }
            ASSERT_GE(g, vignettingNeutralGain);
            ASSERT_LE(g, vignettingMaxGain);
        }
    }
    EXPECT_GT(saturated, 0);
}

TYPED_TEST(GainMap, NoCorrectionWithinTheInnerRadius)
{
    const Parameters p{0.3f, 1.5f, 0.4f, 0.1f};
    const int32_t width = 64, height = 48;
    const std::vector<uint16_t> gains = gainMap<TypeParam>(p, width, height);
    const double inner = halfDiagonal(width, height) * p.innerOffset * 0.998;
    int inside = 0, corrected = 0;
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            if (distanceFromCentre(i, j, width, height) <= inner) {
                ASSERT_EQ(gains[i * width + j], vignettingNeutralGain) << "row " << i << " column " << j;
                ++inside;
            } else if (gains[i * width + j] > vignettingNeutralGain) {
                ++corrected;
            }
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_GT(corrected, 0);
}

// The exponent is trunc(Power x 100) in single precision: 0.53f x 100 is 52.99999...,
// so 0.53 shapes like 0.52 (and like 0.525, which also truncates to 52), not like 0.53.
TYPED_TEST(GainMap, PowerSelectsTheTruncatedExponent)
{
    struct Case {
        float power;
        int exponent;
        float sameExponent;  // truncates to `exponent`
        float nextExponent;  // truncates to `exponent` + 1
    };
    const Case cases[] = {
        {0.53f, 52, 0.525f, 0.535f}, {0.59f, 58, 0.585f, 0.595f}, {1.05f, 104, 1.045f, 1.055f},
        {1.06f, 105, 1.055f, 1.065f}, {1.17f, 116, 1.165f, 1.175f}, {1.18f, 117, 1.175f, 1.185f},
    };
    for (const Case& c : cases) {
        Parameters p;
        p.power = c.power;
        const std::vector<uint16_t> gains = gainMap<TypeParam>(p, 64, 48);
        p.power = c.sameExponent;
        EXPECT_EQ(gains, gainMap<TypeParam>(p, 64, 48)) << c.power << " should use exponent " << c.exponent;
        p.power = c.nextExponent;
        EXPECT_NE(gains, gainMap<TypeParam>(p, 64, 48)) << c.power << " should not use exponent " << c.exponent + 1;
    }
}

TYPED_TEST(GainMap, SizeBelowOneLeavesTheTableUntouched)
{
    const int32_t sizes[][2] = {{0, 4}, {4, 0}, {-3, 4}, {4, -1}, {0, 0}, {INT32_MIN, 2}};
    for (const auto& size : sizes) {
        std::vector<uint16_t> gains(16, 0x7777);
        computeGainMap<TypeParam>(0.5f, 1.0f, 1.0f, 0.0f, 0.0f, size[0], size[1], gains.data());
        EXPECT_EQ(gains, std::vector<uint16_t>(16, 0x7777)) << size[0] << " x " << size[1];
    }
}

// Every row form the processor runs gives the bits of the four-lane one, each forced
// through the mask of the call: rows of every width up to two thirty-two-column steps
// of computed columns and more (each tail of every form, the mirrored columns of the
// narrowest rows), ordinary and unusual floats.
TYPED_TEST(GainMap, EveryRowFormGivesTheSameGains)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float inputs[][5] = {{0.5f, 1.0f, 1.0f, 0.0f, 0.0f},  {0.25f, 0.53f, 1.0f, 0.1f, 0.2f},
                               {0.9f, 1.95f, 1.0f, 0.3f, 0.6f},  {0.5f, 1.0f, 1.0f, 0.5f, 0.5f},
                               {0.5f, 1.0f, nan, nan, 0.0f},      {0.5f, 1.0f, 1.0f, -inf, inf},
                               {0.5f, 1.0f, 1.0f, 0.0f, -1e9f}};
    int formsRun = 0;
    for (const GainRowForm& form : gainRowForms) {
        if (&form == &gainRowForms.plain()) continue;
        if (!runsOn(form, kernel_check::processorFeatures())) {
            std::printf("skipped: the processor lacks what the %s row form needs\n", form.isa);
            continue;
        }
        ++formsRun;
        for (const auto& in : inputs) {
            for (int32_t width = 1; width <= 136; ++width) {
                for (int32_t height : {1, 6, 7}) {
                    std::vector<uint16_t> byForm(size_t(width) * height, unwritten), byPlain(byForm);
                    computeGainMap<TypeParam>(in[0], in[1], in[2], in[3], in[4], width, height, byForm.data(),
                                              everyRow, RowRange{0, 0}, form.feature);
                    computeGainMap<TypeParam>(in[0], in[1], in[2], in[3], in[4], width, height, byPlain.data(),
                                              everyRow, RowRange{0, 0}, 0);
                    ASSERT_EQ(byForm, byPlain) << form.isa << ", " << width << " x " << height << ", inputs "
                                               << in[0] << " " << in[1] << " " << in[2] << " " << in[3] << " "
                                               << in[4];
                }
            }
        }
    }
    if (formsRun == 0) GTEST_SKIP() << "the processor runs no row form but the plain one";
}

// Whatever the floats, both table indices stay inside the power table (the sanitizer
// build checks the reads) and every gain is one the kernels take.
TYPED_TEST(GainMap, AnyFloatInputsKeepIndicesAndGainsInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float unusual[] = {nan, inf, -inf, -5.0f, 0.0f, 0.001f, 2.56f, 3.0f, 1e9f, -1e9f, 1.0f};
    for (float value : unusual) {
        const float inputs[][5] = {
            {0.5f, value, 1.0f, 0.0f, 0.0f}, {value, 1.0f, 1.0f, 0.0f, 0.0f},
            {0.5f, 1.0f, value, 0.0f, 0.0f}, {0.5f, 1.0f, 1.0f, value, 0.0f},
            {0.5f, 1.0f, 1.0f, 0.0f, value}, {0.5f, 1.0f, 1.0f, 0.5f, 0.5f},  // no span at all
        };
        for (const auto& in : inputs) {
            std::vector<uint16_t> gains(24 * 10, unwritten);
            computeGainMap<TypeParam>(in[0], in[1], in[2], in[3], in[4], 24, 10, gains.data());
            for (int32_t g : gains) {
                ASSERT_LE(g, vignettingMaxGain)
                    << "inputs " << in[0] << " " << in[1] << " " << in[2] << " " << in[3] << " " << in[4];
            }
        }
    }
}

// The exponent is limited to the table's 1 ... 255 hundredths. Not a number, and a
// power whose hundredths do not fit in 32 bits, truncate to INT32_MIN (as on x86) and so
// take the lowest exponent.
TYPED_TEST(GainMap, ExponentsOutsideTheTableUseItsNearestColumn)
{
    Parameters p;
    const auto withPower = [&](float power) {
        p.power = power;
        return gainMap<TypeParam>(p, 32, 24);
    };
    EXPECT_EQ(withPower(3.0f), withPower(2.555f));
    // 2e7 x 100 = 2e9 still fits in 32 bits and is limited to 255, the exponent 2.555 truncates
    // to. 1e30 does not fit and ends at exponent 1, like 0.015.
    EXPECT_EQ(withPower(2e7f), withPower(2.555f));
    EXPECT_EQ(withPower(1e30f), withPower(0.015f));
    EXPECT_EQ(withPower(std::numeric_limits<float>::infinity()), withPower(0.015f));
    EXPECT_EQ(withPower(0.001f), withPower(0.015f));
    EXPECT_EQ(withPower(-2.0f), withPower(0.015f));
    EXPECT_EQ(withPower(std::numeric_limits<float>::quiet_NaN()), withPower(0.015f));
    // The two end columns must give different maps, or the equalities above would show nothing.
    EXPECT_NE(withPower(2.555f), withPower(0.015f));
}

TEST(PowerTable, EndsOfEachRowAndTheIdentityColumn)
{
    const VignettingPowerTable& table = VignettingPowerTable::instance<SinglePrecisionMath>();
    for (int32_t m = VignettingPowerTable::minExponent; m <= VignettingPowerTable::maxExponent; ++m) {
        // Level 0 stands for 0 and level 255 for 1, which a positive exponent leaves unchanged.
        EXPECT_EQ(table.entry(0, m), 0.0f) << m;
        EXPECT_EQ(table.entry(255, m), 1.0f) << m;
    }
    for (int32_t k = 0; k < VignettingPowerTable::levels; ++k) {
        // Exponent 100 is a power of 1, so the entry must be the level's own fraction, exact to
        // the bit.
        EXPECT_EQ(table.entry(k, 100), static_cast<float>(k) / 255.0f) << k;
    }
}

// The 32-bit build's table may differ from the 64-bit build's, but only in the last bit.
TEST(PowerTable, PoliciesDifferAtMostInTheLastBit)
{
    const VignettingPowerTable& single = VignettingPowerTable::instance<SinglePrecisionMath>();
    const VignettingPowerTable& dbl = VignettingPowerTable::instance<DoublePrecisionMath>();
    for (int32_t k = 0; k < VignettingPowerTable::levels; ++k) {
        for (int32_t m = VignettingPowerTable::minExponent; m <= VignettingPowerTable::maxExponent; ++m) {
            const float a = single.entry(k, m), b = dbl.entry(k, m);
            // One step from a towards b must land on b, so the two are equal or neighbouring
            // floats, whichever is larger.
            ASSERT_TRUE(a == b || std::nextafter(a, b) == b) << "k " << k << " m " << m << ": " << a << " vs " << b;
        }
    }
}

}  // namespace
