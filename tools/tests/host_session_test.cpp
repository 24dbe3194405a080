// The host session against the plug-in file of this build: the filters by kind, typed
// values, the state text, and frames of every format through strides the host's
// buffers do not have.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/host_session.h"

using namespace optifix::host;

namespace {

const Plugin& plugin()
{
    static const Plugin loaded(OPTIFIX_PLUGIN);
    return loaded;
}

}  // namespace

TEST(HostSession, FiltersByKindAndTypedValues)
{
    for (FilterKind kind : {FilterKind::Distortion, FilterKind::Vignetting}) {
        Filter filter = plugin().create(kind);
        EXPECT_EQ(filter.kind(), kind);
        EXPECT_EQ(filter.displayName(), plugin().displayName(kind));
        ASSERT_EQ(filter.parameters().size(), kind == FilterKind::Distortion ? 4u : 5u);
        // Each value comes back in its parameter's own type.
        for (const Parameter& p : filter.parameters()) EXPECT_EQ(filter.get(p)->vt, variantType(p.kind));
        EXPECT_EQ(filter.release(), 0u);
    }
    EXPECT_THROW(plugin().create(WIDE("Lens")), SessionError);

    Filter distortion = plugin().create(WIDE("PERSPECTIVE distortion"));
    EXPECT_EQ(distortion.kind(), FilterKind::Distortion);
    const Parameter* strength = distortion.find(WIDE("strength"));
    ASSERT_NE(strength, nullptr);
    distortion.set(*strength, *Variant(int32_t(-20)));
    EXPECT_EQ(distortion.get(*strength), Variant(int32_t(-20)));
    EXPECT_EQ(distortion.trySet(*strength, *Variant(WideString(WIDE("many")))), HOST_PARAM_BAD_TYPE);
    EXPECT_THROW(distortion.set(*strength, *Variant(WideString(WIDE("many")))), SessionError);

    // The state text restores into a new filter.
    const WideString state = distortion.saveState();
    Filter copy = plugin().create(FilterKind::Distortion);
    copy.loadState(state);
    EXPECT_EQ(copy.get(*copy.find(WIDE("Strength"))), Variant(int32_t(-20)));
}

TEST(HostSession, FramesOfEveryFormatThroughAnyStride)
{
    Filter filter = plugin().create(FilterKind::Distortion);
    filter.set(*filter.find(WIDE("Strength")), *Variant(int32_t(40)));
    const int32_t width = 37, height = 23;
    for (PixelFormat format : {PixelFormat::Y800, PixelFormat::Y16, PixelFormat::RGB24, PixelFormat::RGB32}) {
        ASSERT_TRUE(filter.accepts(format, width, height));
        const size_t row = size_t(width) * size_t(bytesPerPixel(format));
        std::vector<uint8_t> packed(row * height), expected(packed.size());
        for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i * 31 + i / row);
        filter.process(format, width, height, packed.data(), expected.data());

        // Rows 5 bytes apart more than packed in the source, 9 in the destination,
        // whose gaps the frame must leave as they were.
        const size_t sourceStride = row + 5, destinationStride = row + 9;
        std::vector<uint8_t> source(sourceStride * height, 0xEE), destination(destinationStride * height, 0x5A);
        for (int32_t y = 0; y < height; ++y) std::memcpy(&source[y * sourceStride], &packed[y * row], row);
        filter.process(format, width, height, source.data(), sourceStride, destination.data(), destinationStride);
        for (int32_t y = 0; y < height; ++y) {
            EXPECT_EQ(0, std::memcmp(&destination[y * destinationStride], &expected[y * row], row)) << y;
            for (size_t x = row; x < destinationStride; ++x) EXPECT_EQ(destination[y * destinationStride + x], 0x5A);
        }
        EXPECT_THROW(filter.process(format, width, height, source.data(), row - 1, destination.data(), row),
                     SessionError);
    }
}

TEST(HostSession, LanguageCodes)
{
    struct {
        const char* name;
        const char* code;
    } cases[] = {{"de", "de"}, {"ja_JP.UTF-8", "ja"}, {"ru_RU", "ru"}, {"fr.UTF-8", "fr"}, {"en@euro", "en"},
                 {"DE", ""},   {"german", ""},       {"xx", ""},       {"de_", ""},        {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(languageCode(c.name), c.code) << c.name;
}
