/* Corrects one raw 8-bit grey frame with a plug-in file's lens distortion filter at a
 * saved state text, as a host does (loadState, then Process): the Windows files' side
 * of the check that what optifix calibrate found on the Linux file holds for them.
 *   optifix_state_frame PLUGIN STATE WIDTH HEIGHT IN.raw OUT.raw [PARAMETER]
 * PARAMETER names the filter by a parameter only it has: Strength (the default) for the
 * distortion filter, K1 for the Lens Profile filter. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_calls.h"

static int fail(const char* message, const char* detail)
{
    fprintf(stderr, "optifix_state_frame: %s%s\n", message, detail);
    return 1;
}

static size_t readAll(const char* path, char** content)
{
    FILE* file = fopen(path, "rb");
    size_t size = 0, capacity = 1 << 16;
    *content = malloc(capacity + 1);
    if (!file || !*content) return (size_t)-1;
    for (size_t got; (got = fread(*content + size, 1, capacity - size, file)) > 0;) {
        size += got;
        if (size == capacity) *content = realloc(*content, (capacity *= 2) + 1);
        if (!*content) return (size_t)-1;
    }
    fclose(file);
    (*content)[size] = 0;
    return size;
}

/* The filter whose parameters include `wanted`, whatever its display name in the
 * user-interface language. */
static void* filterWith(void* factory, const char* wanted, void** params)
{
    HostFilterInfo info;
    for (unsigned i = 0; hostFactoryFilterInfo(factory, i, &info); ++i) {
        void* filter = hostFactoryCreate(factory, info.name);
        if (!filter) continue;
        if (hostQueryInterface(filter, &hostIidParameterCtrl, params) == S_OK) {
            HostParameterInfo parameter;
            for (uint32_t p = 0; hostParameterInfo(*params, p, &parameter); ++p) {
                int same = 1;
                for (size_t c = 0; c <= strlen(wanted); ++c) same = same && parameter.name[c] == (WCHAR)wanted[c];
                if (same) return filter;
            }
        }
        hostRelease(filter);
    }
    return NULL;
}

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 8)
        return fail("usage: optifix_state_frame PLUGIN STATE WIDTH HEIGHT IN.raw OUT.raw [PARAMETER]", "");
    const int32_t width = atoi(argv[3]), height = atoi(argv[4]);
    char error[512];
    GetFilterFactoryFn getFactory = hostLoadPlugin(argv[1], error, sizeof error);
    if (!getFactory) return fail(error, "");
    void* params = NULL;
    const char* wanted = argc == 8 ? argv[7] : "Strength";
    void* filter = filterWith(hostFilterFactory(getFactory), wanted, &params);
    if (!filter) return fail("no filter with the parameter named in ", argv[1]);

    char* state = NULL;
    const size_t stateSize = readAll(argv[2], &state);
    if (stateSize == (size_t)-1) return fail("cannot read ", argv[2]);
    WCHAR* wide = calloc(stateSize + 1, sizeof(WCHAR));
    for (size_t i = 0; i < stateSize; ++i) wide[i] = (WCHAR)(unsigned char)state[i]; /* the text is ASCII */
    if (hostLoadState(params, wide) != 0) return fail("the filter did not load ", argv[2]);

    char* frame = NULL;
    const size_t frameSize = readAll(argv[5], &frame);
    if (width <= 0 || height <= 0 || frameSize != (size_t)width * (size_t)height)
        return fail("the frame does not have WIDTH x HEIGHT bytes: ", argv[5]);
    HostFrameType type;
    memset(&type, 0, sizeof type);
    type.subtype = hostSubtypeY800;
    type.width = width;
    type.height = height;
    type.bufferSize = frameSize;
    uint8_t* corrected = malloc(frameSize);
    HostFrameBuffer source, destination;
    hostFrameBufferInit(&source, &type, (uint8_t*)frame);
    hostFrameBufferInit(&destination, &type, corrected);
    if (hostProcess(filter, &source, &destination) != S_OK) return fail("Process failed", "");
    FILE* out = fopen(argv[6], "wb");
    if (!out || fwrite(corrected, 1, frameSize, out) != frameSize || fclose(out) != 0)
        return fail("cannot write ", argv[6]);
    hostRelease(filter);
    return 0;
}
