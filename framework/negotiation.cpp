// Frame-type negotiation and the other answers every filter object gives alike.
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
    // An empty list asks for zero bytes, for which CoTaskMemAlloc still returns a valid pointer,
    // so null means only that memory ran out.
    auto* block = static_cast<FrameTypeDesc*>(CoTaskMemAlloc(types.size() * sizeof(FrameTypeDesc)));
    if (block && !types.empty()) std::memcpy(block, types.data(), types.size() * sizeof(FrameTypeDesc));
    return block;
}

}  // namespace

// Not symmetric: swapping the arguments reverses the buffer size test, which is why listAccepts
// and listOffers pass them in opposite order.
bool typeMatches(const FrameTypeDesc& a, const FrameTypeDesc& b)
{
    // Tested first, so a null subtype on either side makes buffer size and dimensions irrelevant.
    if (isNullGuid(a.subtype) || isNullGuid(b.subtype)) return true;
    if (std::memcmp(&a.subtype, &b.subtype, sizeof(GUID)) != 0) return false;
    if (a.bufferSize != 0 && b.bufferSize != 0 && a.bufferSize > b.bufferSize) return false;
    // One zero side is no wildcard: 640 x 0 fits only another 640 x 0 or a (0, 0) type.
    if (a.width == 0 && a.height == 0) return true;
    if (b.width == 0 && b.height == 0) return true;
    return a.width == b.width && a.height == b.height;
}

bool listAccepts(const FrameTypeList& listed, const FrameTypeDesc& offered)
{
    for (const FrameTypeDesc& type : listed) {
        if (typeMatches(offered, type)) return true;
    }
    return false;
}

bool listOffers(const FrameTypeList& listed, const FrameTypeDesc& offered)
{
    for (const FrameTypeDesc& type : listed) {
        // With a listed buffer size of 1000 and an offered one of 1200 this can match, while
        // listAccepts would refuse the pair.
        if (typeMatches(type, offered)) return true;
    }
    return false;
}

HRESULT handOutInputTypes(const FrameTypeList& listed, FrameTypeDesc** types, int32_t* count)
{
    *types = nullptr;
    *count = 0;
    if (listed.empty()) return S_FALSE;
    // Held locally until known to be valid, so a failed allocation leaves the caller with null and
    // 0.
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
