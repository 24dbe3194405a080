// The plug-in as a host sees it, for the fuzz targets and the replay host: the exported
// function and the tables (host/host_calls.h), by slot index only, and nothing of the
// plug-in's own code. Checks of what the interface promises fail through fail(), which
// ends a libFuzzer run and counts a failed input in the replay host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_session.h"

namespace fuzzhost {

// Reports a broken promise and leaves the input (never returns).
[[noreturn]] void fail(const char* format, ...);

// Under libFuzzer a failed check aborts, so that the input is kept as a crash; the
// replay host makes it throw CheckFailed and goes on with the next input.
struct CheckFailed {};
void setFailureAborts(bool aborts);

// Fails with the printf-style message when `condition` does not hold.
#define FUZZ_CHECK(condition, ...)                         \
    do {                                                   \
        if (!(condition)) ::fuzzhost::fail(__VA_ARGS__);   \
    } while (0)

// The results of the parameter table's slots, under the plug-in's names.
enum : int {
    PARAM_OK = HOST_PARAM_OK,
    PARAM_NULL_POINTER = HOST_PARAM_NULL_POINTER,
    PARAM_NOT_FOUND = HOST_PARAM_NOT_FOUND,
    PARAM_BAD_TYPE = HOST_PARAM_BAD_TYPE,
};

using Text = std::basic_string<WCHAR>;

// UTF-8 to UTF-16 for texts built by the targets: a byte that starts no valid sequence
// becomes the lone surrogate 0xDC00 + byte, so that inputs reach odd UTF-16 too.
Text wideFrom(const std::string& utf8);
// For messages: UTF-16 as UTF-8, lone surrogates as U+FFFD.
std::string printable(const Text& text);

using FilterKind = optifix::host::FilterKind;

struct ParameterRecord {
    Text name;
    int32_t type;  // PT_ code: 0 long, 1 bool, 2 float
};

// One parameter's value as read back.
struct Value {
    int32_t type = -1;
    bool flag = false;
    int32_t number = 0;
    float real = 0.0f;
    bool operator==(const Value& other) const;  // floats bit for bit, any NaN equal to any NaN
    std::string describe() const;
};

// A filter object of the session's plug-in, with the checks the fuzzers make of it;
// released (to a count of 0) when it goes.
class HostFilter {
public:
    explicit HostFilter(FilterKind kind);
    ~HostFilter();
    HostFilter(const HostFilter&) = delete;
    HostFilter& operator=(const HostFilter&) = delete;

    FilterKind kind() const { return filter_.kind(); }
    void* object() const { return filter_.object(); }
    void* params() const { return filter_.parameterControl(); }
    const std::vector<ParameterRecord>& parameters() const { return parameters_; }
    // Index of a registered name, or -1.
    int indexOf(const Text& name) const;

    Value read(size_t index) const;
    std::vector<Value> readAll() const;
    int write(size_t index, const VARIANT& value);
    // PARAM_OK with the saved text, or the code.
    int save(Text& text) const;
    int load(const Text& text);

    // Vignetting: Amount, Power, the offsets within their limits, never NaN, the
    // offsets' sum at most one unit above 0.95 (where the coupling's arithmetic may
    // leave it).
    void checkAtRest() const;

private:
    optifix::host::Filter filter_;
    std::vector<ParameterRecord> parameters_;
};

// The plug-in: the session over its factory, which finds the two filters once.
class HostPlugin {
public:
    explicit HostPlugin(GetFilterFactoryFn getFactory);
    void* factory() const { return session_.factory(); }
    const optifix::host::Plugin& session() const { return session_; }
    const Text& displayName(FilterKind kind) const { return session_.displayName(kind); }

private:
    optifix::host::Plugin session_;
};

// The plug-in every target runs against (set by the libFuzzer entry or the replay host).
void usePlugin(GetFilterFactoryFn getFactory);
const HostPlugin& plugin();

// Host memory of exactly `bytes` bytes, so that any access beyond either end is caught:
// under the address sanitizer a heap block of that size, elsewhere pages with an
// inaccessible page right after the block (or right before it).
class HostMemory {
public:
    explicit HostMemory(size_t bytes, bool guardBefore = false);
    ~HostMemory();
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }

private:
    size_t bytes_;
    uint8_t* data_ = nullptr;
    uint8_t* base_ = nullptr;
    size_t mapped_ = 0;
};

// The bytes one VARIANT stands for, to tell whether a call changed it: the record
// itself, and what its pointers reach (a BSTR's length and text, a reference's target).
std::string variantFootprint(const VARIANT& value);

// The outcome of VariantChangeType on a copy of `value`: S_OK with `out` holding the
// converted value (which the caller clears), or the failure.
HRESULT convertCopy(const VARIANT& value, VARTYPE type, VARIANT& out);

}  // namespace fuzzhost
