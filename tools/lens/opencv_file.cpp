/*
 * Reads a camera calibration stored by OpenCV, checks it, and computes where an undistorted output
 * pixel takes its source. `readOpenCvFile` settles the camera model and checks the number of
 * coefficients, which lets `source` address them by their position in OpenCV's order. `scaledTo`
 * adapts a camera to other frame sizes before `source` is used on them. It divides by the
 * calibration's size, so a camera whose file gives none needs its width and height filled in
 * first.
 */
#include "tools/lens/opencv_file.h"

#include <cmath>

#include <opencv2/core.hpp>

#include "tools/tool_error.h"

namespace optifix::tool::lens {

OpenCvCamera OpenCvCamera::scaledTo(int32_t newWidth, int32_t newHeight) const
{
    OpenCvCamera c = *this;
    const double sx = double(newWidth) / width, sy = double(newHeight) / height;
    // Skew is an amount of x per unit of y, so it scales with the width. Going from 1920 to 960
    // wide halves fx, cx and skew. The coefficients stay, since they act on coordinates already
    // divided by the focal length.
    c.fx *= sx, c.cx *= sx, c.skew *= sx;
    c.fy *= sy, c.cy *= sy;
    c.width = newWidth, c.height = newHeight;
    return c;
}

// Takes the pixel to normalised coordinates, distorts them and projects them back; with no
// tangential or prism terms the centre (cx, cy) maps to itself. Returns false only for a result
// that is not finite, such as after a zero denominator in the radial term.
bool OpenCvCamera::source(Vec2 p, Vec2& s) const
{
    // OpenCV's undistortion maps undo the skew of the output's camera matrix but project
    // the distorted point without it.
    const double y = (p.y - cy) / fy, x = (p.x - cx - skew * y) / fx;
    const double r2 = x * x + y * y;
    // Coefficients the file does not have count as 0, so with 4 or 5 of them the radial
    // denominator is 1 and the prism terms vanish.
    auto k = [&](size_t i) { return i < coefficients.size() ? coefficients[i] : 0.0; };
    double xd, yd;
    if (fisheye) {
        // `r` is the tangent of the angle from the axis: r = 1 gives theta = 0.785, and with all
        // coefficients 0 the point moves in to 0.785 of its distance.
        const double r = std::sqrt(r2), theta = std::atan(r), t2 = theta * theta;
        const double thetaD = theta * (1 + t2 * (k(0) + t2 * (k(1) + t2 * (k(2) + t2 * k(3)))));
        // At the centre the quotient would be 0 / 0; 1 is its limit.
        const double f = r > 0 ? thetaD / r : 1;
        xd = x * f, yd = y * f;
    } else {
        // OpenCV's order puts the tangential pair at 2 and 3, between the radial terms, so the
        // third radial coefficient is at 4. With k(0) = -0.1, the others 0 and r2 = 0.25, `radial`
        // is 0.975.
        const double radial = (1 + r2 * (k(0) + r2 * (k(1) + r2 * k(4)))) / (1 + r2 * (k(5) + r2 * (k(6) + r2 * k(7))));
        xd = x * radial + 2 * k(2) * x * y + k(3) * (r2 + 2 * x * x) + k(8) * r2 + k(9) * r2 * r2;
        yd = y * radial + k(2) * (r2 + 2 * y * y) + 2 * k(3) * x * y + k(10) * r2 + k(11) * r2 * r2;
    }
    s = {fx * xd + cx, fy * yd + cy};
    return std::isfinite(s.x) && std::isfinite(s.y);
}

std::string OpenCvCamera::description() const
{
    return fisheye ? "fisheye" : "pinhole, " + std::to_string(coefficients.size()) + " coefficients";
}

OpenCvCamera readOpenCvFile(const std::string& path, bool fisheye)
{
    OpenCvCamera camera;
    try {
        cv::FileStorage fs(path, cv::FileStorage::READ);
        if (!fs.isOpened()) throw ToolError(path + ": cannot be read as an OpenCV calibration (YAML or XML)");
        cv::Mat matrix, coefficients;
        // A missing node leaves its matrix empty. For the camera matrix that is an error here;
        // missing coefficients are refused by the count checks after the try block.
        fs["camera_matrix"] >> matrix;
        fs["distortion_coefficients"] >> coefficients;
        if (matrix.empty()) throw ToolError(path + ": no camera_matrix");
        if (matrix.rows != 3 || matrix.cols != 3) throw ToolError(path + ": camera_matrix is not 3 x 3");
        // `at<double>` does not convert, so a matrix stored as floats has to become CV_64F first.
        matrix.convertTo(matrix, CV_64F);
        camera.fx = matrix.at<double>(0, 0), camera.skew = matrix.at<double>(0, 1), camera.cx = matrix.at<double>(0, 2);
        camera.fy = matrix.at<double>(1, 1), camera.cy = matrix.at<double>(1, 2);
        // Written as a negated "greater than 0" so that a NaN focal length is refused too.
        if (!(camera.fx > 0 && camera.fy > 0) || !std::isfinite(camera.cx) || !std::isfinite(camera.cy) ||
            !std::isfinite(camera.skew))
            throw ToolError(path + ": camera_matrix has no positive, finite focal lengths and centre");
        if (!coefficients.empty()) {
            coefficients.convertTo(coefficients, CV_64F);
            // One channel and one row, so that coefficients stored as a row or as a column are
            // both read at (0, i).
            coefficients = coefficients.reshape(1, 1);
            for (int i = 0; i < coefficients.cols; ++i) camera.coefficients.push_back(coefficients.at<double>(0, i));
        }
        for (double c : camera.coefficients)
            if (!std::isfinite(c)) throw ToolError(path + ": distortion_coefficients holds a value that is not a number");
        int flag = 0;
        if (!fs["fisheye_model"].empty()) fs["fisheye_model"] >> flag;
        std::string model;
        if (fs["distortion_model"].isString()) fs["distortion_model"] >> model;
        // The argument can turn the fisheye model on but never off when the file asks for it.
        camera.fisheye = fisheye || flag != 0 || model == "fisheye" || model == "equidistant";
        if (!fs["image_width"].empty()) fs["image_width"] >> camera.width;
        if (!fs["image_height"].empty()) fs["image_height"] >> camera.height;
    } catch (const cv::Exception& e) {
        throw ToolError(path + ": OpenCV cannot read it: " + e.err);
    }
    // Checked only now because the permitted counts depend on the final choice of model.
    const size_t n = camera.coefficients.size();
    if (camera.fisheye && n != 4)
        throw ToolError(path + ": the fisheye model has 4 distortion coefficients, the file " + std::to_string(n));
    if (!camera.fisheye && n != 4 && n != 5 && n != 8 && n != 12 && n != 14)
        throw ToolError(path + ": the pinhole model has 4, 5, 8, 12 or 14 distortion coefficients, the file " +
                        std::to_string(n));
    // `source` has no term for these two, so they are accepted only where they have no effect.
    if (n == 14 && (camera.coefficients[12] != 0 || camera.coefficients[13] != 0))
        throw ToolError(path + ": a tilted sensor (tauX, tauY not 0) is not supported");
    // Both 0 means that the file gives no size and passes; only one of them given, such as 1920
    // and 0, is an error.
    if ((camera.width != 0 || camera.height != 0) && (camera.width <= 0 || camera.height <= 0))
        throw ToolError(path + ": image_width and image_height must be positive");
    return camera;
}

}  // namespace optifix::tool::lens
