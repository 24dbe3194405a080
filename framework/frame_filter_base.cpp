// Frame-type negotiation, and the defaults of the host's IFrameFilterBase, which
// FrameFilterImpl<T> overrides entirely.
#include <cstring>

#include "framework/host_names.h"
#include "framework/negotiation.h"

namespace optifix {

namespace {

bool isNullGuid(const GUID& guid)
{
    static const GUID nullGuid = {};
    return std::memcmp(&guid, &nullGuid, sizeof(GUID)) == 0;
}

// Copies a type list into a task-memory block the caller frees with CoTaskMemFree.
FrameTypeDesc* copyToTaskMemory(const FrameTypeList& types)
{
    // The block is separate from the vector's storage, so it outlives the local lists the callers
    // build.
    auto* block = static_cast<FrameTypeDesc*>(CoTaskMemAlloc(types.size() * sizeof(FrameTypeDesc)));
    if (block && !types.empty()) std::memcpy(block, types.data(), types.size() * sizeof(FrameTypeDesc));
    return block;
}

}  // namespace

// The order of arguments matters: a non-zero buffer size in `a` must not exceed a non-zero one in
// `b`. With equal subtypes and frame sizes, 1000 against 1200 matches, while 1200 against 1000
// does not. A null subtype on either side matches at once, before any size is compared. A frame
// size is a wildcard only when both dimensions are zero, so 0x480 does not match 640x480.
bool typeMatches(const FrameTypeDesc& a, const FrameTypeDesc& b)
{
    if (isNullGuid(a.subtype) || isNullGuid(b.subtype)) return true;
    if (std::memcmp(&a.subtype, &b.subtype, sizeof(GUID)) != 0) return false;
    if (a.bufferSize != 0 && b.bufferSize != 0 && a.bufferSize > b.bufferSize) return false;
    if (a.width == 0 && a.height == 0) return true;
    if (b.width == 0 && b.height == 0) return true;
    return a.width == b.width && a.height == b.height;
}

// The offered type goes first, so its buffer may be smaller than the listed one but not larger.
bool listAccepts(const FrameTypeList& listed, const FrameTypeDesc& offered)
{
    for (const FrameTypeDesc& type : listed) {
        if (typeMatches(offered, type)) return true;
    }
    return false;
}

// Here the listed type goes first, the reverse of listAccepts: listed 1000 against offered 1200
// passes, listed 1200 against offered 1000 fails.
bool listOffers(const FrameTypeList& listed, const FrameTypeDesc& offered)
{
    for (const FrameTypeDesc& type : listed) {
        if (typeMatches(type, offered)) return true;
    }
    return false;
}

HRESULT handOutInputTypes(const FrameTypeList& listed, FrameTypeDesc** types, int32_t* count)
{
    *types = nullptr;
    *count = 0;
    // Both results are already cleared, so this return and the failed allocation below leave a
    // null pointer and a zero count.
    if (listed.empty()) return S_FALSE;
    FrameTypeDesc* block = copyToTaskMemory(listed);
    if (!block) return E_OUTOFMEMORY;
    *types = block;
    *count = static_cast<int32_t>(listed.size());
    return S_OK;
}

HRESULT handOutOutputTypes(const FrameTypeList& listed, FrameTypeDesc** types, int32_t* count)
{
    *types = copyToTaskMemory(listed);
    if (!*types) return E_POINTER;
    *count = static_cast<int32_t>(listed.size());
    return S_OK;
}

HRESULT answerCapability(CapabilityRecord* record) noexcept
{
    if (!record) return E_POINTER;
    record->flag = 0;
    return S_OK;
}

}  // namespace optifix

namespace Vcap {

using optifix::FrameTypeList;

// FrameFilterImpl compares all the bytes of this value with the requested one; changing any of
// them turns that request into E_NOINTERFACE.
const IID IID_IParameterCtrl = {0x5EA71600, 0xB1EF, 0x430E, {0x96, 0x72, 0xD1, 0x6F, 0x23, 0x1C, 0x8A, 0x9B}};

HRESULT IFrameFilterBase::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    if (std::memcmp(&iid, &IID_IUnknown, sizeof(GUID)) == 0) {
        *object = this;
        // This is a virtual call, so a derived class that counts references records this one.
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// No count is kept here, so Release never destroys the object.
ULONG IFrameFilterBase::AddRef() { return 1; }
ULONG IFrameFilterBase::Release() { return 1; }

HRESULT IFrameFilterBase::Process(FrameBuffer& src, FrameBuffer& dst)
{
    // S_FALSE is also a success code, so SUCCEEDED cannot tell an undone frame from a finished
    // one; compare with S_OK.
    return processFrame(src, dst) ? S_OK : S_FALSE;
}

HRESULT IFrameFilterBase::EnumOutputTypes(const FrameTypeDesc& in, FrameTypeDesc** types, int32_t* count)
{
    if (!types || !count) return E_POINTER;
    FrameTypeList list;
    if (!listOutputTypes(in, list)) return E_FAIL;
    return optifix::handOutOutputTypes(list, types, count);
}

HRESULT IFrameFilterBase::CheckInputType(const FrameTypeDesc& type)
{
    return acceptsInputType(type) ? S_OK : E_FAIL;
}

HRESULT IFrameFilterBase::EnumInputTypes(FrameTypeDesc** types, int32_t* count)
{
    if (!types || !count) return E_POINTER;
    FrameTypeList list;
    listInputTypes(list);
    return optifix::handOutInputTypes(list, types, count);
}

HRESULT IFrameFilterBase::CheckOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out)
{
    // A refused output type gives S_FALSE, which passes SUCCEEDED, whereas CheckInputType refuses
    // with E_FAIL.
    return acceptsOutputType(in, out) ? S_OK : S_FALSE;
}

HRESULT IFrameFilterBase::StartStream(void* hostArgument1, void* hostArgument2)
{
    // The hook returns nothing, so it has no result with which to refuse the stream.
    onStreamStart(hostArgument1, hostArgument2);
    return S_OK;
}

HRESULT IFrameFilterBase::StopStream()
{
    onStreamStop();
    return S_OK;
}

HRESULT IFrameFilterBase::QueryCapability(CapabilityRecord* record)
{
    return optifix::answerCapability(record);
}

bool IFrameFilterBase::acceptsInputType(const FrameTypeDesc& type)
{
    FrameTypeList list;
    listInputTypes(list);
    // The list comes from the virtual listInputTypes, so overriding that alone changes this check
    // as well.
    return optifix::listAccepts(list, type);
}

bool IFrameFilterBase::acceptsOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out)
{
    FrameTypeList list;
    // The left side fills the list before the right side searches it; if it returns false, the
    // output type is refused without a search.
    return listOutputTypes(in, list) && optifix::listOffers(list, out);
}

void IFrameFilterBase::onStreamStart(void*, void*) {}
void IFrameFilterBase::onStreamStop() {}

}  // namespace Vcap
