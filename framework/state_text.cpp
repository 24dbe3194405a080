#include "framework/state_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/parameter_values.h"
#include "framework/text.h"

namespace optifix {

namespace {

// lock() ... unlock() on every way out, an exception included.
class ObjectLock {
public:
    explicit ObjectLock(ParameterAccess& parameters) : parameters_(parameters) { parameters_.lock(); }
    ~ObjectLock() { parameters_.unlock(); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

private:
    ParameterAccess& parameters_;
};

const char* keywordOf(int32_t type)
{
    switch (type) {
    case PT_LONG: return "LONG";
    case PT_BOOL: return "BOOL";
    case PT_FLOAT: return "FLOAT";
    case PT_STRING: return "STRING";
    case PT_DATA: return "DATA";
    default: return nullptr;
    }
}

// ---- Writing -----------------------------------------------------------------------

// Reads one parameter through getParameterValue with a VARIANT of `type` holding
// `initial`; false when the read fails. The VARIANT is converted to `type` if the
// read left it otherwise, and cleared by the caller's guard.
bool readValue(ParameterAccess& parameters, const WideString& name, VARIANT& value)
{
    const VARTYPE wanted = value.vt;
    if (parameters.readParameter(name.c_str(), &value) != PARAM_OK) return false;
    if (value.vt != wanted) checkComResult(VariantChangeType(&value, &value, 0, wanted));
    return true;
}

std::string formatFloat(float value)
{
    // printf's %g with precision 6, independent of the regional settings.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// The value line of one parameter, or false when the parameter is left out.
bool valueLine(ParameterAccess& parameters, const ParameterInfo& info, const WideString& name, std::string& line)
{
    VARIANT value;
    VariantInit(&value);
    VariantGuard guard(value);
    switch (info.type) {
    case PT_LONG:
        value.vt = VT_I4;
        value.lVal = 0;
        if (!readValue(parameters, name, value)) return false;
        line = std::to_string(value.lVal);
        return true;
    case PT_BOOL:
        value.vt = VT_BOOL;
        value.boolVal = VARIANT_FALSE;
        if (!readValue(parameters, name, value)) return false;
        line = value.boolVal != 0 ? "1" : "0";
        return true;
    case PT_FLOAT:
        value.vt = VT_R4;
        value.fltVal = 0.0f;
        if (!readValue(parameters, name, value)) return false;
        line = formatFloat(value.fltVal);
        return true;
    case PT_STRING: {
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(WIDE(""));
        if (!value.bstrVal) raiseComError(E_OUTOFMEMORY);
        if (!readValue(parameters, name, value)) return false;
        const BSTR text = value.bstrVal;
        line = wideToUtf8(text ? WideString(text, SysStringLen(text)) : WideString());
        // The format has no escape: a text with a line feed would corrupt every later
        // record, so it is not saved.
        return line.find('\n') == std::string::npos;
    }
    case PT_DATA: {
        size_t size = 0;
        if (parameters.dataSize(name.c_str(), &size) != PARAM_OK) return false;
        // One byte more than asked for, so that even an empty block has an address.
        std::vector<BYTE> block(size + 1);
        size_t filled = size;
        if (parameters.readData(name.c_str(), block.data(), &filled) != PARAM_OK) return false;
        if (filled > size) filled = size;
        static const char hex[] = "0123456789ABCDEF";
        line.clear();
        for (size_t i = 0; i < filled; ++i) {
            line += hex[block[i] >> 4];
            line += hex[block[i] & 15];
        }
        return true;
    }
    default:
        return false;
    }
}

// ---- Reading -----------------------------------------------------------------------

// Hands out the text's lines; a line ends at a line feed (consumed) or the text's end.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool next(std::string_view& line)
    {
        if (position_ >= text_.size()) return false;
        const size_t end = text_.find('\n', position_);
        if (end == std::string_view::npos) {
            line = text_.substr(position_);
            position_ = text_.size();
        } else {
            line = text_.substr(position_, end - position_);
            position_ = end + 1;
        }
        return true;
    }

private:
    std::string_view text_;
    size_t position_ = 0;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view skipBlanks(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    return line.substr(i);
}

// A leading decimal integer, saturated to 32 bits; `found` tells whether digits were
// there.
int32_t leadingInteger(std::string_view line, bool& found)
{
    line = skipBlanks(line);
    bool negative = false;
    size_t i = 0;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    int64_t magnitude = 0;
    found = false;
    for (; i < line.size() && isDigit(line[i]); ++i) {
        found = true;
        if (magnitude <= int64_t(INT32_MAX) + 1) magnitude = magnitude * 10 + (line[i] - '0');
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool boolFromLine(std::string_view line)
{
    line = skipBlanks(line);
    if (line.empty()) return false;
    const char first = line[0];
    if (first != '+' && first != '-' && !isDigit(first)) return false;
    bool found = false;
    const int32_t value = leadingInteger(line, found);
    return !found || value != 0;  // a sign without digits counts as true
}

// The power of ten of a decimal number's first significant digit ("123.4" 2, "0.01e3" 1),
// saturated; INT32_MIN for a number of zeros only.
int64_t decimalExponent(std::string_view number)
{
    size_t end = number.find_first_of("eE");
    if (end == std::string_view::npos) end = number.size();
    const std::string_view mantissa = number.substr(0, end);
    size_t point = mantissa.find('.');
    if (point == std::string_view::npos) point = mantissa.size();
    int64_t power = INT32_MIN;
    for (size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0') continue;
        power = i < point ? int64_t(point - i - 1) : -int64_t(i - point);
        break;
    }
    if (power == INT32_MIN) return power;
    int64_t exponent = 0;
    bool negative = false;
    size_t j = end + 1;
    if (j < number.size() && (number[j] == '+' || number[j] == '-')) negative = number[j++] == '-';
    for (; j < number.size(); ++j) exponent = std::min<int64_t>(exponent * 10 + (number[j] - '0'), int64_t(1) << 40);
    return power + (negative ? -exponent : exponent);
}

// A leading decimal number with optional sign, fraction and exponent; 0 when there is
// none. "inf" and "nan", as the writer spells what is not finite, read back as such.
float floatFromLine(std::string_view line)
{
    line = skipBlanks(line);
    size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    const std::string_view word = line.substr(i, 3);
    if (word == "inf") return negative ? -INFINITY : INFINITY;
    if (word == "nan") return std::copysign(NAN, negative ? -1.0f : 1.0f);
    const size_t start = i;
    size_t digits = 0;
    while (i < line.size() && isDigit(line[i])) ++i, ++digits;
    if (i < line.size() && line[i] == '.') {
        ++i;
        while (i < line.size() && isDigit(line[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0f;
    if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
        size_t j = i + 1;
        if (j < line.size() && (line[j] == '+' || line[j] == '-')) ++j;
        if (j < line.size() && isDigit(line[j])) {
            while (j < line.size() && isDigit(line[j])) ++j;
            i = j;
        }
    }
    const char* first = line.data() + start;
    const char* last = line.data() + i;
    float value = 0.0f;
    auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond a float's range: infinity, or zero for what is too small.
        value = decimalExponent(std::string_view(first, size_t(last - first))) >= 0 ? INFINITY : 0.0f;
    }
    return negative ? -value : value;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void applyRecord(ParameterAccess& parameters, std::string_view name, std::string_view keyword, std::string_view line)
{
    const WideString wideName = utf8ToWide(std::string(name));
    VARIANT value;
    VariantInit(&value);
    VariantGuard guard(value);
    if (keyword == "BOOL") {
        value.vt = VT_BOOL;
        value.boolVal = boolFromLine(line) ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (keyword == "LONG") {
        bool found = false;
        value.vt = VT_I4;
        value.lVal = leadingInteger(line, found);
    } else if (keyword == "FLOAT") {
        parameters.writeFloatRecord(wideName.c_str(), floatFromLine(line));
        return;
    } else if (keyword == "STRING") {
        const WideString text = utf8ToWide(std::string(line));
        value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!value.bstrVal) raiseComError(E_OUTOFMEMORY);
        value.vt = VT_BSTR;
    } else if (keyword == "DATA") {
        // A pair that is not hexadecimal yields 0; a trailing odd character is ignored.
        std::vector<BYTE> block(line.size() / 2 + 1, 0);
        for (size_t i = 0; i < line.size() / 2; ++i) {
            const int high = hexDigit(line[2 * i]);
            const int low = hexDigit(line[2 * i + 1]);
            block[i] = (high < 0 || low < 0) ? 0 : static_cast<BYTE>(high * 16 + low);
        }
        parameters.writeData(wideName.c_str(), block.data(), line.size() / 2);
        return;
    } else {
        return;
    }
    parameters.writeParameter(wideName.c_str(), &value);
}

}  // namespace

int ParameterAccess::writeFloatRecord(const WCHAR* name, float value)
{
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_R4;
    variant.fltVal = value;
    return writeParameter(name, &variant);
}

bool sameFloatLine(float a, float b)
{
    return formatFloat(a) == formatFloat(b);
}

int saveStateText(ParameterAccess& parameters, WCHAR** text)
{
    if (!text) return PARAM_NULL_POINTER;
    std::string state;
    {
        ObjectLock lock(parameters);
        std::vector<ParameterInfo> infos;
        ParameterInfo info;
        for (uint32_t index = 0; parameters.parameterInfo(index, &info); ++index) infos.push_back(info);
        for (const ParameterInfo& parameter : infos) {
            const char* keyword = keywordOf(parameter.type);
            if (!keyword) continue;
            // The name as the record will carry it, so that what is saved restores.
            const std::string name = wideToUtf8(WideString(parameter.name));
            std::string line;
            if (!valueLine(parameters, parameter, utf8ToWide(name), line)) continue;
            state += name + '\n' + keyword + '\n' + line + '\n';
        }
    }
    const WideString wide = utf8ToWide(state);
    if (wide.empty()) return PARAM_NOT_FOUND;
    auto* block = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
    *text = block;
    if (!block) return PARAM_NO_MEMORY;
    std::memcpy(block, wide.data(), wide.size() * sizeof(WCHAR));
    block[wide.size()] = 0;
    return PARAM_OK;
}

int loadStateText(ParameterAccess& parameters, const WCHAR* text)
{
    if (!text) return PARAM_NULL_POINTER;
    const std::string state = wideToUtf8(WideString(text));
    LineReader lines(state);
    std::string_view name, keyword, value;
    while (lines.next(name) && lines.next(keyword) && lines.next(value)) {
        applyRecord(parameters, name, keyword, value);
    }
    return PARAM_OK;
}

}  // namespace optifix
