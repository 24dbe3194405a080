/* A host written in C that drives a plug-in file as the closed host does: through the
 * exported function and the tables, by slot index only.
 *
 *   optifix_host list <plugin>    lists the filters and their parameters
 *   optifix_host check <plugin>   runs the conformance checks; exit status 0 when all pass
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_abi.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* ---- Calls through the tables -------------------------------------------------- */

typedef void* (*GetFilterFactoryFn)(void);

static void* filterFactory(GetFilterFactoryFn getFactory)
{
    return ((GetFilterFactoryFn)HOST_ENTRY(getFactory))();
}

static int32_t factoryInterfaceVersion(void* factory)
{
    return ((int32_t(HOST_THISCALL*)(void*))HOST_SLOT(factory, FACTORY_GET_INTERFACE_VERSION))(factory);
}
static _Bool factoryFilterInfo(void* factory, unsigned index, HostFilterInfo* info)
{
    return ((_Bool(HOST_THISCALL*)(void*, unsigned, HostFilterInfo*))HOST_SLOT(factory, FACTORY_GET_FILTER_INFO))(
        factory, index, info);
}
static void* factoryCreate(void* factory, const WCHAR* name)
{
    return ((void*(HOST_THISCALL*)(void*, const WCHAR*))HOST_SLOT(factory, FACTORY_CREATE_FILTER))(factory, name);
}

static HRESULT queryInterface(void* filter, const GUID* iid, void** object)
{
    return ((HRESULT(HOST_STDCALL*)(void*, const GUID*, void**))HOST_SLOT(filter, FILTER_QUERY_INTERFACE))(filter, iid,
                                                                                                          object);
}
static ULONG addRef(void* filter)
{
    return ((ULONG(HOST_STDCALL*)(void*))HOST_SLOT(filter, FILTER_ADD_REF))(filter);
}
static ULONG release(void* filter)
{
    return ((ULONG(HOST_STDCALL*)(void*))HOST_SLOT(filter, FILTER_RELEASE))(filter);
}
static HRESULT process(void* filter, HostFrameBuffer* src, HostFrameBuffer* dst)
{
    return ((HRESULT(HOST_THISCALL*)(void*, HostFrameBuffer*, HostFrameBuffer*))HOST_SLOT(filter, FILTER_PROCESS))(
        filter, src, dst);
}
static HRESULT enumOutputTypes(void* filter, const HostFrameType* in, HostFrameType** types, int32_t* count)
{
    return ((HRESULT(HOST_THISCALL*)(void*, const HostFrameType*, HostFrameType**, int32_t*))HOST_SLOT(
        filter, FILTER_ENUM_OUTPUT_TYPES))(filter, in, types, count);
}
static HRESULT checkInputType(void* filter, const HostFrameType* type)
{
    return ((HRESULT(HOST_THISCALL*)(void*, const HostFrameType*))HOST_SLOT(filter, FILTER_CHECK_INPUT_TYPE))(filter,
                                                                                                            type);
}
static HRESULT enumInputTypes(void* filter, HostFrameType** types, int32_t* count)
{
    return ((HRESULT(HOST_THISCALL*)(void*, HostFrameType**, int32_t*))HOST_SLOT(filter, FILTER_ENUM_INPUT_TYPES))(
        filter, types, count);
}
static HRESULT checkOutputType(void* filter, const HostFrameType* in, const HostFrameType* out)
{
    return ((HRESULT(HOST_THISCALL*)(void*, const HostFrameType*, const HostFrameType*))HOST_SLOT(
        filter, FILTER_CHECK_OUTPUT_TYPE))(filter, in, out);
}
static HRESULT startStream(void* filter)
{
    return ((HRESULT(HOST_THISCALL*)(void*, void*, void*))HOST_SLOT(filter, FILTER_START_STREAM))(filter, NULL, NULL);
}
static HRESULT stopStream(void* filter)
{
    return ((HRESULT(HOST_THISCALL*)(void*))HOST_SLOT(filter, FILTER_STOP_STREAM))(filter);
}
static HRESULT queryCapability(void* filter, void* record)
{
    return ((HRESULT(HOST_THISCALL*)(void*, void*))HOST_SLOT(filter, FILTER_QUERY_CAPABILITY))(filter, record);
}
static void filterInfo(void* filter, HostFilterInfo* info)
{
    ((void(HOST_THISCALL*)(void*, HostFilterInfo*))HOST_SLOT(filter, FILTER_GET_FILTER_INFO))(filter, info);
}
static void setModulePath(void* filter, const WCHAR* path)
{
    ((void(HOST_THISCALL*)(void*, const WCHAR*))HOST_SLOT(filter, FILTER_SET_MODULE_PATH))(filter, path);
}
static void* deletingDestructor(void* object, int slot, unsigned flags)
{
    return ((void*(HOST_THISCALL*)(void*, unsigned))HOST_SLOT(object, slot))(object, flags);
}
static _Bool processFrame(void* filter, HostFrameBuffer* src, HostFrameBuffer* dst)
{
    return ((_Bool(HOST_THISCALL*)(void*, HostFrameBuffer*, HostFrameBuffer*))HOST_SLOT(filter, FILTER_PROCESS_FRAME))(
        filter, src, dst);
}

static int getValue(void* params, const WCHAR* name, VARIANT* value)
{
    return ((int(HOST_THISCALL*)(void*, const WCHAR*, VARIANT*))HOST_SLOT(params, PARAM_GET_VALUE))(params, name,
                                                                                                   value);
}
static int setValue(void* params, const WCHAR* name, const VARIANT* value)
{
    return ((int(HOST_THISCALL*)(void*, const WCHAR*, const VARIANT*))HOST_SLOT(params, PARAM_SET_VALUE))(params, name,
                                                                                                         value);
}
static void lockParams(void* params)
{
    ((void(HOST_THISCALL*)(void*))HOST_SLOT(params, PARAM_LOCK))(params);
}
static void unlockParams(void* params)
{
    ((void(HOST_THISCALL*)(void*))HOST_SLOT(params, PARAM_UNLOCK))(params);
}
static _Bool parameterInfo(void* params, uint32_t index, HostParameterInfo* info)
{
    return ((_Bool(HOST_THISCALL*)(void*, uint32_t, HostParameterInfo*))HOST_SLOT(params, PARAM_GET_INFO))(params, index,
                                                                                                         info);
}
static int getDataSize(void* params, const WCHAR* name, size_t* size)
{
    return ((int(HOST_THISCALL*)(void*, const WCHAR*, size_t*))HOST_SLOT(params, PARAM_GET_DATA_SIZE))(params, name,
                                                                                                      size);
}
static int saveState(void* params, WCHAR** text)
{
    return ((int(HOST_THISCALL*)(void*, WCHAR**))HOST_SLOT(params, PARAM_SAVE_STATE))(params, text);
}
static int loadState(void* params, const WCHAR* text)
{
    return ((int(HOST_THISCALL*)(void*, const WCHAR*))HOST_SLOT(params, PARAM_LOAD_STATE))(params, text);
}

/* ---- The host's frame buffers ------------------------------------------------------ */

static void HOST_THISCALL frameReserved(HostFrameBuffer* self)
{
    (void)self;
    fprintf(stderr, "frame buffer slot 0 was called\n");
    abort();
}
static const HostFrameType* HOST_THISCALL frameTypeOf(HostFrameBuffer* self)
{
    return &self->type;
}
static uint8_t* HOST_THISCALL frameData(HostFrameBuffer* self)
{
    return self->pixels;
}
static const HostFrameBufferTable frameBufferTable = {frameReserved, frameTypeOf, frameData};

void hostFrameBufferInit(HostFrameBuffer* buffer, const HostFrameType* type, uint8_t* pixels)
{
    buffer->table = &frameBufferTable;
    buffer->type = *type;
    buffer->pixels = pixels;
}

/* ---- Helpers ----------------------------------------------------------------------- */

static const GUID IID_ParameterCtrl = {0x5EA71600, 0xB1EF, 0x430E, {0x96, 0x72, 0xD1, 0x6F, 0x23, 0x1C, 0x8A, 0x9B}};
static const GUID IID_Unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const GUID SUBTYPE_Y800 = {0x30303859, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
static const GUID SUBTYPE_Y16 = {0x20363159, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
static const GUID SUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
static const GUID SUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
static const GUID SUBTYPE_UYVY = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

static int failures = 0;

#define CHECK(condition)                                                                   \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                    \
        }                                                                                  \
    } while (0)

/* UTF-16 to UTF-8 for printing. */
static const char* utf8(const WCHAR* text, char* out, size_t capacity)
{
    size_t n = 0;
    for (; *text && n + 4 < capacity; ++text) {
        uint32_t c = *text;
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = (char)(0xE0 | (c >> 12));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | (c >> 18));
            out[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
    return out;
}

static int wideEquals(const WCHAR* a, const WCHAR* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static size_t wideLength(const WCHAR* text)
{
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

static void* loadPlugin(const char* path)
{
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        fprintf(stderr, "cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
        return NULL;
    }
    return (void*)GetProcAddress(module, "getFilterFactory");
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return NULL;
    }
    return dlsym(module, "getFilterFactory");
#endif
}

/* ---- The listing (the main job's view of a plug-in) ---------------------------------- */

static const char* typeNameOf(int32_t type)
{
    static const char* names[] = {"Long", "Boolean", "Float", "String", "Data"};
    return type >= 0 && type < 5 ? names[type] : "?";
}

static void printValue(void* params, const WCHAR* name, int32_t type)
{
    VARIANT value;
    VariantInit(&value);
    int result = getValue(params, name, &value);
    if (result != 0) {
        printf("(read failed: %d)", result);
    } else if (type == 1) {
        printf("%s", value.boolVal ? "true" : "false");
    } else if (type == 0) {
        printf("%d", (int)value.lVal);
    } else if (type == 2) {
        printf("%g", value.fltVal);
    }
    VariantClear(&value);
}

static int listFilters(void* factory)
{
    char text[256];
    HostFilterInfo info;
    for (unsigned i = 0; factoryFilterInfo(factory, i, &info); ++i) {
        printf("%s\n", utf8(info.name, text, sizeof text));
        void* filter = factoryCreate(factory, info.name);
        if (!filter) {
            printf("  (cannot be created)\n");
            ++failures;
            continue;
        }
        void* params = NULL;
        if (queryInterface(filter, &IID_ParameterCtrl, &params) == S_OK) {
            HostParameterInfo parameter;
            for (uint32_t k = 0; parameterInfo(params, k, &parameter); ++k) {
                printf("  %-24s %-8s ", utf8(parameter.name, text, sizeof text), typeNameOf(parameter.type));
                printValue(params, parameter.name, parameter.type);
                printf("\n");
            }
        }
        release(filter);
    }
    return failures == 0 ? 0 : 1;
}

/* ---- Conformance checks ------------------------------------------------------------ */

static void checkReferenceCounting(void* filter)
{
    void* params = NULL;
    CHECK(queryInterface(filter, &IID_ParameterCtrl, &params) == S_OK && params != NULL);
    CHECK(addRef(filter) == 2); /* the query added no reference */
    CHECK(release(filter) == 1);
    void* unknown = NULL;
    CHECK(queryInterface(filter, &IID_Unknown, &unknown) == S_OK && unknown == filter);
    CHECK(release(filter) == 1);
    void* untouched = (void*)&untouched;
    CHECK(queryInterface(filter, &SUBTYPE_RGB24, &untouched) == E_NOINTERFACE && untouched == (void*)&untouched);
    CHECK(queryInterface(filter, &IID_ParameterCtrl, NULL) == E_POINTER);
}

static void checkNegotiation(void* filter, const GUID* firstSubtype)
{
    HostFrameType* types = NULL;
    int32_t count = 0;
    CHECK(enumInputTypes(filter, &types, &count) == S_OK && count == 4 && types != NULL);
    if (types && count == 4) {
        CHECK(memcmp(&types[0].subtype, firstSubtype, sizeof(GUID)) == 0);
        for (int32_t i = 0; i < count; ++i) {
            CHECK(types[i].width == 0 && types[i].height == 0 && types[i].bufferSize == 0);
            CHECK(checkInputType(filter, &types[i]) == S_OK);
        }
    }
    CoTaskMemFree(types);
    CHECK(enumInputTypes(filter, &types, NULL) == E_POINTER);

    HostFrameType uyvy = {SUBTYPE_UYVY, 640, 480, 0};
    HostFrameType any = {{0}, 0, 0, 0};
    CHECK(checkInputType(filter, &uyvy) == E_FAIL);
    CHECK(checkInputType(filter, &any) == S_OK);

    HostFrameType in = {SUBTYPE_RGB24, 640, 480, 640 * 480 * 3};
    CHECK(enumOutputTypes(filter, &in, &types, &count) == S_OK && count == 1);
    if (types && count == 1) CHECK(memcmp(&types[0], &in, sizeof in) == 0);
    CoTaskMemFree(types);
    HostFrameType narrower = in;
    narrower.width = 320;
    HostFrameType smaller = in;
    smaller.bufferSize = in.bufferSize - 1;
    CHECK(checkOutputType(filter, &in, &in) == S_OK);
    CHECK(checkOutputType(filter, &in, &narrower) == S_FALSE);
    CHECK(checkOutputType(filter, &in, &smaller) == S_FALSE);
}

static void checkStreamAndProcess(void* filter)
{
    CHECK(startStream(filter) == S_OK && stopStream(filter) == S_OK && stopStream(filter) == S_OK);

    uint8_t record[16];
    memset(record, 0x5A, sizeof record);
    CHECK(queryCapability(filter, record) == S_OK && record[8] == 0 && record[7] == 0x5A && record[9] == 0x5A);
    CHECK(queryCapability(filter, NULL) == E_POINTER);

    enum { W = 8, H = 6 };
    HostFrameType type = {SUBTYPE_RGB24, W, H, W * H * 3};
    uint8_t source[W * H * 3], destination[W * H * 3];
    for (size_t i = 0; i < sizeof source; ++i) source[i] = (uint8_t)(i * 7);
    HostFrameBuffer src, dst, none;
    hostFrameBufferInit(&src, &type, source);
    hostFrameBufferInit(&dst, &type, destination);
    hostFrameBufferInit(&none, &type, NULL);
    CHECK(process(filter, &src, &none) == S_FALSE);

    /* Disabled, a filter copies the frame unchanged. */
    void* params = NULL;
    CHECK(queryInterface(filter, &IID_ParameterCtrl, &params) == S_OK);
    VARIANT enable;
    VariantInit(&enable);
    enable.vt = VT_BOOL;
    enable.boolVal = VARIANT_FALSE;
    CHECK(setValue(params, WIDE("Enable"), &enable) == 0);
    memset(destination, 0, sizeof destination);
    CHECK(process(filter, &src, &dst) == S_OK && memcmp(source, destination, sizeof source) == 0);
    enable.boolVal = VARIANT_TRUE;
    CHECK(setValue(params, WIDE("Enable"), &enable) == 0);
    CHECK(process(filter, &src, &dst) == S_OK);
}

/* Every accepted format through the filter's correction, at a size where the SIMD
 * kernels run: the frame is accepted and nothing is written past the destination. */
static void checkProcessesEveryFormat(void* filter, int isVignetting)
{
    void* params = NULL;
    CHECK(queryInterface(filter, &IID_ParameterCtrl, &params) == S_OK);
    if (!params) return;
    VARIANT strength;
    VariantInit(&strength);
    strength.vt = VT_I4;
    strength.lVal = 40;
    if (!isVignetting) CHECK(setValue(params, WIDE("Strength"), &strength) == 0);

    static const struct {
        const GUID* subtype;
        int bytesPerPixel;
    } formats[] = {{&SUBTYPE_Y800, 1}, {&SUBTYPE_Y16, 2}, {&SUBTYPE_RGB24, 3}, {&SUBTYPE_RGB32, 4}};
    enum { W = 67, H = 45, GUARD = 64 };
    static uint8_t source[W * H * 4], destination[W * H * 4 + GUARD];
    for (size_t f = 0; f < sizeof formats / sizeof formats[0]; ++f) {
        const size_t bytes = (size_t)W * H * formats[f].bytesPerPixel;
        HostFrameType type = {*formats[f].subtype, W, H, bytes};
        for (size_t i = 0; i < bytes; ++i) source[i] = (uint8_t)(i * 13 + (i >> 7));
        memset(destination, 0xA5, sizeof destination);
        HostFrameBuffer src, dst;
        hostFrameBufferInit(&src, &type, source);
        hostFrameBufferInit(&dst, &type, destination);
        CHECK(process(filter, &src, &dst) == S_OK);
        size_t intact = 0;
        for (size_t i = bytes; i < bytes + GUARD; ++i) intact += destination[i] == 0xA5;
        CHECK(intact == GUARD);
    }
    strength.lVal = 0;
    if (!isVignetting) CHECK(setValue(params, WIDE("Strength"), &strength) == 0);
}

static void checkParameters(void* params, const char* expectedNames[], const int32_t expectedTypes[], uint32_t count)
{
    char text[128];
    HostParameterInfo info;
    uint32_t n = 0;
    for (; parameterInfo(params, n, &info); ++n) {
        if (n < count && expectedNames[n]) CHECK(strcmp(utf8(info.name, text, sizeof text), expectedNames[n]) == 0);
        if (n < count) CHECK(info.type == expectedTypes[n]);
    }
    CHECK(n == count);
    CHECK(!parameterInfo(params, count, NULL));

    /* Enable: written as text, read back as a canonical boolean. */
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(WIDE("0"));
    CHECK(setValue(params, WIDE("Enable"), &value) == 0);
    CHECK(value.vt == VT_BSTR); /* the caller's VARIANT is not changed */
    VariantClear(&value);
    VariantInit(&value);
    CHECK(getValue(params, WIDE("Enable"), &value) == 0 && value.vt == VT_BOOL && value.boolVal == 0);
    value.vt = VT_NULL;
    CHECK(getValue(params, WIDE("Enable"), &value) == 1002 && value.vt == VT_NULL);
    CHECK(getValue(params, WIDE("enable"), &value) == 1001);
    CHECK(getValue(params, NULL, &value) == 7);
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    CHECK(setValue(params, WIDE("Enable"), &value) == 0);

    size_t size = 0;
    CHECK(getDataSize(params, WIDE("Enable"), &size) == 1001);
}

static void checkState(void* params)
{
    WCHAR* text = NULL;
    lockParams(params);
    lockParams(params); /* re-entrant for the holder */
    CHECK(saveState(params, &text) == 0 && text != NULL);
    unlockParams(params);
    unlockParams(params);
    if (text) {
        /* Every record is three lines; the text ends with a line feed. */
        size_t length = wideLength(text), lines = 0;
        for (size_t i = 0; i < length; ++i) lines += text[i] == '\n';
        CHECK(length > 0 && text[length - 1] == '\n' && lines % 3 == 0);
        CHECK(loadState(params, text) == 0);
        CoTaskMemFree(text);
    }
    CHECK(saveState(params, NULL) == 7);
    CHECK(loadState(params, NULL) == 7);
    CHECK(loadState(params, WIDE("Enable\nBOOL\n0")) == 0);
    VARIANT value;
    VariantInit(&value);
    CHECK(getValue(params, WIDE("Enable"), &value) == 0 && value.vt == VT_BOOL && value.boolVal == 0);
}

static void checkDistortion(void* filter)
{
    void* params = NULL;
    CHECK(queryInterface(filter, &IID_ParameterCtrl, &params) == S_OK);
    if (!params) return;
    static const char* names[] = {"Enable", "Strength", "XOffset", "YOffset"};
    static const int32_t types[] = {1, 0, 2, 2};
    checkParameters(params, names, types, 4);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = 2.5; /* rounds half to even */
    CHECK(setValue(params, WIDE("Strength"), &value) == 0);
    value.vt = VT_EMPTY;
    CHECK(getValue(params, WIDE("Strength"), &value) == 0 && value.vt == VT_I4 && value.lVal == 2);
    value.vt = VT_R8;
    value.dblVal = 1e20;
    CHECK(setValue(params, WIDE("Strength"), &value) == 1002);
    value.vt = VT_I4;
    value.lVal = 0;
    CHECK(setValue(params, WIDE("Strength"), &value) == 0);
    checkState(params);
}

static void checkVignetting(void* filter)
{
    void* params = NULL;
    CHECK(queryInterface(filter, &IID_ParameterCtrl, &params) == S_OK);
    if (!params) return;
    /* The numeric names depend on the user-interface language. */
    static const char* names[] = {"Enable", NULL, NULL, NULL, NULL};
    static const int32_t types[] = {1, 2, 2, 2, 2};
    checkParameters(params, names, types, 5);
    checkState(params);
}

/* The host's destructor slot is one slot, the scalar deleting destructor: slot 11 of
 * the primary table and slot 0 of the parameter table destroy the whole object, free
 * it for flags bit 0 and answer its address; slot 12 after it is processFrame. */
static void checkDestructorSlots(void* factory, const WCHAR* name)
{
    void* filter = factoryCreate(factory, name);
    CHECK(filter != NULL);
    if (!filter) return;
    HostFrameType type = {SUBTYPE_RGB24, 4, 2, 4 * 2 * 3};
    uint8_t pixels[4 * 2 * 3] = {0};
    HostFrameBuffer src, none;
    hostFrameBufferInit(&src, &type, pixels);
    hostFrameBufferInit(&none, &type, NULL);
    CHECK(!processFrame(filter, &src, &none)); /* no destination memory */
    CHECK(addRef(filter) == 2 && release(filter) == 1);
    CHECK(deletingDestructor(filter, FILTER_DELETING_DESTRUCTOR, 1) == filter);

    filter = factoryCreate(factory, name);
    void* params = NULL;
    CHECK(filter != NULL && queryInterface(filter, &IID_ParameterCtrl, &params) == S_OK);
    if (params) CHECK(deletingDestructor(params, PARAM_DELETING_DESTRUCTOR, 1) == filter);
}

#if defined(__i386__)
/* How many argument bytes each call removed from the stack tells the conventions
 * apart: stdcall removes the object too, thiscall all but the object (it came in ECX),
 * cdecl nothing. */
static void checkCallingConventions(void* factory, void* filter)
{
    HostFilterInfo info;
    factoryFilterInfo(factory, 0, &info);
    CHECK(hostLastCallPopped() == 8); /* thiscall (index, info) */
    void* params = NULL;
    queryInterface(filter, &IID_ParameterCtrl, &params);
    CHECK(hostLastCallPopped() == 12); /* stdcall (this, iid, object) */
    addRef(filter);
    CHECK(hostLastCallPopped() == 4); /* stdcall (this) */
    release(filter);
    CHECK(hostLastCallPopped() == 4);
    HostFrameType any = {{0}, 0, 0, 0};
    checkOutputType(filter, &any, &any);
    CHECK(hostLastCallPopped() == 8); /* thiscall (in, out) */
    setModulePath(filter, WIDE(""));
    CHECK(hostLastCallPopped() == 4); /* thiscall (path) */
    if (params) {
        VARIANT value;
        VariantInit(&value);
        getValue(params, WIDE("Enable"), &value);
        CHECK(hostLastCallPopped() == 8); /* thiscall (name, value) */
    }
}
#endif

static int runChecks(GetFilterFactoryFn getFactory)
{
    void* factory = filterFactory(getFactory);
#if defined(__i386__)
    CHECK(hostLastCallPopped() == 0); /* the exported function is cdecl */
#endif
    CHECK(factory != NULL && filterFactory(getFactory) == factory);
    if (!factory) return 1;
    CHECK(factoryInterfaceVersion(factory) == 1);

    HostFilterInfo infos[2];
    CHECK(factoryFilterInfo(factory, 0, &infos[0]) && factoryFilterInfo(factory, 1, &infos[1]));
    HostFilterInfo untouched;
    memset(&untouched, 0x77, sizeof untouched);
    CHECK(!factoryFilterInfo(factory, 2, &untouched) && untouched.kind == 0x77777777);
    CHECK(factoryCreate(factory, WIDE("PerspectiveDistortion")) == NULL);
    CHECK(factoryCreate(factory, WIDE("")) == NULL);

    for (int i = 0; i < 2; ++i) {
        char name[128];
        CHECK(infos[i].kind == 4 && infos[i].modulePath[0] == 0);
        void* filter = factoryCreate(factory, infos[i].name);
        CHECK(filter != NULL);
        if (!filter) continue;
        void* second = factoryCreate(factory, infos[i].name);
        CHECK(second != NULL && second != filter);
        if (second) CHECK(release(second) == 0);

        HostFilterInfo own;
        filterInfo(filter, &own);
        CHECK(wideEquals(own.name, infos[i].name) && own.modulePath[0] == 0);
        setModulePath(filter, WIDE("C:\\plugins\\Optifix.ftf"));
        filterInfo(filter, &own);
        CHECK(wideEquals(own.modulePath, WIDE("C:\\plugins\\Optifix.ftf")));
        setModulePath(filter, WIDE(""));
        filterInfo(filter, &own);
        CHECK(own.modulePath[0] == 0);

        checkReferenceCounting(filter);
        checkDestructorSlots(factory, infos[i].name);
#if defined(__i386__)
        checkCallingConventions(factory, filter);
#endif
        /* The two filters list the same subtypes, each in its own order. */
        int isVignetting = 0;
        void* params = NULL;
        if (queryInterface(filter, &IID_ParameterCtrl, &params) == S_OK) {
            HostParameterInfo p;
            uint32_t n = 0;
            while (parameterInfo(params, n, &p)) ++n;
            isVignetting = n == 5;
        }
        printf("checking %s\n", utf8(infos[i].name, name, sizeof name));
        checkNegotiation(filter, isVignetting ? &SUBTYPE_Y16 : &SUBTYPE_Y800);
        checkStreamAndProcess(filter);
        checkProcessesEveryFormat(filter, isVignetting);
        if (isVignetting)
            checkVignetting(filter);
        else
            checkDistortion(filter);
        CHECK(release(filter) == 0);
    }
    printf("%s: %d failed checks\n", failures ? "FAIL" : "PASS", failures);
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "list") != 0 && strcmp(argv[1], "check") != 0)) {
        fprintf(stderr, "usage: %s list|check <plugin file>\n", argv[0]);
        return 2;
    }
    GetFilterFactoryFn getFactory = (GetFilterFactoryFn)loadPlugin(argv[2]);
    if (!getFactory) {
        fprintf(stderr, "%s exports no getFilterFactory\n", argv[2]);
        return 1;
    }
    if (strcmp(argv[1], "list") == 0) return listFilters(filterFactory(getFactory));
    return runChecks(getFactory);
}
