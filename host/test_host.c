/* A host written in C that drives a plug-in file as the closed host does: through the
 * exported function and the tables, by slot index only.
 *
 *   optifix_host list <plugin>    lists the filters and their parameters
 *   optifix_host check <plugin>   runs the conformance checks, then unloads the file;
 *                                 exit status 0 when all pass
 *   optifix_host faults <plugin>  frames whose tables cannot be allocated and VARIANTs
 *                                 that cannot be copied: the plug-in answers with codes,
 *                                 the objects keep working and this process lives on
 *   optifix_host threads <plugin> the worker pool: started by the first frame that pays
 *                                 for it, one for all streams, and gone once the last
 *                                 filter object is released; the file then unloads, and
 *                                 loads and works again
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_calls.h"

#ifdef _WIN32
#include <tlhelp32.h>
#define PLUGIN_HAS_DIALOGS 1 /* settings dialogs: the Windows files only */
#else
#define PLUGIN_HAS_DIALOGS 0
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#endif

/* ---- Helpers ----------------------------------------------------------------------- */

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
    int result = hostGetValue(params, name, &value);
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
    for (unsigned i = 0; hostFactoryFilterInfo(factory, i, &info); ++i) {
        printf("%s\n", utf8(info.name, text, sizeof text));
        void* filter = hostFactoryCreate(factory, info.name);
        if (!filter) {
            printf("  (cannot be created)\n");
            ++failures;
            continue;
        }
        void* params = NULL;
        if (hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK) {
            HostParameterInfo parameter;
            for (uint32_t k = 0; hostParameterInfo(params, k, &parameter); ++k) {
                printf("  %-24s %-8s ", utf8(parameter.name, text, sizeof text), typeNameOf(parameter.type));
                printValue(params, parameter.name, parameter.type);
                printf("\n");
            }
        }
        hostRelease(filter);
    }
    return failures == 0 ? 0 : 1;
}

/* ---- Conformance checks ------------------------------------------------------------ */

static void checkReferenceCounting(void* filter)
{
    void* params = NULL;
    CHECK(hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK && params != NULL);
    CHECK(hostAddRef(filter) == 2); /* the query added no reference */
    CHECK(hostRelease(filter) == 1);
    void* unknown = NULL;
    CHECK(hostQueryInterface(filter, &hostIidUnknown, &unknown) == S_OK && unknown == filter);
    CHECK(hostRelease(filter) == 1);
    void* untouched = (void*)&untouched;
    CHECK(hostQueryInterface(filter, &hostSubtypeRgb24, &untouched) == E_NOINTERFACE && untouched == (void*)&untouched);
    CHECK(hostQueryInterface(filter, &hostIidParameterCtrl, NULL) == E_POINTER);
}

static void checkNegotiation(void* filter, const GUID* firstSubtype)
{
    HostFrameType* types = NULL;
    int32_t count = 0;
    CHECK(hostEnumInputTypes(filter, &types, &count) == S_OK && count == 4 && types != NULL);
    if (types && count == 4) {
        CHECK(memcmp(&types[0].subtype, firstSubtype, sizeof(GUID)) == 0);
        for (int32_t i = 0; i < count; ++i) {
            CHECK(types[i].width == 0 && types[i].height == 0 && types[i].bufferSize == 0);
            CHECK(hostCheckInputType(filter, &types[i]) == S_OK);
        }
    }
    CoTaskMemFree(types);
    CHECK(hostEnumInputTypes(filter, &types, NULL) == E_POINTER);

    HostFrameType uyvy = {hostSubtypeUyvy, 640, 480, 0};
    HostFrameType any = {{0}, 0, 0, 0};
    CHECK(hostCheckInputType(filter, &uyvy) == E_FAIL);
    CHECK(hostCheckInputType(filter, &any) == S_OK);

    HostFrameType in = {hostSubtypeRgb24, 640, 480, 640 * 480 * 3};
    CHECK(hostEnumOutputTypes(filter, &in, &types, &count) == S_OK && count == 1);
    if (types && count == 1) CHECK(memcmp(&types[0], &in, sizeof in) == 0);
    CoTaskMemFree(types);
    HostFrameType narrower = in;
    narrower.width = 320;
    HostFrameType smaller = in;
    smaller.bufferSize = in.bufferSize - 1;
    CHECK(hostCheckOutputType(filter, &in, &in) == S_OK);
    CHECK(hostCheckOutputType(filter, &in, &narrower) == S_FALSE);
    CHECK(hostCheckOutputType(filter, &in, &smaller) == S_FALSE);
}

static void checkStreamAndProcess(void* filter)
{
    CHECK(hostStartStream(filter) == S_OK && hostStopStream(filter) == S_OK && hostStopStream(filter) == S_OK);

    uint8_t record[16];
    memset(record, 0x5A, sizeof record);
    CHECK(hostQueryCapability(filter, record) == S_OK && record[8] == 0 && record[7] == 0x5A && record[9] == 0x5A);
    CHECK(hostQueryCapability(filter, NULL) == E_POINTER);

    enum { W = 8, H = 6 };
    HostFrameType type = {hostSubtypeRgb24, W, H, W * H * 3};
    uint8_t source[W * H * 3], destination[W * H * 3];
    for (size_t i = 0; i < sizeof source; ++i) source[i] = (uint8_t)(i * 7);
    HostFrameBuffer src, dst, none;
    hostFrameBufferInit(&src, &type, source);
    hostFrameBufferInit(&dst, &type, destination);
    hostFrameBufferInit(&none, &type, NULL);
    CHECK(hostProcess(filter, &src, &none) == S_FALSE);

    /* Disabled, a filter copies the frame unchanged. */
    void* params = NULL;
    CHECK(hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK);
    VARIANT enable;
    VariantInit(&enable);
    enable.vt = VT_BOOL;
    enable.boolVal = VARIANT_FALSE;
    CHECK(hostSetValue(params, WIDE("Enable"), &enable) == 0);
    memset(destination, 0, sizeof destination);
    CHECK(hostProcess(filter, &src, &dst) == S_OK && memcmp(source, destination, sizeof source) == 0);
    enable.boolVal = VARIANT_TRUE;
    CHECK(hostSetValue(params, WIDE("Enable"), &enable) == 0);
    CHECK(hostProcess(filter, &src, &dst) == S_OK);
}

/* Every accepted format through the filter's correction, at a size where the SIMD
 * kernels run: the frame is accepted and nothing is written past the destination. */
/* The filters by their parameter counts. */
enum FilterKind { DISTORTION, VIGNETTING, PROFILE };

static void checkProcessesEveryFormat(void* filter, enum FilterKind kind)
{
    void* params = NULL;
    CHECK(hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK);
    if (!params) return;
    VARIANT strength;
    VariantInit(&strength);
    strength.vt = VT_I4;
    strength.lVal = 40;
    if (kind == DISTORTION) CHECK(hostSetValue(params, WIDE("Strength"), &strength) == 0);
    VARIANT k1;
    VariantInit(&k1);
    k1.vt = VT_R4;
    k1.fltVal = -0.3f;
    if (kind == PROFILE) CHECK(hostSetValue(params, WIDE("K1"), &k1) == 0);

    static const struct {
        const GUID* subtype;
        int bytesPerPixel;
    } formats[] = {{&hostSubtypeY800, 1}, {&hostSubtypeY16, 2}, {&hostSubtypeRgb24, 3}, {&hostSubtypeRgb32, 4}};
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
        CHECK(hostProcess(filter, &src, &dst) == S_OK);
        size_t intact = 0;
        for (size_t i = bytes; i < bytes + GUARD; ++i) intact += destination[i] == 0xA5;
        CHECK(intact == GUARD);
    }
    strength.lVal = 0;
    if (kind == DISTORTION) CHECK(hostSetValue(params, WIDE("Strength"), &strength) == 0);
    k1.fltVal = 0.0f;
    if (kind == PROFILE) CHECK(hostSetValue(params, WIDE("K1"), &k1) == 0);
}

static void checkParameters(void* params, const char* expectedNames[], const int32_t expectedTypes[], uint32_t count)
{
    char text[128];
    HostParameterInfo info;
    uint32_t n = 0;
    for (; hostParameterInfo(params, n, &info); ++n) {
        if (n < count && expectedNames[n]) CHECK(strcmp(utf8(info.name, text, sizeof text), expectedNames[n]) == 0);
        if (n < count) CHECK(info.type == expectedTypes[n]);
    }
    CHECK(n == count);
    CHECK(!hostParameterInfo(params, count, NULL));

    /* Enable: written as text, read back as a canonical boolean. */
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(WIDE("0"));
    CHECK(hostSetValue(params, WIDE("Enable"), &value) == 0);
    CHECK(value.vt == VT_BSTR); /* the caller's VARIANT is not changed */
    VariantClear(&value);
    VariantInit(&value);
    CHECK(hostGetValue(params, WIDE("Enable"), &value) == 0 && value.vt == VT_BOOL && value.boolVal == 0);
    value.vt = VT_NULL;
    CHECK(hostGetValue(params, WIDE("Enable"), &value) == 1002 && value.vt == VT_NULL);
    CHECK(hostGetValue(params, WIDE("enable"), &value) == 1001);
    CHECK(hostGetValue(params, NULL, &value) == 7);
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    CHECK(hostSetValue(params, WIDE("Enable"), &value) == 0);

    size_t size = 0;
    CHECK(hostGetDataSize(params, WIDE("Enable"), &size) == 1001);
}

static void checkState(void* params)
{
    WCHAR* text = NULL;
    hostLock(params);
    hostLock(params); /* re-entrant for the holder */
    CHECK(hostSaveState(params, &text) == 0 && text != NULL);
    hostUnlock(params);
    hostUnlock(params);
    if (text) {
        /* Every record is three lines; the text ends with a line feed. */
        size_t length = wideLength(text), lines = 0;
        for (size_t i = 0; i < length; ++i) lines += text[i] == '\n';
        CHECK(length > 0 && text[length - 1] == '\n' && lines % 3 == 0);
        CHECK(hostLoadState(params, text) == 0);
        CoTaskMemFree(text);
    }
    CHECK(hostSaveState(params, NULL) == 7);
    CHECK(hostLoadState(params, NULL) == 7);
    CHECK(hostLoadState(params, WIDE("Enable\nBOOL\n0")) == 0);
    VARIANT value;
    VariantInit(&value);
    CHECK(hostGetValue(params, WIDE("Enable"), &value) == 0 && value.vt == VT_BOOL && value.boolVal == 0);
}

static void checkDistortion(void* filter)
{
    void* params = NULL;
    CHECK(hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK);
    if (!params) return;
    static const char* names[] = {"Enable", "Strength", "XOffset", "YOffset"};
    static const int32_t types[] = {1, 0, 2, 2};
    checkParameters(params, names, types, 4);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = 2.5; /* rounds half to even */
    CHECK(hostSetValue(params, WIDE("Strength"), &value) == 0);
    value.vt = VT_EMPTY;
    CHECK(hostGetValue(params, WIDE("Strength"), &value) == 0 && value.vt == VT_I4 && value.lVal == 2);
    value.vt = VT_R8;
    value.dblVal = 1e20;
    CHECK(hostSetValue(params, WIDE("Strength"), &value) == 1002);
    value.vt = VT_I4;
    value.lVal = 0;
    CHECK(hostSetValue(params, WIDE("Strength"), &value) == 0);
    checkState(params);
}

static void checkProfile(void* filter)
{
    void* params = NULL;
    CHECK(hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK);
    if (!params) return;
    static const char* names[] = {"Enable", "Projection", "Framing", "Scale", "XOffset", "YOffset", "Focal",
                                  "Aspect", "K0", "K1", "K2", "K3", "K4", "O1", "O3", "D1", "D2", "D3", "P1", "P2"};
    static const int32_t types[] = {1, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    checkParameters(params, names, types, 20);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 7; /* beyond scale: clamped */
    CHECK(hostSetValue(params, WIDE("Framing"), &value) == 0);
    value.vt = VT_EMPTY;
    CHECK(hostGetValue(params, WIDE("Framing"), &value) == 0 && value.vt == VT_I4 && value.lVal == 2);
    value.vt = VT_I4;
    value.lVal = 0;
    CHECK(hostSetValue(params, WIDE("Framing"), &value) == 0);
    checkState(params);
}

static void checkVignetting(void* filter)
{
    void* params = NULL;
    CHECK(hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK);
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
    void* filter = hostFactoryCreate(factory, name);
    CHECK(filter != NULL);
    if (!filter) return;
    HostFrameType type = {hostSubtypeRgb24, 4, 2, 4 * 2 * 3};
    uint8_t pixels[4 * 2 * 3] = {0};
    HostFrameBuffer src, none;
    hostFrameBufferInit(&src, &type, pixels);
    hostFrameBufferInit(&none, &type, NULL);
    CHECK(!hostProcessFrame(filter, &src, &none)); /* no destination memory */
    CHECK(hostAddRef(filter) == 2 && hostRelease(filter) == 1);
    CHECK(hostDeletingDestructor(filter, FILTER_DELETING_DESTRUCTOR, 1) == filter);

    filter = hostFactoryCreate(factory, name);
    void* params = NULL;
    CHECK(filter != NULL && hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK);
    if (params) CHECK(hostDeletingDestructor(params, PARAM_DELETING_DESTRUCTOR, 1) == filter);
}

#if defined(__i386__)
/* How many argument bytes each call removed from the stack tells the conventions
 * apart: stdcall removes the object too, thiscall all but the object (it came in ECX),
 * cdecl nothing. */
static void checkCallingConventions(void* factory, void* filter)
{
    HostFilterInfo info;
    hostFactoryFilterInfo(factory, 0, &info);
    CHECK(hostLastCallPopped() == 8); /* thiscall (index, info) */
    void* params = NULL;
    hostQueryInterface(filter, &hostIidParameterCtrl, &params);
    CHECK(hostLastCallPopped() == 12); /* stdcall (this, iid, object) */
    hostAddRef(filter);
    CHECK(hostLastCallPopped() == 4); /* stdcall (this) */
    hostRelease(filter);
    CHECK(hostLastCallPopped() == 4);
    HostFrameType any = {{0}, 0, 0, 0};
    hostCheckOutputType(filter, &any, &any);
    CHECK(hostLastCallPopped() == 8); /* thiscall (in, out) */
    hostSetModulePath(filter, WIDE(""));
    CHECK(hostLastCallPopped() == 4); /* thiscall (path) */
    if (params) {
        VARIANT value;
        VariantInit(&value);
        hostGetValue(params, WIDE("Enable"), &value);
        CHECK(hostLastCallPopped() == 8); /* thiscall (name, value) */
    }
}
#endif

/* ---- Failures inside the plug-in ------------------------------------------------- */

/* A frame of 46340 x 46340 Y800 pixels, the largest square one the filters take,
 * declares tables of 34 GB (distortion) or 8.6 GB (vignetting), which the plug-in must
 * refuse with E_OUTOFMEMORY. The 32-bit file cannot even ask for them. For a 64-bit
 * process the address space is limited to 4 GB first, so that nothing of that size is
 * ever allocated (a successful allocation would be zeroed): here on Linux; under Wine,
 * which ignores a job object's memory limit, by the command that starts the host
 * (prlimit). Answers whether the huge frame is safe. */
static int limitAddressSpace(void)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 0; /* the sanitizers' shadow memory needs the address space */
#elif defined(_WIN32)
    if (sizeof(void*) == 4) return 1;
    /* Without an outside limit 64 GB of address space can be reserved (not committed). */
    void* probe = VirtualAlloc(NULL, (SIZE_T)64 << 30, MEM_RESERVE, PAGE_NOACCESS);
    if (probe) VirtualFree(probe, 0, MEM_RELEASE);
    return probe == NULL;
#else
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0) return 0;
    const rlim_t wanted = (rlim_t)4 << 30;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted) return 1;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

static void checkFaultsOf(void* factory, const WCHAR* name, int hugeFrames)
{
    void* filter = hostFactoryCreate(factory, name);
    CHECK(filter != NULL);
    if (!filter) return;
    void* params = NULL;
    CHECK(hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK);
    if (!params) return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 40;
    hostSetValue(params, WIDE("Strength"), &value); /* the vignetting filter has none */

    enum { W = 64, H = 48 };
    static uint8_t source[W * H], first[W * H], again[W * H], untouched[W * H];
    for (size_t i = 0; i < sizeof source; ++i) source[i] = (uint8_t)(i * 29 + (i >> 6));
    const HostFrameType type = {hostSubtypeY800, W, H, W * H};
    HostFrameBuffer src, dst;
    hostFrameBufferInit(&src, &type, source);
    hostFrameBufferInit(&dst, &type, first);
    CHECK(hostProcess(filter, &src, &dst) == S_OK);

    if (hugeFrames) {
        /* Its pixel memory is never reached: the tables come first. */
        const HostFrameType huge = {hostSubtypeY800, 46340, 46340, 0};
        HostFrameBuffer hugeSrc, hugeDst;
        memset(untouched, 0xA5, sizeof untouched);
        hostFrameBufferInit(&hugeSrc, &huge, source);
        hostFrameBufferInit(&hugeDst, &huge, untouched);
        CHECK(hostProcess(filter, &hugeSrc, &hugeDst) == E_OUTOFMEMORY);
        CHECK(!hostProcessFrame(filter, &hugeSrc, &hugeDst));
        size_t intact = 0;
        for (size_t i = 0; i < sizeof untouched; ++i) intact += untouched[i] == 0xA5;
        CHECK(intact == sizeof untouched);
    }

    /* VARIANTs that cannot be copied: an unknown type, a reference without a target. */
    VARIANT invalid;
    VariantInit(&invalid);
    invalid.vt = 0x7FFF;
    CHECK(hostSetValue(params, WIDE("Enable"), &invalid) == 1002);
    CHECK(hostGetValue(params, WIDE("Enable"), &invalid) == 1002 && invalid.vt == 0x7FFF);
    invalid.vt = VT_BYREF | VT_I4;
    invalid.byref = NULL;
    CHECK(hostSetValue(params, WIDE("Enable"), &invalid) == 1002);

    /* The object works on: the old frame size with the old table, and its parameters. */
    hostFrameBufferInit(&dst, &type, again);
    CHECK(hostProcess(filter, &src, &dst) == S_OK && memcmp(first, again, sizeof first) == 0);
    VariantInit(&value);
    CHECK(hostGetValue(params, WIDE("Enable"), &value) == 0 && value.vt == VT_BOOL && value.boolVal == VARIANT_TRUE);
    CHECK(hostRelease(filter) == 0);
}

static int runFaultChecks(GetFilterFactoryFn getFactory)
{
    const int hugeFrames = limitAddressSpace();
    if (!hugeFrames) printf("no address-space limit: the frame of 46340 x 46340 pixels is skipped\n");
    void* factory = hostFilterFactory(getFactory);
    CHECK(factory != NULL);
    if (!factory) return 1;
    HostFilterInfo info;
    for (unsigned i = 0; hostFactoryFilterInfo(factory, i, &info); ++i) checkFaultsOf(factory, info.name, hugeFrames);
    printf("%s: %d failed checks\n", failures ? "FAIL" : "PASS", failures);
    return failures == 0 ? 0 : 1;
}

static int runChecks(GetFilterFactoryFn getFactory)
{
    void* factory = hostFilterFactory(getFactory);
#if defined(__i386__)
    CHECK(hostLastCallPopped() == 0); /* the exported function is cdecl */
#endif
    CHECK(factory != NULL && hostFilterFactory(getFactory) == factory);
    if (!factory) return 1;
    CHECK(hostFactoryInterfaceVersion(factory) == 1);

    HostFilterInfo infos[3];
    CHECK(hostFactoryFilterInfo(factory, 0, &infos[0]) && hostFactoryFilterInfo(factory, 1, &infos[1]) &&
          hostFactoryFilterInfo(factory, 2, &infos[2]));
    HostFilterInfo untouched;
    memset(&untouched, 0x77, sizeof untouched);
    CHECK(!hostFactoryFilterInfo(factory, 3, &untouched) && untouched.kind == 0x77777777);
    CHECK(hostFactoryCreate(factory, WIDE("PerspectiveDistortion")) == NULL);
    CHECK(hostFactoryCreate(factory, WIDE("")) == NULL);

    for (int i = 0; i < 3; ++i) {
        char name[128];
        CHECK(infos[i].kind == 4 && infos[i].modulePath[0] == 0);
        void* filter = hostFactoryCreate(factory, infos[i].name);
        CHECK(filter != NULL);
        if (!filter) continue;
        void* second = hostFactoryCreate(factory, infos[i].name);
        CHECK(second != NULL && second != filter);
        if (second) CHECK(hostRelease(second) == 0);

        HostFilterInfo own;
        hostFilterInfo(filter, &own);
        CHECK(wideEquals(own.name, infos[i].name) && own.modulePath[0] == 0);
        hostSetModulePath(filter, WIDE("C:\\plugins\\Optifix.ftf"));
        hostFilterInfo(filter, &own);
        CHECK(wideEquals(own.modulePath, WIDE("C:\\plugins\\Optifix.ftf")));
        hostSetModulePath(filter, WIDE(""));
        hostFilterInfo(filter, &own);
        CHECK(own.modulePath[0] == 0);

        checkReferenceCounting(filter);
        checkDestructorSlots(factory, infos[i].name);
#if defined(__i386__)
        checkCallingConventions(factory, filter);
#endif
        /* The filters list the same subtypes, each in its own order. */
        enum FilterKind kind = DISTORTION;
        void* params = NULL;
        if (hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK) {
            HostParameterInfo p;
            uint32_t n = 0;
            while (hostParameterInfo(params, n, &p)) ++n;
            kind = n == 5 ? VIGNETTING : n == 20 ? PROFILE : DISTORTION;
            CHECK(hostHasDialog(params) == PLUGIN_HAS_DIALOGS);
        }
        /* The catalogue's third place is the Lens Profile's, under every language. */
        CHECK((kind == PROFILE) == (i == 2));
        printf("checking %s\n", utf8(infos[i].name, name, sizeof name));
        checkNegotiation(filter, kind == VIGNETTING ? &hostSubtypeY16 : &hostSubtypeY800);
        checkStreamAndProcess(filter);
        checkProcessesEveryFormat(filter, kind);
        if (kind == VIGNETTING)
            checkVignetting(filter);
        else if (kind == PROFILE)
            checkProfile(filter);
        else
            checkDistortion(filter);
        CHECK(hostRelease(filter) == 0);
    }
    printf("%s: %d failed checks\n", failures ? "FAIL" : "PASS", failures);
    return failures == 0 ? 0 : 1;
}

/* ---- The worker pool's threads ----------------------------------------------------- */

/* The threads of this process: a toolhelp snapshot, or the entries of /proc/self/task
 * but those that are ending (a joined thread may be listed a moment longer, exiting in
 * the kernel or as a zombie: no longer running any code of the process). */
static int threadsOfProcess(void)
{
    int count = 0;
#ifdef _WIN32
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
#else
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    for (struct dirent* entry; (entry = readdir(tasks)) != NULL;) {
        if (entry->d_name[0] == '.') continue;
        char path[64], stat[512];
        snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
        FILE* file = fopen(path, "r");
        if (!file) continue; /* gone meanwhile */
        const size_t length = fread(stat, 1, sizeof stat - 1, file);
        fclose(file);
        stat[length] = 0;
        /* "tid (name) state ppid pgrp session tty tpgid flags ...", from the last
         * parenthesis on; flag 0x4 is the kernel's PF_EXITING. */
        const char* name = strrchr(stat, ')');
        char state = '?';
        unsigned long flags = 0;
        if (name && sscanf(name + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) == 2) {
            count += state != 'Z' && state != 'X' && (flags & 0x4) == 0;
        }
    }
    closedir(tasks);
#endif
    return count;
}

/* One stream: a filter and frames of a size at which threads pay. */
typedef struct {
    void* filter;
    int frames;
    int processed;
} Stream;

enum { STREAM_W = 1280, STREAM_H = 720 };

static void runStream(Stream* stream)
{
    if (!stream->filter) return;
    const size_t bytes = (size_t)STREAM_W * STREAM_H * 4;
    uint8_t* source = (uint8_t*)malloc(bytes);
    uint8_t* destination = (uint8_t*)malloc(bytes);
    if (!source || !destination) {
        free(source);
        free(destination);
        return;
    }
    for (size_t i = 0; i < bytes; ++i) source[i] = (uint8_t)(i * 7 + (i >> 9));
    const HostFrameType type = {hostSubtypeRgb32, STREAM_W, STREAM_H, bytes};
    HostFrameBuffer src, dst;
    hostFrameBufferInit(&src, &type, source);
    hostFrameBufferInit(&dst, &type, destination);
    for (int f = 0; f < stream->frames; ++f) stream->processed += hostProcess(stream->filter, &src, &dst) == S_OK;
    free(source);
    free(destination);
}

#ifdef _WIN32
static DWORD WINAPI streamThread(LPVOID stream)
{
    runStream((Stream*)stream);
    return 0;
}
#else
static void* streamThread(void* stream)
{
    runStream((Stream*)stream);
    return NULL;
}
#endif

/* Both streams at once, each on a thread of its own (with no filters, a thread of the
 * host's that does nothing). */
static void runStreamsTogether(Stream* first, Stream* second)
{
#ifdef _WIN32
    HANDLE thread = CreateThread(NULL, 0, streamThread, first, 0, NULL);
    CHECK(thread != NULL);
    runStream(second);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
#else
    pthread_t thread;
    const int started = pthread_create(&thread, NULL, streamThread, first) == 0;
    CHECK(started);
    runStream(second);
    if (started) pthread_join(thread, NULL);
#endif
}

/* A filter of the file's factory, Strength 40 where it has one. */
static void* createFilter(void* factory, unsigned index)
{
    HostFilterInfo info;
    if (!hostFactoryFilterInfo(factory, index, &info)) return NULL;
    void* filter = hostFactoryCreate(factory, info.name);
    void* params = NULL;
    if (filter && hostQueryInterface(filter, &hostIidParameterCtrl, &params) == S_OK) {
        VARIANT strength;
        VariantInit(&strength);
        strength.vt = VT_I4;
        strength.lVal = 40;
        hostSetValue(params, WIDE("Strength"), &strength); /* the vignetting filter has none */
    }
    return filter;
}

/* One life of the file: loaded, both filters streaming, released, unloaded. With
 * `poolThreads` threads beside a stream's own while any filter lives. */
static void checkOneLoad(const char* path, int ownThreads, int poolThreads)
{
    char error[512];
    void* module = hostOpenPlugin(path, error, sizeof error);
    CHECK(module != NULL);
    if (!module) {
        fprintf(stderr, "%s\n", error);
        return;
    }
    GetFilterFactoryFn getFactory = hostPluginFactoryFunction(module);
    void* factory = getFactory ? hostFilterFactory(getFactory) : NULL;
    CHECK(factory != NULL);
    if (factory) {
        Stream a = {createFilter(factory, 0), 3, 0}, b = {createFilter(factory, 1), 3, 0};
        CHECK(a.filter != NULL && b.filter != NULL);
        /* Loading and creating start nothing, nor do frames too small for threads. */
        CHECK(threadsOfProcess() == ownThreads);
        enum { W = 40, H = 30 };
        static uint8_t source[W * H * 4], destination[W * H * 4];
        const HostFrameType small = {hostSubtypeRgb32, W, H, sizeof source};
        HostFrameBuffer src, dst;
        hostFrameBufferInit(&src, &small, source);
        hostFrameBufferInit(&dst, &small, destination);
        CHECK(hostProcess(a.filter, &src, &dst) == S_OK && hostProcess(b.filter, &src, &dst) == S_OK);
        CHECK(threadsOfProcess() == ownThreads);

        /* Two streams at once share one pool. */
        runStreamsTogether(&a, &b);
        CHECK(a.processed == a.frames && b.processed == b.frames);
        CHECK(threadsOfProcess() == ownThreads + poolThreads);
        /* It lives while a filter does, and ends with the last Release. */
        CHECK(hostRelease(a.filter) == 0);
        CHECK(threadsOfProcess() == ownThreads + poolThreads);
        b.processed = 0;
        runStream(&b);
        CHECK(b.processed == b.frames);
        CHECK(hostRelease(b.filter) == 0);
        CHECK(threadsOfProcess() == ownThreads);
        /* A new filter starts it again. */
        Stream c = {createFilter(factory, 1), 2, 0};
        runStream(&c);
        CHECK(c.processed == c.frames && threadsOfProcess() == ownThreads + poolThreads);
        CHECK(hostRelease(c.filter) == 0);
        CHECK(threadsOfProcess() == ownThreads);
    }
    CHECK(hostClosePlugin(module));
    CHECK(!hostPluginLoaded(path));
    CHECK(threadsOfProcess() == ownThreads);
}

static int runThreadChecks(const char* path)
{
    /* A thread of the host's own first: runtimes that keep a thread of their own (the
     * thread sanitizer's) start it with the process's first thread. */
    Stream none = {NULL, 0, 0};
    runStreamsTogether(&none, &none);
    const int own = threadsOfProcess();
    CHECK(own > 0);
    /* Twice with 4 threads a frame (the stream's own and 3 of the pool), the file loaded
     * anew each time; then 1, which keeps everything on the stream's thread. */
    for (int load = 0; load < 2; ++load) {
        hostSetThreads("4");
        checkOneLoad(path, own, 3);
    }
    hostSetThreads("1");
    checkOneLoad(path, own, 0);
    printf("%s: %d failed checks (%d threads of the process)\n", failures ? "FAIL" : "PASS", failures, own);
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "list") != 0 && strcmp(argv[1], "check") != 0 &&
                      strcmp(argv[1], "faults") != 0 && strcmp(argv[1], "threads") != 0)) {
        fprintf(stderr, "usage: %s list|check|faults|threads <plugin file>\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "threads") == 0) return runThreadChecks(argv[2]);
    char error[512];
    void* module = hostOpenPlugin(argv[2], error, sizeof error);
    GetFilterFactoryFn getFactory = module ? hostPluginFactoryFunction(module) : NULL;
    if (!getFactory) {
        if (module) snprintf(error, sizeof error, "%s exports no getFilterFactory", argv[2]);
        fprintf(stderr, "%s\n", error);
        return 1;
    }
    if (strcmp(argv[1], "list") == 0) return listFilters(hostFilterFactory(getFactory));
    if (strcmp(argv[1], "faults") == 0) return runFaultChecks(getFactory);
    const int status = runChecks(getFactory);
    /* Every object is released: the file unloads, its factory and tables with it (what
     * a leak checker then finds was never freed). */
    if (!hostClosePlugin(module)) {
        fprintf(stderr, "the plug-in file did not unload\n");
        return 1;
    }
    return status;
}
