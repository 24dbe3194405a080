// The filter object as the host sees it: reference counting, interface query, type
// negotiation, FilterInfo and module path, and the defaults of the other operations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "framework/frame_filter_impl.h"
#include "plugin/filter_factory.h"
#include "support/fake_frame.h"

using namespace optifix;

namespace {

// Puts a minimal filter through the host's interface and checks return codes, ownership and what
// happens to output arguments on failure. CountedFilter supplies the type-specific parts,
// FrameFilterImpl the behaviour under test, and createCounted hands each test an object with one
// reference, which the test gives up at its end. The constructor and destructor keep this counter,
// so zero means that the whole object was destroyed. It is shared by all tests here, so an object
// left alive in one would upset the counts in those that follow.
int liveObjects = 0;

// The class passes itself as the template argument, so the base can reach the static functions and
// filterFrame by type; none of them is declared virtual here.
class CountedFilter : public FrameFilterImpl<CountedFilter> {
public:
    CountedFilter()
    {
        // The throw comes before the increment because no destructor runs for an object whose
        // constructor fails. In the other order the count would stay one too high.
        if (failConstruction) throw std::runtime_error("construction failed");
        ++liveObjects;
    }
    ~CountedFilter() { --liveObjects; }

    static FilterInfo staticFilterInfo()
    {
        FilterInfo info;
        std::memset(&info, 0, sizeof info);
        // Eight units are the seven letters of "Counted" and the terminator.
        std::memcpy(info.name, WIDE("Counted"), 8 * sizeof(WCHAR));
        info.kind = 4;
        return info;
    }
    static ParameterTable<CountedFilter> parameterTable()
    {
        // Facts and rows have static storage, so whatever the returned table refers to outlives
        // the call.
        static constexpr ParameterFacts facts[] = {intParameter("Value", 1)};
        static constexpr auto rows = bindParameters(facts, nullptr, &CountedFilter::value);
        return rows;
    }
    static void inputTypes(FrameTypeList& types)
    {
        // Zeros leave size and buffer open. The next entry states every field, so a request can
        // fail on its buffer size alone.
        types.push_back({MEDIASUBTYPE_RGB24, 0, 0, 0});
        types.push_back({MEDIASUBTYPE_Y800, 640, 480, 1000});
    }
    // The result depends on the destination having data, which lets a test reach both outcomes of
    // Process.
    bool filterFrame(FrameBuffer&, FrameBuffer& dst) { return dst.data() != nullptr; }

    std::atomic<int32_t> value{1};
    // A static switch, because the object is built inside the factory item, where a test cannot
    // pass constructor arguments.
    static bool failConstruction;
};
bool CountedFilter::failConstruction = false;

IFrameFilter* createCounted()
{
    return CFilterFactory::FilterItem<CountedFilter>().createFilter();
}

FrameTypeDesc type(const GUID& subtype, int32_t width, int32_t height, uintptr_t bufferSize)
{
    return FrameTypeDesc{subtype, width, height, bufferSize};
}

TEST(FilterObject, ReferenceCountAndInterfaces)
{
    IFrameFilter* filter = createCounted();
    ASSERT_EQ(liveObjects, 1);

    void* params = nullptr;
    // This query hands out the pointer without counting it, so the caller owes no Release for it:
    // the count is still 1, AddRef makes it 2 and Release 1 again.
    ASSERT_EQ(filter->QueryInterface(IID_IParameterCtrl, &params), S_OK);
    EXPECT_EQ(params, static_cast<IParameterCtrl*>(filter));
    EXPECT_EQ(filter->AddRef(), 2u);  // the query added nothing
    EXPECT_EQ(filter->Release(), 1u);

    void* unknown = nullptr;
    // Here the query does add a reference: Release below returns 1, so the count had gone from 1
    // to 2.
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<void*>(filter));
    EXPECT_EQ(filter->Release(), 1u);

    // The variable holds its own address as a marker. A refused interface leaves the output as it
    // was, so callers must go by the return code and not expect null.
    void* untouched = &untouched;
    EXPECT_EQ(filter->QueryInterface(MEDIASUBTYPE_RGB24, &untouched), E_NOINTERFACE);
    EXPECT_EQ(untouched, &untouched);
    EXPECT_EQ(filter->QueryInterface(IID_IParameterCtrl, nullptr), E_POINTER);

    EXPECT_EQ(filter->Release(), 0u);
    EXPECT_EQ(liveObjects, 0);
}

TEST(FilterObject, TheParameterInterfaceDestructorSlotDestroysTheWholeObject)
{
    IFrameFilter* filter = createCounted();
    IParameterCtrl* params = filter;
    // This ends the object directly while its count is still one. No Release may follow, since the
    // object is gone.
    params->deletingDestructor(1);
    EXPECT_EQ(liveObjects, 0);
}

TEST(FilterObject, AFailedConstructionFreesItsStorage)
{
    CountedFilter::failConstruction = true;
    // EXPECT, not ASSERT: the test must go on to reset the switch, or every later createCounted
    // would throw.
    EXPECT_THROW(createCounted(), std::runtime_error);
    CountedFilter::failConstruction = false;
    EXPECT_EQ(liveObjects, 0);  // the leak checker of the sanitizer build sees the rest
}

TEST(FilterObject, TypeMatching)
{
    const FrameTypeDesc any = type(GUID{}, 0, 0, 0);
    // A size is open only when width and height are both zero: 640x0 does not fit 640x480, but
    // 0x480 fits 0x0 because the second side is open. A buffer of 1000 in a does not fit 900 in b,
    // while 0 in b sets no limit. An all-zero subtype matches any other, on either side.
    const struct {
        FrameTypeDesc a, b;
        bool fits;
    } cases[] = {
        {type(MEDIASUBTYPE_RGB24, 640, 480, 0), type(MEDIASUBTYPE_RGB24, 0, 0, 0), true},
        {type(MEDIASUBTYPE_RGB24, 640, 0, 0), type(MEDIASUBTYPE_RGB24, 640, 480, 0), false},
        {type(MEDIASUBTYPE_RGB24, 0, 480, 0), type(MEDIASUBTYPE_RGB24, 0, 0, 0), true},
        {type(MEDIASUBTYPE_RGB24, 0, 0, 0), type(MEDIASUBTYPE_RGB24, 320, 240, 0), true},
        {type(MEDIASUBTYPE_RGB24, 320, 240, 0), type(MEDIASUBTYPE_RGB24, 320, 241, 0), false},
        {type(MEDIASUBTYPE_RGB24, 0, 0, 1000), type(MEDIASUBTYPE_RGB24, 0, 0, 900), false},
        {type(MEDIASUBTYPE_RGB24, 0, 0, 1000), type(MEDIASUBTYPE_RGB24, 0, 0, 0), true},
        {type(MEDIASUBTYPE_RGB24, 0, 0, 1000), type(MEDIASUBTYPE_RGB24, 0, 0, 1000), true},
        {type(MEDIASUBTYPE_RGB24, 0, 0, 0), type(MEDIASUBTYPE_RGB32, 0, 0, 0), false},
        {any, type(MEDIASUBTYPE_RGB32, 1, 1, 1), true},
        {type(MEDIASUBTYPE_Y16, 7, 7, 7), any, true},
    };
    for (const auto& c : cases) EXPECT_EQ(typeMatches(c.a, c.b), c.fits);
}

TEST(FilterObject, Negotiation)
{
    IFrameFilter* filter = createCounted();

    FrameTypeDesc* types = nullptr;
    int32_t count = -1;
    ASSERT_EQ(filter->EnumInputTypes(&types, &count), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(types[1].bufferSize, 1000u);
    // The array is allocated for the caller, who frees it after each successful call.
    CoTaskMemFree(types);
    // The marker shows that a call refused for a null argument does not write the other output.
    count = -1;
    EXPECT_EQ(filter->EnumInputTypes(&types, nullptr), E_POINTER);
    EXPECT_EQ(filter->EnumInputTypes(nullptr, &count), E_POINTER);
    EXPECT_EQ(count, -1);

    EXPECT_EQ(filter->CheckInputType(type(GUID{}, 0, 0, 0)), S_OK);
    // 1920 x 1080 x 3 = 6220800 bytes; the RGB24 entry leaves size and buffer open, so it passes.
    EXPECT_EQ(filter->CheckInputType(type(MEDIASUBTYPE_RGB24, 1920, 1080, 6220800)), S_OK);
    EXPECT_EQ(filter->CheckInputType(type(MEDIASUBTYPE_Y800, 640, 480, 1001)), E_FAIL);  // larger than listed
    EXPECT_EQ(filter->CheckInputType(type(MEDIASUBTYPE_Y16, 640, 480, 0)), E_FAIL);

    const FrameTypeDesc in = type(MEDIASUBTYPE_RGB24, 640, 480, 921600);
    ASSERT_EQ(filter->EnumOutputTypes(in, &types, &count), S_OK);
    ASSERT_EQ(count, 1);
    // The single output type offered is the input type, byte for byte: this filter changes neither
    // format nor size.
    EXPECT_EQ(std::memcmp(&types[0], &in, sizeof in), 0);
    CoTaskMemFree(types);
    EXPECT_EQ(filter->EnumOutputTypes(in, nullptr, &count), E_POINTER);

    EXPECT_EQ(filter->CheckOutputType(in, in), S_OK);
    EXPECT_EQ(filter->CheckOutputType(in, type(MEDIASUBTYPE_RGB24, 0, 0, 0)), S_OK);
    // A refused output gives S_FALSE, not the E_FAIL of a refused input. SUCCEEDED() accepts
    // S_FALSE, so callers have to compare with S_OK. The next case is one byte short of 640 x 480
    // x 3 = 921600.
    EXPECT_EQ(filter->CheckOutputType(in, type(MEDIASUBTYPE_RGB24, 641, 480, 921600)), S_FALSE);
    EXPECT_EQ(filter->CheckOutputType(in, type(MEDIASUBTYPE_RGB24, 640, 480, 921599)), S_FALSE);
    filter->Release();
}

TEST(FilterObject, ProcessStreamAndCapability)
{
    IFrameFilter* filter = createCounted();
    FakeFrame frame = FakeFrame::packed(MEDIASUBTYPE_RGB24, 4, 4, 3);
    // States 4 x 4 x 3 = 48 bytes but has no data, so filterFrame returns false and Process turns
    // that into S_FALSE.
    FakeFrame empty(MEDIASUBTYPE_RGB24, 4, 4, 48, false);
    EXPECT_EQ(filter->Process(frame, frame), S_OK);
    EXPECT_EQ(filter->Process(frame, empty), S_FALSE);
    // Stopping a stream that was never started succeeds, and so does starting one without frames.
    EXPECT_EQ(filter->StopStream(), S_OK);
    EXPECT_EQ(filter->StartStream(nullptr, nullptr), S_OK);
    EXPECT_EQ(filter->StartStream(&frame, &frame), S_OK);
    EXPECT_EQ(filter->StopStream(), S_OK);

    // Raw bytes instead of the record type make every write visible: the call may clear byte 8 and
    // must leave the other eleven at 0xEE.
    uint8_t record[12];
    std::memset(record, 0xEE, sizeof record);
    EXPECT_EQ(filter->QueryCapability(reinterpret_cast<CapabilityRecord*>(record)), S_OK);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(record[i], i == 8 ? 0 : 0xEE) << i;
    EXPECT_EQ(filter->QueryCapability(nullptr), E_POINTER);
    filter->Release();
}

TEST(FilterObject, FilterInfoCarriesTheModulePath)
{
    IFrameFilter* filter = createCounted();
    FilterInfo info;
    filter->getFilterInfo(&info);
    EXPECT_EQ(WideString(info.name), WIDE("Counted"));
    EXPECT_EQ(info.modulePath[0], 0);
    EXPECT_EQ(info.kind, 4);

    filter->setModulePath(WIDE("C:\\Program Files\\Optifix_64.ftf"));
    filter->getFilterInfo(&info);
    EXPECT_EQ(WideString(info.modulePath), WIDE("C:\\Program Files\\Optifix_64.ftf"));

    // 300 units are cut to 259 and terminated; the record stays whole.
    WideString longPath(300, WCHAR('p'));
    filter->setModulePath(longPath.c_str());
    // With the record prefilled, a missing terminator would let the path run on past 259 units
    // into 0xAB bytes.
    std::memset(&info, 0xAB, sizeof info);
    filter->getFilterInfo(&info);
    EXPECT_EQ(WideString(info.modulePath), longPath.substr(0, 259));
    EXPECT_EQ(info.kind, 4);

    // An empty path replaces the long one completely, and null is accepted with the same empty
    // result.
    filter->setModulePath(WIDE(""));
    filter->getFilterInfo(&info);
    EXPECT_EQ(info.modulePath[0], 0);
    filter->setModulePath(nullptr);
    filter->getFilterInfo(&info);
    EXPECT_EQ(info.modulePath[0], 0);
    filter->Release();
}

TEST(FilterObject, ObjectLockIsReentrant)
{
    IFrameFilter* filter = createCounted();
    filter->lock();
    filter->lock();
    WCHAR* text = nullptr;
    // With two locks held, this is the third on the same thread; a lock that is not recursive
    // would hang here. Each lock needs its own unlock.
    EXPECT_EQ(filter->saveState(&text), PARAM_OK);  // takes the lock again inside
    CoTaskMemFree(text);
    filter->unlock();
    filter->unlock();
    EXPECT_FALSE(filter->hasDialog());
    EXPECT_FALSE(filter->showDialog(nullptr));
    filter->Release();
}

}  // namespace
