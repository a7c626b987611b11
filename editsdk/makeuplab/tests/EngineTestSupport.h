// Fixtures of the makeup engine's GL tests: a current context with one
// GPURender, textures from test images, and the test photo.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpDefect.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/testing/MakeUpGL.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace makeuptest {

using kalmora::gltest::RGBAImage;
using kalmora::mutest::FImage;

// An RGBA picture of a 4-channel OpenCV image, and an image seen as one.
inline RGBAImage fromMat(const cv::Mat& m) {
  RGBAImage out(m.cols, m.rows);
  for (int y = 0; y < m.rows; ++y) std::copy(m.ptr<uchar>(y), m.ptr<uchar>(y) + m.cols * 4, out.at(0, y));
  return out;
}
inline cv::Mat asMat(RGBAImage& image) { return cv::Mat(image.height, image.width, CV_8UC4, image.pixels.data()); }

inline std::string photoPath(const std::string& name) { return std::string(KALMORA_CACHE_DIR) + "/photos/" + name; }

// The astronaut photo (512 × 512), optionally resized.
inline RGBAImage photo(int w = 0, int h = 0) {
  RGBAImage image = kalmora::mutest::loadImage(photoPath("astronaut.png"));
  if (image.width && w && h) image = kalmora::mutest::resizeImage(image, w, h);
  return image;
}

// The 106 landmarks the face library found on a test photo, in its pixels
// (testdata/faces/<name>_106.json); empty when the file is missing.
inline std::vector<cv::Point_<float>> testFaceLandmarks(const std::string& name) {
  std::vector<cv::Point_<float>> pts;
  cv::FileStorage fs(std::string(KALMORA_TESTDATA) + "/faces/" + name + "_106.json",
                     cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
  if (!fs.isOpened()) return pts;
  for (const cv::FileNode& p : fs["points"])
    pts.emplace_back(static_cast<float>(p[0].real()), static_cast<float>(p[1].real()));
  return pts;
}

// The one-inch crop of the edit screen: the face's surroundings at 11:15
// (246 × 335 from x = 100 of the 512 photo), scaled to 1100 × 1500.
constexpr int kOneInchLeft = 100, kOneInchW = 246, kOneInchH = 335;
inline RGBAImage oneInchCrop(const RGBAImage& photo512) {
  RGBAImage crop(kOneInchW, kOneInchH);
  for (int y = 0; y < kOneInchH; ++y)
    std::copy(photo512.at(kOneInchLeft, y), photo512.at(kOneInchLeft, y) + kOneInchW * 4, crop.at(0, y));
  cv::Mat src(crop.height, crop.width, CV_8UC4, crop.pixels.data()), dst;
  cv::resize(src, dst, cv::Size(1100, 1500), 0, 0, cv::INTER_CUBIC);
  RGBAImage out(1100, 1500);
  std::copy(dst.data, dst.data + out.pixels.size(), out.pixels.data());
  return out;
}
// A point of the 512 photo in the one-inch crop.
inline cv::Point_<float> oneInchPoint(cv::Point_<float> p) {
  return cv::Point_<float>((p.x - kOneInchLeft) * 1100.0f / kOneInchW, p.y * 1500.0f / kOneInchH);
}

#ifdef KALMORA_MATERIALS_OUT
// A ".pnga" material: PNG data with straight alpha, read by content.
inline RGBAImage material(const std::string& file) {
  std::ifstream in(std::string(KALMORA_MATERIALS_OUT) + "/" + file, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RGBAImage out;
  if (bytes.empty()) return out;
  cv::Mat bgra = cv::imdecode(bytes, cv::IMREAD_UNCHANGED), rgba;
  if (bgra.empty() || bgra.channels() != 4) return out;
  cv::cvtColor(bgra, rgba, cv::COLOR_BGRA2RGBA);
  return fromMat(rgba);
}
#endif

// The test face: the 106 landmarks of the astronaut photo.
inline std::vector<cv::Point_<float>> astronautFace() { return testFaceLandmarks("astronaut"); }

// testdata/golden/<name>
inline std::string golden(const std::string& name) { return std::string(KALMORA_TESTDATA) + "/golden/" + name; }

// The astronaut and its one-inch crop, each with its landmarks; empty when
// the photo or the landmarks are missing.
struct Shot {
  std::string name;
  RGBAImage image;
  std::vector<cv::Point_<float>> points;
};
inline std::vector<Shot> astronautShots() {
  const RGBAImage full = photo();
  const std::vector<cv::Point_<float>> pts = astronautFace();
  if (!full.width || pts.size() != 106) return {};
  std::vector<cv::Point_<float>> cropPts;
  for (const auto& p : pts) cropPts.push_back(oneInchPoint(p));
  return {{"photo", full, pts}, {"crop", oneInchCrop(full), cropPts}};
}

// A well-formed 106-point face built from the template-face tables, scaled
// by s and moved by (dx, dy). Its mouth is open (the inner lips are apart).
inline std::vector<cv::Point_<float>> templateFace(float s = 0.5f, float dx = 0, float dy = 0) {
  using namespace QVMakeUpLab;
  std::vector<cv::Point_<float>> p(106);
  auto put = [&](int landmark, cv::Point_<float> t) { p[landmark] = cv::Point_<float>(t.x * s + dx, t.y * s + dy); };
  auto puti = [&](int landmark, cv::Point_<int> t) { put(landmark, cv::Point_<float>(t)); };
  const int eyeL[9] = {104, 55, 54, 72, 53, 52, 57, 73, 56}, eyeR[9] = {105, 58, 59, 75, 60, 61, 62, 76, 63};
  const int browL[9] = {37, 36, 35, 34, 33, 64, 65, 66, 67}, browR[9] = {38, 39, 40, 41, 42, 71, 70, 69, 68};
  const int lipUp[10] = {84, 85, 86, 87, 88, 89, 90, 99, 98, 97};
  const int lipDown[10] = {84, 95, 94, 93, 92, 91, 90, 101, 102, 103};
  for (int i = 0; i < 9; ++i) {
    put(eyeL[i], std_eye_left_features[i]);
    put(eyeR[i], std_eye_right_features[i]);
    puti(browL[i], std_brows_left_features[i]);
    puti(browR[i], std_brows_right_features[i]);
  }
  for (int i = 0; i < 10; ++i) {
    puti(lipUp[i], std_lips_up_features[i]);
    puti(lipDown[i], std_lips_down_features[i]);
  }
  // Open the mouth: inner lines 12 template pixels apart.
  for (int l : {97, 98, 99}) p[l].y -= 6 * s;
  for (int l : {101, 102, 103}) p[l].y += 6 * s;
  puti(96, {470, 869});
  puti(100, {633, 866});
  for (int i = 0; i < 3; ++i) {
    puti(78 + 2 * i, std_nose_left_features[i]);
    puti(79 + 2 * i, std_nose_right_features[i]);
  }
  for (int i = 0; i < 4; ++i) puti(43 + i, std_nose_middle_features[i]);
  for (int i = 0; i < 5; ++i) puti(47 + i, std_nose_down_features[i]);
  put(74, {431, 625});
  put(77, {660, 624});
  // Contour: half an ellipse from the left temple (0) round the chin (16).
  for (int i = 0; i <= 32; ++i) {
    const double a = M_PI * i / 32.0;
    put(i, cv::Point_<float>(static_cast<float>(553 - 270 * std::cos(a)), static_cast<float>(600 + 380 * std::sin(a))));
  }
  return p;
}

class EngineGLTest : public kalmora::gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    render = std::make_unique<QVMakeUpLab::GPURender>();
  }
  void TearDown() override {
    render.reset();
    GLTest::TearDown();
  }

  std::unique_ptr<QVMakeUpLab::GLTexture> texture(const RGBAImage& image) {
    auto t = std::make_unique<QVMakeUpLab::GLTexture>();
    kalmora::mutest::upload(*t, image);
    return t;
  }
  QVMakeUpLab::ShaderEntity* shader(int id) {
    return render->GetFilter()->GetShader(static_cast<QVMakeUpLab::MAKEUP_INTERNAL_SHADER>(id));
  }

  std::unique_ptr<QVMakeUpLab::GPURender> render;
};

// The painters' GL tests on the astronaut photo and its 106 landmarks;
// skipped without them.
class AstronautGLTest : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    image = photo();
    pts = astronautFace();
    if (image.width == 0 || pts.size() != 106) GTEST_SKIP() << "needs the test photo and its landmarks";
    face.FacePP106Insert(pts.data());
    W = image.width;
    H = image.height;
  }

#ifdef KALMORA_MATERIALS_OUT
  // The bundle's defect-region mask through the face's head mesh, at half
  // the image size (as the pipelines make it).
  void regionMask(QVMakeUpLab::GLTexture& mask) {
    auto region = texture(material("defect_remove_mask.png"));
    QVMakeUpLab::MakeUpDefect defect;
    defect.SetFeatuers(&face);
    defect.SetRender(render.get());
    mask.setSize(W / 2, H / 2);
    defect.RunRegionMask(W, H, &mask, region.get(), {241, 474});
  }
#endif

  RGBAImage image;
  std::vector<cv::Point_<float>> pts;
  QVMakeUpLab::FaceFeatureAdapter face;
  int W = 0, H = 0;
};

}  // namespace makeuptest
