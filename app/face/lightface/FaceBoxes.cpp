/*
 * Holds the arithmetic around face detection and tracking: anchor boxes, box overlap, merging of
 * duplicate detections, smoothing between frames, lasting ids and the transform that cuts out an
 * aligned face chip. Suppression, smoothing and merging all judge faces by BoxIoU, while
 * AssignFaceIds matches by distance over box and key points. Smoothing weighs key points by how
 * far and how unevenly they moved, using the two motion weight curves. The functions work on the
 * lists they are given and keep no state from frame to frame.
 */
#include "app/face/lightface/FaceBoxes.h"

#include <dlib/image_transforms/interpolation.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace qvlf {

int RotationToDegrees(uint32_t code) {
  switch (code) {
    case 1: return 270;
    case 2: return 180;
    case 3: return 90;
    default: return 0;
  }
}

// Floor rounds towards minus infinity: 100 gives 96, 31 gives 0 and -1 gives -32.
int AlignDown32(float x) { return static_cast<int>(std::floor(x / 32.f)) * 32; }

void SoftmaxInPlace(float* values, uint32_t n) {
  if (n == 0) return;
  // Subtracting the largest value keeps each exponent at 0 or below, so exp cannot overflow, and
  // the sum is at least 1, so its logarithm is defined.
  const float m = *std::max_element(values, values + n);
  float s = 0;
  for (uint32_t i = 0; i < n; ++i) s += std::exp(values[i] - m);
  const float ls = std::log(s);
  for (uint32_t i = 0; i < n; ++i) values[i] = std::exp(values[i] - m - ls);
}

void GeneratePriors(std::vector<Prior>& priors, int width, int height) {
  static const int kStrides[4] = {8, 16, 32, 64};
  // Never destroyed: a photo's faces may still be sought on a worker as the process exits.
  static const auto* kSizes = new std::vector<int>[4]{{10, 16, 24}, {32, 48}, {64, 96}, {128, 192, 256}};
  priors.clear();
  if (width <= 0 || height <= 0) return;
  const double W = width, H = height;
  for (int k = 0; k < 4; ++k) {
    const int s = kStrides[k];
    // Rounding up counts a partly covered cell at the edge. For 320 × 240 the strides give 3600,
    // 600, 160 and 60 priors, 4420 in all.
    const int rows = static_cast<int>(std::ceil(static_cast<float>(height) / static_cast<float>(s)));
    const int cols = static_cast<int>(std::ceil(static_cast<float>(width) / static_cast<float>(s)));
    // Stride, row, column, then size fixes the index of each prior, so anything that pairs values
    // with priors by index depends on this nesting. Centres and sizes are fractions of the input.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        for (int m : kSizes[k])
          priors.push_back({static_cast<float>((c + 0.5) * s / W), static_cast<float>((r + 0.5) * s / H),
                            static_cast<float>(m / W), static_cast<float>(m / H)});
  }
}

void BoxFromPoints(FaceBox& face) {
  // Starting from the first point needs no sentinel values and makes the box fit the points
  // exactly.
  face.x1 = face.x2 = face.key_points[0].x;
  face.y1 = face.y2 = face.key_points[0].y;
  for (const Landmark& k : face.key_points) {
    face.x1 = std::min(face.x1, k.x), face.x2 = std::max(face.x2, k.x);
    face.y1 = std::min(face.y1, k.y), face.y2 = std::max(face.y2, k.y);
  }
}

// Both edges count as inside, so a box from 0 to 9 is 10 wide. The added 1 assumes pixel
// coordinates; on normalised ones it would swamp the size.
float BoxArea(const FaceBox& a) { return (a.x2 + 1 - a.x1) * (a.y2 + 1 - a.y1); }

float BoxIntersection(const FaceBox& a, const FaceBox& b) {
  // Uses the same inclusive widths as BoxArea, and clamps at 0 so that two negative extents do not
  // multiply into a positive area.
  const float iw = std::max(0.f, std::min(a.x2, b.x2) - std::max(a.x1, b.x1) + 1);
  const float ih = std::max(0.f, std::min(a.y2, b.y2) - std::max(a.y1, b.y1) + 1);
  return iw * ih;
}

float BoxIoU(const FaceBox& a, const FaceBox& b) {
  const float inter = BoxIntersection(a, b);
  const float uni = BoxArea(a) + BoxArea(b) - inter;
  return uni > 0 ? inter / uni : 0.f;
}

void NonMaxSuppression(std::vector<FaceBox>& boxes, std::vector<FaceBox>& out, float threshold) {
  // Reorders the caller's list. Best first means that each cluster is led by its highest score;
  // results are appended to out, which is not cleared.
  std::sort(boxes.begin(), boxes.end(), [](const FaceBox& a, const FaceBox& b) { return a.score > b.score; });
  std::vector<bool> marked(boxes.size(), false);
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (marked[i]) continue;
    marked[i] = true;
    // Members are compared with the leader alone, so two boxes in one cluster need not overlap
    // each other enough.
    std::vector<size_t> cluster{i};
    for (size_t j = i + 1; j < boxes.size(); ++j)
      if (!marked[j] && BoxIoU(boxes[i], boxes[j]) >= threshold) {
        marked[j] = true;
        cluster.push_back(j);
      }
    float total = 0;
    // Weights are exp(score) over their sum: scores 0.9 and 0.5 weigh about 0.6 and 0.4, and the
    // blended score is about 0.74, below the leader's.
    for (size_t k : cluster) total += std::exp(boxes[k].score);
    FaceBox blended;
    for (size_t k : cluster) {
      const FaceBox& b = boxes[k];
      const float w = std::exp(b.score) / total;
      blended.x1 += w * b.x1;
      blended.y1 += w * b.y1;
      blended.x2 += w * b.x2;
      blended.y2 += w * b.y2;
      blended.score += w * b.score;
      for (int p = 0; p < 5; ++p) {
        blended.key_points[p].x += w * b.key_points[p].x;
        blended.key_points[p].y += w * b.key_points[p].y;
      }
    }
    blended.id = 0;
    out.push_back(blended);
  }
}

namespace {

float piecewise(const float* knots, const float* weights, int n, float x) {
  float w = 1.f;
  if (x < knots[n - 1]) {
    int s = 0;
    while (s + 1 < n - 1 && x >= knots[s + 1]) ++s;
    w = weights[s] + (x - knots[s]) * (weights[s + 1] - weights[s]) / (knots[s + 1] - knots[s]);
  }
  return std::clamp(w, 0.f, 1.f);
}

float length(float x, float y) { return std::sqrt(x * x + y * y); }

FaceBox blend(const FaceBox& c, const FaceBox& p) {
  FaceBox w = c;
  // A box that has barely changed keeps its previous position, which stops jitter; otherwise the
  // two are averaged.
  if (BoxIoU(c, p) > 0.92f) {
    w.x1 = p.x1, w.y1 = p.y1, w.x2 = p.x2, w.y2 = p.y2;
  } else {
    w.x1 = (c.x1 + p.x1) / 2, w.y1 = (c.y1 + p.y1) / 2, w.x2 = (c.x2 + p.x2) / 2, w.y2 = (c.y2 + p.y2) / 2;
  }
  w.score = (c.score + p.score) / 2;
  w.id = 0;
  const Landmark* k = c.key_points;
  const float G = length(k[0].x - k[2].x, k[0].y - k[2].y) + length(k[1].x - k[2].x, k[1].y - k[2].y);
  // Key points on one spot give no scale to measure motion by: follow the new face.
  if (!(G > 0)) return w;
  // G / 2 is the mean distance of key points 0 and 1 from key point 2. Dividing motion by it makes
  // the thresholds independent of how large the face is.
  const double h = 2.0 / G;
  double dx[5], dy[5], mx = 0, my = 0;
  for (int i = 0; i < 5; ++i) {
    dx[i] = (c.key_points[i].x - p.key_points[i].x) * h;
    dy[i] = (c.key_points[i].y - p.key_points[i].y) * h;
    mx += dx[i] / 5;
    my += dy[i] / 5;
  }
  double ss = 0;
  for (int i = 0; i < 5; ++i) ss += (dx[i] - mx) * (dx[i] - mx) + (dy[i] - my) * (dy[i] - my);
  // The spread is how far single points stray from the common motion: a pure shift has almost
  // none, however long it is.
  const float spread = static_cast<float>(std::sqrt(ss / 5) + 1e-7);
  const float mean = static_cast<float>(std::sqrt(mx * mx + my * my) + 1e-7);
  // W is the share of the new position. A pure shift of 0.12 or more gets a mean weight of 1 and a
  // spread weight near 0, so W is about 0.5; it takes uneven motion as well to go higher.
  const float W = std::clamp((MeanMotionWeight(mean) + SpreadMotionWeight(spread)) / 2, 0.f, 1.f);
  for (int i = 0; i < 5; ++i) {
    const float ex = c.key_points[i].x - p.key_points[i].x, ey = c.key_points[i].y - p.key_points[i].y;
    // Points that moved very little stay exactly where they were. With G at 200 the limit is half
    // a pixel.
    if (length(ex, ey) * 2 / G > 0.005f) {
      w.key_points[i].x = W * c.key_points[i].x + (1 - W) * p.key_points[i].x;
      w.key_points[i].y = W * c.key_points[i].y + (1 - W) * p.key_points[i].y;
    } else {
      w.key_points[i] = p.key_points[i];
    }
  }
  return w;
}

float face_distance(const FaceBox& a, const FaceBox& b) {
  double s = 0;
  auto add = [&s](float u, float v) { s += static_cast<double>(u - v) * static_cast<double>(u - v); };
  add(a.x1, b.x1), add(a.y1, b.y1), add(a.x2, b.x2), add(a.y2, b.y2);
  for (int i = 0; i < 5; ++i) add(a.key_points[i].x, b.key_points[i].x), add(a.key_points[i].y, b.key_points[i].y);
  return static_cast<float>(std::sqrt(s));
}

// The first face with the smallest distance among those not taken, or -1.
int nearest(const FaceBox& face, const std::vector<FaceBox>& list, const std::vector<bool>& taken) {
  int best = -1;
  float best_d = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < list.size(); ++i) {
    if (taken[i]) continue;
    const float d = face_distance(face, list[i]);
    // The test for best < 0 accepts the first free face whatever its distance, so -1 comes back
    // only when none is free. AssignFaceIds indexes with the result unchecked and depends on this.
    if (best < 0 || d < best_d) best = static_cast<int>(i), best_d = d;
  }
  return best;
}

}  // namespace

float MeanMotionWeight(float x) {
  static const float k[5] = {0, 0.02f, 0.04f, 0.08f, 0.12f}, w[5] = {0, 0.3f, 0.7f, 0.8f, 1};
  return piecewise(k, w, 5, x);
}

float SpreadMotionWeight(float x) {
  static const float k[5] = {0, 0.01f, 0.02f, 0.03f, 0.04f}, w[5] = {0, 0.3f, 0.7f, 0.8f, 1};
  return piecewise(k, w, 5, x);
}

void SmoothFaceBoxes(const std::vector<FaceBox>& previous, const std::vector<FaceBox>& current,
                     std::vector<FaceBox>& out, float threshold) {
  if (previous.empty() || current.empty()) {
    out = current;
    return;
  }
  out.clear();
  // A previous face smooths at most one current face; where two overlap it, the earlier in the
  // list gets it.
  std::vector<bool> used(previous.size(), false);
  for (const FaceBox& c : current) {
    FaceBox w = c;
    for (size_t j = 0; j < previous.size(); ++j) {
      if (used[j] || BoxIoU(c, previous[j]) < threshold) continue;
      used[j] = true;
      w = blend(c, previous[j]);
    }
    out.push_back(w);
  }
}

void MergeNewFaces(std::vector<FaceBox>& faces, const std::vector<FaceBox>& fresh, float threshold) {
  if (fresh.empty()) return;
  if (faces.empty()) {
    faces = fresh;
    return;
  }
  // Fresh faces are compared with the faces present at the start, not with those added in this
  // loop, so they must already be free of duplicates among themselves.
  const size_t n0 = faces.size();
  for (const FaceBox& q : fresh) {
    float best = FLT_MIN;
    for (size_t i = 0; i < n0; ++i) best = std::max(best, BoxIoU(q, faces[i]));
    if (best < threshold) faces.push_back(q);
  }
}

void AssignFaceIds(const std::vector<FaceBox>& previous, std::vector<FaceBox>& current) {
  const size_t n = previous.size(), m = current.size();
  // The shorter list does the choosing, so a free partner is left for each of its faces. Choices
  // are made in list order and not revised.
  if (m < n) {
    std::vector<bool> taken(n, false);
    for (FaceBox& c : current) {
      const int j = nearest(c, previous, taken);
      taken[static_cast<size_t>(j)] = true;
      c.id = previous[static_cast<size_t>(j)].id;
    }
    return;
  }
  std::vector<bool> taken(m, false);
  if (m > 0)
    for (const FaceBox& p : previous) {
      const int j = nearest(p, current, taken);
      taken[static_cast<size_t>(j)] = true;
      current[static_cast<size_t>(j)].id = p.id;
    }
  if (m == n) return;
  // Sized m + 1 so that ids 1 to m index it directly. With ids 1 and 3 carried over into three
  // faces, the remaining face gets 2, the lowest free one.
  std::vector<bool> held(m + 1, false);
  uint32_t highest = 0;
  for (const FaceBox& c : current) {
    if (c.id >= 1 && c.id <= m) held[c.id] = true;
    highest = std::max(highest, c.id);
  }
  uint32_t next = 1;
  for (size_t i = 0; i < m; ++i) {
    if (taken[i]) continue;
    while (next <= m && held[next]) ++next;
    if (next <= m) {
      current[i].id = next;
      held[next] = true;
      highest = std::max(highest, next);
    } else {
      // Stale ids fill 1..m: take one above every id in use, so no two faces share one.
      current[i].id = ++highest;
    }
  }
}

FaceChipTransform MakeFaceChipTransform(uint32_t width, uint32_t height, int rotation, int chip_width,
                                        int chip_height, const ChipPoint reference[5], const ChipPoint face[5]) {
  std::vector<dlib::dpoint> chip_points, image_points;
  for (int i = 0; i < 5; ++i) {
    chip_points.emplace_back(reference[i].x, reference[i].y);
    image_points.emplace_back(face[i].x, face[i].y);
  }
  // chip_dims takes rows before columns, hence height first. The details describe the placement
  // that best lays the face points on the reference points.
  const dlib::chip_details details(chip_points, image_points,
                                   dlib::chip_dims(static_cast<unsigned long>(chip_height),
                                                   static_cast<unsigned long>(chip_width)));
  const dlib::point_transform_affine to_chip = dlib::get_mapping_to_chip(details);
  const dlib::matrix<double, 2, 2>& M = to_chip.get_m();
  const dlib::vector<double, 2>& b = to_chip.get_b();
  FaceChipTransform t;
  // dlib maps image to chip as M·x + b, but filling a chip needs the image position for each chip
  // pixel. The inverse is M⁻¹·x - M⁻¹·b, which gives the negated terms at affine[2] and affine[5].
  // A determinant of 0 falls back to the identity.
  const double det = M(1, 1) * M(0, 0) - M(1, 0) * M(0, 1);
  double inv[4] = {1, 0, 0, 1};
  if (det != 0) {
    inv[0] = M(1, 1) / det;
    inv[1] = -M(0, 1) / det;
    inv[2] = -M(1, 0) / det;
    inv[3] = M(0, 0) / det;
  }
  t.affine[0] = inv[0];
  t.affine[1] = inv[1];
  t.affine[2] = -(inv[0] * b.x() + inv[1] * b.y());
  t.affine[3] = inv[2];
  t.affine[4] = inv[3];
  t.affine[5] = -(inv[2] * b.x() + inv[3] * b.y());

  const float W = static_cast<float>(width), H = static_cast<float>(height);
  nn::Matrix R;
  // R turns the stored image in unit coordinates about its centre and scales it back up. A quarter
  // turn swaps the sides, so 640 × 480 becomes 480 × 640.
  R.setScale(1.f / W, 1.f / H);
  R.postRotate(static_cast<float>(rotation), 0.5f, 0.5f);
  if (rotation == 90 || rotation == 270)
    R.postScale(H, W);
  else
    R.postScale(W, H);
  nn::Matrix Rinv;
  if (!R.invert(&Rinv)) Rinv.reset();
  nn::Matrix F;
  const float f[9] = {static_cast<float>(t.affine[0]), static_cast<float>(t.affine[1]), static_cast<float>(t.affine[2]),
                      static_cast<float>(t.affine[3]), static_cast<float>(t.affine[4]), static_cast<float>(t.affine[5]),
                      0, 0, 1};
  F.set9(f);
  // F applies first, from chip to turned image, then Rinv, from there to the stored pixels. The
  // key points must therefore be given in the turned image.
  t.matrix.setConcat(Rinv, F);
  return t;
}

}  // namespace qvlf
