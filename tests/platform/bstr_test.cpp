// BSTR as Windows lays it out: a 32-bit byte count just before the text, a 16-bit zero
// after it; a null BSTR counts as empty.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

uint32_t storedByteLength(BSTR text)
{
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<const unsigned char*>(text) - sizeof length, sizeof length);
    return length;
}

TEST(Bstr, HasTheWindowsLayout)
{
    BSTR text = SysAllocString(WIDE("Test"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(storedByteLength(text), 8u);
    EXPECT_EQ(SysStringLen(text), 4u);
    EXPECT_EQ(SysStringByteLen(text), 8u);
    EXPECT_EQ(std::memcmp(text, WIDE("Test"), 5 * sizeof(WCHAR)), 0);  // terminator included
    SysFreeString(text);
}

TEST(Bstr, NullCountsAsEmpty)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, KeepsTheGivenLength)
{
    // Embedded zeros and a cut-off source.
    BSTR withZero = SysAllocStringLen(WIDE("a\0b"), 3);
    ASSERT_NE(withZero, nullptr);
    EXPECT_EQ(SysStringLen(withZero), 3u);
    EXPECT_EQ(withZero[2], WIDE('b'));
    EXPECT_EQ(withZero[3], 0);
    SysFreeString(withZero);

    BSTR prefix = SysAllocStringLen(WIDE("Test"), 2);
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(storedByteLength(prefix), 4u);
    EXPECT_EQ(prefix[2], 0);
    SysFreeString(prefix);

    // Room only: the text is the caller's to fill, the terminator is there.
    BSTR room = SysAllocStringLen(nullptr, 5);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(SysStringLen(room), 5u);
    EXPECT_EQ(room[5], 0);
    SysFreeString(room);

    BSTR emptyText = SysAllocString(WIDE(""));
    ASSERT_NE(emptyText, nullptr);
    EXPECT_EQ(SysStringLen(emptyText), 0u);
    EXPECT_EQ(emptyText[0], 0);
    SysFreeString(emptyText);
}

TEST(Bstr, KeepsOddByteLengths)
{
    const char bytes[] = {'x', 'y', 'z'};
    BSTR text = SysAllocStringByteLen(bytes, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(storedByteLength(text), 3u);
    EXPECT_EQ(SysStringByteLen(text), 3u);
    EXPECT_EQ(SysStringLen(text), 1u);
    const auto* stored = reinterpret_cast<const unsigned char*>(text);
    EXPECT_EQ(std::memcmp(stored, bytes, 3), 0);
    EXPECT_EQ(stored[3], 0);  // zero-terminated as bytes
    SysFreeString(text);
}

}  // namespace
