// The tracking model on tiny nets that answer the same chip whatever the
// image: the threshold, the decoding through the chip's map and both
// suppressions, worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "app/face/lightface/FaceTracker.h"
#include "app/face/lightface/LightFace.h"
#include "app/face/lightface/tests/TinyNets.h"

namespace qvlf {
namespace {

using facetest::ModelSwap;
using facetest::PlainBlob;
using facetest::PooledConstantNet;

// Chip priors of 64 × 64: 8 × 8 × 3 + 4 × 4 × 2 + 2 × 2 × 2 + 1 × 3.
constexpr size_t kPriors = 235;
// Prior 84 is stride 8, row 3, column 4, size 10: centre (36, 28) in chip
// pixels, one chip pixel per unit of offset. Prior 87 is the next cell: centre (44, 28).
constexpr size_t kFirst = 84, kNext = 87;
// Key points (16, 18), (56, 18), (36, 28), (36, 38), (36, 58) on the chip.
const float kOffsets[10] = {-20, -10, 20, -10, 0, 0, 0, 10, 0, 30};

// Followed key points at twice the chip's reference points moved by (30 + dx, 40):
// the chip rectangle has side 127 around (94 + dx, 104), so a chip pixel
// spans 127 / 63 image pixels and chip (0, 0) lies at (30.5 + dx, 40.5).
constexpr double kSpan = 127.0 / 63;
FaceBox followed(double dx = 0) {
  const double ref[5][2] = {{9.6, 19.2}, {54.4, 19.2}, {32, 22.4}, {32, 35.2}, {32, 54.4}};
  FaceBox f;
  for (int k = 0; k < 5; ++k)
    f.key_points[k] = {static_cast<float>(2 * ref[k][0] + 30 + dx), static_cast<float>(2 * ref[k][1] + 40)};
  f.score = 1;
  f.id = 3;
  return f;
}
double image_x(double chip_x, double dx = 0) { return 30.5 + dx + chip_x * kSpan; }
double image_y(double chip_y) { return 40.5 + chip_y * kSpan; }

struct Candidate {
  size_t prior;
  float score;
  float offsets[10];
};

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override { pixels_.assign(200 * 200 * 4, 80); }
  // A tracker whose network scores the given priors and no others.
  void Load(const std::vector<Candidate>& candidates) {
    std::vector<float> scores(2 * kPriors, 0.f), offsets(10 * kPriors, 0.f);
    for (const Candidate& c : candidates) {
      scores[2 * c.prior + 1] = c.score;
      std::copy(c.offsets, c.offsets + 10, offsets.begin() + static_cast<long>(10 * c.prior));
    }
    tracker_.reset();
    swap_.reset();  // the old swap puts back what it replaced
    nn::PackedNet info;
    const auto net = PooledConstantNet(64, 64, {{"372", scores}, {"371", offsets}}, &info);
    swap_ = std::make_unique<ModelSwap>(EmbeddedModelKind::kTracking, PlainBlob(net, info));
    tracker_ = std::make_unique<FaceTracker>();
    ASSERT_TRUE(tracker_->Init(1));
  }
  image_info image() { return {4, pixels_.data(), 0, 200, 200, 800}; }

  std::vector<uint8_t> pixels_;
  std::unique_ptr<ModelSwap> swap_;
  std::unique_ptr<FaceTracker> tracker_;
};

TEST_F(TrackerTest, RefusalsGiveNoFaces) {
  FaceTracker idle;
  EXPECT_FLOAT_EQ(idle.score_threshold, 0.7f);
  EXPECT_TRUE(idle.Track(image(), {followed()}).empty());
  Load({{kFirst, 0.9f, {}}});
  image_info none = image();
  none.format = 14;
  EXPECT_TRUE(tracker_->Track(none, {followed()}).empty());
  EXPECT_TRUE(tracker_->Track(image(), {}).empty());
}

// A frame that cannot be read (rows shorter than their pixels) keeps no face,
// even from a net that always answers one.
TEST_F(TrackerTest, AFrameThatCannotBeReadKeepsNoFace) {
  Load({{kFirst, 0.9f, {}}});
  ASSERT_EQ(tracker_->Track(image(), {followed()}).size(), 1u);
  image_info unreadable = image();
  unreadable.stride = 799;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(tracker_->Track(unreadable, {followed()}).empty());
  ::testing::internal::GetCapturedStderr();
}

// Init raises the chip threshold to 0.75, and a score must pass it.
TEST_F(TrackerTest, AScoreOfExactlyTheThresholdLosesTheFace) {
  Load({{kFirst, 0.75f, {}}});
  EXPECT_TRUE(tracker_->Track(image(), {followed()}).empty());
  Load({{kFirst, 0.7501f, {}}});
  EXPECT_EQ(tracker_->Track(image(), {followed()}).size(), 1u);
}

TEST_F(TrackerTest, KeyPointsAreDecodedOnTheChipAndMappedBack) {
  Candidate c{kFirst, 0.9f, {}};
  std::copy(kOffsets, kOffsets + 10, c.offsets);
  Load({c});
  const auto faces = tracker_->Track(image(), {followed()});
  ASSERT_EQ(faces.size(), 1u);
  const double chip[5][2] = {{16, 18}, {56, 18}, {36, 28}, {36, 38}, {36, 58}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(faces[0].key_points[k].x, image_x(chip[k][0]), 1e-3) << k;
    EXPECT_NEAR(faces[0].key_points[k].y, image_y(chip[k][1]), 1e-3) << k;
  }
  EXPECT_NEAR(faces[0].x1, image_x(16), 1e-3);
  EXPECT_NEAR(faces[0].x2, image_x(56), 1e-3);
  EXPECT_NEAR(faces[0].y1, image_y(18), 1e-3);
  EXPECT_NEAR(faces[0].y2, image_y(58), 1e-3);
  EXPECT_FLOAT_EQ(faces[0].score, 0.9f);
  EXPECT_EQ(faces[0].id, 0u);
}

// A face turned a quarter: key points at (200 − 2 y, 40 + 2 x) of the chip's
// reference points. The chip then runs its x down the image and its y to the
// left: chip (u, v) lies at (199.5 − v · 127/63, 40.5 + u · 127/63).
TEST_F(TrackerTest, ATurnedFaceIsDecodedThroughTheTurnedChip) {
  Candidate c{kFirst, 0.9f, {}};
  std::copy(kOffsets, kOffsets + 10, c.offsets);
  Load({c});
  const double ref[5][2] = {{9.6, 19.2}, {54.4, 19.2}, {32, 22.4}, {32, 35.2}, {32, 54.4}};
  FaceBox turned;
  for (int k = 0; k < 5; ++k)
    turned.key_points[k] = {static_cast<float>(200 - 2 * ref[k][1]), static_cast<float>(40 + 2 * ref[k][0])};
  const auto faces = tracker_->Track(image(), {turned});
  ASSERT_EQ(faces.size(), 1u);
  const double chip[5][2] = {{16, 18}, {56, 18}, {36, 28}, {36, 38}, {36, 58}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(faces[0].key_points[k].x, 199.5 - chip[k][1] * kSpan, 1e-3) << k;
    EXPECT_NEAR(faces[0].key_points[k].y, 40.5 + chip[k][0] * kSpan, 1e-3) << k;
  }
}

// Boxes 40 chip pixels wide, A = 40 · 127/63 + 1 image pixels with the +1
// convention; a shift of δ image pixels gives IoU (A − δ) / (A + δ).
constexpr double kSide = 40 * kSpan + 1;
double shift_for(double iou) { return kSide * (1 - iou) / (1 + iou); }

// Two candidates on one chip: a second face shifted by s chip pixels joins the
// best one's cluster at IoU 0.42 and stays apart at 0.38, where the chip keeps
// the best face alone.
TEST_F(TrackerTest, CandidatesOnAChipMergeFromOverlap04) {
  for (double iou : {0.42, 0.38}) {
    const double s = shift_for(iou) / kSpan;
    Candidate best{kFirst, 0.9f, {}}, other{kNext, 0.8f, {}};
    std::copy(kOffsets, kOffsets + 10, best.offsets);
    std::copy(kOffsets, kOffsets + 10, other.offsets);
    for (int k = 0; k < 5; ++k) other.offsets[2 * k] = static_cast<float>(36 + kOffsets[2 * k] + s - 44);
    Load({other, best});
    const auto faces = tracker_->Track(image(), {followed()});
    ASSERT_EQ(faces.size(), 1u);
    const double wb = std::exp(0.9) / (std::exp(0.9) + std::exp(0.8));
    const double want = iou > 0.4 ? image_x(16) + (1 - wb) * s * kSpan : image_x(16);
    EXPECT_NEAR(faces[0].key_points[0].x, want, 2e-3) << iou;
    EXPECT_NEAR(faces[0].score, iou > 0.4 ? wb * 0.9 + (1 - wb) * 0.8 : 0.9, 1e-5) << iou;
  }
}

// Two followed faces whose chips find the same face δ apart: merged into their
// average at IoU 0.42, kept apart at 0.38.
TEST_F(TrackerTest, FollowedFacesMergeFromOverlap04) {
  Candidate c{kFirst, 0.9f, {}};
  std::copy(kOffsets, kOffsets + 10, c.offsets);
  Load({c});
  for (double iou : {0.42, 0.38}) {
    const double d = shift_for(iou);
    const auto faces = tracker_->Track(image(), {followed(), followed(d)});
    if (iou > 0.4) {
      ASSERT_EQ(faces.size(), 1u) << iou;
      EXPECT_NEAR(faces[0].x1, image_x(16) + d / 2, 2e-3);
    } else {
      ASSERT_EQ(faces.size(), 2u) << iou;
    }
    for (const FaceBox& f : faces) EXPECT_EQ(f.id, 0u);
  }
}

// A whole detection-mode run on tiny nets, without landmarks: the face found
// is smoothed against a last face from IoU 0.85 on. A last face shifted to
// IoU 0.88 is averaged in; one at 0.7 is not.
TEST(LightFaceRun, TheLastFacesMatchFromOverlap085) {
  std::vector<Prior> priors;
  GeneratePriors(priors, 32, 32);
  const size_t last = priors.size() - 1;
  const Prior& p = priors[last];
  std::vector<float> det_scores(2 * priors.size(), 0.f), det_offsets(10 * priors.size(), 0.f);
  det_scores[2 * last + 1] = 0.9f;
  // Key points (20, 24), (44, 24), (32, 32), (32, 40), (32, 52) of a 64 × 64 photo.
  const float kp[5][2] = {{20, 24}, {44, 24}, {32, 32}, {32, 40}, {32, 52}};
  for (int k = 0; k < 5; ++k) {
    det_offsets[10 * last + 2 * k] = (kp[k][0] / 64 - p.cx) / (0.1f * p.w);
    det_offsets[10 * last + 2 * k + 1] = (kp[k][1] / 64 - p.cy) / (0.1f * p.h);
  }
  nn::PackedNet det_info;
  const auto det = facetest::ConstantNet(32, 32, {{"475", det_scores}, {"474", det_offsets}}, &det_info);
  ModelSwap det_swap(EmbeddedModelKind::kDetection, PlainBlob(det, det_info));
  std::vector<float> scores(2 * kPriors, 0.f), offsets(10 * kPriors, 0.f);
  scores[2 * kFirst + 1] = 0.9f;
  std::copy(kOffsets, kOffsets + 10, offsets.begin() + static_cast<long>(10 * kFirst));
  nn::PackedNet info;
  const auto net = PooledConstantNet(64, 64, {{"372", scores}, {"371", offsets}}, &info);
  ModelSwap swap(EmbeddedModelKind::kTracking, PlainBlob(net, info));

  LightFace face;
  ASSERT_TRUE(face.Init({0.8f, 0.4f, 60, false, false}, 1));
  std::vector<uint8_t> px(64 * 64 * 4, 100);
  const ImageInfo image{4, 0, 64, 64, 256, px.data()};
  const auto first = face.Detect(image, 32, 0, 1);
  ASSERT_EQ(first.size(), 1u);
  const double A = static_cast<double>(first[0].x2) - first[0].x1 + 1;
  for (double iou : {0.88, 0.7}) {
    const float d = static_cast<float>(A * (1 - iou) / (1 + iou));
    FaceBox shifted;
    shifted.x1 = first[0].x1 + d, shifted.x2 = first[0].x2 + d, shifted.y1 = first[0].y1, shifted.y2 = first[0].y2;
    for (int k = 0; k < 5; ++k) shifted.key_points[k] = {first[0].key_points[k].x + d, first[0].key_points[k].y};
    shifted.score = 0.1f;
    face.inner()->previous_faces = {shifted};
    const auto out = face.Detect(image, 32, 0, 1);
    ASSERT_EQ(out.size(), 1u) << iou;
    if (iou > 0.85) {
      EXPECT_NEAR(out[0].x1, first[0].x1 + d / 2, 1e-3) << iou;
      EXPECT_NEAR(out[0].score, (first[0].score + 0.1f) / 2, 1e-6) << iou;
    } else {
      EXPECT_EQ(out[0].x1, first[0].x1) << iou;
      EXPECT_EQ(out[0].score, first[0].score) << iou;
    }
  }
}

}  // namespace
}  // namespace qvlf
