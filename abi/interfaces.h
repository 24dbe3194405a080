// The binary interface between the host and the plug-in: records and interface tables.
// Layouts and slot orders are binding on every compiler and bitness; they are what
// Microsoft's compiler makes of the host's declarations. In particular:
//  - no interface declares a C++ destructor (GCC would give it two slots); the slot the
//    host knows as the destructor is the scalar deleting destructor, declared as
//    `deletingDestructor(unsigned flags)`, bit 0 meaning "free the storage";
//  - every method spells out its calling convention (32-bit: IUnknown's three are
//    stdcall, all others thiscall);
//  - methods return integers, bools or pointers, never aggregates, and none is
//    overloaded;
//  - no method lets an exception out: the host was built with another runtime and
//    could not catch it. A failure is answered with the slot's own code (a failing
//    HRESULT or PARAM_ code, false, null), and the object stays usable.
// Threads: the host processes frames on its streaming thread and may read and write
// parameters, negotiate and query from others at the same time; each slot says which
// it expects. Text and records the host passes in stay the host's and are read only
// during the call.
// Other runtimes: every slot takes plain records, text, VARIANTs and task memory,
// which any caller can use, except slots 13 and 15 of IFrameFilter, which take a
// FrameTypeList, the plug-in's own C++ runtime's std::vector. Only a caller built
// with that same runtime may call those two; any other (a host built with Microsoft's
// compiler among them) uses slots 6 and 4, which answer the same lists in task memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace Vcap {

// ---- Records ---------------------------------------------------------------------

// One frame type. GUID_NULL subtype: any; width and height both 0: any size;
// bufferSize 0: any.
struct FrameTypeDesc {
    GUID subtype;
    int32_t width;
    int32_t height;
    uintptr_t bufferSize;
};

constexpr size_t FILTER_NAME_LENGTH = 34;   // UTF-16 units, terminator included
constexpr size_t MODULE_PATH_LENGTH = 260;  // likewise

struct FilterInfo {
    WCHAR name[FILTER_NAME_LENGTH];
    WCHAR modulePath[MODULE_PATH_LENGTH];
    int32_t kind;  // 4 for both filters; interpreted by the host only
};

constexpr size_t PARAMETER_NAME_LENGTH = 30;  // UTF-16 units, terminator included

enum ParameterType : int32_t {
    PT_LONG = 0,
    PT_BOOL = 1,
    PT_FLOAT = 2,
    PT_STRING = 3,
    PT_DATA = 4,
};

struct ParameterInfo {
    WCHAR name[PARAMETER_NAME_LENGTH];
    int32_t type;  // ParameterType
    WCHAR typeName[PARAMETER_NAME_LENGTH];
};

// Results of the IParameterCtrl operations (plain integers, not HRESULTs).
enum : int {
    PARAM_OK = 0,
    PARAM_NULL_POINTER = 7,
    PARAM_NOT_FOUND = 1001,
    PARAM_BAD_TYPE = 1002,
    PARAM_NO_MEMORY = 1003,
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(FrameTypeDesc) == 28, "FrameTypeDesc is 28 bytes in the 32-bit build");
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes in the 32-bit build");
#else
static_assert(sizeof(FrameTypeDesc) == 32, "FrameTypeDesc is 32 bytes in the 64-bit build");
static_assert(sizeof(VARIANT) == 24, "VARIANT is 24 bytes in the 64-bit build");
#endif
static_assert(offsetof(FrameTypeDesc, width) == 16 && offsetof(FrameTypeDesc, bufferSize) == 24,
              "FrameTypeDesc field offsets");
static_assert(sizeof(FilterInfo) == 592 && offsetof(FilterInfo, modulePath) == 68 &&
                  offsetof(FilterInfo, kind) == 588,
              "FilterInfo layout");
static_assert(sizeof(ParameterInfo) == 124 && offsetof(ParameterInfo, type) == 60 &&
                  offsetof(ParameterInfo, typeName) == 64,
              "ParameterInfo layout");
static_assert(sizeof(WCHAR) == 2, "text at the host boundary is UTF-16");

// The host's record of QueryCapability. Only the flag is the plug-in's to write; what
// comes before and after it (and the record's size) belongs to the host.
struct CapabilityRecord {
    uint8_t hostOwned[8];
    uint8_t flag;  // 0: no; the one answer the plug-in gives
};
static_assert(offsetof(CapabilityRecord, flag) == 8, "the capability flag is byte 8 in both builds");

// {5EA71600-B1EF-430E-9672-D16F231C8A9B}; IID_IUnknown comes with the platform.
extern const IID IID_IParameterCtrl;

// ---- The host's frame buffer -------------------------------------------------------

// Implemented by the host; the plug-in calls slots 1 and 2 only, during Process.
class FrameBuffer {
public:
    virtual void VCAP_THISCALL reserved() = 0;  // slot 0, never called
    // Slot 1: the buffer's frame type, the host's, valid for the whole Process call.
    virtual const FrameTypeDesc* VCAP_THISCALL frameType() = 0;
    // Slot 2: the first pixel byte, the host's, or null when the buffer has no memory.
    virtual uint8_t* VCAP_THISCALL data() = 0;
};

using FrameTypeList = std::vector<FrameTypeDesc>;

// ---- IFrameFilter ------------------------------------------------------------------

// Slots 3 to 18 of the primary table; IUnknown supplies 0 to 2: QueryInterface
// (IID_IParameterCtrl: the parameter table, no reference added, valid while the object
// lives; IID_IUnknown: the object, one reference added; else E_NOINTERFACE), AddRef
// and Release (the new count, from any thread; the last Release destroys the object).
class IFrameFilterPrimary : public IUnknown {
public:
    // Slot 3, streaming thread: S_OK (destination written), S_FALSE (not processed,
    // destination untouched), E_OUTOFMEMORY (no memory for this frame size's tables;
    // destination untouched, the next frame tries again). Frames stay the host's.
    virtual HRESULT VCAP_THISCALL Process(FrameBuffer& src, FrameBuffer& dst) = 0;
    // Slot 4: S_OK with *types a CoTaskMemAlloc array of *count types the host frees
    // with CoTaskMemFree; E_POINTER for a null pointer or no task memory.
    virtual HRESULT VCAP_THISCALL EnumOutputTypes(const FrameTypeDesc& in, FrameTypeDesc** types, int32_t* count) = 0;
    // Slot 5: S_OK if the type is accepted, E_FAIL if not.
    virtual HRESULT VCAP_THISCALL CheckInputType(const FrameTypeDesc& type) = 0;
    // Slot 6: S_OK with an array the host frees as in slot 4; S_FALSE for none;
    // E_POINTER for a null pointer; E_OUTOFMEMORY without task memory.
    virtual HRESULT VCAP_THISCALL EnumInputTypes(FrameTypeDesc** types, int32_t* count) = 0;
    // Slot 7: S_OK if `out` may follow `in`, S_FALSE if not.
    virtual HRESULT VCAP_THISCALL CheckOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out) = 0;
    // Slots 8 and 9: always S_OK; the plug-in keeps no stream state and never reads
    // the host's two arguments.
    virtual HRESULT VCAP_THISCALL StartStream(void* hostArgument1, void* hostArgument2) = 0;
    virtual HRESULT VCAP_THISCALL StopStream() = 0;
    // Slot 10: writes the record's flag (0) and answers S_OK; E_POINTER for none.
    virtual HRESULT VCAP_THISCALL QueryCapability(CapabilityRecord* record) = 0;
    // Slot 11, from Release: destroys the object; bit 0 of `flags` frees its storage.
    // Answers the object's address.
    virtual void* VCAP_THISCALL deletingDestructor(unsigned flags) = 0;
    // Slots 12 to 18: the operations behind slots 3 to 9, reachable through the table.
    // Slot 12: Process's work; true when the destination was written, false otherwise.
    virtual bool VCAP_THISCALL processFrame(FrameBuffer& src, FrameBuffer& dst) = 0;
    // Slot 13: appends the accepted input types to the caller's list; for callers of
    // the plug-in's own C++ runtime only (slot 6 is the one for others).
    virtual void VCAP_THISCALL listInputTypes(FrameTypeList& types) = 0;
    // Slot 14: whether an input type is accepted.
    virtual bool VCAP_THISCALL acceptsInputType(const FrameTypeDesc& type) = 0;
    // Slot 15: appends the output types for `in` (exactly `in`); false when there are
    // none. For callers of the plug-in's own C++ runtime only (slot 4 for others).
    virtual bool VCAP_THISCALL listOutputTypes(const FrameTypeDesc& in, FrameTypeList& types) = 0;
    // Slot 16: whether `out` may follow `in`.
    virtual bool VCAP_THISCALL acceptsOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out) = 0;
    // Slots 17 and 18: do nothing.
    virtual void VCAP_THISCALL onStreamStart(void* hostArgument1, void* hostArgument2) = 0;
    virtual void VCAP_THISCALL onStreamStop() = 0;
};

// ---- IParameterCtrl ----------------------------------------------------------------

// The parameter interface: the object's second table. No reference counting: it lives
// as long as the object. Every slot may be called from any thread, also while frames
// are processed; the host brackets related calls with lock and unlock. Results are
// PARAM_ codes: PARAM_NOT_FOUND for a name not registered, PARAM_BAD_TYPE for a
// VARIANT that cannot be copied or converted, PARAM_NO_MEMORY when memory runs out.
class IParameterCtrl {
public:
    // Slot 0: as slot 11 of the primary table.
    virtual void* VCAP_THISCALL deletingDestructor(unsigned flags) = 0;
    // Slot 1: the value of `name` into the host's VARIANT, of the type the registry
    // chooses from the one it holds; the VARIANT is untouched unless PARAM_OK.
    virtual int VCAP_THISCALL getParameterValue(const WCHAR* name, VARIANT* value) = 0;
    // Slots 2 and 3: enter and leave the object's lock, re-entrant for its holder.
    virtual void VCAP_THISCALL lock() = 0;
    virtual void VCAP_THISCALL unlock() = 0;
    // Slot 4: whether showDialog runs a settings dialog.
    virtual bool VCAP_THISCALL hasDialog() = 0;
    // Slot 5, the host's user-interface thread: runs the modal settings dialog over
    // `parent`; true when it ran.
    virtual bool VCAP_THISCALL showDialog(HWND parent) = 0;
    // Slot 6: copies the descriptor of parameter `index` (0, 1, ... in registration
    // order) into the host's record; false past the end or for a null record.
    virtual bool VCAP_THISCALL getParameterInfo(uint32_t index, ParameterInfo* info) = 0;
    // Slot 7: writes `name` from the host's VARIANT, which is never changed.
    virtual int VCAP_THISCALL setParameterValue(const WCHAR* name, const VARIANT* value) = 0;
    // Slots 8 to 10: byte-block parameters, of which this plug-in has none
    // (PARAM_NOT_FOUND). The blocks stay the host's.
    virtual int VCAP_THISCALL setParameterData(const WCHAR* name, const BYTE* data, size_t size) = 0;
    virtual int VCAP_THISCALL getParameterDataSize(const WCHAR* name, size_t* size) = 0;
    virtual int VCAP_THISCALL getParameterData(const WCHAR* name, BYTE* buffer, size_t* size) = 0;
    // Slot 11: PARAM_OK with *text the state of every parameter, a CoTaskMemAlloc
    // string the host frees with CoTaskMemFree; PARAM_NOT_FOUND (nothing to save) or
    // PARAM_NO_MEMORY with *text not handed out. Holds the lock while it reads.
    virtual int VCAP_THISCALL saveState(WCHAR** text) = 0;
    // Slot 12: applies a saved state text; PARAM_OK whatever its records did.
    virtual int VCAP_THISCALL loadState(const WCHAR* text) = 0;
};

// The filter object as the host holds it: slots 19 and 20 follow the primary table's
// 0 to 18.
class IFrameFilter : public IFrameFilterPrimary, public IParameterCtrl {
public:
    // Slot 19: the filter's description with its module path into the host's record.
    virtual void VCAP_THISCALL getFilterInfo(FilterInfo* info) = 0;
    // Slot 20: keeps a copy of the host's path (any length; FilterInfo holds 259 units).
    virtual void VCAP_THISCALL setModulePath(const WCHAR* path) = 0;
};

// ---- IFilterFactory ----------------------------------------------------------------

// The plug-in's one factory, from getFilterFactory; it belongs to the plug-in and is
// never deleted by the host. Every slot may be called from any thread.
class IFilterFactory {
public:
    // Slot 0: does nothing (the factory is a static object); answers its address.
    virtual void* VCAP_THISCALL deletingDestructor(unsigned flags) = 0;
    // Slot 1: the description of filter `index` (0, 1, ... in display-name order) into
    // the host's record; false past the end.
    virtual bool VCAP_THISCALL getFilterInfo(unsigned index, FilterInfo* info) = 0;
    // Slot 2: a new filter object whose one reference belongs to the caller; null for
    // an unknown display name or when the object cannot be built.
    virtual IFrameFilter* VCAP_THISCALL createFilter(const WCHAR* name) = 0;
    // Slot 3: 1.
    virtual int32_t VCAP_THISCALL getInterfaceVersion() = 0;
};

}  // namespace Vcap
