// MultiByteToWideChar / WideCharToMultiByte for UTF-8 with flags 0: measuring, the
// zero-terminated form, a buffer that is too small, and malformed input.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

// Checks UTF-8 and UTF-16 conversion in both directions against fixed expected values. The two
// helpers follow the calling pattern the API needs: a first call with a null buffer and size 0
// returns the length, and a second call fills a buffer of exactly that size. The round-trip and
// replacement tests go through these helpers, while the tests of terminators, small buffers and
// empty input call the functions directly, because there the return value itself is the subject.
WideString toWide(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    WideString wide(static_cast<size_t>(length), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length), length);
    return wide;
}

std::string toUtf8(const WideString& wide)
{
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    // The string gets exactly the measured size, so the second call has to fill it without a spare
    // byte and report the same length again.
    std::string utf8(static_cast<size_t>(length), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length, nullptr,
                                  nullptr),
              length);
    return utf8;
}

TEST(CodePage, RoundTripsUtf8AndUtf16)
{
    // Both lengths are explicit because a bare pointer would end "a\0b" at its embedded zero. They
    // count code units, not characters: U+1F600 takes four bytes but two UTF-16 units, so that row
    // has 1 + 4 + 1 = 6 and 1 + 2 + 1 = 4.
    struct Pair {
        const char* utf8;
        size_t utf8Length;
        const WCHAR* utf16;
        size_t utf16Length;
    };
    const Pair pairs[] = {
        {"Strength", 8, WIDE("Strength"), 8},
        {u8"\u00C4u\u00DFerer Abstand", 17, WIDE("\u00C4u\u00DFerer Abstand"), 15},
        {u8"\u5C04\u5F71\u6B6A\u307F", 12, WIDE("\u5C04\u5F71\u6B6A\u307F"), 4},
        {u8"\u0421\u0438\u043B\u0430", 8, WIDE("\u0421\u0438\u043B\u0430"), 4},
        {u8"a\U0001F600b", 6, WIDE("a\U0001F600b"), 4},  // a surrogate pair
        {"a\0b", 3, WIDE("a\0b"), 3},                    // embedded zero, explicit length
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.utf8);
        const std::string utf8(p.utf8, p.utf8Length);
        const WideString utf16(p.utf16, p.utf16Length);
        EXPECT_EQ(toWide(utf8), utf16);
        EXPECT_EQ(toUtf8(utf16), utf8);
    }
}

TEST(CodePage, CountsTheTerminatorOfZeroTerminatedText)
{
    WCHAR wide[8];
    // Length -1 makes the function find the end itself and count the zero: three units plus one is
    // 4.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, u8"\u00E9t\u00E9", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, u8"\u00E9t\u00E9", -1, wide, 8), 4);
    EXPECT_EQ(WideString(wide), WideString(WIDE("\u00E9t\u00E9")));

    char narrow[8];
    // Each accented letter takes two bytes, so the count is 2 + 1 + 2 + 1 = 6.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("\u00E9t\u00E9"), -1, nullptr, 0, nullptr, nullptr), 6);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("\u00E9t\u00E9"), -1, narrow, 8, nullptr, nullptr), 6);
    EXPECT_EQ(std::string(narrow), std::string(u8"\u00E9t\u00E9"));
}

TEST(CodePage, FailsWhenTheBufferIsTooSmall)
{
    WCHAR wide[3];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 3), 0);  // no room for the terminator
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 3), 3);

    char narrow[4];
    // Two units go in but 1 + 2 = 3 bytes come out, so the size must be judged in output bytes.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("a\u00E9"), 2, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("a\u00E9"), 2, narrow, 3, nullptr, nullptr), 3);
}

TEST(CodePage, RejectsEmptyInput)
{
    WCHAR wide[4];
    char narrow[4];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", 0, wide, 4), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE(""), 0, narrow, 4, nullptr, nullptr), 0);
}

// Ill-formed input becomes U+FFFD and the text around it survives. (How many U+FFFD
// an encoded surrogate or a code point above U+10FFFF gives differs between systems.)
TEST(CodePage, ReplacesInvalidUtf8)
{
    struct Case {
        const char* utf8;
        const WCHAR* utf16;
    };
    // The literals are split after a hex escape because such an escape takes in every hex digit
    // that follows: "\xFFb" would be read as one number.
    const Case cases[] = {
        {"a\xFF" "b", WIDE("a\uFFFD" "b")},              // a byte that never starts a character
        {"a\x80" "b", WIDE("a\uFFFD" "b")},              // a lone continuation byte
        {"ab\xC3", WIDE("ab\uFFFD")},                     // cut off at the end
        {"\xC0\xAF", WIDE("\uFFFD\uFFFD")},               // overlong
        {"\xE6\x97" "a", WIDE("\uFFFD" "a")},             // a truncated sequence is one piece
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(toWide(c.utf8), WideString(c.utf16));
    }
}

TEST(CodePage, ReplacesLoneSurrogates)
{
    // These arrays have no terminator, so their lengths are passed below. 0xD83D needs a low
    // surrogate after it, and 0xDE00 a high one before it.
    const WCHAR highAlone[] = {'a', 0xD83D, 'b'};
    const WCHAR lowAlone[] = {0xDE00, 'b'};
    const WCHAR highAtEnd[] = {'a', 0xD83D};
    EXPECT_EQ(toUtf8(WideString(highAlone, 3)), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(toUtf8(WideString(lowAlone, 2)), "\xEF\xBF\xBD" "b");
    EXPECT_EQ(toUtf8(WideString(highAtEnd, 2)), "a\xEF\xBF\xBD");
}

}  // namespace
