// The pixel sizes a small camera photo keeps on its way to the save sheet.
// The preparation scales a small crop up to the spec; the placement then
// cuts its frame out of that photo at the photo's own pixels, and the edit
// screen composes at the cut's size. So the high-definition photo is the
// pixels the user framed, and may be smaller than the spec, while the
// standard one is always redrawn to the spec.
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVREditScreenFactory.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/CaptureFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class HdSize : public CaptureTest {
 protected:
  void TearDown() override {
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    KVREditScreenFactory_install(nullptr);
    CaptureTest::TearDown();
  }
  static std::string sizeText(CGSize s) {
    char t[64];
    std::snprintf(t, sizeof t, "%.fx%.f", s.width, s.height);
    return t;
  }
};

// A 548 x 342 picture: its crop is scaled up to the one-inch spec, and the
// placement frames the face more tightly within that.
TEST_F(HdSize, ASmallShotKeepsTheFramedPixelsAsTheHighDefinitionPhoto) {
  ::setenv("KALMORA_CAMERA_SOURCE", cachedPhoto("messi5.jpg").c_str(), 1);
  auto camera = push(std::make_shared<KVRCameraViewController>());
  driver.advance(1);
  auto spec = VantorProduct::productWithWidth(295, 413);
  camera->setProduct(spec);
  driver.tap(camera->toolBar->shotBtn);
  ASSERT_TRUE(waitFor([&] { return nav->topViewController() != camera; }, 30));
  driver.advance(0.5);
  auto pre = std::dynamic_pointer_cast<KVRPreEditViewController>(nav->topViewController());
  ASSERT_TRUE(pre);
  // Prepared: scaled up to the spec.
  EXPECT_EQ(pre->originalImage->size(), CGSizeMake(295, 413));
  ASSERT_TRUE(pre->defaultCropRect);
  const CGRect crop = *pre->defaultCropRect;
  ASSERT_LT(crop.size.width, 295) << "the face needs a tighter frame than the prepared photo";

  std::vector<KVREditScreenRequest> requests;
  KVREditScreenFactory_install([&](const KVREditScreenRequest& q) {
    requests.push_back(q);
    return std::make_shared<KVRBaseViewController>();
  });
  driver.tap(driver.findByLabel("下一步"));
  driver.advance(1);
  ASSERT_EQ(requests.size(), 1u);
  const auto cut = requests[0].croppedImage;
  ASSERT_TRUE(cut);
  // Cut at the frame, rounded out to whole pixels, not redrawn.
  EXPECT_NEAR(cut->size().width, crop.size.width, 2);
  EXPECT_NEAR(cut->size().height, crop.size.height, 2);

  auto sheet = std::make_shared<KVRSaveViewController>();
  sheet->setProduct(spec);
  sheet->setImage(cut);
  sheet->loadViewIfNeeded();
  EXPECT_NE(sheet->hdLabel()->text().find("\n高清文件尺寸：" + sizeText(cut->size())), std::string::npos)
      << sheet->hdLabel()->text();
  EXPECT_NE(sheet->sdLabel()->text().find("\n标准文件尺寸：295x413"), std::string::npos) << sheet->sdLabel()->text();
}

}  // namespace
