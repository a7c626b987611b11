#include "app/face/lightface/nn/MeshLayout.h"

#include <cmath>

namespace qvlf {
namespace nn {
namespace {

using A = std::pair<int, int>;

A p(int i) { return {i, -1}; }

std::vector<std::pair<float, int>> evenly(std::initializer_list<int> landmarks, bool ends = true) {
  std::vector<std::pair<float, int>> s;
  const int n = static_cast<int>(landmarks.size());
  int k = 0;
  for (int l : landmarks) {
    const float t = ends ? (n == 1 ? 0.5f : static_cast<float>(k) / static_cast<float>(n - 1))
                         : static_cast<float>(k + 1) / static_cast<float>(n + 1);
    s.emplace_back(t, l);
    ++k;
  }
  return s;
}

std::vector<A> line(std::initializer_list<int> ids) {
  std::vector<A> a;
  for (int i : ids) a.push_back(p(i));
  return a;
}

}  // namespace

const std::vector<MeshCurve>& MeshCurves() {
  // Never destroyed: a photo's landmarks may still be placed on a worker as the process exits.
  static const auto& curves = *new std::vector<MeshCurve>([] {
    std::vector<MeshCurve> c;
    // Face contour, image left at eye height down to the chin (16) and up to
    // the image right.
    c.push_back({line({127, 234, 93, 132, 58, 172, 136, 150, 149, 176, 148, 152}),
                 evenly({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})});
    c.push_back({line({152, 377, 400, 378, 379, 365, 397, 288, 361, 323, 454, 356}),
                 evenly({16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32})});
    // Brows: upper edge outer → inner (33–37, 42–38), lower edge (64–67, 71–68).
    c.push_back({line({70, 63, 105, 66, 107}), evenly({33, 34, 35, 36, 37})});
    c.push_back({line({46, 53, 52, 65, 55}), evenly({64, 65, 66, 67})});
    c.push_back({line({300, 293, 334, 296, 336}), evenly({42, 41, 40, 39, 38})});
    c.push_back({line({276, 283, 282, 295, 285}), evenly({71, 70, 69, 68})});
    // Nose bridge, root to tip.
    c.push_back({line({168, 6, 197, 195, 5, 4}), evenly({43, 44, 45, 46})});
    // Nose bottom between the nostrils' outer ends, which are 82 and 83.
    c.push_back({line({98, 97, 2, 326, 327}), {{0.15f, 47}, {0.325f, 48}, {0.5f, 49}, {0.675f, 50}, {0.85f, 51}}});
    c.push_back({{p(196)}, {{0.f, 78}}});
    c.push_back({{p(419)}, {{0.f, 79}}});
    c.push_back({{p(129)}, {{0.f, 80}}});
    c.push_back({{p(358)}, {{0.f, 81}}});
    c.push_back({{p(98)}, {{0.f, 82}}});
    c.push_back({{p(327)}, {{0.f, 83}}});
    // Image-left eye: outer corner 52, upper lid 53 72 54, inner corner 55,
    // lower lid 57 73 56.
    c.push_back({line({33, 246, 161, 160, 159}), evenly({52, 53, 72})});
    c.push_back({line({159, 158, 157, 173, 133}), evenly({72, 54, 55})});
    c.push_back({line({33, 7, 163, 144, 145}), evenly({52, 57, 73})});
    c.push_back({line({145, 153, 154, 155, 133}), evenly({73, 56, 55})});
    // Image-right eye: inner corner 58, upper lid 59 75 60, outer corner 61,
    // lower lid 62 76 63.
    c.push_back({line({362, 398, 384, 385, 386}), evenly({58, 59, 75})});
    c.push_back({line({386, 387, 388, 466, 263}), evenly({75, 60, 61})});
    c.push_back({line({263, 249, 390, 373, 374}), evenly({61, 62, 76})});
    c.push_back({line({374, 380, 381, 382, 362}), evenly({76, 63, 58})});
    // Mouth: corners 84 and 90, outer upper 85–89, outer lower 91–95 (right
    // to left), inner corners 96 and 100, inner upper 97–99, inner lower
    // 101–103 (right to left).
    c.push_back({line({61, 185, 40, 39, 37, 0}), evenly({84, 85, 86, 87})});
    c.push_back({line({0, 267, 269, 270, 409, 291}), evenly({87, 88, 89, 90})});
    c.push_back({line({291, 375, 321, 405, 314, 17}), evenly({90, 91, 92, 93})});
    c.push_back({line({17, 84, 181, 91, 146, 61}), evenly({93, 94, 95, 84})});
    c.push_back({line({78, 191, 80, 81, 82, 13}), evenly({96, 97, 98})});
    c.push_back({line({13, 312, 311, 310, 415, 308}), evenly({98, 99, 100})});
    c.push_back({line({308, 324, 318, 402, 317, 14}), evenly({100, 101, 102})});
    c.push_back({line({14, 87, 178, 88, 95, 78}), evenly({102, 103, 96})});
    return c;
  }());
  return curves;
}

MeshPoint PointAlong(const std::vector<MeshPoint>& pts, float t) {
  if (pts.size() == 1) return pts[0];
  std::vector<float> acc{0};
  for (size_t i = 1; i < pts.size(); ++i)
    acc.push_back(acc.back() + std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y));
  const float target = t * acc.back();
  for (size_t i = 1; i < pts.size(); ++i) {
    if (target <= acc[i] || i + 1 == pts.size()) {
      const float len = acc[i] - acc[i - 1];
      const float f = len > 0 ? (target - acc[i - 1]) / len : 0.f;
      return {pts[i - 1].x + f * (pts[i].x - pts[i - 1].x), pts[i - 1].y + f * (pts[i].y - pts[i - 1].y)};
    }
  }
  return pts.back();
}

void MeshToLandmarks(const MeshPoint* mesh, const MeshPoint pupils[2], MeshPoint out[104]) {
  for (const MeshCurve& curve : MeshCurves()) {
    std::vector<MeshPoint> pts;
    for (const auto& [a, b] : curve.anchors)
      pts.push_back(b < 0 ? mesh[a] : MeshPoint{(mesh[a].x + mesh[b].x) / 2, (mesh[a].y + mesh[b].y) / 2});
    for (const auto& [t, landmark] : curve.samples) out[landmark] = PointAlong(pts, t);
  }
  out[74] = pupils[0];
  out[77] = pupils[1];
}

}  // namespace nn
}  // namespace qvlf
