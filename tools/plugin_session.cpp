/*
 * Drives a plug-in through the host's calls and turns its answers into text, notes or a ToolError.
 * A Plugin gets the factory once, walks the filter table by index and wraps the object it creates
 * in a Filter, which asks that object for its parameter interface. Names and values are UTF-8 on
 * the tool's side and wide text on the plug-in's, so they are converted at each crossing.
 * Parameter lookups read the plug-in's table afresh instead of caching it, and frames go to the
 * object itself, so a filter without parameters can still process.
 */
#include "tools/plugin_session.h"

#include <cstdio>
#include <cstdlib>

#include "tools/text.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

// The answers that the methods below branch on; other codes matter only to the wording in
// answerInWords.
enum { PARAM_OK = 0, PARAM_NOT_FOUND = 1001, PARAM_BAD_TYPE = 1002 };

// An unlisted code keeps its number, so 5 reads "answer 5". set words PARAM_BAD_TYPE itself,
// because it can name the value and the kind.
std::string answerInWords(int code)
{
    switch (code) {
    case PARAM_NOT_FOUND: return "no such parameter";
    case PARAM_BAD_TYPE: return "the value does not convert to the parameter's kind";
    case 7: return "a null pointer";
    case 1003: return "out of memory";
    default: return "answer " + std::to_string(code);
    }
}

// The type set converts to before comparing. Kinds outside 0 to 3 give VT_EMPTY, for which set
// never produces a note.
VARTYPE varTypeOf(int32_t type)
{
    switch (type) {
    case 0: return VT_I4;
    case 1: return VT_BOOL;
    case 2: return VT_R4;
    case 3: return VT_BSTR;
    default: return VT_EMPTY;
    }
}

// Floats print with six significant digits, so a stored 0.1f reads "0.1" and not its widened value
// 0.100000001.
std::string variantText(const VARIANT& value)
{
    char text[64];
    switch (value.vt) {
    case VT_BOOL: return value.boolVal ? "true" : "false";
    case VT_I4: std::snprintf(text, sizeof text, "%d", int(value.lVal)); return text;
    case VT_R4: std::snprintf(text, sizeof text, "%g", double(value.fltVal)); return text;
    case VT_BSTR: return value.bstrVal ? toUtf8(value.bstrVal) : std::string();
    default: return "(value of type " + std::to_string(value.vt) + ")";
    }
}

// Booleans compare by truth, not by bit pattern, and two NaNs count as equal. Strings and other
// types are equal once their types agree, so set reports no difference between two strings.
bool sameValue(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_BOOL: return (a.boolVal != 0) == (b.boolVal != 0);
    case VT_I4: return a.lVal == b.lVal;
    case VT_R4: return a.fltVal == b.fltVal || (a.fltVal != a.fltVal && b.fltVal != b.fltVal);
    default: return true;
    }
}

std::string parameterList(const std::vector<Parameter>& parameters)
{
    std::string list;
    for (const Parameter& p : parameters) list += (list.empty() ? "" : ", ") + quoted(toUtf8(p.name));
    return list.empty() ? "none" : list;
}

}  // namespace

// The size is widened before multiplying, so large frames do not overflow 32-bit arithmetic. Rows
// carry no padding: 640 x 480 in RGB24 is 921600 bytes. Fields not set here stay zero.
HostFrameType frameType(PixelFormat format, int32_t width, int32_t height)
{
    HostFrameType type{};
    switch (format) {
    case PixelFormat::Y800: type.subtype = hostSubtypeY800; break;
    case PixelFormat::Y16: type.subtype = hostSubtypeY16; break;
    case PixelFormat::RGB24: type.subtype = hostSubtypeRgb24; break;
    case PixelFormat::RGB32: type.subtype = hostSubtypeRgb32; break;
    }
    type.width = width;
    type.height = height;
    type.bufferSize = uintptr_t(width) * uintptr_t(height) * uintptr_t(bytesPerPixel(format));
    return type;
}

// ---- Filter -------------------------------------------------------------------------

Filter::Filter(void* object, std::string displayName)
    : object_(object), params_(nullptr), displayName_(std::move(displayName))
{
    // A null params_ marks a filter without parameters: parameters() is then empty, find throws
    // before set can use the pointer, and saveState and loadState test for it themselves.
    if (hostQueryInterface(object_, &hostIidParameterCtrl, &params_) != S_OK) params_ = nullptr;
}

Filter::~Filter()
{
    if (object_) hostRelease(object_);
}

// Clearing the source's pointers leaves its destructor nothing to release, so the reference is
// given back once.
Filter::Filter(Filter&& other) noexcept
    : object_(other.object_), params_(other.params_), displayName_(std::move(other.displayName_))
{
    other.object_ = nullptr;
    other.params_ = nullptr;
}

std::vector<Parameter> Filter::parameters() const
{
    static const char* typeNames[] = {"Long", "Boolean", "Float", "String", "Data"};
    std::vector<Parameter> all;
    HostParameterInfo info;
    for (uint32_t i = 0; params_ && hostParameterInfo(params_, i, &info); ++i) {
        // Ends the name within the field even if the plug-in filled it, so at most 29 characters
        // are read.
        info.name[29] = 0;
        all.push_back({WideString(info.name), info.type,
                       info.type >= 0 && info.type < 5 ? typeNames[info.type] : "kind " + std::to_string(info.type)});
    }
    return all;
}

std::string Filter::valueText(const Parameter& parameter) const
{
    VARIANT value;
    VariantInit(&value);
    const int code = hostGetValue(params_, parameter.name.c_str(), &value);
    std::string text = code == PARAM_OK ? variantText(value) : "(cannot be read: " + answerInWords(code) + ")";
    // The variant may own a string, so it is cleared only after the text has been copied out.
    VariantClear(&value);
    return text;
}

// The result refers into `all`, so the caller must keep that vector alive and unchanged while
// using it.
const Parameter& Filter::find(const std::string& name, std::vector<Parameter>& all) const
{
    all = parameters();
    const WideString wanted = toWide(name);
    // An exact match goes first, so that of two names differing only in case, each can still be
    // reached by its own spelling.
    for (const Parameter& p : all)
        if (p.name == wanted) return p;
    for (const Parameter& p : all)
        if (equalsIgnoringCase(p.name, wanted)) return p;
    throw ToolError(displayName_ + " has no parameter " + quoted(name) + "; its parameters: " + parameterList(all));
}

std::string Filter::set(const std::string& name, const std::string& value)
{
    std::vector<Parameter> all;
    const Parameter& parameter = find(name, all);
    const std::string shownName = toUtf8(parameter.name);

    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(toWide(value).c_str());
    const int code = hostSetValue(params_, parameter.name.c_str(), &text);
    // On success `text` is kept, since the comparison below converts from it again.
    if (code != PARAM_OK) {
        VariantClear(&text);
        std::string message = displayName_ + " did not take " + shownName + "=" + value + ": ";
        if (code == PARAM_BAD_TYPE)
            message += quoted(value) + " does not convert to a " + parameter.typeName + " value";
        else
            message += answerInWords(code);
        throw ToolError(message + " (the plug-in's answer " + std::to_string(code) + ")");
    }

    // The value asked for, converted as the plug-in converts it, against what it kept.
    VARIANT asked, stored;
    VariantInit(&asked);
    VariantInit(&stored);
    std::string note;
    // The value is already set here, so a failed conversion or read-back only means no note.
    if (VariantChangeType(&asked, &text, 0, varTypeOf(parameter.type)) == S_OK &&
        hostGetValue(params_, parameter.name.c_str(), &stored) == PARAM_OK) {
        // The stored value is brought to the type of `asked`, as sameValue calls differing types
        // unequal. Asking 500 of a Long that stops at 100 gives asked 500 and kept 100, hence a
        // note.
        VARIANT kept;
        VariantInit(&kept);
        if (VariantChangeType(&kept, &stored, 0, asked.vt) == S_OK && !sameValue(asked, kept))
            note = displayName_ + " keeps " + shownName + " = " + variantText(stored) + " (asked for " + value + ")";
        VariantClear(&kept);
    }
    VariantClear(&asked);
    VariantClear(&stored);
    VariantClear(&text);
    return note;
}

// An empty result means there is nothing to save, not a failure; a successful answer without text
// does raise an error. The returned text is freed here after conversion.
std::string Filter::saveState() const
{
    WCHAR* text = nullptr;
    const int code = params_ ? hostSaveState(params_, &text) : PARAM_NOT_FOUND;
    if (code == PARAM_NOT_FOUND) return std::string();  // nothing to save
    if (code != PARAM_OK || !text)
        throw ToolError(displayName_ + " did not save its state: " + answerInWords(code));
    std::string utf8 = toUtf8(text);
    CoTaskMemFree(text);
    return utf8;
}

std::vector<std::string> Filter::loadState(const std::string& text)
{
    if (!params_) throw ToolError(displayName_ + " has no parameters to load a state into");
    std::vector<std::string> warnings;
    if (text.find('\r') != std::string::npos)
        warnings.push_back("the state text has CR LF line ends; the plug-in reads lines up to LF only, "
                           "so its records do not match");
    // The records are three lines each, matched by name: a name the filter does not
    // have is skipped by the plug-in without a word.
    const std::vector<Parameter> all = parameters();
    size_t start = 0;
    for (int line = 0; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (line % 3 == 0) {
            const WideString name = toWide(text.substr(start, end - start));
            bool known = false;
            // Unlike find, this match is case-sensitive. A CR left at the end of a name also makes
            // it unknown.
            for (const Parameter& p : all) known = known || p.name == name;
            if (!known)
                warnings.push_back(displayName_ + " has no parameter " + quoted(toUtf8(name)) +
                                   "; that record is skipped (a state text names parameters in the language "
                                   "it was saved under)");
        }
        start = end + 1;
    }
    // Warnings do not hold the load back: the whole text is passed on, unknown records included.
    const int code = hostLoadState(params_, toWide(text).c_str());
    if (code != PARAM_OK) throw ToolError(displayName_ + " did not load the state: " + answerInWords(code));
    return warnings;
}

bool Filter::accepts(PixelFormat format, int32_t width, int32_t height) const
{
    const HostFrameType type = frameType(format, width, height);
    // Success codes other than S_OK, such as S_FALSE, count as a refusal.
    return hostCheckInputType(object_, &type) == S_OK;
}

void Filter::process(PixelFormat format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination)
{
    // One type describes both buffers, so the result has the source's format and size.
    const HostFrameType type = frameType(format, width, height);
    HostFrameBuffer src, dst;
    hostFrameBufferInit(&src, &type, const_cast<uint8_t*>(source));
    hostFrameBufferInit(&dst, &type, destination);
    const HRESULT result = hostProcess(object_, &src, &dst);
    if (result != S_OK) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", unsigned(result));
        throw ToolError(displayName_ + " did not process the frame (Process answered " + code + ")");
    }
}

// ---- Plugin -------------------------------------------------------------------------

Plugin::Plugin(const std::string& path, const std::string& language) : path_(path), factory_(nullptr)
{
    // The plug-in takes its language from the session's locale variables, LANGUAGE
    // first, when it first loads a string.
    if (!language.empty()) setenv("LANGUAGE", language.c_str(), 1);
    char error[1024];
    GetFilterFactoryFn getFactory = hostLoadPlugin(path.c_str(), error, sizeof error);
    if (!getFactory) throw ToolError(error);
    factory_ = hostFilterFactory(getFactory);
    // Once constructed, a Plugin has a factory, so its other methods use factory_ unchecked.
    if (!factory_) throw ToolError(path + ": getFilterFactory returned no factory");
}

int32_t Plugin::interfaceVersion() const
{
    return hostFactoryInterfaceVersion(factory_);
}

std::vector<std::string> Plugin::filterNames() const
{
    std::vector<std::string> names;
    HostFilterInfo info;
    for (unsigned i = 0; hostFactoryFilterInfo(factory_, i, &info); ++i) {
        info.name[33] = 0;
        names.push_back(toUtf8(info.name));
    }
    return names;
}

// The first match in the factory's order wins and is created under the factory's own spelling, not
// the caller's. `list` gathers the names passed over, so after a full walk it holds them all for
// the error message.
Filter Plugin::create(const std::string& name) const
{
    const WideString wanted = toWide(name);
    HostFilterInfo info;
    std::string list;
    for (unsigned i = 0; hostFactoryFilterInfo(factory_, i, &info); ++i) {
        info.name[33] = 0;
        if (equalsIgnoringCase(info.name, wanted)) {
            void* object = hostFactoryCreate(factory_, info.name);
            if (!object) throw ToolError(path_ + " did not create the filter " + quoted(toUtf8(info.name)));
            return Filter(object, toUtf8(info.name));
        }
        list += (list.empty() ? "" : ", ") + quoted(toUtf8(info.name));
    }
    throw ToolError("no filter " + quoted(name) + " in " + path_ + "; its filters: " +
                    (list.empty() ? "none" : list) +
                    " (display names in the plug-in's user-interface language; --language chooses another)");
}

}  // namespace optifix::tool
