/*
 * Finds chessboard corners, refines them and measures how far they stray from straight lines.
 * findBoard gets rough positions from OpenCV and passes them to refineCorners, which can also be
 * called with positions predicted elsewhere. Corners keep their place in the row-by-row array and
 * are dropped by clearing their found flag, so index arithmetic for rows and columns stays valid.
 * Measuring and drawing share forEachLine and fitLine, so the drawn lines are the ones the
 * distances refer to.
 */
#include "tools/chessboard.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace optifix::tool {

namespace {

cv::Mat matOf(const GreyPicture& picture)
{
    // The matrix borrows the pixels without copying, so the picture must outlive it. The
    // const_cast is sound only while OpenCV merely reads the matrix.
    return cv::Mat(picture.height, picture.width, CV_8UC1, const_cast<uint8_t*>(picture.pixels.data()));
}

// The corners of one row (step 1) or one column (step `columns`) that were found.
std::vector<Point> lineOf(const BoardCorners& corners, size_t first, size_t step, size_t count)
{
    std::vector<Point> points;
    // With 7 columns and 5 rows, column 2 visits indices 2, 9, 16, 23 and 30. Missing corners
    // leave no gap in the result.
    for (size_t i = 0, at = first; i < count; ++i, at += step)
        if (corners.found[at]) points.push_back(corners.points[at]);
    return points;
}

// The least-squares line through `points`: its centroid and unit direction.
struct Line {
    Point centre, direction;
};
Line fitLine(const std::vector<Point>& points)
{
    Point c;
    for (const Point& p : points) c.x += p.x, c.y += p.y;
    // Needs at least one point; forEachLine passes three or more.
    c.x /= double(points.size());
    c.y /= double(points.size());
    double xx = 0, yy = 0, xy = 0;
    for (const Point& p : points) {
        const double dx = p.x - c.x, dy = p.y - c.y;
        xx += dx * dx, yy += dy * dy, xy += dx * dy;
    }
    // The angle of the main axis of the scatter, which treats x and y alike and so also fits
    // upright columns: with xx = 0 and xy = 0 it is half of pi, the direction (0, 1).
    const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
    return {c, {std::cos(angle), std::sin(angle)}};
}

// Every row, then every column, with at least three found corners: visit(points, isRow).
template <class Visit>
void forEachLine(const BoardCorners& corners, Visit visit)
{
    // Two points fit their line exactly, so such lines would add zero distances and make the board
    // look straighter than it is.
    const size_t columns = size_t(corners.columns), rows = size_t(corners.rows);
    for (size_t r = 0; r < rows; ++r) {
        const std::vector<Point> points = lineOf(corners, r * columns, 1, columns);
        if (points.size() >= 3) visit(points, true);
    }
    for (size_t c = 0; c < columns; ++c) {
        const std::vector<Point> points = lineOf(corners, c, columns, rows);
        if (points.size() >= 3) visit(points, false);
    }
}

}  // namespace

GreyPicture greyOf(const Image& image)
{
    GreyPicture grey;
    grey.width = image.width;
    grey.height = image.height;
    const size_t count = size_t(image.width) * size_t(image.height);
    grey.pixels.resize(count);
    const uint8_t* p = image.pixels.data();
    for (size_t i = 0; i < count; ++i) {
        switch (image.format) {
        case PixelFormat::Y800: grey.pixels[i] = p[i]; break;
        // The high byte comes second in little-endian samples: 0x1234 gives 0x12.
        case PixelFormat::Y16: grey.pixels[i] = p[2 * i + 1]; break;
        case PixelFormat::RGB24:
        case PixelFormat::RGB32: {
            const uint8_t* rgb = p + i * size_t(bytesPerPixel(image.format));
            grey.pixels[i] = uint8_t(std::lround(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]));
            break;
        }
        }
    }
    return grey;
}

size_t BoardCorners::foundCount() const
{
    return size_t(std::count(found.begin(), found.end(), true));
}

bool findBoard(const GreyPicture& picture, int32_t columns, int32_t rows, BoardCorners& corners)
{
    std::vector<cv::Point2f> points;
    // The fast check turns pictures without a board away early.
    if (!cv::findChessboardCorners(matOf(picture), cv::Size(columns, rows), points,
                                   cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE |
                                       cv::CALIB_CB_FAST_CHECK) ||
        points.size() != size_t(columns) * size_t(rows))
        return false;
    // The output is written only after a full board is found. The size and points must be set
    // before refinementRadius, which reads both.
    corners.columns = columns;
    corners.rows = rows;
    corners.points.clear();
    for (const cv::Point2f& p : points) corners.points.push_back({p.x, p.y});
    corners.found.assign(points.size(), true);
    refineCorners(picture, refinementRadius(corners), corners);
    return corners.foundCount() > 0;
}

int32_t refinementRadius(const BoardCorners& corners)
{
    double shortest = 1e30;
    const size_t columns = size_t(corners.columns);
    for (size_t i = 0; i < corners.points.size(); ++i) {
        const Point& p = corners.points[i];
        for (size_t j : {i + 1, i + columns}) {
            // Skips the step from a row's last corner to the next row's first, which are not
            // neighbours, and the missing row below the last one.
            if ((j == i + 1 && (i + 1) % columns == 0) || j >= corners.points.size()) continue;
            shortest = std::min(shortest, std::hypot(corners.points[j].x - p.x, corners.points[j].y - p.y));
        }
    }
    // Corners 30 pixels apart give 10, 5 pixels apart 1, raised to 2, and 200 pixels apart 66, cut
    // to 40.
    return std::clamp(int32_t(shortest / 3), 2, 40);
}

void refineCorners(const GreyPicture& picture, int32_t radius, BoardCorners& corners)
{
    std::vector<cv::Point2f> points;
    std::vector<size_t> which;
    // With radius 10 in a picture 640 wide, x must lie from 12 to 627.
    const double margin = radius + 2;
    for (size_t i = 0; i < corners.points.size(); ++i) {
        if (!corners.found[i]) continue;
        const Point& p = corners.points[i];
        if (!(p.x >= margin && p.y >= margin && p.x <= picture.width - 1 - margin &&
              p.y <= picture.height - 1 - margin)) {
            corners.found[i] = false;
            continue;
        }
        points.emplace_back(float(p.x), float(p.y));
        // Remembers each corner's place on the board, since the list given to OpenCV has no gaps.
        which.push_back(i);
    }
    if (points.empty()) return;
    // cornerSubPix overwrites points, so the starting positions are kept to measure the movement.
    // It stops after 40 iterations or once a step is below 0.001 pixel.
    std::vector<cv::Point2f> start = points;
    cv::cornerSubPix(matOf(picture), points, cv::Size(radius, radius), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 40, 0.001));
    for (size_t n = 0; n < points.size(); ++n) {
        Point& p = corners.points[which[n]];
        // A corner that wandered this far has probably settled on another feature; its point keeps
        // the starting position.
        if (std::hypot(points[n].x - start[n].x, points[n].y - start[n].y) > radius) {
            corners.found[which[n]] = false;
            continue;
        }
        p = {points[n].x, points[n].y};
    }
}

void Straightness::add(const Straightness& other)
{
    const size_t total = distances + other.distances;
    // Avoids dividing zero by zero when neither side has distances.
    if (total == 0) return;
    // Weighting by count gives the same result as pooling the distances: 10 with mean 0.2 and 30
    // with mean 0.4 give 0.35. The count itself must change last.
    mean = (mean * double(distances) + other.mean * double(other.distances)) / double(total);
    meanSquare = (meanSquare * double(distances) + other.meanSquare * double(other.distances)) / double(total);
    largest = std::max(largest, other.largest);
    distances = total;
}

Straightness straightness(const BoardCorners& corners)
{
    Straightness s;
    double sum = 0, sumSquares = 0;
    forEachLine(corners, [&](const std::vector<Point>& points, bool) {
        const Line line = fitLine(points);
        for (const Point& p : points) {
            // The cross product with the unit direction is the perpendicular distance. A corner
            // counts twice when both its row and its column are fitted.
            const double d = std::fabs((p.y - line.centre.y) * line.direction.x - (p.x - line.centre.x) * line.direction.y);
            sum += d;
            sumSquares += d * d;
            s.largest = std::max(s.largest, d);
            ++s.distances;
        }
    });
    // Without any fitted line the figures stay 0, which only distances tells apart from a
    // perfectly straight board.
    if (s.distances > 0) {
        s.mean = sum / double(s.distances);
        s.meanSquare = sumSquares / double(s.distances);
    }
    return s;
}

void drawBoardLines(Image& rgb, const BoardCorners& corners)
{
    cv::Mat mat(rgb.height, rgb.width, CV_8UC3, rgb.pixels.data());
    forEachLine(corners, [&](const std::vector<Point>& points, bool isRow) {
        const Line fit = fitLine(points);
        // From the first corner's foot on the line to the last's, one square farther.
        auto along = [&](const Point& p) {
            return (p.x - fit.centre.x) * fit.direction.x + (p.y - fit.centre.y) * fit.direction.y;
        };
        double low = along(points.front()), high = along(points.back());
        // The fitted direction has no fixed sense along the line, so the first corner may lie at
        // the higher end.
        if (low > high) std::swap(low, high);
        // The average spacing of the found corners; a corner missing in between makes it larger.
        const double square = (high - low) / double(points.size() - 1);
        low -= square, high += square;
        const cv::Point2d a(fit.centre.x + low * fit.direction.x, fit.centre.y + low * fit.direction.y);
        const cv::Point2d b(fit.centre.x + high * fit.direction.x, fit.centre.y + high * fit.direction.y);
        // Rows red, columns blue (the picture's bytes are R, G, B); 4 bits of sub-pixel.
        const cv::Scalar colour = isRow ? cv::Scalar(230, 40, 40) : cv::Scalar(40, 110, 245);
        // The final 4 tells OpenCV that coordinates are in sixteenths of a pixel: 10.25 is passed
        // as 164.
        cv::line(mat, cv::Point(int(std::lround(a.x * 16)), int(std::lround(a.y * 16))),
                 cv::Point(int(std::lround(b.x * 16)), int(std::lround(b.y * 16))), colour, 1, cv::LINE_AA, 4);
    });
}

}  // namespace optifix::tool
