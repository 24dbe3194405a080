/*
 * Puts the host session's filter and plug-in file behind calls that report failure as codes,
 * flags, empty strings or null, which suits the GStreamer callbacks using them. A PluginFile
 * creates Filters; each Filter owns its host filter and a list of parameters taken once at
 * construction, whose positions are the indexes that get and set accept. State text is normalised
 * and checked against that list before the host sees it. Nothing here locks, so threads sharing a
 * Filter must serialise their calls, as the elements do with their mutex.
 */
#include "gst/plugin_filter.h"

namespace optifix::gst {

namespace {

// The records of a state text: three lines each, name, kind keyword and value.
int countApplicable(const std::string& text, const std::vector<Parameter>& parameters,
                    std::vector<std::string>& skipped)
{
    static const char* const keywords[] = {"BOOL", "LONG", "FLOAT", "STRING", "DATA"};
    std::vector<std::string> lines;
    // A final LF adds no empty line, but empty lines inside the text are kept and count towards
    // the groups of three.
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
        // Any of the five keywords will do: neither its match with the parameter's kind nor the
        // value line is checked.
        for (const char* keyword : keywords) readable = readable || lines[i + 1] == keyword;
        if (known && readable)
            ++applicable;
        else
            skipped.push_back(lines[i]);
    }
    return applicable;
}

}  // namespace

// ---- Filter ------------------------------------------------------------------------

Filter::Filter(host::Filter filter) : filter_(std::move(filter))
{
    for (const host::Parameter& p : filter_.parameters()) parameters_.push_back({p.name, host::toUtf8(p.name), p.kind});
}

int Filter::get(size_t index, Value& value) const
{
    if (index >= parameters_.size()) return HOST_PARAM_NOT_FOUND;
    try {
        const host::Variant v = filter_.get(filter_.parameter(index));
        // Only the member matching the variant's type is written; value.kind stays as the caller
        // set it.
        switch (v->vt) {
        case VT_BOOL: value.boolean = v->boolVal != VARIANT_FALSE; break;
        case VT_I4: value.integer = v->lVal; break;
        case VT_R4: value.real = v->fltVal; break;
        default: return HOST_PARAM_BAD_TYPE;
        }
        return HOST_PARAM_OK;
    } catch (const host::SessionError& e) {
        // An error carrying code 0 still needs a failure code, hence the fallback.
        return e.code() ? e.code() : HOST_PARAM_BAD_TYPE;
    }
}

int Filter::set(size_t index, const Value& value)
{
    if (index >= parameters_.size()) return HOST_PARAM_NOT_FOUND;
    const host::Variant v = value.kind == ParameterKind::Boolean ? host::Variant(value.boolean)
                            : value.kind == ParameterKind::Long  ? host::Variant(value.integer)
                                                                 : host::Variant(value.real);
    return filter_.trySet(filter_.parameter(index), *v);
}

std::string Filter::saveState() const
{
    try {
        return host::toUtf8(filter_.saveState());
    } catch (const host::SessionError&) {
        return std::string();
    }
}

int Filter::loadState(const std::string& text, std::vector<std::string>& skipped)
{
    // The plug-in ends a line at LF only; a file edited on Windows would match nothing.
    std::string lines;
    lines.reserve(text.size());
    // "a\r\nb" becomes "a\nb"; a CR not followed by LF stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    const int applicable = countApplicable(lines, parameters_, skipped);
    // With no usable record the filter's state is left untouched.
    if (applicable == 0) return 0;
    try {
        // The whole text goes in, skipped records included.
        filter_.loadState(host::toWide(lines));
    } catch (const host::SessionError& e) {
        // The list can thus end with an error text after the record names.
        skipped.push_back(e.what());
        return 0;
    }
    return applicable;
}

bool Filter::accepts(PixelFormat format, int32_t width, int32_t height) const
{
    return filter_.accepts(format, width, height);
}

bool Filter::process(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
                     std::string& error)
{
    try {
        filter_.process(format, width, height, source, destination);
        return true;
    } catch (const host::SessionError& e) {
        error = e.what();
        return false;
    }
}

// ---- PluginFile --------------------------------------------------------------------

std::unique_ptr<PluginFile> PluginFile::open(const std::string& path, std::string& error)
{
    try {
        return std::unique_ptr<PluginFile>(new PluginFile(path));
    } catch (const host::SessionError& e) {
        error = e.what();
        return nullptr;
    }
}

bool PluginFile::offers(FilterKind kind) const
{
    try {
        // The name is discarded; only whether the lookup throws matters.
        plugin_.displayName(kind);
        return true;
    } catch (const host::SessionError&) {
        return false;
    }
}

std::unique_ptr<Filter> PluginFile::create(FilterKind kind) const
{
    try {
        return std::make_unique<Filter>(plugin_.create(kind));
    } catch (const host::SessionError&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        // Out of memory looks the same to callers as a refused filter: both give null, which they
        // must test.
        return nullptr;
    }
}

}  // namespace optifix::gst
