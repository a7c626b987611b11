#include "app/matting/EditProcessManager.h"

#include <gtest/gtest.h>

#include <unistd.h>
#ifdef _OPENMP
#include <omp.h>
#endif

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/face/QVUFaceFeature.h"
#include "app/foundation/VantorProduct.h"
#include "app/matting/CQVMatting.h"
#include "app/matting/DeepMaskEngine.h"
#include "app/matting/EditImageUtils.h"
#include "app/matting/ImageEnhance.h"
#include "app/matting/ImagePrimitives.h"
#include "app/matting/QVImageUtility.h"
#include "app/matting/UIImage+ext.h"
#include "app/foundation/UIColor+Kalmora.h"
#include "app/matting/tests/MattingTestUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/testing/ShortOfMemory.h"

namespace {

namespace fs = std::filesystem;
using matting_test::CachedPhoto;
using matting_test::MakeImage;
using matting_test::Pixels;
using matting_test::PixelsOf;
using matting_test::Rgba;
using matting_test::WriteDebugImage;

class EditProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Foundation_resetForTests(); }
  void TearDown() override { NSBundle::resetForTests(); }
};

std::shared_ptr<VantorProduct> Spec(int64_t w, int64_t h) {
  auto p = std::make_shared<VantorProduct>();
  p->setWidth_px(w);
  p->setHeight_px(h);
  return p;
}

std::shared_ptr<QVUFaceFeature> FaceAt(CGRect r) {
  auto f = QVUFaceFeature::init();
  f->setFaceRect(r);
  return f;
}

void ExpectRect(CGRect r, double x, double y, double w, double h, double tol = 0.01) {
  EXPECT_NEAR(r.origin.x, x, tol);
  EXPECT_NEAR(r.origin.y, y, tol);
  EXPECT_NEAR(r.size.width, w, tol);
  EXPECT_NEAR(r.size.height, h, tol);
}

TEST_F(EditProcessManagerTest, CropRectangles) {
  auto m = EditProcessManager::defaultManager();
  EXPECT_EQ(m, EditProcessManager::defaultManager());
  const CGSize photo = CGSizeMake(3000, 4000);
  auto spec = Spec(295, 413);

  // The worked face: enlarged to (0.375, 0.20625, 0.25, 0.2625), cropped at
  // 1711.03 x 2395.44 from (644.49, 152.28), then inset.
  auto face = FaceAt(CGRectMake(1200, 1000, 600, 700));
  ExpectRect(m->getCropRect(face, spec, photo), 656.49, 169.08, 1687.03, 2361.84);
  ExpectRect(face->faceRect(), 0.375, 0.20625, 0.25, 0.2625, 1e-12);

  // Near the top-left corner the crop is clamped there: (12, 16.8) after the inset.
  const CGRect corner = m->getCropRect(FaceAt(CGRectMake(100, 50, 600, 700)), spec, photo);
  EXPECT_NEAR(corner.origin.x, 12, 1e-9);
  EXPECT_NEAR(corner.origin.y, 16.8, 0.01);
  // Near the bottom-right corner the crop is clamped there: its inset edges
  // end 12 and 16.8 px short of the photo's.
  const CGRect far = m->getCropRect(FaceAt(CGRectMake(2300, 3200, 600, 700)), spec, photo);
  EXPECT_NEAR(far.origin.x + far.size.width, 3000 - 12, 1e-9);
  EXPECT_NEAR(far.origin.y + far.size.height, 4000 - 16.8, 0.01);
  ExpectRect(far, 1300.97, 1621.36, 1687.03, 2361.84);
  // Half a pixel past either side (the crop is 1711.03 wide about the face's
  // centre) is clamped as well.
  const CGRect left = m->getCropRect(FaceAt(CGRectMake(555, 1000, 600, 700)), spec, photo);
  EXPECT_NEAR(left.origin.x, 12, 1e-9);
  const CGRect right = m->getCropRect(FaceAt(CGRectMake(1845, 1000, 600, 700)), spec, photo);
  EXPECT_NEAR(right.origin.x + right.size.width, 3000 - 12, 1e-9);

  // A face too large for the photo: shrunk until it fits the limiting side.
  const CGRect big = m->getCropRect(FaceAt(CGRectMake(500, 500, 2000, 2600)), spec, photo);
  const double d = 12.0 / 2857.14 * 4000;  // the inset of a 2857.14 x 4000 crop
  ExpectRect(big, (3000 - 2857.14) / 2 + 12, d, 2857.14 - 24, 4000 - 2 * d, 0.05);
  // Too tall for a landscape photo but not too wide: shrunk all the same, to
  // 2142.86 x 3000 about the enlarged face's centre (3000, 1350), then
  // clamped to the top.
  ExpectRect(m->getCropRect(FaceAt(CGRectMake(2700, 1000, 600, 700)), spec, CGSizeMake(6000, 3000)), 1940.57, 16.8,
             2118.86, 2966.4);

  // No face, or a box of no size: the largest centred crop of the spec's
  // aspect, inset the same way.
  for (auto f : {std::shared_ptr<QVUFaceFeature>(), FaceAt(CGRectMake(40, 40, 0, 0)), FaceAt(CGRectMake(40, 40, 10, 0))}) {
    const CGRect c = m->getCropRect(f, spec, photo);
    const double cw = 2857.142857, ch = 4000;
    ExpectRect(c, (3000 - cw) / 2 + 12, 12 / cw * ch, cw - 24, ch - 2 * 12 / cw * ch, 0.01);
    EXPECT_FALSE(std::isnan(c.origin.x));
  }
  // A photo taller than the spec's aspect: 3000 x 4200 in the middle, from y = 400.
  ExpectRect(m->getCropRect(nullptr, spec, CGSizeMake(3000, 5000)), 12, 416.8, 2976, 4166.4);
  // A landscape photo fits the crop's height.
  const CGRect wide = m->getCropRect(nullptr, spec, CGSizeMake(4000, 1000));
  EXPECT_NEAR(wide.size.height + 2 * 12 / (1000 * 295.0 / 413) * 1000, 1000, 0.01);
  // A spec without a size has no aspect: an empty rectangle.
  EXPECT_TRUE(CGRectIsEmpty(m->getCropRect(face, Spec(0, 413), photo)));
}

// A worker preparing a photo as the process exits (the app closed under the
// spinner) asks for the shared manager after the statics made since the exit's
// handlers were registered have gone. An exit handler registered before the
// manager is first made stands for it: the manager must still be whole there
// (AddressSanitizer reports the freed block otherwise).
TEST_F(EditProcessManagerTest, AWorkerAskingForTheManagerAsTheProcessExitsFindsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          const auto m = EditProcessManager::defaultManager();
          const CGRect c = m ? m->getCropRect(nullptr, Spec(295, 413), CGSizeMake(3000, 5000)) : CGRectZero;
          std::_Exit(std::abs(c.origin.y - 416.8) < 0.01 ? 0 : 3);
        });
        if (!EditProcessManager::defaultManager()) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The photo and matte cut and scaled together are the bytes of each one cut,
// enlarged to the spec when smaller, then capped, on any thread count.
TEST_F(EditProcessManagerTest, CropAndScaleSameBytesOnAnyThreadCount) {
  struct Case {
    int w, h;
    CGRect rect;
    int64_t spec_w, spec_h;
    int out_w, out_h;
    bool matte;
  } cases[] = {
      {300, 400, CGRectMake(10.4, 20.7, 150.2, 210.9), 295, 413, 295, 413, true},          // enlarged
      {1300, 1800, CGRectMake(33.5, 41.2, 1201.3, 1702.6), 295, 413, 1058, 1499, true},    // capped
      {1300, 1800, CGRectMake(3, 5, 1150, 1400), 295, 413, 1100, 1339, true},              // capped by width
      {700, 900, CGRectMake(17, 9, 400, 560), 295, 413, 400, 560, true},                   // cut only
      {700, 900, CGRectMake(17.5, 9.5, 400, 560), 295, 413, 401, 561, false},              // no matte
      {700, 900, CGRectMake(17, 9, 294.6, 500), 295, 413, 295, 413, true},                 // under a pixel narrow
      {700, 900, CGRectMake(17, 9, 400, 412.5), 295, 413, 295, 413, true},                 // under a pixel short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rect " << c.rect.size.width << "x" << c.rect.size.height);
    auto photo = MakeImage(c.w, c.h, [](int x, int y) {
      return Rgba{uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3), 255};
    });
    auto matte = c.matte ? MakeImage(c.w, c.h, [](int x, int y) {
      const auto a = uint8_t((x * x + y * 5) >> 3);
      return Rgba{a, a, a, 255};
    })
                         : nullptr;
    auto spec = Spec(c.spec_w, c.spec_h);
    auto one = [&](const EditProcessManager::Image& image) -> EditProcessManager::Image {
      auto out = EditImageUtils::cropImage(image, c.rect);
      if (c.rect.size.width < CGFloat(c.spec_w) || c.rect.size.height < CGFloat(c.spec_h))
        out = EditImageUtils::scaleImage(out, CGSizeMake(CGFloat(c.spec_w), CGFloat(c.spec_h)));
      return EditImageUtils::scaleImageWithMaxSize(out, CGSizeMake(1100, 1500));
    };
    const Pixels want_p = PixelsOf(one(photo));
    const Pixels want_m = c.matte ? PixelsOf(one(matte)) : Pixels{};
    ASSERT_EQ(want_p.width, c.out_w);
    ASSERT_EQ(want_p.height, c.out_h);
    for (int threads : {1, 2, 8}) {
#ifdef _OPENMP
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
#endif
      auto [p, m] = EditProcessManager::cropAndScale(photo, matte, c.rect, spec);
#ifdef _OPENMP
      omp_set_num_threads(before);
#endif
      ASSERT_TRUE(p) << threads;
      EXPECT_TRUE(PixelsOf(p).rgba == want_p.rgba) << threads << " threads";
      EXPECT_EQ(m != nullptr, c.matte) << threads;
      if (m) {
        EXPECT_TRUE(PixelsOf(m).rgba == want_m.rgba) << threads << " threads";
      }
    }
  }
}

TEST_F(EditProcessManagerTest, WidestFaceEarliestOfEquals) {
  auto a = FaceAt(CGRectMake(0, 0, 80, 10)), b = FaceAt(CGRectMake(5, 5, 120, 10)),
       c = FaceAt(CGRectMake(9, 9, 120, 90)), d = FaceAt(CGRectMake(1, 1, 100, 10));
  EXPECT_EQ(EditProcessManager::widestFace({a, b, c, d}), b);
  EXPECT_EQ(EditProcessManager::widestFace({c, b}), c);
  EXPECT_EQ(EditProcessManager::widestFace({a}), a);
  EXPECT_EQ(EditProcessManager::widestFace({}), nullptr);
}

struct Result {
  bool called = false;
  bool onMain = false;
  std::shared_ptr<UIImage> photo, matte;
};

Result Prepare(const std::shared_ptr<UIImage>& photo, const std::shared_ptr<VantorProduct>& spec) {
  auto r = std::make_shared<Result>();
  EditProcessManager::defaultManager()->starProcessImage(photo, spec, [r](auto p, auto m) {
    r->called = true;
    r->onMain = dispatch_queue_is_current(dispatch_get_main_queue());
    r->photo = p;
    r->matte = m;
  });
  EXPECT_FALSE(r->called);  // never before returning
  // A bound for a callback that never comes, not a time limit: under a heavy
  // machine load one preparation has taken half a minute.
  for (int i = 0; i < 9000 && !r->called; ++i) {
    Clock::runUntilIdle();
    if (!r->called) usleep(20000);
  }
  EXPECT_TRUE(r->called);
  EXPECT_TRUE(r->onMain);
  return *r;
}

// The astronaut drawn into a larger canvas, grey around it.
std::shared_ptr<UIImage> Scaled(const std::shared_ptr<UIImage>& photo, CGFloat w, CGFloat h) {
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
  UIColor::grayColor()->setFill();
  UIRectFill(CGRectMake(0, 0, w, h));
  const CGFloat side = std::min(w, h);
  photo->drawInRect(CGRectMake((w - side) / 2, (h - side) / 2, side, side));
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return out;
}

TEST_F(EditProcessManagerTest, RefusalsAndFailures) {
  auto astronaut = CachedPhoto("astronaut.png");
  ASSERT_TRUE(astronaut);
  auto spec = Spec(295, 413);
  struct Case {
    const char* name;
    std::shared_ptr<UIImage> photo;
    std::shared_ptr<VantorProduct> spec;
  } refused[] = {
      {"nil photo", nullptr, spec},
      {"wider than 6000", MakeImage(6001, 4000, [](int, int) { return Rgba{90, 90, 90, 255}; }), spec},
      {"taller than 6000", MakeImage(4000, 6001, [](int, int) { return Rgba{90, 90, 90, 255}; }), spec},
      // The crop is drawn up to the spec's size, which no image context holds.
      {"spec too large to draw", astronaut, Spec(100000, 140000)},
      {"no face", MakeImage(400, 300, [](int, int) { return Rgba{90, 90, 90, 255}; }), spec},
      {"spec without width", astronaut, Spec(0, 413)},
      {"spec with negative height", astronaut, Spec(295, -2)},
      {"no spec", astronaut, nullptr},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const Result r = Prepare(c.photo, c.spec);
    EXPECT_EQ(r.photo, nullptr);
    EXPECT_EQ(r.matte, nullptr);
  }
  // No callback: nothing happens, nothing crashes.
  EditProcessManager::defaultManager()->starProcessImage(astronaut, spec, nullptr);
  Clock::runUntilIdle();

  // Without the model the wrapper fails quietly: (photo, nil).
  const fs::path empty = fs::temp_directory_path() / ("kalmora_nomodel_" + std::to_string(getpid()));
  fs::create_directories(empty);
  NSBundle::setMainBundlePathForTests(empty.string());
  testing::internal::CaptureStderr();
  const Result r = Prepare(astronaut, spec);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.photo);
  EXPECT_EQ(r.matte, nullptr);
  EXPECT_EQ(err.find("DeepMasking"), std::string::npos) << err;
  EXPECT_EQ(err.find("Load Neural Network"), std::string::npos) << err;
  fs::remove_all(empty);
}

// 6000 x 6000 is still accepted; its crop is wider than 1100 or taller than
// 1500 and comes back shrunk to fit, aspect kept.
TEST_F(EditProcessManagerTest, LargestAcceptedPhoto) {
  auto astronaut = CachedPhoto("astronaut.png");
  ASSERT_TRUE(astronaut);
  const Result r = Prepare(Scaled(astronaut, 6000, 6000), Spec(295, 413));
  ASSERT_TRUE(r.photo);
  ASSERT_TRUE(r.matte);
  EXPECT_EQ(r.photo->size().width, r.matte->size().width);
  EXPECT_EQ(r.photo->size().height, r.matte->size().height);
  // The factor is a 32-bit float, so the long side can truncate to 1499.
  EXPECT_LE(r.photo->size().width, 1100);
  EXPECT_NEAR(r.photo->size().height, 1500, 1);
}

// Short of memory, the largest photo's preparation fails at whichever step
// first finds no room (the turn, the face, the matte, the crop): the
// callback still comes and the process goes on. Each bound runs in a child of
// its own, its address space bounded a little above what it holds once warmed
// up (the model loaded, the threads started, the photo made).
TEST_F(EditProcessManagerTest, LargestPhotoShortOfMemoryFailsAndGoesOn) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [](size_t roomMb, UIImageOrientation orientation) {
    auto astronaut = CachedPhoto("astronaut.png");
    if (!astronaut) _exit(10);
    // Warmed up at the size whose crop is scaled down as the large one's is,
    // so the drawing threads are there before the bound.
    if (!Prepare(Scaled(astronaut, 3000, 3000), Spec(295, 413)).matte) _exit(11);
    auto large = Scaled(astronaut, 6000, 6000);
    if (!large) _exit(12);
    large = UIImage::imageWithCGImage(large->CGImage(), 1, orientation);
    if (!BoundAddressSpaceTo(roomMb)) _exit(13);
    const Result r = Prepare(large, Spec(295, 413));
    // Nil for both, or a photo without its matte (the matting's own failure).
    _exit(r.called && (r.matte == nullptr || r.photo != nullptr) ? 0 : 15);
  };
  struct Case {
    size_t roomMb;
    UIImageOrientation orientation;
  } const cases[] = {{40, UIImageOrientationUp}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.roomMb) + " MB, orientation " + std::to_string(int(c.orientation)));
    EXPECT_EXIT(child(c.roomMb, c.orientation), ::testing::ExitedWithCode(0), "");
  }
}

// The crop and scale of a large photo and its matte, on two threads, while
// memory is short: whichever step finds no room, the pair comes back whole or
// as nil for both, and the process goes on. The rooms step through the crop's
// buffers, from none at all to nearly all it needs.
TEST_F(EditProcessManagerTest, CropShortOfMemoryFailsAsAPair) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (size_t roomMb : {0, 1, 2, 4, 8, 16, 32, 64}) {
    SCOPED_TRACE(std::to_string(roomMb) + " MB");
    EXPECT_EXIT(
        ([&] {
          auto photo = MakeImage(4000, 4000, [](int x, int y) { return Rgba{uint8_t(x), uint8_t(y), 90, 255}; });
          auto matte = MakeImage(4000, 4000, [](int x, int) { return Rgba{255, 255, 255, uint8_t(x)}; });
          if (!photo || !matte) _exit(10);
          const CGRect rect = CGRectMake(100, 100, 3600, 3800);
          // Warmed up on the same cut, so that the threads are there before the bound.
          if (!EditProcessManager::cropAndScale(photo, matte, rect, Spec(295, 413)).second) _exit(11);
          if (!BoundAddressSpaceTo(roomMb)) _exit(12);
          const auto [p, m] = EditProcessManager::cropAndScale(photo, matte, rect, Spec(295, 413));
          _exit(bool(p) == bool(m) ? 0 : 13);
        }()),
        ::testing::ExitedWithCode(0), "");
  }
}

// A photo stored sideways is turned upright before the face is looked for:
// stored a quarter turn counter-clockwise and marked "right", it prepares
// like the upright photo. The spec is larger than 1100 x 1500 and the crop
// smaller than the spec: the crop is brought to the spec's size and kept
// there, not shrunk to the cap.
TEST_F(EditProcessManagerTest, OrientationIsFixedFirst) {
  auto astronaut = CachedPhoto("astronaut.png");
  ASSERT_TRUE(astronaut);
  auto upright = Scaled(astronaut, 600, 800);
  auto large = Spec(1200, 1680);
  const Result a = Prepare(upright, large);
  ASSERT_TRUE(a.photo && a.matte);
  // Stored turned, shown upright by the orientation.
  struct Case {
    const char* name;
    CGFloat degrees;
    UIImageOrientation orientation;
  } const cases[] = {{"right", -90, UIImageOrientationRight}, {"down", 180, UIImageOrientationDown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto turned = QVImageUtility::imageRotatedByDegrees(c.degrees, upright);
    auto stored = UIImage::imageWithCGImage(turned->CGImage(), 1, c.orientation);
    ASSERT_EQ(stored->size().width, 600);
    const Result b = Prepare(stored, large);
    ASSERT_TRUE(b.photo && b.matte);
    for (const auto& img : {a.photo, a.matte, b.photo, b.matte}) {
      EXPECT_EQ(img->size().width, 1200);
      EXPECT_EQ(img->size().height, 1680);
    }
    const auto pa = PixelsOf(a.photo), pb = PixelsOf(b.photo);
    ASSERT_EQ(pa.width, pb.width);
    ASSERT_EQ(pa.height, pb.height);
    int off = 0;
    for (size_t i = 0; i < pa.rgba.size(); ++i) off += std::abs(int(pa.rgba[i]) - int(pb.rgba[i])) > 8;
    EXPECT_LT(off, int(pa.rgba.size() / 100));
  }
}

// A picked photo that is itself see-through (a PNG with alpha) comes out
// opaque, drawn over white: only the matte may make the cut-out transparent,
// else the backdrop shows through the face.
TEST_F(EditProcessManagerTest, ASeeThroughPhotoIsPreparedOpaque) {
  auto astronaut = CachedPhoto("astronaut.png");
  ASSERT_TRUE(astronaut);
  auto upright = Scaled(astronaut, 600, 800);
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(600, 800), false, 1);
  upright->drawInRect(CGRectMake(0, 0, 600, 800), kCGBlendModeNormal, 0.5);
  auto faded = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  ASSERT_TRUE(faded);
  ASSERT_NEAR(PixelsOf(faded).at(300, 400)[3], 128, 2);
  auto spec = Spec(295, 413);
  const Result opaque = Prepare(upright, spec), seeThrough = Prepare(faded, spec);
  ASSERT_TRUE(opaque.photo && opaque.matte && seeThrough.photo && seeThrough.matte);
  // The faces found differ a little, so do the crops: compared as a whole.
  // Half the colour over white leaves no channel below half, the suit's
  // black included, where the opaque photo has dark pixels.
  const auto o = PixelsOf(opaque.photo), t = PixelsOf(seeThrough.photo);
  int clear = 0, darkest = 255, darkestOpaque = 255;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) {
      const Rgba b = t.at(x, y);
      clear += b[3] != 255;
      for (int k = 0; k < 3; ++k) darkest = std::min(darkest, int(b[k]));
    }
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x)
      for (int k = 0; k < 3; ++k) darkestOpaque = std::min(darkestOpaque, int(o.at(x, y)[k]));
  EXPECT_EQ(clear, 0);
  EXPECT_LT(darkestOpaque, 40);
  EXPECT_GT(darkest, 115);
  // The cut-out's face, where the matte is full, is solid.
  auto cutout = ImageEnhance::enhanceImage(seeThrough.photo, seeThrough.matte);
  ASSERT_TRUE(cutout);
  EXPECT_GT(PixelsOf(seeThrough.matte).at(147, 160)[0], 230);
  EXPECT_GT(PixelsOf(cutout).at(147, 160)[3], 230);
}

// The whole preparation of the cached photos for "一寸": photo and matte at
// the spec's 295 x 413, the edge-filled cut-out over the "蓝色" backdrop,
// and the astronaut's print sheet. The pictures are for looking at.
TEST_F(EditProcessManagerTest, WholePreparationOfThePhotos) {
  auto spec = VantorProduct::findProductByName("一寸");
  ASSERT_TRUE(spec);
  ASSERT_EQ(spec->width_px(), 295);
  ASSERT_EQ(spec->height_px(), 413);
  std::shared_ptr<VantorProductBackdrops> blue;
  for (const auto& b : spec->backdrops())
    if (b->name() == "蓝色") blue = b;
  ASSERT_TRUE(blue);
  auto top = UIColor_color(blue->begin_color()), bottom = UIColor_color(blue->end_color());
  ASSERT_TRUE(top && bottom);
  CGFloat br = 0, bgc = 0, bb = 0, ba = 0;
  top->getRed(&br, &bgc, &bb, &ba);
  const Rgba backdrop{uint8_t(std::lround(br * 255)), uint8_t(std::lround(bgc * 255)), uint8_t(std::lround(bb * 255)), 255};

  for (const char* name : {"astronaut.png", "messi5.jpg"}) {
    SCOPED_TRACE(name);
    auto photo = CachedPhoto(name);
    ASSERT_TRUE(photo);
    const Result r = Prepare(photo, spec);
    ASSERT_TRUE(r.photo);
    ASSERT_TRUE(r.matte);
    EXPECT_EQ(r.photo->size().width, 295);
    EXPECT_EQ(r.photo->size().height, 413);
    EXPECT_EQ(r.matte->size().width, 295);
    EXPECT_EQ(r.matte->size().height, 413);
    auto cutout = ImageEnhance::enhanceImage(r.photo, r.matte);
    ASSERT_TRUE(cutout);
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(295, 413), true, 1);
    UIImage_imageFromColorDown(bottom, top, CGSizeMake(295, 413))->drawInRect(CGRectMake(0, 0, 295, 413));
    cutout->drawInRect(CGRectMake(0, 0, 295, 413));
    auto composite = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const std::string stem = std::string("prep_") + std::string(name).substr(0, std::string(name).find('.'));
    WriteDebugImage(stem + "_photo.png", r.photo);
    // The matte's colour is its alpha: drawn over black it reads as grey levels.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(295, 413), true, 1);
    r.matte->drawInRect(CGRectMake(0, 0, 295, 413));
    WriteDebugImage(stem + "_matte.png", UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsEndImageContext();
    std::printf("%s\n", WriteDebugImage(stem + "_composite.png", composite).c_str());

    // The face sits in the middle third, fully person; the top corners are
    // background, so the composite shows the backdrop there.
    const auto m = PixelsOf(r.matte), c = PixelsOf(composite);
    EXPECT_GT(m.at(147, 160)[0], 230);
    for (int x : {5, 289}) {
      const Rgba p = c.at(x, 5);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], backdrop[k], 40) << x;
    }
    if (std::string(name) == "astronaut.png") {
      auto sheet = EditImageUtils::photo(composite, spec);
      ASSERT_TRUE(sheet);
      EXPECT_EQ(sheet->size().width, 1800);
      std::printf("%s\n", WriteDebugImage("prep_astronaut_sheet.png", sheet).c_str());
    }
  }
}

}  // namespace
