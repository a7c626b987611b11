/*
 * Finds 106 landmarks per face and steadies them over time. Run infers every face on its own
 * aligned chip, takes the box from the points, then blends the points first with the last result
 * and then with the last two. The results it returns become the history for the next call, so
 * images must come in sequence, and a call without faces breaks the chain.
 */
#include "app/face/lightface/LandmarkDetector.h"

#include <algorithm>
#include <cmath>

namespace qvlf {
namespace {

FaceBox box_of(const LightFaceItem& f) {
  FaceBox b;
  b.x1 = f.x1, b.y1 = f.y1, b.x2 = f.x2, b.y2 = f.y2;
  return b;
}

// A record of q's fields with the pose cleared; the caller fills the landmarks.
LightFaceItem fresh_record(const LightFaceItem& q) {
  LightFaceItem r = q;
  r.yaw = r.roll = r.pitch = 0;
  return r;
}

double distance(const Landmark& a, const Landmark& b) {
  const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// z is the share of a: mix(0.85, 20, 10) gives 18.5 for each coordinate.
Landmark mix(float z, const Landmark& a, const Landmark& b) { return {z * a.x + (1 - z) * b.x, z * a.y + (1 - z) * b.y}; }

}  // namespace

LandmarkDetector::LandmarkDetector() : neighbours(BuildNeighbourTable()) {
  input_width = 96;
  input_height = 96;
}

LandmarkDetector::~LandmarkDetector() { Release(); }

bool LandmarkDetector::Init(int threads) {
  Configure(EmbeddedModelKind::kLandmark, {"613"}, nn::NEAREST, nn::CLAMP_TO_EDGE);
  return SetUpModelSession(*this, threads, true);
}

// The history goes too, so that faces of a later session are not blended with those of this one.
void LandmarkDetector::Release() {
  ReleaseSession();
  history.clear();
  history2.clear();
}

// Returns 106 points in upright-image pixels, or an empty list when conversion, the run or the
// output fails; Run tells the two apart by the size.
std::vector<ChipPoint> LandmarkDetector::InferFace(const image_info& image, const LightFaceItem& face) {
  ChipPoint points[5];
  for (int k = 0; k < 5; ++k) points[k] = {face.key_points[k].x, face.key_points[k].y};
  const FaceChipTransform t =
      MakeFaceChipTransform(image.width, image.height, image.rotation, input_width, input_height, reference_points, points);
  std::vector<ChipPoint> out;
  if (!ConvertInput(image.data, image.width, image.height, image.stride, t.matrix,
                    "Pre-process landmark input data error: %d") ||
      interpreter->runSession(session) != nn::NO_ERROR)
    return out;
  const nn::Tensor* output = interpreter->getSessionOutput(session, config.output_names[0].c_str());
  if (!output) return out;
  nn::Tensor host(output, output->getDimensionType());
  output->copyToHostTensor(&host);
  // Two values make one point. The count is also capped by what the host copy really holds, so the
  // loop below cannot read past it.
  size_t n = static_cast<size_t>(std::max(0, host.length(1))) / 2;
  n = std::min(n, host.elementSize() / 2);
  // Points 74 and 77 must exist; a LightFaceItem has room for 104 more.
  if (n < 78) return out;
  n = std::min<size_t>(n, 104);
  const float* v = host.host<float>();
  const double* a = t.affine;
  for (size_t k = 0; k < n; ++k) {
    const double x = v[2 * k] / coordinate_scale, y = v[2 * k + 1] / coordinate_scale;
    out.push_back({a[0] * x + a[1] * y + a[2], a[3] * x + a[4] * y + a[5]});
  }
  // Points a shorter output does not give sit at the centre of those it does,
  // so the box stays on the face.
  ChipPoint centre{0, 0};
  for (const ChipPoint& p : out) centre.x += p.x / static_cast<double>(n), centre.y += p.y / static_cast<double>(n);
  out.resize(104, centre);
  // Points 104 and 105 repeat 74 and 77. The standard lets push_back take an element of the same
  // vector, even when it reallocates.
  out.push_back(out[74]);
  out.push_back(out[77]);
  return out;
}

void LandmarkDetector::BoxFromLandmarks(LightFaceItem& face) {
  // Starting from a real point rather than 0 keeps the origin out of the box.
  face.x1 = face.x2 = face.landmarks[0].x;
  face.y1 = face.y2 = face.landmarks[0].y;
  for (const Landmark& p : face.landmarks) {
    face.x1 = std::min(face.x1, p.x), face.x2 = std::max(face.x2, p.x);
    face.y1 = std::min(face.y1, p.y), face.y2 = std::max(face.y2, p.y);
  }
}

bool LandmarkDetector::Run(const image_info& image, std::vector<LightFaceItem>& faces, float smooth, float stability) {
  if (!initialised || image.format == kNoFormatCode) return false;
  PrepareImageProcess(image.format);
  // Work happens on a copy: if one face fails, the caller's faces and both histories stay as they
  // were.
  std::vector<LightFaceItem> raw = faces;
  for (LightFaceItem& face : raw) {
    const std::vector<ChipPoint> points = InferFace(image, face);
    if (points.size() != 106) return false;
    for (size_t i = 0; i < 106; ++i)
      face.landmarks[i] = {static_cast<float>(points[i].x), static_cast<float>(points[i].y)};
    BoxFromLandmarks(face);
  }
  std::vector<LightFaceItem> first = StabilizeAgainstLast(raw, 0.9f);
  // Share of the filtered points: 0 keeps the raw landmarks, 1 the full filter. Pairing by index
  // works because both Stabilize methods return one record per input face, in the same order.
  const float a = std::clamp(smooth, 0.f, 1.f);
  for (size_t i = 0; i < first.size(); ++i)
    for (int k = 0; k < 106; ++k) first[i].landmarks[k] = mix(a, first[i].landmarks[k], raw[i].landmarks[k]);
  std::vector<LightFaceItem> second = StabilizeAgainstLastTwo(first, 0.9f);
  const float b = std::clamp(stability, 0.f, 1.f);
  for (size_t i = 0; i < second.size(); ++i)
    for (int k = 0; k < 106; ++k) second[i].landmarks[k] = mix(b, second[i].landmarks[k], first[i].landmarks[k]);
  // The older slot must take the last result before that is overwritten. What is stored is the
  // smoothed output, so each result carries a trace of earlier ones. The boxes still span the raw
  // landmarks, and the next matching compares those.
  history2 = history;
  history = second;
  faces = second;
  return true;
}

// Takes the first free entry that overlaps enough, not the best one, and marks it so that no
// second face can claim it; −1 means none. At 0.9, a box 100 pixels square shifted sideways by 5
// still matches (95 / 105 ≈ 0.905), by 6 it does not (94 / 106 ≈ 0.887).
int LandmarkDetector::MatchHistoryFace(const LightFaceItem& face, const std::vector<LightFaceItem>& list,
                                       std::vector<bool>& used, float threshold) {
  if (used.size() < list.size()) used.resize(list.size(), false);
  const FaceBox b = box_of(face);
  for (size_t j = 0; j < list.size(); ++j) {
    if (used[j] || BoxIoU(b, box_of(list[j])) < threshold) continue;
    used[j] = true;
    return static_cast<int>(j);
  }
  return -1;
}

std::vector<LightFaceItem> LandmarkDetector::StabilizeAgainstLast(const std::vector<LightFaceItem>& faces,
                                                                  float threshold) const {
  if (history.empty() || faces.empty()) return faces;
  std::vector<LightFaceItem> out;
  std::vector<bool> used;
  for (const LightFaceItem& q : faces) {
    const int j = MatchHistoryFace(q, history, used, threshold);
    if (j < 0) {
      out.push_back(q);
      continue;
    }
    const LightFaceItem& p = history[static_cast<size_t>(j)];
    LightFaceItem r = fresh_record(q);
    Landmark left{0, 0}, right{0, 0};
    for (int i = 52; i <= 57; ++i) left.x += q.landmarks[i].x / 6, left.y += q.landmarks[i].y / 6;
    for (int i = 58; i <= 63; ++i) right.x += q.landmarks[i].x / 6, right.y += q.landmarks[i].y / 6;
    // The distance between the centres of two six-point groups serves as the unit of motion, so
    // the weights do not depend on how large the face appears. The small term prevents a division
    // by zero.
    const double D = distance(left, right) + 2e-7;
    double dx[106], dy[106], mx = 0, my = 0;
    for (int i = 0; i < 106; ++i) {
      dx[i] = (static_cast<double>(q.landmarks[i].x) - p.landmarks[i].x) / D;
      dy[i] = (static_cast<double>(q.landmarks[i].y) - p.landmarks[i].y) / D;
      mx += dx[i] / 106;
      my += dy[i] / 106;
    }
    double ss = 0;
    for (int i = 0; i < 106; ++i) ss += (dx[i] - mx) * (dx[i] - mx) + (dy[i] - my) * (dy[i] - my);
    // Root mean square of the motion left after the common shift: near 0 when the face moves as a
    // whole, larger when its points move differently.
    const double spread = std::sqrt(ss / 106) + 1e-7;
    const float W = (MeanMotionWeight(static_cast<float>(std::sqrt(mx * mx + my * my) + 1e-7)) +
                     SpreadMotionWeight(static_cast<float>(spread))) /
                    2;
    // Z is the share of the new frame: W = 0.4 gives 0.7, so 30 % of the last result remains.
    const float Z = std::clamp(W + 0.3f, 0.f, 1.f);
    for (int i = 0; i < 106; ++i) r.landmarks[i] = mix(Z, q.landmarks[i], p.landmarks[i]);

    static const std::vector<int> kEye = [] {
      std::vector<int> e;
      for (int i = 52; i <= 63; ++i) e.push_back(i);
      for (int i = 72; i <= 77; ++i) e.push_back(i);
      e.push_back(104);
      e.push_back(105);
      return e;
    }();
    // kEye holds 12 + 6 + 2 = 20 points, hence the divisor; change both together. Points 104 and
    // 105 make 74 and 77 count twice.
    double ex = 0, ey = 0;
    for (int i : kEye) ex += dx[i] / 20, ey += dy[i] / 20;
    double es = 0;
    for (int i : kEye) es += (dx[i] - ex) * (dx[i] - ex) + (dy[i] - ey) * (dy[i] - ey);
    const double eye_spread = std::sqrt(es / 20) + 1e-7;
    // With D = 100 pixels, a shift or spread above half a pixel is enough. These points then
    // follow the new frame more closely, by 0.15 before clamping. This overwrites the general mix,
    // so it must come after it.
    if (std::sqrt(ex * ex + ey * ey) + 1e-7 > 0.005 || eye_spread > 0.005) {
      const float ZE = std::clamp(W + 0.45f, 0.f, 1.f);
      for (int i : kEye) r.landmarks[i] = mix(ZE, q.landmarks[i], p.landmarks[i]);
    }
    out.push_back(r);
  }
  return out;
}

std::vector<LightFaceItem> LandmarkDetector::StabilizeAgainstLastTwo(const std::vector<LightFaceItem>& faces,
                                                                     float threshold) const {
  if (history2.empty() || history.empty() || faces.empty()) return faces;
  std::vector<LightFaceItem> out;
  std::vector<bool> used1, used2;
  for (const LightFaceItem& r : faces) {
    const int h = MatchHistoryFace(r, history, used1, threshold);
    const int l = MatchHistoryFace(r, history2, used2, threshold);
    // A face needs a partner in both histories; otherwise it passes through unchanged.
    if (h < 0 || l < 0) {
      out.push_back(r);
      continue;
    }
    const LightFaceItem& p = history[static_cast<size_t>(h)];
    const LightFaceItem& pp = history2[static_cast<size_t>(l)];
    LightFaceItem n = fresh_record(r);
    const double diag = distance({r.x1, r.y1}, {r.x2, r.y2});
    bool moving[106];
    // A point is still when it lies within 0.1 % of the box diagonal of either earlier position,
    // so one that flickers between two places counts as still. With a diagonal of 500 the limit is
    // 0.5 pixels. The negated test makes a zero diagonal count as moving.
    for (int i = 0; i < 106; ++i)
      moving[i] = !(std::min(distance(r.landmarks[i], p.landmarks[i]), distance(r.landmarks[i], pp.landmarks[i])) /
                        diag <
                    0.001);
    for (int i = 0; i < 106; ++i) {
      int k = 0;
      for (int j : neighbours[static_cast<size_t>(i)]) k += moving[j] ? 1 : 0;
      // A point may move only if its neighbours move too; a lone jump is taken as jitter and held.
      // Going from 10 to 20, it lands at 18.5 with four moving neighbours, 15.5 with three and
      // stays at 10 with fewer.
      if (moving[i] && k == 4)
        n.landmarks[i] = mix(0.85f, r.landmarks[i], p.landmarks[i]);
      else if (moving[i] && k == 3)
        n.landmarks[i] = mix(0.55f, r.landmarks[i], p.landmarks[i]);
      else
        n.landmarks[i] = p.landmarks[i];
    }
    out.push_back(n);
  }
  return out;
}

// Every point first gets the two indices on either side, so point 2 has 0, 1, 3 and 4; the rows
// then replace this where listed. Points 0, 1, 104 and 105 must have a row, since their defaults
// fall outside 0 to 105 and would index past moving.
std::vector<std::array<int, 4>> LandmarkDetector::BuildNeighbourTable() {
  std::vector<std::array<int, 4>> t(106);
  for (int i = 0; i < 106; ++i) t[static_cast<size_t>(i)] = {i - 2, i - 1, i + 1, i + 2};
  // Each row is a point followed by its four neighbours. A repeated neighbour counts twice: 53
  // lists 72 and 54 two times each, so its count is 0, 2 or 4. Points that list only themselves,
  // such as 74, depend on their own motion alone.
  static const int kRows[][5] = {
      {0, 1, 2, 3, 4},       {1, 0, 2, 3, 2},       {31, 32, 30, 42, 61},  {32, 31, 30, 42, 61},
      {33, 64, 34, 35, 65},  {34, 33, 64, 35, 36},  {36, 33, 34, 37, 67},  {37, 36, 67, 66, 35},
      {38, 68, 39, 69, 40},  {39, 38, 40, 41, 68},  {41, 39, 40, 42, 71},  {42, 41, 71, 40, 70},
      {43, 78, 79, 44, 45},  {44, 78, 79, 43, 45},  {45, 80, 44, 81, 46},  {46, 45, 46, 48, 50},
      {47, 80, 82, 48, 46},  {48, 46, 47, 49, 50},  {50, 48, 49, 51, 83},  {51, 50, 83, 46, 81},
      {52, 53, 57, 72, 73},  {53, 72, 54, 72, 54},  {54, 53, 72, 53, 72},  {55, 72, 54, 56, 73},
      {56, 57, 73, 57, 73},  {57, 73, 56, 73, 56},  {58, 59, 75, 63, 78},  {59, 75, 60, 75, 60},
      {60, 59, 75, 59, 75},  {61, 75, 60, 76, 62},  {62, 63, 76, 63, 76},  {63, 76, 62, 76, 62},
      {64, 33, 34, 65, 66},  {65, 66, 67, 33, 64},  {66, 37, 67, 64, 65},  {67, 65, 66, 36, 37},
      {68, 38, 39, 69, 70},  {69, 38, 39, 68, 70},  {70, 68, 69, 71, 42},  {71, 69, 70, 41, 42},
      {72, 53, 54, 53, 54},  {73, 57, 56, 57, 56},  {74, 74, 74, 74, 74},  {75, 59, 60, 59, 60},
      {76, 63, 62, 63, 62},  {77, 77, 77, 77, 77},  {78, 55, 43, 79, 44},  {79, 43, 58, 78, 44},
      {80, 82, 44, 45, 46},  {81, 45, 46, 51, 83},  {82, 80, 47, 46, 48},  {83, 81, 51, 46, 50},
      {84, 85, 86, 96, 95},  {85, 86, 87, 88, 89},  {90, 88, 89, 100, 91}, {91, 90, 92, 93, 101},
      {92, 91, 93, 94, 101}, {93, 92, 94, 102, 103}, {94, 92, 93, 95, 103}, {95, 93, 94, 96, 103},
      {96, 84, 85, 95, 97},  {97, 84, 96, 98, 99},  {99, 97, 98, 87, 88},  {100, 89, 90, 98, 99},
      {101, 102, 103, 92, 93}, {102, 101, 103, 92, 94}, {103, 102, 101, 93, 94}, {104, 104, 104, 104, 104},
      {105, 105, 105, 105, 105},
  };
  for (const auto& row : kRows) t[static_cast<size_t>(row[0])] = {row[1], row[2], row[3], row[4]};
  return t;
}

}  // namespace qvlf
