// Chessboards photographed, in effect, through real lenses of the lensfun database (the
// picture rendered through lensfun's own profile of the lens) and straightened twice:
// by lensfun's correction (its lfModifier geometry, the photograph sampled bilinearly in
// double precision) and by the plug-in file's Lens Profile filter, set from the same
// profile as optifix fit --lensfun --filter profile sets it. The boards' rows and columns
// must come out of the filter within 1.1 times as far from straight as out of lensfun.
#include <gtest/gtest.h>
#include <lensfun.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "filters/profile/lens_model.h"
#include "filters/profile/profile_map.h"
#include "tools/chessboard.h"
#include "tools/lens/lensfun_profile.h"
#include "tools/profile_model.h"

namespace optifix {
namespace {

using tool::BoardCorners;
using tool::GreyPicture;
using tool::lens::LensEntry;
using tool::lens::Lensfun;
using tool::lens::LensfunCorrection;
using tool::lens::Vec2;

struct Board {
    int32_t columns, rows;  // inner corners
    double square;          // pixels of the corrected frame (lensfun's scale 1) to a square
    double turn;            // radians, about the frame's middle
};

// The board's grey level at (u, v) in squares from its first inner corner: black and
// white squares, a white margin of one square, a darker ground around it.
double boardLevel(const Board& board, double u, double v)
{
    if (u >= -1 && v >= -1 && u < board.columns && v < board.rows)
        return (int(std::floor(u)) + int(std::floor(v))) % 2 == 0 ? 30 : 220;
    if (u >= -2 && v >= -2 && u < board.columns + 1 && v < board.rows + 1) return 220;
    return 100;
}

// Where a point of the corrected frame lies on the board, in squares.
Vec2 onBoard(const Board& board, int32_t width, int32_t height, Vec2 p)
{
    const double x = p.x - (width - 1) / 2.0, y = p.y - (height - 1) / 2.0;
    const double c = std::cos(board.turn), s = std::sin(board.turn);
    return {(c * x + s * y) / board.square + (board.columns - 1) / 2.0,
            (c * y - s * x) / board.square + (board.rows - 1) / 2.0};
}

// The inner corners' places in the corrected frame.
BoardCorners trueCorners(const Board& board, int32_t width, int32_t height)
{
    BoardCorners corners;
    corners.columns = board.columns, corners.rows = board.rows;
    const double c = std::cos(board.turn), s = std::sin(board.turn);
    for (int32_t j = 0; j < board.rows; ++j)
        for (int32_t i = 0; i < board.columns; ++i) {
            const double u = (i - (board.columns - 1) / 2.0) * board.square,
                         v = (j - (board.rows - 1) / 2.0) * board.square;
            corners.points.push_back({(width - 1) / 2.0 + c * u - s * v, (height - 1) / 2.0 + s * u + c * v});
        }
    corners.found.assign(corners.points.size(), true);
    return corners;
}

// The photograph through the lens: lensfun's reverse geometry (its simulation of the
// distortion) names, for each corner of each photo pixel, the point of the corrected
// frame seen there; 4 x 4 samples a pixel, interpolated within it.
GreyPicture photograph(const LensEntry& lens, double focal, double crop, const Board& board, int32_t width,
                       int32_t height, const LensfunCorrection& correction)
{
    const lfLens* l = static_cast<const lfLens*>(lens.handle);
    lfModifier reverse(l, float(crop), width, height);
    EXPECT_TRUE(reverse.Initialize(l, LF_PF_F32, float(focal), 8.0f, 1000.0f, 1.0f, LF_RECTILINEAR,
                                   LF_MODIFY_DISTORTION, true) &
                LF_MODIFY_DISTORTION);
    const size_t across = size_t(width) + 1;
    std::vector<Vec2> corners(across * size_t(height + 1));
    double worst = 0;
    for (int32_t y = 0; y <= height; ++y)
        for (int32_t x = 0; x <= width; ++x) {
            float seen[2];
            reverse.ApplyGeometryDistortion(float(x - 0.5), float(y - 0.5), 1, 1, seen);
            const Vec2 p = onBoard(board, width, height, {seen[0], seen[1]});
            corners[size_t(y) * across + size_t(x)] = p;
            // The reverse geometry is lensfun's own Newton inversion: where the board is,
            // the correction must take the point back to the photo pixel's corner.
            if (x % 16 == 0 && y % 16 == 0 && p.x > -2 && p.y > -2 && p.x < board.columns + 1 && p.y < board.rows + 1) {
                Vec2 back;
                EXPECT_TRUE(correction.source({seen[0], seen[1]}, back));
                worst = std::max(worst, std::hypot(back.x - (x - 0.5), back.y - (y - 0.5)));
            }
        }
    EXPECT_LT(worst, 0.01) << "lensfun's reverse geometry against its correction, px";
    GreyPicture photo{width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const Vec2* c = &corners[size_t(y) * across + size_t(x)];
            const Vec2 p00 = c[0], p10 = c[1], p01 = c[across], p11 = c[across + 1];
            double sum = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double fx = (sx + 0.5) / 4, fy = (sy + 0.5) / 4;
                    sum += boardLevel(board,
                                      (1 - fy) * ((1 - fx) * p00.x + fx * p10.x) + fy * ((1 - fx) * p01.x + fx * p11.x),
                                      (1 - fy) * ((1 - fx) * p00.y + fx * p10.y) + fy * ((1 - fx) * p01.y + fx * p11.y));
                }
            photo.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::lround(sum / 16));
        }
    return photo;
}

// The photograph resampled bilinearly in double precision at the source point that
// `source` names for each output pixel; black where that lies outside.
template <class Source>
GreyPicture resampled(const GreyPicture& photo, Source source)
{
    GreyPicture out{photo.width, photo.height, std::vector<uint8_t>(photo.pixels.size())};
    const auto at = [&](int32_t x, int32_t y) { return double(photo.pixels[size_t(y) * size_t(photo.width) + size_t(x)]); };
    for (int32_t v = 0; v < photo.height; ++v)
        for (int32_t u = 0; u < photo.width; ++u) {
            Vec2 s;
            if (!source(u, v, s) || !(s.x >= 0 && s.y >= 0 && s.x <= photo.width - 1 && s.y <= photo.height - 1))
                continue;
            const int32_t x = std::min(int32_t(s.x), photo.width - 2), y = std::min(int32_t(s.y), photo.height - 2);
            const double fx = s.x - x, fy = s.y - y;
            const double level = (1 - fy) * ((1 - fx) * at(x, y) + fx * at(x + 1, y)) +
                                 fy * ((1 - fx) * at(x, y + 1) + fx * at(x + 1, y + 1));
            out.pixels[size_t(v) * size_t(photo.width) + size_t(u)] = uint8_t(std::lround(level));
        }
    return out;
}

// The corners refined in `picture` from where they should be; every one must be found.
BoardCorners refined(const GreyPicture& picture, BoardCorners corners)
{
    tool::refineCorners(picture, tool::refinementRadius(corners), corners);
    EXPECT_EQ(corners.foundCount(), corners.points.size());
    return corners;
}

// Root mean square of the distances between the same corners of two boards.
double rmsDistance(const BoardCorners& a, const BoardCorners& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.points.size(); ++i)
        sum += std::pow(a.points[i].x - b.points[i].x, 2) + std::pow(a.points[i].y - b.points[i].y, 2);
    return std::sqrt(sum / double(a.points.size()));
}

// Boards of squares of 1/16, 1/21 and 1/11 of the frame's height, over about 80 % of
// its width and 75 % of its height, turned by a little, more, and not at all: their
// edges meet the sampling grid at many phases, and the figures are taken over all three.
std::vector<Board> boardsFor(int32_t width, int32_t height)
{
    std::vector<Board> boards;
    for (const auto& [perHeight, turn] : {std::pair{1 / 16.0, 0.03}, {1 / 21.0, 0.12}, {1 / 11.0, 0.0}}) {
        const double square = height * perHeight;
        boards.push_back({int32_t(0.8 * width / square) + 1, int32_t(0.75 * height / square) + 1, square, turn});
    }
    return boards;
}

// With OPTIFIX_BOARD_FRAMES naming a folder, every photograph, the filter's state text
// and the Linux file's output are kept there (NAME.photo.raw, NAME.state.txt,
// NAME.linux.raw; frames.txt lists NAME WIDTH HEIGHT), for board_frames_check.sh to
// run the Windows files on.
void keepFrames(const std::string& name, const GreyPicture& photo, const std::string& state,
                const GreyPicture& corrected)
{
    const char* folder = std::getenv("OPTIFIX_BOARD_FRAMES");
    if (!folder) return;
    const std::string base = std::string(folder) + "/" + name;
    const auto write = [](const std::string& path, const void* bytes, size_t size) {
        std::ofstream file(path, std::ios::binary);
        file.write(static_cast<const char*>(bytes), std::streamsize(size));
        EXPECT_TRUE(file.good()) << path;
    };
    write(base + ".photo.raw", photo.pixels.data(), photo.pixels.size());
    write(base + ".state.txt", state.data(), state.size());
    write(base + ".linux.raw", corrected.pixels.data(), corrected.pixels.size());
    std::ofstream list(std::string(folder) + "/frames.txt", std::ios::app);
    list << name << ' ' << photo.width << ' ' << photo.height << '\n';
}

struct Case {
    const char* name;
    const char* maker;
    const char* model;  // lensfun's English name
    double focal, crop;  // crop 0: the profile's
    int32_t width, height;
};

// The lenses whose rendered boards our distortion filter's one parameter straightens
// least well against lensfun, and two it follows closely.
const Case cases[] = {
    {"Nikon AF-S DX VR 18-55mm II", "Nikon", "NIKKOR AF-S 18-55mm f/3.5-5.6G DX VR II", 18, 0, 1920, 1280},
    {"Canon EF-S 18-55mm IS", "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", 24, 0, 1920, 1280},
    {"Canon EF-S 18-55mm IS", "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", 18, 0, 1920, 1280},
    {"Nikon AF-P DX 18-55mm VR", "Nikon", "NIKKOR AF-P 18-55mm f/3.5-5.6G DX VR", 18, 0, 1920, 1280},
    {"Nikon AF-S 24-70mm f/2.8G", "Nikon", "Nikkor AF-S 24-70mm f/2.8G ED", 24, 0, 1920, 1280},
    {"Canon EF-S 18-55mm IS", "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", 55, 0, 1920, 1280},
    {"GoPro Hero3+ black", "GoPro", "fixed lens", 15, 5.42, 1280, 960},
};

TEST(ProfileBoards, StraightenedAsWellAsByLensfun)
{
    const Lensfun db;
    tool::Plugin plugin(OPTIFIX_PLUGIN, "en");
    std::printf("rows' and columns' corners from straight, root mean square over three boards, px; float wt: the\n"
                "filter's source points sampled with exact weights; apart: the filter's corners from lensfun's\n"
                "%-28s %5s %9s %7s %7s %7s %6s %9s %7s\n",
                "lens", "focal", "frame", "before", "lensfun", "filter", "ratio", "float wt", "apart");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LensEntry& lens = db.find(c.maker, c.model, c.crop);
        const double crop = c.crop > 0 ? c.crop : lens.cropFactor;
        const LensfunCorrection correction(lens, c.focal, 0, 1000, crop, c.width, c.height);

        // The filter as fit --lensfun --filter profile sets it: the exact mapping, kept
        // at the state text's digits, at lensfun's scale 1.
        LensfunProfile profile{};
        ASSERT_TRUE(tool::lens::distortionProfile(lens, c.focal, profile));
        LensModel model;
        ASSERT_TRUE(lensFromLensfun(profile, c.width, c.height, crop, model));
        model = tool::asStateKeepsIt(model);
        ASSERT_EQ(model.framing, Framing::scale);
        tool::Filter filter = plugin.create(tool::FilterKind::Profile);
        tool::setProfile(filter, model);
        // Its own source points, to be sampled with exact weights instead of sixteenths.
        const ProfileMap map(c.width, c.height, model);

        const std::string state = host::toUtf8(filter.saveState());

        tool::Straightness before, lensfun, ours, floatWeights;
        double apart = 0;
        int boardNumber = 0;
        for (const Board& board : boardsFor(c.width, c.height)) {
            const GreyPicture photo = photograph(lens, c.focal, crop, board, c.width, c.height, correction);
            const GreyPicture byLensfun = resampled(photo, [&](int32_t u, int32_t v, Vec2& s) {
                return correction.source({double(u), double(v)}, s);
            });
            GreyPicture byFilter{c.width, c.height, std::vector<uint8_t>(photo.pixels.size())};
            filter.process(tool::PixelFormat::Y800, c.width, c.height, photo.pixels.data(), byFilter.pixels.data());
            keepFrames(std::to_string(&c - cases) + "-" + std::to_string(boardNumber++), photo, state, byFilter);
            const GreyPicture byFloatWeights = resampled(photo, [&](int32_t u, int32_t v, Vec2& s) {
                float sx, sy;
                map.sourcePoint(u, v, sx, sy);
                s = {sx, sy};
                return true;
            });

            // The photograph's corners are where lensfun's correction takes their sources.
            const BoardCorners straight = trueCorners(board, c.width, c.height);
            BoardCorners bent = straight;
            for (tool::Point& p : bent.points) {
                Vec2 s;
                ASSERT_TRUE(correction.source({p.x, p.y}, s));
                p = {s.x, s.y};
            }
            const BoardCorners fromLensfun = refined(byLensfun, straight), fromFilter = refined(byFilter, straight);
            before.add(tool::straightness(refined(photo, bent)));
            lensfun.add(tool::straightness(fromLensfun));
            ours.add(tool::straightness(fromFilter));
            floatWeights.add(tool::straightness(refined(byFloatWeights, straight)));
            apart = std::max(apart, rmsDistance(fromFilter, fromLensfun));
        }
        const auto rms = [](const tool::Straightness& s) { return std::sqrt(s.meanSquare); };
        std::printf("%-28s %3.0fmm %4dx%-4d %7.3f %7.4f %7.4f %6.3f %9.4f %7.4f\n", c.name, c.focal, c.width,
                    c.height, rms(before), rms(lensfun), rms(ours), rms(ours) / rms(lensfun), rms(floatWeights), apart);
        EXPECT_GT(rms(before), 4 * rms(lensfun)) << "the lens bends the boards' lines";
        EXPECT_LE(rms(ours), 1.1 * rms(lensfun));
        // Straight lines do not show a shift or a scale: the corners must also be where
        // lensfun puts them.
        EXPECT_LT(apart, 0.05) << "px between the corners of the filter's and lensfun's boards";
    }
}

}  // namespace
}  // namespace optifix
