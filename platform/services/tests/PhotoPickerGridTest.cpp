// The picker's grid over a folder of many photos: what the main thread does
// as it opens and scrolls, and which thumbnail each cell ends up showing.
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/PhotoPicker.h"
#include "platform/ui/testing/UITestFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Photo i is (40 + i) x 30 pixels: smaller than a tile, so its thumbnail
// keeps that size and tells which photo a cell shows.
NSData photoBytes(int i) {
  const CGSize size{CGFloat(40 + i), 30};
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  UIColor::colorWithRed((i * 37 % 256) / 255.0, 0.5, 0.3, 1)->setFill();
  UIRectFill({{0, 0}, size});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return UIImagePNGRepresentation(img);
}

class PhotoPickerGridTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    pictures = fs::temp_directory_path() / ("kalmora-picker-grid-" + std::to_string(::getpid()));
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusAuthorized);
    PhotoPickerConfiguration::shared() = PhotoPickerConfiguration();
    PhotoPickerConfiguration::shared().maxSelectCount = 1;
  }
  void TearDown() override {
    PhotoPickerConfiguration::shared() = PhotoPickerConfiguration();
    ::unsetenv("XDG_PICTURES_DIR");
    fs::remove_all(pictures);
    UITest::TearDown();
  }
  // Photo i, i seconds old: the grid lists them by i.
  void put(int i, const NSData& bytes) {
    const fs::path p = pictures / ("IMG_" + std::to_string(1000 + i) + ".png");
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(i + 1));
  }
  // Index → the width of the thumbnail shown (0 for the grey tile), for the cells on screen.
  std::map<NSInteger, CGFloat> shown(const std::shared_ptr<UICollectionView>& grid) {
    std::map<NSInteger, CGFloat> out;
    for (auto& c : grid->visibleCells()) {
      auto cell = std::dynamic_pointer_cast<PhotoPickerCell>(c);
      auto ip = grid->indexPathForCell(c.get());
      if (!cell || !ip) continue;
      auto img = cell->imageView()->image();
      out[ip->item] = img ? img->size().width : 0;
    }
    return out;
  }
  fs::path pictures;
};

// Decoding a screenful of full-size photos on the main thread froze the grid
// as it opened and at every scroll: a layout pass leaves the new tiles grey,
// and the thumbnails fill in afterwards, each in its own cell even after the
// cells were reused by a scroll. A photo that does not decode stays grey.
TEST_F(PhotoPickerGridTest, TilesFillInAfterTheLayoutEachWithItsOwnPhoto) {
  constexpr int kPhotos = 120, kBroken = 5;
  for (int i = 0; i < kPhotos; ++i) {
    NSData bytes = photoBytes(i);
    if (i == kBroken) bytes.resize(bytes.size() / 2);  // its header reads, its pixels do not
    put(i, bytes);
  }
  auto sheet = std::make_shared<PhotoPickerSheet>();
  ASSERT_TRUE(sheet->showPhotoLibrary(root));
  auto library = sheet->libraryController();
  ASSERT_TRUE(library);
  ASSERT_EQ(library->assets().size(), size_t(kPhotos));
  auto grid = library->collectionView();
  library->view()->setFrame(UIScreen::mainScreen()->bounds());
  library->view()->layoutIfNeeded();

  auto expectGreyThenOwn = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto before = shown(grid);
    ASSERT_FALSE(before.empty());
    for (auto [item, width] : before) EXPECT_EQ(width, 0) << "item " << item << " decoded during the layout";
    driver.advance(0.5);
    const auto after = shown(grid);
    ASSERT_FALSE(after.empty());
    for (auto [item, width] : after) EXPECT_EQ(width, item == kBroken ? 0 : 40 + item) << "item " << item;
  };
  expectGreyThenOwn("opening");
  ASSERT_EQ(shown(grid).count(0), 1u);

  // Far down, past the rows seen, then back to the top: the cells come
  // back from the pool holding other photos' thumbnails.
  grid->setContentOffset({0, grid->contentSize().height - grid->bounds().size.height});
  grid->layoutIfNeeded();
  ASSERT_EQ(shown(grid).count(0), 0u);
  expectGreyThenOwn("scrolled to the end");
  grid->setContentOffset({0, 0});
  grid->layoutIfNeeded();
  for (auto [item, width] : shown(grid)) EXPECT_EQ(width, item == kBroken ? 0 : 40 + item) << "cached item " << item;
}

}  // namespace

// Leaving the app while thumbnails of large photos are still being decoded
// on workers is clean: exit waits for the decodes under way and refuses new ones.
TEST_F(PhotoPickerGridTest, EndingTheProcessWhileThumbnailsAreDecodedIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UIGraphicsBeginImageContextWithOptions({3000, 2000}, true, 1);
  UIColor::colorWithRed(0.2, 0.6, 0.4, 1)->setFill();
  UIRectFill({{0, 0}, {3000, 2000}});
  const NSData big = UIImageJPEGRepresentation(UIGraphicsGetImageFromCurrentImageContext(), 0.9);
  UIGraphicsEndImageContext();
  for (int i = 0; i < 40; ++i) put(i, big);
  EXPECT_EXIT(
      {
        auto sheet = std::make_shared<PhotoPickerSheet>();
        if (!sheet->showPhotoLibrary(root)) std::exit(3);
        auto library = sheet->libraryController();
        library->view()->setFrame(UIScreen::mainScreen()->bounds());
        library->view()->layoutIfNeeded();
        dispatch_main_queue_drain();  // the decodes start on workers
        fs::remove_all(pictures);     // the child skips TearDown
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {

// A 1 x 1 icon: its directory, one entry, and a 32-bit bitmap with its mask.
NSData iconBytes() {
  std::vector<uint8_t> b = {0, 0, 1, 0, 1, 0,                       // icon directory, one image
                            1, 1, 0, 0, 1, 0, 32, 0, 48, 0, 0, 0, 22, 0, 0, 0};  // 1 x 1, 48 bytes at 22
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put32(40), put32(1), put32(2);  // header; the height counts the mask
  b.insert(b.end(), {1, 0, 32, 0});
  for (int i = 0; i < 6; ++i) put32(0);
  put32(0xff3050e0);  // the pixel
  put32(0);           // the mask row
  return NSData(b.begin(), b.end());
}

}  // namespace

// What a tile is shown for is what the app can open once it is picked: a
// picture of another kind under a photo's name is left out of the grid.
TEST_F(PhotoPickerGridTest, OnlyKindsTheAppOpensGetATile) {
  struct Case {
    const char* name;
    NSData bytes;
    bool listed;
  };
  const NSData png = photoBytes(0);
  const auto image = UIImage::imageWithData(png);
  ASSERT_TRUE(image);
  const std::vector<Case> cases = {
      {"photo.png", png, true},
      {"photo.jpg", UIImageJPEGRepresentation(image, 0.9), true},
      {"png-named.jpg", png, true},
      {"icon-named.jpg", iconBytes(), false},
      {"icon-named.png", iconBytes(), false},
  };
  for (auto& c : cases)
    std::ofstream(pictures / c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
  auto sheet = std::make_shared<PhotoPickerSheet>();
  ASSERT_TRUE(sheet->showPhotoLibrary(root));
  driver.advance(0.5);
  auto library = sheet->libraryController();
  ASSERT_TRUE(library);
  std::set<std::string> listed;
  for (auto& a : library->assets()) listed.insert(fs::path(a->filePath()).filename().string());
  for (auto& c : cases) {
    EXPECT_EQ(listed.count(c.name), c.listed ? 1u : 0u) << c.name;
    // What is listed, the app opens.
    if (c.listed) {
      EXPECT_TRUE(UIImage::imageWithData(c.bytes)) << c.name;
    }
  }
}
