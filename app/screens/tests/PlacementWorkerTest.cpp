// A prepared photo on its way to the placement screen: the face is found
// and the matte's edge filled while the main thread stays free, and the
// placement is the one those steps give.
#include "app/matting/EditProcessManager.h"
#include "app/matting/ImageEnhance.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVREditScreenFactory.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/tests/CaptureFixture.h"
#include "app/screens/tests/MainTurns.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/testing/ShortOfMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

class PlacementWorker : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ::setenv("KALMORA_CAMERA_SOURCE", cachedPhoto("astronaut.png").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    CaptureTest::TearDown();
  }
  // The astronaut drawn at the width of a picked photo of this size, grey
  // above and below.
  static std::shared_ptr<UIImage> picked(CGSize size) {
    auto source = loadPhoto("astronaut.png");
    EXPECT_TRUE(source);
    if (!source) return nullptr;
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    UIColor::grayColor()->setFill();
    UIRectFill(CGRectMake(0, 0, size.width, size.height));
    source->drawInRect({0, (size.height - size.width) / 2, size.width, size.width});
    auto out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return out;
  }
  // A large picked photo as the preparation hands it on (cut around the
  // face to the spec's aspect) and a matte of a person with a soft edge.
  std::pair<std::shared_ptr<UIImage>, std::shared_ptr<UIImage>> prepared(const std::shared_ptr<VantorProduct>& spec) {
    auto picked = this->picked({3000, 3000});
    if (!picked) return {};
    std::shared_ptr<UIImage> photo;
    bool answered = false;
    EditProcessManager::defaultManager()->starProcessImage(picked, spec, [&](auto p, auto) {
      photo = p, answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }));
    if (!photo) return {};
    return {photo, softEllipse(CGImageGetWidth(photo->CGImage()), CGImageGetHeight(photo->CGImage()))};
  }
  // Grey levels: white inside an ellipse, black outside, a ramp a tenth of
  // the width wide between.
  static std::shared_ptr<UIImage> softEllipse(size_t w, size_t h) {
    std::vector<uint8_t> px(w * h * 4);
    const double cx = w / 2.0, cy = h / 2.0, rx = w * 0.4, ry = h * 0.42, ramp = 0.1 * w;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const double d = std::hypot((x - cx) / rx, (y - cy) / ry);
        const double inside = std::clamp((1 - d) * rx / ramp + 0.5, 0.0, 1.0);
        uint8_t* p = px.data() + (y * w + x) * 4;
        p[0] = p[1] = p[2] = uint8_t(std::lround(inside * 255));
        p[3] = 255;
      }
    auto c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(c));
  }
};

TEST_F(PlacementWorker, TheFaceAndTheFilledEdgeAreMadeOffTheMainThread) {
  auto spec = VantorProduct::productWithWidth(295, 413);
  auto [photo, matte] = prepared(spec);
  ASSERT_TRUE(photo && matte);
  auto manager = EditProcessManager::defaultManager();
  CGRect crop;
  std::shared_ptr<UIImage> filled;
  const double work = MainTurns::secondsOf([&] {
    auto face = manager->getMaxFaceWithImage(photo);
    ASSERT_TRUE(face);
    crop = manager->getCropRect(face, spec, photo->size());
    filled = ImageEnhance::enhanceImage(photo, matte);
  });
  ASSERT_TRUE(filled);

  auto camera = push(std::make_shared<KVRCameraViewController>());
  driver.advance(1);
  // As the preparation leaves it: the screen taking no touches, the spinner up.
  camera->view()->setUserInteractionEnabled(false);
  ProgressHUD::show(true);
  MainTurns turns;
  turns.run([&] { camera->didProcessImage(photo, matte, spec); });
  std::shared_ptr<KVRPreEditViewController> pre;
  ASSERT_TRUE(turns.until([&] {
    pre = std::dynamic_pointer_cast<KVRPreEditViewController>(nav->topViewController());
    return pre && pre->imgCtView && pre->imgCtView->image();
  }));
  EXPECT_LT(turns.longest(), work / 4) << "face and fill " << work << " s";

  driver.advance(1);
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
  ASSERT_EQ(nav->viewControllers().size(), 3u) << "pushed once";
  EXPECT_EQ(pre->defaultCropRect, crop);
  EXPECT_EQ(pre->originalImage, photo);
  EXPECT_EQ(pre->mattingImage, matte);
  EXPECT_TRUE(rgba(pre->imgCtView->image()) == rgba(filled));
  const CGRect F = pre->coverView->frame(), P = pre->imgCtView->frame();
  const double s = F.size.width / crop.size.width;
  EXPECT_NEAR(P.origin.x, F.origin.x - crop.origin.x * s, 1e-6);
  EXPECT_NEAR(P.origin.y, F.origin.y - crop.origin.y * s, 1e-6);
  EXPECT_NEAR(pre->currentScale, photo->size().width / crop.size.width, 1e-9);
}

// The user leaves while the face is sought or the edge filled: nothing is
// pushed onto a stack that is gone, the spinner does not stay, and a
// placement screen closed early is freed.
TEST_F(PlacementWorker, LeavingWhileThePlacementIsMadeGoesNowhere) {
  auto spec = VantorProduct::productWithWidth(295, 413);
  auto [photo, matte] = prepared(spec);
  ASSERT_TRUE(photo && matte);

  auto camera = push(std::make_shared<KVRCameraViewController>());
  driver.advance(1);
  std::weak_ptr<KVRCameraViewController> gone = camera;
  ProgressHUD::show(true);
  camera->view()->setUserInteractionEnabled(false);
  camera->didProcessImage(photo, matte, spec);
  nav->popToRootViewControllerAnimated(false);
  camera = nullptr;
  driver.runUntilIdle();
  driver.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(ProgressHUD::isVisible());

  auto pre = std::make_shared<KVRPreEditViewController>();
  pre->product = spec;
  pre->originalImage = photo;
  pre->mattingImage = matte;
  pre->defaultCropRect = CGRectMake(0, 0, photo->size().width, photo->size().height);
  std::weak_ptr<KVRPreEditViewController> closed = pre;
  nav->pushViewController(pre, false);
  nav->popViewControllerAnimated(false);
  pre = nullptr;
  driver.runUntilIdle();
  driver.advance(1);
  EXPECT_TRUE(closed.expired());
  EXPECT_FALSE(ProgressHUD::isVisible());
}

// The preparation cuts and scales photo and matte before it answers: the
// main thread only takes the answer, which is the cut the steps give.
TEST_F(PlacementWorker, ThePreparationsCutIsMadeOffTheMainThread) {
  auto spec = VantorProduct::productWithWidth(295, 413);
  auto photo = picked({4000, 5000});
  ASSERT_TRUE(photo);
  auto manager = EditProcessManager::defaultManager();
  auto face = manager->getMaxFaceWithImage(photo);
  ASSERT_TRUE(face);
  auto matte = manager->mattingImage(photo);
  ASSERT_TRUE(matte);
  std::pair<std::shared_ptr<UIImage>, std::shared_ptr<UIImage>> cut;
  const double work = MainTurns::secondsOf([&] {
    cut = EditProcessManager::cropAndScale(photo, matte, manager->getCropRect(face, spec, photo->size()), spec);
  });
  ASSERT_TRUE(cut.first && cut.second);

  std::shared_ptr<UIImage> p, m;
  bool answered = false;
  MainTurns turns;
  turns.run([&] { manager->starProcessImage(photo, spec, [&](auto a, auto b) { p = a, m = b, answered = true; }); });
  ASSERT_TRUE(turns.until([&] { return answered; }, 120));
  EXPECT_LT(turns.longest(), work / 2) << "cut " << work << " s";
  ASSERT_TRUE(p && m);
  EXPECT_TRUE(rgba(p) == rgba(cut.first));
  EXPECT_TRUE(rgba(m) == rgba(cut.second));
}

// "下一步" on a placement: the face of the cut is sought on a worker under
// the spinner; a second tap meanwhile asks nothing more, and the edit
// screen gets the face the detector gives for the cut.
class PlacementNext : public PlacementWorker {
 protected:
  void SetUp() override {
    PlacementWorker::SetUp();
    KVREditScreenFactory_install([this](const KVREditScreenRequest& r) {
      requests.push_back(r);
      return std::make_shared<KVRBaseViewController>();
    });
  }
  void TearDown() override {
    KVREditScreenFactory_install(nullptr);
    PlacementWorker::TearDown();
  }
  // The placement of a prepared photo, filled and at rest.
  std::shared_ptr<KVRPreEditViewController> placement() {
    auto spec = VantorProduct::productWithWidth(295, 413);
    auto [photo, matte] = prepared(spec);
    EXPECT_TRUE(photo && matte);
    if (!photo) return nullptr;
    auto pre = std::make_shared<KVRPreEditViewController>();
    pre->product = spec;
    pre->originalImage = photo;
    pre->mattingImage = matte;
    pre->defaultCropRect = CGRectMake(0, 0, photo->size().width, photo->size().height);
    push(pre);
    EXPECT_TRUE(waitFor([&] { return pre->imgCtView->image() != nullptr; }));
    driver.advance(1);
    return pre;
  }
  std::vector<KVREditScreenRequest> requests;
};

TEST_F(PlacementNext, TheFaceOfTheCutIsFoundOffTheMainThread) {
  auto pre = placement();
  ASSERT_TRUE(pre);
  const CGRect rect = KVRPreEditViewController::cutRect(pre->imgCtView->frame(), pre->coverView->frame(),
                                                        pre->imgCtView->image()->size());
  auto cut = UIImage::imageWithCGImage(CGImageCreateWithImageInRect(pre->imgCtView->image()->CGImage(), rect), 1);
  EditProcessManager::Face face;
  const double work =
      MainTurns::secondsOf([&] { face = EditProcessManager::defaultManager()->getMaxFaceWithImage(cut); });
  ASSERT_TRUE(face);

  MainTurns turns;
  turns.run([&] {
    pre->exportBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
    pre->exportBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
  });
  EXPECT_TRUE(ProgressHUD::isVisible());
  ASSERT_TRUE(turns.until([&] { return !requests.empty(); }));
  EXPECT_LT(turns.longest(), work / 2) << "face " << work << " s";
  driver.runUntilIdle();
  driver.advance(1);
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(requests[0].face);
  EXPECT_EQ(requests[0].face->faceRect(), face->faceRect());
  EXPECT_TRUE(rgba(requests[0].croppedImage) == rgba(cut));
  EXPECT_EQ(nav->viewControllers().size(), 3u) << "pushed once";
  EXPECT_FALSE(ProgressHUD::isVisible());
}

// Back tapped while the face is sought: nothing is pushed onto the stack
// the placement has left, the spinner goes, and the screen is freed.
TEST_F(PlacementNext, LeavingWhileTheFaceIsSoughtPushesNothing) {
  auto pre = placement();
  ASSERT_TRUE(pre);
  std::weak_ptr<KVRPreEditViewController> gone = pre;
  pre->exportBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
  nav->popViewControllerAnimated(false);
  pre = nullptr;
  driver.runUntilIdle();
  driver.advance(1);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(ProgressHUD::isVisible());
}

// Memory short once the placement is filled: the face of the cut after
// "下一步" may find no room on its worker. It answers the cut's failure toast
// or goes on whole, and the app goes on. Each room runs in a child of its
// own, bounded a little above what it holds once warmed up (models loaded,
// the placement filled at full size, so that Qt's drawing threads are there:
// one that cannot start under the bound is waited for without end).
TEST_F(PlacementNext, ShortOfMemoryTheFaceOfTheCutFailsOrGoesOnAndTheAppGoesOn) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (size_t roomMb : {1, 2, 4, 8, 16}) {
    SCOPED_TRACE(std::to_string(roomMb) + " MB");
    EXPECT_EXIT(
        ([&] {
          auto pre = placement();
          if (!pre || !pre->imgCtView->image()) _exit(10);
          // The face models loaded and their drawing at this size done once.
          EditProcessManager::defaultManager()->getMaxFaceWithImage(pre->originalImage);
          if (!BoundAddressSpaceTo(roomMb)) _exit(12);
          pre->exportBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
          if (!waitFor([&] { return !requests.empty() || !toastText(pre->view()).empty(); })) _exit(13);
          if (!requests.empty()) _exit(0);
          driver.advance(1);
          _exit(!ProgressHUD::isVisible() && toastText(pre->view()) == "图像处理失败" ? 0 : 14);
        }()),
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
