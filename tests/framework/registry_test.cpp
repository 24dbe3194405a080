// The parameter registry behind IParameterCtrl: lookup, enumeration and the VARIANT
// rules of reads and writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "framework/frame_filter_impl.h"
#include "support/variants.h"

using namespace optifix;
using namespace VariantValues;

namespace {

// A filter with one parameter of each kind, and a name longer than a descriptor holds.
class RegistryFilter : public FrameFilterImpl<RegistryFilter> {
public:
    // The text is 32 units long, three more than the 29 a descriptor keeps, so its listed name and
    // its registered name differ.
    static constexpr const char* longName = "AParameterNameOfThirtyTwoUnits!!";

    static ParameterTable<RegistryFilter> parameterTable()
    {
        using F = RegistryFilter;
        // The position in this array is the enumeration index, and the defaults repeat the initial
        // values of the fields below. Apart from its name, Checked differs from Level by
        // refusingNaN alone, so a different answer to the same NaN comes from that fact.
        static constexpr ParameterFacts facts[] = {
            boolParameter("Enable", true).markingStale(),
            intParameter("Count", 7).markingStale(),
            floatParameter("Level", 0.5f).markingStale(),
            intParameter(longName, 7).markingStale(),
            floatParameter("Checked", 0.5f).refusingNaN().markingStale(),
        };
        // Fields are paired with facts by position, so both lists must keep the same order. The
        // long name shares count with Count, and Checked shares level with Level, so a write
        // through either row shows in the same field. The first member passed, written, is the
        // flag that markingStale sets.
        static constexpr auto rows =
            bindParameters(facts, &F::written, &F::flag, &F::count, &F::level, &F::count, &F::level);
        return rows;
    }
    static FilterInfo staticFilterInfo() { return FilterInfo{}; }
    static void inputTypes(FrameTypeList&) {}
    bool filterFrame(FrameBuffer&, FrameBuffer&) { return true; }

    std::atomic<bool> flag{true};
    std::atomic<int32_t> count{7};
    std::atomic<float> level{0.5f};
    // Turns true when a write is stored, which lets a test tell a refused write from one that
    // stored an equal value.
    std::atomic<bool> written{false};
};

// The same name in two rows: the later one is found by name, both are listed.
class TwiceRegisteredFilter : public FrameFilterImpl<TwiceRegisteredFilter> {
public:
    static ParameterTable<TwiceRegisteredFilter> parameterTable()
    {
        using F = TwiceRegisteredFilter;
        static constexpr ParameterFacts facts[] = {intParameter("Count", 7), floatParameter("Count", 0.5f)};
        // No fact here marks anything stale, so no flag is passed. The rows bind fields of
        // different types, which shows which row a write by the shared name reached.
        static constexpr auto rows = bindParameters(facts, nullptr, &F::count, &F::level);
        return rows;
    }
    static FilterInfo staticFilterInfo() { return FilterInfo{}; }
    static void inputTypes(FrameTypeList&) {}
    bool filterFrame(FrameBuffer&, FrameBuffer&) { return true; }

    std::atomic<int32_t> count{7};
    std::atomic<float> level{0.5f};
};

struct RegistryTest : testing::Test {
    RegistryFilter filter;
    // Must stay below filter, since members are initialised in declaration order and this
    // reference binds to it.
    IParameterCtrl& params = filter;
};

TEST_F(RegistryTest, EnumeratesInRegistrationOrderWithDescriptors)
{
    const struct {
        const WCHAR* name;
        int32_t type;
        const WCHAR* typeName;
    } expected[] = {
        {WIDE("Enable"), PT_BOOL, WIDE("Boolean")},
        {WIDE("Count"), PT_LONG, WIDE("Long")},
        {WIDE("Level"), PT_FLOAT, WIDE("Float")},
        {WIDE("AParameterNameOfThirtyTwoUnit"), PT_LONG, WIDE("Long")},  // cut to 29 units
        {WIDE("Checked"), PT_FLOAT, WIDE("Float")},
    };
    for (uint32_t i = 0; i < 5; ++i) {
        ParameterInfo info;
        // The fill makes every byte nonzero beforehand, so a unit the call leaves unwritten shows
        // up in the zero check below.
        std::memset(&info, 0xCC, sizeof info);
        ASSERT_TRUE(params.getParameterInfo(i, &info)) << i;
        EXPECT_EQ(WideString(info.name), expected[i].name) << i;
        EXPECT_EQ(info.type, expected[i].type) << i;
        EXPECT_EQ(WideString(info.typeName), expected[i].typeName) << i;
        // Every byte after the texts is zero.
        const size_t nameUnits = WideString(info.name).size();
        // For Enable the name has 6 units, so units 6 up to the end of the array must have been
        // cleared over the 0xCC fill.
        for (size_t k = nameUnits; k < PARAMETER_NAME_LENGTH; ++k) EXPECT_EQ(info.name[k], 0);
    }
    ParameterInfo info;
    // Five rows have the indices 0 to 4, so 5 is the first one past the end. A caller can
    // enumerate until the call returns false.
    EXPECT_FALSE(params.getParameterInfo(5, &info));
    EXPECT_FALSE(params.getParameterInfo(0, nullptr));
}

TEST_F(RegistryTest, LongNamesAreFoundByTheirFullNameOnly)
{
    const WideString full = utf8ToWide(RegistryFilter::longName);
    TestVariant value = TestVariant(i4(99));
    EXPECT_EQ(params.setParameterValue(full.c_str(), value.get()), PARAM_OK);
    EXPECT_EQ(filter.count.load(), 99);
    // The first 29 units are exactly what enumeration reports for this row, yet lookup compares
    // with the registered name, so a listed name that was cut cannot be used to reach its
    // parameter.
    EXPECT_EQ(params.setParameterValue(full.substr(0, 29).c_str(), value.get()), PARAM_NOT_FOUND);
}

TEST_F(RegistryTest, UnknownNamesNullPointersAndByteBlocks)
{
    TestVariant value;
    EXPECT_EQ(params.getParameterValue(WIDE("enable"), value.get()), PARAM_NOT_FOUND);  // case-sensitive
    EXPECT_EQ(params.setParameterValue(WIDE("Missing"), value.get()), PARAM_NOT_FOUND);
    EXPECT_EQ(params.getParameterValue(nullptr, value.get()), PARAM_NULL_POINTER);
    EXPECT_EQ(params.getParameterValue(WIDE("Enable"), nullptr), PARAM_NULL_POINTER);
    EXPECT_EQ(params.setParameterValue(nullptr, value.get()), PARAM_NULL_POINTER);
    EXPECT_EQ(params.setParameterValue(WIDE("Enable"), nullptr), PARAM_NULL_POINTER);
    size_t size = 0;
    BYTE byte = 0;
    // Enable exists, but as a value parameter. The byte block calls do not find it and answer as
    // they do for an unknown name.
    EXPECT_EQ(params.setParameterData(WIDE("Enable"), &byte, 1), PARAM_NOT_FOUND);
    EXPECT_EQ(params.getParameterDataSize(WIDE("Enable"), &size), PARAM_NOT_FOUND);
    EXPECT_EQ(params.getParameterData(WIDE("Enable"), &byte, &size), PARAM_NOT_FOUND);
    EXPECT_EQ(params.getParameterData(nullptr, &byte, &size), PARAM_NULL_POINTER);
    // None of the refused calls above may have reached a setter, including those that named an
    // existing parameter.
    EXPECT_FALSE(filter.written.load());
}

// What a read leaves in the caller's VARIANT, by the VARIANT it passes in.
TEST_F(RegistryTest, ReadsByTheTypeTheCallerPasses)
{
    struct Case {
        const WCHAR* name;
        TestVariant in;
        HRESULT result;
        VARTYPE vt;
        double value;  // the payload read as the resulting type
    };
    // The incoming value is discarded, but it must convert to the parameter's type: the text 12
    // gives VT_I4 with 7, while twelve is refused. The result takes the parameter's own type,
    // except that a VT_BOOL passed for Count stays VT_BOOL, where 7 reads as true, which is -1.
    const Case cases[] = {
        {WIDE("Enable"), TestVariant(), PARAM_OK, VT_BOOL, -1},
        {WIDE("Enable"), TestVariant(i4(5)), PARAM_OK, VT_BOOL, -1},
        {WIDE("Count"), TestVariant(flag(false)), PARAM_OK, VT_BOOL, -1},  // type stays
        {WIDE("Count"), TestVariant(r8(1.5)), PARAM_OK, VT_I4, 7},
        {WIDE("Count"), TestVariant(text(WIDE("12"))), PARAM_OK, VT_I4, 7},
        {WIDE("Level"), TestVariant(i4(1)), PARAM_OK, VT_R4, 0.5},
        // Not convertible: the caller's VARIANT is left exactly as it was.
        {WIDE("Enable"), TestVariant(null()), PARAM_BAD_TYPE, VT_NULL, 0},
        {WIDE("Count"), TestVariant(text(WIDE("twelve"))), PARAM_BAD_TYPE, VT_BSTR, 0},
        {WIDE("Level"), TestVariant(null()), PARAM_BAD_TYPE, VT_NULL, 0},
        {WIDE("Count"), TestVariant(ofType(VT_ERROR, 0)), PARAM_BAD_TYPE, VT_ERROR, 0},  // no number
    };
    for (const Case& c : cases) {
        // The read writes into the VARIANT it is given, so it works on a copy and the table keeps
        // its inputs.
        TestVariant value = c.in;
        // The address is kept, not the text, so that a string freed and allocated again with equal
        // content would also count as a change.
        const BSTR textBefore = value->vt == VT_BSTR ? value->bstrVal : nullptr;
        EXPECT_EQ(params.getParameterValue(c.name, value.get()), c.result);
        // Stops the test on a wrong type, because vt decides which union member the switch below
        // may read.
        ASSERT_EQ(value->vt, c.vt);
        switch (value->vt) {
        case VT_BOOL: EXPECT_EQ(value->boolVal, c.value); break;
        case VT_I4:
        case VT_ERROR: EXPECT_EQ(value->lVal, c.value); break;
        case VT_R4: EXPECT_EQ(value->fltVal, c.value); break;
        case VT_BSTR: EXPECT_EQ(value->bstrVal, textBefore); break;
        default: break;
        }
    }
}

// What a write stores, by the VARIANT the caller passes; refused writes call no setter.
TEST_F(RegistryTest, WritesConvertWithTheVariantRules)
{
    struct Case {
        const WCHAR* name;
        TestVariant in;
        HRESULT result;
        double stored;  // the field behind the parameter afterwards
    };
    // A true VARIANT_BOOL is -1, so Level receives -1.0, while any nonzero number given to Enable
    // is stored as plain true. An empty VARIANT converts to 0 but VT_NULL does not convert. 1e20
    // does not fit into 32 bits and is refused rather than clipped. Refused rows list the field's
    // initial value, 0.5 or 7.
    const Case cases[] = {
        {WIDE("Level"), TestVariant(i4(2)), PARAM_OK, 2.0},
        {WIDE("Level"), TestVariant(text(WIDE("abc"))), PARAM_BAD_TYPE, 0.5},
        {WIDE("Level"), TestVariant(flag(true)), PARAM_OK, -1.0},
        {WIDE("Enable"), TestVariant(i4(2)), PARAM_OK, 1},
        {WIDE("Enable"), TestVariant(text(WIDE("0"))), PARAM_OK, 0},
        {WIDE("Count"), TestVariant(r8(2.5)), PARAM_OK, 2},  // half to even
        {WIDE("Count"), TestVariant(r8(3.5)), PARAM_OK, 4},
        {WIDE("Count"), TestVariant(r8(1e20)), PARAM_BAD_TYPE, 7},
        {WIDE("Count"), TestVariant(null()), PARAM_BAD_TYPE, 7},
        {WIDE("Count"), TestVariant(), PARAM_OK, 0},
    };
    for (const Case& c : cases) {
        // A new filter for each case keeps an earlier write from showing up in a later one, above
        // all in written.
        RegistryFilter fresh;
        // Starting from false makes the write of 2 to Enable visible, since the field would
        // otherwise be true already.
        fresh.flag.store(false);
        TestVariant value = c.in;
        EXPECT_EQ(static_cast<IParameterCtrl&>(fresh).setParameterValue(c.name, value.get()), c.result);
        const WideString name = c.name;
        const double stored = name == WIDE("Level")   ? fresh.level.load()
                              : name == WIDE("Count") ? fresh.count.load()
                                                      : fresh.flag.load();
        EXPECT_EQ(stored, c.stored);
        // The text 0 written to Enable leaves the field false as before, so here only this flag
        // proves that the write was stored.
        EXPECT_EQ(fresh.written.load(), c.result == PARAM_OK);
        EXPECT_EQ(value->vt, c.in->vt);  // the caller's VARIANT is never changed
    }
}

// A row's own refusal comes back unchanged and leaves the parameter as it was.
TEST_F(RegistryTest, ARefusedWriteChangesNothing)
{
    // A double NaN converts to float without error, as the accepted write to Level below shows, so
    // the refusal comes from the row and not from the conversion.
    TestVariant notANumber = TestVariant(r8(NAN));
    EXPECT_EQ(params.setParameterValue(WIDE("Checked"), notANumber.get()), PARAM_BAD_TYPE);
    EXPECT_EQ(filter.level.load(), 0.5f);
    // The refusal has to come before the flag is set, or a write that changed nothing would mark
    // the filter stale.
    EXPECT_FALSE(filter.written.load());
    EXPECT_EQ(params.setParameterValue(WIDE("Level"), notANumber.get()), PARAM_OK);  // stored as given
    EXPECT_TRUE(std::isnan(filter.level.load()));
}

TEST(Registry, ALaterRegistrationReplacesTheLookupButBothAreListed)
{
    TwiceRegisteredFilter filter;
    ParameterInfo first, second, none;
    ASSERT_TRUE(filter.getParameterInfo(0, &first));
    ASSERT_TRUE(filter.getParameterInfo(1, &second));
    EXPECT_FALSE(filter.getParameterInfo(2, &none));
    EXPECT_EQ(WideString(first.name), WIDE("Count"));
    EXPECT_EQ(first.type, PT_LONG);
    EXPECT_EQ(WideString(second.name), WIDE("Count"));
    EXPECT_EQ(second.type, PT_FLOAT);
    // Reaching the first row instead would convert 0.25 to the integer 0 and leave level at 0.5,
    // so the two checks at the end tell the rows apart.
    TestVariant value = TestVariant(r4(0.25f));
    EXPECT_EQ(filter.setParameterValue(WIDE("Count"), value.get()), PARAM_OK);
    EXPECT_EQ(filter.level.load(), 0.25f);
    EXPECT_EQ(filter.count.load(), 7);
}

TEST(TextConversion, RoundTripsAndEmptyText)
{
    EXPECT_EQ(utf8ToWide(""), WideString());
    EXPECT_EQ(wideToUtf8(WideString()), std::string());
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the e of the next word is one. The text holds sequences of two, three and four bytes;
    // the last needs a surrogate pair in UTF-16.
    const std::string text = "\xC3\x84u\xC3\x9F" "erer Abstand \xE6\x8B\xA1\xF0\x9F\x98\x80";
    EXPECT_EQ(wideToUtf8(utf8ToWide(text)), text);
    EXPECT_EQ(utf8ToWide(std::string("a\0b", 3)).size(), 3u);  // embedded zeros are text
}

}  // namespace
