// Prints the plug-in's string tables in one user-interface language as LoadStringW
// returns them: one "<id> <text as UTF-8>" line per string that loads. The Linux build
// reads our platform layer's tables; the Windows build loads the plug-in file's
// resources, so comparing the two outputs compares both builds of the same source.
//
//   optifix_string_tables <plug-in file> <primary language id>
//
// Wine takes the resource language from the process locale (LC_ALL) and ignores
// SetThreadUILanguage, so the caller starts one process per language there.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

std::string utf8(const WCHAR* text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &result[0], size, nullptr, nullptr);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <plug-in file> <primary language id>\n", argv[0]);
        return 2;
    }
    const WORD language = static_cast<WORD>(std::strtoul(argv[2], nullptr, 0));
    SetThreadUILanguage(MAKELANGID(language, SUBLANG_NEUTRAL));

#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as on Linux, no CR
    const HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
#else
    const HINSTANCE module = nullptr;  // the Linux layer links the tables into the program
#endif

    int strings = 0;
    for (UINT id = 1; id < 0x400; ++id) {
        WCHAR buffer[256];
        const int length = LoadStringW(module, id, buffer, 256);
        if (length <= 0) continue;
        std::printf("%u %s\n", id, utf8(buffer, length).c_str());
        ++strings;
    }
    return strings > 0 ? 0 : 1;
}
