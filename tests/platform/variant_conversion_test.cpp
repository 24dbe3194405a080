// VariantChangeType (flags 0) against Windows' rules, one table of cases. Every case
// runs twice: into a separate destination and in place (destination == source). A
// failure must leave both as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "support/variants.h"

using namespace VariantValues;

namespace {

// Drives VariantChangeType through a table that pairs an input value and a target type with the
// expected result code and output. The main test walks the table and builds fresh variants for
// both runs of each row, then compares the result code and what the variants hold afterwards. Two
// smaller tests cover what the table leaves out: a destination that already owns a string, and a
// source that only refers to its value. Tests whose expected text or parsing depends on separators
// first check the user's number format and skip themselves if it differs.
struct ConversionCase {
    Value in;
    VARTYPE target;
    HRESULT result;
    // Failing rows put none() here, and it is not compared: the test then expects the old content
    // instead.
    Value out;  // on success
};

// VARIANT_TRUE is -1, all 16 bits set. That is why the rows below expect TRUE_ to become -1 in
// signed integers and reals, but 255 in a UI1 and 65535 in a UI2.
const VARIANT_BOOL TRUE_ = VARIANT_TRUE;
const VARIANT_BOOL FALSE_ = VARIANT_FALSE;

// The table is a function-local static, built on the first call, so the returned reference stays
// valid for the rest of the run. Failure messages give a row's zero-based position, so inserting a
// row shifts the numbers of those after it.
const std::vector<ConversionCase>& conversionCases()
{
    // The range is checked after rounding, which decides the edge rows. 2147483647.5 lies halfway
    // and goes to the even 2147483648, one too many for an I4, while -2147483648.5 goes to the
    // even -2147483648 and fits. Likewise -0.5 becomes 0 and suits unsigned types, but -0.51
    // becomes -1 and overflows. Bits are kept only between integers of equal width: I4 -1 becomes
    // UI4 0xFFFFFFFF, yet it overflows as UI8, and so does the text "-1" as UI4. Hexadecimal text
    // gives bits as well, so "&HFFFF" is -1 as an I2.
    static const std::vector<ConversionCase> cases = {
        // Floats to integers: half to even, overflow past the range.
        {r4(0.5f), VT_I2, S_OK, i2(0)},
        {r4(1.5f), VT_I2, S_OK, i2(2)},
        {r4(-0.5f), VT_I2, S_OK, i2(0)},
        {r4(-1.5f), VT_I2, S_OK, i2(-2)},
        {r8(0.5), VT_I4, S_OK, i4(0)},
        {r8(1.5), VT_I4, S_OK, i4(2)},
        {r8(2.5), VT_I4, S_OK, i4(2)},
        {r8(3.5), VT_I4, S_OK, i4(4)},
        {r8(-2.5), VT_I4, S_OK, i4(-2)},
        {r8(-1.5), VT_I8, S_OK, i8(-2)},
        {r8(2.5), VT_I8, S_OK, i8(2)},
        {r8(0.4), VT_I4, S_OK, i4(0)},
        {r8(0.6), VT_I4, S_OK, i4(1)},
        {r8(-0.6), VT_I4, S_OK, i4(-1)},
        {r8(2147483647.49), VT_I4, S_OK, i4(2147483647)},
        {r8(2147483647.5), VT_I4, DISP_E_OVERFLOW, none()},
        {r8(1e20), VT_I4, DISP_E_OVERFLOW, none()},
        {r8(-2147483648.5), VT_I4, S_OK, i4(INT32_MIN)},
        {r8(-2147483648.51), VT_I4, DISP_E_OVERFLOW, none()},
        {r8(-0.5), VT_UI1, S_OK, ui1(0)},
        {r8(-0.5), VT_UI2, S_OK, ui2(0)},
        {r8(-0.5), VT_UI4, S_OK, ui4(0)},
        {r8(-0.51), VT_UI4, DISP_E_OVERFLOW, none()},
        {r8(254.5), VT_UI1, S_OK, ui1(254)},
        {r8(255.5), VT_UI1, DISP_E_OVERFLOW, none()},
        {r8(-128.5), VT_I1, S_OK, i1(-128)},
        {r8(32767.5), VT_I2, DISP_E_OVERFLOW, none()},
        {r4(4294967040.0f), VT_UI4, S_OK, ui4(4294967040u)},
        {r8(2.5), VT_INT, S_OK, intValue(2)},

        // Integers between themselves: the range decides, except that the same width
        // with the other signedness keeps the bits.
        {i4(-1), VT_UI4, S_OK, ui4(0xFFFFFFFFu)},
        {ui4(0xFFFFFFFFu), VT_I4, S_OK, i4(-1)},
        {i2(-1), VT_UI2, S_OK, ui2(0xFFFF)},
        {i1(-1), VT_UI1, S_OK, ui1(0xFF)},
        {ui1(0xFF), VT_I1, S_OK, i1(-1)},
        {i8(-1), VT_UI8, S_OK, ui8(UINT64_MAX)},
        {intValue(-1), VT_UINT, S_OK, uintValue(0xFFFFFFFFu)},
        {i4(-5), VT_INT, S_OK, intValue(-5)},
        {i4(-1), VT_UI1, DISP_E_OVERFLOW, none()},
        {i4(300), VT_UI1, DISP_E_OVERFLOW, none()},
        {i4(-129), VT_I1, DISP_E_OVERFLOW, none()},
        {i4(-1), VT_UI8, DISP_E_OVERFLOW, none()},
        {i8(int64_t{1} << 40), VT_I4, DISP_E_OVERFLOW, none()},
        {ui8(UINT64_MAX), VT_I4, DISP_E_OVERFLOW, none()},
        {ui4(0xFFFFFFFFu), VT_I8, S_OK, i8(0xFFFFFFFFll)},
        {i2(-32768), VT_I4, S_OK, i4(-32768)},

        // Integers to reals.
        {i4(2147483647), VT_R4, S_OK, r4(2147483648.0f)},
        {i4(7), VT_R8, S_OK, r8(7.0)},
        {ui8(UINT64_MAX), VT_R8, S_OK, r8(18446744073709551616.0)},
        {r8(0.1), VT_R4, S_OK, r4(0.1f)},
        {r4(0.1f), VT_R8, S_OK, r8(static_cast<double>(0.1f))},

        // BOOL: any non-zero number is VARIANT_TRUE (-1).
        {i4(2), VT_BOOL, S_OK, vbool(TRUE_)},
        {r4(0.4f), VT_BOOL, S_OK, vbool(TRUE_)},
        {i4(0), VT_BOOL, S_OK, vbool(FALSE_)},
        {r8(-0.0), VT_BOOL, S_OK, vbool(FALSE_)},
        {i1(-1), VT_BOOL, S_OK, vbool(TRUE_)},
        {ui8(uint64_t{1} << 40), VT_BOOL, S_OK, vbool(TRUE_)},
        {vbool(TRUE_), VT_I2, S_OK, i2(-1)},
        {vbool(TRUE_), VT_I4, S_OK, i4(-1)},
        {vbool(FALSE_), VT_I4, S_OK, i4(0)},
        {vbool(TRUE_), VT_I8, S_OK, i8(-1)},
        {vbool(TRUE_), VT_R4, S_OK, r4(-1.0f)},
        {vbool(TRUE_), VT_R8, S_OK, r8(-1.0)},
        {vbool(FALSE_), VT_R8, S_OK, r8(0.0)},
        {vbool(TRUE_), VT_UI1, S_OK, ui1(255)},
        {vbool(TRUE_), VT_UI2, S_OK, ui2(65535)},
        {vbool(TRUE_), VT_UI4, S_OK, ui4(0xFFFFFFFFu)},
        {vbool(1), VT_BOOL, S_OK, vbool(1)},
        {vbool(TRUE_), VT_BSTR, S_OK, text(WIDE("-1"))},
        {vbool(FALSE_), VT_BSTR, S_OK, text(WIDE("0"))},
        {text(WIDE("true")), VT_BOOL, S_OK, vbool(TRUE_)},
        {text(WIDE("False")), VT_BOOL, S_OK, vbool(FALSE_)},
        {text(WIDE("TRUE")), VT_BOOL, S_OK, vbool(TRUE_)},
        {text(WIDE("#TRUE#")), VT_BOOL, S_OK, vbool(TRUE_)},
        {text(WIDE("#FALSE#")), VT_BOOL, S_OK, vbool(FALSE_)},
        {text(WIDE("On")), VT_BOOL, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("Yes")), VT_BOOL, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("0")), VT_BOOL, S_OK, vbool(FALSE_)},
        {text(WIDE("-1")), VT_BOOL, S_OK, vbool(TRUE_)},
        {text(WIDE("+1")), VT_BOOL, S_OK, vbool(TRUE_)},
        {text(WIDE("0.1")), VT_BOOL, S_OK, vbool(TRUE_)},

        // Text to numbers: the whole text must be a number.
        {text(nullptr), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE(" ")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE(" 12 ")), VT_I4, S_OK, i4(12)},
        {text(WIDE("2.5")), VT_I4, S_OK, i4(2)},
        {text(WIDE("3.5")), VT_I4, S_OK, i4(4)},
        {text(WIDE("2.5000001")), VT_I4, S_OK, i4(3)},
        {text(WIDE("0.5")), VT_I4, S_OK, i4(0)},
        {text(WIDE("1e3")), VT_I4, S_OK, i4(1000)},
        {text(WIDE("1.5e20")), VT_R8, S_OK, r8(1.5e20)},
        {text(WIDE("1.5e20")), VT_I4, DISP_E_OVERFLOW, none()},
        {text(WIDE("1e-1")), VT_R8, S_OK, r8(0.1)},
        {text(WIDE("1e-1")), VT_I4, S_OK, i4(0)},
        {text(WIDE("1e")), VT_R8, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("1e400")), VT_R8, DISP_E_OVERFLOW, none()},
        {text(WIDE("&H10")), VT_I4, S_OK, i4(16)},
        {text(WIDE("&o17")), VT_I4, S_OK, i4(15)},
        {text(WIDE("&HFFFF")), VT_I2, S_OK, i2(-1)},
        {text(WIDE("0x10")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("12abc")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("0100")), VT_I4, S_OK, i4(100)},
        {text(WIDE("(5)")), VT_I4, S_OK, i4(-5)},
        {text(WIDE("5-")), VT_I4, S_OK, i4(-5)},
        {text(WIDE("$5")), VT_I4, S_OK, i4(5)},  // the English currency symbol
        {text(WIDE("+5")), VT_I4, S_OK, i4(5)},
        {text(WIDE("1,000")), VT_I4, S_OK, i4(1000)},
        {text(WIDE("256")), VT_UI1, DISP_E_OVERFLOW, none()},
        {text(WIDE("255")), VT_UI1, S_OK, ui1(255)},
        {text(WIDE("-128")), VT_I1, S_OK, i1(-128)},
        {text(WIDE("2147483648")), VT_I4, DISP_E_OVERFLOW, none()},
        {text(WIDE("-2147483648")), VT_I4, S_OK, i4(INT32_MIN)},
        {text(WIDE("-1")), VT_UI4, DISP_E_OVERFLOW, none()},
        {text(WIDE("18446744073709551615")), VT_UI8, S_OK, ui8(UINT64_MAX)},
        {text(WIDE("-9223372036854775808")), VT_I8, S_OK, i8(INT64_MIN)},
        {text(WIDE("true")), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {text(WIDE("2.5")), VT_R8, S_OK, r8(2.5)},
        {text(WIDE("-2.5")), VT_R4, S_OK, r4(-2.5f)},
        {text(WIDE(".5")), VT_R8, S_OK, r8(0.5)},
        {text(WIDE("12")), VT_BSTR, S_OK, text(WIDE("12"))},

        // Numbers to text: 7 (R4) or 15 (R8) significant digits.
        {i4(-42), VT_BSTR, S_OK, text(WIDE("-42"))},
        {ui1(200), VT_BSTR, S_OK, text(WIDE("200"))},
        {ui8(UINT64_MAX), VT_BSTR, S_OK, text(WIDE("18446744073709551615"))},
        {i8(INT64_MIN), VT_BSTR, S_OK, text(WIDE("-9223372036854775808"))},
        {r4(3.14159265f), VT_BSTR, S_OK, text(WIDE("3.141593"))},
        {r4(0.1f), VT_BSTR, S_OK, text(WIDE("0.1"))},
        {r4(1e8f), VT_BSTR, S_OK, text(WIDE("1E+08"))},
        {r8(3.14159265358979323846), VT_BSTR, S_OK, text(WIDE("3.14159265358979"))},
        {r8(1e15), VT_BSTR, S_OK, text(WIDE("1E+15"))},
        {r8(123456789012345.0), VT_BSTR, S_OK, text(WIDE("123456789012345"))},
        {r8(0.5), VT_BSTR, S_OK, text(WIDE("0.5"))},
        {r8(-0.0), VT_BSTR, S_OK, text(WIDE("0"))},

        // EMPTY, NULL and ERROR.
        {empty(), VT_I4, S_OK, i4(0)},
        {empty(), VT_R8, S_OK, r8(0.0)},
        {empty(), VT_BOOL, S_OK, vbool(FALSE_)},
        {empty(), VT_BSTR, S_OK, text(WIDE(""))},
        {empty(), VT_EMPTY, S_OK, empty()},
        {empty(), VT_NULL, S_OK, null()},
        {empty(), VT_DISPATCH, DISP_E_TYPEMISMATCH, none()},
        {empty(), VT_UNKNOWN, DISP_E_TYPEMISMATCH, none()},
        {empty(), VT_ERROR, DISP_E_TYPEMISMATCH, none()},
        {i4(3), VT_EMPTY, S_OK, empty()},
        {text(WIDE("x")), VT_EMPTY, S_OK, empty()},
        {null(), VT_NULL, S_OK, null()},
        {null(), VT_EMPTY, DISP_E_TYPEMISMATCH, none()},
        {null(), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {null(), VT_BOOL, DISP_E_TYPEMISMATCH, none()},
        {null(), VT_BSTR, DISP_E_TYPEMISMATCH, none()},
        {error(5), VT_ERROR, S_OK, error(5)},
        {error(5), VT_I4, DISP_E_TYPEMISMATCH, none()},
        {error(5), VT_R8, DISP_E_TYPEMISMATCH, none()},
        {error(5), VT_BOOL, DISP_E_TYPEMISMATCH, none()},
        {error(5), VT_BSTR, DISP_E_TYPEMISMATCH, none()},

        // Types that are no variant types.
        {i4(1), VT_VOID, DISP_E_BADVARTYPE, none()},
        {i4(1), VT_PTR, DISP_E_BADVARTYPE, none()},
        {i4(1), VT_LPSTR, DISP_E_BADVARTYPE, none()},
        {i4(1), VT_LPWSTR, DISP_E_BADVARTYPE, none()},
        {i4(1), VT_CLSID, DISP_E_BADVARTYPE, none()},
        {i4(1), 0x3847, DISP_E_BADVARTYPE, none()},
        {ofType(15, 1), VT_I4, DISP_E_BADVARTYPE, none()},
        {ofType(VT_VOID, 1), VT_I4, DISP_E_BADVARTYPE, none()},
    };
    return cases;
}

// Windows reads and writes text in the user's number format; the cases are those of
// "." and "," (the Linux layer's fixed format). Elsewhere they are skipped, and the
// suite is to be run under an English user locale as well.
bool userNumberFormatIsEnglish()
{
#ifdef _WIN32
    // Zeroed buffers stay empty texts if a query fails; they then match neither separator and the
    // tests are skipped rather than run under an unknown format.
    WCHAR decimal[8] = {0}, thousands[8] = {0};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8);
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands, 8);
    return WideString(decimal) == WIDE(".") && WideString(thousands) == WIDE(",");
#else
    return true;
#endif
}

// This has to be a macro used directly in the test body: GTEST_SKIP returns from the function it
// stands in, so inside a helper it would leave only the helper and the test would carry on.
#define SKIP_UNLESS_ENGLISH_NUMBER_FORMAT() \
    if (!userNumberFormatIsEnglish()) GTEST_SKIP() << "the user's number format is not \".\" and \",\""

// Checks inside the loop are EXPECT, not ASSERT, so one wrong row does not hide the rows after it
// and each row still reaches its VariantClear calls.
TEST(VariantChangeType, ConvertsAsWindowsDoes)
{
    SKIP_UNLESS_ENGLISH_NUMBER_FORMAT();
    // No row expects this value as its output, so a destination that was never written cannot pass
    // for a converted one, and a failed call that cleared or changed it is noticed.
    const Value untouched = ui2(0xBEEF);
    const auto& cases = conversionCases();
    for (size_t row = 0; row < cases.size(); ++row) {
        const ConversionCase& c = cases[row];
        // The trace lasts for one pass of the loop and names the row, input and target in each
        // failure message, since all rows share the same checks.
        SCOPED_TRACE("row " + std::to_string(row) + ": " + describe(c.in) + " -> vt " + std::to_string(c.target));

        VARIANT source = makeVariant(c.in);
        // Remembers the string's address, because comparing contents alone would miss a source
        // whose string was freed and replaced by an equal copy. The pointer is read only for a
        // VT_BSTR, as bstrVal shares its storage with the other value members; a null here skips
        // the address check below.
        const BSTR sourceText = c.in.vt == VT_BSTR ? source.bstrVal : nullptr;
        VARIANT destination = makeVariant(untouched);
        EXPECT_EQ(VariantChangeType(&destination, &source, 0, c.target), c.result);
        // A successful call must give the row's output, a failed one must leave the marker value.
        EXPECT_TRUE(holds(destination, SUCCEEDED(c.result) ? c.out : untouched));
        EXPECT_TRUE(holds(source, c.in));
        if (sourceText) {
            EXPECT_EQ(source.bstrVal, sourceText);
        }
        // Both variants are cleared, so they must not share a string. In the row that converts
        // "12" to VT_BSTR, a conversion that copied only the pointer would have it freed twice.
        VariantClear(&destination);
        VariantClear(&source);

        // A new variant is needed, as the first source has just been cleared. With source and
        // destination the same, the conversion must finish reading before it releases the old
        // value: turning the text "12" into an I4 frees the very string the number is parsed from.
        VARIANT inPlace = makeVariant(c.in);
        EXPECT_EQ(VariantChangeType(&inPlace, &inPlace, 0, c.target), c.result) << "in place";
        // After a failure the variant must still hold the input, not the marker, because here the
        // input is also the old destination.
        EXPECT_TRUE(holds(inPlace, SUCCEEDED(c.result) ? c.out : c.in)) << "in place";
        VariantClear(&inPlace);
    }
}

// The destination is cleared only once the conversion has succeeded: its old BSTR is
// freed (the leak check of the sanitizer build sees it otherwise) and replaced.
TEST(VariantChangeType, ReplacesTheDestinationsOldValue)
{
    // The expected "2.5" contains a decimal separator, so this test depends on the user's format
    // too.
    SKIP_UNLESS_ENGLISH_NUMBER_FORMAT();
    VARIANT source = makeVariant(r8(2.5));
    VARIANT destination = makeVariant(text(WIDE("old")));
    // The destination must hold a valid value before the call, here an allocated string, since
    // success releases whatever it held.
    ASSERT_EQ(VariantChangeType(&destination, &source, 0, VT_BSTR), S_OK);
    EXPECT_TRUE(holds(destination, text(WIDE("2.5"))));
    VariantClear(&destination);
}

// No format check is needed here: "7" has neither a decimal nor a thousands separator.
TEST(VariantChangeType, ReadsThroughAReference)
{
    LONG referenced = 7;
    // The variant holds only the address of the local variable, which must therefore outlive the
    // conversion. It owns nothing, so it is not cleared at the end.
    VARIANT source = reference(VT_I4, &referenced);
    VARIANT destination;
    // Sets the type to VT_EMPTY. Without it the conversion would clear a destination with an
    // arbitrary type and could try to free a stray pointer.
    VariantInit(&destination);
    ASSERT_EQ(VariantChangeType(&destination, &source, 0, VT_BSTR), S_OK);
    // The result is a plain string of its own, not a reference, so the destination does need
    // clearing.
    EXPECT_TRUE(holds(destination, text(WIDE("7"))));
    VariantClear(&destination);
}

}  // namespace
