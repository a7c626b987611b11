// The save sheet with a large photo: opening it, switching its format and
// the order's picture written after a save leave the main thread free (the
// sheet answers while the encoders run), and what comes out is what the
// encoders give.
#include "app/matting/EditImageUtils.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/MainTurns.h"
#include "app/screens/tests/SaveSheetFixture.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/ContextPrivate.h"
#include "platform/graphics/UIImage.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UINavigationController.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace {

std::shared_ptr<UIImage> noise(size_t w, size_t h) { return NoisePhoto(w, h, 11); }

class SaveSheetWorkerTest : public SaveSheetScreenTest {
 protected:
  void SetUp() override {
    SaveSheetScreenTest::SetUp();
    product = std::make_shared<VantorProduct>();
    product->setName("一寸");
    product->setWidth_px(295);
    product->setHeight_px(413);
  }
  std::shared_ptr<KVRSaveViewController> makeSheet(const std::shared_ptr<UIImage>& image) const {
    auto sheet = std::make_shared<KVRSaveViewController>();
    sheet->setProduct(product);
    sheet->setImage(image);
    return sheet;
  }
  // The two texts as the sheet shows them for these encodings.
  static std::pair<std::string, std::string> texts(const NSData& hd, const NSData& sd, bool emptyLine) {
    return {"高清照片文件大小：" + KVRSaveViewController::fileSizeText(hd) + "\n高清文件尺寸：1500x1900",
            "标准照片文件大小：" + KVRSaveViewController::fileSizeText(sd) + (emptyLine ? "\n\n" : "\n") +
                "标准文件尺寸：295x413"};
  }
  static std::pair<std::string, std::string> shown(const KVRSaveViewController& sheet) {
    return {sheet.hdLabel()->text(), sheet.sdLabel()->text()};
  }
  std::shared_ptr<VantorProduct> product;
};

// The sheet is up and laid out before the sizes of its two photos are known;
// the texts are then those of the photos' encodings, in the format chosen
// last however the answers of two quick switches come back.
TEST_F(SaveSheetWorkerTest, TheSheetOpensBeforeItsFileSizesAreCounted) {
  auto image = noise(1500, 1900);
  const auto standard = EditImageUtils::scaleImage(image, {295, 413});
  NSData hdPNG, sdPNG;
  const double encodeTime = MainTurns::secondsOf([&] {
    hdPNG = UIImagePNGRepresentation(image);
    sdPNG = UIImagePNGRepresentation(standard);
  });
  const NSData hdJPG = UIImageJPEGRepresentation(image, 1.0), sdJPG = UIImageJPEGRepresentation(standard, 1.0);
  ASSERT_NE(KVRSaveViewController::fileSizeText(hdPNG), KVRSaveViewController::fileSizeText(hdJPG));

  auto sheet = makeSheet(image);
  MainTurns turns;
  turns.run([&] { ASSERT_TRUE(BottomSheet_present(homeRoot, sheet)); });
  ASSERT_TRUE(sheet->hdLabel());
  const auto first = texts(hdPNG, sdPNG, false);
  ASSERT_TRUE(turns.until([&] { return shown(*sheet) == first; })) << sheet->hdLabel()->text();
  EXPECT_LT(turns.longest(), encodeTime / 4) << "encode " << encodeTime << " s";

  // JPG, then PNG again before either answer is in.
  turns.run([&] {
    sheet->formateSwitch()->setSelectedSegmentIndex(1);
    sheet->segmentValueChangedWithSender(sheet->formateSwitch().get());
    sheet->formateSwitch()->setSelectedSegmentIndex(0);
    sheet->segmentValueChangedWithSender(sheet->formateSwitch().get());
  });
  const auto again = texts(hdPNG, sdPNG, true);
  ASSERT_TRUE(turns.until([&] { return shown(*sheet) == again; })) << sheet->sdLabel()->text();
  EXPECT_LT(turns.longest(), encodeTime / 4) << "encode " << encodeTime << " s";
  driver.runUntilIdle();
  EXPECT_EQ(shown(*sheet), again);

  chooseFormatOn(*sheet, 1);
  driver.runUntilIdle();
  EXPECT_EQ(shown(*sheet), texts(hdJPG, sdJPG, true));

  // PNG, then JPG before either answer is in: the PNG's, the slower, comes
  // in last and is not the one shown.
  sheet->formateSwitch()->setSelectedSegmentIndex(0);
  sheet->segmentValueChangedWithSender(sheet->formateSwitch().get());
  sheet->formateSwitch()->setSelectedSegmentIndex(1);
  sheet->segmentValueChangedWithSender(sheet->formateSwitch().get());
  driver.runUntilIdle();
  EXPECT_EQ(shown(*sheet), texts(hdJPG, sdJPG, true));
}

// A sheet gone while its sizes are counted is not kept alive by the count,
// and its answer finds nothing to fill.
TEST_F(SaveSheetWorkerTest, ASheetGoneWhileItsSizesAreCountedIsLeftAlone) {
  auto sheet = makeSheet(noise(1500, 1900));
  std::weak_ptr<KVRSaveViewController> weak = sheet;
  sheet->loadViewIfNeeded();
  sheet = nullptr;
  EXPECT_TRUE(weak.expired());
  driver.runUntilIdle();
}

// The first save stores the order with its picture, the PNG of the sheet's
// photo, written off the main thread. The spinner stays up until the order
// is stored: its answer (stored or not) is the save's.
TEST_F(SaveSheetWorkerTest, TheOrdersPictureIsWrittenOffTheMainThread) {
  auto image = noise(1500, 1900);
  NSData expected;
  const double encodeTime = MainTurns::secondsOf([&] { expected = UIImagePNGRepresentation(image); });
  auto sheet = makeSheet(image);
  ASSERT_TRUE(BottomSheet_present(homeRoot, sheet));
  driver.advance(0.5);
  driver.runUntilIdle();
  // The album's copy in JPEG: quick, so that the turns timed are the order's.
  chooseFormatOn(*sheet, 1);
  driver.runUntilIdle();

  MainTurns turns;
  turns.run([&] { sheet->saveHD(); });
  size_t whileStoring = 0, spinnerGone = 0;
  ASSERT_TRUE(turns.until([&] {
    if (orderCount() == 0 && libraryFiles().size() == 1) {
      ++whileStoring;
      spinnerGone += !ProgressHUD::isVisible();
    }
    return orderCount() == 1 && libraryFiles().size() == 1;
  }));
  EXPECT_LT(turns.longest(), encodeTime / 4) << "encode " << encodeTime << " s";
  EXPECT_GT(whileStoring, 0u);
  EXPECT_EQ(spinnerGone, 0u) << "of " << whileStoring << " turns while the order was stored";
  driver.runUntilIdle();
  EXPECT_FALSE(ProgressHUD::isVisible());
  ASSERT_EQ(orderCount(), 1u);
  EXPECT_EQ(VantorOrderManager::shareManager()->fetchOrders().front()->orderId(), sheet->order()->orderId());
  auto written = NSData_dataWithContentsOfFile(sheet->order()->imageFilePath());
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written == expected) << written->size() << " bytes, want " << expected.size();
}

// "图库" tapped as soon as two quick saves have answered, while the order's
// picture is still being written: the album lists the one new order, whose
// picture is the photo's PNG.
TEST_F(SaveSheetWorkerTest, TheAlbumOpenedRightAfterTwoSavesListsTheirOrder) {
  auto image = noise(1500, 1900);
  auto sheet = makeSheet(image);
  ASSERT_TRUE(BottomSheet_present(homeRoot, sheet));
  driver.advance(0.5);
  driver.runUntilIdle();
  chooseFormatOn(*sheet, 1);
  driver.runUntilIdle();
  auto order = sheet->order();
  sheet->saveHD();
  sheet->saveHD();
  MainTurns turns;
  ASSERT_TRUE(turns.until([&] { return !ProgressHUD::isVisible() && libraryFiles().size() == 2; }));
  sheet->openAlbum();
  sheet = nullptr;
  driver.runUntilIdle();
  driver.advance(1);
  auto nav = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  ASSERT_TRUE(nav);
  auto album = std::dynamic_pointer_cast<KVRAlbumViewController>(nav->topViewController());
  ASSERT_TRUE(album);
  ASSERT_EQ(album->orders().size(), 1u);
  EXPECT_EQ(album->orders()[0]->orderId(), order->orderId());
  EXPECT_EQ(orderCount(), 1u);
  auto written = NSData_dataWithContentsOfFile(order->imageFilePath());
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written == UIImagePNGRepresentation(image));
}

// A save tapped as the sheet comes up, before its sizes are counted: the
// standard photo scaled from the large one, and the print sheet made of it,
// average nothing down on the main thread, under the spinner; the files
// hold the bytes of the photo made on the spot, in the format chosen at the
// tap. A sheet closed while they are made still saves.
TEST_F(SaveSheetWorkerTest, TheStandardPhotoIsScaledOffTheMainThread) {
  struct Case {
    const char* name;
    bool typeset, jpg, close;
  } cases[] = {
      {"standard PNG", false, false, false},
      {"print sheet PNG", true, false, false},
      {"standard JPG", false, true, false},
      {"print sheet JPG, sheet closed", true, true, true},
  };
  uint32_t seed = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same pixels in a picture of their own: the expected file's
    // drawing leaves no average behind for the save to find.
    const auto standard = EditImageUtils::scaleImage(NoisePhoto(1600, 2000, seed), {295, 413});
    const auto picture = c.typeset ? EditImageUtils::photo(standard, product) : standard;
    ASSERT_TRUE(picture);
    const NSData expected = c.jpg ? UIImageJPEGRepresentation(picture, 1.0) : UIImagePNGRepresentation(picture);
    auto sheet = makeSheet(NoisePhoto(1600, 2000, seed++));
    std::weak_ptr<KVRSaveViewController> weak = sheet;
    const auto before = libraryFiles();
    const size_t averaged = gfx::reductionsMadeOnThisThread();
    MainTurns turns;
    turns.run([&] { ASSERT_TRUE(BottomSheet_present(homeRoot, sheet)); });
    // Closed once it is in place (its sizes counted by then).
    if (c.close) driver.advance(0.5);
    turns.run([&] {
      sheet->formateSwitch()->setSelectedSegmentIndex(c.jpg ? 1 : 0);
      c.typeset ? sheet->saveTypeset() : sheet->saveSD();
      // Switched under the spinner: the file keeps the format of the tap.
      sheet->formateSwitch()->setSelectedSegmentIndex(c.jpg ? 0 : 1);
      if (c.close) {
        ASSERT_TRUE(homeRoot->dismissViewControllerAnimated(false));
      }
    });
    EXPECT_TRUE(ProgressHUD::isVisible());
    if (c.close) sheet = nullptr;
    ASSERT_TRUE(turns.until([&] { return !ProgressHUD::isVisible(); }));
    if (!c.close) {
      EXPECT_EQ(gfx::reductionsMadeOnThisThread(), averaged);
    }
    driver.runUntilIdle();
    auto after = libraryFiles();
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    auto written = NSData_dataWithContentsOfFile(added.front());
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written == expected) << written->size() << " bytes, want " << expected.size();
    if (c.close) {
      driver.advance(0.5);
      driver.runUntilIdle();
      EXPECT_TRUE(weak.expired()) << "freed once its save has answered";
      continue;
    }
    driver.advance(0.5);
    ASSERT_TRUE(homeRoot->dismissViewControllerAnimated(false));
    driver.runUntilIdle();
  }
  EXPECT_EQ(orderCount(), std::size(cases));
}

}  // namespace
