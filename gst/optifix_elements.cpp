// One GStreamer element per filter of the plug-in file: the filter's parameters as
// properties, its state text as `state` and `state-file`, and every frame through the
// plug-in's Process, as a host calls it.
//
// Locking: each element has its own mutex around every call into its filter object
// (parameter writes and reads, state, negotiation, Process), so a property change lands
// between two frames, never inside one. GStreamer's object lock is never held while
// that mutex is taken or while anything is posted.

// The platform header under the host calls defines TRUE and FALSE outright, GLib only
// where they are missing: it comes first.
#include "gst/plugin_filter.h"
#include "gst/optifix_elements.h"

#include <dlfcn.h>
#include <emmintrin.h>
#include <gst/video/video.h>
#include <gst/video/gstvideofilter.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "gst/element_descriptions.h"

GST_DEBUG_CATEGORY_STATIC(optifix_debug);
#define GST_CAT_DEFAULT optifix_debug

namespace optifix::gst {
namespace {

enum { PROP_0, PROP_STATE, PROP_STATE_FILE, PROP_FIRST_PARAMETER };

// The plug-in file every element uses; loaded once, kept for the process's life.
std::unique_ptr<PluginFile> pluginFile;

struct ClassData {
    const ElementDescription* element;
    std::vector<Parameter> parameters;  // of a fresh filter, in registry order
    std::vector<Value> defaults;
};

struct Format {
    GstVideoFormat video;
    PixelFormat plugin;
    int32_t bytesPerPixel;
    bool alpha;  // the fourth byte is alpha: restored from the input, as the tool does
};

const Format formats[] = {
    {GST_VIDEO_FORMAT_GRAY8, PixelFormat::Y800, 1, false},  {GST_VIDEO_FORMAT_GRAY16_LE, PixelFormat::Y16, 2, false},
    {GST_VIDEO_FORMAT_RGB, PixelFormat::RGB24, 3, false},   {GST_VIDEO_FORMAT_BGR, PixelFormat::RGB24, 3, false},
    {GST_VIDEO_FORMAT_RGBx, PixelFormat::RGB32, 4, false},  {GST_VIDEO_FORMAT_BGRx, PixelFormat::RGB32, 4, false},
    {GST_VIDEO_FORMAT_RGBA, PixelFormat::RGB32, 4, true},   {GST_VIDEO_FORMAT_BGRA, PixelFormat::RGB32, 4, true},
};

#define OPTIFIX_CAPS \
    GST_VIDEO_CAPS_MAKE("{ GRAY8, GRAY16_LE, RGB, BGR, RGBx, BGRx, RGBA, BGRA }")

// What an element keeps besides its GObject part.
struct State {
    std::mutex lock;  // every call into `filter`
    std::unique_ptr<Filter> filter;
    bool enabled = true;
    std::string stateFile;     // under `lock`, as is
    std::string pendingError;  // a state-file failure not yet posted: no bus yet

    // The negotiated frames (streaming thread only).
    const Format* format = nullptr;
    int32_t width = 0, height = 0;
    size_t packedStride = 0;
    std::vector<uint8_t> packedSource, packedResult;
    bool downstreamTakesVideoMeta = false;
};

struct Element {
    GstVideoFilter parent;
    State* state;
};

struct ElementClass {
    GstVideoFilterClass parent;
    const ClassData* data;
};

GstVideoFilterClass* parentClass = nullptr;

Element* elementOf(gpointer object) { return reinterpret_cast<Element*>(object); }
const ClassData& classDataOf(gpointer object)
{
    return *reinterpret_cast<ElementClass*>(G_OBJECT_GET_CLASS(object))->data;
}

// ---- Parameters and state ----------------------------------------------------------

// After any write: whether the filter corrects, which decides passthrough.
void refreshEnabled(State& state)
{
    Value enable;
    enable.kind = ParameterKind::Boolean;
    if (state.filter && state.filter->get(0, enable) == HOST_PARAM_OK) state.enabled = enable.boolean;
}

bool hasBus(GstElement* element)
{
    GST_OBJECT_LOCK(element);
    const bool bus = GST_ELEMENT_BUS(element) != nullptr;
    GST_OBJECT_UNLOCK(element);
    return bus;
}

void postStateFileError(GstElement* element, const std::string& message)
{
    GST_ELEMENT_ERROR(element, RESOURCE, SETTINGS, ("%s", message.c_str()), (nullptr));
}

// Loads a state text; an empty string when it applied, else why not.
std::string loadState(State& state, const std::string& text, const char* source)
{
    std::vector<std::string> skipped;
    int applied = 0;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (!state.filter) return "the element has no filter object";
        applied = state.filter->loadState(text, skipped);
        refreshEnabled(state);
    }
    if (applied > 0) return std::string();
    std::string message = std::string(source) + " applies nothing to this filter";
    if (!skipped.empty()) {
        message += ": no record names one of its parameters (";
        for (size_t i = 0; i < skipped.size(); ++i) message += (i ? ", \"" : "\"") + skipped[i] + "\"";
        message += "); a state text names parameters in the language it was saved under";
    }
    return message;
}

void setStateFile(Element* self, const char* path)
{
    State& state = *self->state;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.stateFile = path ? path : "";
        state.pendingError.clear();
    }
    if (!path || !*path) return;

    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    std::string message;
    if (!g_file_get_contents(path, &contents, &length, &error)) {
        message = std::string("cannot read the state file: ") + error->message;
        g_error_free(error);
    } else {
        message = loadState(state, std::string(contents, length), path);
        g_free(contents);
    }
    if (message.empty()) return;
    GST_WARNING_OBJECT(self, "%s", message.c_str());
    // Set before the element is in a pipeline (gst-launch-1.0 does so), the error waits
    // for the start of the stream, which it then fails.
    if (hasBus(GST_ELEMENT(self))) {
        postStateFileError(GST_ELEMENT(self), message);
    } else {
        std::lock_guard<std::mutex> hold(state.lock);
        state.pendingError = message;
    }
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    Element* self = elementOf(object);
    State& state = *self->state;
    const ClassData& data = classDataOf(object);
    if (id == PROP_STATE) {
        const char* text = g_value_get_string(value);
        const std::string message = loadState(state, text ? text : "", "the state text");
        if (!message.empty()) GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("%s", message.c_str()), (nullptr));
        return;
    }
    if (id == PROP_STATE_FILE) {
        setStateFile(self, g_value_get_string(value));
        return;
    }
    const size_t index = id - PROP_FIRST_PARAMETER;
    if (id < PROP_FIRST_PARAMETER || index >= data.parameters.size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    Value v;
    v.kind = data.parameters[index].kind;
    switch (v.kind) {
    case ParameterKind::Boolean: v.boolean = g_value_get_boolean(value); break;
    case ParameterKind::Long: v.integer = g_value_get_int(value); break;
    default: v.real = g_value_get_float(value); break;
    }
    int code = HOST_PARAM_NOT_FOUND;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (state.filter) code = state.filter->set(index, v);
        refreshEnabled(state);
    }
    if (code != HOST_PARAM_OK)
        GST_WARNING_OBJECT(self, "the plug-in did not take %s (its answer %d)", pspec->name, code);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    State& state = *elementOf(object)->state;
    const ClassData& data = classDataOf(object);
    if (id == PROP_STATE) {
        std::lock_guard<std::mutex> hold(state.lock);
        g_value_set_string(value, state.filter ? state.filter->saveState().c_str() : "");
        return;
    }
    if (id == PROP_STATE_FILE) {
        std::lock_guard<std::mutex> hold(state.lock);
        g_value_set_string(value, state.stateFile.empty() ? nullptr : state.stateFile.c_str());
        return;
    }
    const size_t index = id - PROP_FIRST_PARAMETER;
    if (id < PROP_FIRST_PARAMETER || index >= data.parameters.size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    Value v = data.defaults[index];
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (state.filter) state.filter->get(index, v);
    }
    switch (v.kind) {
    case ParameterKind::Boolean: g_value_set_boolean(value, v.boolean); break;
    case ParameterKind::Long: g_value_set_int(value, v.integer); break;
    default: g_value_set_float(value, v.real); break;
    }
}

// ---- Streaming -----------------------------------------------------------------------

gboolean start(GstBaseTransform* trans)
{
    State& state = *elementOf(trans)->state;
    std::string pending;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        pending.swap(state.pendingError);
    }
    if (!pending.empty()) {
        postStateFileError(GST_ELEMENT(trans), pending);
        return FALSE;
    }
    if (!state.filter) {
        GST_ELEMENT_ERROR(trans, LIBRARY, INIT, ("the plug-in file did not create the filter"), (nullptr));
        return FALSE;
    }
    return GST_BASE_TRANSFORM_CLASS(parentClass)->start ? GST_BASE_TRANSFORM_CLASS(parentClass)->start(trans)
                                                         : TRUE;
}

gboolean setInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo*)
{
    State& state = *elementOf(filter)->state;
    state.format = nullptr;
    for (const Format& f : formats)
        if (f.video == GST_VIDEO_INFO_FORMAT(in)) state.format = &f;
    if (!state.format) return FALSE;
    const int32_t width = GST_VIDEO_INFO_WIDTH(in), height = GST_VIDEO_INFO_HEIGHT(in);
    state.width = width;
    state.height = height;
    state.packedStride = size_t(width) * size_t(state.format->bytesPerPixel);
    bool accepted = false;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        accepted = state.filter && state.filter->accepts(state.format->plugin, width, height);
    }
    if (!accepted) GST_WARNING_OBJECT(filter, "the filter does not take %s frames of %dx%d",
                                      gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(in)), width, height);
    return accepted;
}

void beforeTransform(GstBaseTransform* trans, GstBuffer* buffer)
{
    // Controlled properties first: they write through setProperty, which takes the lock.
    const GstClockTime stream = gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (GST_CLOCK_TIME_IS_VALID(stream)) gst_object_sync_values(GST_OBJECT(trans), stream);
    State& state = *elementOf(trans)->state;
    bool enabled;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        enabled = state.enabled;
    }
    // A disabled filter copies the frame unchanged: push the input buffer itself. Leaving
    // passthrough needs output buffers again: the allocation is negotiated anew.
    if (gst_base_transform_is_passthrough(trans) == enabled) {
        gst_base_transform_set_passthrough(trans, !enabled);
        if (enabled) gst_base_transform_reconfigure_src(trans);
    }
}

gboolean decideAllocation(GstBaseTransform* trans, GstQuery* query)
{
    State& state = *elementOf(trans)->state;
    state.downstreamTakesVideoMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return GST_BASE_TRANSFORM_CLASS(parentClass)->decide_allocation(trans, query);
}

// Where rows of the negotiated size would be padded and downstream reads strides from
// the video meta, the output buffer gets packed rows, so the plug-in writes into it
// directly: a frame then costs at most the one copy of a padded input.
GstFlowReturn prepareOutputBuffer(GstBaseTransform* trans, GstBuffer* input, GstBuffer** output)
{
    State& state = *elementOf(trans)->state;
    GstVideoInfo* out = &GST_VIDEO_FILTER(trans)->out_info;
    if (gst_base_transform_is_passthrough(trans) || !state.format || !state.downstreamTakesVideoMeta ||
        size_t(GST_VIDEO_INFO_PLANE_STRIDE(out, 0)) == state.packedStride)
        return GST_BASE_TRANSFORM_CLASS(parentClass)->prepare_output_buffer(trans, input, output);

    const gsize size = state.packedStride * size_t(GST_VIDEO_INFO_HEIGHT(out));
    *output = gst_buffer_new_allocate(nullptr, size, nullptr);
    if (!*output) return GST_FLOW_ERROR;
    GstBaseTransformClass* klass = GST_BASE_TRANSFORM_GET_CLASS(trans);
    if (klass->copy_metadata && !klass->copy_metadata(trans, input, *output)) {
        gst_buffer_unref(*output);
        *output = nullptr;
        return GST_FLOW_ERROR;
    }
    while (GstVideoMeta* copied = gst_buffer_get_video_meta(*output)) gst_buffer_remove_meta(*output, &copied->meta);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {gint(state.packedStride)};
    gst_buffer_add_video_meta_full(*output, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(out),
                                   GST_VIDEO_INFO_WIDTH(out), GST_VIDEO_INFO_HEIGHT(out), 1, offsets, strides);
    return GST_FLOW_OK;
}

void copyRows(uint8_t* to, size_t toStride, const uint8_t* from, size_t fromStride, size_t rowBytes, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y) std::memcpy(to + size_t(y) * toStride, from + size_t(y) * fromStride, rowBytes);
}

// Four pixels at a time (SSE2 is the x86-64 baseline).
void restoreAlpha(uint8_t* to, size_t toStride, const uint8_t* from, size_t fromStride, int32_t width, int32_t rows)
{
    const uint32_t alpha = 0xFF000000u;  // the fourth byte of a little-endian word
    const __m128i alphas = _mm_set1_epi32(int32_t(alpha));
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* out = to + size_t(y) * toStride;
        const uint8_t* in = from + size_t(y) * fromStride;
        int32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            __m128i* o = reinterpret_cast<__m128i*>(out + 4 * size_t(x));
            const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * size_t(x)));
            _mm_storeu_si128(o, _mm_or_si128(_mm_andnot_si128(alphas, _mm_loadu_si128(o)), _mm_and_si128(i, alphas)));
        }
        for (; x < width; ++x) out[4 * size_t(x) + 3] = in[4 * size_t(x) + 3];
    }
}

GstFlowReturn transformFrame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out)
{
    State& state = *elementOf(filter)->state;
    const int32_t height = GST_VIDEO_FRAME_HEIGHT(in);
    const size_t rowBytes = state.packedStride;
    const size_t inStride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(in, 0));
    const size_t outStride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(out, 0));
    const uint8_t* inData = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0));
    uint8_t* outData = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));

    // The plug-in takes packed rows only. Nothing may be thrown into GStreamer.
    try {
        if (inStride != rowBytes) state.packedSource.resize(rowBytes * size_t(height));
        if (outStride != rowBytes) state.packedResult.resize(rowBytes * size_t(height));
    } catch (const std::bad_alloc&) {
        GST_ELEMENT_ERROR(filter, RESOURCE, NO_SPACE_LEFT, ("no memory for a packed copy of the frame"), (nullptr));
        return GST_FLOW_ERROR;
    }
    const uint8_t* source = inData;
    if (inStride != rowBytes) {
        copyRows(state.packedSource.data(), rowBytes, inData, inStride, rowBytes, height);
        source = state.packedSource.data();
    }
    uint8_t* result = outStride != rowBytes ? state.packedResult.data() : outData;
    bool processed;
    std::string error;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        processed = state.filter->process(state.format->plugin, state.width, state.height, source, result, error);
    }
    if (!processed) {
        GST_ELEMENT_ERROR(filter, STREAM, FAILED, ("%s", error.c_str()), (nullptr));
        return GST_FLOW_ERROR;
    }
    if (result != outData) copyRows(outData, outStride, result, rowBytes, rowBytes, height);
    // The plug-in filters the fourth byte like a colour (and leaves it unwritten in a
    // few pixels): alpha is the input's. A padding byte is left as it is: GStreamer
    // reads nothing from it, and the pass would cost more than the plug-in's own work
    // on a 1080p frame on all threads.
    if (state.format->alpha) restoreAlpha(outData, outStride, inData, inStride, GST_VIDEO_FRAME_WIDTH(in), height);
    return GST_FLOW_OK;
}

// ---- Types -----------------------------------------------------------------------------

void instanceInit(GTypeInstance* instance, gpointer klass)
{
    Element* self = elementOf(instance);
    self->state = new State;
    const ClassData& data = *reinterpret_cast<ElementClass*>(klass)->data;
    if (pluginFile) self->state->filter = pluginFile->create(data.element->kind);
    refreshEnabled(*self->state);
}

void finalize(GObject* object)
{
    delete elementOf(object)->state;
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

GParamSpec* paramSpecFor(const PropertyDescription& property, const Parameter& parameter, const Value& initial)
{
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_CONTROLLABLE |
                                   GST_PARAM_MUTABLE_PLAYING);
    // The blurb names the plug-in's own parameter, in the plug-in's language.
    gchar* blurb = g_strdup_printf("%s (the plug-in's parameter \"%s\")", property.blurb, parameter.utf8.c_str());
    const char* text = g_intern_string(blurb);
    g_free(blurb);
    switch (parameter.kind) {
    case ParameterKind::Boolean: return g_param_spec_boolean(property.name, property.name, text, initial.boolean, flags);
    case ParameterKind::Long:
        return g_param_spec_int(property.name, property.name, text, gint(property.minimum), gint(property.maximum),
                                CLAMP(initial.integer, gint(property.minimum), gint(property.maximum)), flags);
    default:
        return g_param_spec_float(property.name, property.name, text, gfloat(property.minimum),
                                  gfloat(property.maximum),
                                  CLAMP(initial.real, gfloat(property.minimum), gfloat(property.maximum)), flags);
    }
}

void classInit(gpointer klass, gpointer classData)
{
    parentClass = static_cast<GstVideoFilterClass*>(g_type_class_peek_parent(klass));
    const ClassData* data = static_cast<const ClassData*>(classData);
    reinterpret_cast<ElementClass*>(klass)->data = data;

    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;

    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        object, PROP_STATE,
        g_param_spec_string("state", "State", "The filter's state text: reading gives it, writing loads one",
                            nullptr, flags));
    g_object_class_install_property(
        object, PROP_STATE_FILE,
        g_param_spec_string("state-file", "State file",
                            "A state text file (optifix calibrate --save-state), loaded once when set", nullptr,
                            flags));
    for (size_t i = 0; i < data->parameters.size(); ++i)
        g_object_class_install_property(
            object, guint(PROP_FIRST_PARAMETER + i),
            paramSpecFor(data->element->properties[i], data->parameters[i], data->defaults[i]));

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, data->element->longName, "Filter/Effect/Video",
                                          data->element->description, "Optifix");
    GstCaps* caps = gst_caps_from_string(OPTIFIX_CAPS);
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    GstBaseTransformClass* trans = GST_BASE_TRANSFORM_CLASS(klass);
    trans->start = start;
    trans->before_transform = beforeTransform;
    trans->decide_allocation = decideAllocation;
    trans->prepare_output_buffer = prepareOutputBuffer;
    trans->passthrough_on_same_caps = FALSE;

    GstVideoFilterClass* video = GST_VIDEO_FILTER_CLASS(klass);
    video->set_info = setInfo;
    video->transform_frame = transformFrame;
}

// The filter's parameters must be those the element describes, kind for kind.
bool describe(const ElementDescription& element, ClassData& data)
{
    std::unique_ptr<Filter> probe = pluginFile->create(element.kind);
    if (!probe || probe->parameters().size() != element.propertyCount) return false;
    data.element = &element;
    data.parameters = probe->parameters();
    for (size_t i = 0; i < data.parameters.size(); ++i) {
        if (data.parameters[i].kind != element.properties[i].kind) return false;
        Value v;
        v.kind = data.parameters[i].kind;
        if (probe->get(i, v) != HOST_PARAM_OK) return false;
        data.defaults.push_back(v);
    }
    return true;
}

GType registerType(const ElementDescription& element)
{
    if (GType existing = g_type_from_name(element.typeName)) return existing;
    auto* data = new ClassData;  // lives as long as the type
    if (!describe(element, *data)) {
        delete data;
        return G_TYPE_INVALID;
    }
    const GTypeInfo info = {sizeof(ElementClass), nullptr, nullptr, classInit, nullptr, data, sizeof(Element), 0,
                            instanceInit, nullptr};
    return g_type_register_static(GST_TYPE_VIDEO_FILTER, element.typeName, &info, GTypeFlags(0));
}

// The folder of this library, where the plug-in file is installed beside it.
std::string ownFolder()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&optifix_gst_register), &info) || !info.dli_fname) return std::string();
    gchar* folder = g_path_get_dirname(info.dli_fname);
    std::string result = folder;
    g_free(folder);
    return result;
}

// OPTIFIX_PLUGIN_FILE, else the file beside this library, else the installed one.
std::string findPluginFile(const std::string& installed)
{
    if (const char* named = g_getenv("OPTIFIX_PLUGIN_FILE"); named && *named) return named;
    const std::string beside = ownFolder() + "/" OPTIFIX_PLUGIN_FILE_NAME;
    if (g_file_test(beside.c_str(), G_FILE_TEST_IS_REGULAR) || installed.empty()) return beside;
    return installed;
}

}  // namespace
}  // namespace optifix::gst

gboolean optifix_gst_register(GstPlugin* plugin, const char* installedPluginFile)
{
    using namespace optifix::gst;
    GST_DEBUG_CATEGORY_INIT(optifix_debug, "optifix", 0, "Optifix lens-correction elements");

    const std::string folder = ownFolder();
    std::string installed = installedPluginFile ? installedPluginFile : "";
    if (!installed.empty() && !g_path_is_absolute(installed.c_str())) installed = folder + "/" + installed;

    // The registry scans this library again when the plug-in file appears or changes.
    gchar* installedFolder = g_path_get_dirname(installed.empty() ? folder.c_str() : installed.c_str());
    const gchar* variables[] = {"OPTIFIX_PLUGIN_FILE", nullptr};
    const gchar* folders[] = {folder.c_str(), installedFolder, nullptr};
    const gchar* names[] = {OPTIFIX_PLUGIN_FILE_NAME, nullptr};
    gst_plugin_add_dependency(plugin, variables, nullptr, nullptr, GST_PLUGIN_DEPENDENCY_FLAG_NONE);
    gst_plugin_add_dependency(plugin, nullptr, folders, names, GST_PLUGIN_DEPENDENCY_FLAG_NONE);
    g_free(installedFolder);

    if (!pluginFile) {
        const std::string path = findPluginFile(installed);
        std::string error;
        pluginFile = PluginFile::open(path, error);
        if (!pluginFile) {
            // The session's reason names the file.
            GST_WARNING("no Optifix elements: %s (OPTIFIX_PLUGIN_FILE names another plug-in file)", error.c_str());
            return TRUE;
        }
    }
    for (const ElementDescription& element : elementDescriptions) {
        if (!pluginFile->offers(element.kind)) continue;
        const GType type = registerType(element);
        if (type == G_TYPE_INVALID) {
            GST_WARNING("%s: its filter's parameters are not those of %s; not registered",
                        pluginFile->path().c_str(), element.elementName);
            continue;
        }
        gst_element_register(plugin, element.elementName, GST_RANK_NONE, type);
    }
    return TRUE;
}
