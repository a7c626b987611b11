#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/PhotoPicker.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CodecPrivate.h"
#include "platform/graphics/testing/GifBytes.h"
#include "platform/graphics/testing/JpegScans.h"
#include "platform/graphics/testing/RleBmpBytes.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QImage>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

UIColor::Ref hex(uint32_t v) {
  return UIColor::colorWithRed(((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, 1);
}

// A "photo": a coloured field with a light disc, so tiles are told apart.
std::shared_ptr<UIImage> photo(uint32_t colour, CGSize size, UIImageOrientation o = UIImageOrientationUp) {
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  hex(colour)->setFill();
  UIRectFill({{0, 0}, size});
  UIColor::colorWithWhite(1, 0.55)->setFill();
  const CGFloat d = std::min(size.width, size.height) * 0.5;
  CGContextFillEllipseInRect(UIGraphicsGetCurrentContext(), {{size.width * 0.3, size.height * 0.25}, {d, d}});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return o == UIImageOrientationUp ? img : UIImage::imageWithCGImage(img->CGImage(), 1, o);
}

// A 24-bit BMP of w x h grey pixels, rows stored bottom-up after a 40-byte header.
NSData bmp24(int w, int h) {
  const size_t stride = (size_t(w) * 24 + 31) / 32 * 4, offset = 54;
  std::vector<uint8_t> b = {'B', 'M'};
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto put16 = [&](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  put32(uint32_t(offset + stride * size_t(h)));
  put32(0);
  put32(uint32_t(offset));
  put32(40);
  put32(uint32_t(w));
  put32(uint32_t(h));
  put16(1);
  put16(24);
  put32(0);
  put32(uint32_t(stride * size_t(h)));
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  b.resize(offset + stride * size_t(h), 0x80);
  return NSData(b.begin(), b.end());
}

class PhotoPickerTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    pictures = fs::temp_directory_path() / ("kalmora-picker-" + std::to_string(::getpid()));
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusAuthorized);
    auto& c = PhotoPickerConfiguration::shared();
    c = PhotoPickerConfiguration();
    c.maxSelectCount = 1;
    c.allowSelectVideo = c.allowSelectGif = c.allowEditImage = c.allowTakePhotoInLibrary = false;
    c.allowPreviewPhotos = c.showSelectedIndex = c.allowSelectOriginal = false;
    c.theme.navBarColor = hex(0xf9d436);
    c.theme.navTitleColor = hex(0x272727);
    c.theme.barItemTextColor = hex(0x272727);
  }
  void TearDown() override {
    PhotoPickerConfiguration::shared() = PhotoPickerConfiguration();
    ::unsetenv("XDG_PICTURES_DIR");
    fs::remove_all(pictures);
    UITest::TearDown();
  }
  // Writes a file with a modification time `age` seconds in the past.
  fs::path put(const fs::path& rel, const NSData& bytes, int age) {
    const fs::path p = pictures / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    return p;
  }
  struct Picked {
    int calls = 0;
    std::vector<std::shared_ptr<UIImage>> images;
    std::vector<std::shared_ptr<PHAsset>> assets;
  };
  std::shared_ptr<PhotoLibraryController> show(Picked* picked) {
    auto sheet = std::make_shared<PhotoPickerSheet>();
    sheet->setSelectImageBlock([picked](const auto& images, const auto& assets, bool isOriginal) {
      ++picked->calls;
      picked->images = images;
      picked->assets = assets;
      EXPECT_FALSE(isOriginal);
    });
    EXPECT_TRUE(sheet->showPhotoLibrary(root));
    driver.advance(0.5);
    return sheet->libraryController();
  }
  std::vector<std::string> names(const std::vector<std::shared_ptr<PHAsset>>& assets) {
    std::vector<std::string> out;
    for (auto& a : assets) out.push_back(fs::path(a->filePath()).filename().string());
    return out;
  }
  fs::path pictures;
};

TEST_F(PhotoPickerTest, ListsReadablePicturesNewestFirstAndATapDeliversThatPhoto) {
  const uint32_t colours[] = {0x4a90d9, 0xe94e3c, 0x50b86c, 0x9b59b6, 0xf39c12, 0x1abc9c};
  for (int i = 0; i < 6; ++i)
    put("photo" + std::to_string(i) + (i % 2 ? ".jpg" : ".png"),
        i % 2 ? UIImageJPEGRepresentation(photo(colours[i], {400, 300}), 0.9)
              : UIImagePNGRepresentation(photo(colours[i], {300, 400})),
        100 * (i + 1));
  // Not pictures, or not readable: left out.
  put("broken.jpg", NSData{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}, 1);
  put("notes.txt", NSData{'h', 'i'}, 2);
  put("deeper/hidden.png", UIImagePNGRepresentation(photo(0, {10, 10})), 3);
  // A photo the app saved keeps its library identifier.
  put("Kalmora/saved.png", UIImagePNGRepresentation(photo(0x34495e, {300, 300})), 50);
  std::ofstream(pictures / "Kalmora" / "index.json") << R"({"ABC/L0/001": "saved.png"})";

  Picked picked;
  auto library = show(&picked);
  ASSERT_TRUE(library);
  EXPECT_EQ(names(library->assets()), (std::vector<std::string>{"saved.png", "photo0.png", "photo1.jpg", "photo2.png",
                                                                "photo3.jpg", "photo4.png", "photo5.jpg"}));
  EXPECT_EQ(library->assets()[0]->localIdentifier(), "ABC/L0/001");
  EXPECT_EQ(library->assets()[1]->localIdentifier(), "Pictures/photo0.png");
  // Thumbnails are small: a 300 × 400 photo in a ~92-point cell at scale 2.
  auto cell = std::dynamic_pointer_cast<PhotoPickerCell>(library->collectionView()->cellForItemAtIndexPath({0, 1}));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(cell->imageView()->image());
  EXPECT_LE(cell->imageView()->image()->size().width, 200);
  EXPECT_TRUE(cell->badge()->isHidden());

  auto shot = driver.screenshotImage();
  driver.screenshot(out("services_photo_picker.png"));
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(shot, KALMORA_TESTDATA "/golden/services_photo_picker.png", &why)) << why;

  // One photo allowed: the tap picks it, the sheet goes, then the block runs.
  ASSERT_TRUE(driver.tap(library->collectionView()->cellForItemAtIndexPath({0, 2})));
  driver.advance(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  ASSERT_EQ(picked.calls, 1);
  ASSERT_EQ(picked.assets.size(), 1u);
  ASSERT_EQ(picked.images.size(), 1u);
  EXPECT_EQ(picked.assets[0]->localIdentifier(), "Pictures/photo1.jpg");
  EXPECT_EQ(picked.images[0]->size(), (CGSize{400, 300}));
  EXPECT_EQ(picked.images[0]->imageOrientation(), UIImageOrientationUp);
}

TEST_F(PhotoPickerTest, CancelDeliversNothingAndAnEmptyOrDeniedLibraryShowsAMessage) {
  put("a.png", UIImagePNGRepresentation(photo(0x4a90d9, {50, 50})), 10);
  Picked picked;
  auto library = show(&picked);
  ASSERT_EQ(library->assets().size(), 1u);
  // A lone photo starts its row at the left, as every row does.
  auto lone = library->collectionView()->cellForItemAtIndexPath({0, 0});
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->frame().origin, CGPointZero);
  ASSERT_TRUE(driver.tap(driver.findByLabel("取消")));
  driver.advance(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(picked.calls, 0);

  struct Case {
    PHAuthorizationStatus status;
    bool withPhoto;
    const char* message;
  };
  for (const Case& c : {Case{PHAuthorizationStatusDenied, true, "无法访问照片，请在设置中允许访问相册"},
                        Case{PHAuthorizationStatusRestricted, true, "无法访问照片，请在设置中允许访问相册"},
                        Case{PHAuthorizationStatusAuthorized, false, "没有照片"}}) {
    if (!c.withPhoto) fs::remove(pictures / "a.png");
    PHPhotoLibrary::setAuthorizationStatusForTests(c.status);
    auto l = show(&picked);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->assets().empty());
    EXPECT_TRUE(driver.findByLabel(c.message)) << c.message;
    l->dismissViewControllerAnimated(false);
  }
}

TEST_F(PhotoPickerTest, SeveralAllowedTapsToggleUpToTheCountAndDoneDeliversInOrder) {
  for (int i = 0; i < 4; ++i)
    put("p" + std::to_string(i) + ".png", UIImagePNGRepresentation(photo(0x203040 * (i + 1), {40, 40})), 10 * (i + 1));
  auto& c = PhotoPickerConfiguration::shared();
  c.maxSelectCount = 2;
  c.showSelectedIndex = true;
  Picked picked;
  auto library = show(&picked);
  auto grid = library->collectionView();
  auto tapItem = [&](NSInteger i) { ASSERT_TRUE(driver.tap(grid->cellForItemAtIndexPath({0, i}))); };
  // The done button waits for a selection.
  EXPECT_TRUE(driver.findByLabel("完成"));
  tapItem(2);
  tapItem(0);
  tapItem(3);  // over the count: ignored
  EXPECT_TRUE(driver.findByLabel("完成(2)"));
  driver.screenshot(out("services_photo_picker_multi.png"));
  {
    // The bars, the done button and the order badges sit where the app's screens expect them.
    const CGRect b = library->view()->bounds();
    const UIEdgeInsets safe = UIScreen::mainScreen()->safeAreaInsets();
    const CGFloat side = (b.size.width - 3 * 2) / 4, toolbarH = 49 + safe.bottom;
    auto done = driver.findByLabel("完成(2)");
    ASSERT_TRUE(done);
    auto cell = grid->cellForItemAtIndexPath({0, 2});
    ASSERT_TRUE(cell);
    struct Frame {
      const char* what;
      CGRect got, want;
    } frames[] = {
        {"toolbar", done->superviewPtr()->frame(), {{0, b.size.height - toolbarH}, {b.size.width, toolbarH}}},
        {"done button", done->frame(), {{b.size.width - 92, 8.5}, {80, 32}}},
        {"grid", grid->frame(), {{0, safe.top + 44}, {b.size.width, b.size.height - toolbarH - safe.top - 44}}},
        {"cell", cell->frame(), {{2 * (side + 2), 0}, {side, side}}},
        {"badge", std::dynamic_pointer_cast<PhotoPickerCell>(cell)->badge()->frame(), {{side - 26, 4}, {22, 22}}},
    };
    for (const auto& f : frames) EXPECT_EQ(f.got, f.want) << f.what;
  }
  auto badge = [&](NSInteger i) {
    return std::dynamic_pointer_cast<PhotoPickerCell>(grid->cellForItemAtIndexPath({0, i}))->badge()->text();
  };
  EXPECT_EQ(badge(2), "1");
  EXPECT_EQ(badge(0), "2");
  EXPECT_EQ(badge(3), "");
  tapItem(2);  // deselect: the other moves up
  EXPECT_EQ(badge(0), "1");
  tapItem(1);
  EXPECT_EQ(picked.calls, 0);
  ASSERT_TRUE(driver.tap(driver.findByLabel("完成(2)")));
  driver.advance(0.5);
  ASSERT_EQ(picked.calls, 1);
  EXPECT_EQ(names(picked.assets), (std::vector<std::string>{"p0.png", "p1.png"}));
  EXPECT_EQ(picked.images.size(), 2u);
}

// Assets picked before come back selected, in their order, up to the count;
// a picker of one starts with none.
TEST_F(PhotoPickerTest, EarlierPicksStartSelectedUpToTheCount) {
  for (int i = 0; i < 4; ++i)
    put("p" + std::to_string(i) + ".png", UIImagePNGRepresentation(photo(0x203040 * (i + 1), {8, 8})), 10 * (i + 1));
  const auto earlier = PHAsset::fetchAssetsWithLocalIdentifiers({"Pictures/p2.png", "Pictures/p0.png", "Pictures/p3.png"});
  ASSERT_EQ(earlier.size(), 3u);
  struct Case {
    int allowed;
    std::vector<std::string> selected;
  } cases[] = {{1, {}}, {2, {"p2.png", "p0.png"}}, {3, {"p2.png", "p0.png", "p3.png"}}, {9, {"p2.png", "p0.png", "p3.png"}}};
  for (const auto& c : cases) {
    auto& config = PhotoPickerConfiguration::shared();
    config.maxSelectCount = c.allowed;
    auto sheet = std::make_shared<PhotoPickerSheet>(earlier);
    ASSERT_TRUE(sheet->showPhotoLibrary(root));
    driver.advance(0.5);
    auto library = sheet->libraryController();
    ASSERT_TRUE(library);
    EXPECT_EQ(names(library->selectedAssets()), c.selected) << c.allowed;
    root->dismissViewControllerAnimated(false);
    driver.advance(0.5);
  }
}

TEST_F(PhotoPickerTest, PickedAssetDataComesWithItsExifOrientation) {
  // Stored 400 × 300, to be shown turned right (EXIF 6).
  put("sideways.jpg", UIImageJPEGRepresentation(photo(0xe94e3c, {400, 300}, UIImageOrientationRight), 0.9), 10);
  put("broken.png", NSData{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}, 20);
  Picked picked;
  auto library = show(&picked);
  ASSERT_EQ(library->assets().size(), 1u);
  // The thumbnail and the delivered image are upright.
  auto cell = std::dynamic_pointer_cast<PhotoPickerCell>(library->collectionView()->cellForItemAtIndexPath({0, 0}));
  const CGSize thumb = cell->imageView()->image()->size();
  EXPECT_LT(thumb.width, thumb.height);
  ASSERT_TRUE(driver.tap(cell));
  driver.advance(0.5);
  ASSERT_EQ(picked.assets.size(), 1u);
  EXPECT_EQ(picked.images[0]->size(), (CGSize{300, 400}));

  struct Got {
    int calls = 0;
    NSData data;
    std::string uti;
    CGImagePropertyOrientation orientation = kCGImagePropertyOrientationUp;
    Value info;
    bool onMain = false;
  };
  auto request = [&](const std::shared_ptr<PHAsset>& asset, bool synchronous, Got* got) {
    PHImageRequestOptions options;
    options.networkAccessAllowed = true;
    options.synchronous = synchronous;
    PHImageManager::defaultManager()->requestImageDataAndOrientationForAsset(
        asset, options, [got](const NSData& d, const std::string& uti, CGImagePropertyOrientation o, const Value& info) {
          ++got->calls;
          got->data = d, got->uti = uti, got->orientation = o, got->info = info;
          got->onMain = NSThread::isMainThread();
        });
  };
  Got async;
  request(picked.assets[0], false, &async);
  EXPECT_EQ(async.calls, 0);  // later, on the main queue
  Clock::runUntilIdle();
  ASSERT_EQ(async.calls, 1);
  EXPECT_TRUE(async.onMain);
  EXPECT_EQ(async.data, *NSData_dataWithContentsOfFile(picked.assets[0]->filePath()));
  EXPECT_EQ(async.uti, "public.jpeg");
  EXPECT_EQ(async.orientation, kCGImagePropertyOrientationRight);
  EXPECT_EQ(async.info.objectForKey(PHImageErrorKey), nullptr);
  // The older call agrees.
  UIImageOrientation old = UIImageOrientationUp;
  PHImageManager::defaultManager()->requestImageDataForAsset(
      picked.assets[0], [&](const NSData&, const std::string&, UIImageOrientation o) { old = o; });
  EXPECT_EQ(old, UIImageOrientationRight);

  // A file that is not an image, and no asset: empty data with an error.
  auto broken = PHAsset::fetchAssetsWithLocalIdentifiers({"Pictures/broken.png"});
  ASSERT_EQ(broken.size(), 1u);
  for (auto& asset : {broken[0], std::shared_ptr<PHAsset>()}) {
    Got g;
    request(asset, true, &g);
    ASSERT_EQ(g.calls, 1);
    EXPECT_TRUE(g.data.empty());
    EXPECT_TRUE(g.info.objectForKey(PHImageErrorKey));
  }
}

TEST_F(PhotoPickerTest, PictureIdentifiersNeverLeaveThePicturesFolder) {
  put("a.png", UIImagePNGRepresentation(photo(0x4a90d9, {8, 8})), 1);
  put("Kalmora/b.png", UIImagePNGRepresentation(photo(0x4a90d9, {8, 8})), 1);
  const fs::path outside = pictures.parent_path() / ("kalmora-outside-" + std::to_string(::getpid()) + ".png");
  std::ofstream(outside) << "x";
  // An index entry that tries to leave the library folder is ignored too.
  std::ofstream(pictures / "Kalmora" / "index.json") << R"({"EVIL/L0/001": "../a.png"})";
  const std::string escape = "Pictures/../" + outside.filename().string();
  auto got = PHAsset::fetchAssetsWithLocalIdentifiers(
      {"Pictures/a.png", "Pictures/Kalmora/b.png", escape, "Pictures/" + outside.string(), "Pictures/", "Pictures/./a.png",
       "Pictures/nothing.png", "EVIL/L0/001"});
  EXPECT_EQ(names(got), (std::vector<std::string>{"a.png", "b.png"}));
  fs::remove(outside);
}

TEST_F(PhotoPickerTest, LargePhotosAreDecodedScaledDown) {
  const fs::path p = put("big.jpg", UIImageJPEGRepresentation(photo(0x50b86c, {4000, 3000}), 0.8), 1);
  struct Case {
    CGSize fill;
    CGFloat fit;
    CGSize want;
  };
  for (const Case& c : {Case{{200, 200}, 0, {267, 200}}, Case{CGSizeZero, 1024, {1024, 768}},
                        Case{CGSizeZero, 10000, {4000, 3000}}}) {
    auto img = PhotoPicker_decodeScaled(p.string(), c.fill, c.fit);
    ASSERT_TRUE(img);
    EXPECT_NEAR(img->size().width, c.want.width, 1);
    EXPECT_NEAR(img->size().height, c.want.height, 1);
  }
  EXPECT_EQ(PhotoPicker_decodeScaled((pictures / "none.jpg").string(), {10, 10}, 0), nullptr);
  // A PNG is read whole before it is scaled: the largest photo the app takes
  // must fit the reader's allocation limit.
  const fs::path largest = put("largest.png", UIImagePNGRepresentation(photo(0x50b86c, {6000, 6000})), 1);
  auto scaled = PhotoPicker_decodeScaled(largest.string(), CGSizeZero, 1024);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->size(), (CGSize{1024, 1024}));
  // A GIF's frame comes out on a canvas of its logical screen's size, which
  // the reader does not report ahead: it is scaled down all the same.
  const std::vector<uint8_t> gif = GifBytes_make({.width = 30000, .height = 500});
  const fs::path wide = put("wide.gif", NSData(gif.begin(), gif.end()), 1);
  for (const Case& c : {Case{{200, 200}, 0, {12000, 200}}, Case{CGSizeZero, 1024, {1024, 17}}}) {
    auto img = PhotoPicker_decodeScaled(wide.string(), c.fill, c.fit);
    ASSERT_TRUE(img);
    EXPECT_NEAR(img->size().width, c.want.width, 1);
    EXPECT_NEAR(img->size().height, c.want.height, 1);
  }
  // A photo picked from the grid comes at most 1024 points on its longer side.
  Picked picked;
  auto library = show(&picked);
  ASSERT_TRUE(library);
  const auto listed = names(library->assets());
  const auto at = std::find(listed.begin(), listed.end(), "big.jpg");
  ASSERT_NE(at, listed.end());
  ASSERT_TRUE(driver.tap(library->collectionView()->cellForItemAtIndexPath({0, NSInteger(at - listed.begin())})));
  driver.advance(0.5);
  ASSERT_EQ(picked.images.size(), 1u);
  EXPECT_EQ(picked.images[0]->size(), (CGSize{1024, 768}));
}

// A one-bit picture (a palette of two colours) keeps its colours scaled down
// as well as at its own size: a thumbnail and a pick of a blue field are blue.
TEST_F(PhotoPickerTest, AOneBitPictureKeepsItsColoursScaled) {
  QImage field(QSize(2400, 1600), QImage::Format_Mono);
  field.setColorTable({qRgb(0x20, 0x50, 0xd0), qRgb(0xf0, 0xc0, 0x10)});
  field.fill(0);
  for (int y = 0; y < 100; ++y)  // a yellow band along the top
    for (int x = 0; x < field.width(); ++x) field.setPixel(x, y, 1);
  const fs::path p = pictures / "field.png";
  fs::create_directories(pictures);
  ASSERT_TRUE(field.save(QString::fromStdString(p.string()), "PNG"));
  struct Case {
    CGSize fill;
    CGFloat fit;
    CGSize want;
  };
  for (const Case& c : {Case{{100, 100}, 0, {150, 100}}, Case{CGSizeZero, 1024, {1024, 683}},
                        Case{CGSizeZero, 10000, {2400, 1600}}}) {
    SCOPED_TRACE(c.want.width);
    auto img = PhotoPicker_decodeScaled(p.string(), c.fill, c.fit);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->size(), c.want);
    const size_t w = size_t(c.want.width), h = size_t(c.want.height);
    std::vector<uint8_t> px(w * h * 4);
    CGContextRef ctx = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                             kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    CGContextDrawImage(ctx, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), img->CGImage());
    const auto rgb = [&](size_t x, size_t y) {
      const uint8_t* q = &px[(y * w + x) * 4];
      return std::vector<int>{q[0], q[1], q[2]};
    };
    EXPECT_EQ(rgb(w / 2, h / 2), (std::vector<int>{0x20, 0x50, 0xd0}));
    EXPECT_EQ(rgb(w / 2, 0), (std::vector<int>{0xf0, 0xc0, 0x10}));
  }
}

// A BMP shorter than its rows need gets no thumbnail and no picked image (the
// app's decoder refuses it too); a whole one decodes, scaled or not.
TEST_F(PhotoPickerTest, ABmpCutShortIsNotDecoded) {
  const NSData whole = bmp24(300, 200);
  struct Case {
    const char* what;
    size_t bytes;
    bool decodes;
  };
  for (const Case& c : {Case{"whole", whole.size(), true}, Case{"one byte short", whole.size() - 1, false},
                        Case{"half the rows", 54 + (whole.size() - 54) / 2, false}, Case{"header only", 54, false}}) {
    SCOPED_TRACE(c.what);
    const fs::path p = put("cut.bmp", NSData(whole.begin(), whole.begin() + std::ptrdiff_t(c.bytes)), 1);
    for (auto [fill, fit] : {std::pair<CGSize, CGFloat>{{100, 100}, 0}, {CGSizeZero, 1024}}) {
      auto img = PhotoPicker_decodeScaled(p.string(), fill, fit);
      EXPECT_EQ(img != nullptr, c.decodes) << fill.width << " " << fit;
      if (img && fit > 0) {
        EXPECT_EQ(img->size(), (CGSize{300, 200}));
      }
    }
  }
}

// The pixels a run-length BMP's runs leave unset come out black in the
// thumbnail and the picked image, never as what the memory held before (the
// grey picture decoded just ahead of it).
TEST_F(PhotoPickerTest, PixelsARunLengthBmpLeavesUnsetAreCleared) {
  constexpr int w = 2000, h = 1500;
  std::string firstOfEachRow;
  for (int y = 0; y < h; ++y) firstOfEachRow += std::string("\x01\x01\0\0", 4);
  const fs::path grey = put("grey.bmp", RleBmp_make(w, h, 8, RleBmp_longRuns(w, h, 8)), 2);
  const fs::path sparse = put("sparse.bmp", RleBmp_make(w, h, 8, firstOfEachRow + std::string("\0\1", 2)), 1);
  // The top right pixel's first channel.
  auto topRight = [](const std::shared_ptr<UIImage>& img) {
    const NSData px = CGDataProviderCopyData(CGImageGetDataProvider(img->CGImage()));
    const size_t at = (CGImageGetWidth(img->CGImage()) - 1) * (CGImageGetBitsPerPixel(img->CGImage()) / 8);
    return at < px.size() ? int(px[at]) : -1;
  };
  for (auto [fill, fit] : {std::pair<CGSize, CGFloat>{{100, 100}, 0}, {CGSizeZero, 10000}}) {
    SCOPED_TRACE(fit);
    for (int round = 0; round < 3; ++round) {
      auto before = PhotoPicker_decodeScaled(grey.string(), fill, fit);
      ASSERT_TRUE(before);
      EXPECT_EQ(topRight(before), 90);
      before.reset();
      auto img = PhotoPicker_decodeScaled(sparse.string(), fill, fit);
      ASSERT_TRUE(img);
      EXPECT_EQ(topRight(img), 0);
    }
  }
  // Cleared or not, a picture past the readers' allocation limit is not made.
  const fs::path huge = put("huge.bmp", RleBmp_make(20000, 20000, 8, std::string("\0\1", 2)), 1);
  EXPECT_FALSE(PhotoPicker_decodeScaled(huge.string(), {100, 100}, 0));
}

// A header claiming more pixels than the file could hold gets no thumbnail
// and no picked image, where the reader would make the picture and fill what
// the file lacks with grey; the same file whole decodes.
TEST_F(PhotoPickerTest, AClaimBeyondWhatTheFileHoldsIsNotDecoded) {
  NSData jpeg = UIImageJPEGRepresentation(photo(0x50b86c, {40, 30}), 0.8);
  NSData claim = jpeg;
  for (size_t i = 2; i + 8 < claim.size(); ++i)
    if (claim[i] == 0xFF && claim[i + 1] == 0xC0) {
      claim[i + 5] = 6000 >> 8, claim[i + 6] = 6000 & 0xFF, claim[i + 7] = 6000 >> 8, claim[i + 8] = 6000 & 0xFF;
      break;
    }
  // One frame of 6000 x 6000 over two bytes of data, on a 1 x 1 screen.
  const std::vector<uint8_t> gifClaim = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                         0x2C, 0, 0, 0, 0, 0x70, 0x17, 0x70, 0x17, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  const std::vector<uint8_t> gif = GifBytes_make({});
  // A camera's file: the frame header behind 60 KB of metadata.
  auto behindMetadata = [](NSData j) {
    std::vector<uint8_t> block = {0xFF, 0xE2, 60000 >> 8, 60000 & 0xFF};
    block.resize(2 + 60000, 0);
    j.insert(j.begin() + 2, block.begin(), block.end());
    return j;
  };
  struct Case {
    const char* what;
    const char* name;
    NSData bytes;
    bool decodes;
  };
  for (const Case& c : {Case{"a whole JPEG", "whole.jpg", jpeg, true}, Case{"a JPEG claiming 6000 x 6000", "claim.jpg", claim, false},
                        Case{"a whole JPEG behind metadata", "whole-meta.jpg", behindMetadata(jpeg), true},
                        Case{"a JPEG behind metadata claiming 6000 x 6000", "claim-meta.jpg", behindMetadata(claim), false},
                        Case{"a whole GIF", "whole.gif", NSData(gif.begin(), gif.end()), true},
                        Case{"a GIF frame claiming 6000 x 6000", "claim.gif", NSData(gifClaim.begin(), gifClaim.end()), false}}) {
    SCOPED_TRACE(c.what);
    const fs::path p = put(c.name, c.bytes, 1);
    for (auto [fill, fit] : {std::pair<CGSize, CGFloat>{{100, 100}, 0}, {CGSizeZero, 1024}})
      EXPECT_EQ(PhotoPicker_decodeScaled(p.string(), fill, fit) != nullptr, c.decodes) << fill.width << " " << fit;
  }
}

// A JPEG of more scans than any encoder writes gets no thumbnail and no
// picked image, as the app's decoder refuses it; one within the bound
// decodes, scaled or not.
TEST_F(PhotoPickerTest, AJpegOfMoreScansThanTheBoundIsNotDecoded) {
  struct Case {
    const char* what;
    std::vector<uint8_t> jpeg;
    bool decodes;
  } cases[] = {
      {"eleven scans", JpegScans_make(64, 10), true},
      {"as many scans as the bound", JpegScans_make(64, gfx::kMaxJpegScans - 1), true},
      {"one scan more", JpegScans_make(64, gfx::kMaxJpegScans), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = put("scans.jpg", NSData(c.jpeg.begin(), c.jpeg.end()), 1);
    for (auto [fill, fit] : {std::pair<CGSize, CGFloat>{{32, 32}, 0}, {CGSizeZero, 1024}}) {
      auto img = PhotoPicker_decodeScaled(p.string(), fill, fit);
      EXPECT_EQ(img != nullptr, c.decodes) << fill.width << " " << fit;
      if (img) {
        EXPECT_EQ(img->size(), fit > 0 ? (CGSize{64, 64}) : (CGSize{32, 32}));
      }
    }
  }
}

// The file of a listed photo is removed or replaced by junk before it is picked: it is left out of
// what is delivered (an empty pick with one allowed), never a crash or a null image.
TEST_F(PhotoPickerTest, APhotoGoneOrBrokenWhenPickedIsLeftOut) {
  struct Case {
    const char* what;
    int allowed;
    size_t delivered;
  };
  for (const Case& c : {Case{"removed", 1, 0}, Case{"junk", 1, 0}, Case{"removed", 2, 1}, Case{"junk", 2, 1}}) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.allowed) + " allowed");
    const fs::path a = put("a.png", UIImagePNGRepresentation(photo(0x4a90d9, {40, 40})), 20);
    put("b.png", UIImagePNGRepresentation(photo(0xe94e3c, {40, 40})), 10);
    PhotoPickerConfiguration::shared().maxSelectCount = c.allowed;
    Picked picked;
    auto library = show(&picked);
    ASSERT_EQ(names(library->assets()), (std::vector<std::string>{"b.png", "a.png"}));
    if (std::string(c.what) == "removed") fs::remove(a);
    else std::ofstream(a, std::ios::trunc) << "no longer a picture";
    auto grid = library->collectionView();
    ASSERT_TRUE(driver.tap(grid->cellForItemAtIndexPath({0, 1})));
    if (c.allowed > 1) {
      ASSERT_TRUE(driver.tap(grid->cellForItemAtIndexPath({0, 0})));
      ASSERT_TRUE(driver.tap(driver.findByLabel("完成(2)")));
    }
    driver.advance(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(picked.calls, 1);
    EXPECT_EQ(picked.images.size(), c.delivered);
    EXPECT_EQ(picked.assets.size(), c.delivered);
    for (auto& img : picked.images) EXPECT_TRUE(img);
    if (c.delivered) {
      EXPECT_EQ(names(picked.assets), (std::vector<std::string>{"b.png"}));
    }
    fs::remove_all(pictures);
    fs::create_directories(pictures);
  }
}

// Pictures under odd file names (bytes that are no UTF-8, URL and shell characters, a line break,
// the longest name a folder takes) are listed, get a thumbnail and are delivered when picked.
TEST_F(PhotoPickerTest, PicturesUnderOddNamesAreListedAndPicked) {
  const std::vector<std::string> odd = {"caf\xe9.png", "100% #1 ?.png", "-x &y;.png", "two\nlines.png",
                                        std::string(251, 'n') + ".png", "照片 🙂.jpg"};
  int age = 10;
  for (const auto& name : odd) put(name, UIImagePNGRepresentation(photo(0x4a90d9, {40, 30})), age++);
  Picked picked;
  auto library = show(&picked);
  ASSERT_TRUE(library);
  auto listed = names(library->assets());
  std::sort(listed.begin(), listed.end());
  auto want = odd;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed, want);
  for (size_t i = 0; i < library->assets().size(); ++i) {
    SCOPED_TRACE(names({library->assets()[i]})[0]);
    auto cell = std::dynamic_pointer_cast<PhotoPickerCell>(library->collectionView()->cellForItemAtIndexPath(
        {0, NSInteger(i)}));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->imageView()->image());
  }
  ASSERT_FALSE(library->assets().empty());
  ASSERT_TRUE(driver.tap(library->collectionView()->cellForItemAtIndexPath({0, 0})));
  driver.advance(0.5);
  ASSERT_EQ(picked.calls, 1);
  ASSERT_EQ(picked.images.size(), 1u);
  EXPECT_EQ(picked.images[0]->size(), (CGSize{40, 30}));
}

// Each kind the app's decoder takes gets a tile; a row per kind, each alone
// in the library.
TEST_F(PhotoPickerTest, EachDecodableKindGetsATile) {
  const std::vector<uint8_t> gif = GifBytes_make({.width = 40, .height = 30});
  const struct {
    const char* name;
    NSData bytes;
  } kinds[] = {
      {"a.png", UIImagePNGRepresentation(photo(0x4a90d9, {40, 30}))},
      {"a.jpg", UIImageJPEGRepresentation(photo(0x4a90d9, {40, 30}), 0.9)},
      {"a.gif", NSData(gif.begin(), gif.end())},
      {"a.bmp", bmp24(40, 30)},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    put(k.name, k.bytes, 10);
    Picked picked;
    auto library = show(&picked);
    ASSERT_TRUE(library);
    EXPECT_EQ(names(library->assets()), (std::vector<std::string>{k.name}));
    root->dismissViewControllerAnimated(false);
    driver.advance(0.5);
  }
}

}  // namespace
