// optifix calibrate on photographs of a chessboard that this test renders itself: a
// board seen at a few poses through a lens whose distortion is known, so the setting
// the tool finds and the straightness it reports can be checked against the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tool_run.h"
#include "tools/images.h"

using namespace optifix::tool;
using namespace optifix::tool::testing;

namespace {

constexpr int32_t width = 640, height = 480;
constexpr int32_t columns = 9, rows = 6;  // inner corners

struct Point2 {
    double x, y;
};

// Where the lens puts a point of the undistorted view: the photo position of `ideal`.
using Lens = std::function<Point2(Point2 ideal)>;

// A radial lens about `centre`: a point at distance r from it appears at distance
// radial(r), found for each photo pixel by Newton's method on radial(r) = distance.
struct RadialLens {
    Point2 centre;
    std::function<double(double)> radial, slope;

    Point2 photo(Point2 ideal) const
    {
        const double dx = ideal.x - centre.x, dy = ideal.y - centre.y, r = std::hypot(dx, dy);
        return r == 0 ? ideal : Point2{centre.x + dx * radial(r) / r, centre.y + dy * radial(r) / r};
    }

    Point2 ideal(Point2 photo) const
    {
        const double dx = photo.x - centre.x, dy = photo.y - centre.y, distance = std::hypot(dx, dy);
        if (distance == 0) return photo;
        double r = distance;
        for (int i = 0; i < 30; ++i) {
            const double step = (radial(r) - distance) / slope(r);
            r -= step;
            if (std::fabs(step) < 1e-10) break;
        }
        return {centre.x + dx * r / distance, centre.y + dy * r / distance};
    }
};

// The lens that the distortion filter at (strength, xOffset, yOffset) undoes exactly:
// the filter's destination pixel p samples the photo at its map's source point, so the
// photo shows the undistorted point p there. The map in the filter's own order of
// operations (filters/distortion/distortion_map.cpp): the centre moved by a quarter of
// the frame per unit offset, the arctangent map for positive Strength, the cubic one
// with its shrink for negative Strength.
RadialLens filtersOwnInverse(int32_t strength, double xOffset, double yOffset)
{
    const double w = width, h = height;
    const Point2 centre{((w * xOffset) * 0.5 + w) * 0.5, ((h * yOffset) * 0.5 + h) * 0.5};
    const double a = std::fabs(xOffset) * w * 0.5 + w, b = std::fabs(yOffset) * h * 0.5 + h;
    if (strength > 0) {
        const double R = std::sqrt(b * b + a * a) * 0.5, k = 1 / ((R + R) / (strength * 0.03125));
        return {centre, [k](double r) { return std::atan(r * k) / k; },
                [k](double r) { return 1 / (1 + r * k * r * k); }};
    }
    const double R = std::sqrt(b * 0.5 * b * 0.5 + a * 0.5 * a * 0.5), c = -strength * 0.0078125, g = 0.98 - c;
    return {centre, [=](double r) { return (std::pow(r / R, 3) * c + r / R) * R * g; },
            [=](double r) { return (3 * c * (r / R) * (r / R) + 1) * g; }};
}

// A barrel lens of the common polynomial model, r (1 + k1 (r/f)^2 + k2 (r/f)^4), about
// a centre off the middle of the frame: not the filter's own shape.
RadialLens polynomialLens(double k1, double k2, Point2 centre, double focal)
{
    return {centre,
            [=](double r) {
                const double u = (r / focal) * (r / focal);
                return r * (1 + k1 * u + k2 * u * u);
            },
            [=](double r) {
                const double u = (r / focal) * (r / focal);
                return 1 + 3 * k1 * u + 5 * k2 * u * u;
            }};
}

// A board pose: the board's centre at (x, y) of the undistorted view, `square` pixels
// to a square there, turned by `roll` and tilted by `pitch` and `yaw` (radians).
struct Pose {
    double x, y, square, roll, pitch, yaw;
};

// The homography from board coordinates (in squares, corner (0, 0) at the outer
// corner of the first square) to the undistorted view, through a pinhole camera.
struct Homography {
    double m[9];

    static Homography of(const Pose& pose)
    {
        const double focal = 600, cr = std::cos(pose.roll), sr = std::sin(pose.roll), cp = std::cos(pose.pitch),
                     sp = std::sin(pose.pitch), cy = std::cos(pose.yaw), sy = std::sin(pose.yaw);
        // R = Rz(roll) Ry(yaw) Rx(pitch); its first two columns span the board.
        const double r1[3] = {cr * cy, sr * cy, -sy};
        const double r2[3] = {cr * sy * sp - sr * cp, sr * sy * sp + cr * cp, cy * sp};
        const double depth = focal / pose.square;
        const double uc = (columns + 1) / 2.0, vc = (rows + 1) / 2.0;
        const double t[3] = {(pose.x - width / 2.0) * depth / focal - uc * r1[0] - vc * r2[0],
                             (pose.y - height / 2.0) * depth / focal - uc * r1[1] - vc * r2[1],
                             depth - uc * r1[2] - vc * r2[2]};
        // K [r1 r2 t], K the camera with its axis through the middle of the frame.
        const double middle[2] = {width / 2.0, height / 2.0};
        Homography h;
        for (int row = 0; row < 3; ++row) {
            const double f = row < 2 ? focal : 0, shift = row < 2 ? middle[row] : 1;
            h.m[row * 3 + 0] = f * r1[row] + shift * r1[2];
            h.m[row * 3 + 1] = f * r2[row] + shift * r2[2];
            h.m[row * 3 + 2] = f * t[row] + shift * t[2];
        }
        return h;
    }

    Homography inverse() const
    {
        const double* a = m;
        Homography inv;
        inv.m[0] = a[4] * a[8] - a[5] * a[7], inv.m[1] = a[2] * a[7] - a[1] * a[8], inv.m[2] = a[1] * a[5] - a[2] * a[4];
        inv.m[3] = a[5] * a[6] - a[3] * a[8], inv.m[4] = a[0] * a[8] - a[2] * a[6], inv.m[5] = a[2] * a[3] - a[0] * a[5];
        inv.m[6] = a[3] * a[7] - a[4] * a[6], inv.m[7] = a[1] * a[6] - a[0] * a[7], inv.m[8] = a[0] * a[4] - a[1] * a[3];
        return inv;
    }

    Point2 apply(Point2 p) const
    {
        const double w = m[6] * p.x + m[7] * p.y + m[8];
        return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
    }
};

// Grey level of the board plane at (u, v) in squares: black and white squares, a
// white margin of one square, a darker wall around it.
double boardLevel(Point2 board)
{
    const double u = board.x, v = board.y;
    if (u >= 0 && v >= 0 && u < columns + 1 && v < rows + 1)
        return (int(std::floor(u)) + int(std::floor(v))) % 2 == 0 ? 25 : 225;
    if (u >= -1 && v >= -1 && u < columns + 2 && v < rows + 2) return 225;
    return 95;
}

// The photo of the board at `pose` through `lens` (the ideal position of each photo
// point), 4 x 4 samples a pixel, with a little noise.
Image photograph(const std::function<Point2(Point2)>& ideal, const Pose& pose, unsigned seed)
{
    const Homography toBoard = Homography::of(pose).inverse();
    // The lens is smooth: map the pixel corners, and interpolate within a pixel.
    std::vector<Point2> corners(size_t(width + 1) * size_t(height + 1));
    for (int32_t y = 0; y <= height; ++y)
        for (int32_t x = 0; x <= width; ++x)
            corners[size_t(y) * size_t(width + 1) + size_t(x)] = ideal({x - 0.5, y - 0.5});
    Image photo;
    photo.format = PixelFormat::Y800;
    photo.width = width;
    photo.height = height;
    photo.pixels.resize(size_t(width) * size_t(height));
    unsigned noise = seed;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Point2* c = &corners[size_t(y) * size_t(width + 1) + size_t(x)];
            const Point2 p00 = c[0], p10 = c[1], p01 = c[width + 1], p11 = c[width + 2];
            double sum = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const double fx = (sx + 0.5) / 4, fy = (sy + 0.5) / 4;
                    const Point2 p{(1 - fy) * ((1 - fx) * p00.x + fx * p10.x) + fy * ((1 - fx) * p01.x + fx * p11.x),
                                   (1 - fy) * ((1 - fx) * p00.y + fx * p10.y) + fy * ((1 - fx) * p01.y + fx * p11.y)};
                    sum += boardLevel(toBoard.apply(p));
                }
            }
            noise = noise * 1103515245u + 12345u;
            const double level = sum / 16 + double((noise >> 16) % 7) - 3;
            photo.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::lround(std::clamp(level, 0.0, 255.0)));
        }
    }
    return photo;
}

// Three poses that together reach every part of the frame.
const Pose poses[] = {
    {320, 240, 46, 0.05, 0.15, -0.1},
    {250, 190, 40, 0.25, -0.2, 0.25},
    {395, 295, 40, -0.2, 0.25, 0.2},
};

// The mean and largest distance of the board's true corners in the photos from the
// straight line fitted through each row and column.
std::pair<double, double> trueStraightness(const RadialLens& lens)
{
    double sum = 0, largest = 0;
    int count = 0;
    for (const Pose& pose : poses) {
        const Homography toView = Homography::of(pose);
        auto corner = [&](int column, int row) { return lens.photo(toView.apply({column + 1.0, row + 1.0})); };
        std::vector<std::vector<Point2>> lines;
        for (int row = 0; row < rows; ++row) {
            lines.emplace_back();
            for (int column = 0; column < columns; ++column) lines.back().push_back(corner(column, row));
        }
        for (int column = 0; column < columns; ++column) {
            lines.emplace_back();
            for (int row = 0; row < rows; ++row) lines.back().push_back(corner(column, row));
        }
        for (const std::vector<Point2>& line : lines) {
            double mx = 0, my = 0;
            for (const Point2& p : line) mx += p.x / line.size(), my += p.y / line.size();
            double xx = 0, yy = 0, xy = 0;
            for (const Point2& p : line) xx += (p.x - mx) * (p.x - mx), yy += (p.y - my) * (p.y - my), xy += (p.x - mx) * (p.y - my);
            // The normal of the least-squares line is the eigenvector of the smaller eigenvalue.
            const double smaller = (xx + yy) / 2 - std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
            const double nx = xy, ny = smaller - xx, norm = std::hypot(nx, ny);
            for (const Point2& p : line) {
                const double d = std::fabs((p.x - mx) * nx + (p.y - my) * ny) / norm;
                sum += d, largest = std::max(largest, d), ++count;
            }
        }
    }
    return {sum / count, largest};
}

struct Reported {
    int strength = 0;
    double xOffset = 0, yOffset = 0;
    double beforeMean = 0, beforeRms = 0, beforeLargest = 0, afterMean = 0, afterRms = 0, afterLargest = 0;
};

// The straightness figures before and after of the report.
Reported parseFigures(const std::string& out)
{
    Reported r;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(out, m, std::regex(R"(before: mean ([\d.]+) px, RMS ([\d.]+) px, largest ([\d.]+) px)")))
        << out;
    if (m.size() == 4) r.beforeMean = std::stod(m[1]), r.beforeRms = std::stod(m[2]), r.beforeLargest = std::stod(m[3]);
    EXPECT_TRUE(std::regex_search(out, m, std::regex(R"(after:  mean ([\d.]+) px, RMS ([\d.]+) px, largest ([\d.]+) px)")))
        << out;
    if (m.size() == 4) r.afterMean = std::stod(m[1]), r.afterRms = std::stod(m[2]), r.afterLargest = std::stod(m[3]);
    return r;
}

// The distortion filter's setting and the figures.
Reported parse(const std::string& out)
{
    Reported r = parseFigures(out);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(out, m, std::regex(R"(Strength=(-?\d+) XOffset=(-?[\d.]+) YOffset=(-?[\d.]+))")))
        << out;
    if (m.size() == 4) r.strength = std::stoi(m[1]), r.xOffset = std::stod(m[2]), r.yOffset = std::stod(m[3]);
    return r;
}

std::vector<std::string> photographAll(const Folder& folder, const std::string& prefix, const RadialLens& lens)
{
    std::vector<std::string> paths;
    unsigned seed = 1;
    for (const Pose& pose : poses) {
        paths.push_back(folder / (prefix + std::to_string(paths.size() + 1) + ".png"));
        savePng(paths.back(), photograph([&](Point2 q) { return lens.ideal(q); }, pose, seed++));
    }
    return paths;
}

}  // namespace

// Boards bent by exactly what the filter undoes, barrel and pincushion: the tool finds
// the setting it was made with, and the filter's output at that setting is straight.
TEST(Calibrate, FindsTheSettingThatBentTheBoards)
{
    const struct {
        int strength;
        double xOffset, yOffset;
    } lenses[] = {{40, 0.12, -0.06}, {-24, -0.1, 0.08}};
    for (const auto& lens : lenses) {
        SCOPED_TRACE("Strength " + std::to_string(lens.strength));
        Folder folder;
        const RadialLens bent = filtersOwnInverse(lens.strength, lens.xOffset, lens.yOffset);
        const std::vector<std::string> photos = photographAll(folder, "board", bent);
        const ToolRun run = runTool(concat({"calibrate", "--save-state", folder / "state.txt"}, photos));
        ASSERT_EQ(run.status, 0) << run.err;
        const Reported r = parse(run.out);
        EXPECT_NEAR(r.strength, lens.strength, 1) << run.out;
        // 0.015 moves the centre by 2.4 pixels across, 1.8 down.
        EXPECT_NEAR(r.xOffset, lens.xOffset, 0.015) << run.out;
        EXPECT_NEAR(r.yOffset, lens.yOffset, 0.015) << run.out;
        // Before: as the true corners of the photos lie.
        const auto [mean, largest] = trueStraightness(bent);
        EXPECT_GT(mean, 0.3);
        EXPECT_NEAR(r.beforeMean, mean, 0.01) << run.out;
        EXPECT_NEAR(r.beforeLargest, largest, 0.06) << run.out;
        EXPECT_LT(r.afterMean, 0.05) << run.out;
        EXPECT_LT(r.afterLargest, 0.25) << run.out;

        // The state text carries that setting: the filter loads it and corrects a photo
        // as the printed --set values do.
        ASSERT_EQ(runTool({"apply", "--filter", "perspective distortion", "--state", folder / "state.txt", photos[0],
                           folder / "by-state.png"})
                      .status,
                  0);
        char offsets[64];
        std::snprintf(offsets, sizeof offsets, "--set=XOffset=%.3f", r.xOffset);
        const std::string x = offsets;
        std::snprintf(offsets, sizeof offsets, "--set=YOffset=%.3f", r.yOffset);
        ASSERT_EQ(runTool({"apply", "--filter", "perspective distortion", "--set", "Strength=" + std::to_string(r.strength),
                           x, offsets, photos[0], folder / "by-set.png"})
                      .status,
                  0);
        EXPECT_EQ(readFile(folder / "by-state.png"), readFile(folder / "by-set.png"));
        EXPECT_NE(readImage(folder / "by-set.png").pixels, readImage(photos[0]).pixels);
    }
}

// A line per photograph (corners, before, after), the one taken through another lens
// flagged, and the same figures, the board and the command line in the --json file.
TEST(Calibrate, FiguresPerPhotographFlagsTheOddOneAndWritesJson)
{
    Folder folder;
    std::vector<std::string> photos = photographAll(folder, "board", filtersOwnInverse(40, 0.05, 0));
    const std::string odd = folder / "odd.png";
    savePng(odd, photograph([&](Point2 q) { return filtersOwnInverse(-40, 0, 0).ideal(q); }, poses[0], 99));
    photos.push_back(odd);
    const ToolRun run = runTool(concat({"calibrate", "--json", folder / "lens.json"}, photos));
    ASSERT_EQ(run.status, 0) << run.err;
    const Reported r = parse(run.out);
    EXPECT_GT(r.beforeRms, r.beforeMean) << run.out;
    EXPECT_GE(r.beforeLargest, r.beforeRms) << run.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        run.out, m,
        std::regex(R"(\n  odd\.png +(\d+) +[\d.]+ +[\d.]+ +[\d.]+ px +([\d.]+) +([\d.]+) +([\d.]+) px)"
                   "  <- RMS after more than twice the median")))
        << run.out;
    EXPECT_EQ(std::stoi(m[1]), 54);
    size_t lines = 0, flagged = 0;
    for (size_t at = run.out.find("\n  board"); at != std::string::npos; at = run.out.find("\n  board", at + 1)) {
        ++lines;
        flagged += run.out.compare(run.out.find('\n', at + 1) - 4, 4, "hoto") == 0;
    }
    EXPECT_EQ(lines, photos.size() - 1) << run.out;
    EXPECT_EQ(flagged, 0u) << run.out;

    const std::string json = readFile(folder / "lens.json");
    EXPECT_EQ(std::system(("python3 -m json.tool '" + folder / "lens.json" + "' >/dev/null").c_str()), 0) << json;
    char setting[128];
    std::snprintf(setting, sizeof setting, "\"setting\": {\"Strength\": %d, \"XOffset\": %.3f, \"YOffset\": %.3f}",
                  r.strength, r.xOffset, r.yOffset);
    for (const std::string& part :
         {std::string(setting), std::string("\"board\": {\"columns\": 9, \"rows\": 6}"),
          std::string("{\"file\": \"") + odd + "\", \"corners\": 54", std::string("\"flagged\": true}"),
          std::string("\"command\": \"optifix apply --filter distortion --set Strength=") + std::to_string(r.strength),
          std::string("\"equivalents\": {\"opencv_pinhole\": {\"camera_matrix\": ["),
          std::string("\"ffmpeg_lenscorrection\": {\"cx\": ")})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    size_t flags = 0;
    for (size_t at = json.find("\"flagged\": true"); at != std::string::npos;
         at = json.find("\"flagged\": true", at + 1))
        ++flags;
    EXPECT_EQ(flags, 1u) << json;

    // To standard output, the file alone there and the report on standard error.
    const ToolRun piped = runTool(concat({"calibrate", "--json", "-"}, photos));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, json);
    EXPECT_NE(piped.err.find("Perspective Distortion: Strength="), std::string::npos) << piped.err;
}

// A lens of another shape than the filter's: the best setting still straightens the
// board to well under a tenth of a pixel.
TEST(Calibrate, StraightensABoardBentByAPolynomialLens)
{
    Folder folder;
    const std::vector<std::string> photos =
        photographAll(folder, "board", polynomialLens(-0.2, 0.02, {width / 2.0 + 14, height / 2.0 - 9}, 540));
    const ToolRun run = runTool(concat({"calibrate", "--compare", folder / "compare.png"}, photos));
    ASSERT_EQ(run.status, 0) << run.err;
    const Reported r = parse(run.out);
    EXPECT_GT(r.strength, 0) << run.out;  // barrel
    EXPECT_GT(r.beforeMean, 0.3) << run.out;
    EXPECT_LT(r.afterMean, 0.06) << run.out;

    // The comparison: the first photo before and after, side by side with a label strip,
    // the rows drawn in red and the columns in blue.
    const Image compare = readImage(folder / "compare.png");
    ASSERT_EQ(compare.format, PixelFormat::RGB24);
    EXPECT_EQ(compare.width, 2 * width + 3 * 8);
    EXPECT_GT(compare.height, height);
    size_t red = 0, blue = 0;
    for (size_t i = 0; i + 2 < compare.pixels.size(); i += 3) {
        const uint8_t* p = &compare.pixels[i];
        red += p[0] > 150 && p[1] < 90 && p[2] < 90;
        blue += p[2] > 150 && p[0] < 90;
    }
    EXPECT_GT(red, 2000u);
    EXPECT_GT(blue, 2000u);
}

// The Lens Profile filter's K1, K2 and centre from boards bent by its own model (Focal at
// the half diagonal: 400 px on 640 x 480), barrel and pincushion, the centre off the
// middle: the tool finds the lens and its output is straight.
TEST(Calibrate, ProfileFindsTheLensThatBentTheBoards)
{
    struct Case {
        const char* name;
        double k1, k2, dx, dy;
    } cases[] = {
        {"barrel", -0.12, 0.02, 14, -9},
        {"pincushion", 0.1, 0.0, -6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const Point2 centre{(width - 1) / 2.0 + c.dx, (height - 1) / 2.0 + c.dy};
        const std::vector<std::string> photos =
            photographAll(folder, "board", polynomialLens(c.k1, c.k2, centre, 400));
        const ToolRun run = runTool(concat({"calibrate", "--filter", "profile", "--save-state", folder / "state.txt",
                                            "--json", folder / "calibration.json"},
                                           photos));
        ASSERT_EQ(run.status, 0) << run.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(K1=(\S+) K2=(\S+))"))) << run.out;
        const double k1 = std::stod(m[1]), k2 = std::stod(m[2]);
        EXPECT_NEAR(k1, c.k1, 0.01) << run.out;
        EXPECT_NEAR(k2, c.k2, 0.02) << run.out;
        double x = 0, y = 0;
        if (std::regex_search(run.out, m, std::regex(R"(XOffset=(\S+))"))) x = std::stod(m[1]);
        if (std::regex_search(run.out, m, std::regex(R"(YOffset=(\S+))"))) y = std::stod(m[1]);
        EXPECT_NEAR(x * width, c.dx, 3) << run.out;
        EXPECT_NEAR(y * height, c.dy, 3) << run.out;
        const Reported r = parseFigures(run.out);
        std::printf("%s: found K1 %.5f K2 %.5f centre shift (%.2f, %.2f) px; true %.5f %.5f (%.0f, %.0f); mean before %.3f "
                    "px, after %.3f px\n",
                    c.name, k1, k2, x * width, y * height, c.k1, c.k2, c.dx, c.dy, r.beforeMean, r.afterMean);
        EXPECT_GT(r.beforeMean, 0.3) << run.out;
        EXPECT_LT(r.afterMean, 0.06) << run.out;
        EXPECT_NE(readFile(folder / "state.txt").find("K1"), std::string::npos);
        const std::string json = readFile(folder / "calibration.json");
        EXPECT_NE(json.find("\"profile\": {\n    \"filter\": \"profile\""), std::string::npos) << json;
    }
    EXPECT_EQ(runTool({"calibrate", "--filter", "profile", "--flat-field", "x.png"}).status, 2);
}

// Photos without the board are named and skipped; with none left, or a board of
// another size than asked, the tool fails with a message and writes nothing.
TEST(Calibrate, PhotosWithoutTheBoard)
{
    Folder folder;
    const std::vector<std::string> photos = photographAll(folder, "board", filtersOwnInverse(30, 0, 0));
    Image wall;
    wall.format = PixelFormat::RGB24;
    wall.width = width;
    wall.height = height;
    wall.pixels.assign(size_t(width) * size_t(height) * 3, 0);
    for (size_t i = 0; i < wall.pixels.size(); ++i) wall.pixels[i] = uint8_t((i / 3 % 640) / 5 + (i / 1920) / 4);
    savePng(folder / "wall.png", wall);

    ToolRun run = runTool({"calibrate", folder / "wall.png", photos[0], photos[1]});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(folder / "wall.png" + ": no chessboard of 9x6 inner corners found; skipped"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("from 2 photos of a 9x6 chessboard"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "passing progress off a terminal:\n" << run.err;

    const auto before = folder.names();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{folder / "wall.png"}, 1, "no chessboard of 9x6 inner corners in the photo; --board COLSxROWS gives"},
        {{"--board", "8x6", photos[0], photos[1]}, 1, "no chessboard of 8x6 inner corners in any of the 2 photos"},
        {{"--board", "6x9", photos[0]}, 0, "from 1 photo of a 6x9 chessboard"},
        {{folder / "none.png"}, 1, "cannot read " + folder / "none.png"},
        {{}, 2, "optifix calibrate needs at least one PHOTO"},
        {{"--board", "9by6", photos[0]}, 2, "--board 9by6: write it as COLUMNSxROWS"},
        {{"--board", "2x6", photos[0]}, 2, "at least 3 each"},
        {{"--compare", folder / "c.jpg", photos[0]}, 2, "name it .png"},
    };
    for (const auto& c : cases) {
        run = runTool(concat(concat({"calibrate"}, c.args), {"--save-state", folder / "state.txt"}));
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.err;
        EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.message), std::string::npos)
            << "expected: " << c.message << "\ngot: " << run.out << run.err;
        auto expected = before;
        if (c.status == 0) expected.insert("state.txt");
        EXPECT_EQ(folder.names(), expected) << c.message;
        std::remove((folder / "state.txt").c_str());
    }
}
