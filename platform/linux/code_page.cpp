// UTF-8 <-> UTF-16 with the semantics of the Windows calls for CP_UTF8 and flags 0:
// a negative length means zero-terminated (the terminator is converted and counted),
// an output length of 0 measures, an output buffer that is too small gives 0, and
// malformed input is replaced by U+FFFD rather than rejected. An ill-formed UTF-8
// sequence yields one U+FFFD per maximal subpart (the Unicode recommendation, which
// Windows follows), so the well-formed text around it survives.
#include "platform/platform.h"

#include <cstdint>

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Writes units to the caller's buffer, or only counts them when measuring.
template <typename Unit>
class Output {
public:
    Output(Unit* buffer, int capacity) : buffer_(buffer), capacity_(capacity) {}

    void put(Unit unit)
    {
        if (count_ == INT32_MAX) overflowed_ = true;
        if (overflowed_) return;
        if (capacity_ != 0) {
            if (count_ == capacity_) {
                overflowed_ = true;
                return;
            }
            buffer_[count_] = unit;
        }
        ++count_;
    }

    // The count the Windows calls return: 0 when the text did not fit.
    int result() const { return overflowed_ ? 0 : count_; }

private:
    Unit* buffer_;
    int capacity_;
    int count_ = 0;
    bool overflowed_ = false;
};

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes one character starting at text[i] and advances i past it. Returns U+FFFD
// for an ill-formed sequence, consuming only its maximal subpart.
char32_t decodeUtf8(const unsigned char* text, size_t length, size_t& i)
{
    const unsigned char lead = text[i++];
    if (lead < 0x80) return lead;

    int trailing;
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) secondLow = 0xA0;   // overlong
        if (lead == 0xED) secondHigh = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        value = lead & 0x07;
        if (lead == 0xF0) secondLow = 0x90;   // overlong
        if (lead == 0xF4) secondHigh = 0x8F;  // above U+10FFFF
    } else {
        return replacementCharacter;
    }

    for (int k = 0; k < trailing; ++k) {
        if (i >= length) return replacementCharacter;
        const unsigned char byte = text[i];
        const bool fits = k == 0 ? byte >= secondLow && byte <= secondHigh : isContinuation(byte);
        if (!fits) return replacementCharacter;
        value = value << 6 | (byte & 0x3F);
        ++i;
    }
    return value;
}

size_t lengthOf(LPCSTR text)
{
    size_t length = 0;
    while (text[length]) ++length;
    return length;
}

size_t lengthOf(LPCWSTR text)
{
    size_t length = 0;
    while (text[length]) ++length;
    return length;
}

// What both calls reject before converting anything.
template <typename In, typename Out>
bool validArguments(UINT codePage, DWORD flags, const In* text, int length, const Out* out, int outLength)
{
    return codePage == CP_UTF8 && flags == 0 && text && length != 0 && outLength >= 0 && (out || outLength == 0);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outLength)
{
    if (!validArguments(codePage, flags, text, length, out, outLength)) return 0;
    const size_t size = length < 0 ? lengthOf(text) + 1 : static_cast<size_t>(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);

    Output<WCHAR> output(out, outLength);
    for (size_t i = 0; i < size;) {
        const char32_t c = decodeUtf8(bytes, size, i);
        if (c >= 0x10000) {
            output.put(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)));
            output.put(static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            output.put(static_cast<WCHAR>(c));
        }
    }
    return output.result();
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int outLength,
                        LPCSTR defaultChar, BOOL* usedDefaultChar)
{
    // Windows refuses a default character for UTF-8: every character has an encoding.
    if (defaultChar || usedDefaultChar) return 0;
    if (!validArguments(codePage, flags, text, length, out, outLength)) return 0;
    const size_t size = length < 0 ? lengthOf(text) + 1 : static_cast<size_t>(length);

    Output<char> output(out, outLength);
    for (size_t i = 0; i < size; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacementCharacter;
        }

        if (c < 0x80) {
            output.put(static_cast<char>(c));
        } else if (c < 0x800) {
            output.put(static_cast<char>(0xC0 | c >> 6));
            output.put(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            output.put(static_cast<char>(0xE0 | c >> 12));
            output.put(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            output.put(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            output.put(static_cast<char>(0xF0 | c >> 18));
            output.put(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            output.put(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            output.put(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return output.result();
}
