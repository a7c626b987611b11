// The photo grid asked twice in one turn (a double tap on the button that
// shows it) and touched or answered while it still slides in: one grid
// comes up, and once it is in place it takes a pick or a cancel.
#include "platform/graphics/UIGraphics.h"
#include "platform/services/PhotoPicker.h"
#include "platform/ui/testing/UITestFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PhotoPickerSlide : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    pictures = fs::temp_directory_path() / ("kalmora-picker-slide-" + std::to_string(::getpid()));
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusAuthorized);
    auto& c = PhotoPickerConfiguration::shared();
    c = PhotoPickerConfiguration();
    c.maxSelectCount = 1;
    // Enough photos that the grid's tiles reach down to where the button was.
    UIGraphicsBeginImageContextWithOptions({40, 40}, true, 1);
    UIColor::colorWithRed(0.3, 0.5, 0.8, 1)->setFill();
    UIRectFill({{0, 0}, {40, 40}});
    const NSData png = UIImagePNGRepresentation(UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsEndImageContext();
    for (int i = 0; i < 40; ++i)
      std::ofstream(pictures / ("p" + std::to_string(i) + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  void TearDown() override {
    PhotoPickerConfiguration::shared() = PhotoPickerConfiguration();
    ::unsetenv("XDG_PICTURES_DIR");
    fs::remove_all(pictures);
    UITest::TearDown();
  }
  fs::path pictures;
};

TEST_F(PhotoPickerSlide, AGridAskedTwiceAndTouchedWhileSlidingStillAnswers) {
  enum How { TapTile, TapCancel, SelectTile };
  const struct {
    const char* name;
    How how;
  } cases[] = {{"a tile tapped", TapTile}, {"cancel tapped", TapCancel}, {"a tile chosen by a call", SelectTile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    size_t images = 0;
    auto sheet = std::make_shared<PhotoPickerSheet>();
    sheet->setSelectImageBlock([&](const auto& picked, const auto&, bool) {
      ++calls;
      images = picked.size();
    });
    ASSERT_TRUE(sheet->showPhotoLibrary(root));
    auto library = sheet->libraryController();
    EXPECT_FALSE(sheet->showPhotoLibrary(root)) << "the second ask is refused";
    EXPECT_EQ(sheet->libraryController(), library);
    EXPECT_EQ(root->presentedViewController(), library);
    EXPECT_EQ(library->presentedViewController(), nullptr);

    // Mid-slide.
    driver.advance(0.1);
    const CGPoint low{300, 560};  // low in the grid, where a bottom-bar button sits
    auto act = [&] {
      switch (c.how) {
        case TapTile: driver.tap(low); break;
        case TapCancel: driver.tap(driver.screenCenterOf(driver.findByLabel("取消"))); break;
        case SelectTile: library->collectionViewDidSelectItemAtIndexPath(library->collectionView().get(), {0, 0}); break;
      }
    };
    act();
    driver.advance(0.5);
    EXPECT_EQ(root->presentedViewController(), library) << "what reached the sliding grid is lost";
    EXPECT_EQ(calls, 0);

    // In place: the same again goes through.
    act();
    driver.advance(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(calls, c.how == TapCancel ? 0 : 1);
    EXPECT_EQ(images, c.how == TapCancel ? 0u : 1u);
    if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
  }
}

}  // namespace
