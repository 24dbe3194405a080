/*
 * Builds the text of a version report: the tool's own version, the version stored in the plug-in
 * file, and the libraries it was compiled with. The plug-in is read as plain bytes and not loaded,
 * so a file for another platform can be examined too. Its first bytes choose between a search of
 * ELF notes and a search for a Windows version resource. An empty string stands for "no version
 * found" throughout, and the report turns it into words.
 */
#include "tools/version_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#ifdef OPTIFIX_HAVE_OPENCV
#include <opencv2/core/version.hpp>
#endif
#ifdef OPTIFIX_HAVE_LENSFUN
#include <lensfun.h>
#endif

#include "optifix_version.h"

namespace optifix::tool {
namespace {

#define OPTIFIX_TEXT(x) #x
// The extra step expands the argument before # turns it into text. OPTIFIX_TEXT(LF_VERSION_MAJOR)
// alone would give the macro's name instead of its number.
#define OPTIFIX_EXPANDED_TEXT(x) OPTIFIX_TEXT(x)

// A plug-in file is a few megabytes; anything far larger is not one.
constexpr size_t largestFile = size_t(256) << 20;

// Both file kinds are little-endian, as every platform we build for.
template <typename T>
T read(const std::vector<uint8_t>& bytes, uint64_t at)
{
    T value;
    // Copied because the offset may not be aligned for T. Nothing is checked here: callers first
    // make sure with fits that the bytes exist.
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}
uint16_t read16(const std::vector<uint8_t>& bytes, uint64_t at) { return read<uint16_t>(bytes, at); }
uint32_t read32(const std::vector<uint8_t>& bytes, uint64_t at) { return read<uint32_t>(bytes, at); }
uint64_t read64(const std::vector<uint8_t>& bytes, uint64_t at) { return read<uint64_t>(bytes, at); }

bool fits(const std::vector<uint8_t>& bytes, uint64_t at, uint64_t size)
{
    // Written as a subtraction so that huge offsets from a damaged file cannot wrap around. With
    // 100 bytes, offset 90 and size 10 fit, size 11 does not.
    return at <= bytes.size() && size <= bytes.size() - at;
}

// The description of the note owned by "Optifix" of type 1 in the SHT_NOTE sections.
std::string elfNoteVersion(const std::vector<uint8_t>& bytes)
{
    const bool wide = bytes[4] == 2;
    if ((bytes[4] != 1 && !wide) || bytes[5] != 1) return {};  // ELF32/64, little-endian
    if (!fits(bytes, 0, wide ? 64 : 52)) return {};
    const uint64_t sectionsAt = wide ? read64(bytes, 0x28) : read32(bytes, 0x20);
    const uint16_t entrySize = read16(bytes, wide ? 0x3A : 0x2E);
    const uint16_t count = read16(bytes, wide ? 0x3C : 0x30);
    // A smaller entry would not hold the fields read below.
    if (entrySize < (wide ? 64 : 40)) return {};
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t header = sectionsAt + uint64_t(i) * entrySize;
        if (!fits(bytes, header, entrySize)) return {};
        if (read32(bytes, header + 4) != 7) continue;  // SHT_NOTE
        const uint64_t at = wide ? read64(bytes, header + 0x18) : read32(bytes, header + 0x10);
        const uint64_t size = wide ? read64(bytes, header + 0x20) : read32(bytes, header + 0x14);
        if (!fits(bytes, at, size)) continue;
        for (uint64_t note = at; note + 12 <= at + size;) {
            const uint64_t nameSize = read32(bytes, note), descSize = read32(bytes, note + 4);
            // Name and description are padded to 4 bytes. For a note at 100 with sizes 8 and 6,
            // the name is at 112, the description at 120 and the next note at 128.
            const uint64_t name = note + 12, desc = name + (nameSize + 3) / 4 * 4;
            const uint64_t next = desc + (descSize + 3) / 4 * 4;
            if (next > at + size) break;
            // The 8 bytes include the terminator of "Optifix". The description ends at its first
            // zero byte, or at its stated size if it has none.
            if (read32(bytes, note + 8) == 1 && nameSize == 8 && std::memcmp(&bytes[name], "Optifix", 8) == 0 &&
                descSize > 0)
                return std::string(reinterpret_cast<const char*>(&bytes[desc]),
                                   strnlen(reinterpret_cast<const char*>(&bytes[desc]), descSize));
            note = next;
        }
    }
    return {};
}

// The FILEVERSION of the VS_FIXEDFILEINFO after the "VS_VERSION_INFO" key.
std::string peResourceVersion(const std::vector<uint8_t>& bytes)
{
    static const char key[] = "VS_VERSION_INFO";
    std::vector<uint8_t> wideKey;
    for (const char c : key) wideKey.insert(wideKey.end(), {uint8_t(c), 0});  // with its terminator
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), wideKey.begin(), wideKey.end())) != bytes.end(); ++at) {
        // The fixed part follows the key at the next 4-byte boundary (the structure is
        // 4-aligned, in the file as in memory).
        const uint64_t fixed = (uint64_t(at - bytes.begin()) + wideKey.size() + 3) / 4 * 4;
        // The key can also occur as ordinary text, so the signature must follow it; otherwise the
        // search goes on one byte further.
        if (!fits(bytes, fixed, 16) || read32(bytes, fixed) != 0xFEEF04BDu) continue;
        const uint32_t high = read32(bytes, fixed + 8), low = read32(bytes, fixed + 12);
        char text[64];
        if ((low & 0xFFFF) != 0)
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
        else
            std::snprintf(text, sizeof text, "%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16);
        return text;
    }
    return {};
}

std::string libraryLine(const char* name, const std::string& version)
{
    return std::string("  ") + name + " " + (version.empty() ? "not built in" : version) + "\n";
}

}  // namespace

std::string pluginFileVersion(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::vector<uint8_t> bytes;
    char buffer[65536];
    // The last read usually comes up short and fails, yet gcount tells of bytes to keep: 100000
    // bytes arrive as 65536 and then 34464.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + file.gcount());
        if (bytes.size() > largestFile) return {};
    }
    // The literal is split because E is a hexadecimal digit and would be taken into the \x7F
    // escape. The 16 bytes cover the class and byte order read next.
    if (bytes.size() >= 16 && std::memcmp(bytes.data(), "\x7F" "ELF", 4) == 0) return elfNoteVersion(bytes);
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return peResourceVersion(bytes);
    return {};
}

std::string versionReport(const std::string& pluginPath)
{
    std::string report = std::string("optifix ") + OPTIFIX_VERSION + "\n";
    report += "plug-in file " + pluginPath + ": ";
    const std::string plugin = pluginFileVersion(pluginPath);
    // pluginFileVersion returns an empty string for a file it cannot open as well, so opening it
    // again tells "not found" from "carries no version".
    if (!std::ifstream(pluginPath, std::ios::binary))
        report += "not found\n";
    else if (plugin.empty())
        report += "carries no version\n";
    else
        report += plugin + (plugin == OPTIFIX_VERSION ? "\n" : " (not this tool's version)\n");

    report += "built with:\n";
    report += libraryLine("libpng", PNG_LIBPNG_VER_STRING);
#ifdef LIBJPEG_TURBO_VERSION
    // The header defines this version as bare tokens, not as a string, so it needs the macro; the
    // libpng and OpenCV versions are already strings.
    report += libraryLine("libjpeg-turbo", OPTIFIX_EXPANDED_TEXT(LIBJPEG_TURBO_VERSION));
#else
    report += libraryLine("libjpeg-turbo", "");
#endif
#ifdef OPTIFIX_HAVE_OPENCV
    report += libraryLine("OpenCV", CV_VERSION);
#else
    report += libraryLine("OpenCV", "");
#endif
#ifdef OPTIFIX_HAVE_LENSFUN
    report += libraryLine("lensfun", OPTIFIX_EXPANDED_TEXT(LF_VERSION_MAJOR) "." OPTIFIX_EXPANDED_TEXT(
                                         LF_VERSION_MINOR) "." OPTIFIX_EXPANDED_TEXT(LF_VERSION_MICRO));
#else
    report += libraryLine("lensfun", "");
#endif
#ifdef OPTIFIX_GSTREAMER_VERSION
    report += libraryLine("GStreamer", OPTIFIX_GSTREAMER_VERSION " (the optifix GStreamer plug-in)");
#else
    report += libraryLine("GStreamer", "");
#endif
    return report;
}

}  // namespace optifix::tool
