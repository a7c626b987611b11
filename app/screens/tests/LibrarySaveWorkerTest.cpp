// Saving into the photo library: the temporary file and the copy into the
// library are made while the main thread stays free, saves land in the
// order they were made with the bytes they were given, and a screen left
// meanwhile is neither kept nor answered.
#include "app/screens/CropViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/CaptureFixture.h"
#include "app/screens/tests/MainTurns.h"
#include "platform/foundation/NSFileManager.h"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace fs = std::filesystem;

class LibrarySave : public CaptureTest {
 protected:
  static NSData noisePNG(size_t w, size_t h) { return UIImagePNGRepresentation(NoisePhoto(w, h, 5)); }
  // The saves' files left in the temporary folder.
  static size_t temporaryFiles() {
    size_t n = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(KVRSaveViewController::temporaryFolder(), ec))
      n += e.path().filename().string().rfind("Kalmorina-", 0) == 0;
    return n;
  }
};

TEST_F(LibrarySave, TheCopyIntoTheLibraryIsMadeOffTheMainThread) {
  const NSData data = noisePNG(1500, 1900);
  ASSERT_FALSE(data.empty());
  // What a save does: its own file, then the library's copy of it.
  const std::string scratch = scratch_ + "/scratch.png";
  const double work = MainTurns::secondsOf([&] {
    ASSERT_TRUE(NSData_writeToFile(data, scratch, true));
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(scratch)); },
        nullptr);
  });
  driver.runUntilIdle();
  const auto before = libraryFiles();
  ASSERT_EQ(before.size(), 1u);

  bool answered = false, ok = false;
  std::shared_ptr<PHAsset> asset;
  MainTurns turns;
  turns.run([&] {
    KVRSaveViewController::saveImageDataToAlbum(true, data, [&](bool success, std::shared_ptr<PHAsset> a) {
      answered = true, ok = success, asset = a;
    });
  });
  ASSERT_TRUE(turns.until([&] { return answered; }));
  EXPECT_LT(turns.longest(), work / 2) << "write and copy " << work << " s";
  ASSERT_TRUE(ok);
  ASSERT_TRUE(asset);
  EXPECT_TRUE(NSData_dataWithContentsOfFile(asset->filePath()) == data) << "the bytes given";
  EXPECT_EQ(libraryFiles().size(), 2u);
  EXPECT_EQ(temporaryFiles(), 0u);
}

// Bytes handed over are taken as they are: a large photo's bytes are not
// copied on the main thread as the save starts.
TEST_F(LibrarySave, BytesHandedOverAreNotCopiedAsTheSaveStarts) {
  // A PNG as large as a 4000 x 5000 photo's that compresses badly (the
  // bytes past its end are the file's, as far as the library goes).
  NSData data = noisePNG(600, 800);
  std::mt19937 rng(9);
  while (data.size() < size_t(96) << 20) data.push_back(uint8_t(rng()));
  const NSData want = data;
  const double copy = MainTurns::secondsOf([&] {
    NSData c = data;
    ASSERT_EQ(c.back(), want.back());
  });
  bool answered = false, ok = false;
  std::shared_ptr<PHAsset> asset;
  MainTurns turns;
  turns.run([&] {
    KVRSaveViewController::saveImageDataToAlbum(true, std::move(data), [&](bool success, std::shared_ptr<PHAsset> a) {
      answered = true, ok = success, asset = a;
    });
  });
  EXPECT_LT(turns.longest(), copy / 2) << "copy " << copy << " s";
  ASSERT_TRUE(turns.until([&] { return answered; }));
  ASSERT_TRUE(ok && asset);
  EXPECT_TRUE(NSData_dataWithContentsOfFile(asset->filePath()) == want) << "the bytes given";
  EXPECT_EQ(temporaryFiles(), 0u);
}

// Saves made one after another in one turn are written in that order, each
// with its own bytes, and answered in that order.
TEST_F(LibrarySave, SavesInARowLandInOrderWithTheirOwnBytes) {
  const NSData saves[] = {noisePNG(300, 400), noisePNG(40, 30), noisePNG(200, 100)};
  std::vector<std::string> answered;
  for (const NSData& d : saves)
    KVRSaveViewController::saveImageDataToAlbum(true, d, [&answered](bool ok, std::shared_ptr<PHAsset> a) {
      answered.push_back(ok && a ? a->filePath() : "");
    });
  driver.runUntilIdle();
  ASSERT_EQ(answered.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(NSData_dataWithContentsOfFile(answered[i]) == saves[i]) << answered[i];
  }
  EXPECT_EQ(libraryFiles().size(), 3u);
  EXPECT_EQ(temporaryFiles(), 0u);
}

// The crop tool left while its picture goes into the library: the picture
// still lands, the screen is not kept for the answer, and the spinner goes.
TEST_F(LibrarySave, AToolScreenLeftWhileItSavesIsLetGo) {
  auto crop = push(std::make_shared<CropViewController>());
  driver.advance(0.5);  // the first catalogue size is chosen
  crop->imgView->setImage(solid({300, 400}, UIColor::redColor()));
  crop->imgView->setFrame(crop->converView->cropRect);
  std::weak_ptr<CropViewController> gone = crop;
  crop->saveBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_TRUE(ProgressHUD::isVisible());
  nav->popViewControllerAnimated(false);
  crop = nullptr;
  driver.runUntilIdle();
  driver.advance(1);
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_EQ(libraryFiles().size(), 1u);
  EXPECT_EQ(temporaryFiles(), 0u);
}

}  // namespace
