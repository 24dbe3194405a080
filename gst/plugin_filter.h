// The host session (host/host_session.h) as the GStreamer elements call it: from
// GStreamer's C callbacks, so nothing here raises; failures come back as answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_session.h"

namespace optifix::gst {

using host::FilterKind;
using host::ParameterKind;
using host::PixelFormat;

struct Parameter {
    WideString name;   // as getParameterInfo reports it
    std::string utf8;  // the same, for messages and blurbs
    ParameterKind kind;
};

// One value of a Long, Boolean or Float parameter.
struct Value {
    ParameterKind kind = ParameterKind::Long;
    int32_t integer = 0;
    bool boolean = false;
    float real = 0.0f;
};

// One filter object. Not thread-safe: the element serialises every call with its lock.
class Filter {
public:
    explicit Filter(host::Filter filter);

    const std::vector<Parameter>& parameters() const { return parameters_; }

    // The plug-in's answer code (HOST_PARAM_OK done).
    int get(size_t index, Value& value) const;
    int set(size_t index, const Value& value);

    std::string saveState() const;
    // Loads a state text; returns how many of its records name a parameter of this
    // filter with a kind keyword the plug-in reads (the plug-in itself answers 0 for
    // every text), and the names of the others in `skipped`.
    int loadState(const std::string& text, std::vector<std::string>& skipped);

    bool accepts(PixelFormat format, int32_t width, int32_t height) const;
    // One frame, rows packed; false with the reason in `error` when Process failed.
    bool process(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
                 std::string& error);

private:
    host::Filter filter_;
    std::vector<Parameter> parameters_;
};

// A loaded plug-in file; it stays loaded for the life of the process.
class PluginFile {
public:
    // Null with the reason in `error` when the file cannot be loaded or has no factory.
    static std::unique_ptr<PluginFile> open(const std::string& path, std::string& error);

    const std::string& path() const { return plugin_.path(); }
    bool offers(FilterKind kind) const;
    // A new filter of that kind; null when the factory offers none or did not create it.
    std::unique_ptr<Filter> create(FilterKind kind) const;

private:
    explicit PluginFile(const std::string& path) : plugin_(path) {}
    host::Plugin plugin_;
};

}  // namespace optifix::gst
