// The elements in a GstHarness, against the plug-in's own output for the same frames
// through the host calls: every format at a size with packed rows and one with padded
// rows, passthrough, changes between and during buffers, size changes, and the state
// properties with their errors on the bus.
#include "gst/plugin_filter.h"  // before GLib: see optifix_elements.cpp

#include <gst/check/gstharness.h>
#include <gst/controller/controller.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gst/optifix_elements.h"

namespace optifix::gst {
namespace {

// The file is opened on the first call and kept in a function-local static, so the Reference
// objects share one loaded plug-in. It is named by OPTIFIX_PLUGIN_FILE, the variable the
// registered elements go by too, which puts the same plug-in on both sides of each comparison.
const PluginFile& plugin()
{
    static std::unique_ptr<PluginFile> file = [] {
        std::string error;
        auto opened = PluginFile::open(g_getenv("OPTIFIX_PLUGIN_FILE"), error);
        if (!opened) ADD_FAILURE() << error;
        return opened;
    }();
    return *file;
}

// Decides how the last byte of a pixel is judged: sameBytes skips a Padding byte,
// Reference::output copies an Alpha byte from the input, and None means that the format has no
// such byte.
enum class FourthByte { None, Padding, Alpha };

struct FormatCase {
    const char* caps;
    // Channel order is lost here: RGB and BGR both map to RGB24, and the four 32-bit layouts to
    // RGB32, so the expected bytes do not depend on which end red is at.
    PixelFormat plugin;
    int32_t bytesPerPixel;
    FourthByte fourth;
};

// Tests pick entries by position (0 GRAY8, 3 BGR, 5 BGRx, 6 RGBA), so a new format belongs at the
// end; inserting one earlier would silently change what those tests cover.
const FormatCase formatCases[] = {
    {"GRAY8", PixelFormat::Y800, 1, FourthByte::None},    {"GRAY16_LE", PixelFormat::Y16, 2, FourthByte::None},
    {"RGB", PixelFormat::RGB24, 3, FourthByte::None},     {"BGR", PixelFormat::RGB24, 3, FourthByte::None},
    {"RGBx", PixelFormat::RGB32, 4, FourthByte::Padding}, {"BGRx", PixelFormat::RGB32, 4, FourthByte::Padding},
    {"RGBA", PixelFormat::RGB32, 4, FourthByte::Alpha},   {"BGRA", PixelFormat::RGB32, 4, FourthByte::Alpha},
};

// A property setting, the same on the element and, by parameter index, on the
// reference filter.
struct Setting {
    const char* property;
    // Position in Filter::parameters(), counted from 0. It must name the same parameter as
    // `property`, or element and reference are set differently and the frames disagree.
    size_t index;
    // Held as a double for all kinds and converted where it is used: 46 becomes the integer 46,
    // the float 46.0 and the boolean true.
    double value;
};

// Name and kind must belong together: the harness makes its element from the name, while Reference
// creates its filter from the kind.
struct ElementCase {
    const char* name;
    FilterKind kind;
    std::vector<Setting> settings;
};

const ElementCase distortion{"optifixdistortion", FilterKind::Distortion, {{"strength", 1, 46}, {"x-offset", 2, 0.125}}};
const ElementCase vignetting{"optifixvignetting",
                             FilterKind::Vignetting,
                             {{"amount", 1, 0.75}, {"power", 2, 1.5}, {"inner-offset", 3, 0.1}}};
// Rows 9 and 10 (K1, K2) are shown by the dialog, row 6 (Focal) is not.
const ElementCase profile{"optifixprofile",
                          FilterKind::Profile,
                          {{"k1", 9, -0.2}, {"k2", 10, 0.05}, {"focal", 6, 1.3}, {"x-offset", 4, 0.02}}};

// A frame of rows packed, with edges, gradients and noise in every byte, the fourth
// byte of RGB32 pixels included.
std::vector<uint8_t> testFrame(int32_t width, int32_t height, int32_t bytesPerPixel, uint32_t seed)
{
    // The size is computed in size_t from the start, so the product is not limited to the range of
    // int32_t.
    std::vector<uint8_t> frame(size_t(width) * size_t(height) * size_t(bytesPerPixel));
    // The frame depends on nothing but the size and the seed, so a failure can be reproduced. The
    // unsigned arithmetic may wrap, which is well defined.
    uint32_t noise = seed * 2654435761u + 1;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width * bytesPerPixel; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // A checkerboard of 16-pixel squares: pixel 20 of row 0 gives (1 + 0) % 2 = 1 and so
            // 160, pixel 20 of row 20 gives (1 + 1) % 2 = 0 and so 40. Dividing x by the pixel
            // size keeps all bytes of a pixel in the same square.
            const int grid = ((x / bytesPerPixel) / 16 + y / 16) % 2 ? 160 : 40;
            // The sum stays within a byte: at most 160 + 63 from the gradient + 15 from the top
            // four noise bits = 238, at least 40. Raising one of the terms could make the cast
            // wrap and blur the edges.
            frame[size_t(y) * size_t(width * bytesPerPixel) + size_t(x)] =
                uint8_t(grid + (x * 3 + y) % 64 + int(noise >> 28));
        }
    return frame;
}

// The plug-in's output for frames through one filter object of the element's kind with
// those settings, with the alpha of RGBA and BGRA pixels taken from the input as the
// elements and the tool do. A filter's output depends on the sizes it saw before (its
// maps keep the weights of entries a later size leaves outside), so a stream is
// compared with one reference object that sees the same frames.
class Reference {
public:
    // Creates the filter and applies the settings in their order through the plug-in's parameter
    // table, without going through GObject properties.
    Reference(const ElementCase& element, const std::vector<Setting>& settings)
        : filter_(plugin().create(element.kind))
    {
        for (const Setting& s : settings) {
            Value v;
            // The kind comes from the filter's own parameter list, so the Setting need not state
            // it. All three value members are filled below, and the kind says which of them
            // counts.
            v.kind = filter_->parameters()[s.index].kind;
            v.integer = int32_t(s.value);
            v.real = float(s.value);
            v.boolean = s.value != 0;
            // 0 is HOST_PARAM_OK; any other answer means that the reference does not have the
            // setting the test compares against.
            EXPECT_EQ(filter_->set(s.index, v), 0);
        }
    }

    // Takes and returns packed rows. The same filter object serves successive calls, so the order
    // of the calls is part of the result and must match the order of the element's buffers.
    std::vector<uint8_t> output(const FormatCase& format, int32_t width, int32_t height,
                                const std::vector<uint8_t>& input)
    {
        std::vector<uint8_t> output(input.size());
        std::string error;
        EXPECT_TRUE(filter_->process(format.plugin, width, height, input.data(), output.data(), error)) << error;
        // Alpha sits at bytes 3, 7, 11 and so on, which holds because the rows are packed and each
        // pixel takes four bytes.
        if (format.fourth == FourthByte::Alpha)
            for (size_t i = 3; i < output.size(); i += 4) output[i] = input[i];
        return output;
    }

private:
    std::unique_ptr<Filter> filter_;
};

// Builds a new filter for each call, so the result carries no history. It suits streams of one
// size; where the size changes, one Reference has to be kept for the whole stream.
std::vector<uint8_t> expectedFrame(const ElementCase& element, const std::vector<Setting>& settings,
                                   const FormatCase& format, int32_t width, int32_t height,
                                   const std::vector<uint8_t>& input)
{
    return Reference(element, settings).output(format, width, height, input);
}

// Sets each property with a GValue of the type the element declares, so one double serves gint,
// gboolean and gfloat properties. Whatever is neither int nor boolean is taken for a float, so a
// property of another type needs its own branch first.
void apply(GstElement* element, const std::vector<Setting>& settings)
{
    for (const Setting& s : settings) {
        GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(element), s.property);
        // In a helper a fatal assertion leaves just the helper: the test is marked as failed, but
        // the caller carries on with the remaining settings unapplied.
        ASSERT_NE(property, nullptr) << s.property;
        GValue value = G_VALUE_INIT;
        g_value_init(&value, property->value_type);
        if (property->value_type == G_TYPE_INT)
            g_value_set_int(&value, gint(s.value));
        else if (property->value_type == G_TYPE_BOOLEAN)
            g_value_set_boolean(&value, s.value != 0);
        else
            g_value_set_float(&value, gfloat(s.value));
        g_object_set_property(G_OBJECT(element), s.property, &value);
        g_value_unset(&value);
    }
}

// For BGRx at 640x480 this gives video/x-raw,format=BGRx,width=640,height=480,framerate=30/1.
std::string capsText(const FormatCase& format, int32_t width, int32_t height)
{
    return std::string("video/x-raw,format=") + format.caps + ",width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=30/1";
}

// A buffer as GStreamer lays the frame out by default (rows padded to 4 bytes).
GstBuffer* videoBuffer(const FormatCase& format, int32_t width, int32_t height, const std::vector<uint8_t>& packed)
{
    // The video info supplies the default stride and size: an RGB row of 385 pixels has 1155 bytes
    // and takes 1156, while a BGRx row has 1540 and needs no padding. `packed` must hold height
    // rows of width * bytesPerPixel bytes.
    GstVideoInfo info;
    gst_video_info_set_format(&info, gst_video_format_from_string(format.caps), guint(width), guint(height));
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // Gives the row padding a known value before the pixels are copied in, so that padding taken
    // for pixels would show in the output.
    std::memset(map.data, 0xEE, map.size);
    const size_t row = size_t(width) * size_t(format.bytesPerPixel);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(map.data + size_t(y) * size_t(info.stride[0]), packed.data() + size_t(y) * row, row);
    gst_buffer_unmap(buffer, &map);
    // The caller owns the buffer; passing it to Harness::run gives that reference away.
    return buffer;
}

// The frame of a buffer, rows packed, read through its video meta where it has one.
std::vector<uint8_t> packedFrame(GstBuffer* buffer, const FormatCase& format, int32_t width, int32_t height,
                                 int* stride = nullptr)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, gst_video_format_from_string(format.caps), guint(width), guint(height));
    GstVideoFrame frame;
    std::vector<uint8_t> packed;
    // Mapping as a video frame takes the stride from the buffer's meta when there is one and from
    // the info otherwise. On failure the empty vector goes back, which sameBytes reports as a size
    // mismatch, and `stride` keeps the caller's value.
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return packed;
    const size_t row = size_t(width) * size_t(format.bytesPerPixel);
    packed.resize(row * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(packed.data() + size_t(y) * row,
                    static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                        size_t(y) * size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)),
                    row);
    if (stride) *stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    gst_video_frame_unmap(&frame);
    return packed;
}

// First differing byte, for a readable failure. Padding bytes hold no data: the
// plug-in leaves a few of them unwritten, so they are not compared.
testing::AssertionResult sameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                   const FormatCase& format)
{
    // Comes first because the loop below indexes both vectors by the size of `actual`; it also
    // catches the empty frame of a failed mapping.
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
    // In RGBx and BGRx alike the unused byte is the last of the four, so i % 4 == 3 finds it:
    // bytes 3, 7, 11. That relies on packed rows.
    const bool padding = format.fourth == FourthByte::Padding;
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i] && !(padding && i % 4 == 3))
            return testing::AssertionFailure() << "byte " << i << " is " << int(actual[i]) << ", expected "
                                               << int(expected[i]);
    return testing::AssertionSuccess();
}

// Owns the GstHarness and tears it down at the end of the scope, also when a fatal assertion
// leaves the test early.
struct Harness {
    GstHarness* h;
    explicit Harness(const char* element) : h(gst_harness_new(element)) {}
    ~Harness() { gst_harness_teardown(h); }
    GstElement* element() const { return h->element; }
    // Takes over the caller's reference to the input and returns a reference the caller must
    // release. A test that still needs the input afterwards passes an extra reference.
    GstBuffer* run(GstBuffer* input) { return gst_harness_push_and_pull(h, input); }
};

// ---- Every format, packed and padded rows ---------------------------------------------

struct FrameCase {
    // Points at one of the namespace-scope constants, which outlive the tests; a pointer to a
    // temporary would dangle by the time the case runs.
    const ElementCase* element;
    FormatCase format;
    int32_t width, height;
    bool downstreamVideoMeta;
};

class Frames : public testing::TestWithParam<FrameCase> {};

TEST_P(Frames, EqualThePlugInsOutputThroughTheHostCalls)
{
    const FrameCase& c = GetParam();
    Harness harness(c.element->name);
    // Set up before the caps, so that the offer of video meta is in place when the element asks
    // downstream how to allocate its output.
    if (c.downstreamVideoMeta) gst_harness_add_propose_allocation_meta(harness.h, GST_VIDEO_META_API_TYPE, nullptr);
    gst_harness_set_src_caps_str(harness.h, capsText(c.format, c.width, c.height).c_str());
    apply(harness.element(), c.element->settings);

    // The second frame meets an element that has already processed one, while its expected frame
    // comes from a new filter, so leftovers of the first frame would show as a difference.
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        const std::vector<uint8_t> input = testFrame(c.width, c.height, c.format.bytesPerPixel, seed);
        GstBuffer* in = videoBuffer(c.format, c.width, c.height, input);
        GstBuffer* out = harness.run(in);
        ASSERT_NE(out, nullptr);
        int stride = 0;
        EXPECT_TRUE(sameBytes(packedFrame(out, c.format, c.width, c.height, &stride),
                              expectedFrame(*c.element, c.element->settings, c.format, c.width, c.height, input),
                              c.format))
            << "frame " << seed;
        // Where downstream reads the video meta, the plug-in writes packed rows straight
        // into the output buffer.
        if (c.downstreamVideoMeta) {
            // For RGB at a width of 385 this is 1155, where the default layout would have 1156.
            EXPECT_EQ(stride, c.width * c.format.bytesPerPixel);
        }
        gst_buffer_unref(out);
    }
}

// Three elements, eight formats and three layouts give 72 cases.
std::vector<FrameCase> frameCases()
{
    std::vector<FrameCase> cases;
    for (const ElementCase* element : {&distortion, &vignetting, &profile})
        for (const FormatCase& format : formatCases) {
            // At 640 pixels the rows of all eight formats are multiples of four bytes (640, 1280,
            // 1920 or 2560), so the default layout is already packed.
            cases.push_back({element, format, 640, 480, false});
            // At 385 pixels the 8-, 16- and 24-bit rows are padded: 385 to 388, 770 to 772 and
            // 1155 to 1156. The 32-bit formats stay packed at 1540.
            cases.push_back({element, format, 385, 289, false});
            cases.push_back({element, format, 385, 289, true});
        }
    return cases;
}

// Test names must be unique and may hold just letters, digits and underscores. The suffix tells
// the two 385x289 cases apart, as in optifixprofile_GRAY16_LE_385x289_videometa.
std::string frameCaseName(const testing::TestParamInfo<FrameCase>& info)
{
    const FrameCase& c = info.param;
    return std::string(c.element->name) + "_" + c.format.caps + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height) + (c.downstreamVideoMeta ? "_videometa" : "");
}

INSTANTIATE_TEST_SUITE_P(Element, Frames, testing::ValuesIn(frameCases()), frameCaseName);

// ---- Passthrough, changes between buffers, size changes -------------------------------

const FormatCase& bgrx = formatCases[5];

TEST(Element, DisabledPushesTheInputBufferItselfAndResumesOnEnable)
{
    for (const ElementCase* element : {&distortion, &vignetting}) {
        Harness harness(element->name);
        gst_harness_set_src_caps_str(harness.h, capsText(bgrx, 320, 240).c_str());
        apply(harness.element(), element->settings);
        g_object_set(harness.element(), "enable", FALSE, nullptr);
        const std::vector<uint8_t> input = testFrame(320, 240, 4, 7);

        GstBuffer* in = videoBuffer(bgrx, 320, 240, input);
        // The extra reference keeps `in` alive across the push, so comparing the pointers
        // afterwards means something.
        GstBuffer* out = harness.run(gst_buffer_ref(in));
        EXPECT_EQ(out, in) << element->name;
        gst_buffer_unref(out);
        gst_buffer_unref(in);

        // Enabled again without new caps: processing has to resume on the format negotiated
        // before.
        g_object_set(harness.element(), "enable", TRUE, nullptr);
        in = videoBuffer(bgrx, 320, 240, input);
        out = harness.run(gst_buffer_ref(in));
        // The test still holds `in`, so a newly allocated output cannot have its address by
        // chance.
        EXPECT_NE(out, in) << element->name;
        EXPECT_TRUE(sameBytes(packedFrame(out, bgrx, 320, 240),
                              expectedFrame(*element, element->settings, bgrx, 320, 240, input), bgrx));
        gst_buffer_unref(out);
        gst_buffer_unref(in);
    }
}

TEST(Element, APropertyChangeBetweenBuffersReachesTheNextBuffer)
{
    const FormatCase& bgr = formatCases[3];
    Harness harness("optifixdistortion");
    gst_harness_set_src_caps_str(harness.h, capsText(bgr, 385, 289).c_str());
    const std::vector<uint8_t> input = testFrame(385, 289, 3, 3);
    // The last two steps change the strength alone, with the offset left at 0.5. Each step is
    // compared with a new filter, so nothing of an earlier setting may linger in the element.
    const struct {
        double strength, yOffset;
    } changes[] = {{20, 0}, {-30, -0.2}, {128, 0.5}, {0, 0.5}};
    for (const auto& change : changes) {
        const std::vector<Setting> settings = {{"strength", 1, change.strength}, {"y-offset", 3, change.yOffset}};
        apply(harness.element(), settings);
        GstBuffer* out = harness.run(videoBuffer(bgr, 385, 289, input));
        EXPECT_TRUE(
            sameBytes(packedFrame(out, bgr, 385, 289), expectedFrame(distortion, settings, bgr, 385, 289, input), bgr))
            << "strength " << change.strength;
        gst_buffer_unref(out);
    }
}

TEST(Element, AControlledPropertyFollowsTheBuffersTimestamps)
{
    const FormatCase& gray = formatCases[0];
    Harness harness("optifixdistortion");
    gst_harness_set_src_caps_str(harness.h, capsText(gray, 320, 240).c_str());
    // Absolute values: the control source's values are the property's own.
    GstControlSource* source = gst_trigger_control_source_new();
    // A trigger control source has values at its set times, with no interpolation between them, so
    // the buffers below carry exactly the timestamps 0 and one second.
    GstTimedValueControlSource* values = GST_TIMED_VALUE_CONTROL_SOURCE(source);
    gst_timed_value_control_source_set(values, 0, 20);
    gst_timed_value_control_source_set(values, GST_SECOND, -30);
    // The element takes over the binding, while the test keeps its own reference to the source and
    // releases it at the end.
    gst_object_add_control_binding(GST_OBJECT(harness.element()),
                                   gst_direct_control_binding_new_absolute(GST_OBJECT(harness.element()), "strength",
                                                                           source));
    const std::vector<uint8_t> input = testFrame(320, 240, 1, 5);
    const struct {
        GstClockTime at;
        double strength;
    } points[] = {{0, 20}, {GST_SECOND, -30}};
    for (const auto& point : points) {
        const GstClockTime at = point.at;
        const std::vector<Setting> settings = {{"strength", 1, point.strength}};
        GstBuffer* in = videoBuffer(gray, 320, 240, input);
        // The timestamp has to be on the buffer before the push, since it selects the strength: 20
        // at 0, -30 at one second.
        GST_BUFFER_PTS(in) = at;
        GstBuffer* out = harness.run(in);
        EXPECT_TRUE(sameBytes(packedFrame(out, gray, 320, 240),
                              expectedFrame(distortion, settings, gray, 320, 240, input), gray))
            << "strength " << point.strength;
        gst_buffer_unref(out);
    }
    gst_object_unref(source);
}

TEST(Element, ASizeChangeMidStreamRenegotiates)
{
    for (const ElementCase* element : {&distortion, &vignetting}) {
        Harness harness(element->name);
        apply(harness.element(), element->settings);
        // Lives as long as the harness and sees the same three frames in the same order;
        // expectedFrame would start from a filter without that history.
        Reference reference(*element, element->settings);
        // The size first grows and then shrinks below the first one, so both directions are
        // covered on one element.
        for (auto [width, height] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{385, 289}}) {
            gst_harness_set_src_caps_str(harness.h, capsText(bgrx, width, height).c_str());
            const std::vector<uint8_t> input = testFrame(width, height, 4, uint32_t(width));
            GstBuffer* out = harness.run(videoBuffer(bgrx, width, height, input));
            ASSERT_NE(out, nullptr);
            EXPECT_TRUE(
                sameBytes(packedFrame(out, bgrx, width, height), reference.output(bgrx, width, height, input), bgrx))
                << element->name << " " << width << "x" << height;
            // These are the caps that arrived downstream, so the check shows that the new size was
            // announced as well as the pixels being right.
            GstCaps* caps = gst_pad_get_current_caps(harness.h->sinkpad);
            GstVideoInfo info;
            ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
            EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), width);
            EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), height);
            gst_caps_unref(caps);
            gst_buffer_unref(out);
        }
    }
}

// ---- State ------------------------------------------------------------------------------

std::string stateOf(GstElement* element)
{
    // GObject hands out a copy of the string, which the caller frees. A null state becomes an
    // empty string.
    gchar* text = nullptr;
    g_object_get(element, "state", &text, nullptr);
    std::string state = text ? text : "";
    g_free(text);
    return state;
}

std::string writeFile(const std::string& name, const std::string& contents)
{
    // The process id keeps test programs running side by side apart. Within one run the same name
    // gives the same path, so the file is overwritten.
    const std::string path = std::string(g_get_tmp_dir()) + "/optifix-gst-" + std::to_string(getpid()) + "-" + name;
    // The temporary stream is destroyed at the end of this statement, so the contents are flushed
    // and the file closed before the path is returned. Binary mode leaves CR LF as given.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

TEST(State, RoundTripsThroughStateAndStateFile)
{
    for (const ElementCase* element : {&distortion, &vignetting}) {
        GstElement* source = gst_element_factory_make(element->name, nullptr);
        apply(source, element->settings);
        g_object_set(source, "enable", FALSE, nullptr);
        const std::string saved = stateOf(source);
        gst_object_unref(source);
        // A record is three lines: name, kind keyword and value. Finding the disabled state here
        // shows that the later comparisons carry a changed Enable along.
        ASSERT_NE(saved.find("Enable\nBOOL\n0\n"), std::string::npos) << saved;

        GstElement* byText = gst_element_factory_make(element->name, nullptr);
        g_object_set(byText, "state", saved.c_str(), nullptr);
        EXPECT_EQ(stateOf(byText), saved) << element->name;
        // Starts as the opposite of what is expected, so a read that wrote nothing would fail the
        // check.
        gboolean enable = TRUE;
        g_object_get(byText, "enable", &enable, nullptr);
        EXPECT_FALSE(enable);
        gst_object_unref(byText);

        // A file written on Windows, with CR LF line ends, loads all the same.
        std::string crlf;
        for (char c : saved) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (const std::string& contents : {saved, crlf}) {
            const std::string path = writeFile("state.txt", contents);
            GstElement* byFile = gst_element_factory_make(element->name, nullptr);
            g_object_set(byFile, "state-file", path.c_str(), nullptr);
            // Compared with the LF text for both files, so carriage returns must not survive into
            // the state that is read back.
            EXPECT_EQ(stateOf(byFile), saved) << element->name;
            gchar* named = nullptr;
            g_object_get(byFile, "state-file", &named, nullptr);
            EXPECT_STREQ(named, path.c_str());
            g_free(named);
            gst_object_unref(byFile);
            std::remove(path.c_str());
        }
    }
}

TEST(State, StrengthReadBackFromTheFilterAfterAStateText)
{
    GstElement* element = gst_element_factory_make("optifixdistortion", nullptr);
    // Names just two of the parameters, so a state text need not be complete to be applied.
    g_object_set(element, "state", "Strength\nLONG\n-12\nXOffset\nFLOAT\n0.25\n", nullptr);
    gint strength = 0;
    gfloat offset = 0;
    g_object_get(element, "strength", &strength, "x-offset", &offset, nullptr);
    EXPECT_EQ(strength, -12);
    EXPECT_FLOAT_EQ(offset, 0.25f);
    gst_object_unref(element);
}

std::string errorOn(GstBus* bus)
{
    // Does not wait: the error has to be on the bus already. Other messages ahead of it are
    // dropped, and the error is consumed, so a second call cannot find the same one again.
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!message) return std::string();
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error->message;
    g_error_free(error);
    gst_message_unref(message);
    return text;
}

TEST(State, AnUnusableStateFileIsAnErrorOnTheBus)
{
    // Well formed as a record, but its name is no parameter of the filter, so the file can be read
    // and still has nothing to apply.
    const std::string foreign = writeFile("foreign.txt", "Helligkeit\nFLOAT\n0.5\n");
    const std::string missing = std::string(g_get_tmp_dir()) + "/optifix-gst-no-such-state.txt";
    struct Case {
        std::string path;
        const char* says;
    };
    for (const Case& c : {Case{missing, "cannot read the state file"}, Case{foreign, "applies nothing"}}) {
        // In a pipeline already: the error is posted at once.
        GstElement* element = gst_element_factory_make("optifixdistortion", nullptr);
        GstBus* bus = gst_bus_new();
        gst_element_set_bus(element, bus);
        g_object_set(element, "state-file", c.path.c_str(), nullptr);
        EXPECT_NE(errorOn(bus).find(c.says), std::string::npos) << c.path;

        // Set before it has a bus (as gst-launch-1.0 does): the start of the stream
        // posts it and fails.
        GstElement* early = gst_element_factory_make("optifixdistortion", nullptr);
        g_object_set(early, "state-file", c.path.c_str(), nullptr);
        // Both elements share the bus. The first one's error was popped above, so what is found
        // after the state change comes from this element.
        gst_element_set_bus(early, bus);
        EXPECT_EQ(gst_element_set_state(early, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
        EXPECT_NE(errorOn(bus).find(c.says), std::string::npos) << c.path;
        // GStreamer wants an element back in the NULL state before its last reference goes, also
        // after a failed state change.
        gst_element_set_state(early, GST_STATE_NULL);

        gst_object_unref(early);
        gst_object_unref(element);
        gst_object_unref(bus);
    }
    std::remove(foreign.c_str());
}

// ---- Stress: properties from another thread while buffers flow ----------------------

TEST(Stress, EveryOutputIsOneOfTheExpectedFramesWhilePropertiesChange)
{
    const FormatCase& format = formatCases[6];  // RGBA: the alpha restored as well
    const int32_t width = 161, height = 97;
    const std::vector<uint8_t> input = testFrame(width, height, 4, 11);
    // RGBA lets whole frames be compared with ==: its alpha comes from the input, so no byte is
    // undefined. With RGBx or BGRx the unwritten padding bytes could differ between runs.
    const std::vector<uint8_t> at20 = expectedFrame(distortion, {{"strength", 1, 20}}, format, width, height, input);
    const std::vector<uint8_t> atMinus30 =
        expectedFrame(distortion, {{"strength", 1, -30}}, format, width, height, input);

    Harness harness("optifixdistortion");
    gst_harness_set_src_caps_str(harness.h, capsText(format, width, height).c_str());
    g_object_set(harness.element(), "strength", 20, nullptr);

    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    std::thread writer([&] {
        // Runs until the main loop is done and for at least 5000 rounds, whichever takes longer,
        // so a fast main loop does not cut the property calls short.
        for (int i = 0; !done.load() || i < 5000; ++i) {
            // One cycle goes through all the states: strength -30, disabled, enabled at -30, then
            // back to 20 by a state text, then a read. A buffer may fall into any of them.
            switch (i % 5) {
            case 0: g_object_set(harness.element(), "strength", -30, nullptr); break;
            case 1: g_object_set(harness.element(), "enable", FALSE, nullptr); break;
            case 2: g_object_set(harness.element(), "enable", TRUE, nullptr); break;
            case 3: g_object_set(harness.element(), "state", "Strength\nLONG\n20\n", nullptr); break;
            default: {
                gint strength = 0;
                g_object_get(harness.element(), "strength", &strength, nullptr);
                EXPECT_TRUE(strength == 20 || strength == -30) << strength;
            }
            }
            changes.fetch_add(1);
        }
    });
    int seen20 = 0, seenMinus30 = 0, seenInput = 0;
    for (int i = 0; i < 1000; ++i) {
        GstBuffer* out = harness.run(videoBuffer(format, width, height, input));
        ASSERT_NE(out, nullptr);
        const std::vector<uint8_t> frame = packedFrame(out, format, width, height);
        gst_buffer_unref(out);
        // A frame computed with half-changed settings would match none of the three and end in the
        // failure branch.
        if (frame == at20)
            ++seen20;
        else if (frame == atMinus30)
            ++seenMinus30;
        else if (frame == input)
            ++seenInput;
        else
            ADD_FAILURE() << "buffer " << i << " is none of the expected frames";
    }
    // The writer uses the harness by reference, so it must be stopped and joined before the
    // harness is torn down at the end of the test.
    done = true;
    writer.join();
    EXPECT_GE(changes.load(), 5000);
    EXPECT_EQ(seen20 + seenMinus30 + seenInput, 1000);
    // The split depends on thread timing, so it is printed for the reader and not checked.
    std::printf("outputs at strength 20: %d, at -30: %d, passed through: %d; %d property calls\n", seen20,
                seenMinus30, seenInput, changes.load());
}

// ---- Registration -----------------------------------------------------------------------

TEST(Registration, ElementsNamedAndClassedTheSameInEveryLanguage)
{
    for (const char* name : {"optifixdistortion", "optifixvignetting", "optifixprofile"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        ASSERT_NE(factory, nullptr) << name;
        // The class is compared as a fixed string, so a translated one would fail here.
        EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS), "Filter/Effect/Video");
        gst_object_unref(factory);
    }
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "optifix");
    ASSERT_NE(plugin, nullptr);
    // Must agree with the licence and the plug-in name that main passes to
    // gst_plugin_register_static.
    EXPECT_STREQ(gst_plugin_get_license(plugin), "MIT/X11");
    gst_object_unref(plugin);
}

}  // namespace
}  // namespace optifix::gst

// GStreamer calls this during the static registration in main; returning FALSE fails the
// registration, and the program ends before a test runs.
gboolean registerElements(GstPlugin* plugin)
{
    return optifix_gst_register(plugin, nullptr);  // OPTIFIX_PLUGIN_FILE names the file
}

int main(int argc, char** argv)
{
    // GoogleTest goes first and removes its own flags from argv before GStreamer parses the rest.
    // The registration needs gst_init, and the tests need the registration, since they make their
    // elements by name.
    testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    // Registered from this program, without the registry's scanner, so that the
    // sanitizer builds run the elements' code in this process.
    if (!gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "optifix", "Optifix elements under test",
                                    registerElements, "1.0.0", "MIT/X11", "optifix", "Optifix",
                                    "https://optifix.invalid/"))
        return 1;
    // Kept in a variable so that GStreamer can be shut down before the result is returned; no
    // GStreamer call may follow gst_deinit.
    const int result = RUN_ALL_TESTS();
    gst_deinit();
    return result;
}
