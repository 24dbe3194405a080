// The plug-in file as the GStreamer elements drive it: only through its export and
// tables, by the test host's calls (host/host_calls.h), so a pipeline runs exactly what
// a host loads. This is the one file of the elements that touches the host calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_calls.h"

namespace optifix::gst {

// The filters the elements know, recognised by their parameters rather than by their
// display names, which follow the user-interface language.
enum class FilterKind { Distortion, Vignetting };

enum ParameterType : int32_t { kLong = 0, kBool = 1, kFloat = 2, kString = 3, kData = 4 };

struct Parameter {
    WideString name;    // as getParameterInfo reports it
    std::string utf8;   // the same, for messages and blurbs
    int32_t type;
};

// One value of a Long, Boolean or Float parameter.
struct Value {
    int32_t type = kLong;
    int32_t integer = 0;
    bool boolean = false;
    float real = 0.0f;
};

// One filter object; releases its reference when destroyed. Not thread-safe: the
// element serialises every call with its own lock.
class Filter {
public:
    Filter(void* object, FilterKind kind, std::string displayName);
    ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    FilterKind kind() const { return kind_; }
    const std::string& displayName() const { return displayName_; }
    const std::vector<Parameter>& parameters() const { return parameters_; }

    // The plug-in's answer code (0 done).
    int get(size_t index, Value& value) const;
    int set(size_t index, const Value& value);

    std::string saveState() const;
    // Loads a state text; returns how many of its records name a parameter of this
    // filter with a kind keyword the plug-in reads (the plug-in itself answers 0 for
    // every text), and the names it skipped in `skipped`.
    int loadState(const std::string& text, std::vector<std::string>& skipped);

    bool accepts(const HostFrameType& type) const;
    // One frame of `type`, rows packed; false when Process did not answer S_OK.
    bool process(const HostFrameType& type, const uint8_t* source, uint8_t* destination);

private:
    void* object_;
    void* params_ = nullptr;
    FilterKind kind_;
    std::string displayName_;
    std::vector<Parameter> parameters_;
};

// A loaded plug-in file; it stays loaded for the life of the process.
class PluginFile {
public:
    // Null with the reason in `error` when the file cannot be loaded or has no factory.
    static std::unique_ptr<PluginFile> open(const std::string& path, std::string& error);

    const std::string& path() const { return path_; }
    // The kinds the factory offers, in its order.
    std::vector<FilterKind> kinds() const;
    // A new filter of that kind; null when the factory offers none or did not create it.
    std::unique_ptr<Filter> create(FilterKind kind) const;

private:
    PluginFile(std::string path, void* factory) : path_(std::move(path)), factory_(factory) {}
    std::string path_;
    void* factory_;
};

// The frame type handed to the plug-in for a frame of that subtype and size (rows packed).
HostFrameType frameType(const GUID& subtype, int32_t width, int32_t height, int32_t bytesPerPixel);

}  // namespace optifix::gst
