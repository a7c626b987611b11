#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/Photos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PhotosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::useVirtual();
    pictures = fs::temp_directory_path() / ("kalmora-pictures-" + std::to_string(::getpid()));
    fs::remove_all(pictures);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusNotDetermined);
  }
  void TearDown() override {
    ::unsetenv("XDG_PICTURES_DIR");
    fs::remove_all(pictures);
  }
  // Saves a file; returns the identifier and the outcome once the main queue ran.
  std::string save(const std::string& file, bool* ok, std::string* error) {
    std::string id;
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [&] {
          auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(file));
          if (r) id = r->placeholderForCreatedAsset()->localIdentifier();
        },
        [=](bool success, const std::string& e) {
          *ok = success;
          *error = e;
        });
    Clock::runUntilIdle();
    return id;
  }
  fs::path pictures;
  const std::string png = std::string(KALMORA_TESTDATA) + "/golden/ui_collection_view.png";
};

TEST_F(PhotosTest, SavingAPngPutsItInTheLibraryAndTheIdentifierFetchesIt) {
  bool ok = false;
  std::string error;
  const std::string id = save(png, &ok, &error);
  ASSERT_TRUE(ok) << error;
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusAuthorized);
  EXPECT_TRUE(fs::exists(pictures / "Kalmora" / "ui_collection_view.png"));
  EXPECT_TRUE(fs::exists(pictures / "Kalmora" / "index.json"));

  auto assets = PHAsset::fetchAssetsWithLocalIdentifiers({id, "unknown/L0/001"});
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0]->localIdentifier(), id);
  NSData got;
  std::string uti;
  PHImageManager::defaultManager()->requestImageDataForAsset(
      assets[0], [&](const NSData& d, const std::string& u, UIImageOrientation) { got = d, uti = u; });
  EXPECT_EQ(got, *NSData_dataWithContentsOfFile(png));
  EXPECT_EQ(uti, "public.png");

  // A second save of the same file keeps both, under a new name and identifier.
  const std::string id2 = save(png, &ok, &error);
  ASSERT_TRUE(ok);
  EXPECT_NE(id2, id);
  EXPECT_TRUE(fs::exists(pictures / "Kalmora" / "ui_collection_view-1.png"));
  EXPECT_EQ(PHAsset::fetchAssetsWithLocalIdentifiers({id, id2}).size(), 2u);
}

TEST_F(PhotosTest, DeniedOrRestrictedRefusesWithoutWritingAndBadSourcesFail) {
  for (auto status : {PHAuthorizationStatusDenied, PHAuthorizationStatusRestricted}) {
    PHPhotoLibrary::setAuthorizationStatusForTests(status);
    bool ok = true;
    std::string error;
    save(png, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(pictures / "Kalmora"));
  }
  PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusAuthorized);
  bool ok = true;
  std::string error;
  save("/nonexistent/x.png", &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(PHAsset::fetchAssetsWithLocalIdentifiers({"anything"}).empty());
  // Outside a change block no request is made.
  EXPECT_EQ(PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(png)), nullptr);
}

}  // namespace
