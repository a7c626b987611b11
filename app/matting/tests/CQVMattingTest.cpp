#include "app/matting/CQVMatting.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "app/matting/ImageDrawing.h"
#include "app/matting/tests/MattingTestUtil.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/testing/ShortOfMemory.h"

namespace {

namespace fs = std::filesystem;

class CQVMattingTest : public ::testing::Test {
 protected:
  void SetUp() override { Foundation_resetForTests(); }
  void TearDown() override { NSBundle::resetForTests(); }
};

std::string ErrorOf(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Pixels of an image as premultiplied RGBA.
std::vector<uint8_t> Rgba(const std::shared_ptr<UIImage>& image) {
  const CGImageRef& cg = image->CGImage();
  const size_t w = CGImageGetWidth(cg), h = CGImageGetHeight(cg);
  std::vector<uint8_t> px(w * h * 4);
  CGContextRef c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextDrawImage(c, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), cg);
  return px;
}

TEST_F(CQVMattingTest, LoadModelBufferReadsWholeFilesOnly) {
  const fs::path dir = fs::temp_directory_path() / ("kalmora_model_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path good = dir / "good.fb", empty = dir / "empty.fb", huge = dir / "huge.fb", border = dir / "2g.fb";
  std::ofstream(good, std::ios::binary) << std::string("model\0bytes", 11);
  std::ofstream(empty, std::ios::binary).flush();
  // Sparse files: the sizes are real, the disk blocks are not.
  std::ofstream(huge, std::ios::binary).flush();
  fs::resize_file(huge, (uintmax_t(1) << 32) + 1);
  std::ofstream(border, std::ios::binary).flush();
  fs::resize_file(border, uintmax_t(1) << 31);

  int32_t size = 0;
  qvdm::ByteBuffer b = LoadModelBuffer(good.string(), size);
  ASSERT_TRUE(b);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.get()), 11), std::string("model\0bytes", 11));

  struct Case {
    const char* name;
    std::string path;
  } cases[] = {{"missing", (dir / "nope.fb").string()}, {"empty", empty.string()},
               {"a directory", dir.string()},           {"beyond 32 bits", huge.string()},
               {"2^31 bytes", border.string()},         {"size unknown until read", "/proc/self/cmdline"}};
  for (const Case& c : cases) {
    size = 7;
    EXPECT_FALSE(LoadModelBuffer(c.path, size)) << c.name;
    EXPECT_EQ(size, 7) << c.name;
  }
  fs::remove_all(dir);
}

TEST_F(CQVMattingTest, WrapperRecords) {
  const qvdm::NetConfig n = CQVMatting::netConfig(nullptr, 5);
  EXPECT_EQ(n.device, "CPU");
  EXPECT_EQ(n.model_size, 5);
  EXPECT_EQ(n.mean, (std::vector<float>{0.485f, 0.456f, 0.406f}));
  EXPECT_EQ(n.std, (std::vector<float>{0.229f, 0.224f, 0.225f}));
  EXPECT_EQ(n.input_names, std::vector<std::string>{"data"});
  EXPECT_EQ(n.output_names, std::vector<std::string>{"prob"});
  EXPECT_EQ(n.input_shapes, std::vector<std::string>{"1,3,512,512"});
  EXPECT_EQ(n.output_shapes, std::vector<std::string>{"1,2,512,512"});
  EXPECT_EQ(n.input_formats, std::vector<std::string>{"NCHW"});
  EXPECT_EQ(n.output_formats, std::vector<std::string>{"NCHW"});
  const qvdm::MattingOptions o = CQVMatting::mattingOptions();
  EXPECT_EQ(o.mode, "auto");
  EXPECT_EQ(o.max_matting_size, 1000u);
  EXPECT_EQ(o.max_smooth_size, 1080u);
  EXPECT_FLOAT_EQ(o.morphology_factor, 0.004f);
  EXPECT_FLOAT_EQ(o.smooth_factor, 0.006f);
  EXPECT_FLOAT_EQ(o.trimap_low, 0.4f);
  EXPECT_FLOAT_EQ(o.trimap_high, 0.9f);
}

// The photo is drawn over transparent black with premultiplied alpha: colour
// under transparency darkens, fully transparent pixels come out black.
TEST_F(CQVMattingTest, RgbArrayOfTheDrawnImage) {
  const uint8_t straight[] = {10, 20, 30, 255, 40, 50, 60, 0, 200, 100, 50, 128, 255, 255, 255, 255};
  CGImageRef cg = CGImageCreate(2, 2, 8, 32, 8, CGColorSpaceCreateDeviceRGB(),
                                kCGImageAlphaLast | kCGBitmapByteOrder32Big,
                                CGDataProviderCreateWithData(straight, sizeof straight));
  auto image = UIImage::imageWithCGImage(cg, 1, UIImageOrientationUp);
  ASSERT_TRUE(image);
  uint8_t* rgb = CQVMatting::convertImageToRgbArray(image);
  ASSERT_NE(rgb, nullptr);
  const std::vector<uint8_t> got(rgb, rgb + 12);
  std::free(rgb);
  const std::vector<uint8_t> want = {10, 20, 30, 0, 0, 0, 100, 50, 25, 255, 255, 255};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1) << i;
  EXPECT_EQ(CQVMatting::convertImageToRgbArray(nullptr), nullptr);

  const uint8_t rgba[] = {1, 2, 3, 4};
  auto back = CQVMatting::convertRgbaToImage(rgba, 1, 1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scale(), 1);
  EXPECT_EQ(CQVMatting::convertRgbaToImage(rgba, 0, 1), nullptr);
}

// The photo is drawn a band of rows at a time; for every layout the bytes
// must be what drawing it whole gives, under any alpha, in the last short
// band, and on several threads. A picture drawn scaled (scale 2) is drawn
// whole. Premultiplied colour stays within its alpha, as decoded photos
// hold it (Qt treats colour under zero alpha one way or the other by span).
TEST_F(CQVMattingTest, RgbArrayOfBandsIsTheWholeDrawing) {
  struct Layout {
    const char* name;
    size_t bpp;
    CGBitmapInfo info;
    int order[4];  // where R, G, B, A go in a stored pixel
    bool gray;
    CGFloat scale;
  } const layouts[] = {
      {"premultiplied RGBA", 32, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, {0, 1, 2, 3}, false, 1},
      {"premultiplied BGRA", 32, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {2, 1, 0, 3}, false, 1},
      {"RGBX", 32, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big, {0, 1, 2, 3}, false, 1},
      {"RGB", 24, kCGImageAlphaNone, {0, 1, 2, -1}, false, 1},
      {"straight RGBA", 32, kCGImageAlphaLast | kCGBitmapByteOrder32Big, {0, 1, 2, 3}, false, 1},
      {"gray", 8, kCGImageAlphaNone, {0, -1, -1, -1}, true, 1},
      {"premultiplied RGBA at scale 2", 32, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, {0, 1, 2, 3}, false, 2},
  };
  // 301 x 250: more pixels than one thread takes alone, bands of 32 rows
  // and a last one of 26.
  const size_t w = 301, h = 250;
  cv::Mat rgba(int(h), int(w), CV_8UC4);
  cv::randu(rgba, 0, 256);
  for (size_t i = 0; i < w * h; ++i) {
    uint8_t* p = rgba.data + i * 4;
    if (i % 7 == 0) p[3] = i % 2 ? 0 : 255;
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] * p[3] / 255);
  }
  for (const Layout& l : layouts) {
    const size_t bytes = l.bpp / 8;
    std::vector<uint8_t> stored(w * h * bytes);
    for (size_t i = 0; i < w * h; ++i)
      for (int c = 0; c < 4; ++c)
        if (l.order[c] >= 0) stored[i * bytes + size_t(l.order[c])] = rgba.data[i * 4 + size_t(c)];
    CGImageRef cg = CGImageCreate(w, h, 8, l.bpp, w * bytes,
                                  l.gray ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB(), l.info,
                                  CGDataProviderCreateWithData(stored.data(), stored.size()));
    ASSERT_TRUE(cg) << l.name;
    auto image = UIImage::imageWithCGImage(cg, l.scale, UIImageOrientationUp);
    const size_t pw = size_t(image->size().width), ph = size_t(image->size().height);
    uint8_t* whole = MallocRGBAPixels(cg, pw, ph);
    uint8_t* rgb = CQVMatting::convertImageToRgbArray(image);
    ASSERT_NE(whole, nullptr) << l.name;
    ASSERT_NE(rgb, nullptr) << l.name;
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < pw * ph * 3; ++i) {
      if (rgb[i] != whole[i / 3 * 4 + i % 3] && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << l.name << ", first at pixel " << first / 3;
    std::free(whole);
    std::free(rgb);
  }
}

// The band buffer refused (a photo of one row as wide as a photo may be,
// whose band of rows is 32 times its size): the picture fails rather than
// being drawn into a buffer that is not there. A child bounded a little
// above what it holds once the photo is made.
TEST_F(CQVMattingTest, RgbArrayFailsWhenTheBandIsRefused) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      ([&] {
        const size_t w = 32767;  // a band of 4 MB
        std::vector<uint8_t> px(w * 4, 200);
        CGImageRef cg = CGImageCreate(w, 1, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(),
                                      kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
                                      CGDataProviderCreateWithData(px.data(), px.size()));
        auto image = UIImage::imageWithCGImage(cg, 1, UIImageOrientationUp);
        if (!image) _exit(10);
        if (!BoundAddressSpaceTo(1)) _exit(11);
        _exit(CQVMatting::convertImageToRgbArray(image) == nullptr ? 0 : 12);
      }()),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CQVMattingTest, LifecycleOnTheBundledModel) {
  ASSERT_FALSE(CQVMatting::modelPath().empty()) << "the build writes the model into KVRModel.bundle";
  unsetenv("QVDM_CPP_MIN_VLOG_LEVEL");
  auto m = std::make_shared<CQVMatting>();
  EXPECT_EQ(m->mattingPicture(nullptr), nullptr);
#ifdef _OPENMP
  omp_set_num_threads(7);
#endif
  ASSERT_TRUE(m->initMattingSDK());
#ifdef _OPENMP
  EXPECT_EQ(omp_get_max_threads(), 3);  // the engine's thread count, set on this thread
#endif
  EXPECT_TRUE(m->bEnginInitSuccess());
  EXPECT_NE(m->p_deepMaskEngin(), nullptr);
  // The wrapper leaves the environment alone.
  EXPECT_EQ(std::getenv("QVDM_CPP_MIN_VLOG_LEVEL"), nullptr);

  // Ready: a second init reads nothing (the bundle is gone by now).
  const std::string empty = fs::temp_directory_path() / ("kalmora_nobundle_" + std::to_string(getpid()));
  fs::create_directories(empty);
  NSBundle::setMainBundlePathForTests(empty);
  EXPECT_TRUE(m->initMattingSDK());

  // A 3000 x 4000 photo gives a 3000 x 4000 matte with four equal channels.
  auto photo = UIImage::imageWithContentsOfFile(std::string(KALMORA_CACHE_DIR) + "/photos/astronaut.png");
  ASSERT_TRUE(photo);
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(3000, 4000), true, 1);
  photo->drawInRect(CGRectMake(0, 0, 3000, 4000));
  auto big = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  auto matte = m->mattingPicture(big);
  ASSERT_TRUE(matte);
  EXPECT_EQ(matte->size().width, 3000);
  EXPECT_EQ(matte->size().height, 4000);
  EXPECT_EQ(matte->scale(), 1);
  const std::vector<uint8_t> px = Rgba(matte);
  size_t person = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_TRUE(px[i] == px[i + 1] && px[i] == px[i + 2] && px[i] == px[i + 3]) << i / 4;
    person += px[i] > 127;
  }
  EXPECT_GT(person, px.size() / 4 / 5);  // the astronaut fills much of the frame
  EXPECT_LT(person, px.size() / 4 * 4 / 5);

  EXPECT_TRUE(m->destroyMattingSDK());
  EXPECT_FALSE(m->bEnginInitSuccess());
  EXPECT_EQ(m->p_deepMaskEngin(), nullptr);
  EXPECT_EQ(m->mattingPicture(photo), nullptr);

  // Without the model file nothing is made and nothing is said.
  std::string err = ErrorOf([&] {
    EXPECT_FALSE(m->initMattingSDK());
    EXPECT_EQ(m->mattingPicture(photo), nullptr);
  });
  EXPECT_EQ(err, "");

  // After destroy, init builds a fresh engine.
  NSBundle::resetForTests();
  ASSERT_TRUE(m->initMattingSDK());
  EXPECT_NE(m->p_deepMaskEngin(), nullptr);
  EXPECT_TRUE(m->mattingPicture(photo));
  fs::remove_all(empty);
}

// Destroying is safe in any state, and a ready engine refuses photos too
// small or too thin for its working sizes without making a matte of them.
TEST_F(CQVMattingTest, DestroyAnyTimeAndPhotosTooSmallGiveNoMatte) {
  CQVMatting m;
  EXPECT_TRUE(m.destroyMattingSDK());
  EXPECT_TRUE(m.destroyMattingSDK());
  EXPECT_FALSE(m.bEnginInitSuccess());
  EXPECT_EQ(m.mattingPicture(matting_test::MakeImage(8, 8, [](int, int) { return matting_test::Rgba{9, 9, 9, 255}; })),
            nullptr);

  ASSERT_TRUE(m.initMattingSDK());
  struct Size {
    int w, h;
  } tiny[] = {{1, 1}, {1, 40}, {2000, 1}, {2000, 2}, {3, 3000}};
  for (const Size& s : tiny) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    auto photo = matting_test::MakeImage(s.w, s.h, [](int, int) { return matting_test::Rgba{90, 90, 90, 255}; });
    ErrorOf([&] { EXPECT_EQ(m.mattingPicture(photo), nullptr); });
    EXPECT_TRUE(m.bEnginInitSuccess());  // the engine stays ready for the next photo
  }
  EXPECT_TRUE(m.destroyMattingSDK());
  EXPECT_TRUE(m.destroyMattingSDK());
  EXPECT_EQ(m.p_deepMaskEngin(), nullptr);
}

TEST_F(CQVMattingTest, BrokenModelFileSaysSo) {
  const fs::path dir = fs::temp_directory_path() / ("kalmora_broken_" + std::to_string(getpid()));
  fs::create_directories(dir / "KVRModel.bundle");
  std::ofstream(dir / "KVRModel.bundle" / "person_segmentation_mbnnet_512x512_qvps_128.fb") << "not a model";
  NSBundle::setMainBundlePathForTests(dir.string());
  CQVMatting m;
  const std::string err = ErrorOf([&] { EXPECT_FALSE(m.initMattingSDK()); });
  EXPECT_NE(err.find("Load Neural Network Failed.Failed to init DeepMasking."), std::string::npos) << err;
  EXPECT_EQ(m.p_deepMaskEngin(), nullptr);
  fs::remove_all(dir);
}

}  // namespace
