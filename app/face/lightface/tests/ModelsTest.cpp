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
  // The fold on the decoded values themselves: peak 1 is a code too, and of
  // equal values the first is the peak (or the runner-up).
  const struct {
    float values[11];
    uint32_t code;
  } folds[] = {
      {{4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},  // peak 1, runner-up 0 below it
      {{0, 5, 4, 0, 0, 0, 0, 0, 0, 0, 0}, 2},  // peak 1, runner-up 2 above
      {{0, 0, 5, 0, 0, 5, 0, 0, 0, 0, 0}, 4},  // peaks 2 and 5: 2, runner-up 5
      {{0, 0, 0, 4, 5, 0, 4, 0, 0, 0, 0}, 7},  // peak 4, runner-ups 3 and 6: 3
  };
  for (const auto& f : folds) {
    float v[11];
    std::copy(f.values, f.values + 11, v);
    uint32_t c = 99, k = 99;
    AttributeModel::Decode(v, 11, &c, &k);
    EXPECT_EQ(c, f.code) << f.values[0] << f.values[1] << f.values[2] << f.values[3];
  }
  // A frame that cannot be read (rows shorter than their pixels) gets no
  // attributes, whatever the net would have answered.
  {
    nn::PackedNet info;
    const auto net = ConstantNet(96, 96, {{"619", cases[1].values}}, &info);
    ModelSwap swap(EmbeddedModelKind::kAttribute, PlainBlob(net, info));
    AttributeModel model;
    ASSERT_TRUE(model.Init(1));
    std::vector<LightFaceItem> faces(1);
    for (int k = 0; k < 5; ++k) faces[0].key_points[k] = {4.f + k, 4.f + (k % 2)};
    faces[0].attribute_code = faces[0].attribute_class = 5;
    image_info unreadable = image;
    unreadable.stride = 63;
    ::testing::internal::CaptureStderr();
    model.Run(unreadable, faces);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(faces[0].attribute_code, 0u);
    EXPECT_EQ(faces[0].attribute_class, 0u);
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
  std::vector<uint8_t> px(3000 * 4000 * 4, 0);
  const struct {
    uint32_t w, h;
    int rotation, in_w, in_h;
  } cases[] = {{3000, 4000, 0, 192, 256}, {3000, 4000, 90, 256, 192}, {1000, 1000, 0, 256, 256}};
  for (const auto& c : cases) {
    image_info image{4, px.data(), c.rotation, c.w, c.h, 4 * c.w};
    EXPECT_TRUE(d.SetInput(image, 256));
    EXPECT_EQ(d.input_size[1], c.in_w);
    EXPECT_EQ(d.input_size[0], c.in_h);
    EXPECT_EQ(d.upright_width, static_cast<float>(c.rotation == 90 ? c.h : c.w));
  }
  const int resizes = d.resize_count;
  image_info same{4, px.data(), 0, 1000, 1000, 4000};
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

// A frame whose rows are shorter than their pixels cannot be read: no network
// runs on it, so it gives no faces even from a net that always answers one.
TEST(FaceDetectorTest, AFrameThatCannotBeReadGivesNoFaces) {
  std::vector<Prior> priors;
  GeneratePriors(priors, 32, 32);
  std::vector<float> scores(2 * priors.size(), 0.f), offsets(10 * priors.size(), 0.f);
  scores[2 * 60 + 1] = 0.9f;
  nn::PackedNet info;
  const auto net = ConstantNet(32, 32, {{"475", scores}, {"474", offsets}}, &info);
  ModelSwap swap(EmbeddedModelKind::kDetection, PlainBlob(net, info));
  FaceDetector d;
  ASSERT_TRUE(d.Init(LightFaceParams{}, 1));
  std::vector<uint8_t> px(64 * 64 * 4, 100);
  ASSERT_EQ(d.Detect({4, px.data(), 0, 64, 64, 256}, 32).size(), 1u);
  ::testing::internal::CaptureStderr();
  for (uint32_t stride : {255u, 0u}) {
    EXPECT_FALSE(d.SetInput({4, px.data(), 0, 64, 64, stride}, 32)) << stride;
    EXPECT_TRUE(d.Detect({4, px.data(), 0, 64, 64, stride}, 32).empty()) << stride;
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Pre-process face input data error"), std::string::npos);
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

// One face on a prior of each size class of a 64 × 64 input, worked out by
// hand: a unit of offset is a tenth of the prior's size, so 1 pixel on
// prior 0 (size 10 at (4, 4)), 4.8 on prior 205 (size 48 at (40, 24)) and
// 25.6 on prior 234 (size 256 at (32, 32)); the box bounds the key points.
TEST(FaceDetectorTest, EachPriorDecodesItsOwnKeyPoints) {
  const struct {
    size_t prior;
    float score;
    float offsets[10];
    float points[10];
    float box[4];  // x1, y1, x2, y2
  } faces[] = {
      {0, 0.95f, {-2, -1, 2, -1, 0, 0, 0, 1, 0, 3}, {2, 3, 6, 3, 4, 4, 4, 5, 4, 7}, {2, 3, 6, 7}},
      {205, 0.9f, {-5, -5, 5, -5, 0, 0, 0, 5, 0, 10}, {16, 0, 64, 0, 40, 24, 40, 48, 40, 72}, {16, 0, 64, 72}},
      {234, 0.85f, {-1.25f, 1, -1, 1, -1.125f, 1.125f, -1.25f, 1.25f, -1, 1.25f},
       {0, 57.6f, 6.4f, 57.6f, 3.2f, 60.8f, 0, 64, 6.4f, 64}, {0, 57.6f, 6.4f, 64}},
  };
  std::vector<Prior> priors;
  GeneratePriors(priors, 64, 64);
  ASSERT_EQ(priors.size(), 235u);
  std::vector<float> scores(2 * priors.size(), 0.f), offsets(10 * priors.size(), 0.f);
  for (const auto& f : faces) {
    scores[2 * f.prior + 1] = f.score;
    std::copy(f.offsets, f.offsets + 10, offsets.begin() + static_cast<long>(10 * f.prior));
  }
  nn::PackedNet info;
  const auto net = facetest::PooledConstantNet(64, 64, {{"475", scores}, {"474", offsets}}, &info);
  ModelSwap swap(EmbeddedModelKind::kDetection, PlainBlob(net, info));
  FaceDetector d;
  ASSERT_TRUE(d.Init(LightFaceParams{}, 1));
  std::vector<uint8_t> px(64 * 64 * 4, 100);
  const auto found = d.Detect({4, px.data(), 0, 64, 64, 256}, 64);
  ASSERT_EQ(found.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(faces[i].prior);
    EXPECT_FLOAT_EQ(found[i].score, faces[i].score);
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(found[i].key_points[k].x, faces[i].points[2 * k], 1e-4) << k;
      EXPECT_NEAR(found[i].key_points[k].y, faces[i].points[2 * k + 1], 1e-4) << k;
    }
    EXPECT_NEAR(found[i].x1, faces[i].box[0], 1e-4);
    EXPECT_NEAR(found[i].y1, faces[i].box[1], 1e-4);
    EXPECT_NEAR(found[i].x2, faces[i].box[2], 1e-4);
    EXPECT_NEAR(found[i].y2, faces[i].box[3], 1e-4);
  }
}

// A wide image: the input is 64 × 32, so the priors are twice as tall as
// wide in input units, and the points scale back by the photo's own sides
// (x by 128, y by 64).
TEST(FaceDetectorTest, DecodesAWideImageBySidesOfItsOwn) {
  std::vector<Prior> priors;
  GeneratePriors(priors, 64, 32);
  ASSERT_EQ(priors.size(), 119u);
  const size_t last = priors.size() - 1;  // centre (0.5, 1), size 4 × 8
  std::vector<float> scores(2 * priors.size(), 0.f), offsets(10 * priors.size(), 0.f);
  scores[2 * last + 1] = 0.9f;
  const float o[10] = {-2, -1, 2, -1, 0, 0, 0, 1, 0, 3};
  std::copy(o, o + 10, offsets.begin() + static_cast<long>(10 * last));
  nn::PackedNet info;
  const auto net = facetest::PooledConstantNet(32, 64, {{"475", scores}, {"474", offsets}}, &info);
  ModelSwap swap(EmbeddedModelKind::kDetection, PlainBlob(net, info));
  FaceDetector d;
  ASSERT_TRUE(d.Init(LightFaceParams{}, 1));
  std::vector<uint8_t> px(128 * 64 * 4, 100);
  const auto faces = d.Detect({4, px.data(), 0, 128, 64, 512}, 64);
  ASSERT_EQ(d.input_size[1], 64);
  ASSERT_EQ(d.input_size[0], 32);
  ASSERT_EQ(faces.size(), 1u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(faces[0].key_points[k].x, (0.5 + o[2 * k] * 0.1 * 4) * 128, 1e-3) << k;
    EXPECT_NEAR(faces[0].key_points[k].y, (1.0 + o[2 * k + 1] * 0.1 * 8) * 64, 1e-3) << k;
  }
}

// The input is the upright photo: one blue stored pixel (5, 3) of a 64 × 32
// image lands, at scale 1, where turning the photo by its rotation puts it
// (with the pixel-corner convention of the chips: x → w − x at 180°).
TEST(FaceDetectorTest, TheInputIsTheUprightPhoto) {
  nn::PackedNet info;
  const auto net = facetest::PooledConstantNet(32, 32, {{"475", {0}}, {"474", {0}}}, &info);
  ModelSwap swap(EmbeddedModelKind::kDetection, PlainBlob(net, info));
  const struct {
    int rotation, in_w, in_h, x, y;
  } rows[] = {{0, 64, 32, 5, 3}, {90, 32, 64, 32 - 3, 5}, {180, 64, 32, 64 - 5, 32 - 3}, {270, 32, 64, 3, 64 - 5}};
  std::vector<uint8_t> px(64 * 32 * 4, 0);
  px[(3 * 64 + 5) * 4] = 255;  // B of a BGRA pixel
  for (const auto& r : rows) {
    FaceDetector d;
    ASSERT_TRUE(d.Init(LightFaceParams{}, 1));
    ASSERT_TRUE(d.SetInput({4, px.data(), r.rotation, 64, 32, 256}, 64));
    ASSERT_EQ(d.input_size[1], r.in_w);
    ASSERT_EQ(d.input_size[0], r.in_h);
    // Channel 0 is blue less its mean, 104.
    const float* blue = d.input_tensor->host<float>();
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < r.in_h; ++y)
      for (int x = 0; x < r.in_w; ++x)
        if (blue[y * r.in_w + x] > 0) lit.emplace_back(x, y);
    ASSERT_EQ(lit.size(), 1u) << r.rotation;
    EXPECT_EQ(lit[0], std::make_pair(r.x, r.y)) << r.rotation;
    // A black pixel is each channel's mean below zero: B 104, G 117, R 123.
    const size_t plane = static_cast<size_t>(r.in_w * r.in_h);
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(blue[c * plane], -(c == 0 ? 104.f : c == 1 ? 117.f : 123.f)) << c;
  }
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

// A frame that cannot be read (rows shorter than their pixels) places no
// points: the faces and the stabilisers' history stay as they were.
TEST_F(LandmarkTest, AFrameThatCannotBeReadPlacesNoPoints) {
  std::vector<LightFaceItem> first = face_;
  ASSERT_TRUE(model_.Run(image(), first, 0.f, 1.f));
  const std::vector<LightFaceItem> history = model_.history;
  image_info unreadable = image();
  unreadable.stride = 799;
  std::vector<LightFaceItem> faces = face_;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(model_.Run(unreadable, faces, 0.f, 1.f));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Pre-process landmark input data error"),
            std::string::npos);
  int moved = 0;
  for (int k = 0; k < 106; ++k)
    moved += faces[0].landmarks[k].x != face_[0].landmarks[k].x || faces[0].landmarks[k].y != face_[0].landmarks[k].y;
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(model_.history2.size(), 0u);
  ASSERT_EQ(model_.history.size(), history.size());
  EXPECT_EQ(model_.history[0].landmarks[0].x, history[0].landmarks[0].x);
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
      // On either side of the eyes' limit, their mean (or spread) over all 20.
      {0.0049f, false, 0.03675f + 0.3f, 0.03675f + 0.3f},  // MeanMotionWeight 0.0735
      {0.0051f, false, 0.03825f + 0.3f, 0.03825f + 0.45f},  // 0.0765
      {0.0049f, true, 0.0735f + 0.3f, 0.0735f + 0.3f},      // SpreadMotionWeight 0.147
      {0.0051f, true, 0.0765f + 0.3f, 0.0765f + 0.45f},     // 0.153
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

// Key points at twice the chip's reference points moved by (10, 20): the chip
// rectangle has side 191 around (106, 116), so chip (0, 0) lies at (10.5, 20.5)
// and a chip pixel spans 191 / 95 image pixels. The net's values are chip
// pixels times 1000.
TEST_F(LandmarkTest, PointsAreChipPixelsMappedThroughTheAlignedChip) {
  const double ref[5][2] = {{4.8, 14.4}, {91.2, 14.4}, {48, 21.12}, {48, 45.12}, {48, 89.28}};
  std::vector<LightFaceItem> faces(1);
  for (int k = 0; k < 5; ++k)
    faces[0].key_points[k] = {static_cast<float>(2 * ref[k][0] + 10), static_cast<float>(2 * ref[k][1] + 20)};
  ASSERT_TRUE(model_.Run(image(), faces, 0.f, 1.f));
  const double span = 191.0 / 95;
  auto X = [&](double chip) { return 10.5 + chip * span; };
  auto Y = [&](double chip) { return 20.5 + chip * span; };
  const LightFaceItem& f = faces[0];
  for (int k = 0; k < 104; ++k) {
    EXPECT_NEAR(f.landmarks[k].x, X(10 + (k % 10) * 8), 1e-3) << k;
    EXPECT_NEAR(f.landmarks[k].y, Y(10 + (k / 10) * 7), 1e-3) << k;
  }
  EXPECT_NEAR(f.landmarks[104].x, X(10 + 4 * 8), 1e-3);  // point 74
  EXPECT_NEAR(f.landmarks[104].y, Y(10 + 7 * 7), 1e-3);
  EXPECT_NEAR(f.landmarks[105].x, X(10 + 7 * 8), 1e-3);  // point 77
  EXPECT_NEAR(f.x1, X(10), 1e-3);
  EXPECT_NEAR(f.x2, X(82), 1e-3);
  EXPECT_NEAR(f.y1, Y(10), 1e-3);
  EXPECT_NEAR(f.y2, Y(80), 1e-3);
}

// Key points turned a quarter, (200 − 1.5 y, 50 + 1.5 x) of the reference
// points: chip (u, v) lies at (199.5 − v · 143/95, 50.5 + u · 143/95).
TEST_F(LandmarkTest, PointsOfATurnedFaceFollowTheTurnedChip) {
  const double ref[5][2] = {{4.8, 14.4}, {91.2, 14.4}, {48, 21.12}, {48, 45.12}, {48, 89.28}};
  std::vector<LightFaceItem> faces(1);
  for (int k = 0; k < 5; ++k)
    faces[0].key_points[k] = {static_cast<float>(200 - 1.5 * ref[k][1]), static_cast<float>(50 + 1.5 * ref[k][0])};
  ASSERT_TRUE(model_.Run(image(), faces, 0.f, 1.f));
  const double span = 143.0 / 95;
  for (int k = 0; k < 104; ++k) {
    EXPECT_NEAR(faces[0].landmarks[k].x, 199.5 - (10 + (k / 10) * 7) * span, 1e-3) << k;
    EXPECT_NEAR(faces[0].landmarks[k].y, 50.5 + (10 + (k % 10) * 8) * span, 1e-3) << k;
  }
}

// Every point of the face, not a sample: the eye group (52–63, 72–77, 104,
// 105) follows by W + 0.45 once its mean or spread passes 0.005, the rest by
// W + 0.3. The scale D is the distance between the means of 52–57 and 58–63:
// with point 57 apart from the other five, those means are 70 and 170 (other
// ranges give other distances, 110 for 52–56 and 58–62).
TEST_F(LandmarkTest, FirstStabiliserEyeGroupScaleAndLimit) {
  LightFaceItem last;
  for (int k = 0; k < 106; ++k) last.landmarks[k] = {100.f + static_cast<float>(k % 7), 100.f};
  for (int k = 52; k <= 56; ++k) last.landmarks[k] = {60.f, 100.f};
  last.landmarks[57] = {120.f, 100.f};
  for (int k = 58; k <= 63; ++k) last.landmarks[k] = {170.f, 100.f};
  last.x1 = 0, last.y1 = 0, last.x2 = 1000, last.y2 = 1000;
  model_.history = {last};
  auto in_eyes = [](int k) { return (k >= 52 && k <= 63) || (k >= 72 && k <= 77) || k == 104 || k == 105; };
  const struct {
    float motion;
    bool alternate;
    float body, eyes;
  } cases[] = {
      {0.03f, false, 0.25f + 0.3f, 0.25f + 0.45f},        // MeanMotionWeight 0.5
      {0.006f, false, 0.045f + 0.3f, 0.045f + 0.45f},     // 0.09; the eyes' mean passes 0.005
      {0.0045f, false, 0.03375f + 0.3f, 0.03375f + 0.3f}, // 0.0675; it does not
      {0.006f, true, 0.09f + 0.3f, 0.09f + 0.45f},        // SpreadMotionWeight 0.18; the eyes' spread passes
      {0.0045f, true, 0.0675f + 0.3f, 0.0675f + 0.3f},    // 0.135; it does not
  };
  for (const auto& c : cases) {
    const float s = c.motion * 100;
    LightFaceItem now = last;
    for (int k = 0; k < 106; ++k) now.landmarks[k].x += c.alternate && k % 2 ? -s : s;
    const auto out = model_.StabilizeAgainstLast({now}, 0.9f);
    ASSERT_EQ(out.size(), 1u);
    for (int k = 0; k < 106; ++k) {
      const float moved = (out[0].landmarks[k].x - last.landmarks[k].x) / (now.landmarks[k].x - last.landmarks[k].x);
      EXPECT_NEAR(moved, in_eyes(k) ? c.eyes : c.body, 1e-3)
          << c.motion << (c.alternate ? " alternating" : "") << ", point " << k;
    }
  }
}

// The second stabiliser with a diagonal of 500: a point is still when it moved
// less than 0.5 from the last run or from the one before; a still point takes
// the last run's position, a moving one follows from it.
TEST_F(LandmarkTest, SecondStabiliserStillLimitAndItsTwoHistories) {
  LightFaceItem last;
  for (int k = 0; k < 106; ++k) last.landmarks[k] = {static_cast<float>(k), static_cast<float>(2 * k)};
  last.x1 = 0, last.y1 = 0, last.x2 = 300, last.y2 = 400;
  LightFaceItem before = last, now = last;
  for (int k = 8; k <= 12; ++k) now.landmarks[k].x += 0.55f;  // moving
  for (int k = 18; k <= 22; ++k) now.landmarks[k].x += 0.45f;  // still
  for (int k = 24; k <= 28; ++k) {                              // moved from the last run only
    now.landmarks[k].x += 3;
    before.landmarks[k].x += 3;
  }
  for (int k = 2; k <= 6; ++k) {  // 1 from the last run, 2 from the one before
    now.landmarks[k].x += 1;
    before.landmarks[k].x += 3;
  }
  model_.history = {last};
  model_.history2 = {before};
  const auto out = model_.StabilizeAgainstLastTwo({now}, 0.9f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].landmarks[10].x, 10 + 0.85f * 0.55f);
  EXPECT_FLOAT_EQ(out[0].landmarks[20].x, 20.f);
  EXPECT_FLOAT_EQ(out[0].landmarks[26].x, 26.f);
  EXPECT_FLOAT_EQ(out[0].landmarks[4].x, 4 + 0.85f);
}

// The whole table: the listed rows, and i − 2, i − 1, i + 1, i + 2 elsewhere.
TEST(LandmarkNeighbours, EveryRow) {
  const int rows[][5] = {
      {0, 1, 2, 3, 4},        {1, 0, 2, 3, 2},        {31, 32, 30, 42, 61},   {32, 31, 30, 42, 61},
      {33, 64, 34, 35, 65},   {34, 33, 64, 35, 36},   {36, 33, 34, 37, 67},   {37, 36, 67, 66, 35},
      {38, 68, 39, 69, 40},   {39, 38, 40, 41, 68},   {41, 39, 40, 42, 71},   {42, 41, 71, 40, 70},
      {43, 78, 79, 44, 45},   {44, 78, 79, 43, 45},   {45, 80, 44, 81, 46},   {46, 45, 46, 48, 50},
      {47, 80, 82, 48, 46},   {48, 46, 47, 49, 50},   {50, 48, 49, 51, 83},   {51, 50, 83, 46, 81},
      {52, 53, 57, 72, 73},   {53, 72, 54, 72, 54},   {54, 53, 72, 53, 72},   {55, 72, 54, 56, 73},
      {56, 57, 73, 57, 73},   {57, 73, 56, 73, 56},   {58, 59, 75, 63, 78},   {59, 75, 60, 75, 60},
      {60, 59, 75, 59, 75},   {61, 75, 60, 76, 62},   {62, 63, 76, 63, 76},   {63, 76, 62, 76, 62},
      {64, 33, 34, 65, 66},   {65, 66, 67, 33, 64},   {66, 37, 67, 64, 65},   {67, 65, 66, 36, 37},
      {68, 38, 39, 69, 70},   {69, 38, 39, 68, 70},   {70, 68, 69, 71, 42},   {71, 69, 70, 41, 42},
      {72, 53, 54, 53, 54},   {73, 57, 56, 57, 56},   {74, 74, 74, 74, 74},   {75, 59, 60, 59, 60},
      {76, 63, 62, 63, 62},   {77, 77, 77, 77, 77},   {78, 55, 43, 79, 44},   {79, 43, 58, 78, 44},
      {80, 82, 44, 45, 46},   {81, 45, 46, 51, 83},   {82, 80, 47, 46, 48},   {83, 81, 51, 46, 50},
      {84, 85, 86, 96, 95},   {85, 86, 87, 88, 89},   {90, 88, 89, 100, 91},  {91, 90, 92, 93, 101},
      {92, 91, 93, 94, 101},  {93, 92, 94, 102, 103}, {94, 92, 93, 95, 103},  {95, 93, 94, 96, 103},
      {96, 84, 85, 95, 97},   {97, 84, 96, 98, 99},   {99, 97, 98, 87, 88},   {100, 89, 90, 98, 99},
      {101, 102, 103, 92, 93}, {102, 101, 103, 92, 94}, {103, 102, 101, 93, 94}, {104, 104, 104, 104, 104},
      {105, 105, 105, 105, 105},
  };
  std::vector<std::array<int, 4>> want(106);
  for (int i = 0; i < 106; ++i) want[static_cast<size_t>(i)] = {i - 2, i - 1, i + 1, i + 2};
  for (const auto& r : rows) want[static_cast<size_t>(r[0])] = {r[1], r[2], r[3], r[4]};
  const auto table = LandmarkDetector::BuildNeighbourTable();
  ASSERT_EQ(table.size(), 106u);
  for (size_t i = 0; i < 106; ++i) EXPECT_EQ(table[i], want[i]) << "point " << i;
}

// The first history face at or above the threshold is taken, not the best.
TEST(LandmarkHistory, TheFirstSufficientFaceMatches) {
  LightFaceItem face, shifted, same;
  face.x2 = same.x2 = 99, face.y2 = same.y2 = 99;
  shifted.x1 = 4, shifted.x2 = 103, shifted.y2 = 99;  // IoU 96 / 104 = 12 / 13
  const std::vector<LightFaceItem> history{shifted, same};
  std::vector<bool> used;
  EXPECT_EQ(LandmarkDetector::MatchHistoryFace(face, history, used, 0.9f), 0);
  used.clear();
  EXPECT_EQ(LandmarkDetector::MatchHistoryFace(face, history, used, 12.f / 13), 0);
  used.clear();
  EXPECT_EQ(LandmarkDetector::MatchHistoryFace(face, history, used, std::nextafter(12.f / 13, 1.f)), 1);
}

// A run matches its history from IoU 0.9 on, in both stabilisers: a history
// face whose box is shifted to IoU 0.905 changes the points, one at 0.895
// leaves the raw ones.
TEST_F(LandmarkTest, RunsMatchTheirHistoryFromOverlap09) {
  std::vector<LightFaceItem> raw = face_;
  ASSERT_TRUE(model_.Run(image(), raw, 0.f, 1.f));
  const float side = raw[0].x2 + 1 - raw[0].x1;  // a shift δ gives IoU (side − δ) / (side + δ)
  for (bool second : {false, true})
    for (float iou : {0.905f, 0.895f}) {
      LightFaceItem old = raw[0];
      const float d = side * (1 - iou) / (1 + iou);
      old.x1 += d, old.x2 += d;
      for (auto& l : old.landmarks) l.x -= 3;
      model_.history = {old};
      model_.history2.clear();
      if (second) model_.history2 = {old};
      std::vector<LightFaceItem> faces = face_;
      // The first stage alone, or the second stage over the raw points.
      ASSERT_TRUE(model_.Run(image(), faces, second ? 0.f : 1.f, second ? 1.f : 0.f));
      if (iou > 0.9f)
        EXPECT_LT(faces[0].landmarks[0].x, raw[0].landmarks[0].x - 0.1f) << (second ? "second " : "first ") << iou;
      else
        EXPECT_EQ(faces[0].landmarks[0].x, raw[0].landmarks[0].x) << (second ? "second " : "first ") << iou;
    }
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

// The face model and its landmarks as listed, turned about one axis at a time
// and projected through the box's camera (f = 0.866 w, centre at the box
// centre, landmarks relative to the box's corner): the angle comes back on its
// own axis with its sign, pitch about x, yaw about y, roll about z.
TEST(Pose, EachAxisComesBackAsItsAngle) {
  const struct {
    int landmark;
    double x, y, z;
  } model[14] = {
      {33, 6.825897, 6.760612, 4.402142},   {67, 1.330353, 7.122144, 6.903745},  {68, -1.330353, 7.122144, 6.903745},
      {42, -6.825897, 6.760612, 4.402142},  {52, 5.311432, 5.485328, 3.987654},  {55, 1.78993, 5.393625, 4.413414},
      {58, -1.78993, 5.393625, 4.413414},   {61, -5.311432, 5.485328, 3.987654}, {82, 2.005628, 1.409845, 6.165652},
      {83, -2.005628, 1.409845, 6.165652},  {84, 2.774015, -2.080775, 5.048531}, {90, -2.774015, -2.080775, 5.048531},
      {93, 0, -3.116408, 6.097667},         {16, 0, -7.415691, 4.070434},
  };
  const double w = 200, h = 240, f = w * 0.8660254193280633, pi = std::acos(-1.0);
  const struct {
    int axis;
    double degrees;
  } cases[] = {{0, 10}, {0, -12}, {1, -15}, {1, 8}, {2, 20}, {2, -7}};
  PoseEstimator pose;
  for (const auto& c : cases) {
    const double a = c.degrees * pi / 180, co = std::cos(a), si = std::sin(a);
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int u = (c.axis + 1) % 3, v = (c.axis + 2) % 3;  // x: (y, z), y: (z, x), z: (x, y)
    R[u][u] = co, R[u][v] = -si, R[v][u] = si, R[v][v] = co;
    LightFaceItem face;
    face.x1 = 100, face.y1 = 50, face.x2 = 300, face.y2 = 290;
    for (const auto& m : model) {
      const double p[3] = {m.x, m.y, m.z};
      double q[3];
      for (int r = 0; r < 3; ++r) q[r] = R[r][0] * p[0] + R[r][1] * p[1] + R[r][2] * p[2];
      q[2] += 60;
      face.landmarks[m.landmark] = {static_cast<float>(face.x1 + f * q[0] / q[2] + w / 2),
                                    static_cast<float>(face.y1 + f * q[1] / q[2] + h / 2)};
    }
    std::vector<LightFaceItem> faces{face};
    ASSERT_TRUE(pose.Run(faces));
    const double want[3] = {c.axis == 0 ? c.degrees : 0, c.axis == 1 ? c.degrees : 0, c.axis == 2 ? c.degrees : 0};
    EXPECT_NEAR(faces[0].pitch, want[0], 0.05) << c.axis << " " << c.degrees;
    EXPECT_NEAR(faces[0].yaw, want[1], 0.05) << c.axis << " " << c.degrees;
    EXPECT_NEAR(faces[0].roll, want[2], 0.05) << c.axis << " " << c.degrees;
  }
}

}  // namespace
}  // namespace qvlf
