#include "tools/makeupmaterials/MakeupMaterials.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/MakeUpDefect.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"

namespace makeupmaterials {

namespace {
cv::Mat drawNoseSidesFree(cv::Point2f leftTop, cv::Size size) {
  // The mesh triangles around the nose-side points 80 and 81, and the ones
  // joining the bridge to the side points: those a real face folds over
  // the cheek.
  static const int kTriangles[][3] = {
      {73, 80, 82}, {56, 73, 80}, {55, 56, 80}, {55, 78, 80}, {44, 78, 80}, {43, 44, 78}, {44, 45, 80},
      {45, 46, 80}, {46, 47, 80}, {47, 80, 82}, {76, 81, 83}, {63, 76, 81}, {58, 63, 81}, {58, 79, 81},
      {44, 79, 81}, {43, 44, 79}, {44, 45, 81}, {45, 46, 81}, {46, 51, 81}, {51, 81, 83}};
  auto at = [&](int i) {
    const cv::Point_<float> f = QVMakeUpLab::stand_face_all_features_head[i];
    return cv::Point(cvRound(f.x * QVMakeUpLab::MAKEUP_TEMPLATE_WIDTH - leftTop.x),
                     cvRound(f.y * QVMakeUpLab::MAKEUP_TEMPLATE_HEIGHT - leftTop.y));
  };
  cv::Mat nose(size, CV_32F, cv::Scalar(0));
  for (const auto& t : kTriangles) {
    std::vector<cv::Point> corners;
    for (int i : t) corners.push_back(at(i));
    cv::fillConvexPoly(nose, corners, cv::Scalar(1), cv::LINE_AA);
  }
  // A fold drags the nose triangles up to about this far over the cheek
  // (template pixels), then the ink fades in.
  constexpr int kMargin = 24;
  cv::dilate(nose, nose, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * kMargin + 1, 2 * kMargin + 1)));
  cv::GaussianBlur(nose, nose, cv::Size(), 12.0);
  // The lower bridge lies on sturdy triangles: a narrow band there, clear of
  // the points where the bridge meets the side triangles, may keep its ink
  // (a highlight down the nose).
  const cv::Point top = at(44) + (at(45) - at(44)) * 0.5;
  cv::Mat bridge(size, CV_32F, cv::Scalar(0));
  cv::line(bridge, top, at(46), cv::Scalar(1), 10, cv::LINE_AA);
  cv::GaussianBlur(bridge, bridge, cv::Size(), 5.0);
  cv::Mat free = 1.0 - nose;
  return cv::max(free, bridge);
}
}  // namespace

cv::Mat noseSidesFree(cv::Point2f leftTop, cv::Size size) {
  // The same few placements recur across the blush and contour images, and
  // the dilation is the costly step of drawing them: each is drawn once.
  static std::map<std::tuple<float, float, int, int>, cv::Mat> drawn;
  const auto key = std::make_tuple(leftTop.x, leftTop.y, size.width, size.height);
  auto it = drawn.find(key);
  if (it == drawn.end()) it = drawn.emplace(key, drawNoseSidesFree(leftTop, size)).first;
  return it->second.clone();
}

namespace {

float lum(cv::Vec3f c) { return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2]; }

cv::Vec3f clamp01(cv::Vec3f c) {
  for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k], 0.0f, 1.0f);
  return c;
}

// Lifts a channel toward white, keeping black and white in place.
float lift(float v, float exponent) { return 1.0f - std::pow(1.0f - v, exponent); }

cv::Vec3f identity(cv::Vec3f c) { return c; }

// Skin colour: brighter, a little rosier, less yellow.
cv::Vec3f skinLight(cv::Vec3f c) {
  cv::Vec3f t(lift(c[0], 1.35f), lift(c[1], 1.3f), lift(c[2], 1.4f));
  const float y = lum(t);
  t = t + (cv::Vec3f(y, y, y) - t) * 0.1f;  // calm the saturation the lift adds
  t[0] += 0.02f * (1 - c[0]);
  return clamp01(t);
}

// Teeth: yellow taken out, brightened.
cv::Vec3f toothWhite(cv::Vec3f c) {
  const float y = lum(c);
  cv::Vec3f grey(y, y, y);
  cv::Vec3f t = c + (grey - c) * 0.6f;
  t = cv::Vec3f(lift(t[0], 1.5f), lift(t[1], 1.5f), lift(t[2], 1.6f));
  return clamp01(t);
}

// Saturation of the skin chain: colours pushed away from their grey.
cv::Vec3f saturate(cv::Vec3f c) {
  const float y = lum(c);
  return clamp01(cv::Vec3f(y, y, y) + (c - cv::Vec3f(y, y, y)) * 1.25f);
}

// Dark adjust of the skin chain: shadows opened, highlights kept.
cv::Vec3f darkAdjust(cv::Vec3f c) {
  cv::Vec3f t;
  for (int k = 0; k < 3; ++k) t[k] = c[k] + 0.25f * c[k] * (1 - c[k]) * (1 - c[k]) * 2;
  return clamp01(t);
}

}  // namespace

cv::Mat lookupTable(const ColourMap& target) {
  cv::Mat t(64, 64, CV_8UC4);
  for (int tile = 0; tile < 16; ++tile)
    for (int g = 0; g < 16; ++g)
      for (int r = 0; r < 16; ++r) {
        const cv::Vec3f c = target(cv::Vec3f(r / 15.0f, g / 15.0f, tile / 15.0f));
        cv::Vec4b& p = t.at<cv::Vec4b>((tile / 4) * 16 + g, (tile % 4) * 16 + r);
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uchar>(std::lround((1.0f - c[k]) * 255.0f));
        p[3] = 255;
      }
  return t;
}

const std::vector<Material>& materials() {
  static const std::vector<Material> all = [] {
    std::vector<Material> v = {
        {"lut_identity.pnga", [] { return lookupTable(identity); }},
        {"skin_lc.pnga", [] { return lookupTable(skinLight); }},
        {"tooth_test.pnga", [] { return lookupTable(toothWhite); }},
        {"lut_saturation.pnga", [] { return lookupTable(saturate); }},
        {"lut_dark_adjust.pnga", [] { return lookupTable(darkAdjust); }},
    };
    for (auto more : {eyeMaterials, faceMaterials}) {
      std::vector<Material> m = more();
      v.insert(v.end(), m.begin(), m.end());
    }
    // The catalogue's drawings come last: they stand in for every file it
    // names that no painter draws.
    addMaterials(v, catalogueMaterials());
    return v;
  }();
  return all;
}

void addMaterials(std::vector<Material>& all, std::vector<Material> more) {
  for (Material& m : more) {
    const bool drawn = std::any_of(all.begin(), all.end(), [&](const Material& a) { return a.file == m.file; });
    if (!drawn) all.push_back(std::move(m));
  }
}

std::vector<unsigned char> encodePNG(const cv::Mat& rgba) {
  cv::Mat bgra;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  std::vector<unsigned char> bytes;
  cv::imencode(".png", bgra, bytes);
  return bytes;
}

bool writeBundle(const std::string& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (const Material& m : materials()) {
    const std::vector<unsigned char> bytes = encodePNG(m.draw());
    const std::string path = folder + "/" + m.file;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      if (error) *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace makeupmaterials
