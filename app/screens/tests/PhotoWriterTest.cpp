#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/testing/ShortOfMemory.h"

#include <malloc.h>
#include <unistd.h>

namespace {

struct Result {
  bool called = false, ok = false;
  std::shared_ptr<PHAsset> asset;
};

KVRSaveViewController::SaveCompletion into(Result& r) {
  return [&r](bool ok, std::shared_ptr<PHAsset> asset) {
    r.called = true;
    r.ok = ok;
    r.asset = std::move(asset);
  };
}

bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

using PhotoWriterTest = ScreenTest;

TEST_F(PhotoWriterTest, WritesPngOrJpegIntoTheLibraryAndRemovesItsTemporaryFile) {
  auto image = solid({30, 20}, UIColor::redColor());
  Result png, jpg, data;
  KVRSaveViewController::saveImageToAlbum(true, image, into(png));
  KVRSaveViewController::saveImageToAlbum(false, image, into(jpg));
  KVRSaveViewController::saveImageDataToAlbum(false, UIImageJPEGRepresentation(image, 1.0), into(data));
  EXPECT_FALSE(png.called);  // the answer comes on the main queue
  driver.runUntilIdle();
  for (const Result* r : {&png, &jpg, &data}) {
    ASSERT_TRUE(r->called && r->ok);
    ASSERT_TRUE(r->asset);
    const std::string name = std::filesystem::path(r->asset->filePath()).filename().string();
    EXPECT_TRUE(startsWith(name, "Kalmorina")) << name;
  }
  EXPECT_EQ(std::filesystem::path(png.asset->filePath()).extension(), ".png");
  EXPECT_EQ(std::filesystem::path(jpg.asset->filePath()).extension(), ".jpg");
  auto jpgBytes = NSData_dataWithContentsOfFile(jpg.asset->filePath());
  ASSERT_TRUE(jpgBytes && jpgBytes->size() > 3);
  EXPECT_EQ((*jpgBytes)[0], 0xff);  // JPEG, not PNG under another name
  EXPECT_EQ((*jpgBytes)[1], 0xd8);
  EXPECT_TRUE(*jpgBytes == UIImageJPEGRepresentation(image, 1.0)) << "JPEG at full quality";
  EXPECT_EQ(libraryFiles().size(), 3u);
  // Nothing of the saves is left in the temporary folder.
  for (auto& e : std::filesystem::directory_iterator(KVRSaveViewController::temporaryFolder()))
    EXPECT_FALSE(startsWith(e.path().filename().string(), "Kalmorina")) << e.path();
}

TEST_F(PhotoWriterTest, RestrictedOrDeniedFailsAtOnceAndWritesNothing) {
  auto image = solid({4, 4}, UIColor::blueColor());
  for (auto status : {PHAuthorizationStatusRestricted, PHAuthorizationStatusDenied}) {
    PHPhotoLibrary::setAuthorizationStatusForTests(status);
    Result a, b;
    KVRSaveViewController::saveImageToAlbum(true, image, into(a));
    KVRSaveViewController::saveImageDataToAlbum(false, UIImageJPEGRepresentation(image, 1.0), into(b));
    EXPECT_TRUE(a.called && !a.ok && !a.asset);  // synchronously
    EXPECT_TRUE(b.called && !b.ok && !b.asset);
  }
  driver.runUntilIdle();
  EXPECT_TRUE(libraryFiles().empty());
}

TEST_F(PhotoWriterTest, NothingToWriteFailsAndNoCompletionIsFine) {
  Result none, empty;
  KVRSaveViewController::saveImageToAlbum(true, nullptr, into(none));
  KVRSaveViewController::saveImageDataToAlbum(false, {}, into(empty));
  EXPECT_TRUE(none.called && !none.ok);
  // Empty data is no image and the library refuses it; what matters is that it answers.
  KVRSaveViewController::saveImageToAlbum(true, solid({2, 2}, UIColor::greenColor()), nullptr);
  driver.runUntilIdle();
  EXPECT_TRUE(empty.called);
}

// A large photo saved while memory is short: its encoding on the worker
// cannot have its bytes, and the save answers its failure on the main queue
// (the sheet's failure message) with nothing in the library, rather than the
// refused memory ending the app. A child bounded a little above what it holds
// once the photo is made and the workers have started.
TEST_F(PhotoWriterTest, ALargePhotoSavedShortOfMemoryFailsAndTheAppGoesOn) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    bool png;
    size_t roomMb;
  } const cases[] = {{true, 24}, {true, 48}, {false, 24}, {false, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.png ? "PNG" : "JPEG") + ", " + std::to_string(c.roomMb) + " MB");
    EXPECT_EXIT(
        ([&] {
          // Noise, so that no encoding is small.
          const size_t w = 3000, h = 3000;
          std::vector<uint8_t> px(w * h * 4);
          uint32_t v = 7;
          for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((v = v * 1664525u + 1013904223u) >> 24);
          for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
          auto context = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                               kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
          auto photo = UIImage::imageWithCGImage(CGBitmapContextCreateImage(context));
          context = nullptr;
          std::vector<uint8_t>().swap(px);
          Result warm, large;
          KVRSaveViewController::saveImageToAlbum(c.png, solid({8, 8}, UIColor::redColor()), into(warm));
          driver.runUntilIdle();
          if (!warm.ok) _exit(10);
          const size_t before = libraryFiles().size();
          // Every large block mapped on its own, so that it counts against the
          // bound: else a worker's arena, reserved earlier, may hold it.
          mallopt(M_MMAP_THRESHOLD, 256 << 10);
          if (!BoundAddressSpaceTo(c.roomMb)) _exit(11);
          KVRSaveViewController::saveImageToAlbum(c.png, photo, into(large));
          driver.runUntilIdle();
          _exit(large.called && !large.ok && libraryFiles().size() == before ? 0 : 12);
        }()),
        ::testing::ExitedWithCode(0), "");
  }
}

// Encoded bytes of a large photo handed to the library while memory is
// short: the library queue's read of the file for its copy, the copy or the
// index find no room. The save answers its failure with nothing new in the
// library and no temporary file left, or is whole, and the app goes on.
// The rooms step from what the handed bytes' own copy needs to the whole save.
TEST_F(PhotoWriterTest, LargeBytesSavedShortOfMemoryFailOrAreWholeAndTheAppGoesOn) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const size_t large = size_t(32) << 20;
  for (size_t roomMb : {40, 56, 72, 88, 104, 160}) {
    SCOPED_TRACE(std::to_string(roomMb) + " MB");
    EXPECT_EXIT(
        ([&] {
          // A small JPEG and padding after its end: an image file of the
          // large size, made at once.
          NSData bytes = UIImageJPEGRepresentation(solid({8, 8}, UIColor::redColor()), 1.0);
          bytes.resize(large);
          Result warm, saved;
          const NSData small = UIImageJPEGRepresentation(solid({8, 8}, UIColor::blueColor()), 1.0);
          KVRSaveViewController::saveImageDataToAlbum(false, small, into(warm));
          driver.runUntilIdle();
          if (!warm.ok) _exit(10);
          const size_t before = libraryFiles().size();
          if (!BoundAddressSpaceTo(roomMb)) _exit(11);
          KVRSaveViewController::saveImageDataToAlbum(false, bytes, into(saved));
          driver.runUntilIdle();
          if (!saved.called) _exit(12);
          for (auto& e : std::filesystem::directory_iterator(KVRSaveViewController::temporaryFolder()))
            if (startsWith(e.path().filename().string(), "Kalmorina")) _exit(13);
          if (!saved.ok) _exit(libraryFiles().size() == before ? 0 : 14);
          _exit(libraryFiles().size() == before + 1 && saved.asset &&
                        std::filesystem::file_size(saved.asset->filePath()) == large
                    ? 0
                    : 15);
        }()),
        ::testing::ExitedWithCode(0), "");
  }
}

// Two saves in flight keep their own images: neither's file is reused.
TEST_F(PhotoWriterTest, TwoSavesInFlightKeepTheirOwnImages) {
  Result red, blue;
  KVRSaveViewController::saveImageToAlbum(true, solid({8, 8}, UIColor::redColor()), into(red));
  KVRSaveViewController::saveImageToAlbum(true, solid({8, 8}, UIColor::blueColor()), into(blue));
  driver.runUntilIdle();
  ASSERT_TRUE(red.ok && blue.ok && red.asset && blue.asset);
  EXPECT_NE(red.asset->filePath(), blue.asset->filePath());
  auto firstPixel = [](const std::string& path) {
    auto px = rgba(UIImage::imageWithData(*NSData_dataWithContentsOfFile(path)));
    return std::vector<int>{px[0], px[1], px[2]};
  };
  EXPECT_EQ(firstPixel(red.asset->filePath()), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(firstPixel(blue.asset->filePath()), (std::vector<int>{0, 0, 255}));
}

}  // namespace
