// Frame-type negotiation and the other answers every filter object gives alike.
#pragma once

#include "framework/host_names.h"

namespace optifix {

// Whether frame type `a` fits frame type `b`: a GUID_NULL subtype fits everything; a
// buffer size of `a` above a non-zero one of `b` does not fit; only (0, 0) is a size
// wildcard.
bool typeMatches(const FrameTypeDesc& a, const FrameTypeDesc& b);

// An offered input type is accepted when it fits a listed one (its buffer size must
// not exceed a listed non-zero size).
bool listAccepts(const FrameTypeList& listed, const FrameTypeDesc& offered);

// An offered output type is accepted when a listed one fits it (the listed buffer size
// must not exceed the offered non-zero size).
bool listOffers(const FrameTypeList& listed, const FrameTypeDesc& offered);

// EnumInputTypes after its null checks: *types null and *count 0, then S_FALSE for an
// empty list, E_OUTOFMEMORY without task memory, or S_OK with a block the caller frees
// with CoTaskMemFree.
HRESULT handOutInputTypes(const FrameTypeList& listed, FrameTypeDesc** types, int32_t* count);

// EnumOutputTypes after its null checks: E_POINTER (and *count not written) without
// task memory, else S_OK with a block the caller frees, also for an empty list.
HRESULT handOutOutputTypes(const FrameTypeList& listed, FrameTypeDesc** types, int32_t* count);

// QueryCapability: E_POINTER for no record; otherwise its flag := 0 ("no") and S_OK.
HRESULT answerCapability(CapabilityRecord* record) noexcept;

}  // namespace optifix
