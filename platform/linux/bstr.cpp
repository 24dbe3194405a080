// BSTR with the Windows layout: one heap block that starts with the 32-bit byte
// length, the pointer handed out points at the text just after it, and a 16-bit zero
// follows the text. Odd byte lengths (SysAllocStringByteLen) are kept as given.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t lengthPrefix = sizeof(uint32_t);

// A block for `byteLength` bytes of text, zero from the end of the text on: the byte
// after it and the 16-bit unit after the last whole unit are both zero, so the text
// reads as terminated whether it is taken as bytes or as 16-bit units.
BSTR allocateBstr(size_t byteLength)
{
    if (byteLength > UINT32_MAX - lengthPrefix - 2 * sizeof(WCHAR)) return nullptr;
    const size_t textBytes = (byteLength + 1) / 2 * 2 + sizeof(WCHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(lengthPrefix + textBytes));
    if (!block) return nullptr;
    const uint32_t stored = static_cast<uint32_t>(byteLength);
    std::memcpy(block, &stored, sizeof stored);
    std::memset(block + lengthPrefix + byteLength, 0, textBytes - byteLength);
    return reinterpret_cast<BSTR>(block + lengthPrefix);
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
    if (length > UINT32_MAX / sizeof(WCHAR)) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    const size_t byteLength = static_cast<size_t>(length) * sizeof(WCHAR);
    BSTR result = allocateBstr(byteLength);
    if (!result) return nullptr;
    if (text)
        std::memcpy(result, text, byteLength);
    else
        std::memset(result, 0, byteLength);
    return result;
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length)
{
    BSTR result = allocateBstr(length);
    if (!result) return nullptr;
    if (bytes)
        std::memcpy(result, bytes, length);
    else
        std::memset(result, 0, length);
    return result;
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
