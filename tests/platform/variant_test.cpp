// VariantInit, VariantClear and VariantCopy: which types are valid, what is freed,
// what is copied deeply.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "support/variants.h"

using namespace VariantValues;

namespace {

// An object that counts its references, to see VariantCopy and VariantClear use them.
struct CountedObject : IUnknown {
    ULONG references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

VARIANT zeroedOfType(VARTYPE vt)
{
    VARIANT v;
    std::memset(&v, 0, sizeof v);
    v.vt = vt;
    return v;
}

TEST(Variant, HasTheWindowsLayout)
{
    VARIANT v;
    const char* base = reinterpret_cast<const char*>(&v);
    EXPECT_EQ(reinterpret_cast<const char*>(&v.vt) - base, 0);
    EXPECT_EQ(reinterpret_cast<const char*>(&v.llVal) - base, 8);
    EXPECT_EQ(reinterpret_cast<const char*>(&v.bstrVal) - base, 8);
    EXPECT_EQ(sizeof v, 8 + 2 * sizeof(void*));
    EXPECT_EQ(sizeof(VARIANT_BOOL), 2u);
    EXPECT_EQ(static_cast<USHORT>(VARIANT_TRUE), 0xFFFF);
}

// Older Windows set only the type, newer ones clear the whole VARIANT: the type is
// what callers may rely on.
TEST(VariantInit, MakesItEmpty)
{
    VARIANT v;
    std::memset(&v, 0xA5, sizeof v);
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(VariantClear, AcceptsTheVariantTypesOnly)
{
    struct TypeCase {
        VARTYPE vt;
        bool valid;
    };
    const TypeCase cases[] = {
        {VT_EMPTY, true}, {VT_NULL, true}, {VT_I4, true}, {VT_BSTR, true}, {VT_DISPATCH, true},
        {VT_DECIMAL, true}, {VT_UINT, true}, {VT_RECORD, true}, {VT_CLSID, true},
        {15, false}, {VT_VOID, false}, {VT_HRESULT, false}, {VT_LPWSTR, false}, {32, false}, {VT_FILETIME, false},
        {VT_I4 | VT_BYREF, true}, {VT_I4 | VT_ARRAY, true}, {VT_I4 | VT_ARRAY | VT_BYREF, true},
        {VT_EMPTY | VT_BYREF, false}, {VT_NULL | VT_ARRAY, false}, {VT_I4 | VT_VECTOR, false},
        {VT_I4 | 0x8000, false}, {0x3847, false},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE("vt 0x" + std::to_string(c.vt));
        VARIANT v = zeroedOfType(c.vt);  // null pointers for the types that hold one
        EXPECT_EQ(VariantClear(&v), c.valid ? S_OK : DISP_E_BADVARTYPE);
        EXPECT_EQ(v.vt, c.valid ? VARTYPE(VT_EMPTY) : c.vt);
    }
}

TEST(VariantClear, FreesItsOwnValueOnly)
{
    // A by-value BSTR is freed (the sanitizer build's leak check would report it).
    VARIANT owned = makeVariant(text(WIDE("owned")));
    EXPECT_EQ(VariantClear(&owned), S_OK);
    EXPECT_EQ(owned.vt, VT_EMPTY);

    // A reference points at something the caller keeps.
    BSTR kept = SysAllocString(WIDE("kept"));
    VARIANT byReference = reference(VT_BSTR, &kept);
    EXPECT_EQ(VariantClear(&byReference), S_OK);
    EXPECT_EQ(byReference.vt, VT_EMPTY);
    EXPECT_EQ(SysStringLen(kept), 4u);
    SysFreeString(kept);

    // Only the type changes: the payload stays, as on Windows.
    VARIANT number = makeVariant(ui4(0xFFFFFFFFu));
    EXPECT_EQ(VariantClear(&number), S_OK);
    EXPECT_EQ(number.ulVal, 0xFFFFFFFFu);
}

TEST(VariantCopyAndClear, HoldAndReleaseObjects)
{
    CountedObject object;
    VARIANT original = zeroedOfType(VT_UNKNOWN);
    original.punkVal = &object;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &original), S_OK);
    EXPECT_EQ(object.references, 2u);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(object.references, 1u);

    IUnknown* pointer = &object;
    VARIANT byReference = reference(VT_UNKNOWN, &pointer);
    ASSERT_EQ(VariantCopy(&copy, &byReference), S_OK);
    EXPECT_EQ(copy.byref, static_cast<void*>(&pointer));
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantCopy, CopiesABstrByteForByte)
{
    const char bytes[] = {'a', 'b', 'c'};
    VARIANT original = zeroedOfType(VT_BSTR);
    original.bstrVal = SysAllocStringByteLen(bytes, 3);
    VARIANT copy = makeVariant(text(WIDE("replaced")));  // cleared first, not leaked

    ASSERT_EQ(VariantCopy(&copy, &original), S_OK);
    ASSERT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, original.bstrVal);
    EXPECT_EQ(SysStringByteLen(copy.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(copy.bstrVal, bytes, 3), 0);
    VariantClear(&copy);
    VariantClear(&original);
}

TEST(VariantCopy, RejectsInvalidTypes)
{
    VARIANT number = makeVariant(i4(9));

    // An invalid source, and VT_CLSID, which may be cleared but not copied.
    for (VARTYPE vt : {VARTYPE(15), VARTYPE(VT_VOID), VARTYPE(VT_CLSID), VARTYPE(VT_EMPTY | VT_BYREF)}) {
        SCOPED_TRACE("source vt " + std::to_string(vt));
        VARIANT source = zeroedOfType(vt);
        EXPECT_EQ(VariantCopy(&number, &source), DISP_E_BADVARTYPE);
        EXPECT_EQ(VariantCopy(&source, &source), DISP_E_BADVARTYPE);
    }

    // A destination that cannot be cleared.
    VARIANT destination = zeroedOfType(VT_VOID);
    EXPECT_EQ(VariantCopy(&destination, &number), DISP_E_BADVARTYPE);
    EXPECT_EQ(destination.vt, VT_VOID);

    // Onto itself: nothing to do.
    EXPECT_EQ(VariantCopy(&number, &number), S_OK);
    EXPECT_TRUE(holds(number, i4(9)));
}

}  // namespace
