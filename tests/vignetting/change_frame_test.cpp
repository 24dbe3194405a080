// Vignetting's frames after a change and the steady frames after them, through the
// filter object: the bytes of the gain kernels applied to the whole table of the
// current parameters, for a table written in place and for one streamed past the
// caches (above 8 MB), on the pool's threads.
#include <gtest/gtest.h>

#include <vector>

#include "filters/vignetting/gain_kernels.h"
#include "filters/vignetting/gain_map.h"
#include "filters/vignetting/vignetting.h"
#include "support/fake_frame.h"
#include "support/ui_language.h"
#include "support/variants.h"

using namespace optifix;
using namespace VariantValues;

namespace {

struct Case {
    const GUID* subtype;
    uint32_t fourcc;
    int32_t bytesPerPixel, width, height;
};

TEST(VignettingChangeFrames, EqualTheKernelsOnTheWholeTable)
{
    const Case cases[] = {
        {&MEDIASUBTYPE_RGB32, FOURCC_RGB4, 4, 37, 9},
        {&MEDIASUBTYPE_Y800, FOURCC_Y800, 1, 2401, 1799},   // 8.6 MB of gains, odd sides
        {&MEDIASUBTYPE_RGB24, FOURCC_RGB3, 3, 2048, 2304},  // 9.4 MB, even sides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.bytesPerPixel << " bytes");
        ScopedUiLanguage english{LANG_ENGLISH};
        Vignetting filter;
        IParameterCtrl& params = filter;
        const float amounts[] = {0.8f, 0.35f};
        uint32_t seed = 1;
        for (float amount : amounts) {
            TestVariant value = TestVariant(r4(amount));
            ASSERT_EQ(params.setParameterValue(WIDE("Amount"), value.get()), PARAM_OK);
            std::vector<uint16_t> gains(size_t(c.width) * size_t(c.height));
            computeGainMap(1.0f - amount, 1.0f, 1.0f, 0.0f, 0.0f, c.width, c.height, gains.data());
            // The change's frame, then a steady one that reads the table back.
            for (int frame = 0; frame < 2; ++frame) {
                FakeFrame src = FakeFrame::random(*c.subtype, c.width, c.height, c.bytesPerPixel, seed++);
                FakeFrame dst = FakeFrame::packed(*c.subtype, c.width, c.height, c.bytesPerPixel);
                std::vector<uint8_t> expected = dst.pixels();
                ASSERT_TRUE(filter.processFrame(src, dst));
                const int32_t stride = c.width * c.bytesPerPixel;
                applyGain(ImageDesc{c.fourcc, c.width, c.height, stride, expected.data()},
                          ImageDesc{c.fourcc, c.width, c.height, stride, src.pixels().data()}, gains.data());
                ASSERT_TRUE(dst.pixels() == expected) << "amount " << amount << ", frame " << frame;
            }
        }
        EXPECT_EQ(filter.gainMapComputations(), 2u);
    }
}

}  // namespace
