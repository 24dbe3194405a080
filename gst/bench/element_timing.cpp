// The elements' frame time against the plug-in's own, in one process and one run: the
// same 1080p frames handed to the filter's Process through the host calls, and pushed
// through `appsrc ! optifix... ! fakesink sync=false`, beside the pipeline without the
// element. Both share the plug-in's worker pool (OPTIFIX_THREADS sets its size).
//
//   optifix_gst_timing [--rounds N] [--frames N]
//
// Every figure is the best of N rounds (default 5) that interleave all measurements, so
// a slow spell of the shared machine spreads over all of them; each is the mean frame
// of --frames frames (default 120) after 8 frames of warm-up (tables computed, pools
// filled). The frames cycle through 8 different pictures, more memory than the
// last-level cache holds, as a capture stream does.
#include "gst/plugin_filter.h"  // before GLib: see optifix_elements.cpp

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gst/optifix_elements.h"

namespace {

using optifix::gst::FilterKind;
using Clock = std::chrono::steady_clock;

constexpr int32_t width = 1920, height = 1080;
constexpr int warmUp = 8, pictures = 8;

struct Format {
    const char* caps;
    optifix::gst::PixelFormat plugin;
    int32_t bytesPerPixel;
};

struct Job {
    const char* element;
    FilterKind kind;
    const char* settings;  // gst-launch syntax
    size_t index;          // the same setting on the plug-in's filter
    float value;
};

std::vector<std::vector<uint8_t>> makePictures(int32_t bytesPerPixel)
{
    std::vector<std::vector<uint8_t>> all(pictures);
    uint32_t noise = 12345;
    for (auto& picture : all) {
        picture.resize(size_t(width) * height * size_t(bytesPerPixel));
        for (auto& byte : picture) byte = uint8_t((noise = noise * 1664525u + 1013904223u) >> 24);
    }
    return all;
}

// Seconds per frame of the plug-in's Process alone.
double pluginFrame(const optifix::gst::PluginFile& file, const Job& job, const Format& format,
                   const std::vector<std::vector<uint8_t>>& frames, int count)
{
    auto filter = file.create(job.kind);
    optifix::gst::Value v;
    v.kind = filter->parameters()[job.index].kind;
    v.integer = int32_t(job.value);
    v.real = job.value;
    filter->set(job.index, v);
    // Into as many buffers as there are pictures, as a host's pool hands them out.
    std::vector<std::vector<uint8_t>> outputs(frames.size(), std::vector<uint8_t>(frames[0].size()));
    Clock::time_point start;
    for (int i = 0; i < warmUp + count; ++i) {
        if (i == warmUp) start = Clock::now();
        std::string error;
        if (!filter->process(format.plugin, width, height, frames[size_t(i) % frames.size()].data(),
                             outputs[size_t(i) % frames.size()].data(), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

struct Timing {
    int seen = 0;
    Clock::time_point afterWarmUp, last;
};

GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer data)
{
    auto* timing = static_cast<Timing*>(data);
    if (++timing->seen == warmUp) timing->afterWarmUp = Clock::now();
    timing->last = Clock::now();
    return GST_PAD_PROBE_OK;
}

// Seconds per frame through the pipeline, with the element (job) or without (null).
double pipelineFrame(const Job* job, const Format& format, const std::vector<std::vector<uint8_t>>& frames, int count)
{
    const std::string description = std::string("appsrc name=source block=true max-buffers=4 format=time caps=") +
                                    format.caps + ",width=1920,height=1080,framerate=30/1 ! " +
                                    (job ? std::string(job->element) + " " + job->settings + " ! " : "") +
                                    "fakesink name=sink sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        std::fprintf(stderr, "%s: %s\n", description.c_str(), error->message);
        std::exit(1);
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    Timing timing;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &timing, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (int i = 0; i < warmUp + count; ++i) {
        const auto& frame = frames[size_t(i) % frames.size()];
        GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(frame.data()),
                                                        frame.size(), 0, frame.size(), nullptr, nullptr);
        GST_BUFFER_PTS(buffer) = GstClockTime(i) * GST_SECOND / 30;
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
        std::fprintf(stderr, "%s: the pipeline failed\n", description.c_str());
        std::exit(1);
    }
    gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_object_unref(source);
    gst_object_unref(pipeline);
    if (timing.seen != warmUp + count) {
        std::fprintf(stderr, "%s: %d of %d frames arrived\n", description.c_str(), timing.seen, warmUp + count);
        std::exit(1);
    }
    // The frames after the warm-up one: count - 1 intervals.
    return std::chrono::duration<double>(timing.last - timing.afterWarmUp).count() / (count - 1);
}

}  // namespace

gboolean registerElements(GstPlugin* plugin)
{
    return optifix_gst_register(plugin, nullptr);  // OPTIFIX_PLUGIN_FILE names the file
}

int main(int argc, char** argv)
{
    int rounds = 5, count = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--frames")) count = std::max(2, std::atoi(argv[i + 1]));
    }
    gst_init(&argc, &argv);
    gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "optifix", "Optifix elements",
                               registerElements, "1.0.0", "MIT/X11", "optifix", "Optifix",
                               "https://optifix.invalid/");
    const char* path = g_getenv("OPTIFIX_PLUGIN_FILE");
    std::string error;
    auto file = optifix::gst::PluginFile::open(path ? path : "", error);
    if (!file) {
        std::fprintf(stderr, "optifix_gst_timing: %s (OPTIFIX_PLUGIN_FILE names the plug-in file)\n", error.c_str());
        return 1;
    }

    using optifix::gst::PixelFormat;
    const Format formats[] = {{"video/x-raw,format=BGRx", PixelFormat::RGB32, 4},
                              {"video/x-raw,format=GRAY8", PixelFormat::Y800, 1},
                              {"video/x-raw,format=BGRA", PixelFormat::RGB32, 4}};
    const Job jobs[] = {{"optifixdistortion", FilterKind::Distortion, "strength=46", 1, 46},
                        {"optifixvignetting", FilterKind::Vignetting, "amount=0.7", 1, 0.7f}};
    struct Figures {
        double plugin = 1e9, element = 1e9, bare = 1e9;
    } best[3][2];
    std::vector<std::vector<uint8_t>> frames[3] = {makePictures(4), makePictures(1), makePictures(4)};
    for (int r = 0; r < rounds; ++r)
        for (int f = 0; f < 3; ++f)
            for (int j = 0; j < 2; ++j) {
                Figures& b = best[f][j];
                b.plugin = std::min(b.plugin, pluginFrame(*file, jobs[j], formats[f], frames[f], count));
                b.element = std::min(b.element, pipelineFrame(&jobs[j], formats[f], frames[f], count));
                b.bare = std::min(b.bare, pipelineFrame(nullptr, formats[f], frames[f], count));
            }

    const char* threads = g_getenv("OPTIFIX_THREADS");
    std::printf("1920x1080, best of %d rounds of %d frames, OPTIFIX_THREADS=%s; ms per frame\n", rounds, count,
                threads ? threads : "(unset: all processors)");
    std::printf("%-7s %-18s %10s %10s %10s %10s %12s\n", "format", "element", "plug-in", "element", "bare",
                "ratio", "(el.-bare)");
    const char* names[] = {"BGRx", "GRAY8", "BGRA"};
    for (int f = 0; f < 3; ++f)
        for (int j = 0; j < 2; ++j) {
            const Figures& b = best[f][j];
            std::printf("%-7s %-18s %10.3f %10.3f %10.3f %10.3f %12.3f\n", names[f], jobs[j].element,
                        b.plugin * 1e3, b.element * 1e3, b.bare * 1e3, b.element / b.plugin,
                        (b.element - b.bare) / b.plugin);
        }
    std::printf("plug-in: Process through the host calls; element: appsrc ! element ! fakesink sync=false;\n"
                "bare: appsrc ! fakesink sync=false; ratio: element / plug-in; (el.-bare): (element - bare) / "
                "plug-in\n");
    file.reset();
    gst_deinit();
    return 0;
}
