/*
 * Drives a plug-in through its C call wrappers and turns failing answers into SessionError
 * exceptions. A Plugin sets the user-interface language, loads the file, fetches the factory and
 * then lists the filters, creating a short-lived probe of each to tell its kind from its parameter
 * names. Creating a filter yields a Filter that owns one reference, reads its parameter list once
 * and then passes values, saved states and frames to the object. Values travel as Variant, which
 * owns its VARIANT, and text is UTF-8 outside and wide characters towards the plug-in.
 */
#include "host/host_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#ifndef _WIN32
#  include <clocale>
#  include <locale.h>
#endif

#include "framework/text.h"

namespace optifix::host {

// ---- Text ---------------------------------------------------------------------------

WideString toWide(const std::string& utf8)
{
    return utf8ToWide(utf8);
}

std::string toUtf8(const WideString& wide)
{
    return wideToUtf8(wide);
}

std::string toUtf8(const WCHAR* wide)
{
    // A null pointer counts as empty text; a null BSTR is a valid way to write an empty string.
    return wide ? wideToUtf8(WideString(wide)) : std::string();
}

namespace {

// Joins surrogate pairs into single code points, so that case can be compared per character. An
// unpaired surrogate is kept as it is instead of being rejected.
std::vector<char32_t> codePoints(const WideString& text)
{
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        // At the last unit next is 0, which is no low surrogate, so a high surrogate at the end
        // falls through unpaired.
        const char32_t next = i + 1 < text.size() ? static_cast<char16_t>(text[i + 1]) : 0;
        if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
            // increment skips the low half just used.
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        points.push_back(c);
    }
    return points;
}

// The C.UTF-8 locale carries Unicode's case tables whatever the user's locale is;
// without it (it ships with the C library) case is ignored for ASCII letters only.
// Windows' wide characters are UTF-16 units: letters beyond them keep their case.
char32_t lowerCase(char32_t c)
{
#ifdef _WIN32
    if (c < 0x10000) return static_cast<char32_t>(towlower(static_cast<wint_t>(c)));
#else
    // Created once, on the first call, and kept for the life of the process; a null result selects
    // the ASCII rule below.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (unicode) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode));
#endif
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

std::string answerInWords(int code)
{
    switch (code) {
    case HOST_PARAM_NOT_FOUND: return "no such parameter";
    case HOST_PARAM_BAD_TYPE: return "the value does not convert to the parameter's kind";
    case HOST_PARAM_NULL_POINTER: return "a null pointer";
    case HOST_PARAM_NO_MEMORY: return "out of memory";
    default: return "answer " + std::to_string(code);
    }
}

std::string hresultText(HRESULT result)
{
    char code[16];
    // The cast shows a negative HRESULT as its usual eight hex digits, such as 0x80004005.
    std::snprintf(code, sizeof code, "0x%08X", unsigned(result));
    return code;
}

std::string quotedList(const std::vector<WideString>& names)
{
    std::string list;
    // The first name opens with a quote alone, later ones with a comma before it: "A", "B".
    for (const WideString& name : names) list += (list.empty() ? "\"" : ", \"") + toUtf8(name) + "\"";
    return list.empty() ? "none" : list;
}

}  // namespace

// Compares code point by code point with one-to-one lower casing and no normalisation. Spellings
// of different length never match, so a German sharp s does not equal "SS".
bool equalsIgnoringCase(const WideString& a, const WideString& b)
{
    const std::vector<char32_t> x = codePoints(a), y = codePoints(b);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (lowerCase(x[i]) != lowerCase(y[i])) return false;
    return true;
}

// ---- Kinds --------------------------------------------------------------------------

const char* filterId(FilterKind kind)
{
    return kind == FilterKind::Distortion ? "distortion" : kind == FilterKind::Profile ? "profile" : "vignetting";
}

std::string kindName(ParameterKind kind)
{
    static const char* names[] = {"Long", "Boolean", "Float", "String", "Data"};
    const int32_t code = static_cast<int32_t>(kind);
    // The kind may be a number cast straight from the plug-in's answer, so it is range-checked
    // before indexing: 7 gives "kind 7". The names must stay in the order of the enumeration's
    // values.
    return code >= 0 && code < 5 ? names[code] : "kind " + std::to_string(code);
}

// Kinds without a plain VARIANT form here, Data among them, give VT_EMPTY.
VARTYPE variantType(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::Long: return VT_I4;
    case ParameterKind::Boolean: return VT_BOOL;
    case ParameterKind::Float: return VT_R4;
    case ParameterKind::String: return VT_BSTR;
    default: return VT_EMPTY;
    }
}

// ---- Variant ------------------------------------------------------------------------

Variant::Variant(bool flag) : Variant()
{
    // VARIANT_TRUE is -1, not 1, so a C++ bool must not be stored directly.
    value_.vt = VT_BOOL;
    value_.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(int32_t number) : Variant()
{
    value_.vt = VT_I4;
    value_.lVal = number;
}

Variant::Variant(float real) : Variant()
{
    value_.vt = VT_R4;
    value_.fltVal = real;
}

Variant::Variant(const WideString& text) : Variant()
{
    // The length is passed along, so embedded null characters are kept. The type is set only after
    // the allocation succeeds: the delegated constructor has finished, so a throw still runs the
    // destructor, which must not find a string type without a string.
    value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value_.bstrVal) throw SessionError("out of memory for a text value");
    value_.vt = VT_BSTR;
}

Variant::Variant(const Variant& other) : Variant()
{
    // VariantCopy first clears its target, which therefore has to be a valid empty value; the
    // delegation to Variant() provides that. A string is duplicated, so both objects own their
    // own.
    if (VariantCopy(&value_, &other.value_) != S_OK) throw SessionError("a value could not be copied");
}

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other && VariantCopy(&value_, &other.value_) != S_OK)
        throw SessionError("a value could not be copied");
    return *this;
}

std::string Variant::text() const
{
    char text[64];
    switch (value_.vt) {
    case VT_BOOL: return value_.boolVal ? "true" : "false";
    case VT_I4: std::snprintf(text, sizeof text, "%d", int(value_.lVal)); return text;
    // Meant for reading, not for storing: %g keeps six significant digits, so 16777216 shows as
    // 1.67772e+07.
    case VT_R4: std::snprintf(text, sizeof text, "%g", double(value_.fltVal)); return text;
    case VT_BSTR: return toUtf8(value_.bstrVal);
    default: return "(value of type " + std::to_string(value_.vt) + ")";
    }
}

namespace {

// Checks the exact type and converts nothing: a Long read through real() throws instead of
// becoming a float. The result refers to the argument and lives no longer than it does.
const VARIANT& ofType(const VARIANT& value, VARTYPE type, const char* kind)
{
    if (value.vt != type)
        throw SessionError(std::string("a value of type ") + std::to_string(value.vt) + " where a " + kind +
                           " was expected");
    return value;
}

}  // namespace

bool Variant::flag() const
{
    return ofType(value_, VT_BOOL, "Boolean").boolVal != VARIANT_FALSE;
}

int32_t Variant::number() const
{
    return ofType(value_, VT_I4, "Long").lVal;
}

float Variant::real() const
{
    return ofType(value_, VT_R4, "Float").fltVal;
}

// Values of different types are unequal even when they look alike, such as Long 1 and Float 1.
bool Variant::operator==(const Variant& other) const
{
    const VARIANT& a = value_;
    const VARIANT& b = other.value_;
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    // Compares truth, not bits, because a plug-in may store 1 where VARIANT_TRUE is -1.
    case VT_BOOL: return (a.boolVal != 0) == (b.boolVal != 0);
    case VT_I4: return a.lVal == b.lVal;
    // NaN differs from itself, so the second test makes two NaN values equal; otherwise a NaN
    // would not equal its own copy.
    case VT_R4: return a.fltVal == b.fltVal || (a.fltVal != a.fltVal && b.fltVal != b.fltVal);
    // A null string equals an empty one, and the comparison stops at the first null character.
    case VT_BSTR: return toUtf8(a.bstrVal) == toUtf8(b.bstrVal);
    default: return true;
    }
}

// ---- Frames -------------------------------------------------------------------------

int bytesPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Y800: return 1;
    case PixelFormat::Y16: return 2;
    case PixelFormat::RGB24: return 3;
    case PixelFormat::RGB32: return 4;
    }
    return 1;
}

HostFrameType frameType(PixelFormat format, int32_t width, int32_t height)
{
    // Zeroes the fields that are not set below.
    HostFrameType type{};
    switch (format) {
    case PixelFormat::Y800: type.subtype = hostSubtypeY800; break;
    case PixelFormat::Y16: type.subtype = hostSubtypeY16; break;
    case PixelFormat::RGB24: type.subtype = hostSubtypeRgb24; break;
    case PixelFormat::RGB32: type.subtype = hostSubtypeRgb32; break;
    }
    type.width = width;
    type.height = height;
    // Rows are packed without padding: 640 x 480 in RGB24 is 640 * 480 * 3 = 921600 bytes. The
    // factors are widened first, so the product is not computed in 32-bit signed arithmetic.
    type.bufferSize = uintptr_t(width) * uintptr_t(height) * uintptr_t(bytesPerPixel(format));
    return type;
}

// ---- Filter -------------------------------------------------------------------------

Filter::Filter(void* object, WideString displayName, FilterKind kind)
    : object_(object), params_(nullptr), displayName_(std::move(displayName)), kind_(kind)
{
    // A filter without a parameter table is still usable for frames. Its params_ stays null, and
    // the parameter methods below test for that before calling.
    if (hostQueryInterface(object_, &hostIidParameterCtrl, &params_) != S_OK) params_ = nullptr;
    HostParameterInfo info;
    for (uint32_t i = 0; params_ && hostParameterInfo(params_, i, &info); ++i) {
        // Cuts the name off before it is read as a terminated string, in case the plug-in filled
        // the array without a terminator.
        info.name[29] = 0;
        parameters_.push_back({WideString(info.name), static_cast<ParameterKind>(info.type)});
    }
}

Filter::~Filter()
{
    // QueryInterface for the parameter table adds no reference: one Release ends it.
    if (object_) hostRelease(object_);
}

// Gives up the reference early and reports the count that remains, which lets a caller check that
// the object has gone. The cleared pointers keep the destructor from releasing twice, and a second
// call answers 0.
ULONG Filter::release()
{
    const ULONG count = object_ ? hostRelease(object_) : 0;
    object_ = nullptr;
    params_ = nullptr;
    return count;
}

Filter::Filter(Filter&& other) noexcept
    : object_(other.object_),
      params_(other.params_),
      displayName_(std::move(other.displayName_)),
      kind_(other.kind_),
      parameters_(std::move(other.parameters_))
{
    // The source must forget the object, or both destructors would release the one reference.
    other.object_ = nullptr;
    other.params_ = nullptr;
}

// An exact match anywhere in the list wins over a match that ignores case, so names differing only
// in case can both be reached. The pointer refers to this filter's own list; null means not found.
const Parameter* Filter::find(const WideString& name) const
{
    for (const Parameter& p : parameters_)
        if (p.name == name) return &p;
    for (const Parameter& p : parameters_)
        if (equalsIgnoringCase(p.name, name)) return &p;
    return nullptr;
}

const Parameter& Filter::parameter(size_t index) const
{
    if (index >= parameters_.size())
        throw SessionError(name() + " has no parameter number " + std::to_string(index));
    return parameters_[index];
}

const Parameter& Filter::parameter(const WideString& wanted) const
{
    if (const Parameter* found = find(wanted)) return *found;
    // Carries the same code the plug-in would answer for an unknown name, so callers can treat
    // both cases alike.
    throw SessionError(name() + " has no parameter \"" + toUtf8(wanted) + "\"", HOST_PARAM_NOT_FOUND);
}

Variant Filter::get(const Parameter& parameter) const
{
    Variant value;
    const int code = params_ ? hostGetValue(params_, parameter.name.c_str(), value.get()) : HOST_PARAM_NOT_FOUND;
    if (code != HOST_PARAM_OK)
        throw SessionError(name() + " did not give " + toUtf8(parameter.name) + ": " + answerInWords(code), code);
    return value;
}

// Returns the plug-in's code for callers that expect a refusal; set() below turns the same code
// into an exception.
int Filter::trySet(const Parameter& parameter, const VARIANT& value)
{
    return params_ ? hostSetValue(params_, parameter.name.c_str(), &value) : HOST_PARAM_NOT_FOUND;
}

void Filter::set(const Parameter& parameter, const VARIANT& value)
{
    const int code = trySet(parameter, value);
    if (code != HOST_PARAM_OK)
        throw SessionError(name() + " did not take " + toUtf8(parameter.name) + ": " + answerInWords(code) +
                               " (the plug-in's answer " + std::to_string(code) + ")",
                           code);
}

WideString Filter::saveState() const
{
    WCHAR* text = nullptr;
    const int code = params_ ? hostSaveState(params_, &text) : HOST_PARAM_NOT_FOUND;
    if (code == HOST_PARAM_NOT_FOUND) return WideString();  // nothing to save
    // Success without a text is treated as a failure too, since there would be nothing to copy.
    if (code != HOST_PARAM_OK || !text)
        throw SessionError(name() + " did not save its state: " + answerInWords(code), code);
    WideString saved(text);
    // The plug-in allocated the text with the COM task allocator, so it must go back there once it
    // is copied.
    CoTaskMemFree(text);
    return saved;
}

void Filter::loadState(const WideString& text)
{
    // Unlike saveState, where a missing table just means an empty state, loading into nothing is
    // an error.
    if (!params_) throw SessionError(name() + " has no parameters to load a state into");
    const int code = hostLoadState(params_, text.c_str());
    if (code != HOST_PARAM_OK) throw SessionError(name() + " did not load the state: " + answerInWords(code), code);
}

bool Filter::hasDialog() const
{
    return params_ && hostHasDialog(params_);
}

bool Filter::showDialog(HWND parent)
{
    return params_ && hostShowDialog(params_, parent);
}

bool Filter::accepts(PixelFormat format, int32_t width, int32_t height) const
{
    const HostFrameType type = frameType(format, width, height);
    return hostCheckInputType(object_, &type) == S_OK;
}

void Filter::process(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination)
{
    const HostFrameType type = frameType(format, width, height);
    HostFrameBuffer src, dst;
    // The host's buffer has one writable pointer type for both directions, so const is cast away;
    // the source is handed over as input.
    hostFrameBufferInit(&src, &type, const_cast<uint8_t*>(source));
    hostFrameBufferInit(&dst, &type, destination);
    const HRESULT result = hostProcess(object_, &src, &dst);
    // Only S_OK counts as success; another non-error code such as S_FALSE throws as well.
    if (result != S_OK)
        throw SessionError(name() + " did not process the frame (Process answered " + hresultText(result) + ")",
                           static_cast<int>(result));
}

void Filter::process(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, size_t sourceStride,
                     uint8_t* destination, size_t destinationStride)
{
    // Checked before the conversion to size_t, which would turn a negative size into a huge one.
    if (width < 0 || height < 0) throw SessionError("a frame of negative size");
    const size_t row = size_t(width) * size_t(bytesPerPixel(format));
    if (sourceStride < row || destinationStride < row)
        throw SessionError("a stride below the " + std::to_string(row) + " bytes of a row");
    // Packed rows go straight to the plug-in without copies. With padding, say 5 RGB24 pixels (15
    // bytes) in a stride of 16, the rows are repacked below.
    if (sourceStride == row && destinationStride == row) return process(format, width, height, source, destination);
    // The host's buffers carry no stride: rows go through packed copies.
    std::vector<uint8_t> in(row * size_t(height)), out(in.size());
    for (int32_t y = 0; y < height; ++y) std::memcpy(&in[y * row], source + y * sourceStride, row);
    // Throws on failure before anything is copied back, so the caller's destination then stays as
    // it was.
    process(format, width, height, in.data(), out.data());
    for (int32_t y = 0; y < height; ++y) std::memcpy(destination + y * destinationStride, &out[y * row], row);
}

// ---- Languages ----------------------------------------------------------------------

const std::vector<std::string>& languages()
{
    static const std::vector<std::string> codes = {"de", "en", "fr", "ja", "ru"};
    return codes;
}

// Gives "de" for "de" and "de_DE.UTF-8", and an empty string for an unknown language or a
// separator with nothing behind it, as in "de_". Case matters: "DE" is not accepted.
std::string languageCode(const std::string& name)
{
    // A code alone, or a locale name: language, then '_', '.' or '@' and the rest.
    const size_t end = name.find_first_of("_.@");
    const std::string language = name.substr(0, end);
    // Testing for npos first also keeps npos + 1 from wrapping round to 0.
    if (end != std::string::npos && end + 1 >= name.size()) return std::string();
    for (const std::string& code : languages())
        if (language == code) return code;
    return std::string();
}

// ---- Plugin -------------------------------------------------------------------------

namespace {

void useLanguage(const std::string& language)
{
    // An empty name leaves the language as the environment has it.
    if (language.empty()) return;
    const std::string code = languageCode(language);
    if (code.empty()) throw SessionError("no user-interface language \"" + language + "\"");
#ifdef _WIN32
    static const struct { const char* code; LANGID id; } ids[] = {
        {"de", LANG_GERMAN}, {"en", LANG_ENGLISH}, {"fr", LANG_FRENCH}, {"ja", LANG_JAPANESE}, {"ru", LANG_RUSSIAN}};
    for (const auto& entry : ids)
        if (code == entry.code) SetThreadUILanguage(MAKELANGID(entry.id, SUBLANG_NEUTRAL));
#else
    // The plug-in reads LANGUAGE first when it first loads a string.
    setenv("LANGUAGE", code.c_str(), 1);
#endif
}

}  // namespace

Plugin::Plugin(const std::string& path, const std::string& language) : path_(path)
{
    // Must come before the load and the probing of the filters, because the plug-in picks its
    // language when it first loads a string.
    useLanguage(language);
    char error[1024];
    GetFilterFactoryFn getFactory = hostLoadPlugin(path.c_str(), error, sizeof error);
    if (!getFactory) throw SessionError(error);
    factory_ = hostFilterFactory(getFactory);
    if (!factory_) throw SessionError(path + ": getFilterFactory returned no factory");
    findFilters();
}

// For a plug-in the caller has loaded itself. The language is left alone, and path is used only in
// messages.
Plugin::Plugin(GetFilterFactoryFn getFactory, const std::string& path) : path_(path)
{
    factory_ = getFactory ? hostFilterFactory(getFactory) : nullptr;
    if (!factory_) throw SessionError(path + ": getFilterFactory returned no factory");
    findFilters();
}

void Plugin::findFilters()
{
    HostFilterInfo info;
    for (unsigned i = 0; hostFactoryFilterInfo(factory_, i, &info); ++i) {
        info.name[33] = 0;
        names_.emplace_back(info.name);
        // The distortion and lens profile filters' parameter names are the same in every
        // language; the vignetting filter has no parameter named so in any.
        FilterKind kind = FilterKind::Vignetting;
        // If creation fails, the filter is still listed, with the default kind. The probe takes
        // over the object and releases it at the end of this block, before the next filter is
        // looked at.
        if (void* object = hostFactoryCreate(factory_, info.name)) {
            Filter probe(object, info.name, kind);
            if (probe.find(WIDE("Strength")) && probe.find(WIDE("XOffset"))) kind = FilterKind::Distortion;
            if (probe.find(WIDE("Focal")) && probe.find(WIDE("K1"))) kind = FilterKind::Profile;
        }
        // One entry per name, added in the same pass: names_ and kinds_ are read by a common index
        // and must stay equally long.
        kinds_.push_back(kind);
    }
}

int32_t Plugin::interfaceVersion() const
{
    return hostFactoryInterfaceVersion(factory_);
}

// Returns the first filter of that kind in the plug-in's order. The name depends on the language,
// which is why the kind is used to look it up.
const WideString& Plugin::displayName(FilterKind kind) const
{
    for (size_t i = 0; i < names_.size(); ++i)
        if (kinds_[i] == kind) return names_[i];
    throw SessionError(path_ + " has no " + filterId(kind) + " filter; its filters: " + quotedList(names_));
}

// The returned Filter takes over the reference that the factory handed out.
Filter Plugin::make(const WideString& name, FilterKind kind) const
{
    void* object = hostFactoryCreate(factory_, name.c_str());
    if (!object) throw SessionError(path_ + " did not create the filter \"" + toUtf8(name) + "\"");
    return Filter(object, name, kind);
}

Filter Plugin::create(const WideString& name) const
{
    // The caller's spelling may differ in case; the factory is given the plug-in's own spelling.
    for (size_t i = 0; i < names_.size(); ++i)
        if (equalsIgnoringCase(names_[i], name)) return make(names_[i], kinds_[i]);
    throw SessionError("no filter \"" + toUtf8(name) + "\" in " + path_ + "; its filters: " + quotedList(names_));
}

Filter Plugin::create(FilterKind kind) const
{
    return make(displayName(kind), kind);
}

// Splits the text into lines and groups them by three. A final line needs no newline, a closing
// newline adds no empty line, and empty lines in between count.
std::vector<StateRecord> stateRecords(const std::string& utf8)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < utf8.size();) {
        size_t end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        lines.push_back(utf8.substr(start, end - start));
        start = end + 1;
    }
    std::vector<StateRecord> records;
    // A trailing incomplete group is dropped: 7 lines give 2 records. Adding to i, not subtracting
    // from the size, avoids unsigned wrap-around with fewer than two lines.
    for (size_t i = 0; i + 2 < lines.size(); i += 3) records.push_back({lines[i], lines[i + 1], lines[i + 2]});
    return records;
}

}  // namespace optifix::host
