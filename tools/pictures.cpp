/*
 * Builds images in memory: a labelled comparison of two pictures on one canvas, and a synthetic
 * chart of grid lines and colour patches that darkens towards its corners. For the comparison, the
 * labels are first wrapped to the picture width, because the number of lines decides the canvas
 * height; then the background is filled, and text and pictures are drawn over it. The drawing
 * helpers write straight into the pixel buffer without clipping, so the layout has to keep
 * everything inside the canvas.
 */
#include "tools/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace optifix::tool {

namespace {

// A 5 x 7 pixel font: seven rows per glyph, bit 4 the left column.
struct Glyph {
    char character;
    uint8_t rows[7];
};
// glyphOf searches this table from the front and falls back on its last entry, so "?" must stay
// last and new glyphs go before it.
const Glyph font[] = {
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {'=', {0, 0, 0x1F, 0, 0x1F, 0, 0}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},
};

const Glyph& glyphOf(char c)
{
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const Glyph& glyph : font)
        if (glyph.character == c) return glyph;
    return font[sizeof font / sizeof font[0] - 1];  // "?"
}

// One pixel of the given grey level (0 ... 1) in the image's format; colour formats
// get it on every channel, alpha opaque.
void putLevel(Image& image, int32_t x, int32_t y, double level)
{
    uint8_t* p = image.pixels.data() + size_t(y) * image.rowBytes() + size_t(x) * size_t(bytesPerPixel(image.format));
    const uint8_t byte = uint8_t(std::lround(level * 255));
    switch (image.format) {
    case PixelFormat::Y800: p[0] = byte; break;
    case PixelFormat::Y16: {
        // Stored low byte first: level 0.15 rounds to 9830, or 0x2666, and is written as 0x66,
        // 0x26.
        const unsigned word = unsigned(std::lround(level * 65535));
        p[0] = uint8_t(word & 0xFF);
        p[1] = uint8_t(word >> 8);
        break;
    }
    case PixelFormat::RGB24: p[0] = p[1] = p[2] = byte; break;
    case PixelFormat::RGB32: p[0] = p[1] = p[2] = byte, p[3] = 255; break;
    }
}

// `label` broken at spaces into lines of at most `fits` characters; a word longer than
// a line is cut.
std::vector<std::string> wrapLines(const std::string& label, size_t fits)
{
    std::vector<std::string> lines;
    std::string line, word;
    auto flushWord = [&]() {
        if (word.empty()) return;
        // The 1 counts the joining space. With fits at 8, "a long name" becomes "a long" and
        // "name", since 6 + 1 + 4 exceeds 8. What is cut off an overlong word is dropped, not
        // carried to the next line.
        if (!line.empty() && line.size() + 1 + word.size() > fits) lines.push_back(line), line.clear();
        line += (line.empty() ? "" : " ") + word.substr(0, fits);
        word.clear();
    };
    for (char c : label) {
        if (c == ' ') flushWord();
        else word += c;
    }
    // The last word has no space after it to flush it. Runs of spaces add nothing, and an empty
    // label yields no lines.
    flushWord();
    if (!line.empty()) lines.push_back(line);
    return lines;
}

constexpr int32_t lineSpacing = 9;  // font rows per line, in font pixels

void drawText(Image& image, int32_t x, int32_t y, int32_t scale, const std::vector<std::string>& lines)
{
    // Five glyph columns and one blank column between characters.
    const int32_t advance = 6 * scale;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& text = lines[n];
        const int32_t top = y + int32_t(n) * lineSpacing * scale;
        for (size_t i = 0; i < text.size(); ++i) {
            const Glyph& glyph = glyphOf(text[i]);
            // Dividing by scale turns each font pixel into a block of scale x scale image pixels.
            // Unset bits are skipped, so the background shows through.
            for (int32_t row = 0; row < 7 * scale; ++row)
                for (int32_t column = 0; column < 5 * scale; ++column)
                    if (glyph.rows[row / scale] & (0x10 >> (column / scale)))
                        putLevel(image, x + int32_t(i) * advance + column, top + row, 1.0);
        }
    }
}

// Copies rows as raw bytes without conversion, so the picture must have the canvas's pixel format
// and lie wholly within it at (x, y).
void paste(Image& canvas, const Image& picture, int32_t x, int32_t y)
{
    for (int32_t row = 0; row < picture.height; ++row)
        std::memcpy(canvas.pixels.data() + size_t(y + row) * canvas.rowBytes() +
                        size_t(x) * size_t(bytesPerPixel(canvas.format)),
                    picture.pixels.data() + size_t(row) * picture.rowBytes(), picture.rowBytes());
}

}  // namespace

// The layout takes its size and format from `before` alone, so `after` must have the same
// dimensions and pixel format.
Image sideBySide(const Image& before, const std::string& beforeLabel, const Image& after,
                 const std::string& afterLabel)
{
    // A width of 640 gives scale 2; anything under 640 gives 1, and 1280 or more gives 4.
    const int32_t scale = std::clamp(before.width / 320, 1, 4);
    const int32_t margin = 4 * scale;
    // n characters need 6n - 1 font pixels, as the last has no gap after it; adding one scale to
    // the width accounts for that. At width 640 and scale 2, 642 / 12 gives 53 characters, which
    // take 634 pixels. The minimum of 1 keeps wrapLines from cutting words to nothing on very
    // narrow pictures.
    const size_t fits = size_t(std::max(1, (before.width + scale) / (6 * scale)));
    const std::vector<std::string> beforeLines = wrapLines(beforeLabel, fits), afterLines = wrapLines(afterLabel, fits);
    // At least one line, so the text band keeps a positive height when both labels are empty.
    const int32_t lines = int32_t(std::max<size_t>(1, std::max(beforeLines.size(), afterLines.size())));
    // The two blank rows under the last line are left out: two lines take 16 font rows.
    const int32_t textHeight = (lines * lineSpacing - 2) * scale;
    Image canvas;
    canvas.format = before.format;
    canvas.width = 2 * before.width + 3 * margin;
    // The margins lie above the text, between text and pictures, and below the pictures. For 640 x
    // 480 pictures with one line of text, scale 2 gives a margin of 8 and a canvas of 1304 x 518,
    // with the pictures starting at row 30.
    canvas.height = before.height + textHeight + 3 * margin;
    canvas.pixels.resize(canvas.rowBytes() * size_t(canvas.height));
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) putLevel(canvas, x, y, 0.15);
    const int32_t top = 2 * margin + textHeight;
    drawText(canvas, margin, margin, scale, beforeLines);
    drawText(canvas, 2 * margin + before.width, margin, scale, afterLines);
    paste(canvas, before, margin, top);
    paste(canvas, after, 2 * margin + before.width, top);
    return canvas;
}

Image drawChart(int32_t width, int32_t height, double vignette)
{
    Image chart;
    chart.format = PixelFormat::RGB24;
    chart.width = width;
    chart.height = height;
    chart.pixels.resize(chart.rowBytes() * size_t(height));

    // cos^4 of the angle off the axis is 1 / (1 + (k rho)^2)^2 at rho, the distance from
    // the centre over the half-diagonal; k puts the corners at 1 - vignette.
    const double k2 = 1.0 / std::sqrt(1.0 - std::min(vignette, 0.999)) - 1.0;
    const double cx = width * 0.5, cy = height * 0.5, halfDiagonal = std::sqrt(cx * cx + cy * cy);
    // Grid spacing is an eighth of the shorter side, but no less than 8 pixels; the grid is
    // measured from the centre, so lines cross there.
    const int32_t cell = std::max(8, std::min(width, height) / 8);
    static const uint8_t patches[6][3] = {{200, 60, 50}, {70, 170, 70}, {60, 90, 200},
                                          {215, 200, 60}, {60, 190, 200}, {190, 70, 180}};
    const int32_t patchSide = std::max(2, width / 10);
    // Centres six patches and the five gaps between them. At width 400 a patch is 40 wide and a
    // gap 10, 290 in total, so the row starts at column 55.
    const int32_t patchesLeft = (width - 6 * patchSide - 5 * (patchSide / 4)) / 2;
    const int32_t patchesTop = height / 2 - patchSide / 2;

    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            double colour[3] = {205, 205, 205};
            const int32_t gx = (x - width / 2) % cell, gy = (y - height / 2) % cell;
            if (gx == 0 || gy == 0 || gx == 1 || gy == 1) colour[0] = colour[1] = colour[2] = 70;
            const int32_t px = x - patchesLeft, py = y - patchesTop;
            const int32_t step = patchSide + patchSide / 4;
            // The remainder test leaves the gaps to the grid and background. With a side of 40 and
            // a step of 50, px = 120 falls in patch 2 at offset 20, while px = 145 is in a gap.
            // Testing px >= 0 first keeps the patch index from going negative.
            if (px >= 0 && py >= 0 && py < patchSide && px < 6 * step && px % step < patchSide)
                for (int c = 0; c < 3; ++c) colour[c] = patches[px / step][c];
            // Measured from the pixel's centre, hence the 0.5, which makes the darkening symmetric
            // about the middle of the chart.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double rho2 = (dx * dx + dy * dy) / (halfDiagonal * halfDiagonal);
            // A vignette of 0.75 makes k2 equal to 1, so a corner, where rho2 is 1, keeps 1 / (2 *
            // 2) = 0.25 of its brightness. A vignette of 0 makes k2 zero and leaves the colours
            // unchanged. The cap at 0.999 avoids a division by zero for a vignette of 1.
            const double falloff = 1.0 / ((1.0 + k2 * rho2) * (1.0 + k2 * rho2));
            uint8_t* p = chart.pixels.data() + size_t(y) * chart.rowBytes() + size_t(x) * 3;
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(colour[c] * falloff));
        }
    }
    return chart;
}

}  // namespace optifix::tool
