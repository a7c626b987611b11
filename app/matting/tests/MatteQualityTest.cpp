// The matte of the bundled network against an independent matting network,
// rvm, run once per build by tools/reference on the same photos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/matting/CQVMatting.h"
#include "app/matting/DeepMaskEngine.h"
#include "app/matting/EditProcessManager.h"
#include "app/foundation/VantorProduct.h"
#include "app/matting/ImagePrimitives.h"
#include "app/matting/tests/MattingTestUtil.h"
#include "platform/foundation/FoundationTesting.h"

namespace {

using matting_test::CachedPhoto;

struct Reference {
  int w = 0, h = 0;
  std::vector<float> alpha;  // 0..1
};

Reference LoadReference(const std::string& photo) {
  Reference r;
#ifdef KALMORA_RVM_REFERENCE_DIR
  // The photo's own extension stays in the file name, so "astronaut.png" looks for
  // "astronaut.png.shape" and "astronaut.png.alpha.f32".
  const std::string base = std::string(KALMORA_RVM_REFERENCE_DIR) + "/" + photo;
  std::ifstream shape(base + ".shape");
  char comma = 0;
  // Height comes first: "512,640" gives h = 512 and w = 640. A file that is absent or malformed
  // gives an empty Reference, which the test takes as a reason to skip.
  if (!(shape >> r.h >> comma >> r.w)) return {};
  r.alpha.resize(size_t(r.w) * r.h);
  std::ifstream in(base + ".alpha.f32", std::ios::binary);
  // The floats are read in the machine's own byte order, row by row without padding. A file
  // shorter than w * h floats sets the stream's fail state, so a partial reference is dropped
  // rather than compared.
  in.read(reinterpret_cast<char*>(r.alpha.data()), std::streamsize(r.alpha.size() * sizeof(float)));
  if (!in) return {};
#else
  (void)photo;
#endif
  return r;
}

struct Figures {
  double mad = 0, sad = 0;  // mean absolute difference; sum / 1000
};

// Over the rectangle (x0, y0, w, h) of a w x h byte matte against the reference.
Figures Compare(const uint8_t* matte, const Reference& ref, int x0, int y0, int w, int h) {
  // Both images are indexed with ref.w as the row length, so the matte must have the reference's
  // size and the rectangle must lie inside it. A matte byte of 51 becomes 0.2, which against a
  // reference of 0.5 adds 0.3.
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) sum += std::fabs(matte[size_t(y) * ref.w + x] / 255.0 - ref.alpha[size_t(y) * ref.w + x]);
  // The mean divides by the area, so w and h must be above zero.
  return {sum / (double(w) * h), sum / 1000.0};
}

struct Mattes {
  std::vector<uint8_t> matte, probability;  // both at the photo's size
};

// One engine run gives both images, so they can be compared like for like. When the model does not
// load, or Init or Run fails, both vectors stay empty and the caller's assertion on matte reports
// it.
Mattes MatteOf(const std::shared_ptr<UIImage>& photo) {
  Mattes out;
  const std::string path = CQVMatting::modelPath();
  int32_t size = 0;
  qvdm::ByteBuffer model = LoadModelBuffer(path, size);
  if (!model) return out;
  qvdm::DeepMaskEngine engine;
  qvdm::RunTrace trace;
  // Set before Run, because the probability and its size fw x fh are read from the trace
  // afterwards.
  engine.set_trace(&trace);
  if (!engine.Init(CQVMatting::netConfig(model, size), CQVMatting::mattingOptions(), CQVMatting::kThreads)) return out;
  const uint32_t w = uint32_t(photo->size().width), h = uint32_t(photo->size().height);
  uint8_t* rgb = CQVMatting::convertImageToRgbArray(photo);
  qvdm::ByteBuffer alpha = engine.Run(rgb, w, h);
  // The RGB array belongs to this function and is released before the check on alpha, so the early
  // return does not leak it.
  std::free(rgb);
  if (!alpha) return out;
  out.matte.assign(alpha.get(), alpha.get() + size_t(w) * h);
  out.probability.resize(size_t(w) * h);
  // The probability is only fw x fh, so it is stretched to the photo's size to line up with the
  // reference pixel by pixel.
  qvdm::ResizeGray(trace.probability.data(), uint32_t(trace.fw), uint32_t(trace.fh), out.probability.data(), w, h);
  return out;
}

struct QualityCase {
  const char* photo;
  double crop_bound;  // mean absolute difference inside the crop
};

class MatteQuality : public ::testing::TestWithParam<QualityCase> {
 protected:
  void SetUp() override { Foundation_resetForTests(); }
};

TEST_P(MatteQuality, AgainstRvm) {
  const QualityCase c = GetParam();
  const Reference ref = LoadReference(c.photo);
  if (ref.alpha.empty()) GTEST_SKIP() << "no rvm reference (run scripts/setup, then build)";
  auto photo = CachedPhoto(c.photo);
  ASSERT_TRUE(photo);
  // Compare indexes the matte by the reference's width, so a photo of another size would be
  // matched against the wrong pixels.
  ASSERT_EQ(int(photo->size().width), ref.w);
  ASSERT_EQ(int(photo->size().height), ref.h);
  const Mattes m = MatteOf(photo);
  ASSERT_FALSE(m.matte.empty());
  const Figures whole = Compare(m.matte.data(), ref, 0, 0, ref.w, ref.h);
  const Figures raw = Compare(m.probability.data(), ref, 0, 0, ref.w, ref.h);
  const std::string stem = std::string("quality_") + std::string(c.photo).substr(0, std::string(c.photo).find('.'));
  // This Mat borrows the reference's floats without copying them; the scaling from 0..1 to 0..255
  // goes into r8, so ref stays usable below.
  cv::Mat r(ref.h, ref.w, CV_32F, const_cast<float*>(ref.alpha.data()));
  cv::Mat r8;
  r.convertTo(r8, CV_8U, 255.0);
  matting_test::WriteDebugPng(stem + "_rvm.png", r8);
  matting_test::WriteDebugPng(stem + "_matte.png", cv::Mat(ref.h, ref.w, CV_8U, const_cast<uint8_t*>(m.matte.data())));
  matting_test::WriteDebugPng(stem + "_probability.png",
                              cv::Mat(ref.h, ref.w, CV_8U, const_cast<uint8_t*>(m.probability.data())));
  std::printf("%s against rvm, whole photo: matte MAD %.4f SAD/1000 %.3f; raw probability MAD %.4f SAD/1000 %.3f\n",
              c.photo, whole.mad, whole.sad, raw.mad, raw.sad);

  // Inside the crop the preparation keeps for "一寸".
  auto manager = EditProcessManager::defaultManager();
  auto face = manager->getMaxFaceWithImage(photo);
  ASSERT_TRUE(face);
  auto spec = VantorProduct::findProductByName("一寸");
  ASSERT_TRUE(spec);
  const CGRect crop = CGRectIntegral(manager->getCropRect(face, spec, photo->size()));
  // The crop may reach past the photo. The far edge is taken from the crop's own origin, not from
  // the clipped x0: an origin of -10 and a width of 300 give x0 = 0 and w = 290 in a photo at
  // least that wide.
  const int x0 = std::max(0, int(crop.origin.x)), y0 = std::max(0, int(crop.origin.y));
  const int w = std::min(ref.w, int(crop.origin.x + crop.size.width)) - x0;
  const int h = std::min(ref.h, int(crop.origin.y + crop.size.height)) - y0;
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  const Figures in = Compare(m.matte.data(), ref, x0, y0, w, h);
  const Figures raw_in = Compare(m.probability.data(), ref, x0, y0, w, h);
  std::printf("%s against rvm, in the %d x %d crop at (%d, %d): matte MAD %.4f SAD/1000 %.3f; raw probability MAD %.4f "
              "SAD/1000 %.3f\n",
              c.photo, w, h, x0, y0, in.mad, in.sad, raw_in.mad, raw_in.sad);
  RecordProperty("crop_mad", std::to_string(in.mad));
  RecordProperty("crop_mad_raw", std::to_string(raw_in.mad));
  // Only the finished matte inside the crop is held to a bound; the whole-photo and raw
  // probability figures are just reported.
  EXPECT_LT(in.mad, c.crop_bound);
}

// The first five characters name the cases "astro" and "messi". They leave out the dot, which
// GoogleTest does not accept in a test name, and must stay distinct if photos are added.
INSTANTIATE_TEST_SUITE_P(Photos, MatteQuality,
                         ::testing::Values(QualityCase{"astronaut.png", 0.03}, QualityCase{"messi5.jpg", 0.08}),
                         [](const auto& info) { return std::string(info.param.photo).substr(0, 5); });

}  // namespace
