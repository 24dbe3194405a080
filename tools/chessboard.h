// Chessboards in grey pictures: finding the inner corners, refining them to sub-pixel
// positions, and how straight their rows and columns are. The only part of the tool
// that uses OpenCV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images.h"

namespace optifix::tool {

struct Point {
    double x = 0, y = 0;
};

// An 8-bit grey picture (a Y800 frame).
struct GreyPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // rows packed without padding
};

// The picture's luma: grey as it is (16-bit grey by its high byte), colour by
// 0.299 R + 0.587 G + 0.114 B; alpha is ignored.
GreyPicture greyOf(const Image& image);

// The inner corners of a board of `columns` x `rows` corners, row by row, `columns`
// to a row. A corner that is not known has found[i] false.
struct BoardCorners {
    int32_t columns = 0, rows = 0;
    std::vector<Point> points;
    std::vector<bool> found;

    size_t foundCount() const;
};

// Looks for a board of exactly that many inner corners and refines every corner to
// sub-pixel precision; false when no such board is in the picture.
bool findBoard(const GreyPicture& picture, int32_t columns, int32_t rows, BoardCorners& corners);

// Half the side of the refinement window for a board: about a third of the shortest
// distance between neighbouring corners, so the window holds one corner only (2 to 40
// pixels: a window much smaller than a square finds blurred corners less exactly).
int32_t refinementRadius(const BoardCorners& corners);

// Refines the corners near the given positions (found[i] true) in `picture` with a
// window of that radius. A corner whose window would leave the picture, or that moves
// farther than the radius from where it was expected, is no longer found.
void refineCorners(const GreyPicture& picture, int32_t radius, BoardCorners& corners);

// How far the corners lie from the straight line of their row or column: every row
// and column with at least three found corners gets its best-fitting line (least
// squares, perpendicular distances), and each of its corners one distance.
struct Straightness {
    double mean = 0;     // pixels
    double largest = 0;  // pixels
    double meanSquare = 0;
    size_t distances = 0;
    void add(const Straightness& other);
};
Straightness straightness(const BoardCorners& corners);

// The board's rows and columns as straight lines, each fitted through its corners and
// drawn one square beyond its end corners, on an RGB24 picture.
void drawBoardLines(Image& rgb, const BoardCorners& corners);

}  // namespace optifix::tool
