// The two photos with landmark fixtures that the real-face tests and the
// bench share, and the spots they paint on the cheeks.
#pragma once

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace realface {

struct Photo {
  std::string name;
  cv::Mat rgba;                     // R G B A
  std::vector<cv::Point2f> points;  // 106 landmarks in image pixels
  cv::Rect box;                     // the face library's face rectangle
};

// Empty rgba when the photo or its fixture is missing.
inline Photo load(const std::string& photoDir, const std::string& testdata, const std::string& file,
                  const std::string& fixture) {
  Photo p;
  p.name = fixture;
  const std::string json = testdata + "/faces/" + fixture + "_106.json";
  const cv::Mat bgr = cv::imread(photoDir + "/" + file, cv::IMREAD_COLOR);
  if (bgr.empty() || !std::filesystem::exists(json)) return p;
  std::ifstream f(json);
  const nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
  if (j.is_discarded() || !j.contains("points") || j["points"].size() != 106) return p;
  for (const auto& q : j["points"]) p.points.emplace_back(q[0].get<float>(), q[1].get<float>());
  const auto& r = j["face_rect"];
  p.box = cv::Rect(int(r[0].get<float>()), int(r[1].get<float>()), int(r[2].get<float>()), int(r[3].get<float>()));
  cv::cvtColor(bgr, p.rgba, cv::COLOR_BGR2RGBA);
  return p;
}

// The photo as the app hands it to the retouch: cut to a portrait around
// the face (the face half as wide as the cut, its centre at 45 % of the
// height) and scaled to the spec's pixel size, as the preparation does.
inline Photo portrait(const Photo& p, int width, int height) {
  Photo out;
  out.name = p.name;
  const float cw = p.box.width * 2.0f, ch = cw * height / width;
  const float x0 = p.box.x + p.box.width / 2.0f - cw / 2, y0 = p.box.y + p.box.height / 2.0f - 0.45f * ch;
  const float s = width / cw;
  const cv::Matx23f m(s, 0, -x0 * s, 0, s, -y0 * s);
  cv::warpAffine(p.rgba, out.rgba, m, {width, height}, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
  for (const auto& q : p.points) out.points.emplace_back((q.x - x0) * s, (q.y - y0) * s);
  out.box = cv::Rect(int((p.box.x - x0) * s), int((p.box.y - y0) * s), int(p.box.width * s), int(p.box.height * s));
  return out;
}

struct Spot {
  cv::Point2f at;
  float radius;
};

// Spots of 3 to 6 px across on both cheeks: between the lower eyelid and
// the mouth corner, between the outline and the nose side, where `allowed`
// holds (the caller keeps them off the nose and mouth).
template <typename Allowed>
std::vector<Spot> cheekSpots(const std::vector<cv::Point2f>& p, int perCheek, unsigned seed, Allowed allowed) {
  std::vector<Spot> out;
  cv::RNG rng(seed);
  const float faceW = float(cv::norm(p[32] - p[0]));
  for (int side = 0; side < 2; ++side) {
    const cv::Point2f eye = side == 0 ? p[73] : p[76], corner = side == 0 ? p[84] : p[90];
    const cv::Point2f nose = side == 0 ? p[82] : p[83], edge = side == 0 ? p[5] : p[27];
    const float x0 = side == 0 ? edge.x + 0.1f * faceW : nose.x, x1 = side == 0 ? nose.x : edge.x - 0.1f * faceW;
    const float y0 = eye.y + 0.08f * faceW, y1 = corner.y;
    int placed = 0;
    for (int attempt = 0; attempt < 4000 && placed < perCheek; ++attempt) {
      const Spot s{{rng.uniform(x0, x1), rng.uniform(y0, y1)}, rng.uniform(1.5f, 3.0f)};
      if (!allowed(s.at)) continue;
      bool apart = true;
      for (const auto& o : out) apart &= cv::norm(o.at - s.at) > o.radius + s.radius + 6;
      if (apart) out.push_back(s), ++placed;
    }
  }
  return out;
}

// Dark discs: the skin around each spot darkened, with a soft rim.
inline cv::Mat paint(const cv::Mat& rgba, const std::vector<Spot>& spots, double shade = 0.55) {
  cv::Mat out = rgba.clone();
  for (const auto& s : spots) {
    const int r = int(std::ceil(s.radius)) + 1;
    for (int y = int(s.at.y) - r; y <= int(s.at.y) + r; ++y)
      for (int x = int(s.at.x) - r; x <= int(s.at.x) + r; ++x) {
        if (x < 0 || y < 0 || x >= out.cols || y >= out.rows) continue;
        const double d = cv::norm(cv::Point2f(float(x), float(y)) - s.at);
        const double cover = std::clamp(s.radius + 0.5 - d, 0.0, 1.0);
        cv::Vec4b& px = out.at<cv::Vec4b>(y, x);
        for (int c = 0; c < 3; ++c) px[c] = cv::saturate_cast<uint8_t>(px[c] * (1 - cover * (1 - shade)));
      }
  }
  return out;
}

// 255 where the colours of two RGBA images differ: the pixels a spot run
// filled.
inline cv::Mat changedMask(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  std::vector<cv::Mat> ch;
  cv::split(d, ch);
  return (ch[0] | ch[1] | ch[2]) > 0;
}

}  // namespace realface
