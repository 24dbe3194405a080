// The parameter state text: what saveState writes and what loadState makes of texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "framework/frame_filter_impl.h"
#include "framework/state_text.h"
#include "support/variants.h"

using namespace optifix;

namespace {

class StateFilter : public FrameFilterImpl<StateFilter> {
public:
    static ParameterTable<StateFilter> parameterTable()
    {
        using F = StateFilter;
        static constexpr ParameterFacts facts[] = {boolParameter("Enable", true), intParameter("Strength", -12),
                                                   floatParameter("XOffset", 0.125f)};
        // The row order is also the order of the records in a saved text, which the expected
        // strings below spell out.
        static constexpr auto rows = bindParameters(facts, nullptr, &F::enable, &F::strength, &F::offset);
        return rows;
    }
    static FilterInfo staticFilterInfo() { return FilterInfo{}; }
    static void inputTypes(FrameTypeList&) {}
    bool filterFrame(FrameBuffer&, FrameBuffer&) { return true; }

    std::atomic<bool> enable{true};
    std::atomic<int32_t> strength{-12};
    // 0.125 is a power of two, so it is held exactly and is written in full within six digits.
    std::atomic<float> offset{0.125f};
};

// Takes a saved text over and frees the task-memory block.
template <class Parameters>
std::string savedText(Parameters& params, int* result = nullptr)
{
    WCHAR* text = nullptr;
    const int code = params.saveState(&text);
    if (result) *result = code;
    // A failure comes back as its code in brackets, so a comparison with an expected text fails
    // and shows the code. There is no block to free on this path.
    if (code != PARAM_OK) return "(" + std::to_string(code) + ")";
    // The text is copied before the block is freed, because saveState hands ownership of the block
    // to its caller.
    std::string utf8 = wideToUtf8(WideString(text));
    CoTaskMemFree(text);
    return utf8;
}

template <class Parameters>
int load(Parameters& params, const std::string& text)
{
    // The temporary wide string lives until the end of the full expression, so the pointer stays
    // valid throughout the call.
    return params.loadState(utf8ToWide(text).c_str());
}

TEST(StateText, WritesThreeLinesPerParameterUnderTheLock)
{
    StateFilter filter;
    WCHAR* text = nullptr;
    ASSERT_EQ(filter.saveState(&text), PARAM_OK);
    const WideString wide(text);
    CoTaskMemFree(text);
    EXPECT_EQ(wideToUtf8(wide), "Enable\nBOOL\n1\nStrength\nLONG\n-12\nXOffset\nFLOAT\n0.125\n");
    // The records take 14, 18 and 20 units with their line feeds, 52 in total, so no terminator or
    // extra unit is counted in the text.
    EXPECT_EQ(wide.size(), 52u);

    // Another holder of the object lock keeps a save waiting until it lets go.
    filter.lock();
    std::atomic<bool> saved{false};
    std::thread saver([&] {
        EXPECT_EQ(savedText(filter).substr(0, 7), "Enable\n");
        // Set once the save has returned, so a false value while the lock is held means the saver
        // has not got through.
        saved = true;
    });
    // Gives the new thread time to start and reach the lock before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(saved.load());
    // Must come before the join: the saver waits for this lock, and joining it first would never
    // end.
    filter.unlock();
    saver.join();
    EXPECT_TRUE(saved.load());
}

TEST(StateText, FloatsAreWrittenWithSixSignificantDigits)
{
    // The exponent form begins where the decimal exponent reaches 6 or falls below -4: 100000
    // stays plain, 1234567 becomes 1.23457e+06 and 0.0000001 becomes 1e-07. Trailing zeros are
    // dropped, so -64 has no decimal point.
    const struct {
        float value;
        const char* line;
    } cases[] = {
        {0.5f, "0.5"},         {-64.0f, "-64"},          {1.0f / 3.0f, "0.333333"}, {0.0000001f, "1e-07"},
        {1234567.0f, "1.23457e+06"}, {0.1234567f, "0.123457"}, {0.0f, "0"},          {100000.0f, "100000"},
    };
    for (const auto& c : cases) {
        StateFilter filter;
        filter.offset = c.value;
        EXPECT_EQ(savedText(filter), std::string("Enable\nBOOL\n1\nStrength\nLONG\n-12\nXOffset\nFLOAT\n") + c.line + "\n");
    }
}

TEST(StateText, RoundTripRestoresBoolsAndLongsExactlyAndFloatsToSixDigits)
{
    StateFilter source;
    source.enable = false;
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
    // applied only after the literal has its type.
    source.strength = -2147483647 - 1;
    source.offset = 0.1234567f;
    StateFilter target;
    EXPECT_EQ(load(target, savedText(source)), PARAM_OK);
    EXPECT_FALSE(target.enable);
    EXPECT_EQ(target.strength, source.strength);
    // The seventh digit was lost in the text, so the target equals the float nearest to 0.123457
    // and not the source's value.
    EXPECT_EQ(target.offset, 0.123457f);
}

// Each case is a text loaded into a filter with Enable true, Strength -12, XOffset 0.125.
TEST(StateText, LoadingAppliesWhatItCanAndNeverReportsMalformedText)
{
    struct Case {
        const char* text;
        bool enable;
        int32_t strength;
        float offset;
    };
    // Lines are taken in threes as name, keyword and value. With the extra empty line, Enable is
    // applied, the next record is made of the empty line, Strength and LONG, and the 5 is left as
    // an incomplete record, so strength stays -12. A carriage return becomes part of the name, and
    // no such name is registered.
    const Case cases[] = {
        {"", true, -12, 0.125f},
        {"Enable\nBOOL\n0", false, -12, 0.125f},                      // last line without line feed
        {"Enable\nBOOL\n", true, -12, 0.125f},                        // incomplete record dropped
        {"Enable\r\nBOOL\r\n0\r\n", true, -12, 0.125f},               // carriage returns stay in lines
        {"Enable\nbool\n0\nStrength\nLONG\n5\n", true, 5, 0.125f},    // lower-case keyword skipped
        {"Missing\nLONG\n1\nStrength\nLONG\n5\n", true, 5, 0.125f},   // unknown name skipped
        {"Enable\nBOOL\n0\n\nStrength\nLONG\n5\n", false, -12, 0.125f},  // an extra line shifts the rest
        {"Strength\nBOOL\n1\n", true, -1, 0.125f},                    // VARIANT_TRUE is -1
        {"XOffset\nBOOL\n1\n", true, -12, -1.0f},
        {"Strength\nFLOAT\n2.5\n", true, 2, 0.125f},                  // converted by the parameter
        {"Strength\nLONG\n99999999999\n", true, 2147483647, 0.125f},  // saturated
        {"Strength\nLONG\n-99999999999\n", true, -2147483647 - 1, 0.125f},
        {"Strength\nSTRING\n  42 \n", true, 42, 0.125f},
        {"Strength\nSTRING\nforty\n", true, -12, 0.125f},             // refused by the parameter
        {"XOffset\nFLOAT\n1e40\n", true, -12, INFINITY},              // beyond a float's range
        {"XOffset\nFLOAT\n-0.0001e-60\n", true, -12, -0.0f},
        {"XOffset\nFLOAT\n1e400\n", true, -12, INFINITY},
    };
    for (const Case& c : cases) {
        StateFilter filter;
        // The code is PARAM_OK even where no record could be applied, so a caller cannot learn
        // from it whether anything changed.
        EXPECT_EQ(load(filter, c.text), PARAM_OK) << c.text;
        EXPECT_EQ(filter.enable, c.enable) << c.text;
        EXPECT_EQ(filter.strength, c.strength) << c.text;
        EXPECT_EQ(filter.offset, c.offset) << c.text;
    }
}

TEST(StateText, ValueLinesParseFromTheirStart)
{
    // A number ends at the first character that cannot continue it: 12abc gives 12, 3.7 as a LONG
    // gives 3, and 1,5 gives 1.0 whatever the locale's decimal sign. A FLOAT or LONG line without
    // a number at its start gives 0 and is still stored. The spelling inf is case-sensitive, so
    // Inf gives 0.
    const struct {
        const char* keyword;
        const char* line;
        double expected;
    } cases[] = {
        {"BOOL", "true", 0},   {"BOOL", "2", 1},      {"BOOL", " 1", 1},     {"BOOL", "", 0},
        {"BOOL", "-", 1},      {"BOOL", "0x", 0},     {"BOOL", "-0", 0},     {"LONG", "12abc", 12},
        {"LONG", "3.7", 3},    {"LONG", "abc", 0},    {"LONG", " -8", -8},   {"LONG", "+7", 7},
        {"FLOAT", "1,5", 1.0}, {"FLOAT", "2.5e1", 25.0}, {"FLOAT", "abc", 0.0}, {"FLOAT", ".5", 0.5},
        {"FLOAT", "-2.e", -2.0}, {"FLOAT", "+1e-1x", 0.1f}, {"FLOAT", "inf", INFINITY}, {"FLOAT", " -infinity", -INFINITY},
        {"FLOAT", "nan", NAN}, {"FLOAT", "Inf", 0.0},
    };
    for (const auto& c : cases) {
        StateFilter filter;
        // Starts Enable at the opposite of the expected value, so a BOOL line that was skipped
        // fails the check. The other two fields need no such step, as no case expects their
        // initial -12 or 0.125.
        filter.enable = !c.expected;
        // Each keyword goes to the parameter of its own kind, so no conversion between types hides
        // how the line was parsed.
        const std::string name = std::string(c.keyword) == "BOOL" ? "Enable" : std::string(c.keyword) == "LONG" ? "Strength" : "XOffset";
        load(filter, name + "\n" + c.keyword + "\n" + c.line + "\n");
        const double stored = name == "Enable"     ? filter.enable.load()
                              : name == "Strength" ? filter.strength.load()
                                                   : filter.offset.load();
        // NaN compares unequal even to itself, so the nan case needs a test of its own.
        EXPECT_TRUE(stored == c.expected || (std::isnan(stored) && std::isnan(c.expected)))
            << c.keyword << " '" << c.line << "': " << stored;
    }
}

// What is not finite is written as %g spells it and read back as the same value, so a
// saved text restores it.
TEST(StateText, NonFiniteFloatsReadBackAsWritten)
{
    const struct {
        float value;
        const char* line;
    } cases[] = {{INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "nan"}, {-NAN, "-nan"}};
    for (const auto& c : cases) {
        StateFilter source;
        source.offset = c.value;
        const std::string text = savedText(source);
        EXPECT_EQ(text, std::string("Enable\nBOOL\n1\nStrength\nLONG\n-12\nXOffset\nFLOAT\n") + c.line + "\n");
        StateFilter target;
        load(target, text);
        const float restored = target.offset;
        EXPECT_TRUE(VariantValues::sameReal(restored, c.value)) << c.line << ": " << restored;
        // Saving the restored filter again also compares the sign in the text: -nan must not come
        // back as nan.
        EXPECT_EQ(savedText(target), text);
    }
}

// A name of 30 units or more is read under its 29-unit descriptor name, which is not
// registered: its record is left out.
class LongNameFilter : public FrameFilterImpl<LongNameFilter> {
public:
    static ParameterTable<LongNameFilter> parameterTable()
    {
        using F = LongNameFilter;
        // The first name has exactly 30 units, the shortest length that a 29-unit descriptor has
        // to cut.
        static constexpr ParameterFacts facts[] = {intParameter("ThisParameterNameIsThirtyUnits", 3), intParameter("Short", 3)};
        static constexpr auto rows = bindParameters(facts, nullptr, &F::value, &F::value);
        return rows;
    }
    static FilterInfo staticFilterInfo() { return FilterInfo{}; }
    static void inputTypes(FrameTypeList&) {}
    bool filterFrame(FrameBuffer&, FrameBuffer&) { return true; }

    std::atomic<int32_t> value{3};
};

TEST(StateText, NamesBeyondTheDescriptorAreNeverSaved)
{
    LongNameFilter filter;
    // The record left out does not end the save: the next parameter is still written, and the
    // result is PARAM_OK, since savedText would otherwise return a code in brackets.
    EXPECT_EQ(savedText(filter), "Short\nLONG\n3\n");
}

TEST(StateText, NullTextsAndFiltersWithoutReadableParameters)
{
    StateFilter filter;
    EXPECT_EQ(filter.saveState(nullptr), PARAM_NULL_POINTER);
    EXPECT_EQ(filter.loadState(nullptr), PARAM_NULL_POINTER);
}

// A parameter interface that serves the kinds no filter of the plug-in registers, and
// records what a load writes.
class FakeParameters final : public ParameterAccess {
public:
    // Counts calls without locking anything, so a test can check that each lock was matched by an
    // unlock.
    void lock() override { ++locks; }
    void unlock() override { ++unlocks; }

    bool parameterInfo(uint32_t index, ParameterInfo* info) override
    {
        // Returning false ends the enumeration. types is read with the same index below, so it
        // must have at least as many entries as names.
        if (index >= names.size()) return false;
        *info = makeParameterInfo(utf8ToWide(names[index]), ParameterType(PT_LONG));
        // The descriptor is first built as a PT_LONG and its type then replaced, which lets a test
        // report a number such as 9 that belongs to no kind the save writes.
        info->type = types[index];
        return true;
    }
    int readParameter(const WCHAR* name, VARIANT* value) override
    {
        if (throwOnRead) raiseComError(E_OUTOFMEMORY);
        const std::string key = wideToUtf8(name);
        // A code other than PARAM_OK makes the save leave this record out and go on with the next.
        if (key == "Unreadable") return 1;
        if (value->vt == VT_BSTR) {
            // Frees the string passed in before its pointer is overwritten. VariantClear also
            // resets the type to VT_EMPTY, which is why vt is set again.
            VariantClear(value);
            value->vt = VT_BSTR;
            // An empty text is returned as a null BSTR, which by COM convention equals an empty
            // string, so the save has to cope with a null pointer here.
            value->bstrVal = text.empty() ? nullptr : SysAllocString(utf8ToWide(text).c_str());
        }
        return PARAM_OK;
    }
    int writeParameter(const WCHAR* name, const VARIANT* value) override
    {
        // Logs the name with the text, or with the type number for other kinds. The length is
        // taken from the BSTR itself, and SysStringLen gives 0 for a null one.
        writes.push_back(wideToUtf8(name) + "=" +
                         (value->vt == VT_BSTR ? wideToUtf8(WideString(value->bstrVal, SysStringLen(value->bstrVal)))
                                               : std::to_string(value->vt)));
        return PARAM_OK;
    }
    int writeData(const WCHAR* name, const BYTE* data, size_t size) override
    {
        blocks[wideToUtf8(name)] = std::vector<BYTE>(data, data + size);
        return PARAM_OK;
    }
    int dataSize(const WCHAR*, size_t* size) override
    {
        *size = block.size();
        return PARAM_OK;
    }
    int readData(const WCHAR*, BYTE* buffer, size_t* size) override
    {
        // Copies the whole block, so the buffer must have the size that dataSize reported. An
        // empty vector may have a null data pointer, which must not be passed to memcpy.
        if (!block.empty()) std::memcpy(buffer, block.data(), block.size());
        *size = reportedSize;
        return PARAM_OK;
    }
    // These two have the signatures of the filters' methods, so the savedText and load templates
    // accept this class as well.
    int saveState(WCHAR** out) { return saveStateText(*this, out); }
    int loadState(const WCHAR* in) { return loadStateText(*this, in); }

    std::vector<std::string> names;
    std::vector<int32_t> types;
    std::string text;
    std::vector<BYTE> block;
    size_t reportedSize = 0;
    bool throwOnRead = false;
    int locks = 0, unlocks = 0;
    std::vector<std::string> writes;
    std::map<std::string, std::vector<BYTE>> blocks;
};

TEST(StateText, TextsAndByteBlocksAreWrittenAndRead)
{
    FakeParameters params;
    params.names = {"Label", "Blob", "Unreadable", "Odd"};
    params.types = {PT_STRING, PT_DATA, PT_LONG, 9};
    params.text = "caf\xC3\xA9";
    params.block = {0x00, 0xAB, 0x7F};
    params.reportedSize = 99;  // more than the block: only what the buffer holds is written
    // Unreadable is missing because its read fails, and Odd because no keyword exists for type 9.
    // Bytes are written as two upper-case hex digits each, without separators.
    EXPECT_EQ(savedText(params), "Label\nSTRING\ncaf\xC3\xA9\nBlob\nDATA\n00AB7F\n");
    EXPECT_EQ(params.locks, 1);
    EXPECT_EQ(params.unlocks, 1);

    params.text = "two\nlines";  // cannot be represented: left out
    // A line feed inside a value would shift every record after it, so the whole Label record is
    // dropped while Blob is still saved.
    EXPECT_EQ(savedText(params), "Blob\nDATA\n00AB7F\n");

    params.text.clear();
    params.block.clear();
    params.reportedSize = 0;
    // An empty text or block still gets its three lines, the last one empty, so loading can
    // restore the emptiness.
    EXPECT_EQ(savedText(params), "Label\nSTRING\n\nBlob\nDATA\n\n");

    // Hex digits are read in pairs and in either case: 00ab7F1 gives three bytes and its single
    // last digit is dropped. The pair zz counts as 0, so zz10 gives 00 10. Spaces around a STRING
    // value are kept.
    load(params, "Blob\nDATA\n00ab7F1\nEmpty\nDATA\n\nBad\nDATA\nzz10\nLabel\nSTRING\n a b \n");
    EXPECT_EQ(params.blocks["Blob"], (std::vector<BYTE>{0x00, 0xAB, 0x7F}));
    // The count is tested first because the index operator would insert an empty entry and make a
    // missing block look like a loaded one.
    EXPECT_TRUE(params.blocks.count("Empty") && params.blocks["Empty"].empty());
    EXPECT_EQ(params.blocks["Bad"], (std::vector<BYTE>{0x00, 0x10}));
    // Byte blocks go through writeData, so Label is the one record that reaches writeParameter.
    ASSERT_EQ(params.writes.size(), 1u);
    EXPECT_EQ(params.writes[0], "Label= a b ");
}

TEST(StateText, NothingReadableSavesNothingAndExceptionsReleaseTheLock)
{
    FakeParameters params;
    // Any non-null address serves as a marker here. It is never dereferenced, only compared, to
    // show that a save without records leaves the caller's pointer alone.
    WCHAR* text = reinterpret_cast<WCHAR*>(&params);
    EXPECT_EQ(params.saveState(&text), PARAM_NOT_FOUND);
    EXPECT_EQ(text, reinterpret_cast<WCHAR*>(&params));  // not written

    params.names = {"Unreadable"};
    params.types = {PT_LONG};
    // One parameter whose read fails counts the same as none: without a record there is no text to
    // return.
    EXPECT_EQ(params.saveState(&text), PARAM_NOT_FOUND);

    params.names = {"Label"};
    params.types = {PT_LONG};
    params.throwOnRead = true;
    EXPECT_THROW(params.saveState(&text), _com_error);
    // The counters run over all three saves, two that returned a code and one that threw. An
    // unlock missed while the exception passed through would leave unlocks at 2.
    EXPECT_EQ(params.locks, 3);
    EXPECT_EQ(params.unlocks, 3);
}

}  // namespace
