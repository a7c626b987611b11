// A save of a large photo on the sheet: the main thread is not held by the
// encode (the spinner shows, the screen answers), and the file holds the
// same bytes the encoder gives.
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/SaveSheetFixture.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/ProgressHUD.h"

#include <chrono>
#include <random>

namespace {

// Noise compresses badly: its PNG takes long to make.
std::shared_ptr<UIImage> noise(size_t w, size_t h) {
  std::vector<uint8_t> px(w * h * 4);
  std::mt19937 rng(7);
  for (size_t i = 0; i < px.size(); i += 4) {
    const uint32_t v = rng();
    px[i] = uint8_t(v), px[i + 1] = uint8_t(v >> 8), px[i + 2] = uint8_t(v >> 16), px[i + 3] = 255;
  }
  auto c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  return UIImage::imageWithCGImage(CGBitmapContextCreateImage(c));
}

double secondsOf(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class SaveSheetEncodeTest : public SaveSheetScreenTest {};

TEST_F(SaveSheetEncodeTest, LargePhotoEncodesOffTheMainThread) {
  auto image = noise(1600, 2000);
  NSData expected;
  const double encodeTime = secondsOf([&] { expected = UIImagePNGRepresentation(image); });
  ASSERT_FALSE(expected.empty());

  auto product = std::make_shared<VantorProduct>();
  product->setName("一寸");
  product->setWidth_px(295);
  product->setHeight_px(413);
  auto sheet = std::make_shared<KVRSaveViewController>();
  sheet->setProduct(product);
  sheet->setImage(image);
  ASSERT_TRUE(BottomSheet_present(homeRoot, sheet));
  driver.advance(0.5);
  const size_t before = libraryFiles().size();

  sheet->saveHD();
  // One turn of the main queue, as the event loop gives it after the tap.
  const double turn = secondsOf([] { dispatch_main_queue_drain(); });
  EXPECT_LT(turn, encodeTime / 4) << "encode " << encodeTime << " s";
  EXPECT_TRUE(ProgressHUD::isVisible());

  driver.runUntilIdle();
  driver.advance(0.5);
  driver.runUntilIdle();
  auto after = libraryFiles();
  ASSERT_EQ(after.size(), before + 1);
  auto written = NSData_dataWithContentsOfFile(after.back());
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written == expected);
  EXPECT_FALSE(ProgressHUD::isVisible());
}


// The tools (crop, background colour) save through the same writer: the call
// returns before the encode ends, and the answer still comes on the main queue.
TEST_F(SaveSheetEncodeTest, ToolSavesEncodeOffTheMainThread) {
  auto image = noise(1600, 2000);
  NSData expected;
  const double encodeTime = secondsOf([&] { expected = UIImagePNGRepresentation(image); });
  bool called = false, ok = false;
  std::shared_ptr<PHAsset> asset;
  const double call = secondsOf([&] {
    KVRSaveViewController::saveImageToAlbum(true, image, [&](bool success, std::shared_ptr<PHAsset> a) {
      called = true, ok = success, asset = std::move(a);
    });
    dispatch_main_queue_drain();
  });
  EXPECT_LT(call, encodeTime / 4) << "encode " << encodeTime << " s";
  EXPECT_FALSE(called);
  driver.runUntilIdle();
  ASSERT_TRUE(called && ok && asset);
  auto written = NSData_dataWithContentsOfFile(asset->filePath());
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written == expected);
}

}  // namespace
