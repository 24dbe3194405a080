/* Reads a plug-in file's version resource back as Explorer and a host's support desk do,
 * through GetFileVersionInfoW and VerQueryValueW, and compares it with the version the
 * build was configured with.
 *
 *   optifix_version_resource FILE VERSION   exit status 0 when everything matches */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* Runs a list of independent checks on one version resource and counts the mismatches here. Bad
   arguments or a resource that cannot be read end the run at once with status 2 or 1, because
   later checks would have no data. After that, a wrong value goes through fail and the run
   continues, so one run reports every mismatch, and the count decides the exit status. */
static int failures = 0;

static void fail(const char* what, const wchar_t* got)
{
    fprintf(stderr, "version resource: %s (got \"%ls\")\n", what, got ? got : L"nothing");
    ++failures;
}

/* Returns a pointer into info, not a copy, so it is valid only as long as that buffer. A missing
   entry and one of length zero both give NULL. */
static const wchar_t* stringValue(const void* info, const wchar_t* block, const wchar_t* name)
{
    wchar_t path[128];
    swprintf(path, sizeof path / sizeof path[0], L"\\StringFileInfo\\%ls\\%ls", block, name);
    void* value = NULL;
    UINT length = 0;
    if (!VerQueryValueW(info, path, &value, &length) || length == 0) return NULL;
    return (const wchar_t*)value;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: optifix_version_resource FILE VERSION\n");
        return 2;
    }
    wchar_t file[MAX_PATH], version[64];
    MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, file, MAX_PATH);
    MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, version, 64);
    unsigned major = 0, minor = 0, patch = 0;
    /* The numbers serve the binary fields, the full text the string fields. Text after the third
       number passes here, but must then appear in the strings too. */
    if (sscanf(argv[2], "%u.%u.%u", &major, &minor, &patch) != 3) return 2;

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) {
        fprintf(stderr, "version resource: none in %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    static char info[65536];
    /* The size test comes first, so the call never gets a length beyond the buffer. */
    if (size > sizeof info || !GetFileVersionInfoW(file, 0, size, info)) {
        fprintf(stderr, "version resource: %s cannot be read\n", argv[1]);
        return 1;
    }

    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    /* The length is tested before the signature is read through the pointer. */
    if (!VerQueryValueW(info, L"\\", (void**)&fixed, &length) || length < sizeof *fixed ||
        fixed->dwSignature != 0xFEEF04BD) {
        fprintf(stderr, "version resource: no fixed file information\n");
        return 1;
    }
    /* Each DWORD packs two 16-bit parts: 1.2.3 gives high 0x00010002 and low 0x00030000, so the
       fourth part must be 0. */
    const DWORD high = (major << 16) | minor, low = patch << 16;
    wchar_t got[64];
    swprintf(got, 64, L"%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
             fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    if (fixed->dwFileVersionMS != high || fixed->dwFileVersionLS != low) fail("FILEVERSION differs", got);
    swprintf(got, 64, L"%lu.%lu.%lu.%lu", fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
             fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
    if (fixed->dwProductVersionMS != high || fixed->dwProductVersionLS != low) fail("PRODUCTVERSION differs", got);
    if (fixed->dwFileType != VFT_DLL) fail("the file type is not a DLL", L"another");

    /* The file's own name, which OriginalFilename must give. */
    const wchar_t* name = file;
    /* Moves past each separator, so the last one wins: out\x/a.dll leaves a.dll. A path without
       separators stays whole. */
    for (const wchar_t* c = file; *c; ++c)
        if (*c == L'\\' || *c == L'/') name = c + 1;

    /* Both languages, and the translation list naming both. */
    WORD* translations = NULL;
    /* The length must be exactly two language and code page pairs, and is tested before they are
       indexed. */
    if (!VerQueryValueW(info, L"\\VarFileInfo\\Translation", (void**)&translations, &length) ||
        length != 4 * sizeof(WORD) || translations[0] != 0x0407 || translations[1] != 1200 ||
        translations[2] != 0x0409 || translations[3] != 1200)
        fail("Translation is not German (Germany) and English, UTF-16", NULL);
    /* Language and code page in hexadecimal, matching the pairs above: 1200 is 0x04b0. */
    static const wchar_t* const blocks[] = {L"040704b0", L"040904b0"};
    for (int b = 0; b < 2; ++b) {
        const wchar_t* value;
        /* The assignment inside the condition keeps a NULL away from wcscmp and still hands it to
           fail, which prints "nothing". */
        if (!(value = stringValue(info, blocks[b], L"FileVersion")) || wcscmp(value, version) != 0)
            fail("FileVersion differs from the project's version", value);
        if (!(value = stringValue(info, blocks[b], L"ProductVersion")) || wcscmp(value, version) != 0)
            fail("ProductVersion differs from the project's version", value);
        if (!(value = stringValue(info, blocks[b], L"ProductName")) || wcscmp(value, L"Optifix") != 0)
            fail("ProductName is not Optifix", value);
        /* Case is ignored here, unlike in the version and product name comparisons. */
        if (!(value = stringValue(info, blocks[b], L"OriginalFilename")) || _wcsicmp(value, name) != 0)
            fail("OriginalFilename is not the file's name", value);
        if (!(value = stringValue(info, blocks[b], L"FileDescription")) || wcslen(value) < 10)
            fail("no FileDescription", value);
        if (!(value = stringValue(info, blocks[b], L"LegalCopyright")) || !wcsstr(value, L"MIT") ||
            !wcsstr(value, L"\u00A9 2026-2027"))
            fail("LegalCopyright does not name the years and the MIT licence", value);
    }
    if (failures == 0) printf("%s: version %s in both blocks\n", argv[1], argv[2]);
    return failures == 0 ? 0 : 1;
}
