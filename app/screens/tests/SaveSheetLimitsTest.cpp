// The standard photo's size limit on the save sheet: a spec up to the
// largest photo the app takes is drawn, one a pixel beyond is not.
#include "app/matting/EditProcessManager.h"
#include "app/screens/tests/SaveSheetFixture.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/BottomSheet.h"

#include <string>

namespace {

std::shared_ptr<UIImage> plain(CGSize size) {
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  UIColor::grayColor()->setFill();
  UIRectFill({0, 0, size.width, size.height});
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

class SaveSheetLimits : public SaveSheetScreenTest {};

TEST_F(SaveSheetLimits, TheStandardPhotoIsDrawnUpToTheLargestSide) {
  const int64_t largest = int64_t(EditProcessManager::kMaxPhotoSide);
  ASSERT_EQ(largest, 6000);
  const struct {
    int64_t w, h;
    const char* shown;  // the standard size the sheet tells
  } cases[] = {
      {6000, 40, "标准文件尺寸：6000x40"},
      {40, 6000, "标准文件尺寸：40x6000"},
      {6001, 40, "标准文件尺寸：0x0"},
      {40, 6001, "标准文件尺寸：0x0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    auto spec = std::make_shared<VantorProduct>();
    spec->setName("一寸");
    spec->setWidth_px(c.w);
    spec->setHeight_px(c.h);
    spec->setDensity_ppi(300);
    auto sheet = std::make_shared<KVRSaveViewController>();
    sheet->setProduct(spec);
    sheet->setImage(plain({60, 80}));
    ASSERT_TRUE(BottomSheet_present(homeRoot, sheet));
    driver.advance(0.5);
    EXPECT_NE(sheet->sdLabel()->text().find(c.shown), std::string::npos) << sheet->sdLabel()->text();
    homeRoot->dismissViewControllerAnimated(false);
    driver.advance(0.5);
  }
}

}  // namespace
