#include "gst/plugin_filter.h"  // before GLib, which defines TRUE and FALSE only where missing

#include <glib.h>

#include <cstring>

namespace optifix::gst {

namespace {

static_assert(sizeof(gunichar2) == sizeof(WCHAR), "UTF-16 code units on both sides");

WideString toWide(const std::string& utf8)
{
    glong length = 0;
    gunichar2* text = g_utf8_to_utf16(utf8.data(), glong(utf8.size()), nullptr, &length, nullptr);
    if (!text) return WideString();
    WideString wide(reinterpret_cast<const WCHAR*>(text), size_t(length));
    g_free(text);
    return wide;
}

std::string toUtf8(const WCHAR* wide, size_t length)
{
    gchar* text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(wide), glong(length), nullptr, nullptr, nullptr);
    if (!text) return std::string();
    std::string utf8(text);
    g_free(text);
    return utf8;
}

std::string toUtf8(const WCHAR* wide)
{
    size_t length = 0;
    while (wide[length]) ++length;
    return toUtf8(wide, length);
}

// The filter's parameters decide its kind: the distortion filter's names are fixed in
// every language, the vignetting filter's numeric ones are not, but its kinds are.
bool recognise(const std::vector<Parameter>& parameters, FilterKind& kind)
{
    auto is = [&](size_t i, int32_t type) { return i < parameters.size() && parameters[i].type == type; };
    if (parameters.size() == 4 && is(0, kBool) && is(1, kLong) && is(2, kFloat) && is(3, kFloat) &&
        parameters[1].utf8 == "Strength") {
        kind = FilterKind::Distortion;
        return true;
    }
    if (parameters.size() == 5 && is(0, kBool) && is(1, kFloat) && is(2, kFloat) && is(3, kFloat) && is(4, kFloat)) {
        kind = FilterKind::Vignetting;
        return true;
    }
    return false;
}

std::vector<Parameter> listParameters(void* params)
{
    std::vector<Parameter> all;
    HostParameterInfo info;
    for (uint32_t i = 0; params && hostParameterInfo(params, i, &info); ++i) {
        info.name[29] = 0;
        all.push_back({WideString(info.name), toUtf8(info.name), info.type});
    }
    return all;
}

// The records of a state text: three lines each, name, kind keyword and value.
int countApplicable(const std::string& text, const std::vector<Parameter>& parameters,
                    std::vector<std::string>& skipped)
{
    static const char* const keywords[] = {"BOOL", "LONG", "FLOAT", "STRING", "DATA"};
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    int applicable = 0;
    for (size_t i = 0; i + 2 < lines.size(); i += 3) {
        bool known = false, readable = false;
        for (const Parameter& p : parameters) known = known || p.utf8 == lines[i];
        for (const char* keyword : keywords) readable = readable || lines[i + 1] == keyword;
        if (known && readable)
            ++applicable;
        else
            skipped.push_back(lines[i]);
    }
    return applicable;
}

}  // namespace

HostFrameType frameType(const GUID& subtype, int32_t width, int32_t height, int32_t bytesPerPixel)
{
    HostFrameType type{};
    type.subtype = subtype;
    type.width = width;
    type.height = height;
    type.bufferSize = uintptr_t(width) * uintptr_t(height) * uintptr_t(bytesPerPixel);
    return type;
}

// ---- Filter ------------------------------------------------------------------------

Filter::Filter(void* object, FilterKind kind, std::string displayName)
    : object_(object), kind_(kind), displayName_(std::move(displayName))
{
    if (hostQueryInterface(object_, &hostIidParameterCtrl, &params_) != S_OK) params_ = nullptr;
    parameters_ = listParameters(params_);
}

Filter::~Filter()
{
    hostRelease(object_);
}

int Filter::get(size_t index, Value& value) const
{
    if (!params_ || index >= parameters_.size()) return HOST_PARAM_NOT_FOUND;
    VARIANT variant;
    VariantInit(&variant);
    const int code = hostGetValue(params_, parameters_[index].name.c_str(), &variant);
    VARIANT converted;
    VariantInit(&converted);
    const VARTYPE wanted = value.type == kBool ? VT_BOOL : value.type == kLong ? VT_I4 : VT_R4;
    int result = code;
    if (code == HOST_PARAM_OK) {
        if (VariantChangeType(&converted, &variant, 0, wanted) != S_OK) {
            result = HOST_PARAM_BAD_TYPE;
        } else if (wanted == VT_BOOL) {
            value.boolean = converted.boolVal != VARIANT_FALSE;
        } else if (wanted == VT_I4) {
            value.integer = converted.lVal;
        } else {
            value.real = converted.fltVal;
        }
    }
    VariantClear(&converted);
    VariantClear(&variant);
    return result;
}

int Filter::set(size_t index, const Value& value)
{
    if (!params_ || index >= parameters_.size()) return HOST_PARAM_NOT_FOUND;
    VARIANT variant;
    VariantInit(&variant);
    switch (value.type) {
    case kBool: variant.vt = VT_BOOL; variant.boolVal = value.boolean ? VARIANT_TRUE : VARIANT_FALSE; break;
    case kLong: variant.vt = VT_I4; variant.lVal = value.integer; break;
    default: variant.vt = VT_R4; variant.fltVal = value.real; break;
    }
    return hostSetValue(params_, parameters_[index].name.c_str(), &variant);
}

std::string Filter::saveState() const
{
    WCHAR* text = nullptr;
    if (!params_ || hostSaveState(params_, &text) != HOST_PARAM_OK || !text) return std::string();
    std::string utf8 = toUtf8(text);
    CoTaskMemFree(text);
    return utf8;
}

int Filter::loadState(const std::string& text, std::vector<std::string>& skipped)
{
    if (!params_) return 0;
    // The plug-in ends a line at LF only; a file edited on Windows would match nothing.
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    const int applicable = countApplicable(lines, parameters_, skipped);
    if (applicable > 0) hostLoadState(params_, toWide(lines).c_str());
    return applicable;
}

bool Filter::accepts(const HostFrameType& type) const
{
    return hostCheckInputType(object_, &type) == S_OK;
}

bool Filter::process(const HostFrameType& type, const uint8_t* source, uint8_t* destination)
{
    HostFrameBuffer src, dst;
    hostFrameBufferInit(&src, &type, const_cast<uint8_t*>(source));
    hostFrameBufferInit(&dst, &type, destination);
    return hostProcess(object_, &src, &dst) == S_OK;
}

// ---- PluginFile --------------------------------------------------------------------

std::unique_ptr<PluginFile> PluginFile::open(const std::string& path, std::string& error)
{
    char reason[1024] = "";
    GetFilterFactoryFn getFactory = hostLoadPlugin(path.c_str(), reason, sizeof reason);
    if (!getFactory) {
        error = reason;
        return nullptr;
    }
    void* factory = hostFilterFactory(getFactory);
    if (!factory) {
        error = path + ": getFilterFactory returned no factory";
        return nullptr;
    }
    return std::unique_ptr<PluginFile>(new PluginFile(path, factory));
}

std::vector<FilterKind> PluginFile::kinds() const
{
    std::vector<FilterKind> kinds;
    HostFilterInfo info;
    for (unsigned i = 0; hostFactoryFilterInfo(factory_, i, &info); ++i) {
        info.name[33] = 0;
        void* object = hostFactoryCreate(factory_, info.name);
        if (!object) continue;
        Filter probe(object, FilterKind::Distortion, toUtf8(info.name));
        FilterKind kind;
        if (recognise(probe.parameters(), kind)) kinds.push_back(kind);
    }
    return kinds;
}

std::unique_ptr<Filter> PluginFile::create(FilterKind kind) const
{
    HostFilterInfo info;
    for (unsigned i = 0; hostFactoryFilterInfo(factory_, i, &info); ++i) {
        info.name[33] = 0;
        void* object = hostFactoryCreate(factory_, info.name);
        if (!object) continue;
        auto filter = std::make_unique<Filter>(object, kind, toUtf8(info.name));
        FilterKind found;
        if (recognise(filter->parameters(), found) && found == kind) return filter;
    }
    return nullptr;
}

}  // namespace optifix::gst
