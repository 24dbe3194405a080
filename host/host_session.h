// A plug-in file as a C++ host drives it: only through its export and its tables, by
// the calls of host/host_calls.h, so whatever a caller sees is the plug-in's own
// behaviour. Shared by the command-line tool, the fuzz targets, the timing program,
// the dialog tests and the GStreamer bridge. Failures raise SessionError on the
// host's side; nothing of the session is ever called by the plug-in, so no exception
// can reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_calls.h"

namespace optifix::host {

class SessionError : public std::runtime_error {
public:
    explicit SessionError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}
    // The plug-in's answer (a parameter slot's result or an HRESULT), 0 when none.
    int code() const { return code_; }

private:
    int code_;
};

// Text at the host interface is UTF-16; everything else is UTF-8. The one converter of
// the host side (invalid input becomes U+FFFD).
WideString toWide(const std::string& utf8);
std::string toUtf8(const WideString& wide);
std::string toUtf8(const WCHAR* wide);
// Equal without regard to case, by Unicode's simple lower-case mapping.
bool equalsIgnoringCase(const WideString& a, const WideString& b);

// A state text's records as the plug-in reads them: three lines each (name, kind
// keyword, value) up to each LF; an incomplete last record is left out.
struct StateRecord {
    std::string name, kind, value;
};
std::vector<StateRecord> stateRecords(const std::string& utf8);

// The two filters by a fixed kind that no user-interface language changes.
enum class FilterKind { Distortion, Vignetting, Profile };
// Every kind, in that order.
inline constexpr FilterKind filterKinds[] = {FilterKind::Distortion, FilterKind::Vignetting, FilterKind::Profile};
// "distortion", "vignetting", "profile".
const char* filterId(FilterKind kind);

// The parameter kinds as getParameterInfo reports them.
enum class ParameterKind : int32_t { Long = 0, Boolean = 1, Float = 2, String = 3, Data = 4 };
// "Long", "Boolean", "Float", "String", "Data", or "kind N".
std::string kindName(ParameterKind kind);
// The VARIANT type of a value of that kind (VT_EMPTY for Data).
VARTYPE variantType(ParameterKind kind);

struct Parameter {
    WideString name;  // as getParameterInfo reports it, in the session's language
    ParameterKind kind;
};

// A VARIANT that clears itself.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    explicit Variant(bool flag);
    explicit Variant(int32_t number);
    explicit Variant(float real);
    explicit Variant(const WideString& text);
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);

    VARIANT* get() { return &value_; }
    const VARIANT& operator*() const { return value_; }
    const VARIANT* operator->() const { return &value_; }
    // The value as text ("true", "12", "0.5", the string itself).
    std::string text() const;
    // The value of a Boolean, Long or Float; SessionError for a value of another type.
    bool flag() const;
    int32_t number() const;
    float real() const;
    // Same type and value; floats by value, any NaN equal to any NaN.
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

private:
    VARIANT value_;
};

// The four frame formats of the filters.
enum class PixelFormat { Y800, Y16, RGB24, RGB32 };
int bytesPerPixel(PixelFormat format);
// The frame type a host hands the plug-in for packed rows of this format and size.
HostFrameType frameType(PixelFormat format, int32_t width, int32_t height);

// One filter object; releases its reference when destroyed.
class Filter {
public:
    Filter(void* object, WideString displayName, FilterKind kind);
    ~Filter();
    Filter(Filter&& other) noexcept;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    Filter& operator=(Filter&&) = delete;

    void* object() const { return object_; }
    // Releases the filter now; Release's answer (0 when that was the last reference).
    // The object is gone for this Filter afterwards.
    ULONG release();
    // The IParameterCtrl table, null when the filter has none.
    void* parameterControl() const { return params_; }
    FilterKind kind() const { return kind_; }
    const WideString& displayName() const { return displayName_; }
    std::string name() const { return toUtf8(displayName_); }

    // In the plug-in's order, read once.
    const std::vector<Parameter>& parameters() const { return parameters_; }
    // The parameter of that name (exactly, else without regard to case), or null.
    const Parameter* find(const WideString& name) const;
    // By index in parameters(); raises SessionError when out of range.
    const Parameter& parameter(size_t index) const;
    // By name, as find() has it; raises SessionError when there is none.
    const Parameter& parameter(const WideString& name) const;

    // The value as a VARIANT of the parameter's own type.
    Variant get(const Parameter& parameter) const;
    // Hands `value` to setValue; the plug-in's answer (HOST_PARAM_OK on success).
    int trySet(const Parameter& parameter, const VARIANT& value);
    // The same, raising SessionError unless the plug-in took it.
    void set(const Parameter& parameter, const VARIANT& value);
    // get and set by name, as parameter(name) has it.
    Variant get(const WideString& name) const { return get(parameter(name)); }
    void set(const WideString& name, const VARIANT& value) { set(parameter(name), value); }

    // The saved state text (empty when the filter has nothing to save), and loading one.
    WideString saveState() const;
    void loadState(const WideString& text);

    // Whether showDialog runs a settings dialog (the Windows files' filters do).
    bool hasDialog() const;
    // The modal settings dialog over the host's window `parent`, run on the calling
    // thread, which is then the host's user-interface thread; true when it ran. The
    // dialog writes the parameters while it runs, and Cancel loads the state it opened
    // with.
    bool showDialog(HWND parent);

    // CheckInputType for packed frames of this format and size.
    bool accepts(PixelFormat format, int32_t width, int32_t height) const;
    // One frame through Process. The host's buffers hold packed rows: rows of other
    // strides (bytes from one row's start to the next, at least a packed row) are
    // copied through packed buffers.
    void process(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, size_t sourceStride,
                 uint8_t* destination, size_t destinationStride);
    // The same for packed rows.
    void process(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination);

private:
    void* object_;
    void* params_;
    WideString displayName_;
    FilterKind kind_;
    std::vector<Parameter> parameters_;
};

// The five user-interface languages of the string tables: "de", "en", "fr", "ja", "ru".
const std::vector<std::string>& languages();
// The language code of `name` (a code itself, or a locale such as "de_DE.UTF-8"), or
// empty when it names none of the five.
std::string languageCode(const std::string& name);

class Plugin {
public:
    // Loads the file. `language`, when not empty, is one of languages() and becomes the
    // plug-in's user-interface language (the locale variable it reads first on Linux,
    // the thread's user-interface language on Windows) before it loads a string.
    explicit Plugin(const std::string& path, const std::string& language = std::string());
    // A file already loaded, by its export.
    explicit Plugin(GetFilterFactoryFn getFactory, const std::string& path = std::string());

    const std::string& path() const { return path_; }
    void* factory() const { return factory_; }
    int32_t interfaceVersion() const;
    // The display names, in the factory's order.
    const std::vector<WideString>& filterNames() const { return names_; }
    // The display name of the filter of that kind.
    const WideString& displayName(FilterKind kind) const;

    // A new filter whose display name matches `name` without regard to case; raises a
    // SessionError listing the filters otherwise.
    Filter create(const WideString& name) const;
    Filter create(FilterKind kind) const;

private:
    void findFilters();
    Filter make(const WideString& name, FilterKind kind) const;

    std::string path_;
    void* factory_ = nullptr;
    std::vector<WideString> names_;
    std::vector<FilterKind> kinds_;  // by index of names_
};

}  // namespace optifix::host
