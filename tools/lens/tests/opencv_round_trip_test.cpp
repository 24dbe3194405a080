// An OpenCV calibration made here with cv::calibrateCamera, from chessboards rendered
// through a lens of known distortion and found again by the tool's board finder,
// written with cv::FileStorage and brought to our filter with optifix fit: the
// photographs corrected by optifix apply at that setting show straight boards again.
// Beside it, the reader's undistortion against OpenCV's own maps, and the OpenCV and
// FFmpeg equivalents fit --json gives, used in OpenCV and in a real ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "tool_run.h"
#include "tools/chessboard.h"
#include "tools/images.h"
#include "tools/lens/lens_fit.h"
#include "tools/lens/lens_report.h"
#include "tools/lens/opencv_file.h"
#include "tools/lens/plugin_measure.h"

using namespace optifix::tool;
using namespace optifix::tool::lens;
using namespace optifix::tool::testing;

namespace {

constexpr int32_t width = 640, height = 480;
constexpr int32_t columns = 9, rows = 6;  // inner corners of a board of 10 x 7 squares

const cv::Matx33d trueCamera(520, 0, 324, 0, 520, 236, 0, 0, 1);
const std::vector<double> trueDistortion{-0.30, 0.11, 0, 0, -0.02};

// A board 14 units away, turned by `rotation`, its first inner corner at `shift`.
struct Pose {
    cv::Vec3d rotation, shift;
};

// The photograph of the board at `pose` through the camera: every pixel's ray (OpenCV
// undoes the distortion) meets the board's plane in a square of the checker, sampled
// 3 x 3 times per pixel.
Image renderBoard(const Pose& pose)
{
    cv::Matx33d r;
    cv::Rodrigues(pose.rotation, r);
    const cv::Vec3d normal(r(0, 2), r(1, 2), r(2, 2));
    std::vector<cv::Point2f> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) pixels.emplace_back(x + (sx - 1) / 3.0f, y + (sy - 1) / 3.0f);
    std::vector<cv::Point2f> rays;
    cv::undistortPoints(pixels, rays, trueCamera, trueDistortion);
    Image image;
    image.format = PixelFormat::Y800;
    image.width = width, image.height = height;
    image.pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        double sum = 0;
        for (size_t k = 0; k < 9; ++k) {
            const cv::Vec3d d(rays[9 * i + k].x, rays[9 * i + k].y, 1);
            const double along = normal.dot(pose.shift) / normal.dot(d);
            const cv::Vec3d onBoard = r.t() * (along * d - pose.shift);
            const double u = onBoard[0] + 1, v = onBoard[1] + 1;  // in squares from the board's edge
            double value = 200;                                   // the ground
            if (u >= -0.6 && v >= -0.6 && u < columns + 1.6 && v < rows + 1.6) value = 235;  // its white margin
            if (u >= 0 && v >= 0 && u < columns + 1 && v < rows + 1)
                value = (int(std::floor(u)) + int(std::floor(v))) % 2 ? 235 : 25;
            sum += value;
        }
        image.pixels[i] = uint8_t(std::lround(sum / 9));
    }
    return image;
}

std::vector<Pose> poses()
{
    return {{{0.1, -0.1, 0}, {-4, -2.5, 14}},   {{-0.2, 0.15, 0.05}, {-5.5, -4.2, 15}},
            {{0.2, 0.2, -0.05}, {-2, -0.5, 13}}, {{-0.1, -0.25, 0.1}, {-6.5, -1, 15}},
            {{0.25, -0.1, 0}, {-3, -5, 15}},     {{0, 0.3, 0}, {-4.5, -3, 12}},
            {{-0.3, 0, 0.08}, {-1.5, -2, 14}},   {{0.05, 0.05, 0.3}, {-5, -3.5, 16}}};
}

Straightness boardsStraightness(const std::vector<GreyPicture>& pictures, std::vector<BoardCorners>* found)
{
    Straightness total;
    for (const GreyPicture& picture : pictures) {
        BoardCorners corners;
        EXPECT_TRUE(findBoard(picture, columns, rows, corners));
        total.add(straightness(corners));
        if (found) found->push_back(corners);
    }
    return total;
}

// The plug-in's map at the setting of fit --json's output.
std::vector<MeasuredPoint> pluginMapOf(const std::string& json)
{
    std::smatch m;
    EXPECT_TRUE(std::regex_search(json, m, std::regex("\"Strength\": (-?\\d+), \"XOffset\": (\\S+), \"YOffset\": ([-0-9.]+)")));
    Plugin plugin(OPTIFIX_PLUGIN, "en");
    Filter filter = plugin.create(FilterKind::Distortion);
    const LensSetting setting{std::stoi(m.str(1)), std::stod(m.str(2)), std::stod(m.str(3))};
    setDistortion(filter, setting);
    int resolution;
    size_t outside;
    return measureSources(filter, setting, width, height, frameGrid(width, height), resolution, outside);
}

void writeCalibration(const std::string& path, const cv::Mat& camera, const cv::Mat& distortion)
{
    cv::FileStorage fs(path, cv::FileStorage::WRITE);
    fs << "image_width" << width << "image_height" << height << "camera_matrix" << camera
       << "distortion_coefficients" << distortion;
}

TEST(OpenCvRoundTrip, CalibratedBoardsAreStraightAfterTheFittedSetting)
{
    Folder folder;
    std::vector<GreyPicture> photos;
    std::vector<std::string> names;
    for (const Pose& pose : poses()) {
        const Image image = renderBoard(pose);
        names.push_back(folder / ("board" + std::to_string(names.size()) + ".png"));
        savePng(names.back(), image);
        photos.push_back(greyOf(image));
    }
    std::vector<BoardCorners> found;
    const Straightness before = boardsStraightness(photos, &found);
    ASSERT_EQ(found.size(), poses().size());

    // OpenCV's calibration of the photographs.
    std::vector<std::vector<cv::Point3f>> objects;
    std::vector<std::vector<cv::Point2f>> images;
    for (const BoardCorners& corners : found) {
        objects.emplace_back(), images.emplace_back();
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < columns; ++i) {
                objects.back().emplace_back(float(i), float(j), 0.0f);
                const Point& p = corners.points[size_t(j * columns + i)];
                images.back().emplace_back(float(p.x), float(p.y));
            }
    }
    cv::Mat camera, distortion;
    std::vector<cv::Mat> rvecs, tvecs;
    const double error = cv::calibrateCamera(objects, images, cv::Size(width, height), camera, distortion, rvecs, tvecs);
    EXPECT_LT(error, 0.2) << "the rendered boards are found to a fraction of a pixel";
    EXPECT_NEAR(distortion.at<double>(0), trueDistortion[0], 0.05);

    // YAML and XML give the same setting.
    writeCalibration(folder / "camera.yml", camera, distortion);
    writeCalibration(folder / "camera.xml", camera, distortion);
    const ToolRun fit = runTool({"fit", "--opencv", folder / "camera.yml", "--save-state", folder / "state.txt"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    const ToolRun xml = runTool({"fit", "--opencv", folder / "camera.xml"});
    ASSERT_EQ(xml.status, 0) << xml.err;
    std::smatch setting, xmlSetting;
    ASSERT_TRUE(std::regex_search(fit.out, setting, std::regex("Strength=(-?\\d+) XOffset=(\\S+) YOffset=(\\S+)")));
    ASSERT_TRUE(std::regex_search(xml.out, xmlSetting, std::regex("Strength=(-?\\d+) XOffset=(\\S+) YOffset=(\\S+)")));
    EXPECT_EQ(setting.str(0), xmlSetting.str(0));
    EXPECT_GT(std::stoi(setting.str(1)), 20) << fit.out;

    // The filter at that setting straightens the photographs' boards.
    std::vector<GreyPicture> corrected;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string out = folder / ("corrected" + std::to_string(i) + ".png");
        const ToolRun apply =
            runTool({"apply", "--filter", "Perspective Distortion", "--state", folder / "state.txt", names[i], out});
        ASSERT_EQ(apply.status, 0) << apply.err;
        corrected.push_back(greyOf(readImage(out)));
    }
    const Straightness after = boardsStraightness(corrected, nullptr);
    std::printf("boards' corners from their lines: before mean %.3f px, largest %.3f px; after mean %.3f px, largest "
                "%.3f px\n",
                before.mean, before.largest, after.mean, after.largest);
    EXPECT_GT(before.largest, 2.0);
    EXPECT_LT(after.mean, before.mean / 5);
    EXPECT_LT(after.largest, 0.5);
}

// The reader's undistortion against OpenCV's initUndistortRectifyMap for each model the
// files hold: the same sources for every pixel.
TEST(OpenCvFile, SourcesAreOpenCvsUndistortion)
{
    Folder folder;
    struct Case {
        const char* name;
        std::vector<double> coefficients;
        bool fisheye;
    } cases[] = {
        {"four", {-0.2, 0.05, 0.001, -0.002}, false},
        {"eight", {-0.2, 0.05, 0.001, -0.002, 0.01, 0.05, 0.01, 0.002}, false},
        {"twelve", {-0.2, 0.05, 0.001, -0.002, 0.01, 0.05, 0.01, 0.002, 0.001, -0.001, 0.002, 0.0005}, false},
        {"fisheye", {0.05, -0.01, 0.002, -0.001}, true},
    };
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << 400, 0.5, 330, 0, 410, 228, 0, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / (std::string(c.name) + ".yml");
        {
            cv::FileStorage fs(path, cv::FileStorage::WRITE);
            fs << "image_width" << width << "image_height" << height << "camera_matrix" << camera
               << "distortion_coefficients" << cv::Mat(c.coefficients, true);
            if (c.fisheye) fs << "fisheye_model" << 1;
        }
        const OpenCvCamera read = readOpenCvFile(path, false);
        EXPECT_EQ(read.fisheye, c.fisheye);
        cv::Mat mapX, mapY;
        if (c.fisheye)
            cv::fisheye::initUndistortRectifyMap(camera, cv::Mat(c.coefficients, true), cv::Mat(), camera,
                                                 cv::Size(width, height), CV_32FC1, mapX, mapY);
        else
            cv::initUndistortRectifyMap(camera, cv::Mat(c.coefficients, true), cv::Mat(), camera,
                                        cv::Size(width, height), CV_32FC1, mapX, mapY);
        double largest = 0;
        for (int32_t y = 0; y < height; y += 7)
            for (int32_t x = 0; x < width; x += 7) {
                Vec2 s;
                ASSERT_TRUE(read.source({double(x), double(y)}, s));
                largest = std::max(largest, std::hypot(s.x - mapX.at<float>(y, x), s.y - mapY.at<float>(y, x)));
            }
        EXPECT_LT(largest, 2e-3);
    }
}

TEST(OpenCvFile, BadFilesAreNamedWithWhatIsWrong)
{
    Folder folder;
    struct Case {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"missing.yml", "", "cannot be read"},
        {"nomatrix.yml", "%YAML:1.0\nimage_width: 640\n", "no camera_matrix"},
        {"six.yml",
         "%YAML:1.0\ncamera_matrix: !!opencv-matrix\n  rows: 3\n  cols: 3\n  dt: d\n  data: [500, 0, 320, 0, 500, 240, "
         "0, 0, 1]\ndistortion_coefficients: !!opencv-matrix\n  rows: 1\n  cols: 6\n  dt: d\n  data: [0, 0, 0, 0, 0, 0]\n",
         "4, 5, 8, 12 or 14"},
        {"zero.yml",
         "%YAML:1.0\ncamera_matrix: !!opencv-matrix\n  rows: 3\n  cols: 3\n  dt: d\n  data: [0, 0, 320, 0, 500, 240, 0, "
         "0, 1]\ndistortion_coefficients: !!opencv-matrix\n  rows: 1\n  cols: 4\n  dt: d\n  data: [0, 0, 0, 0]\n",
         "positive, finite focal"},
        {"garbage.yml", "%YAML:1.0\ncamera_matrix: [1, 2\n", "OpenCV cannot read it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.empty()) writeFile(folder / c.name, c.content);
        const ToolRun run = runTool({"fit", "--opencv", folder / c.name, "--save-state", folder / "state.txt"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(folder.names().count("state.txt"), 0u);
    }
    // A file without its frame size needs --size.
    writeFile(folder / "nosize.yml",
              "%YAML:1.0\ncamera_matrix: !!opencv-matrix\n  rows: 3\n  cols: 3\n  dt: d\n  data: [500, 0, 320, 0, 500, "
              "240, 0, 0, 1]\ndistortion_coefficients: !!opencv-matrix\n  rows: 1\n  cols: 4\n  dt: d\n  data: [-0.1, "
              "0, 0, 0]\n");
    EXPECT_EQ(runTool({"fit", "--opencv", folder / "nosize.yml"}).status, 1);
    EXPECT_EQ(runTool({"fit", "--opencv", folder / "nosize.yml", "--size", "640x480"}).status, 0);
    // The state is never written over the calibration it comes from, and an unwritable
    // state fails before any work.
    const std::string before = readFile(folder / "nosize.yml");
    ToolRun run = runTool({"fit", "--opencv", folder / "nosize.yml", "--size", "640x480", "--save-state", folder / "nosize.yml"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is also an input of this run"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(folder / "nosize.yml"), before);
    run = runTool({"fit", "--opencv", folder / "nosize.yml", "--size", "640x480", "--save-state", folder / "no/state.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

// fit --json on a calibration file of the true camera.
ToolRun fitJsonOfTrueCamera()
{
    Folder folder;
    writeCalibration(folder / "camera.yml", cv::Mat(trueCamera), cv::Mat(trueDistortion, true));
    return runTool({"fit", "--opencv", folder / "camera.yml", "--json", "-"});
}

// The OpenCV equivalent of a setting, as fit --json gives it, used as OpenCV's users
// use it: cv::initUndistortRectifyMap with both camera matrices takes the sources the
// plug-in's map takes, to within the residual it reports.
TEST(Equivalents, OpenCvCoefficientsReproduceThePluginsMap)
{
    const ToolRun run = fitJsonOfTrueCamera();
    ASSERT_EQ(run.status, 0) << run.err;
    auto numbers = [&](const std::string& key) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(run.out, m, std::regex("\"" + key + "\": \\[([^\\]]*)\\]"))) << key;
        std::vector<double> v;
        std::string list = m.str(1);
        for (size_t at = 0; at < list.size();) {
            size_t used = 0;
            v.push_back(std::stod(list.substr(at), &used));
            at += used;
            while (at < list.size() && (list[at] == ',' || list[at] == ' ')) ++at;
        }
        return v;
    };
    const std::vector<double> k = numbers("camera_matrix"), knew = numbers("new_camera_matrix"),
                              d = numbers("distortion_coefficients");
    ASSERT_EQ(k.size(), 9u);
    ASSERT_EQ(d.size(), 5u);
    std::smatch reported;
    ASSERT_TRUE(std::regex_search(run.out, reported,
                                  std::regex("\"opencv_pinhole\".*?\"rms_px\": ([0-9.]+), \"largest_px\": ([0-9.]+)")));

    cv::Mat mapX, mapY;
    cv::initUndistortRectifyMap(cv::Mat(3, 3, CV_64F, const_cast<double*>(k.data())), cv::Mat(d, true), cv::Mat(),
                                cv::Mat(3, 3, CV_64F, const_cast<double*>(knew.data())), cv::Size(width, height),
                                CV_32FC1, mapX, mapY);
    const std::vector<MeasuredPoint> map = pluginMapOf(run.out);
    double sum = 0;
    for (const MeasuredPoint& p : map) {
        const int x = int(p.output.x), y = int(p.output.y);
        const double e = std::hypot(mapX.at<float>(y, x) - p.source.x, mapY.at<float>(y, x) - p.source.y);
        sum += e * e;
    }
    const double rms = std::sqrt(sum / map.size());
    std::printf("OpenCV's map from the equivalent against the plug-in's: root mean square %.4f px (reported %s)\n", rms,
                reported.str(1).c_str());
    EXPECT_NEAR(rms, std::stod(reported.str(1)), 0.002);
    EXPECT_LT(rms, 0.2);
}

// What another command (calibrate --json) calls for its setting gives fit's equivalents
// of that setting: the FFmpeg ones alike, OpenCV's alike but for the camera matrix
// (fit knows the calibration's focal length, a bare setting does not).
TEST(Equivalents, OfASettingAsFitGivesThem)
{
    const ToolRun run = fitJsonOfTrueCamera();
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("\"Strength\": (-?\\d+), \"XOffset\": (\\S+), \"YOffset\": ([-0-9.]+)")));
    const LensSetting setting{std::stoi(m.str(1)), std::stod(m.str(2)), std::stod(m.str(3))};
    const std::string json = equivalentsJson(Plugin(OPTIFIX_PLUGIN, "en"), setting, width, height);
    const auto ffmpeg = [](const std::string& text) { return text.substr(text.find("\"ffmpeg_lenscorrection\"")); };
    const std::string fitted = run.out.substr(run.out.find("\"equivalents\": ") + 15);
    EXPECT_EQ(ffmpeg(json), ffmpeg(fitted.substr(0, fitted.find(",\n \"notes\""))));
    std::smatch k;
    ASSERT_TRUE(std::regex_search(json, k, std::regex("\"distortion_coefficients\": \\[([^\\]]*)\\], \"residual\": \\{\"rms_px\": ([0-9.]+)")))
        << json;
    EXPECT_LT(std::stod(k.str(2)), 0.2) << json;
}

// The FFmpeg equivalent as FFmpeg's users use it: lenscorrection with its cx, cy, k1 and
// k2 takes, at its own output scale, the sources the plug-in's map takes, to within the
// residual fit reports. FFmpeg's map is read off 16-bit ramps as the plug-in's is.
TEST(Equivalents, FfmpegCoefficientsReproduceThePluginsMap)
{
    Folder folder;  // for FFmpeg's frames
    const ToolRun run = fitJsonOfTrueCamera();
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch f;
    ASSERT_TRUE(std::regex_search(
        run.out, f,
        std::regex("\"cx\": ([-0-9.e]+), \"cy\": ([-0-9.e]+), \"k1\": ([-0-9.e]+), \"k2\": ([-0-9.e]+), "
                   "\"output_scale\": ([-0-9.e]+), \"residual\": \\{\"rms_px\": ([0-9.]+)")))
        << run.out;
    const double cx = std::stod(f.str(1)) * width, cy = std::stod(f.str(2)) * height, scale = std::stod(f.str(5));

    // FFmpeg's sources for every pixel, from ramps of 64 per pixel through its bilinear
    // interpolation; its shift of the identity (half a pixel in FFmpeg 5) taken out.
    auto ffmpegMap = [&](const std::string& options, std::vector<double>& mapX, std::vector<double>& mapY) {
        for (int axis = 0; axis < 2; ++axis) {
            std::string ramp(size_t(width) * height * 2, '\0');
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const uint16_t v = uint16_t(64 * (axis == 0 ? x : y));
                    ramp[2 * (size_t(y) * width + x)] = char(v & 0xFF);
                    ramp[2 * (size_t(y) * width + x) + 1] = char(v >> 8);
                }
            writeFile(folder / "ramp.raw", ramp);
            const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt gray16le -s 640x480 -i '" +
                                        folder / "ramp.raw" + "' -vf 'lenscorrection=" + options +
                                        ":i=bilinear' -f rawvideo -pix_fmt gray16le '" + folder / "out.raw" + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const std::string out = readFile(folder / "out.raw");
            ASSERT_EQ(out.size(), ramp.size());
            std::vector<double>& map = axis == 0 ? mapX : mapY;
            map.resize(size_t(width) * height);
            for (size_t i = 0; i < map.size(); ++i)
                map[i] = (uint8_t(out[2 * i]) | uint8_t(out[2 * i + 1]) << 8) / 64.0;
        }
    };
    std::vector<double> idX, idY, mapX, mapY;
    ffmpegMap("k1=0:k2=0", idX, idY);
    const double shiftX = idX[size_t(240) * width + 320] - 320, shiftY = idY[size_t(240) * width + 320] - 240;
    ffmpegMap("cx=" + f.str(1) + ":cy=" + f.str(2) + ":k1=" + f.str(3) + ":k2=" + f.str(4), mapX, mapY);

    double sum = 0;
    size_t n = 0;
    for (const MeasuredPoint& p : pluginMapOf(run.out)) {
        // FFmpeg's output pixel for ours, between its pixels: bilinear in its map.
        const double tx = cx + (p.output.x - cx) * scale, ty = cy + (p.output.y - cy) * scale;
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        if (x0 < 0 || y0 < 0 || x0 + 1 >= width - 1 || y0 + 1 >= height - 1) continue;
        const double fx = tx - x0, fy = ty - y0;
        auto at = [&](const std::vector<double>& map) {
            auto v = [&](int x, int y) { return map[size_t(y) * width + x]; };
            return (v(x0, y0) * (1 - fx) + v(x0 + 1, y0) * fx) * (1 - fy) + (v(x0, y0 + 1) * (1 - fx) + v(x0 + 1, y0 + 1) * fx) * fy;
        };
        const double e = std::hypot(at(mapX) - shiftX - p.source.x, at(mapY) - shiftY - p.source.y);
        sum += e * e, ++n;
    }
    const double rms = std::sqrt(sum / double(n));
    std::printf("FFmpeg lenscorrection from the equivalent against the plug-in's map: root mean square %.4f px "
                "(reported %s; FFmpeg's identity shifted by %.3f, %.3f px)\n",
                rms, f.str(6).c_str(), shiftX, shiftY);
    EXPECT_NEAR(rms, std::stod(f.str(6)), 0.03);
    EXPECT_LT(rms, 0.3);
}

}  // namespace
