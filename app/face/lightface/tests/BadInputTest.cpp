// The library against what callers get wrong: damaged model blobs, images
// that are empty, a pixel wide, or whose rows do not hold their pixels,
// faces at and past the edge, calls after Release, long runs of frames and
// several libraries at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/face/lightface/AttributeModel.h"
#include "app/face/lightface/FaceDetector.h"
#include "app/face/lightface/FaceTracker.h"
#include "app/face/lightface/LandmarkDetector.h"
#include "app/face/lightface/LightFace.h"
#include "app/face/lightface/ModelLoader.h"
#include "app/face/lightface/tests/TinyNets.h"
#include "app/face/tests/FaceTestSupport.h"
#include "opencv2/imgcodecs.hpp"
#include "opencv2/imgproc.hpp"

namespace qvlf {
namespace {

using facetest::Blob;
using facetest::ConstantNet;
using facetest::ModelSwap;
using facetest::PlainBlob;

// A good blob of the attribute contract, then the ways a stored one goes bad.
std::vector<std::pair<const char*, std::shared_ptr<Blob>>> DamagedBlobs() {
  nn::PackedNet info;
  const auto net = ConstantNet(96, 96, {{"619", std::vector<float>(11, 0.f)}}, &info);
  const std::vector<uint8_t> good = PlainBlob(net, info)->bytes;
  auto blob = [](std::vector<uint8_t> bytes) {
    auto b = std::make_shared<Blob>();
    b->bytes = std::move(bytes);
    return b;
  };
  std::vector<uint8_t> flipped = good;
  for (size_t i = 8; i < 20; ++i) flipped[i] ^= 0x5a;  // version, head and count
  info.model = net.data();
  info.size = net.size();
  const std::vector<uint8_t> unscrambled = nn::WriteModelPack(nn::HeadKind::kPlain, {info});
  std::vector<uint8_t> junk(4096);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
  // A whole pack whose engine model is garbage.
  std::vector<uint8_t> bad_net(net.size(), 0xcd);
  info.model = bad_net.data();
  const std::vector<uint8_t> garbage_net = ScrambleModel(nn::WriteModelPack(nn::HeadKind::kPlain, {info}));
  return {
      {"one byte", blob({good[0]})},
      {"header only", blob(std::vector<uint8_t>(good.begin(), good.begin() + 20))},
      {"half", blob(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2))},
      {"one byte short", blob(std::vector<uint8_t>(good.begin(), good.end() - 1))},
      {"one byte long", [&] {
         auto b = good;
         b.push_back(0);
         return blob(b);
       }()},
      {"header flipped", blob(flipped)},
      {"not scrambled", blob(unscrambled)},
      {"noise", blob(junk)},
      {"garbage net", blob(garbage_net)},
  };
}

TEST(DamagedModels, EveryModelRefusesToStartAndStaysSafe) {
  std::vector<uint8_t> pixels(64 * 64 * 4, 100);
  const image_info image{4, pixels.data(), 0, 64, 64, 256};
  for (const auto& [what, blob] : DamagedBlobs()) {
    SCOPED_TRACE(what);
    ::testing::internal::CaptureStderr();  // the engine's own complaints
    for (EmbeddedModelKind kind : {EmbeddedModelKind::kDetection, EmbeddedModelKind::kTracking,
                                   EmbeddedModelKind::kLandmark, EmbeddedModelKind::kAttribute}) {
      ModelSwap swap(kind, blob);
      switch (kind) {
        case EmbeddedModelKind::kDetection: {
          FaceDetector d;
          EXPECT_FALSE(d.Init(LightFaceParams{}, 1));
          EXPECT_FALSE(d.last_error.empty());
          EXPECT_FALSE(d.SetInput(image, 256));
          EXPECT_TRUE(d.Run().empty());
          EXPECT_TRUE(d.Detect(image, 256).empty());
          break;
        }
        case EmbeddedModelKind::kTracking: {
          FaceTracker t;
          EXPECT_FALSE(t.Init(1));
          EXPECT_TRUE(t.Track(image, std::vector<FaceBox>(1)).empty());
          break;
        }
        case EmbeddedModelKind::kLandmark: {
          LandmarkDetector l;
          EXPECT_FALSE(l.Init(1));
          std::vector<LightFaceItem> faces(1);
          EXPECT_FALSE(l.Run(image, faces, 0, 1));
          EXPECT_TRUE(l.history.empty());
          break;
        }
        case EmbeddedModelKind::kAttribute: {
          AttributeModel a;
          EXPECT_FALSE(a.Init(1));
          std::vector<LightFaceItem> faces(1);
          faces[0].attribute_code = 5;
          EXPECT_FALSE(a.Run(image, faces));
          EXPECT_EQ(faces[0].attribute_code, 5u);
          break;
        }
      }
      // The library as a whole: Init fails, and every call gives no faces.
      LightFace face;
      EXPECT_FALSE(face.Init({0.8f, 0.4f, 60, true, kind == EmbeddedModelKind::kAttribute}, 1));
      const ImageInfo info{4, 0, 64, 64, 256, pixels.data()};
      EXPECT_TRUE(face.Detect(info, 256, 0, 1).empty());
      EXPECT_TRUE(face.Track(info, 256, 0, 1).empty());
      EXPECT_FALSE(face.inner()->detection_pending.load());
    }
    ::testing::internal::GetCapturedStderr();
  }
}

// A model whose blob was bad starts once the blob is good, and one that was
// released, or started a second time, works again; in between a released
// one refuses its calls.
TEST(DamagedModels, AModelStartsAgainAfterAFailureOrARelease) {
  std::vector<uint8_t> pixels(64 * 64 * 4, 100);
  const image_info image{4, pixels.data(), 0, 64, 64, 256};
  // One face on a 32 × 32 input (61 priors).
  std::vector<float> scores(2 * 61, 0.f), offsets(10 * 61, 0.f);
  scores[2 * 60 + 1] = 0.9f;
  nn::PackedNet info;
  const auto net = ConstantNet(32, 32, {{"475", scores}, {"474", offsets}}, &info);
  const auto good = PlainBlob(net, info);
  auto bad = std::make_shared<Blob>();
  bad->bytes = std::vector<uint8_t>(good->bytes.begin(), good->bytes.begin() + good->bytes.size() / 3);
  FaceDetector d;
  {
    ModelSwap swap(EmbeddedModelKind::kDetection, bad);
    EXPECT_FALSE(d.Init(LightFaceParams{}, 1));
  }
  ModelSwap swap(EmbeddedModelKind::kDetection, good);
  ASSERT_TRUE(d.Init(LightFaceParams{}, 1));
  EXPECT_EQ(d.Detect(image, 32).size(), 1u);
  d.Release();
  EXPECT_FALSE(d.SetInput(image, 32));
  EXPECT_TRUE(d.Run().empty());
  EXPECT_TRUE(d.Detect(image, 32).empty());
  d.Release();  // twice is harmless
  ASSERT_TRUE(d.Init(LightFaceParams{}, 1));
  EXPECT_EQ(d.Detect(image, 32).size(), 1u);
  // A second Init without a Release replaces the session; the next input of
  // the same size must size the new one.
  ASSERT_TRUE(d.Init(LightFaceParams{}, 1));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(d.Detect(image, 32).size(), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The real networks, on the astronaut and on images that are not what a
// caller should pass.
class OddImages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!facetest::haveModels()) GTEST_SKIP() << "no face networks built in";
    bgra_ = facetest::bgraPhoto("astronaut.png");
    ASSERT_FALSE(bgra_.empty());
    ASSERT_TRUE(face_.Init({0.8f, 0.4f, 60, true, false}, 1));
  }
  ImageInfo info(const cv::Mat& m) const {
    return {4, 0, static_cast<uint32_t>(m.cols), static_cast<uint32_t>(m.rows), static_cast<uint32_t>(m.step), m.data};
  }
  static bool finite(const LightFaceItem& f) {
    for (const Landmark& l : f.landmarks)
      if (!std::isfinite(l.x) || !std::isfinite(l.y)) return false;
    return std::isfinite(f.x1) && std::isfinite(f.y1) && std::isfinite(f.x2) && std::isfinite(f.y2) &&
           std::isfinite(f.yaw) && std::isfinite(f.roll) && std::isfinite(f.pitch);
  }
  cv::Mat bgra_;
  LightFace face_;
};

TEST_F(OddImages, TinyThinAndEmptyImagesGiveNoFaces) {
  std::vector<uint8_t> one(4, 200), line(4000 * 4, 90);
  const struct {
    const char* what;
    ImageInfo info;
  } cases[] = {
      {"0 x 0", {4, 0, 0, 0, 0, one.data()}},
      {"0 wide", {4, 0, 0, 10, 4, one.data()}},
      {"1 x 1", {4, 0, 1, 1, 4, one.data()}},
      {"1 x 1 turned", {4, 1, 1, 1, 4, one.data()}},
      {"1 x 1 grey", {3, 3, 1, 1, 1, one.data()}},
      {"4000 x 1", {4, 0, 4000, 1, 16000, line.data()}},
      {"1 x 4000 turned", {4, 3, 1, 4000, 4, line.data()}},
      {"no pixels", {4, 0, 64, 64, 256, nullptr}},
      {"unknown order", {9, 0, 1, 1, 4, one.data()}},
      {"negative order", {-1, 0, 1, 1, 4, one.data()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(face_.Detect(c.info, 256, 0, 1).empty());
    EXPECT_TRUE(face_.Track(c.info, 256, 0, 1).empty());
    ::testing::internal::GetCapturedStderr();
    while (face_.inner()->detection_pending.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Rows shorter than their pixels are never read past; padded rows and rows
// of an odd byte count read the same face as packed ones.
TEST_F(OddImages, RowsThatDoNotMatchTheWidth) {
  const auto packed = face_.Detect(info(bgra_), 256, 0, 1);
  ASSERT_EQ(packed.size(), 1u);
  face_.ForgetFaces();

  cv::Mat wide(bgra_.rows, bgra_.cols * 4 + 13, CV_8UC1, cv::Scalar(0));
  for (int y = 0; y < bgra_.rows; ++y) std::memcpy(wide.ptr(y), bgra_.ptr(y), bgra_.cols * 4);
  ImageInfo padded = info(bgra_);
  padded.row_length = static_cast<uint32_t>(wide.step);
  padded.pixel = wide.data;
  const auto odd = face_.Detect(padded, 256, 0, 1);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_NEAR(odd[0].x1, packed[0].x1, 1.f);
  EXPECT_NEAR(odd[0].landmarks[50].y, packed[0].landmarks[50].y, 1.f);
  face_.ForgetFaces();

  // RGB rows of three bytes a pixel plus one.
  cv::Mat rgb;
  cv::cvtColor(bgra_, rgb, cv::COLOR_BGRA2RGB);
  cv::Mat rgb_odd(rgb.rows, rgb.cols * 3 + 1, CV_8UC1, cv::Scalar(0));
  for (int y = 0; y < rgb.rows; ++y) std::memcpy(rgb_odd.ptr(y), rgb.ptr(y), rgb.cols * 3);
  const ImageInfo three{1, 0, static_cast<uint32_t>(rgb.cols), static_cast<uint32_t>(rgb.rows),
                        static_cast<uint32_t>(rgb_odd.step), rgb_odd.data};
  EXPECT_EQ(face_.Detect(three, 256, 0, 1).size(), 1u);
  face_.ForgetFaces();

  // Rows too short for their pixels: the frame is refused, nothing read.
  ::testing::internal::CaptureStderr();
  ImageInfo short_rows = info(bgra_);
  short_rows.row_length = static_cast<uint32_t>(bgra_.cols * 4 - 1);
  face_.Detect(short_rows, 256, 0, 1);
  short_rows.row_length = 0;
  face_.Detect(short_rows, 256, 0, 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Pre-process face input data error"), std::string::npos) << said;
}

// A face cut by the image's edge (left, right, top, bottom) still gets
// finite landmarks, some of them past the edge.
TEST_F(OddImages, FacesAtAndPastTheEdge) {
  const auto whole = face_.Detect(info(bgra_), 256, 0, 1);
  ASSERT_EQ(whole.size(), 1u);
  const int cx = static_cast<int>((whole[0].x1 + whole[0].x2) / 2);
  const int cy = static_cast<int>((whole[0].y1 + whole[0].y2) / 2);
  const cv::Rect cuts[] = {
      {cx, 0, bgra_.cols - cx, bgra_.rows},  // left half of the face gone
      {0, 0, cx, bgra_.rows},                // right half gone
      {0, cy, bgra_.cols, bgra_.rows - cy},  // top half gone
      {0, 0, bgra_.cols, cy + 10},           // lower part gone
  };
  for (const cv::Rect& r : cuts) {
    SCOPED_TRACE(testing::Message() << r);
    const cv::Mat cut = bgra_(r).clone();
    face_.ForgetFaces();
    for (int run = 0; run < 3; ++run)
      for (const LightFaceItem& f : face_.Detect(info(cut), 256, 0.5f, 1)) EXPECT_TRUE(finite(f));
  }
  // The same face list from the last photo, tracked on a frame in which the
  // face has left: the chips sample black and lose it.
  face_.ForgetFaces();
  ASSERT_EQ(face_.Detect(info(bgra_), 256, 0, 1).size(), 1u);
  cv::Mat black(bgra_.size(), bgra_.type(), cv::Scalar(0, 0, 0, 255));
  EXPECT_TRUE(face_.inner()->tracker->Track({4, black.data, 0, static_cast<uint32_t>(black.cols),
                                             static_cast<uint32_t>(black.rows), static_cast<uint32_t>(black.step)},
                                            face_.inner()->previous_faces)
                  .empty());
}

// Starting the library a second time keeps it finding the same face.
TEST_F(OddImages, StartedTwiceItStillFindsTheFace) {
  const auto first = face_.Detect(info(bgra_), 256, 0, 1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(face_.Init({0.8f, 0.4f, 60, true, false}, 1));
  face_.ForgetFaces();
  const auto again = face_.Detect(info(bgra_), 256, 0, 1);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NEAR(again[0].x1, first[0].x1, 0.01f);
  EXPECT_NEAR(again[0].landmarks[60].y, first[0].landmarks[60].y, 0.01f);
}

// Many frames in a row in both modes, with the face coming and going and the
// modes mixed: the worker's detection never overlaps a detection-mode call,
// ids stay with the face and nothing non-finite comes out.
TEST_F(OddImages, LongRunsOfFramesInBothModes) {
  LightFace face;
  ASSERT_TRUE(face.Init({0.8f, 0.4f, 3, true, false}, 1));
  cv::Mat grey(bgra_.size(), bgra_.type(), cv::Scalar(128, 128, 128, 255));
  uint32_t id = 0;
  for (int frame = 0; frame < 60; ++frame) {
    const bool blank = frame % 20 >= 15;
    const ImageInfo in = info(blank ? grey : bgra_);
    const auto faces = frame % 7 == 3 ? face.Detect(in, 256, 0.5f, 0.5f) : face.Track(in, 256, 0.5f, 0.5f);
    ASSERT_LE(faces.size(), 1u) << frame;
    for (const LightFaceItem& f : faces) {
      EXPECT_TRUE(finite(f)) << frame;
      if (id == 0) id = f.id;
      if (frame % 20 < 14) {
        EXPECT_EQ(f.id, id) << frame;
      }
    }
    if (blank && frame % 7 == 3) {
      EXPECT_TRUE(faces.empty()) << frame;
    }
  }
  EXPECT_NE(id, 0u);
}

// Libraries of their own on their own threads do not disturb each other.
TEST_F(OddImages, SeparateLibrariesOnSeparateThreads) {
  const auto expected = face_.Detect(info(bgra_), 256, 0, 1);
  ASSERT_EQ(expected.size(), 1u);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      LightFace face;
      if (!face.Init({0.8f, 0.4f, 5, true, false}, 1 + t % 2)) {
        ++wrong;
        return;
      }
      for (int i = 0; i < 6; ++i) {
        face.ForgetFaces();
        const auto got = t % 2 ? face.Track(info(bgra_), 256, 0, 1) : face.Detect(info(bgra_), 256, 0, 1);
        if (t % 2) continue;  // tracking finds the face only once the worker is done
        if (got.size() != 1 || std::fabs(got[0].x1 - expected[0].x1) > 0.01f ||
            std::fabs(got[0].landmarks[30].x - expected[0].landmarks[30].x) > 0.01f)
          ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qvlf
