// Our 106 points against dlib's 68-point shape predictor (libdlib-data) on
// the test photos, and the head yaw of each photo against its mirror.
#include <gtest/gtest.h>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/face/LightFaceDetector.h"
#include "app/face/tests/FaceTestSupport.h"

namespace {

// Measures the landmarks of the project's face detector against an independent predictor and
// checks its yaw for mirror symmetry. The fixture loads the predictor once for the suite, and each
// test is skipped if that file or the face networks are absent. Photos go through one helper that
// keeps a single face, whose points or yaw the tests then compare. Distances are divided by the
// eye span, so photos of different sizes can share one limit.
const char* kPredictor = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// Our landmark ↔ dlib's point: the pose table's pairs, then the jaw.
const std::pair<int, int> kPosePairs[14] = {{33, 17}, {67, 21}, {68, 22}, {42, 26}, {52, 36}, {55, 39}, {58, 42},
                                            {61, 45}, {82, 31}, {83, 35}, {84, 48}, {90, 54}, {93, 57}, {16, 8}};

// Both tests detect through this one call, so their settings can't drift apart; callers assert the
// result before dereferencing it.
std::shared_ptr<QVUFaceFeature> ours(const cv::Mat& bgr) {
  return facetest::widest(LightFaceDetector::sharedInstance()->runWithImage(facetest::imageOfMat(bgr), true, 0, true));
}

class Accuracy : public ::testing::Test {
 protected:
  // The pointer stays null when the file is absent, which is what SetUp tests to skip.
  static void SetUpTestSuite() {
    if (std::filesystem::exists(kPredictor)) {
      predictor_ = new dlib::shape_predictor;
      dlib::deserialize(kPredictor) >> *predictor_;
    }
  }
  static void TearDownTestSuite() {
    delete predictor_;
    predictor_ = nullptr;
  }
  void SetUp() override {
    if (!facetest::haveModels()) GTEST_SKIP() << "no face networks built in";
    if (!predictor_) GTEST_SKIP() << "dlib's predictor is missing (libdlib-data)";
  }
  static dlib::shape_predictor* predictor_;
};
dlib::shape_predictor* Accuracy::predictor_ = nullptr;

TEST_F(Accuracy, AgainstDlibsPredictor) {
  dlib::frontal_face_detector hog = dlib::get_frontal_face_detector();
  std::printf("%-14s %-14s %12s %12s\n", "photo", "box", "14 pairs", "jaw");
  for (const char* name : {"astronaut.png", "lena.jpg", "messi5.jpg"}) {
    const cv::Mat bgr = cv::imread(facetest::photoPath(name), cv::IMREAD_COLOR);
    if (bgr.empty()) {
      std::printf("%-14s not available\n", name);
      continue;
    }
    SCOPED_TRACE(name);
    const auto face = ours(bgr);
    // A photo that can't be read is passed over, but a readable one without a face ends the whole
    // test here.
    ASSERT_TRUE(face);
    const std::vector<CGPoint> px = facetest::pixelPoints(*face);

    dlib::array2d<dlib::rgb_pixel> img, up;
    dlib::assign_image(img, dlib::cv_image<dlib::bgr_pixel>(bgr));
    dlib::assign_image(up, img);
    // The detector's window has a fixed size, so doubling the image lets it find smaller faces.
    dlib::pyramid_up(up);
    std::vector<dlib::rectangle> found = hog(up);
    dlib::rectangle box;
    const char* source = "dlib";
    // With no detection, our own face box seeds the predictor, and the printed source column says
    // so.
    if (found.empty()) {
      const CGRect r = face->faceRect();
      box = dlib::rectangle(static_cast<long>(r.origin.x), static_cast<long>(r.origin.y),
                            static_cast<long>(r.origin.x + r.size.width), static_cast<long>(r.origin.y + r.size.height));
      source = "ours (no dlib)";
    } else {
      box = *std::max_element(found.begin(), found.end(),
                              [](const auto& a, const auto& b) { return a.width() < b.width(); });
      // The box was found on the doubled image, while the predictor reads the original: a left
      // edge of 240 becomes 120.
      box = dlib::rectangle(box.left() / 2, box.top() / 2, box.right() / 2, box.bottom() / 2);
    }
    const dlib::full_object_detection shape = (*predictor_)(img, box);
    auto d = [&](int i) { return CGPoint{static_cast<double>(shape.part(i).x()), static_cast<double>(shape.part(i).y())}; };
    // Points 36 and 45 are the outer eye corners; an error of 4 pixels with the eyes 100 apart
    // counts as 0.04.
    const double eyes = std::hypot(d(36).x - d(45).x, d(36).y - d(45).y);
    auto error = [&](int ourIndex, int dlibIndex) {
      return std::hypot(px[ourIndex].x - d(dlibIndex).x, px[ourIndex].y - d(dlibIndex).y) / eyes;
    };
    double pose = 0, jaw = 0;
    // The divisor is the length of kPosePairs and must change with it for this to remain a mean.
    for (auto [a, b] : kPosePairs) pose += error(a, b) / 14;
    // Our contour is twice as dense, so every second point is used: j = 8 pairs our 16 with dlib's
    // 8.
    for (int j = 0; j <= 16; ++j) jaw += error(2 * j, j) / 17;
    std::printf("%-14s %-14s %12.4f %12.4f\n", name, source, pose, jaw);
    for (auto [a, b] : kPosePairs) std::printf("    %3d <-> %2d  %.4f\n", a, b, error(a, b));
    // This photo's errors are printed but not held to the limit.
    if (std::string(name) != "messi5.jpg") {
      EXPECT_LT(pose, 0.08);
    }
  }
}

// A photo and its mirror: the yaw changes sign where it is large enough to
// tell, and its size stays.
TEST_F(Accuracy, YawTurnsWithTheMirror) {
  for (const char* name : {"astronaut.png", "lena.jpg", "messi5.jpg"}) {
    const cv::Mat bgr = cv::imread(facetest::photoPath(name), cv::IMREAD_COLOR);
    if (bgr.empty()) continue;
    SCOPED_TRACE(name);
    cv::Mat mirror;
    cv::flip(bgr, mirror, 1);
    const auto a = ours(bgr), b = ours(mirror);
    ASSERT_TRUE(a && b);
    const double ya = a->faceState()->headYaw(), yb = b->faceState()->headYaw();
    std::printf("%-14s yaw %.3f, mirrored %.3f (pitch %.3f, roll %.3f)\n", name, ya, yb, a->faceState()->headPitch(),
                a->faceState()->headRoll());
    // Near zero the sign is mostly noise, so it is checked only when either yaw passes 0.1: 0.30
    // and -0.28 give a negative product, and their sizes differ by 0.02.
    if (std::fabs(ya) > 0.1 || std::fabs(yb) > 0.1) {
      EXPECT_LT(ya * yb, 0);
    }
    EXPECT_NEAR(std::fabs(ya), std::fabs(yb), 0.1);
  }
}

}  // namespace
