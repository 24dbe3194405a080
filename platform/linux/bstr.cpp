// BSTR with the Windows layout: one heap block that starts with the 32-bit byte
// length, the pointer handed out points at the text just after it, and a 16-bit zero
// follows the text. Odd byte lengths (SysAllocStringByteLen) are kept as given.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t lengthPrefix = sizeof(uint32_t);

// A BSTR of `byteLength` bytes copied from `source` (zeros without one), zero from the
// end of the text on: the byte after it and the 16-bit unit after the last whole unit
// are both zero, so the text reads as terminated as bytes and as 16-bit units.
BSTR allocateBstr(const void* source, size_t byteLength)
{
    if (byteLength > UINT32_MAX - lengthPrefix - 2 * sizeof(WCHAR)) return nullptr;
    const size_t textBytes = (byteLength + 1) / 2 * 2 + sizeof(WCHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(lengthPrefix + textBytes));
    if (!block) return nullptr;
    const uint32_t stored = static_cast<uint32_t>(byteLength);
    std::memcpy(block, &stored, sizeof stored);
    unsigned char* text = block + lengthPrefix;
    if (source)
        std::memcpy(text, source, byteLength);
    else
        std::memset(text, 0, byteLength);
    std::memset(text + byteLength, 0, textBytes - byteLength);
    return reinterpret_cast<BSTR>(text);
}

unsigned char* blockOf(BSTR text)
{
    return reinterpret_cast<unsigned char*>(text) - lengthPrefix;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text) return nullptr;
    size_t length = 0;
    while (text[length]) ++length;
    return allocateBstr(text, length * sizeof(WCHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    return allocateBstr(text, static_cast<size_t>(length) * sizeof(WCHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length)
{
    return allocateBstr(bytes, length);
}

void SysFreeString(BSTR text)
{
    if (text) std::free(blockOf(text));
}

UINT SysStringByteLen(BSTR text)
{
    if (!text) return 0;
    uint32_t length;
    std::memcpy(&length, blockOf(text), sizeof length);
    return length;
}

UINT SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / sizeof(WCHAR);
}
