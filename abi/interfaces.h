// The binary interface between the host and the plug-in: records and interface tables.
// Layouts and slot orders are binding on every compiler and bitness; they are what
// Microsoft's compiler makes of the host's declarations. In particular:
//  - no interface declares a C++ destructor (GCC would give it two slots); the slot the
//    host knows as the destructor is the scalar deleting destructor, declared as
//    `deletingDestructor(unsigned flags)`, bit 0 meaning "free the storage";
//  - every method spells out its calling convention (32-bit: IUnknown's three are
//    stdcall, all others thiscall);
//  - methods return integers, bools or pointers, never aggregates, and none is
//    overloaded.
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

// {5EA71600-B1EF-430E-9672-D16F231C8A9B}; IID_IUnknown comes with the platform.
extern const IID IID_IParameterCtrl;

// ---- The host's frame buffer -------------------------------------------------------

// Implemented by the host; the plug-in calls slots 1 and 2 only.
class FrameBuffer {
public:
    virtual void VCAP_THISCALL reserved() = 0;                   // slot 0, never called
    virtual const FrameTypeDesc* VCAP_THISCALL frameType() = 0;  // slot 1
    virtual uint8_t* VCAP_THISCALL data() = 0;                   // slot 2, null: no memory
};

using FrameTypeList = std::vector<FrameTypeDesc>;

// ---- IFrameFilter ------------------------------------------------------------------

// Slots 3 to 18 of the primary table; IUnknown supplies 0 to 2.
class IFrameFilterBase_ : public IUnknown {
public:
    virtual HRESULT VCAP_THISCALL Process(FrameBuffer& src, FrameBuffer& dst) = 0;
    virtual HRESULT VCAP_THISCALL EnumOutputTypes(const FrameTypeDesc& in, FrameTypeDesc** types, int32_t* count) = 0;
    virtual HRESULT VCAP_THISCALL CheckInputType(const FrameTypeDesc& type) = 0;
    virtual HRESULT VCAP_THISCALL EnumInputTypes(FrameTypeDesc** types, int32_t* count) = 0;
    virtual HRESULT VCAP_THISCALL CheckOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out) = 0;
    virtual HRESULT VCAP_THISCALL StartStream(void* hostArgument1, void* hostArgument2) = 0;
    virtual HRESULT VCAP_THISCALL StopStream() = 0;
    virtual HRESULT VCAP_THISCALL QueryCapability(void* hostRecord) = 0;
    virtual void* VCAP_THISCALL deletingDestructor(unsigned flags) = 0;  // slot 11
    virtual bool VCAP_THISCALL processFrame(FrameBuffer& src, FrameBuffer& dst) = 0;
    virtual void VCAP_THISCALL listInputTypes(FrameTypeList& types) = 0;
    virtual bool VCAP_THISCALL acceptsInputType(const FrameTypeDesc& type) = 0;
    virtual bool VCAP_THISCALL listOutputTypes(const FrameTypeDesc& in, FrameTypeList& types) = 0;
    virtual bool VCAP_THISCALL acceptsOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out) = 0;
    virtual void VCAP_THISCALL onStreamStart(void* hostArgument1, void* hostArgument2) = 0;
    virtual void VCAP_THISCALL onStreamStop() = 0;
};

// The defaults of slots 0 to 18, all but the abstract 12, 13 and 15.
class IFrameFilterBase : public IFrameFilterBase_ {
public:
    HRESULT VCAP_STDCALL QueryInterface(REFIID iid, void** object) override;
    ULONG VCAP_STDCALL AddRef() override;
    ULONG VCAP_STDCALL Release() override;
    HRESULT VCAP_THISCALL Process(FrameBuffer& src, FrameBuffer& dst) override;
    HRESULT VCAP_THISCALL EnumOutputTypes(const FrameTypeDesc& in, FrameTypeDesc** types, int32_t* count) override;
    HRESULT VCAP_THISCALL CheckInputType(const FrameTypeDesc& type) override;
    HRESULT VCAP_THISCALL EnumInputTypes(FrameTypeDesc** types, int32_t* count) override;
    HRESULT VCAP_THISCALL CheckOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out) override;
    HRESULT VCAP_THISCALL StartStream(void* hostArgument1, void* hostArgument2) override;
    HRESULT VCAP_THISCALL StopStream() override;
    HRESULT VCAP_THISCALL QueryCapability(void* hostRecord) override;
    bool VCAP_THISCALL acceptsInputType(const FrameTypeDesc& type) override;
    bool VCAP_THISCALL acceptsOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out) override;
    void VCAP_THISCALL onStreamStart(void* hostArgument1, void* hostArgument2) override;
    void VCAP_THISCALL onStreamStop() override;
};

// ---- IParameterCtrl ----------------------------------------------------------------

// The parameter interface: the object's second table. No reference counting.
class IParameterCtrl {
public:
    virtual void* VCAP_THISCALL deletingDestructor(unsigned flags) = 0;  // slot 0
    virtual int VCAP_THISCALL getParameterValue(const WCHAR* name, VARIANT* value) = 0;
    virtual void VCAP_THISCALL lock() = 0;
    virtual void VCAP_THISCALL unlock() = 0;
    virtual bool VCAP_THISCALL hasDialog() { return false; }
    virtual bool VCAP_THISCALL showDialog(HWND) { return false; }
    virtual bool VCAP_THISCALL getParameterInfo(uint32_t index, ParameterInfo* info) = 0;
    virtual int VCAP_THISCALL setParameterValue(const WCHAR* name, const VARIANT* value) = 0;
    virtual int VCAP_THISCALL setParameterData(const WCHAR* name, const BYTE* data, size_t size) = 0;
    virtual int VCAP_THISCALL getParameterDataSize(const WCHAR* name, size_t* size) = 0;
    virtual int VCAP_THISCALL getParameterData(const WCHAR* name, BYTE* buffer, size_t* size) = 0;
    virtual int VCAP_THISCALL saveState(WCHAR** text) = 0;
    virtual int VCAP_THISCALL loadState(const WCHAR* text) = 0;
};

// The filter object as the host holds it: slots 19 and 20 follow the base's 0 to 18.
class IFrameFilter : public IFrameFilterBase, public IParameterCtrl {
public:
    virtual void VCAP_THISCALL getFilterInfo(FilterInfo* info) = 0;
    virtual void VCAP_THISCALL setModulePath(const WCHAR* path) = 0;
};

// ---- IFilterFactory ----------------------------------------------------------------

class IFilterFactory {
public:
    virtual void* VCAP_THISCALL deletingDestructor(unsigned flags) = 0;  // slot 0
    virtual bool VCAP_THISCALL getFilterInfo(unsigned index, FilterInfo* info) = 0;
    virtual IFrameFilter* VCAP_THISCALL createFilter(const WCHAR* name) = 0;
    virtual int32_t VCAP_THISCALL getInterfaceVersion() = 0;
};

}  // namespace Vcap
