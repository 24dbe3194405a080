// A plug-in file as the tool drives it: only through its export and its tables, by
// the test host's calls, so whatever the tool prints or writes is the plug-in's own
// behaviour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_calls.h"
#include "tools/images.h"

namespace optifix::tool {

struct Parameter {
    WideString name;  // as getParameterInfo reports it
    int32_t type;     // PT_LONG 0, PT_BOOL 1, PT_FLOAT 2, PT_STRING 3, PT_DATA 4
    std::string typeName;
};

// One filter object; releases its reference when destroyed.
class Filter {
public:
    Filter(void* object, std::string displayName);
    ~Filter();
    Filter(Filter&& other) noexcept;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    Filter& operator=(Filter&&) = delete;

    const std::string& displayName() const { return displayName_; }
    std::vector<Parameter> parameters() const;
    // The current value as text ("true", "12", "0.5"), or why it cannot be read.
    std::string valueText(const Parameter& parameter) const;

    // Writes `value` (text, converted by the plug-in) to the parameter whose name
    // matches `name` without regard to case; raises a ToolError with the plug-in's
    // answer. Returns a note when the plug-in stored another value than asked for
    // (a clamp), else an empty string.
    std::string set(const std::string& name, const std::string& value);

    // The saved state text, and loading one (UTF-8). loadState returns warnings for
    // records the filter will not apply.
    std::string saveState() const;
    std::vector<std::string> loadState(const std::string& text);

    // Whether the filter takes frames of this format and size (CheckInputType).
    bool accepts(PixelFormat format, int32_t width, int32_t height) const;
    // One frame through Process; source and destination hold one frame each.
    void process(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination);

private:
    const Parameter& find(const std::string& name, std::vector<Parameter>& all) const;

    void* object_;
    void* params_;
    std::string displayName_;
};

class Plugin {
public:
    // Loads the file; `language`, when not empty, is handed to the plug-in as the
    // user-interface language (LANGUAGE) before it loads.
    Plugin(const std::string& path, const std::string& language);

    const std::string& path() const { return path_; }
    int32_t interfaceVersion() const;
    // The display names, in the factory's order.
    std::vector<std::string> filterNames() const;
    // A new filter whose display name matches `name` without regard to case; raises a
    // ToolError listing the filters otherwise.
    Filter create(const std::string& name) const;

private:
    std::string path_;
    void* factory_;
};

// The frame type the tool hands the plug-in for a frame of this format and size.
HostFrameType frameType(PixelFormat format, int32_t width, int32_t height);

}  // namespace optifix::tool
