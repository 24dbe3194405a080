/*
 * Carries the checks that drive a filter plug-in through its host interface, plus the helpers they
 * rest on: text and VARIANT conversion, guarded memory and failure reporting. usePlugin() must run
 * first, because it sets the shared plug-in pointer from which each HostFilter creates its filter.
 * A HostFilter copies the parameter names and types once, then reads, writes, saves and loads
 * through the filter's parameter table. A broken promise ends in fail(), which aborts or throws
 * depending on one process-wide flag.
 */
#include "fuzz/host_session.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OPTIFIX_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC and MSVC announce the sanitizer with this macro, Clang through __has_feature. That test is
// nested above because a preprocessor without __has_feature could not parse it in a combined
// condition.
#define OPTIFIX_FUZZ_ASAN 1
#endif

namespace fuzzhost {

namespace {

bool failureAborts = true;
// Null until usePlugin() runs; plugin() dereferences it unchecked.
const HostPlugin* current = nullptr;

}  // namespace

void setFailureAborts(bool aborts)
{
    failureAborts = aborts;
}

void fail(const char* format, ...)
{
    // A longer message is cut at 2047 characters, since vsnprintf keeps within the buffer and ends
    // it with a zero.
    char message[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "check failed: %s\n", message);
    // Flushed before leaving, as abort() need not write out buffered streams.
    std::fflush(stderr);
    if (failureAborts) std::abort();
    throw CheckFailed{};
}

// ---- Text -------------------------------------------------------------------------

Text wideFrom(const std::string& utf8)
{
    Text out;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const uint8_t lead = s[i];
        // The lead byte's high bits give the sequence length. Continuation bytes (0x80 to 0xBF)
        // and 0xF8 upwards get 0, which marks them invalid.
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (s[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // The least code point each length may encode, indexed by length, so overlong forms are
        // refused: C0 80 decodes to 0, below 0x80, and comes out as the two units DCC0 DC80.
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out += WCHAR(0xDC00 + lead);
            // Only the lead byte is consumed, so the bytes after it are each tried as the start of
            // a new sequence.
            ++i;
            continue;
        }
        // Beyond the 16-bit range a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600,
        // whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
        if (code >= 0x10000) {
            out += WCHAR(0xD800 + ((code - 0x10000) >> 10));
            out += WCHAR(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += WCHAR(code);
        }
        i += length;
    }
    return out;
}

std::string printable(const Text& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = uint16_t(text[i]);
        // A high surrogate counts as half of a pair only when a low one follows; the ++i below
        // then consumes that second unit. Any other surrogate falls to the replacement branch.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && uint16_t(text[i + 1]) >= 0xDC00 &&
            uint16_t(text[i + 1]) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(text[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- Values -----------------------------------------------------------------------

bool Value::operator==(const Value& other) const
{
    if (type != other.type || flag != other.flag || number != other.number) return false;
    if (std::isnan(real) && std::isnan(other.real)) return true;
    // Comparing the bytes tells 0.0 from -0.0, which == would call equal.
    return std::memcmp(&real, &other.real, sizeof real) == 0;
}

std::string Value::describe() const
{
    char text[64];
    switch (type) {
    case 0: std::snprintf(text, sizeof text, "LONG %d", int(number)); break;
    case 1: std::snprintf(text, sizeof text, "BOOL %d", int(flag)); break;
    // Nine significant digits are enough to tell any two different floats apart.
    default: std::snprintf(text, sizeof text, "FLOAT %.9g", double(real)); break;
    }
    return text;
}

// ---- Filters ----------------------------------------------------------------------

namespace {

// Turns the session's exception into a failed check. No return is needed after the catch, because
// fail() never comes back.
optifix::host::Filter created(FilterKind kind)
{
    try {
        return plugin().session().create(kind);
    } catch (const optifix::host::SessionError& error) {
        fail("%s", error.what());
    }
}

}  // namespace

HostFilter::HostFilter(FilterKind kind) : filter_(created(kind))
{
    FUZZ_CHECK(filter_.parameterControl(), "no IParameterCtrl");
    for (const optifix::host::Parameter& p : filter_.parameters())
        parameters_.push_back(ParameterRecord{p.name, static_cast<int32_t>(p.kind)});
    // The count is checked here because checkAtRest() indexes the five vignetting values by
    // position without a test of its own.
    const size_t expected = kind == FilterKind::Distortion ? 4u : kind == FilterKind::Profile ? 20u : 5u;
    FUZZ_CHECK(parameters_.size() == expected, "%u parameters",
               unsigned(parameters_.size()));
}

HostFilter::~HostFilter()
{
    // Not reported through fail(), which may throw: an exception leaving a destructor ends the
    // program through std::terminate.
    const ULONG count = filter_.release();
    if (count != 0) {
        std::fprintf(stderr, "check failed: the last Release answered %lu\n", (unsigned long)count);
        std::abort();
    }
}

int HostFilter::indexOf(const Text& name) const
{
    for (size_t i = 0; i < parameters_.size(); ++i) {
        if (parameters_[i].name == name) return int(i);
    }
    return -1;
}

// The index must be below the parameter count. Only the member belonging to the parameter's type
// is filled in; the others keep their defaults, so that operator== can compare them all.
Value HostFilter::read(size_t index) const
{
    const ParameterRecord& parameter = parameters_[index];
    VARIANT variant;
    VariantInit(&variant);
    const int result = hostGetValue(params(), parameter.name.c_str(), &variant);
    FUZZ_CHECK(result == PARAM_OK, "reading %s into VT_EMPTY answered %d", printable(parameter.name).c_str(), result);
    Value value;
    value.type = parameter.type;
    static const VARTYPE expected[] = {VT_I4, VT_BOOL, VT_R4};
    // The range test comes first, so an unknown type code never indexes the table.
    FUZZ_CHECK(parameter.type >= 0 && parameter.type <= 2 && variant.vt == expected[parameter.type],
               "%s read as vt %d", printable(parameter.name).c_str(), int(variant.vt));
    if (parameter.type == 0) value.number = variant.lVal;
    if (parameter.type == 1) {
        FUZZ_CHECK(variant.boolVal == VARIANT_TRUE || variant.boolVal == VARIANT_FALSE, "BOOL payload %d",
                   int(variant.boolVal));
        value.flag = variant.boolVal != 0;
    }
    if (parameter.type == 2) value.real = variant.fltVal;
    VariantClear(&variant);
    return value;
}

std::vector<Value> HostFilter::readAll() const
{
    std::vector<Value> values;
    for (size_t i = 0; i < parameters_.size(); ++i) values.push_back(read(i));
    return values;
}

int HostFilter::write(size_t index, const VARIANT& value)
{
    return filter_.trySet(filter_.parameter(index), value);
}

int HostFilter::save(Text& text) const
{
    WCHAR* saved = nullptr;
    const int result = hostSaveState(params(), &saved);
    if (result == PARAM_OK) {
        FUZZ_CHECK(saved, "saveState answered PARAM_OK without a text");
        // Copied before the plug-in's block is freed. When saving fails, the caller's text stays
        // as it was.
        text = saved;
        CoTaskMemFree(saved);
    }
    return result;
}

int HostFilter::load(const Text& text)
{
    return hostLoadState(params(), text.c_str());
}

void HostFilter::checkAtRest() const
{
    if (kind() != FilterKind::Vignetting) return;
    const std::vector<Value> v = readAll();
    const float amount = v[1].real, power = v[2].real, inner = v[3].real, outer = v[4].real;
    // Each limit is written as what must hold, so NaN fails too: every ordered comparison with it
    // is false.
    FUZZ_CHECK(amount >= 0.0f && amount <= 1.0f, "Amount %.9g", double(amount));
    FUZZ_CHECK(power >= 0.1f && power <= 1.95f, "Power %.9g", double(power));
    FUZZ_CHECK(inner >= 0.0f && inner <= 0.9f && outer >= 0.0f && outer <= 0.9f, "offsets %.9g %.9g", double(inner),
               double(outer));
    FUZZ_CHECK(inner + outer <= std::nextafter(0.95f, 1.0f), "Inner %.9g + Outer %.9g = %.9g", double(inner),
               double(outer), double(inner + outer));
}

// ---- The plug-in ------------------------------------------------------------------

namespace {

optifix::host::Plugin loadedSession(GetFilterFactoryFn getFactory)
{
    try {
        optifix::host::Plugin plugin(getFactory, "the plug-in");
        // Both names are asked for at load time, so a SessionError from either ends the program
        // here, before any input runs. This aborts even when failed checks are set to throw.
        plugin.displayName(FilterKind::Distortion);
        plugin.displayName(FilterKind::Vignetting);
        return plugin;
    } catch (const optifix::host::SessionError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::abort();
    }
}

}  // namespace

HostPlugin::HostPlugin(GetFilterFactoryFn getFactory) : session_(loadedSession(getFactory)) {}

// Only the first call loads anything; later calls ignore their argument. The object is never
// deleted, so references from plugin() stay valid until exit.
void usePlugin(GetFilterFactoryFn getFactory)
{
    static HostPlugin* loaded = nullptr;
    if (!loaded) loaded = new HostPlugin(getFactory);
    current = loaded;
}

const HostPlugin& plugin()
{
    return *current;
}

// ---- Host memory ------------------------------------------------------------------

HostMemory::HostMemory(size_t bytes, bool guardBefore) : bytes_(bytes)
{
#ifdef OPTIFIX_FUZZ_ASAN
    (void)guardBefore;
    (void)mapped_;
    // The sanitizer watches both ends of a heap block, so the guard side does not matter. For zero
    // bytes one is allocated and data_ points just past it, so even the first access is caught;
    // base_ keeps the address that delete[] needs.
    data_ = new uint8_t[bytes ? bytes : 1] + (bytes ? 0 : 1);
    base_ = data_ - (bytes ? 0 : 1);
#else
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
#else
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
#endif
    // Rounded up to whole pages, with one more for the guard. With 4096-byte pages, 5000 bytes
    // give 8192 usable and 12288 mapped.
    const size_t usable = (bytes + page - 1) / page * page;
    mapped_ = usable + page;
#ifdef _WIN32
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    const bool fenced = base_ && VirtualProtect(guardBefore ? base_ : base_ + usable, page, PAGE_NOACCESS, &old);
#else
    void* mapping = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
    const bool fenced = base_ && mprotect(guardBefore ? base_ : base_ + usable, page, PROT_NONE) == 0;
#endif
    if (!fenced) {
        std::fprintf(stderr, "no guarded memory of %zu bytes\n", bytes);
        std::abort();
    }
    // The block is pushed against its guard page: 5000 bytes start at offset 3192 and end at 8192,
    // where the guard begins. With the guard in front they start at 4096, and the 3192 spare bytes
    // after them are not caught. A start set by the size is aligned only as far as the size is.
    data_ = guardBefore ? base_ + page : base_ + usable - bytes;
#endif
}

HostMemory::~HostMemory()
{
#ifdef OPTIFIX_FUZZ_ASAN
    delete[] base_;
#elif defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned, hence base_ and not
    // data_.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

// ---- VARIANTs ---------------------------------------------------------------------

namespace {

// Bytes to compare behind a reference of this base type. Types not listed, BSTR among them, count
// as one pointer.
size_t targetSize(VARTYPE base)
{
    switch (base) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
    case VT_HRESULT: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_DECIMAL: return 16;
    default: return sizeof(void*);
    }
}

void appendBstr(std::string& out, BSTR text)
{
    if (!text) return;
    const UINT bytes = SysStringByteLen(text);
    // A BSTR points past its 4-byte length prefix and ends in a 2-byte terminator, and both are
    // included: a text of 3 bytes adds 9. The length is taken in bytes because it may be odd.
    out.append(reinterpret_cast<const char*>(text) - 4, bytes + 4 + 2);
}

}  // namespace

std::string variantFootprint(const VARIANT& value)
{
    std::string out(reinterpret_cast<const char*>(&value), sizeof value);
    if (value.vt == VT_BSTR) appendBstr(out, value.bstrVal);
    if ((value.vt & VT_BYREF) && value.byref) {
        const VARTYPE base = value.vt & VT_TYPEMASK;
        if (base == VT_VARIANT && !(value.vt & VT_ARRAY)) {
            // Follows a reference to another VARIANT to its end, so the references must not form a
            // cycle.
            out += variantFootprint(*static_cast<const VARIANT*>(value.byref));
        } else {
            out.append(static_cast<const char*>(value.byref), targetSize(base));
            if (base == VT_BSTR && !(value.vt & VT_ARRAY)) appendBstr(out, *static_cast<BSTR*>(value.byref));
        }
    }
    return out;
}

HRESULT convertCopy(const VARIANT& value, VARTYPE type, VARIANT& out)
{
    // Set to empty before anything can fail, so the caller may clear it whatever the outcome.
    VariantInit(&out);
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, &value);
    if (FAILED(hr)) return hr;
    // Converting the copy leaves the caller's VARIANT untouched. The copy is cleared whether or
    // not the conversion succeeds, since it may own a string.
    hr = VariantChangeType(&out, &copy, 0, type);
    VariantClear(&copy);
    return hr;
}

}  // namespace fuzzhost
