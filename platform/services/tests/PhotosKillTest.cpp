#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/Photos.h"
#include "platform/services/tests/KilledWrite.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process ends while the picture is being written: a file size limit
// lets a child write part of it and then the kernel kills it, as a kill -9
// or a power cut would at that moment.
class PhotosKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::useVirtual();
    pictures = fs::temp_directory_path() / ("kalmora-pictures-kill-" + std::to_string(::getpid()));
    fs::remove_all(pictures);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusAuthorized);
  }
  void TearDown() override {
    ::unsetenv("XDG_PICTURES_DIR");
    fs::remove_all(pictures);
  }
  static void saveOnce(const std::string& file) {
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(file)); },
        [](bool, const std::string&) {});
    Clock::runUntilIdle();
  }
  // Saves in a child that is killed once it has written `limit` bytes of a file.
  void saveKilledAfter(const std::string& file, rlim_t limit) {
    writeKilledAfter(limit, [&] { saveOnce(file); });
  }
  fs::path pictures;
  const std::string png = std::string(KALMORA_TESTDATA) + "/golden/ui_collection_view.png";
};

TEST_F(PhotosKillTest, AKillPartWayThroughACopyLeavesNoCutOffPictureInTheAlbum) {
  const auto whole = NSData_dataWithContentsOfFile(png);
  ASSERT_TRUE(whole && whole->size() > 64);
  for (rlim_t limit : {rlim_t(1), rlim_t(whole->size() / 2), rlim_t(whole->size() - 1)}) {
    SCOPED_TRACE(limit);
    saveKilledAfter(png, limit);
    // What the next launch shows: only whole pictures, if any.
    for (auto& a : PHAsset::fetchImageAssets()) {
      const auto got = NSData_dataWithContentsOfFile(a->filePath());
      EXPECT_TRUE(got == whole) << a->filePath() << " holds " << (got ? got->size() : 0) << " of " << whole->size()
                                << " bytes";
    }
  }
  // A save after the kills still works and lists the picture whole.
  saveOnce(png);
  const auto assets = PHAsset::fetchImageAssets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(NSData_dataWithContentsOfFile(assets[0]->filePath()), whole);
}

}  // namespace
