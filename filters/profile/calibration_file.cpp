/*
 * Turns the bytes of a loaded file into state text. The bytes are first brought to UTF-8, then
 * tried as an OpenCV calibration, and kept as they read if that fails but they start like a state
 * text. The calibration path finds keys by plain text search rather than with a YAML or XML
 * parser, collects the numbers behind them, and hands them to the lens model's OpenCV mappings.
 * The resulting lens is written out as name, type and value lines. No state is shared between
 * calls, and failure travels back as false, -1, npos or an empty string.
 */
#include "filters/profile/calibration_file.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace optifix {

namespace {

// Where `key` stands as a key: "key:" (YAML) or "<key" followed by ">" or a space (XML);
// npos when it does not.
size_t keyAt(const std::string& text, const std::string& key, size_t from = 0)
{
    // A hit inside a longer word is passed over and the search goes on one character later, so
    // "image_width" is not found in "old_image_width:". An XML closing tag does not match either,
    // as a slash stands before its name.
    for (size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1)) {
        const bool startsWord = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_');
        const size_t end = at + key.size();
        if (!startsWord || end >= text.size()) continue;
        if (text[end] == ':') return end + 1;
        // A space after the name means attributes follow, so the value starts behind the tag's
        // closing bracket, not behind the name.
        if (at > 0 && text[at - 1] == '<' && (text[end] == '>' || text[end] == ' ')) {
            const size_t close = text.find('>', end);
            return close == std::string::npos ? close : close + 1;
        }
    }
    return std::string::npos;
}

// The numbers of the text from `from` to `end`, separated by anything that is not part
// of a number.
std::vector<double> numbersIn(const std::string& text, size_t from, size_t end)
{
    std::vector<double> numbers;
    // The copy ends at `end`, which keeps strtod from reading a number on beyond the closing
    // bracket or tag.
    const std::string part = text.substr(from, end - from);
    const char* p = part.c_str();
    while (*p) {
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.') {
            char* after = nullptr;
            const double value = std::strtod(p, &after);
            if (after != p) {
                numbers.push_back(value);
                p = after;
                continue;
            }
        }
        // Reached for separators and for a sign or point that starts no number; without this step
        // the loop would never end.
        ++p;
    }
    return numbers;
}

// The data of the matrix under `key`: YAML "data: [ ... ]", XML "<data> ... </data>".
bool matrixData(const std::string& text, const std::string& key, std::vector<double>& data)
{
    const size_t at = keyAt(text, key);
    if (at == std::string::npos) return false;
    // Whichever marker comes first after the key decides the syntax. `data` is left untouched on
    // failure, but success can still mean an empty list, so callers check the size.
    const size_t yaml = text.find("data:", at), xml = text.find("<data>", at);
    if (yaml != std::string::npos && (xml == std::string::npos || yaml < xml)) {
        const size_t open = text.find('[', yaml), close = text.find(']', yaml);
        if (open == std::string::npos || close == std::string::npos || close < open) return false;
        data = numbersIn(text, open + 1, close);
        return true;
    }
    if (xml == std::string::npos) return false;
    const size_t close = text.find("</data>", xml);
    if (close == std::string::npos) return false;
    data = numbersIn(text, xml + 6, close);
    return true;
}

// The whole number under `key`, or -1.
long numberUnder(const std::string& text, const std::string& key)
{
    const size_t at = keyAt(text, key);
    if (at == std::string::npos) return -1;
    const char* p = text.c_str() + at;
    while (*p == ' ' || *p == '\t') ++p;
    char* after = nullptr;
    const long value = std::strtol(p, &after, 10);
    return after == p ? -1 : value;
}

void appendRecord(std::string& text, const char* name, float value)
{
    char line[64];
    // Nine significant digits are enough for a float to read back as the same value.
    std::snprintf(line, sizeof line, "%s\nFLOAT\n%.9g\n", name, double(value));
    text += line;
}

// The bytes as UTF-8: UTF-16 (little-endian, with its byte order mark) converted, a
// UTF-8 byte order mark left out.
std::string asUtf8(const std::string& bytes)
{
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return bytes;
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        // Low byte first: the bytes E9 00 give 0xE9, which the two-byte branch writes as C3 A9. An
        // odd byte at the end is dropped.
        const unsigned c = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        } else {
            text += char(0xE0 | (c >> 12));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Whether the text starts as a state text does: a name line, then a keyword line.
bool looksLikeStateText(const std::string& text)
{
    const size_t first = text.find('\n');
    if (first == std::string::npos || first == 0) return false;
    const size_t second = text.find('\n', first + 1);
    if (second == std::string::npos) return false;
    std::string keyword = text.substr(first + 1, second - first - 1);
    // Lines ending in CR LF leave the CR on the keyword, which would defeat the comparison.
    if (!keyword.empty() && keyword.back() == '\r') keyword.pop_back();
    return keyword == "BOOL" || keyword == "LONG" || keyword == "FLOAT";
}

}  // namespace

bool lensFromOpenCvFile(const std::string& text, LensModel& lens)
{
    std::vector<double> camera, coefficients;
    if (!matrixData(text, "camera_matrix", camera) || camera.size() != 9) return false;
    if (!matrixData(text, "distortion_coefficients", coefficients) || coefficients.empty()) return false;
    const long width = numberUnder(text, "image_width"), height = numberUnder(text, "image_height");
    // Checked while still long, before the narrowing to int32_t; this also rejects the -1 of a
    // missing size.
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return false;
    // The nine numbers are a 3 x 3 matrix row by row: fx at 0, cx at 2, fy at 4, cy at 5.
    const CameraMatrix matrix{camera[0], camera[4], camera[2], camera[5]};
    // Four coefficients alone are ambiguous, since the pinhole model may also have four (k1, k2,
    // p1, p2); the word settles it. With any other count the pinhole mapping is used.
    const bool fisheye = text.find("fisheye") != std::string::npos && coefficients.size() == 4;
    if (fisheye) {
        const double k[4] = {coefficients[0], coefficients[1], coefficients[2], coefficients[3]};
        return lensFromOpenCvFisheye(matrix, int32_t(width), int32_t(height), k, lens);
    }
    return lensFromOpenCvPinhole(matrix, int32_t(width), int32_t(height), coefficients.data(),
                                 int32_t(coefficients.size()), lens);
}

std::string profileStateFromFile(const std::string& bytes)
{
    const std::string text = asUtf8(bytes);
    LensModel lens;
    if (lensFromOpenCvFile(text, lens)) {
        std::string state = "Projection\nLONG\n";
        state += lens.projection == Projection::fisheye ? "1\n" : "0\n";
        const std::pair<const char*, float> records[] = {
            {"XOffset", lens.xOffset}, {"YOffset", lens.yOffset}, {"Focal", lens.focal}, {"Aspect", lens.aspect},
            {"K0", lens.k0},           {"K1", lens.k1},           {"K2", lens.k2},       {"K3", lens.k3},
            {"K4", lens.k4},           {"O1", lens.o1},           {"O3", lens.o3},       {"D1", lens.d1},
            {"D2", lens.d2},           {"D3", lens.d3},           {"P1", lens.p1},       {"P2", lens.p2}};
        for (const auto& record : records) appendRecord(state, record.first, record.second);
        return state;
    }
    // The converted text is returned, not the original bytes, so UTF-16 input leaves here as
    // UTF-8.
    return looksLikeStateText(text) ? text : std::string();
}

}  // namespace optifix
