// Model loading, the runtime and the models' decoding on tiny nets that meet
// each contract, and the stabilisers and pose on hand-made faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "app/face/lightface/AttributeModel.h"
#include "app/face/lightface/FaceDetector.h"
#include "app/face/lightface/LandmarkDetector.h"
#include "app/face/lightface/ModelLoader.h"
#include "app/face/lightface/PoseEstimator.h"
#include "app/face/lightface/nn/Interpreter.h"
#include "app/face/lightface/tests/TinyNets.h"
#include "opencv2/calib3d.hpp"

namespace qvlf {
namespace {

using facetest::ConstantNet;
using facetest::ModelSwap;
using facetest::PlainBlob;

TEST(ModelLoader, ChannelsAndThreads) {
  const std::pair<int32_t, int32_t> channels[] = {{0, 4}, {1, 3}, {2, 3}, {3, 1}, {4, 4}, {5, 3}, {-1, 3}, {14, 3}};
  for (auto [format, n] : channels) EXPECT_EQ(ChannelsOfFormat(format), n) << format;
  const std::pair<int, int> threads[] = {{0, 1}, {1, 1}, {3, 3}, {7, 7}, {8, 8}, {9, 8}, {-1, 8}};
  for (auto [given, used] : threads) EXPECT_EQ(ThreadsOfSession(given), used) << given;
}

TEST(ModelLoader, ScramblingIsUndone) {
  std::vector<uint8_t> model(300);
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> stored = ScrambleModel(model);
  EXPECT_NE(stored, model);
  const auto back = LoadEmbeddedModel(stored.data(), static_cast<uint32_t>(stored.size()));
  EXPECT_TRUE(std::equal(model.begin(), model.end(), back.get()));
  EXPECT_EQ(LoadEmbeddedModel(stored.data(), 0), nullptr);
}

TEST(ModelLoader, PacksThatAreNotWholeAreRefused) {
  nn::PackedNet info;
  const std::vector<uint8_t> net = ConstantNet(8, 8, {{"619", std::vector<float>(11, 0.f)}}, &info);
  info.model = net.data();
  info.size = net.size();
  const std::vector<uint8_t> pack = nn::WriteModelPack(nn::HeadKind::kPlain, {info});
  nn::HeadKind kind;
  std::vector<nn::PackedNet> nets;
  EXPECT_TRUE(nn::ReadModelPack(pack.data(), pack.size(), &kind, &nets));
  for (size_t cut : {size_t(0), size_t(7), size_t(20), pack.size() / 2, pack.size() - 1})
    EXPECT_FALSE(nn::ReadModelPack(pack.data(), cut, &kind, &nets)) << cut;
  std::vector<uint8_t> bad = pack;
  bad[8] = 9;  // version
  EXPECT_FALSE(nn::ReadModelPack(bad.data(), bad.size(), &kind, &nets));
  EXPECT_EQ(nn::Interpreter::createFromBuffer("junk", 4), nullptr);
}

// The attribute model on a tiny net: Init fails cleanly without a blob, and
// the decoding folds the nine-way winner and runner-up into one code.
TEST(AttributeModelTest, NoBlobMeansNoModel) {
  AttributeModel model;
  EXPECT_FALSE(model.Init(1));
  EXPECT_FALSE(model.IsInitialized());
  std::vector<LightFaceItem> faces(1);
  image_info image;
  EXPECT_FALSE(model.Run(image, faces));
}

TEST(AttributeModelTest, CodesFromATinyNet) {
  const struct {
    std::vector<float> values;
    uint32_t code, klass;
  } cases[] = {
      {{5, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 0, 1},    // peak 0: code 0 whatever the runner-up
      {{0, 0, 0, 4, 5, 0, 0, 0, 0, 2, 1}, 7, 0},    // peak 4, runner-up 3 below it
      {{0, 0, 0, 0, 5, 0, 4, 0, 0, 1, 1}, 8, 0},    // peak 4, runner-up 6 above; two-way tie gives 0
      {{1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3}, 15, 1},   // peak 8: the largest code
  };
  std::vector<uint8_t> pixels(16 * 16 * 4, 128);
  image_info image{4, pixels.data(), 0, 16, 16, 64};
  for (const auto& c : cases) {
    nn::PackedNet info;
    const auto net = ConstantNet(96, 96, {{"619", c.values}}, &info);
    ModelSwap swap(EmbeddedModelKind::kAttribute, PlainBlob(net, info));
    AttributeModel model;
    ASSERT_TRUE(model.Init(1));
    std::vector<LightFaceItem> faces(1);
    for (int k = 0; k < 5; ++k) faces[0].key_points[k] = {4.f + k, 4.f + (k % 2)};
    ASSERT_TRUE(model.Run(image, faces));
    EXPECT_EQ(faces[0].attribute_code, c.code);
    EXPECT_EQ(faces[0].attribute_class, c.klass);
  }
  float short_output[10] = {1, 2, 3};
  uint32_t code = 9, klass = 9;
  AttributeModel::Decode(short_output, 10, &code, &klass);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(klass, 0u);
}

TEST(FaceDetectorTest, InputSizesFollowTheUprightImage) {
  nn::PackedNet info;
  const auto net = ConstantNet(32, 32, {{"475", {0}}, {"474", {0}}}, &info);
  ModelSwap swap(EmbeddedModelKind::kDetection, PlainBlob(net, info));
  FaceDetector d;
  ASSERT_TRUE(d.Init(LightFaceParams{}, 1));
  std::vector<uint8_t> px(4);
  const struct {
    uint32_t w, h;
    int rotation, in_w, in_h;
  } cases[] = {{3000, 4000, 0, 192, 256}, {3000, 4000, 90, 256, 192}, {1000, 1000, 0, 256, 256}};
  for (const auto& c : cases) {
    image_info image{4, px.data(), c.rotation, c.w, c.h, 0};  // stride 0: nothing is read
    EXPECT_TRUE(d.SetInput(image, 256));
    EXPECT_EQ(d.input_size[1], c.in_w);
    EXPECT_EQ(d.input_size[0], c.in_h);
    EXPECT_EQ(d.upright_width, static_cast<float>(c.rotation == 90 ? c.h : c.w));
  }
  const int resizes = d.resize_count;
  image_info same{4, px.data(), 0, 1000, 1000, 0};
  d.SetInput(same, 256);
  same.format = 0;
  d.SetInput(same, 256);
  EXPECT_EQ(d.resize_count, resizes);
  EXPECT_EQ(d.cached_format, 0);
  // A side that rounds down to nothing, and format 14, are refused.
  image_info thin{4, px.data(), 0, 4000, 400, 0};
  EXPECT_FALSE(d.SetInput(thin, 256));
  image_info none{14, px.data(), 0, 100, 100, 0};
  EXPECT_TRUE(d.Detect(none, 256).empty());
}

// Decoding on a 32 × 32 input (61 priors): a score exactly at the threshold
// is no face; the box is the key points' bounding box.
TEST(FaceDetectorTest, DecodesPriorsAboveTheThreshold) {
  std::vector<Prior> priors;
  GeneratePriors(priors, 32, 32);
  std::vector<float> scores(2 * priors.size(), 0.f), offsets(10 * priors.size(), 0.f);
  scores[2 * 5 + 1] = 0.8f;   // exactly the threshold: not a face
  scores[2 * 60 + 1] = 0.9f;  // the last prior (stride 64, size 256)
  const float o[10] = {-2, -1, 2, -1, 0, 0, 0, 1, 0, 3};
  std::copy(o, o + 10, offsets.begin() + 600);
  nn::PackedNet info;
  const auto net = ConstantNet(32, 32, {{"475", scores}, {"474", offsets}}, &info);
  ModelSwap swap(EmbeddedModelKind::kDetection, PlainBlob(net, info));
  FaceDetector d;
  LightFaceParams params;
  ASSERT_TRUE(d.Init(params, 1));
  std::vector<uint8_t> px(64 * 64 * 4, 100);
  const auto faces = d.Detect({4, px.data(), 0, 64, 64, 256}, 32);
  ASSERT_EQ(faces.size(), 1u);
  const Prior& p = priors[60];
  EXPECT_NEAR(faces[0].key_points[0].x, (p.cx - 2 * 0.1 * p.w) * 64, 1e-3);
  EXPECT_NEAR(faces[0].key_points[4].y, (p.cy + 3 * 0.1 * p.h) * 64, 1e-3);
  EXPECT_FLOAT_EQ(faces[0].x1, faces[0].key_points[0].x);
  EXPECT_FLOAT_EQ(faces[0].x2, faces[0].key_points[1].x);
  EXPECT_FLOAT_EQ(faces[0].y1, faces[0].key_points[0].y);
  EXPECT_FLOAT_EQ(faces[0].y2, faces[0].key_points[4].y);
  EXPECT_FLOAT_EQ(faces[0].score, 0.9f);
}

// The landmark model on a net that answers the same 104 chip points.
class LandmarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<float> v(208);
    for (int k = 0; k < 104; ++k) {
      v[2 * k] = (10.f + static_cast<float>(k % 10) * 8) * 1000;
      v[2 * k + 1] = (10.f + static_cast<float>(k / 10) * 7) * 1000;
    }
    nn::PackedNet info;
    const auto net = ConstantNet(96, 96, {{"613", v}}, &info);
    swap_ = std::make_unique<ModelSwap>(EmbeddedModelKind::kLandmark, PlainBlob(net, info));
    ASSERT_TRUE(model_.Init(1));
    pixels_.assign(200 * 200 * 4, 90);
    face_.resize(1);
    const float kp[5][2] = {{60, 70}, {140, 70}, {100, 80}, {100, 110}, {100, 160}};
    for (int k = 0; k < 5; ++k) face_[0].key_points[k] = {kp[k][0], kp[k][1]};
  }
  image_info image() { return {4, pixels_.data(), 0, 200, 200, 800}; }

  std::unique_ptr<ModelSwap> swap_;
  LandmarkDetector model_;
  std::vector<uint8_t> pixels_;
  std::vector<LightFaceItem> face_;
};

TEST_F(LandmarkTest, FirstRunGivesTheMappedPointsAndTheirBox) {
  std::vector<LightFaceItem> faces = face_;
  ASSERT_TRUE(model_.Run(image(), faces, 0.f, 1.f));
  const LightFaceItem& f = faces[0];
  EXPECT_EQ(f.landmarks[104].x, f.landmarks[74].x);
  EXPECT_EQ(f.landmarks[105].y, f.landmarks[77].y);
  float x1 = 1e9f, x2 = -1e9f;
  for (const Landmark& l : f.landmarks) x1 = std::min(x1, l.x), x2 = std::max(x2, l.x);
  EXPECT_EQ(f.x1, x1);
  EXPECT_EQ(f.x2, x2);
  // Chip (10, 10) is near the image-left top of the face.
  EXPECT_LT(f.landmarks[0].x, 80);
  EXPECT_LT(f.landmarks[0].y, 75);
}

// Three identical runs: the points stay the raw ones (weight 0 in the first
// stabiliser, then every point still in the second).
TEST_F(LandmarkTest, StillFacesKeepTheirPoints) {
  std::vector<LightFaceItem> first = face_;
  ASSERT_TRUE(model_.Run(image(), first, 0.f, 1.f));
  for (int run = 0; run < 2; ++run) {
    std::vector<LightFaceItem> again = face_;
    ASSERT_TRUE(model_.Run(image(), again, 0.f, 1.f));
    for (int k = 0; k < 106; ++k) EXPECT_FLOAT_EQ(again[0].landmarks[k].x, first[0].landmarks[k].x);
  }
  EXPECT_EQ(model_.history2.size(), 1u);
  model_.Release();
  std::vector<LightFaceItem> after = face_;
  EXPECT_FALSE(model_.Run(image(), after, 0.f, 1.f));
}

// The second stabiliser: a moving point follows by 85 % when its four
// neighbour entries move, by 55 % with three, and stays otherwise.
TEST_F(LandmarkTest, NeighboursDecideHowFarAPointFollows) {
  LightFaceItem still;
  for (int k = 0; k < 106; ++k) still.landmarks[k] = {static_cast<float>(k), static_cast<float>(2 * k)};
  still.x1 = 0, still.y1 = 0, still.x2 = 105, still.y2 = 210;
  model_.history = {still};
  model_.history2 = {still};
  LightFaceItem moved = still;
  // Point 10 and its neighbours 8, 9, 11, 12 move; point 20 moves with three
  // of 18, 19, 21, 22; point 30 alone.
  for (int k : {8, 9, 10, 11, 12, 18, 19, 20, 21, 30}) moved.landmarks[k].x += 10;
  const auto out = model_.StabilizeAgainstLastTwo({moved}, 0.9f);
  EXPECT_FLOAT_EQ(out[0].landmarks[10].x, 10 + 8.5f);
  EXPECT_FLOAT_EQ(out[0].landmarks[20].x, 20 + 5.5f);
  EXPECT_FLOAT_EQ(out[0].landmarks[30].x, 30.f);
  EXPECT_FLOAT_EQ(out[0].landmarks[50].x, 50.f);
  // The table's own rows: 74 lists only itself.
  EXPECT_EQ(model_.neighbours[74], (std::array<int, 4>{74, 74, 74, 74}));
  EXPECT_EQ(model_.neighbours[53], (std::array<int, 4>{72, 54, 72, 54}));
  EXPECT_EQ(model_.neighbours[98], (std::array<int, 4>{96, 97, 99, 100}));
}

// The first stabiliser on a face whose points move by ±s along x (D, the
// distance between the eye centres, is 100). All moving by +s: mean motion
// s / D, spread 0. Even points by +s and odd ones by −s: mean 0, spread s / D.
// W is the mean of the two weights; the points follow by W + 0.3, and the
// eyes by W + 0.45 once their own mean or spread passes 0.005.
TEST_F(LandmarkTest, FirstStabiliserFollowsByTheMotionWeight) {
  LightFaceItem last;
  for (int k = 0; k < 106; ++k) last.landmarks[k] = {100.f + static_cast<float>(k % 7), 100.f};
  for (int k = 52; k <= 57; ++k) last.landmarks[k] = {60.f, 100.f};
  for (int k = 58; k <= 63; ++k) last.landmarks[k] = {160.f, 100.f};
  last.x1 = 0, last.y1 = 0, last.x2 = 1000, last.y2 = 1000;  // shifted faces keep IoU ≥ 0.9
  model_.history = {last};
  const struct {
    float motion;
    bool alternate;
    float body, eyes;  // how far a point and an eye point follow
  } cases[] = {
      {0.02f, false, 0.15f + 0.3f, 0.15f + 0.45f},   // MeanMotionWeight 0.3
      {0.08f, false, 0.4f + 0.3f, 0.4f + 0.45f},     // 0.8
      {0.2f, false, 0.5f + 0.3f, 0.5f + 0.45f},      // 1
      {0.004f, false, 0.03f + 0.3f, 0.03f + 0.3f},   // 0.06; the eyes stay with the rest
      {0.01f, true, 0.15f + 0.3f, 0.15f + 0.45f},    // SpreadMotionWeight 0.3
      {0.03f, true, 0.4f + 0.3f, 0.4f + 0.45f},      // 0.8
      {0.004f, true, 0.06f + 0.3f, 0.06f + 0.3f},    // 0.12
  };
  for (const auto& c : cases) {
    const float s = c.motion * 100;
    LightFaceItem now = last;
    for (int k = 0; k < 106; ++k) now.landmarks[k].x += c.alternate && k % 2 ? -s : s;
    now.id = 5, now.yaw = 3;
    const auto out = model_.StabilizeAgainstLast({now}, 0.9f);
    ASSERT_EQ(out.size(), 1u);
    for (int k : {0, 1, 30, 90}) {
      const float moved = (out[0].landmarks[k].x - last.landmarks[k].x) / (now.landmarks[k].x - last.landmarks[k].x);
      EXPECT_NEAR(moved, c.body, 1e-3) << c.motion << (c.alternate ? " alternating" : "") << ", point " << k;
    }
    for (int k : {52, 63, 72, 77, 104, 105}) {
      const float moved = (out[0].landmarks[k].x - last.landmarks[k].x) / (now.landmarks[k].x - last.landmarks[k].x);
      EXPECT_NEAR(moved, c.eyes, 1e-3) << c.motion << (c.alternate ? " alternating" : "") << ", eye point " << k;
    }
    EXPECT_FLOAT_EQ(out[0].landmarks[0].y, 100.f);
    EXPECT_EQ(out[0].id, 5u);
    EXPECT_EQ(out[0].yaw, 0.f);
  }
  // A face that matches no history face keeps its raw points.
  LightFaceItem far = last;
  far.x1 = 2000, far.x2 = 3000;
  far.landmarks[0].x = 7;
  EXPECT_EQ(model_.StabilizeAgainstLast({far}, 0.9f)[0].landmarks[0].x, 7.f);
}

// Smooth weighs the first stabiliser against the raw points, stability the
// second against the first.
TEST_F(LandmarkTest, SmoothAndStabilityPickTheStage) {
  std::vector<LightFaceItem> raw = face_;
  ASSERT_TRUE(model_.Run(image(), raw, 0.f, 1.f));
  LightFaceItem before = raw[0], earlier = raw[0];
  for (auto& l : before.landmarks) l.x -= 3;
  for (int k = 0; k < 106; k += 2) earlier.landmarks[k].x -= 3;
  model_.history = {before};
  model_.history2 = {earlier};
  const auto first = model_.StabilizeAgainstLast(raw, 0.9f);
  const auto second = model_.StabilizeAgainstLastTwo(first, 0.9f);
  ASSERT_NE(first[0].landmarks[0].x, raw[0].landmarks[0].x);
  ASSERT_NE(second[0].landmarks[1].x, first[0].landmarks[1].x);
  const struct {
    float smooth, stability;
    const LightFaceItem* want;
  } cases[] = {{0, 0, &raw[0]}, {1, 0, &first[0]}, {1, 1, &second[0]}, {-2, 0, &raw[0]}, {3, 5, &second[0]}};
  for (const auto& c : cases) {
    model_.history = {before};
    model_.history2 = {earlier};
    std::vector<LightFaceItem> faces = face_;
    ASSERT_TRUE(model_.Run(image(), faces, c.smooth, c.stability));
    for (int k = 0; k < 106; ++k)
      ASSERT_FLOAT_EQ(faces[0].landmarks[k].x, c.want->landmarks[k].x) << c.smooth << ", " << c.stability << ": " << k;
  }
  // Halfway: the mean of the raw points and the first stabiliser's.
  model_.history = {before};
  model_.history2 = {};
  std::vector<LightFaceItem> faces = face_;
  ASSERT_TRUE(model_.Run(image(), faces, 0.5f, 1.f));
  EXPECT_FLOAT_EQ(faces[0].landmarks[0].x, (raw[0].landmarks[0].x + first[0].landmarks[0].x) / 2);
}

TEST_F(LandmarkTest, OnlyTheFirstFaceMatchesAHistoryFace) {
  LightFaceItem a;
  a.x1 = 0, a.y1 = 0, a.x2 = 100, a.y2 = 100;
  std::vector<bool> used;
  std::vector<LightFaceItem> history{a};
  EXPECT_EQ(LandmarkDetector::MatchHistoryFace(a, history, used, 0.9f), 0);
  EXPECT_EQ(LandmarkDetector::MatchHistoryFace(a, history, used, 0.9f), -1);
}

TEST(LandmarkOutput, TooFewValuesAreRefused) {
  nn::PackedNet info;
  const auto net = ConstantNet(96, 96, {{"613", std::vector<float>(154, 1000.f)}}, &info);
  ModelSwap swap(EmbeddedModelKind::kLandmark, PlainBlob(net, info));
  LandmarkDetector model;
  ASSERT_TRUE(model.Init(1));
  std::vector<uint8_t> px(64 * 64 * 4, 0);
  std::vector<LightFaceItem> faces(1);
  faces[0].x1 = 3;
  EXPECT_FALSE(model.Run({4, px.data(), 0, 64, 64, 256}, faces, 0, 1));
  EXPECT_EQ(faces[0].x1, 3.f);
  EXPECT_TRUE(model.history.empty());
}

// Landmarks placed at the model's own projection give no rotation.
TEST(Pose, TheProjectedModelGivesZeroAngles) {
  PoseEstimator pose;
  const double w = 200, h = 240, f = w * 0.8660254193280633;
  LightFaceItem face;
  face.x1 = 100, face.y1 = 50, face.x2 = 300, face.y2 = 290;
  for (size_t i = 0; i < 14; ++i) {
    const auto& m = pose.model_points[i];
    const double z = m[2] + 60;  // in front of the camera, no rotation
    face.landmarks[pose.landmark_indices[i]] = {static_cast<float>(face.x1 + f * m[0] / z + w / 2),
                                                static_cast<float>(face.y1 + f * m[1] / z + h / 2)};
  }
  std::vector<LightFaceItem> faces{face};
  ASSERT_TRUE(pose.Run(faces));
  EXPECT_NEAR(faces[0].pitch, 0, 0.5);
  EXPECT_NEAR(faces[0].yaw, 0, 0.5);
  EXPECT_NEAR(faces[0].roll, 0, 0.5);
  // The same list gives the same angles again; a zero-size box gives 0.
  std::vector<LightFaceItem> again{face};
  pose.Run(again);
  EXPECT_EQ(again[0].yaw, faces[0].yaw);
  face.x2 = face.x1;
  faces = {face};
  pose.Run(faces);
  EXPECT_EQ(faces[0].yaw, 0.f);
  std::vector<LightFaceItem> none;
  EXPECT_TRUE(pose.Run(none));
}

}  // namespace
}  // namespace qvlf
