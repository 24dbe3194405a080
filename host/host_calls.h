/* Calls into a plug-in file as the closed host makes them: the exported function and
 * every table slot the host uses, by slot index only, with the host's calling
 * conventions; and the host's side of a frame buffer. Shared by the C test host and
 * the command-line tool (C, callable from C++). */
#ifndef OPTIFIX_HOST_CALLS_H
#define OPTIFIX_HOST_CALLS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "host/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*GetFilterFactoryFn)(void);

/* Loads the plug-in file and returns its getFilterFactory, or null with a message
 * (the loader's reason, or the missing export) in `error`. The file stays loaded for
 * the life of the process. */
GetFilterFactoryFn hostLoadPlugin(const char* path, char* error, size_t errorCapacity);

/* The same for a host that unloads the file again: the loaded module, or null with a
 * message in `error`; its getFilterFactory (null if it has none); and the unload, true
 * when the loader accepted it. hostPluginLoaded tells whether a module of that path is
 * still in the process. */
void* hostOpenPlugin(const char* path, char* error, size_t errorCapacity);
GetFilterFactoryFn hostPluginFactoryFunction(void* module);
bool hostClosePlugin(void* module);
bool hostPluginLoaded(const char* path);

/* OPTIFIX_THREADS, the number of threads that share a frame, for the filter objects
 * created after the last one has gone; null unsets it (the plug-in's default). */
void hostSetThreads(const char* value);

extern const GUID hostIidParameterCtrl;
extern const GUID hostIidUnknown;
extern const GUID hostSubtypeY800;
extern const GUID hostSubtypeY16;
extern const GUID hostSubtypeRgb24;
extern const GUID hostSubtypeRgb32;
extern const GUID hostSubtypeUyvy;

/* The exported function. */
void* hostFilterFactory(GetFilterFactoryFn getFactory);

/* IFilterFactory */
int32_t hostFactoryInterfaceVersion(void* factory);
bool hostFactoryFilterInfo(void* factory, unsigned index, HostFilterInfo* info);
void* hostFactoryCreate(void* factory, const WCHAR* name);

/* IFrameFilter */
HRESULT hostQueryInterface(void* filter, const GUID* iid, void** object);
ULONG hostAddRef(void* filter);
ULONG hostRelease(void* filter);
HRESULT hostProcess(void* filter, HostFrameBuffer* src, HostFrameBuffer* dst);
HRESULT hostEnumOutputTypes(void* filter, const HostFrameType* in, HostFrameType** types, int32_t* count);
HRESULT hostCheckInputType(void* filter, const HostFrameType* type);
HRESULT hostEnumInputTypes(void* filter, HostFrameType** types, int32_t* count);
HRESULT hostCheckOutputType(void* filter, const HostFrameType* in, const HostFrameType* out);
HRESULT hostStartStream(void* filter);
HRESULT hostStopStream(void* filter);
HRESULT hostQueryCapability(void* filter, void* record);
void hostFilterInfo(void* filter, HostFilterInfo* info);
void hostSetModulePath(void* filter, const WCHAR* path);
bool hostProcessFrame(void* filter, HostFrameBuffer* src, HostFrameBuffer* dst);
/* The scalar deleting destructor in `slot` of the object's table (FILTER_ or PARAM_). */
void* hostDeletingDestructor(void* object, int slot, unsigned flags);

/* IParameterCtrl */
int hostGetValue(void* params, const WCHAR* name, VARIANT* value);
int hostSetValue(void* params, const WCHAR* name, const VARIANT* value);
void hostLock(void* params);
void hostUnlock(void* params);
bool hostParameterInfo(void* params, uint32_t index, HostParameterInfo* info);
/* Whether the filter has a settings dialog, and the modal dialog over `parent`, run on
 * the calling thread (the host's user-interface thread); true when it ran. */
bool hostHasDialog(void* params);
bool hostShowDialog(void* params, HWND parent);
int hostGetDataSize(void* params, const WCHAR* name, size_t* size);
int hostSaveState(void* params, WCHAR** text);
int hostLoadState(void* params, const WCHAR* text);

#ifdef __cplusplus
}
#endif

#endif
