/* The plug-in's binary interface as a host written in C sees it: records with their
 * layouts, interface identifiers, and calls through the tables by slot index only.
 * This is deliberately independent of the plug-in's C++ declarations, so that a host
 * built from it checks them. */
#ifndef OPTIFIX_HOST_ABI_H
#define OPTIFIX_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

typedef struct {
    GUID subtype;
    int32_t width;
    int32_t height;
    uintptr_t bufferSize;
} HostFrameType;

typedef struct {
    WCHAR name[34];
    WCHAR modulePath[260];
    int32_t kind;
} HostFilterInfo;

typedef struct {
    WCHAR name[30];
    int32_t type;
    WCHAR typeName[30];
} HostParameterInfo;

#ifdef __cplusplus
#define HOST_STATIC_ASSERT static_assert
#else
#define HOST_STATIC_ASSERT _Static_assert
#endif
HOST_STATIC_ASSERT(sizeof(HostFrameType) == (sizeof(void*) == 8 ? 32 : 28), "FrameTypeDesc layout");
HOST_STATIC_ASSERT(sizeof(HostFilterInfo) == 592, "FilterInfo layout");
HOST_STATIC_ASSERT(sizeof(HostParameterInfo) == 124, "ParameterInfo layout");

/* Results of the parameter table's slots (plain integers, not HRESULTs). */
enum {
    HOST_PARAM_OK = 0,
    HOST_PARAM_NULL_POINTER = 7,
    HOST_PARAM_NOT_FOUND = 1001,
    HOST_PARAM_BAD_TYPE = 1002,
    HOST_PARAM_NO_MEMORY = 1003
};

/* Slots of the filter object's primary table. */
enum {
    FILTER_QUERY_INTERFACE = 0,
    FILTER_ADD_REF = 1,
    FILTER_RELEASE = 2,
    FILTER_PROCESS = 3,
    FILTER_ENUM_OUTPUT_TYPES = 4,
    FILTER_CHECK_INPUT_TYPE = 5,
    FILTER_ENUM_INPUT_TYPES = 6,
    FILTER_CHECK_OUTPUT_TYPE = 7,
    FILTER_START_STREAM = 8,
    FILTER_STOP_STREAM = 9,
    FILTER_QUERY_CAPABILITY = 10,
    FILTER_DELETING_DESTRUCTOR = 11,
    FILTER_PROCESS_FRAME = 12,
    FILTER_GET_FILTER_INFO = 19,
    FILTER_SET_MODULE_PATH = 20
};

/* Slots of the IParameterCtrl table. */
enum {
    PARAM_DELETING_DESTRUCTOR = 0,
    PARAM_GET_VALUE = 1,
    PARAM_LOCK = 2,
    PARAM_UNLOCK = 3,
    PARAM_HAS_DIALOG = 4,
    PARAM_SHOW_DIALOG = 5,
    PARAM_GET_INFO = 6,
    PARAM_SET_VALUE = 7,
    PARAM_SET_DATA = 8,
    PARAM_GET_DATA_SIZE = 9,
    PARAM_GET_DATA = 10,
    PARAM_SAVE_STATE = 11,
    PARAM_LOAD_STATE = 12
};

/* Slots of the factory's table. */
enum { FACTORY_GET_FILTER_INFO = 1, FACTORY_CREATE_FILTER = 2, FACTORY_GET_INTERFACE_VERSION = 3 };

/* IUnknown's slots are stdcall; every other slot is thiscall (32-bit only). */
#if defined(__i386__) || defined(_M_IX86)
#define HOST_STDCALL __attribute__((stdcall))
#define HOST_THISCALL __attribute__((thiscall))
#else
#define HOST_STDCALL
#define HOST_THISCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__i386__)
/* 32-bit: every call into the plug-in, through a table or its exported function, goes
 * through a thunk that misaligns the stack first (misaligned_call_x86.c), and the
 * thunk reports how many argument bytes the callee removed, which tells the calling
 * conventions apart: cdecl removes none, thiscall all but the object, stdcall all. */
void* hostMisalignedCall(void* target);
uint32_t hostLastCallPopped(void);
#define HOST_ENTRY(function) hostMisalignedCall((void*)(function))
#define HOST_SLOT(object, slot) hostMisalignedCall((*(void***)(object))[slot])
#else
#define HOST_ENTRY(function) ((void*)(function))
#define HOST_SLOT(object, slot) ((*(void***)(object))[slot])
#endif

/* A frame buffer as the host implements it: a table of three thiscall slots. */
typedef struct HostFrameBuffer HostFrameBuffer;
typedef struct {
    void(HOST_THISCALL* reserved)(HostFrameBuffer* self);
    const HostFrameType*(HOST_THISCALL* frameType)(HostFrameBuffer* self);
    uint8_t*(HOST_THISCALL* data)(HostFrameBuffer* self);
} HostFrameBufferTable;
struct HostFrameBuffer {
    const HostFrameBufferTable* table;
    HostFrameType type;
    uint8_t* pixels;
};

/* Fills `buffer` as a frame of `type` over `pixels` (may be null). */
void hostFrameBufferInit(HostFrameBuffer* buffer, const HostFrameType* type, uint8_t* pixels);

#ifdef __cplusplus
}
#endif

#endif
