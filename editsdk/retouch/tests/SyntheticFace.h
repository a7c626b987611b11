// A drawn frontal face with its 106 landmarks, for tests that need a face
// without the face library: skin-toned oval with a mild texture, dark eyes and
// brows, red lips and nostrils, all placed at the landmarks.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace synth {

struct Face {
  cv::Mat rgba;                      // the drawn image, R G B A
  std::vector<cv::Point2f> points;   // 106 landmarks in image pixels
  cv::Rect box;                      // face rectangle
};

// Landmarks of a face centred at (cx, cy) with half sizes (hw, hh).
inline std::vector<cv::Point2f> landmarks(float cx, float cy, float hw, float hh) {
  std::vector<cv::Point2f> p(106);
  auto at = [&](int i, float u, float v) { p[i] = {cx + u * hw, cy + v * hh}; };
  for (int i = 0; i <= 32; ++i) {
    const double a = CV_PI * (1.0 - i / 32.0);
    at(i, float(std::cos(a)), float(std::sin(a)) * 0.95f - 0.05f);
  }
  for (int i = 0; i < 5; ++i) {
    const float u = -0.75f + 0.15f * i;
    at(33 + i, u, -0.47f - 0.05f * std::sin(float(CV_PI) * i / 4));
    at(42 - i, -u, -0.47f - 0.05f * std::sin(float(CV_PI) * i / 4));
  }
  for (int i = 0; i < 4; ++i) {
    at(64 + i, -0.7f + 0.18f * i, -0.39f);
    at(68 + i, 0.16f + 0.18f * i, -0.39f);
  }
  for (int i = 0; i < 4; ++i) at(43 + i, 0, -0.28f + 0.16f * i);
  for (int i = 0; i < 5; ++i) at(47 + i, -0.14f + 0.07f * i, 0.27f);
  at(78, -0.09f, -0.05f), at(80, -0.15f, 0.1f), at(82, -0.2f, 0.22f);
  at(79, 0.09f, -0.05f), at(81, 0.15f, 0.1f), at(83, 0.2f, 0.22f);
  // eyes: left 52 outer .. 55 inner, right 58 inner .. 61 outer
  at(52, -0.6f, -0.22f), at(53, -0.52f, -0.28f), at(72, -0.42f, -0.3f), at(54, -0.32f, -0.28f);
  at(55, -0.24f, -0.22f), at(56, -0.32f, -0.17f), at(73, -0.42f, -0.15f), at(57, -0.52f, -0.17f);
  at(58, 0.24f, -0.22f), at(59, 0.32f, -0.28f), at(75, 0.42f, -0.3f), at(60, 0.52f, -0.28f);
  at(61, 0.6f, -0.22f), at(62, 0.52f, -0.17f), at(76, 0.42f, -0.15f), at(63, 0.32f, -0.17f);
  at(74, -0.42f, -0.22f), at(104, -0.42f, -0.22f), at(77, 0.42f, -0.22f), at(105, 0.42f, -0.22f);
  // mouth: corners 84, 90; outer upper 85..89, outer lower 91 (right) .. 95 (left)
  at(84, -0.3f, 0.5f), at(90, 0.3f, 0.5f);
  for (int i = 0; i < 5; ++i) {
    const float u = -0.18f + 0.09f * i;
    at(85 + i, u, 0.43f - (i == 2 ? 0.01f : 0.0f));
    at(95 - i, u, 0.6f);
    at(96 + i, u * 0.85f, 0.49f);
  }
  at(103, -0.1f, 0.52f), at(102, 0, 0.53f), at(101, 0.1f, 0.52f);
  return p;
}

inline std::vector<cv::Point> pick(const std::vector<cv::Point2f>& p, std::initializer_list<int> idx) {
  std::vector<cv::Point> out;
  for (int i : idx) out.emplace_back(int(p[i].x), int(p[i].y));
  return out;
}

// width x height image; the face spans about 60 % of the width.
inline Face drawFace(int width, int height, unsigned seed = 7) {
  Face f;
  const float cx = width * 0.5f, cy = height * 0.52f, hw = width * 0.3f, hh = height * 0.36f;
  f.points = landmarks(cx, cy, hw, hh);
  f.box = cv::Rect(int(cx - hw), int(cy - hh), int(2 * hw), int(2 * hh));
  cv::Mat rgb(height, width, CV_8UC3, cv::Scalar(70, 90, 120));
  std::vector<cv::Point> oval;
  for (int i = 0; i <= 32; ++i) oval.emplace_back(int(f.points[i].x), int(f.points[i].y));
  // the forehead: an arc from the right temple over the top to the left one
  std::vector<cv::Point> top;
  cv::ellipse2Poly(cv::Point(int(cx), int(cy - 0.05f * hh)), cv::Size(int(hw), int(hh * 0.95f)), 0, 180, 360, 5, top);
  oval.insert(oval.end(), top.rbegin(), top.rend());
  cv::fillPoly(rgb, std::vector<std::vector<cv::Point>>{oval}, cv::Scalar(222, 170, 140), cv::LINE_AA);
  // a gentle skin texture, so copies from elsewhere are not all alike
  cv::Mat noise(height, width, CV_16SC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, 3);
  cv::Mat n16;
  rgb.convertTo(n16, CV_16SC3);
  n16 += noise;
  n16.convertTo(rgb, CV_8UC3);
  const auto& p = f.points;
  auto poly = [&](std::vector<cv::Point> pts, cv::Scalar c) {
    cv::fillPoly(rgb, std::vector<std::vector<cv::Point>>{pts}, c, cv::LINE_AA);
  };
  poly(pick(p, {33, 34, 35, 36, 37, 67, 66, 65, 64}), cv::Scalar(80, 55, 40));
  poly(pick(p, {38, 39, 40, 41, 42, 71, 70, 69, 68}), cv::Scalar(80, 55, 40));
  poly(pick(p, {52, 53, 72, 54, 55, 56, 73, 57}), cv::Scalar(245, 245, 240));
  poly(pick(p, {58, 59, 75, 60, 61, 62, 76, 63}), cv::Scalar(245, 245, 240));
  const int iris = std::max(2, int(hh * 0.06f));
  cv::circle(rgb, pick(p, {74})[0], iris, cv::Scalar(60, 40, 30), cv::FILLED, cv::LINE_AA);
  cv::circle(rgb, pick(p, {77})[0], iris, cv::Scalar(60, 40, 30), cv::FILLED, cv::LINE_AA);
  poly(pick(p, {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95}), cv::Scalar(190, 80, 90));
  cv::polylines(rgb, pick(p, {78, 80, 82, 47, 48, 49, 50, 51, 83, 81, 79}), false, cv::Scalar(190, 130, 105), 2, cv::LINE_AA);
  const int nostril = std::max(2, int(hw * 0.04f));
  cv::circle(rgb, pick(p, {48})[0] - cv::Point(0, nostril), nostril, cv::Scalar(120, 70, 60), cv::FILLED, cv::LINE_AA);
  cv::circle(rgb, pick(p, {50})[0] - cv::Point(0, nostril), nostril, cv::Scalar(120, 70, 60), cv::FILLED, cv::LINE_AA);
  cv::cvtColor(rgb, f.rgba, cv::COLOR_RGB2RGBA);
  return f;
}

}  // namespace synth
