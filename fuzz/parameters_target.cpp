// setParameterValue and getParameterValue with any name and any VARIANT: every type,
// invalid types, references, BSTRs of odd lengths with embedded zeros, NaN, infinities
// and huge values. Each input is a script of operations on one filter of each kind;
// after each one the checks of what the interface promises:
// - the result code: PARAM_NOT_FOUND exactly for names not registered, PARAM_BAD_TYPE
//   exactly for VARIANTs the host's own VariantChangeType cannot convert to the
//   parameter's type (and NaN for the vignetting and lens profile filters), PARAM_OK
//   otherwise;
// - the caller's VARIANT untouched by a write, and by a read that fails;
// - a write stores the converted value as given (distortion, the profile's Floats) or
//   clamped (the profile's Projection and Framing; vignetting, coupled too), and nothing
//   else; a refused write changes nothing;
// - a read answers the stored value in the type the registry's rules give;
// - the vignetting offsets' coupling at rest, and saved texts that restore.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "fuzz/host_session.h"
#include "fuzz/targets.h"

namespace fuzzhost {

namespace {

// A VARIANT the host built, with everything it points to, owned by the host.
class HostVariant {
public:
    // Every byte zero: an empty VARIANT whose pointers, of any type, are null.
    HostVariant()
    {
        std::memset(&value, 0, sizeof value);
        std::memset(&inner, 0, sizeof inner);
        std::memset(target, 0, sizeof target);
    }
    ~HostVariant()
    {
        for (BSTR text : owned) SysFreeString(text);
    }
    HostVariant(const HostVariant&) = delete;
    HostVariant& operator=(const HostVariant&) = delete;

    BSTR keep(BSTR text)
    {
        if (text) owned.push_back(text);
        return text;
    }
    // A successful read cleared the VARIANT: a BSTR it held by value was the plug-in's
    // to free.
    void freedByTheCall(BSTR text) { owned.erase(std::remove(owned.begin(), owned.end(), text), owned.end()); }

    VARIANT value;
    VARIANT inner;  // the target of a VT_BYREF | VT_VARIANT
    alignas(16) uint8_t target[32];  // the target of any other reference
    std::vector<BSTR> owned;
};

float specialFloat(FuzzInput& input)
{
    static const float values[] = {0.0f,  -0.0f,    1.0f,       -1.0f,     0.5f,          0.9f,      0.95f,
                                   0.05f, 0.09f,    0.1f,       1.95f,     2.0f,          NAN,       -NAN,
                                   INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, FLT_MIN,       1e-45f,    1e30f,
                                   -1e30f, 3e9f,    2147483648.0f, -2147483904.0f, 0.0550781f, 0.894922f, 0.860000014f,
                                   128.0f, -64.0f,  2.5f,       -2.5f};
    const uint8_t pick = input.byte();
    if (pick < 200) return values[pick % (sizeof values / sizeof values[0])];
    return input.raw<float>();
}

double specialDouble(FuzzInput& input)
{
    static const double values[] = {0.0,  -0.0, 1.0,  -1.0, 0.5,   2.5,   -2.5,          3.5,          1e20,
                                    1e300, -1e300, 1e-320, NAN, -NAN, INFINITY, -INFINITY, 2147483647.49, 2147483647.5,
                                    -2147483648.5, 4294967296.0, 3.5e38, 0.9, 0.95, 0.0550781, 1e-7};
    const uint8_t pick = input.byte();
    if (pick < 200) return values[pick % (sizeof values / sizeof values[0])];
    return input.raw<double>();
}

BSTR makeText(FuzzInput& input)
{
    static const char* texts[] = {"0",    "1",     "-1",   "2.5",  "1e40",  "nan",      "inf",   "-inf",
                                  " 12 ", "1,5",   "1.5",  "&H10", "0x10",  "true",     "false", "#TRUE#",
                                  "",     "caf\xC3\xA9", "12abc", "1e-50", "-0", "3.4e38", "99999999999", "0.95",
                                  "Yes",  "1.000,5", "(3)", "3-",  "  ",    "1e308",    "1.7976931348623159e308"};
    const uint8_t pick = input.byte();
    if (pick < 96) {
        const Text text = wideFrom(texts[pick % (sizeof texts / sizeof texts[0])]);
        return SysAllocStringLen(text.c_str(), UINT(text.size()));
    }
    if (pick < 112) return nullptr;
    // Any bytes, odd lengths and embedded zeros included.
    const std::string bytes = input.bytes(40);
    return SysAllocStringByteLen(bytes.data(), UINT(bytes.size()));
}

// Fills a by-value payload of base type `base` into `v`.
void fillPayload(FuzzInput& input, HostVariant& host, VARIANT& v, VARTYPE base)
{
    switch (base) {
    case VT_R4: v.fltVal = specialFloat(input); break;
    case VT_R8:
    case VT_DATE: v.dblVal = specialDouble(input); break;
    case VT_BSTR: v.bstrVal = host.keep(makeText(input)); break;
    case VT_BOOL: v.boolVal = input.byte() < 128 ? VARIANT_BOOL(input.byte() & 1 ? VARIANT_TRUE : VARIANT_FALSE)
                                                 : input.raw<VARIANT_BOOL>();
        break;
    case VT_DECIMAL: {
        // A DECIMAL fills the record but its type: scale, sign, 96 bits.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&v);
        for (size_t i = 2; i < 16; ++i) bytes[i] = input.byte();
        break;
    }
    case VT_EMPTY:
    case VT_NULL:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_VARIANT:
    case VT_RECORD:
    case VT_PTR:
    case VT_SAFEARRAY:
    case VT_CARRAY:
    case VT_USERDEFINED:
    case VT_LPSTR:
    case VT_LPWSTR:
    case VT_INT_PTR:
    case VT_UINT_PTR:
    case VT_CLSID:
    case VT_BLOB:
        // Objects, records and pointers the host holds: none.
        v.llVal = 0;
        break;
    default: {
        const uint8_t pick = input.byte();
        static const int64_t integers[] = {0, 1, -1, 2, 127, 128, -129, 255, 256, 32767, -32768, 65535,
                                           2147483647, -2147483647 - 1, 4294967295ll, 4294967296ll, INT64_MAX,
                                           INT64_MIN};
        v.llVal = pick < 160 ? integers[pick % (sizeof integers / sizeof integers[0])] : input.raw<int64_t>();
    }
    }
}

const VARTYPE baseTypes[] = {VT_EMPTY, VT_NULL, VT_I2,       VT_I4,   VT_R4,   VT_R8,       VT_CY,   VT_DATE,
                             VT_BSTR,  VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN, VT_DECIMAL, 15,
                             VT_I1,    VT_UI1,  VT_UI2,      VT_UI4,  VT_I8,   VT_UI8,      VT_INT,  VT_UINT,
                             VT_VOID,  VT_HRESULT, VT_PTR,   VT_RECORD, VT_CLSID, VT_LPWSTR, VT_FILETIME, 0xFFF,
                             VT_R4,    VT_R4,   VT_R8,       VT_BSTR, VT_BSTR, VT_I4,       VT_BOOL, VT_R4};

void generate(FuzzInput& input, HostVariant& host, VARIANT& v, bool mayReference)
{
    const uint8_t flags = input.byte();
    VARTYPE vt = input.oneOf(baseTypes);
    if (flags < 16) vt = input.raw<VARTYPE>();  // any 16 bits
    else if (mayReference && flags >= 192) vt |= VT_BYREF;
    if ((flags & 15) == 1) vt |= VT_ARRAY;
    if ((flags & 31) == 2) vt |= VT_VECTOR;
    v.vt = vt;
    if (vt & (VT_BYREF | VT_ARRAY)) {
        // Pointers the host passes point somewhere real, or nowhere.
        const VARTYPE base = vt & VT_TYPEMASK;
        if ((vt & VT_ARRAY) || (input.byte() & 7) == 0) {
            v.byref = (vt & VT_BYREF) && !(input.byte() & 1) ? host.target : nullptr;
        } else if (base == VT_VARIANT && &v != &host.inner) {
            // The inner VARIANT may reference too, but not itself: a reference to a
            // VARIANT from within it gets an empty one in the other target (below).
            generate(input, host, host.inner, input.byte() < 32);
            v.byref = &host.inner;
        } else {
            VARIANT payload;
            std::memset(&payload, 0, sizeof payload);
            fillPayload(input, host, payload, base);
            const size_t payloadOffset = reinterpret_cast<uint8_t*>(&payload.llVal) - reinterpret_cast<uint8_t*>(&payload);
            std::memcpy(host.target, &payload.llVal, sizeof payload - payloadOffset);
            if (base == VT_DECIMAL) std::memcpy(host.target, &payload, 16);
            v.byref = host.target;
        }
        return;
    }
    fillPayload(input, host, v, vt & VT_TYPEMASK);
    const VARTYPE base = vt & VT_TYPEMASK;
    if (base != vt && base != VT_DECIMAL) v.llVal = 0;  // an invalid type with pointer bits: none
}

// A name as a host may pass it.
Text pickName(FuzzInput& input, const HostFilter& filter, const HostFilter& other)
{
    const auto& own = filter.parameters();
    const uint8_t pick = input.byte();
    if (pick < 128) return own[pick % own.size()].name;
    const Text base = own[pick % own.size()].name;
    switch (pick % 8) {
    case 0: {
        Text upper = base;
        for (WCHAR& c : upper) c = c >= 'a' && c <= 'z' ? WCHAR(c - 32) : c >= 'A' && c <= 'Z' ? WCHAR(c + 32) : c;
        return upper;
    }
    case 1: return base + WCHAR(' ');
    case 2: return base.substr(0, base.size() - 1);
    case 3: return Text();
    case 4: return other.parameters()[pick % other.parameters().size()].name;
    case 5: return wideFrom("Stärke");
    default: {
        Text any;
        const std::string bytes = input.bytes(24);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) any += WCHAR(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
        return any;
    }
    }
}

// What a successful write of `converted` to parameter `index` leaves, by the interface's
// rules: the value as given (distortion), or clamped, Amount stored as its complement,
// and the other offset lowered when the two add up to more than 0.95 (vignetting).
std::vector<Value> afterWrite(const HostFilter& filter, std::vector<Value> values, size_t index, Value converted)
{
    if (filter.kind() == FilterKind::Profile && (index == 1 || index == 2)) {
        // Projection 0 ... 1, Framing 0 ... 2.
        converted.number = std::max(0, std::min(index == 1 ? 1 : 2, int(converted.number)));
    }
    if (filter.kind() == FilterKind::Vignetting && index > 0) {
        const auto clamp = [](float v, float lower, float upper) { return std::max(lower, std::min(upper, v)); };
        float x = converted.real;
        if (index == 1) x = 1.0f - clamp(1.0f - x, 0.0f, 1.0f);
        if (index == 2) x = clamp(x, 0.1f, 1.95f);
        if (index >= 3) {
            x = clamp(x, 0.0f, 0.9f);
            Value& partner = values[index == 3 ? 4 : 3];
            if (partner.real + x > 0.95f) partner.real = std::max(0.0f, 0.95f - x);
        }
        converted.real = x;
    }
    values[index] = converted;
    return values;
}

void checkWrite(FuzzInput& input, HostFilter& filter, const HostFilter& other)
{
    const Text name = pickName(input, filter, other);
    HostVariant host;
    generate(input, host, host.value, true);
    const std::string before = variantFootprint(host.value);
    const std::vector<Value> values = filter.readAll();

    const int result = hostSetValue(filter.params(), name.c_str(), &host.value);
    FUZZ_CHECK(variantFootprint(host.value) == before, "setParameterValue changed the caller's VARIANT (vt %d)",
               int(host.value.vt));
    const int index = filter.indexOf(name);
    if (index < 0) {
        FUZZ_CHECK(result == PARAM_NOT_FOUND, "unknown name %s answered %d", printable(name).c_str(), result);
        FUZZ_CHECK(filter.readAll() == values, "a write under an unknown name changed a value");
        return;
    }
    const int32_t type = filter.parameters()[index].type;
    static const VARTYPE varTypes[] = {VT_I4, VT_BOOL, VT_R4};
    VARIANT converted;
    const HRESULT hr = convertCopy(host.value, varTypes[type], converted);
    Value expected;
    expected.type = type;
    if (SUCCEEDED(hr)) {
        if (type == 0) expected.number = host.value.vt == VT_I4 ? host.value.lVal : converted.lVal;
        if (type == 1) expected.flag = host.value.vt == VT_BOOL ? host.value.boolVal != 0 : converted.boolVal == VARIANT_TRUE;
        if (type == 2) expected.real = host.value.vt == VT_R4 ? host.value.fltVal : converted.fltVal;
    }
    VariantClear(&converted);
    const bool refusesNaN = filter.kind() != FilterKind::Distortion;
    const bool refused = FAILED(hr) || (refusesNaN && type == 2 && std::isnan(expected.real));
    if (refused) {
        FUZZ_CHECK(result == PARAM_BAD_TYPE, "%s from vt %d (conversion 0x%08x) answered %d", printable(name).c_str(),
                   int(host.value.vt), unsigned(hr), result);
        FUZZ_CHECK(filter.readAll() == values, "a refused write changed a value");
        return;
    }
    FUZZ_CHECK(result == PARAM_OK, "%s from vt %d answered %d", printable(name).c_str(), int(host.value.vt), result);
    const std::vector<Value> now = filter.readAll();
    const std::vector<Value> wanted = afterWrite(filter, values, size_t(index), expected);
    for (size_t i = 0; i < now.size(); ++i) {
        FUZZ_CHECK(now[i] == wanted[i], "after writing %s from vt %d: %s is %s, expected %s", printable(name).c_str(),
                   int(host.value.vt), printable(filter.parameters()[i].name).c_str(), now[i].describe().c_str(),
                   wanted[i].describe().c_str());
    }
}

void checkRead(FuzzInput& input, HostFilter& filter, const HostFilter& other)
{
    const Text name = pickName(input, filter, other);
    HostVariant host;
    generate(input, host, host.value, true);
    const VARIANT given = host.value;
    const std::string before = variantFootprint(host.value);

    const int index = filter.indexOf(name);
    int expected = PARAM_OK;
    if (index < 0) {
        expected = PARAM_NOT_FOUND;
    } else {
        static const VARTYPE varTypes[] = {VT_I4, VT_BOOL, VT_R4};
        VARIANT converted;
        if (FAILED(convertCopy(given, varTypes[filter.parameters()[index].type], converted))) expected = PARAM_BAD_TYPE;
        VariantClear(&converted);
    }
    const int result = hostGetValue(filter.params(), name.c_str(), &host.value);
    FUZZ_CHECK(result == expected, "reading %s into vt %d answered %d, expected %d", printable(name).c_str(),
               int(given.vt), result, expected);
    if (result != PARAM_OK) {
        FUZZ_CHECK(variantFootprint(host.value) == before, "a failed read changed the caller's VARIANT (vt %d)",
                   int(given.vt));
        return;
    }
    // The value in the type the registry's rules give for the VARIANT it was handed.
    const VARIANT answered = host.value;
    if (given.vt == VT_BSTR) host.freedByTheCall(given.bstrVal);
    const Value stored = filter.read(size_t(index));
    const int32_t type = filter.parameters()[index].type;
    if (type == 1) {
        FUZZ_CHECK(answered.vt == VT_BOOL && answered.boolVal == (stored.flag ? VARIANT_TRUE : VARIANT_FALSE),
                   "BOOL read into vt %d answered vt %d", int(given.vt), int(answered.vt));
    } else if (type == 0) {
        const VARTYPE kept = given.vt == VT_I4 || given.vt == VT_ERROR || given.vt == VT_BOOL ? given.vt : VARTYPE(VT_I4);
        const bool same = kept == VT_BOOL ? answered.boolVal == (stored.number ? VARIANT_TRUE : VARIANT_FALSE)
                                          : answered.lVal == stored.number;
        FUZZ_CHECK(answered.vt == kept && same, "LONG read into vt %d answered vt %d", int(given.vt), int(answered.vt));
    } else {
        Value real;
        real.type = 2;
        real.real = answered.fltVal;
        FUZZ_CHECK(answered.vt == VT_R4 && real == stored, "FLOAT read into vt %d answered vt %d %.9g", int(given.vt),
                   int(answered.vt), double(answered.fltVal));
    }
}

void checkRoundTrip(HostFilter& filter)
{
    Text saved;
    FUZZ_CHECK(filter.save(saved) == PARAM_OK, "saveState failed");
    HostFilter fresh(filter.kind());
    FUZZ_CHECK(fresh.load(saved) == PARAM_OK, "loadState failed");
    fresh.checkAtRest();
    Text again;
    FUZZ_CHECK(fresh.save(again) == PARAM_OK && again == saved, "a saved text restores differently:\n%s---\n%s",
               printable(saved).c_str(), printable(again).c_str());
    FUZZ_CHECK(filter.load(saved) == PARAM_OK && filter.save(again) == PARAM_OK && again == saved,
               "a saved text loaded back changes:\n%s---\n%s", printable(saved).c_str(), printable(again).c_str());
}

void checkEnumeration(FuzzInput& input, const HostFilter& filter)
{
    const uint32_t index = input.byte() < 200 ? input.byte() % 8 : input.raw<uint32_t>();
    HostParameterInfo info;
    std::memset(&info, 0x5A, sizeof info);
    const bool found = hostParameterInfo(filter.params(), index, &info);
    const bool listed = index < filter.parameters().size();
    FUZZ_CHECK(found == listed, "getParameterInfo(%u) answered %d", unsigned(index), int(found));
    if (!found) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
        FUZZ_CHECK(std::all_of(bytes, bytes + sizeof info, [](uint8_t b) { return b == 0x5A; }),
                   "getParameterInfo(%u) wrote a record it did not find", unsigned(index));
    }
    FUZZ_CHECK(!hostParameterInfo(filter.params(), 0, nullptr), "getParameterInfo into null answered true");
    size_t size = 7;
    const Text name = filter.parameters()[input.byte() % filter.parameters().size()].name;
    FUZZ_CHECK(hostGetDataSize(filter.params(), name.c_str(), &size) == PARAM_NOT_FOUND && size == 7,
               "getParameterDataSize found a byte-block parameter");
    VARIANT v;
    VariantInit(&v);
    FUZZ_CHECK(hostGetValue(filter.params(), nullptr, &v) == PARAM_NULL_POINTER &&
                   hostSetValue(filter.params(), nullptr, &v) == PARAM_NULL_POINTER &&
                   hostGetValue(filter.params(), name.c_str(), nullptr) == PARAM_NULL_POINTER &&
                   hostSetValue(filter.params(), name.c_str(), nullptr) == PARAM_NULL_POINTER,
               "a null name or VARIANT was not answered PARAM_NULL_POINTER");
}

}  // namespace

void runParameters(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    HostFilter distortion(FilterKind::Distortion);
    HostFilter vignetting(FilterKind::Vignetting);
    HostFilter profile(FilterKind::Profile);
    for (int step = 0; step < 64 && !input.empty(); ++step) {
        const uint8_t operation = input.byte();
        HostFilter& filter = operation & 1 ? vignetting : operation & 16 ? profile : distortion;
        const HostFilter& other = operation & 1 ? distortion : vignetting;
        switch ((operation >> 1) % 8) {
        case 0:
        case 1:
        case 2: checkWrite(input, filter, other); break;
        case 3:
        case 4: checkRead(input, filter, other); break;
        case 5: checkRoundTrip(filter); break;
        case 6: checkEnumeration(input, filter); break;
        default:
            // Writes under the host's lock, which the holder may take again.
            hostLock(filter.params());
            hostLock(filter.params());
            checkWrite(input, filter, other);
            hostUnlock(filter.params());
            hostUnlock(filter.params());
            break;
        }
        filter.checkAtRest();
    }
    checkRoundTrip(distortion);
    checkRoundTrip(vignetting);
}

}  // namespace fuzzhost
