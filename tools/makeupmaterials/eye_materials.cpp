// Eye and brow materials, drawn on the template face where the catalogue
// places them: eye images at {551, 539} (image-right eye) and {274, 538}
// (image-left eye), the brow mask at {550, 468}. Each shape follows the
// template's own landmarks, so it lands on the lid or brow it was drawn for.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tools/makeupmaterials/MakeupMaterials.h"

namespace makeupmaterials {

namespace {

using Pt = cv::Point2f;

// Where the eye images sit and how large they are (the two sides mirror
// each other on the 1107-pixel-wide template).
const cv::Point kRightEyeAt(551, 539), kLeftEyeAt(274, 538);
const cv::Size kEyeSize(282, 160);
const cv::Point kBrowAt(550, 468);
const cv::Size kBrowSize(260, 130);

// The template's upper lids, inner corner to outer corner, and lower lids,
// outer to inner (the landmarks the engine maps the images by).
const std::vector<Pt> kRightUpper{{617, 635}, {635, 611}, {663, 598}, {693, 602}, {719, 619}};
const std::vector<Pt> kRightLower{{719, 619}, {696, 631}, {668, 639}, {640, 639}, {617, 635}};
const std::vector<Pt> kLeftUpper{{483, 635}, {461, 611}, {429, 599}, {397, 604}, {373, 621}};
const std::vector<Pt> kLeftLower{{373, 621}, {395, 631}, {424, 641}, {455, 639}, {483, 635}};
// The image-right brow: inner upper corner, upper edge, tail, lower edge
// back, inner lower corner.
const std::vector<Pt> kRightBrow{{595, 541}, {635, 524}, {682, 519}, {727, 521}, {762, 547},
                                 {724, 546}, {683, 546}, {641, 552}, {598, 563}};

// A smooth curve through the points (Catmull-Rom, ends repeated), `per`
// samples a segment.
std::vector<Pt> smooth(const std::vector<Pt>& p, int per = 12) {
  std::vector<Pt> out;
  const int n = static_cast<int>(p.size());
  for (int i = 0; i + 1 < n; ++i) {
    const Pt p0 = p[std::max(i - 1, 0)], p1 = p[i], p2 = p[i + 1], p3 = p[std::min(i + 2, n - 1)];
    for (int k = 0; k < per; ++k) {
      const float t = static_cast<float>(k) / per, t2 = t * t, t3 = t2 * t;
      out.push_back(0.5f * ((2 * p1) + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                            (3 * p1 - p0 - 3 * p2 + p3) * t3));
    }
  }
  out.push_back(p.back());
  return out;
}

float distanceToPolyline(Pt q, const std::vector<Pt>& line) {
  float best = 1e9f;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const Pt a = line[i], d = line[i + 1] - a;
    const float len2 = d.dot(d);
    const float t = len2 > 0 ? std::clamp((q - a).dot(d) / len2, 0.0f, 1.0f) : 0.0f;
    const Pt c = a + d * t;
    best = std::min(best, std::hypot(q.x - c.x, q.y - c.y));
  }
  return best;
}

// Height of the curve at x (linear between samples), or NAN outside it.
float curveY(const std::vector<Pt>& curve, float x) {
  for (size_t i = 0; i + 1 < curve.size(); ++i) {
    const Pt a = curve[i], b = curve[i + 1];
    if ((x >= a.x && x <= b.x) || (x >= b.x && x <= a.x)) {
      const float t = b.x == a.x ? 0 : (x - a.x) / (b.x - a.x);
      return a.y + (b.y - a.y) * t;
    }
  }
  return NAN;
}

// An RGBA image of colour rgb whose alpha is alpha(template point).
template <class Alpha>
cv::Mat tinted(cv::Point at, cv::Size size, cv::Vec3b rgb, Alpha alpha) {
  cv::Mat m(size, CV_8UC4);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const float a = std::clamp(alpha(Pt(x + at.x + 0.5f, y + at.y + 0.5f)), 0.0f, 1.0f);
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(rgb[0], rgb[1], rgb[2], static_cast<uchar>(std::lround(a * 255)));
    }
  return m;
}

// Polygons in template coordinates filled anti-aliased at 4x and brought
// down to the image: a one-channel coverage mask of the cut.
cv::Mat coverage(cv::Point at, cv::Size size, const std::vector<std::vector<Pt>>& polygons,
                 const std::vector<std::pair<std::vector<Pt>, float>>& strokes = {}) {
  const int k = 4;
  cv::Mat big = cv::Mat::zeros(size.height * k, size.width * k, CV_8UC1);
  auto scaled = [&](Pt p) { return cv::Point(cvRound((p.x - at.x) * k), cvRound((p.y - at.y) * k)); };
  for (const auto& poly : polygons) {
    std::vector<cv::Point> q;
    for (Pt p : poly) q.push_back(scaled(p));
    cv::fillPoly(big, std::vector<std::vector<cv::Point>>{q}, 255, cv::LINE_AA);
  }
  for (const auto& [line, width] : strokes)
    for (size_t i = 0; i + 1 < line.size(); ++i)
      cv::line(big, scaled(line[i]), scaled(line[i + 1]), 255, std::max(1, cvRound(width * k)), cv::LINE_AA);
  cv::Mat small;
  cv::resize(big, small, size, 0, 0, cv::INTER_AREA);
  return small;
}

cv::Mat fromCoverage(const cv::Mat& cover, cv::Vec3b rgb) {
  cv::Mat m(cover.size(), CV_8UC4);
  for (int y = 0; y < cover.rows; ++y)
    for (int x = 0; x < cover.cols; ++x) m.at<cv::Vec4b>(y, x) = cv::Vec4b(rgb[0], rgb[1], rgb[2], cover.at<uchar>(y, x));
  return m;
}

struct Eye {
  cv::Point at;
  const std::vector<Pt>& upper;
  const std::vector<Pt>& lower;
  float outward;  // +1 when the outer corner lies right of the inner one
};
const Eye kRightEye{kRightEyeAt, kRightUpper, kRightLower, +1};
const Eye kLeftEye{kLeftEyeAt, kLeftUpper, kLeftLower, -1};

// An eye line: a band on the upper lid growing from `inner` to `outer`
// pixels, ending in a wing (dx outward, dy up) at the outer corner.
struct LineStyle {
  float inner, outer;
  float wingOut, wingUp;
  float lowerOuter;  // a thin line under the outer part of the lower lid, 0 for none
};

cv::Mat eyeLine(const Eye& eye, const LineStyle& s) {
  const std::vector<Pt> lid = smooth(eye.upper);
  std::vector<Pt> band(lid.begin(), lid.end());
  for (size_t i = lid.size(); i-- > 0;) {
    const float t = static_cast<float>(i) / (lid.size() - 1);
    band.push_back(lid[i] - Pt(0, s.inner + (s.outer - s.inner) * t * t));
  }
  const Pt corner = eye.upper.back();
  const Pt tip = corner + Pt(eye.outward * s.wingOut, -s.wingUp);
  const std::vector<Pt> wing{corner + Pt(-eye.outward * 8, -s.outer), tip, corner + Pt(-eye.outward * 4, 0.5f)};
  std::vector<std::pair<std::vector<Pt>, float>> strokes;
  if (s.lowerOuter > 0) {
    const std::vector<Pt> low = smooth(eye.lower);
    strokes.push_back({std::vector<Pt>(low.begin(), low.begin() + low.size() / 3), s.lowerOuter});
  }
  return fromCoverage(coverage(eye.at, kEyeSize, {band, wing}, strokes), cv::Vec3b(22, 16, 18));
}

// Eye shadow for the multiply blend: a tint over the lid, strongest on the
// lid line and fading toward the brow, reaching past the outer corner; the
// eye itself is left clear. `deep` darkens the outer third in a second tone.
cv::Mat eyeShadow(const Eye& eye, cv::Vec3b tint, float height, cv::Vec3b deep = cv::Vec3b(0, 0, 0)) {
  const std::vector<Pt> lid = smooth(eye.upper), low = smooth(eye.lower);
  const Pt inner = eye.upper.front(), outer = eye.upper.back();
  const float span = std::abs(outer.x - inner.x);
  const bool twoTone = deep != cv::Vec3b(0, 0, 0);
  cv::Mat m(kEyeSize, CV_8UC4);
  for (int y = 0; y < kEyeSize.height; ++y)
    for (int x = 0; x < kEyeSize.width; ++x) {
      const Pt q(x + eye.at.x + 0.5f, y + eye.at.y + 0.5f);
      const float along = (q.x - inner.x) * eye.outward / span;  // 0 inner corner .. 1 outer corner
      const float top = curveY(lid, q.x), bottom = curveY(low, q.x);
      const bool inEye = !std::isnan(top) && !std::isnan(bottom) && q.y > top && q.y < bottom;
      float a = 0;
      if (!inEye && along > -0.15f && along < 1.35f) {
        const float d = distanceToPolyline(q, lid);
        const float h = height * (0.7f + 0.5f * std::clamp(along, 0.0f, 1.0f));
        const bool above = std::isnan(top) ? q.y < outer.y : q.y <= top;
        // Above the lid the tint rises toward the brow; below the lower lid
        // only a trace at the outer end.
        a = above ? std::exp(-(d / h) * (d / h)) : 0.35f * std::exp(-(d / 6) * (d / 6)) * std::clamp(along, 0.0f, 1.0f);
        a *= std::clamp((along + 0.15f) / 0.3f, 0.0f, 1.0f) * std::clamp((1.35f - along) / 0.35f, 0.0f, 1.0f);
      }
      cv::Vec3b c = tint;
      if (twoTone) {
        const float w = std::clamp((along - 0.5f) / 0.4f, 0.0f, 1.0f);
        for (int k = 0; k < 3; ++k) c[k] = static_cast<uchar>(std::lround(tint[k] * (1 - w) + deep[k] * w));
      }
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(c[0], c[1], c[2], static_cast<uchar>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255)));
    }
  return m;
}

// Lashes: curved hairs from the upper lid, longer toward the outer corner.
cv::Mat eyeLashes(const Eye& eye) {
  const std::vector<Pt> lid = smooth(eye.upper, 4);
  std::vector<std::pair<std::vector<Pt>, float>> hairs;
  for (size_t i = 2; i + 1 < lid.size(); ++i) {
    const float t = static_cast<float>(i) / (lid.size() - 1);
    const Pt d = lid[i + 1] - lid[i - 1];
    Pt n(d.y, -d.x);  // away from the eye
    n *= 1.0f / std::hypot(n.x, n.y);
    if (n.y > 0) n = -n;
    const float len = 6 + 8 * t;
    const Pt out = n + Pt(eye.outward * 0.5f * t, 0);
    const Pt root = lid[i], mid = root + out * (len * 0.5f), tip = root + out * len + Pt(eye.outward * 3 * t, -2);
    hairs.push_back({{root, mid, tip}, 0.7f});
  }
  return fromCoverage(coverage(eye.at, kEyeSize, {}, hairs), cv::Vec3b(12, 10, 12));
}

// The image-right brow as a mask in the red channel (the engine paints the
// caller's colour through it): the brow's outline, soft at its edges, with
// hair strokes rising toward the tail.
cv::Mat browMask() {
  std::vector<Pt> upper(kRightBrow.begin(), kRightBrow.begin() + 5), lower(kRightBrow.begin() + 4, kRightBrow.end());
  std::vector<Pt> outline = smooth(upper);
  const std::vector<Pt> back = smooth(lower);
  outline.insert(outline.end(), back.begin() + 1, back.end());
  std::vector<std::pair<std::vector<Pt>, float>> hairs;
  for (float x = 598; x < 758; x += 4.5f) {
    const float t = (x - 598) / 160;
    const Pt root(x, 552 - 8 * t + 4 * std::sin(x));
    hairs.push_back({{root, root + Pt(9 + 5 * t, -10 + 6 * t)}, 1.1f});
  }
  cv::Mat body = coverage(kBrowAt, kBrowSize, {outline}), strands = coverage(kBrowAt, kBrowSize, {}, hairs);
  cv::GaussianBlur(body, body, cv::Size(0, 0), 2.5);
  cv::Mat m(kBrowSize, CV_8UC4);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) {
      const float b = body.at<uchar>(y, x) / 255.0f, s = strands.at<uchar>(y, x) / 255.0f;
      const uchar v = static_cast<uchar>(std::lround(255 * b * (0.72f + 0.28f * s)));
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(v, v, v, 255);
    }
  return m;
}

// A coloured lens: an iris ring inside a margin of `margin` pixels, a dark
// limbal rim, radial streaks, and a clear pupil.
cv::Mat lens(int size, int margin, cv::Vec3b inner, cv::Vec3b outer) {
  const float c = size / 2.0f, R = c - margin, pupil = R * 0.3f;
  cv::Mat m(size, size, CV_8UC4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float dx = x + 0.5f - c, dy = y + 0.5f - c, r = std::hypot(dx, dy), t = std::clamp(r / R, 0.0f, 1.0f);
      const float streak = 0.85f + 0.15f * std::sin(std::atan2(dy, dx) * 23);
      const float rim = t > 0.86f ? 0.55f : 1.0f;
      cv::Vec4b p;
      for (int k = 0; k < 3; ++k)
        p[k] = static_cast<uchar>(std::clamp((inner[k] * (1 - t) + outer[k] * t) * streak * rim, 0.0f, 255.0f));
      const float a = std::clamp(R - r + 0.5f, 0.0f, 1.0f) * std::clamp((r - pupil) / 3.0f, 0.0f, 1.0f);
      p[3] = static_cast<uchar>(std::lround(a * 235));
      m.at<cv::Vec4b>(y, x) = p;
    }
  return m;
}

// A soft round decoration for the 3D steps, centred in its image.
cv::Mat softBlob(cv::Size size, cv::Vec3b rgb) {
  const cv::Point at(0, 0);
  const Pt c(size.width / 2.0f, size.height / 2.0f);
  return tinted(at, size, rgb, [&](Pt q) {
    const float dx = (q.x - c.x) / c.x, dy = (q.y - c.y) / c.y;
    return std::exp(-3 * (dx * dx + dy * dy));
  });
}

const LineStyle kDeer{1.5f, 3.5f, 16, -6, 1.2f};   // soft, the tail drooping
const LineStyle kLine10{1.2f, 3.0f, 30, 14, 0};    // thin with a long lifted wing
const LineStyle kLine08{2.5f, 6.0f, 14, 6, 0};     // bold with a short wing

}  // namespace

std::vector<Material> eyeMaterials() {
  return {
      {"eyebrow_mask.pnga", browMask},
      {"line_deer_r.pnga", [] { return eyeLine(kRightEye, kDeer); }},
      {"line_deer_l.pnga", [] { return eyeLine(kLeftEye, kDeer); }},
      {"line_10_r.pnga", [] { return eyeLine(kRightEye, kLine10); }},
      {"line_10_l.pnga", [] { return eyeLine(kLeftEye, kLine10); }},
      {"line_08_r.pnga", [] { return eyeLine(kRightEye, kLine08); }},
      {"line_08_l.pnga", [] { return eyeLine(kLeftEye, kLine08); }},
      {"yanying_07_r.pnga", [] { return eyeShadow(kRightEye, cv::Vec3b(172, 96, 92), 24); }},
      {"yanying_07_l.pnga", [] { return eyeShadow(kLeftEye, cv::Vec3b(172, 96, 92), 24); }},
      {"yanying_02_r.pnga", [] { return eyeShadow(kRightEye, cv::Vec3b(230, 140, 90), 30); }},
      {"yanying_02_l.pnga", [] { return eyeShadow(kLeftEye, cv::Vec3b(230, 140, 90), 30); }},
      {"yanying_13_r.pnga", [] { return eyeShadow(kRightEye, cv::Vec3b(180, 140, 190), 26, cv::Vec3b(100, 60, 115)); }},
      {"yanying_13_l.pnga", [] { return eyeShadow(kLeftEye, cv::Vec3b(180, 140, 190), 26, cv::Vec3b(100, 60, 115)); }},
      {"eyelash_0710_01_r.pnga", [] { return eyeLashes(kRightEye); }},
      {"eyelash_0710_01_l.pnga", [] { return eyeLashes(kLeftEye); }},
      {"eyepup_17.pnga", [] { return lens(200, 12, cv::Vec3b(150, 190, 215), cv::Vec3b(40, 80, 140)); }},
      {"eyeshadow_3d.pnga", [] { return softBlob(cv::Size(300, 180), cv::Vec3b(190, 120, 150)); }},
      {"blush_3d.pnga", [] { return softBlob(cv::Size(400, 300), cv::Vec3b(240, 120, 130)); }},
  };
}

}  // namespace makeupmaterials
