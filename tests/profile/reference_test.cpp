// The Lens Profile map against the libraries whose models it represents exactly: OpenCV's
// undistortion maps (pinhole and fisheye, the output camera the source camera) and
// lensfun's lfModifier geometry from its own database, each through the mapping
// function a tool calls. Every output pixel whose reference source point lies inside the
// frame must get a source point within 0.01 px of it.
#include <gtest/gtest.h>
#include <lensfun.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/persistence.hpp>

#include "filters/profile/calibration_file.h"
#include "filters/profile/lens_model.h"
#include "filters/profile/lens_profile.h"
#include "filters/profile/profile_map.h"

namespace optifix {
namespace {

// In pixels, as a straight-line distance and not per axis: a point 0.008 off in both x and y is
// 0.0113 away and fails.
constexpr double tolerance = 0.01;

// atU and atV stay -1 until some pixel has a distance above zero, so a perfect match reports (-1,
// -1).
struct Deviation {
    double largest = 0.0;
    int32_t atU = -1, atV = -1;
    int64_t compared = 0;
};

// The largest distance between the map's source points and `reference` (x and y per
// pixel, row-major), over the pixels whose reference point is inside the frame.
template <class Reference>
Deviation compareWith(const ProfileMap& map, int32_t width, int32_t height, Reference reference)
{
    Deviation d;
    for (int32_t v = 0; v < height; ++v) {
        for (int32_t u = 0; u < width; ++u) {
            // NaN marks a point the reference did not set; the test below then skips that pixel.
            double rx = NAN, ry = NAN;
            reference(u, v, rx, ry);
            // Both ends count as inside: for a width of 640, x may be 0 ... 639. The condition is
            // written as a negation because each comparison with NaN is false, so a NaN point is
            // skipped too.
            if (!(rx >= 0.0 && rx <= width - 1.0 && ry >= 0.0 && ry <= height - 1.0)) continue;
            float sx, sy;
            map.sourcePoint(u, v, sx, sy);
            const double distance = std::hypot(sx - rx, sy - ry);
            ++d.compared;
            if (!(distance <= d.largest)) {
                d.largest = distance;
                d.atU = u;
                d.atV = v;
            }
        }
    }
    return d;
}

// The focal lengths and the centre are in pixels of a frame of this width and height.
struct OpenCvCase {
    const char* name;
    int32_t width, height;
    double fx, fy, cx, cy;
    std::vector<double> coefficients;  // pinhole: OpenCV's order; fisheye: k1 ... k4
};

// Uses EXPECT, so a case that fails is reported and the cases after it still run. A 640x480 frame
// has 307200 pixels, of which more than 153600 must have been compared.
void expectClose(const Deviation& d, int32_t width, int32_t height, const std::string& name)
{
    // Most of the frame must have been compared, or the check says little.
    EXPECT_GT(d.compared, int64_t(width) * height / 2) << name;
    EXPECT_LE(d.largest, tolerance) << name << ": largest at (" << d.atU << ", " << d.atV << ")";
    std::printf("%s: largest %.5f px over %lld pixels\n", name.c_str(), d.largest, (long long)d.compared);
}

// OpenCV's 3x3 camera matrix, row by row: the focal lengths on the diagonal, the centre in the
// last column.
cv::Mat cameraOf(const OpenCvCase& c)
{
    return (cv::Mat_<double>(3, 3) << c.fx, 0.0, c.cx, 0.0, c.fy, c.cy, 0.0, 0.0, 1.0);
}

TEST(ProfileReference, OpenCvPinhole)
{
    // OpenCV's order is k1, k2, p1, p2, k3 and then the three denominator terms, so the fifth
    // number is a radial term although it follows the tangential ones. Lists of 4, 5 and 8 numbers
    // are all covered.
    const OpenCvCase cases[] = {
        // OpenCV's sample camera (left01 ... of its calibration sample), five coefficients.
        {"sample camera", 640, 480, 536.07, 536.02, 342.37, 235.54,
         {-0.2654, -0.0467, 0.0018, -0.0003, 0.2523}},
        {"barrel with tangential terms", 1920, 1080, 1400.0, 1395.0, 975.3, 530.8,
         {-0.32, 0.14, 0.0021, -0.0013, -0.03}},
        {"pincushion, four coefficients", 1280, 720, 1100.0, 1100.0, 641.0, 357.0, {0.12, -0.05, 0.0, 0.0}},
        {"rational model", 1920, 1280, 1250.0, 1252.0, 960.0, 640.0,
         {2.1, 1.4, 0.0005, -0.0007, 0.08, 2.35, 2.0, 0.4}},
        {"portrait frame", 720, 1280, 980.0, 982.0, 352.0, 648.0, {-0.18, 0.03, 0.0, 0.0, 0.0}},
    };
    for (const OpenCvCase& c : cases) {
        LensModel lens;
        // The number of coefficients goes along because it alone tells which of the optional terms
        // the list holds.
        ASSERT_TRUE(lensFromOpenCvPinhole({c.fx, c.fy, c.cx, c.cy}, c.width, c.height, c.coefficients.data(),
                                          int32_t(c.coefficients.size()), lens))
            << c.name;
        cv::Mat mapX, mapY;
        const cv::Mat camera = cameraOf(c);
        // The empty matrix means no rotation, and the same camera is given for source and output,
        // so the reference neither zooms nor recentres. CV_32FC1 asks for x and y as two separate
        // float images, which the lambda below reads.
        cv::initUndistortRectifyMap(camera, cv::Mat(c.coefficients), cv::Mat(), camera, cv::Size(c.width, c.height),
                                    CV_32FC1, mapX, mapY);
        const ProfileMap map(c.width, c.height, lens);
        // Compared exactly, as the reference keeps the source's focal length. A magnification of
        // 0.999 would already move a point 300 px from the centre by about 0.3 px, thirty times
        // the tolerance.
        EXPECT_EQ(map.scale(), 1.0f) << c.name;
        const Deviation d = compareWith(map, c.width, c.height, [&](int32_t u, int32_t v, double& x, double& y) {
            // cv::Mat::at takes the row first, hence (v, u).
            x = mapX.at<float>(v, u);
            y = mapY.at<float>(v, u);
        });
        expectClose(d, c.width, c.height, c.name);
    }
}

TEST(ProfileReference, OpenCvFisheye)
{
    // The output is rectilinear, so its edges map well inside the source. For the action camera,
    // the left edge at the centre's height is 640.5 / 470 = 1.363 from the axis, an angle of
    // 0.938; times 470 that is about 441 px from the centre, before the four terms, instead of
    // 640.5.
    const OpenCvCase cases[] = {
        {"action camera", 1280, 960, 470.0, 468.5, 640.5, 481.2, {-0.02, 0.011, -0.006, 0.0012}},
        {"wide fisheye", 1920, 1080, 600.0, 600.0, 958.0, 541.0, {0.05, -0.01, 0.002, -0.0003}},
        {"off-centre", 640, 480, 300.0, 301.0, 310.0, 250.0, {-0.1, 0.02, 0.0, 0.0}},
    };
    for (const OpenCvCase& c : cases) {
        LensModel lens;
        // Reads exactly four coefficients, so each case above must list four.
        const double k[4] = {c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3]};
        ASSERT_TRUE(lensFromOpenCvFisheye({c.fx, c.fy, c.cx, c.cy}, c.width, c.height, k, lens)) << c.name;
        cv::Mat mapX, mapY;
        const cv::Mat camera = cameraOf(c);
        // The identity stands for no rotation, and the camera is again both source and output, as
        // in the pinhole test.
        cv::fisheye::initUndistortRectifyMap(camera, cv::Mat(c.coefficients), cv::Mat::eye(3, 3, CV_64F), camera,
                                             cv::Size(c.width, c.height), CV_32FC1, mapX, mapY);
        const ProfileMap map(c.width, c.height, lens);
        const Deviation d = compareWith(map, c.width, c.height, [&](int32_t u, int32_t v, double& x, double& y) {
            x = mapX.at<float>(v, u);
            y = mapY.at<float>(v, u);
        });
        expectClose(d, c.width, c.height, c.name);
    }
}

// Calibrations written by cv::FileStorage, as OpenCV's calibration sample writes them,
// in YAML and XML, read by the dialog's Load... reader: the same lens as the mapping of
// the same numbers, and loaded into a filter, the same parameters.
TEST(ProfileReference, OpenCvCalibrationFilesLoad)
{
    // The outer parentheses are needed: without them the commas would separate declarators instead
    // of filling the matrix.
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << 536.07, 0.0, 342.37, 0.0, 536.02, 235.54, 0.0, 0.0, 1.0);
    const std::vector<double> pinhole = {-0.2654, -0.0467, 0.0018, -0.0003, 0.2523};
    const std::vector<double> fisheye = {-0.02, 0.011, -0.006, 0.0012};
    for (const char* extension : {".yml", ".xml"}) {
        for (bool isFisheye : {false, true}) {
            const std::vector<double>& d = isFisheye ? fisheye : pinhole;
            // The extension also chooses the format, as cv::FileStorage goes by the file name when
            // writing.
            const std::string path = testing::TempDir() + "calibration" + (isFisheye ? "-fisheye" : "") + extension;
            {
                // The block ends the storage's life before the file is opened for reading; its
                // destructor finishes and closes the file.
                cv::FileStorage storage(path, cv::FileStorage::WRITE);
                storage << "image_width" << 640 << "image_height" << 480;
                // Four coefficients are also a valid pinhole list, so their number cannot tell a
                // fisheye; this key does.
                if (isFisheye) storage << "distortion_model" << "fisheye";
                storage << "camera_matrix" << camera << "distortion_coefficients" << cv::Mat(d);
            }
            // Binary mode, so that the reader gets the bytes as they are on disk, line ends
            // included.
            std::FILE* file = std::fopen(path.c_str(), "rb");
            ASSERT_NE(file, nullptr);
            std::string bytes;
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
            std::fclose(file);

            LensModel read, expected;
            ASSERT_TRUE(lensFromOpenCvFile(bytes, read)) << path;
            const CameraMatrix matrix{536.07, 536.02, 342.37, 235.54};
            if (isFisheye) {
                ASSERT_TRUE(lensFromOpenCvFisheye(matrix, 640, 480, {d[0], d[1], d[2], d[3]}, expected));
            } else {
                ASSERT_TRUE(lensFromOpenCvPinhole(matrix, 640, 480, d.data(), int32_t(d.size()), expected));
            }
            // Compares bits, without a tolerance: reading the file must give the very numbers the
            // direct mapping gives.
            EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << path;

            LensProfile filter;
            const std::string state = profileStateFromFile(bytes);
            ASSERT_FALSE(state.empty()) << path;
            // Widens character by character, which is right only for ASCII text.
            std::basic_string<WCHAR> wide(state.begin(), state.end());
            ASSERT_EQ(static_cast<IParameterCtrl&>(filter).loadState(wide.c_str()), PARAM_OK) << path;
            LensModel loaded = filter.model();
            loaded.framing = expected.framing;  // the file leaves Framing and Scale as they were
            // The parameters have passed through text here, so the text must carry enough digits
            // to bring each float back exactly; that can take nine significant digits.
            EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof loaded), 0) << path;
            // Asks the filter again, since the framing in `loaded` was overwritten above.
            EXPECT_EQ(filter.model().framing, Framing::fill);
        }
    }
}

// Lets unique_ptr destroy the database on each way out, including a failed ASSERT, which returns
// from the test.
struct DatabaseDeleter {
    void operator()(lfDatabase* db) const { lf_db_destroy(db); }
};

struct LensfunCase {
    const char* maker;
    const char* model;
    float focal;
    lfDistortionModel expected;
    int32_t width, height;
    float crop;  // of the frame; 0: the calibration's
};

TEST(ProfileReference, LensfunProfiles)
{
    std::unique_ptr<lfDatabase, DatabaseDeleter> db(lf_db_new());
    // Needs an installed lensfun database; without one the test fails rather than being skipped.
    ASSERT_EQ(db->Load(), LF_NO_ERROR);
    const LensfunCase cases[] = {
        {"Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", 18.0f, LF_DIST_MODEL_PTLENS, 1920, 1280, 0.0f},
        {"Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", 24.0f, LF_DIST_MODEL_PTLENS, 1920, 1280, 0.0f},
        {"Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", 55.0f, LF_DIST_MODEL_PTLENS, 1920, 1080, 1.5f},
        {"Nikon", "Nikon AF-S DX Zoom-Nikkor 17-55mm f/2.8G IF-ED", 17.0f, LF_DIST_MODEL_POLY3, 1920, 1280, 0.0f},
        {"Nikon", "Nikon AF-S DX Zoom-Nikkor 17-55mm f/2.8G IF-ED", 19.0f, LF_DIST_MODEL_POLY3, 1280, 1920, 1.6f},
        {"Canon", "Canon PowerShot G12 & compatibles (Standard)", 6.1f, LF_DIST_MODEL_POLY5, 1600, 1200, 0.0f},
        {"Canon", "Canon PowerShot G12 & compatibles (Standard)", 12.074f, LF_DIST_MODEL_POLY5, 1920, 1080, 0.0f},
    };
    for (const LensfunCase& c : cases) {
        const std::string name = std::string(c.model) + " at " + std::to_string(c.focal);
        // No camera is given, so the lens is looked up by maker and model alone. The list returned
        // is the caller's to free, but the lenses it points to belong to the database.
        const lfLens** found = db->FindLenses(nullptr, c.maker, c.model);
        ASSERT_NE(found, nullptr) << name;
        const lfLens* lens = found[0];
        lfLensCalibDistortion calibration;
        ASSERT_TRUE(lens->InterpolateDistortion(c.focal, calibration)) << name;
        // The terms mean different things in each model, so a database entry of another model must
        // stop the test before they are copied.
        ASSERT_EQ(calibration.Model, c.expected) << name;
        const float crop = c.crop > 0.0f ? c.crop : lens->CropFactor;

        LensfunProfile profile{};
        profile.model = c.expected == LF_DIST_MODEL_POLY3   ? LensfunModel::poly3
                        : c.expected == LF_DIST_MODEL_POLY5 ? LensfunModel::poly5
                                                            : LensfunModel::ptlens;
        // Three is the most these models use: ptlens takes three terms, poly5 two and poly3 one.
        std::copy(calibration.Terms, calibration.Terms + 3, profile.terms);
        profile.calibrationCrop = lens->CropFactor;
        profile.calibrationAspect = lens->AspectRatio;
        profile.centreX = lens->CenterX;
        profile.centreY = lens->CenterY;
        LensModel model;
        // With this framing the map takes the model's own scale instead of finding one from the
        // frame's edges, to agree with the scale of 1 given to the modifier below.
        model.framing = Framing::scale;
        ASSERT_TRUE(lensFromLensfun(profile, c.width, c.height, crop, model)) << name;

        lfModifier modifier(lens, crop, c.width, c.height);
        // Only distortion is asked for, with a rectilinear target and reverse off, so the modifier
        // gives the source point for each corrected pixel. The aperture (8) and distance (10) are
        // required arguments that do not enter into distortion.
        const int applied = modifier.Initialize(lens, LF_PF_U8, c.focal, 8.0f, 10.0f, 1.0f, LF_RECTILINEAR,
                                                LF_MODIFY_DISTORTION, false);
        // The result holds the corrections actually set up. Without this check, a modifier that
        // applies none could not be told from a map that is wrong.
        ASSERT_EQ(applied, LF_MODIFY_DISTORTION) << name;
        const ProfileMap map(c.width, c.height, model);
        // One point a call: lensfun's calls for a whole line step the coordinate by
        // repeated single-precision additions, which drift by up to 0.1 px at the far end.
        const Deviation d = compareWith(map, c.width, c.height, [&](int32_t u, int32_t v, double& x, double& y) {
            // Starts as NaN, so a point the call leaves unset is not compared; the EXPECT below
            // reports the failed call itself.
            float point[2] = {NAN, NAN};
            EXPECT_TRUE(modifier.ApplyGeometryDistortion(float(u), float(v), 1, 1, point));
            x = point[0];
            y = point[1];
        });
        // Frees the list only, after the last use of `lens` and the modifier; the lenses stay with
        // the database for the next case.
        lf_free(found);
        expectClose(d, c.width, c.height, name);
    }
}

}  // namespace
}  // namespace optifix
