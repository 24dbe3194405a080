/* Calls into a plug-in file through its export and tables, and the host's frame
 * buffers; see host_calls.h. */
#include "host/host_calls.h"

#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

const GUID hostIidParameterCtrl = {0x5EA71600, 0xB1EF, 0x430E, {0x96, 0x72, 0xD1, 0x6F, 0x23, 0x1C, 0x8A, 0x9B}};
const GUID hostIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID hostSubtypeY800 = {0x30303859, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID hostSubtypeY16 = {0x20363159, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID hostSubtypeRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID hostSubtypeRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID hostSubtypeUyvy = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

void* hostOpenPlugin(const char* path, char* error, size_t errorCapacity)
{
#ifdef _WIN32
    /* The path is read in the process's ANSI code page. GetLastError is taken in the statement
       right after the load, before another system call can replace the code. */
    HMODULE module = LoadLibraryA(path);
    if (!module) snprintf(error, errorCapacity, "cannot load %s (error %lu)", path, (unsigned long)GetLastError());
#else
    /* RTLD_NOW resolves undefined functions during the load, so a missing one fails here with a
       message instead of at its first call. RTLD_LOCAL keeps the plug-in's symbols from satisfying
       references of libraries loaded later. */
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    /* dlerror describes the latest failure and clears it, so it is called once, directly after
       dlopen. */
    if (!module) snprintf(error, errorCapacity, "cannot load %s: %s", path, dlerror());
#endif
    return (void*)module;
}

GetFilterFactoryFn hostPluginFactoryFunction(void* module)
{
#ifdef _WIN32
    /* GetProcAddress returns a generic function pointer; the step through void* avoids compiler
       warnings about casting between unlike function types. */
    return (GetFilterFactoryFn)(void*)GetProcAddress((HMODULE)module, "getFilterFactory");
#else
    return (GetFilterFactoryFn)dlsym(module, "getFilterFactory");
#endif
}

bool hostClosePlugin(void* module)
{
#ifdef _WIN32
    /* FreeLibrary answers nonzero for success, dlclose below answers zero. Both merely drop one
       reference, so true does not prove that the module left the process; hostPluginLoaded answers
       that. */
    return FreeLibrary((HMODULE)module) != 0;
#else
    return dlclose(module) == 0;
#endif
}

bool hostPluginLoaded(const char* path)
{
#ifdef _WIN32
    /* Loaded modules are known by their file names. */
    const char* name = path;
    /* Leaves name just behind the last separator of either kind: "C:/x\a.dll" gives "a.dll", and a
       path without separators stays whole. */
    for (const char* c = path; *c; ++c) {
        if (*c == '/' || *c == '\\') name = c + 1;
    }
    HMODULE module = NULL;
    /* The flag leaves the module's reference count alone, so asking neither keeps the module
       loaded nor calls for a FreeLibrary. */
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name, &module) && module != NULL;
#else
    /* RTLD_NOLOAD returns a handle only for a library that is already in the process, but that
       handle counts as a new reference. Without the dlclose below, the question itself would keep
       the plug-in loaded after hostClosePlugin. */
    void* module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != NULL;
#endif
}

void hostSetThreads(const char* value)
{
#ifdef _WIN32
    /* A null value deletes the variable, so this platform needs no branch of its own for
       unsetting. */
    SetEnvironmentVariableA("OPTIFIX_THREADS", value);
#else
    /* setenv takes no null value, so unsetting goes through unsetenv; the 1 makes setenv replace a
       value that is already there. */
    if (value) {
        setenv("OPTIFIX_THREADS", value, 1);
    } else {
        unsetenv("OPTIFIX_THREADS");
    }
#endif
}

GetFilterFactoryFn hostLoadPlugin(const char* path, char* error, size_t errorCapacity)
{
    void* module = hostOpenPlugin(path, error, errorCapacity);
    /* hostOpenPlugin has already written the reason into error, so it must not be overwritten
       here. On full success error is left untouched, and callers may read it only after a null
       result. */
    if (!module) return NULL;
    GetFilterFactoryFn getFactory = hostPluginFactoryFunction(module);
    if (!getFactory) snprintf(error, errorCapacity, "%s exports no getFilterFactory", path);
    return getFactory;
}

/* ---- Calls through the tables -------------------------------------------------- */

void* hostFilterFactory(GetFilterFactoryFn getFactory)
{
    return ((GetFilterFactoryFn)HOST_ENTRY(getFactory))();
}

int32_t hostFactoryInterfaceVersion(void* factory)
{
    /* The cast supplies the argument types and the calling convention that the compiler cannot
       check for a table slot. It must agree exactly with the plug-in's method, whose hidden this
       is passed as the explicit first argument. The wrappers below follow the same pattern. */
    return ((int32_t(HOST_THISCALL*)(void*))HOST_SLOT(factory, FACTORY_GET_INTERFACE_VERSION))(factory);
}
bool hostFactoryFilterInfo(void* factory, unsigned index, HostFilterInfo* info)
{
    /* False ends an enumeration: callers count index up from 0 until this answer. */
    return ((bool(HOST_THISCALL*)(void*, unsigned, HostFilterInfo*))HOST_SLOT(factory, FACTORY_GET_FILTER_INFO))(
        factory, index, info);
}
void* hostFactoryCreate(void* factory, const WCHAR* name)
{
    /* The caller owns the returned object and gives it up with hostRelease; null means that no
       filter was created. */
    return ((void*(HOST_THISCALL*)(void*, const WCHAR*))HOST_SLOT(factory, FACTORY_CREATE_FILTER))(factory, name);
}

HRESULT hostQueryInterface(void* filter, const GUID* iid, void** object)
{
    /* The three IUnknown slots use HOST_STDCALL, while the other filter slots use HOST_THISCALL.
       On 32-bit x86 these pass the object differently, on the stack or in a register, so mixing
       them up corrupts the call. */
    return ((HRESULT(HOST_STDCALL*)(void*, const GUID*, void**))HOST_SLOT(filter, FILTER_QUERY_INTERFACE))(filter, iid,
                                                                                                          object);
}
ULONG hostAddRef(void* filter)
{
    return ((ULONG(HOST_STDCALL*)(void*))HOST_SLOT(filter, FILTER_ADD_REF))(filter);
}
ULONG hostRelease(void* filter)
{
    /* Returns the count that remains. After 0 the object is gone, along with the parameter table
       that was obtained from it. */
    return ((ULONG(HOST_STDCALL*)(void*))HOST_SLOT(filter, FILTER_RELEASE))(filter);
}
HRESULT hostProcess(void* filter, HostFrameBuffer* src, HostFrameBuffer* dst)
{
    return ((HRESULT(HOST_THISCALL*)(void*, HostFrameBuffer*, HostFrameBuffer*))HOST_SLOT(filter, FILTER_PROCESS))(
        filter, src, dst);
}
HRESULT hostEnumOutputTypes(void* filter, const HostFrameType* in, HostFrameType** types, int32_t* count)
{
    return ((HRESULT(HOST_THISCALL*)(void*, const HostFrameType*, HostFrameType**, int32_t*))HOST_SLOT(
        filter, FILTER_ENUM_OUTPUT_TYPES))(filter, in, types, count);
}
HRESULT hostCheckInputType(void* filter, const HostFrameType* type)
{
    return ((HRESULT(HOST_THISCALL*)(void*, const HostFrameType*))HOST_SLOT(filter, FILTER_CHECK_INPUT_TYPE))(filter,
                                                                                                            type);
}
HRESULT hostEnumInputTypes(void* filter, HostFrameType** types, int32_t* count)
{
    return ((HRESULT(HOST_THISCALL*)(void*, HostFrameType**, int32_t*))HOST_SLOT(filter, FILTER_ENUM_INPUT_TYPES))(
        filter, types, count);
}
HRESULT hostCheckOutputType(void* filter, const HostFrameType* in, const HostFrameType* out)
{
    return ((HRESULT(HOST_THISCALL*)(void*, const HostFrameType*, const HostFrameType*))HOST_SLOT(
        filter, FILTER_CHECK_OUTPUT_TYPE))(filter, in, out);
}
HRESULT hostStartStream(void* filter)
{
    /* The method takes two further pointers, for which this host passes null. They must stay in
       the signature: on 32-bit Windows the callee removes its own stack arguments, and leaving
       them out would unbalance the stack. */
    return ((HRESULT(HOST_THISCALL*)(void*, void*, void*))HOST_SLOT(filter, FILTER_START_STREAM))(filter, NULL, NULL);
}
HRESULT hostStopStream(void* filter)
{
    return ((HRESULT(HOST_THISCALL*)(void*))HOST_SLOT(filter, FILTER_STOP_STREAM))(filter);
}
HRESULT hostQueryCapability(void* filter, void* record)
{
    return ((HRESULT(HOST_THISCALL*)(void*, void*))HOST_SLOT(filter, FILTER_QUERY_CAPABILITY))(filter, record);
}
void hostFilterInfo(void* filter, HostFilterInfo* info)
{
    ((void(HOST_THISCALL*)(void*, HostFilterInfo*))HOST_SLOT(filter, FILTER_GET_FILTER_INFO))(filter, info);
}
void hostSetModulePath(void* filter, const WCHAR* path)
{
    ((void(HOST_THISCALL*)(void*, const WCHAR*))HOST_SLOT(filter, FILTER_SET_MODULE_PATH))(filter, path);
}
void* hostDeletingDestructor(void* object, int slot, unsigned flags)
{
    /* By Microsoft's C++ convention, bit 0 of flags asks the destructor to free the memory too;
       without it only the destruction runs. The call bypasses the reference count, so the object
       must not be released afterwards. */
    return ((void*(HOST_THISCALL*)(void*, unsigned))HOST_SLOT(object, slot))(object, flags);
}
bool hostProcessFrame(void* filter, HostFrameBuffer* src, HostFrameBuffer* dst)
{
    return ((bool(HOST_THISCALL*)(void*, HostFrameBuffer*, HostFrameBuffer*))HOST_SLOT(filter, FILTER_PROCESS_FRAME))(
        filter, src, dst);
}

int hostGetValue(void* params, const WCHAR* name, VARIANT* value)
{
    /* The plug-in writes into the caller's VARIANT, which must be initialised beforehand and
       cleared by the caller afterwards, since it may hold a string. */
    return ((int(HOST_THISCALL*)(void*, const WCHAR*, VARIANT*))HOST_SLOT(params, PARAM_GET_VALUE))(params, name,
                                                                                                   value);
}
int hostSetValue(void* params, const WCHAR* name, const VARIANT* value)
{
    return ((int(HOST_THISCALL*)(void*, const WCHAR*, const VARIANT*))HOST_SLOT(params, PARAM_SET_VALUE))(params, name,
                                                                                                         value);
}
void hostLock(void* params)
{
    ((void(HOST_THISCALL*)(void*))HOST_SLOT(params, PARAM_LOCK))(params);
}
void hostUnlock(void* params)
{
    ((void(HOST_THISCALL*)(void*))HOST_SLOT(params, PARAM_UNLOCK))(params);
}
bool hostParameterInfo(void* params, uint32_t index, HostParameterInfo* info)
{
    return ((bool(HOST_THISCALL*)(void*, uint32_t, HostParameterInfo*))HOST_SLOT(params, PARAM_GET_INFO))(params, index,
                                                                                                         info);
}
bool hostHasDialog(void* params)
{
    return ((bool(HOST_THISCALL*)(void*))HOST_SLOT(params, PARAM_HAS_DIALOG))(params);
}
bool hostShowDialog(void* params, HWND parent)
{
    return ((bool(HOST_THISCALL*)(void*, HWND))HOST_SLOT(params, PARAM_SHOW_DIALOG))(params, parent);
}
int hostGetDataSize(void* params, const WCHAR* name, size_t* size)
{
    return ((int(HOST_THISCALL*)(void*, const WCHAR*, size_t*))HOST_SLOT(params, PARAM_GET_DATA_SIZE))(params, name,
                                                                                                      size);
}
int hostSaveState(void* params, WCHAR** text)
{
    /* On success the text belongs to the caller, who frees it with CoTaskMemFree. */
    return ((int(HOST_THISCALL*)(void*, WCHAR**))HOST_SLOT(params, PARAM_SAVE_STATE))(params, text);
}
int hostLoadState(void* params, const WCHAR* text)
{
    return ((int(HOST_THISCALL*)(void*, const WCHAR*))HOST_SLOT(params, PARAM_LOAD_STATE))(params, text);
}

/* ---- The host's frame buffers ------------------------------------------------------ */

static void HOST_THISCALL frameReserved(HostFrameBuffer* self)
{
    (void)self;
    /* Prints and aborts instead of returning, so that a plug-in calling the wrong slot is noticed
       at once and does not carry on with a meaningless result. */
    fprintf(stderr, "frame buffer slot 0 was called\n");
    abort();
}
static const HostFrameType* HOST_THISCALL frameTypeOf(HostFrameBuffer* self)
{
    /* Points into the buffer itself, so it is valid only while the buffer exists and stays where
       it is. */
    return &self->type;
}
static uint8_t* HOST_THISCALL frameData(HostFrameBuffer* self)
{
    return self->pixels;
}
/* The order is the binary contract: a plug-in reaches these by position, 0 reserved, 1 type, 2
   pixels. Reordering would compile only with matching types, but would still break the plug-in's
   calls. */
static const HostFrameBufferTable frameBufferTable = {frameReserved, frameTypeOf, frameData};

/* The type is copied, so the caller's may go away at once. The pixels are only pointed to and must
   outlive the use of the buffer. One constant table serves all buffers, so there is nothing to
   free. */
void hostFrameBufferInit(HostFrameBuffer* buffer, const HostFrameType* type, uint8_t* pixels)
{
    buffer->table = &frameBufferTable;
    buffer->type = *type;
    buffer->pixels = pixels;
}
