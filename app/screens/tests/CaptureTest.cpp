// The capture screens: the camera screen's controls and failures, the
// shooting tips, and the pre-edit placement up to the edit screen's factory.
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVREditScreenFactory.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/KVRProductNoticeViewController.h"
#include "app/screens/tests/CaptureFixture.h"

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/UIFeedbackGenerator.h"
#include "platform/ui/UIEventInjection.h"
#include "uikit/veloxa/UIKit+Veloxa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <vector>

namespace {

class Capture : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ::setenv("KALMORA_CAMERA_SOURCE", cachedPhoto("astronaut.png").c_str(), 1);
  }
  void TearDown() override {
    KVREditScreenFactory_install(nullptr);
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    CaptureTest::TearDown();
  }
  std::shared_ptr<KVRCameraViewController> openCamera() {
    return push(std::make_shared<KVRCameraViewController>());
  }
  static CGRect onScreen(const UIView::Ref& v) { return v->convertRectToView(v->bounds(), nullptr); }
  // The tips sheet the camera's tips button brings up, or null.
  std::shared_ptr<KVRProductNoticeViewController> openTips(KVRCameraViewController& camera) {
    driver.tap(camera.noticeBtn);
    driver.advance(0.5);
    auto container = std::dynamic_pointer_cast<BottomSheetController>(camera.presentedViewController());
    return container ? std::dynamic_pointer_cast<KVRProductNoticeViewController>(container->content()) : nullptr;
  }
  size_t clicks(const std::string& value) {
    size_t n = 0;
    for (const auto& e : events())
      if (e.name == "click_event" && e.params.count("value") && e.params.at("value") == value) ++n;
    return n;
  }
};

TEST_F(Capture, FlashCyclesOffAutoOnOff) {
  auto camera = openCamera();
  EXPECT_EQ(camera->camera()->flashMode(), CameraFlashModeOff);
  EXPECT_EQ(camera->flashBtn->titleForState(UIControlStateNormal), "闪光灯关闭");
  struct Step {
    CameraFlashMode mode;
    const char* title;
  } steps[] = {{CameraFlashModeAuto, "闪光灯自动"}, {CameraFlashModeOn, "闪光灯常开"}, {CameraFlashModeOff, "闪光灯关闭"}};
  for (const auto& s : steps) {
    driver.tap(camera->flashBtn);
    EXPECT_EQ(camera->camera()->flashMode(), s.mode);
    EXPECT_EQ(camera->flashBtn->titleForState(UIControlStateNormal), s.title);
  }
  EXPECT_EQ(clicks("闪光灯"), 3u);
  EXPECT_TRUE(UIFeedbackGenerator_recorded().empty()) << "the flash plays no haptic";
  // The bar's camera switch toggles between the two cameras.
  driver.tap(camera->toolBar->toggleBtn);
  EXPECT_EQ(camera->camera()->cameraDevice(), 1);
  driver.tap(camera->toolBar->toggleBtn);
  EXPECT_EQ(camera->camera()->cameraDevice(), 0);
  EXPECT_EQ(clicks("翻转相机"), 2u);
  EXPECT_EQ(UIFeedbackGenerator_recorded().size(), 2u);
}

TEST_F(Capture, PlainAndNotchedLayouts) {
  struct Case {
    bool notched;
    const char* guide;
  } cases[] = {{false, "辅助线"}, {true, "辅助线X"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guide);
    c.notched ? useNotchedScreen() : usePlainScreen();
    auto camera = openCamera();
    const CGFloat T = Veloxa::statusBarHeight(), S = Veloxa::safeBottomHeight();
    const CGRect flash = onScreen(camera->flashBtn), notice = onScreen(camera->noticeBtn);
    EXPECT_EQ(flash, CGRectMake(375 - 12 - 60, T + 48, 60, 60));
    if (c.notched)
      EXPECT_EQ(notice, CGRectMake(375 - 12 - 60, T + 48 + 60, 60, 60));
    else
      EXPECT_EQ(notice, CGRectMake(375 - 12 - 60 - 6 - 60, T + 48, 60, 60));
    EXPECT_EQ(camera->coverImgView->image(), UIImage::imageNamed(c.guide));
    const CGRect bar = onScreen(camera->toolBar);
    EXPECT_EQ(bar.size.height, S + 110);
    EXPECT_EQ(CGRectGetMaxY(bar), Veloxa::h());
    EXPECT_EQ(onScreen(camera->toolBar->shotBtn).size, CGSizeMake(66, 66));
    EXPECT_EQ(CGRectGetMaxY(onScreen(camera->cameraView)), CGRectGetMinY(bar));
    EXPECT_TRUE(camera->camera()->isRunning());
    if (c.notched) {
      driver.advance(0.5);
      std::string why;
      EXPECT_TRUE(UITestDriver::matchesGolden(driver.screenshotImage(), KALMORA_TESTDATA "/golden/screens/camera.png", &why))
          << why;
    }
    nav->popViewControllerAnimated(false);
    driver.runUntilIdle();
    EXPECT_FALSE(camera->camera()->isRunning()) << "stopped when the screen goes";
  }
}

TEST_F(Capture, TipsSheetShowsTheGuideAndTheRules) {
  auto camera = openCamera();
  auto tips = openTips(*camera);
  EXPECT_EQ(clicks("拍摄提示"), 1u);
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(tips->noticeLabel->text(),
            "\n  1、请站在光线充足的纯色背景前,避免与衣服同色\n\n  2、优先使用后置摄像头,正对镜头,头不能歪\n\n"
            "  3、请在光线均匀的环境拍摄,脸部无反光，无阴影\n");
  EXPECT_DOUBLE_EQ(KVRProductNoticeViewController::contentHeight(), 488.24);
  EXPECT_NEAR(tips->animationImgView->bounds().size.width, 351, 1e-9);
  EXPECT_NEAR(tips->animationImgView->bounds().size.height, 318.24, 1e-9);
  ASSERT_NE(tips->animationImgView->animatedImage(), nullptr) << "unreceipt.gif is in the bundle";
  EXPECT_EQ(tips->animationImgView->animatedImage()->frameCount(), 4u);
  EXPECT_TRUE(tips->animationImgView->isAnimating());
  // The card ends 12 pt above the sheet's bottom.
  const CGRect card = tips->noticeLabel->convertRectToView(tips->noticeLabel->bounds(), tips->view());
  EXPECT_NEAR(CGRectGetMaxY(card), tips->view()->bounds().size.height - 12 - Veloxa::safeBottomHeight(), 1e-9);
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(driver.screenshotImage(), KALMORA_TESTDATA "/golden/screens/tips.png", &why))
      << why;
}

TEST_F(Capture, AnUnreadableCaptureOrPictureLeavesTheScreenReady) {
  // A camera whose picture cannot be read: its error as a toast.
  const std::string bad = scratch_ + "/broken.png";
  {
    std::ofstream f(bad, std::ios::binary);
    f << "not a picture";
  }
  ::setenv("KALMORA_CAMERA_SOURCE", bad.c_str(), 1);
  auto camera = openCamera();
  driver.tap(camera->toolBar->shotBtn);
  driver.advance(0.2);
  EXPECT_EQ(toastText(window), "相机的画面无法读取");
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
  EXPECT_EQ(clicks("拍摄"), 1u);

  // A picture whose header reads but whose pixels do not (a PNG cut after
  // its header, its pixel data cut short): "抱歉出错了，请重试", the file kept.
  const std::string cut = pictures_ + "/cut.png";
  {
    std::ifstream in(cachedPhoto("astronaut.png"), std::ios::binary);
    std::string head(33, '\0');
    in.read(head.data(), 33);
    std::ofstream out(cut, std::ios::binary);
    out << head << std::string("\0\0\x03\xe8IDAT\x78\x9c\x01\x02\x03\x04", 14);  // pixel data cut short
  }
  driver.tap(camera->toolBar->albumBtn);
  ASSERT_TRUE(pickNewestPicture());
  driver.advance(0.5);
  EXPECT_EQ(toastText(camera->view()), "抱歉出错了，请重试");
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
  EXPECT_EQ(nav->topViewController(), camera);
  EXPECT_EQ(std::filesystem::file_size(cut), 47u);
}

// The bar's controls at their insets, the captions 3 pt under them, the
// guide between the navigation bar and the bottom bar, the dimmed top bar
// and the camera's settings as the screen opens.
TEST_F(Capture, BarControlsCaptionsAndOpeningSettings) {
  auto camera = openCamera();
  const CGFloat N = Veloxa::statusWithNavBarHeight();
  auto bar = camera->toolBar;
  const CGRect content = onScreen(bar->contentView);
  EXPECT_EQ(content.size.height, 110);
  EXPECT_EQ(CGRectGetMinY(content), CGRectGetMinY(onScreen(bar)));
  const CGFloat midY = CGRectGetMidY(content);
  const CGRect toggle = onScreen(bar->toggleBtn), album = onScreen(bar->albumBtn);
  EXPECT_EQ(toggle, CGRectMake(48, midY - 16, 32, 32));
  EXPECT_EQ(album, CGRectMake(375 - 48 - 32, midY - 16, 32, 32));
  EXPECT_EQ(onScreen(bar->shotBtn), CGRectMake(187.5 - 33, midY - 33, 66, 66));
  struct Caption {
    const char* text;
    CGRect under;
  } captions[] = {{"翻转镜头", toggle}, {"相册", album}};
  for (const auto& c : captions) {
    SCOPED_TRACE(c.text);
    auto label = driver.findByLabel(c.text);
    ASSERT_NE(label, nullptr);
    const CGRect at = onScreen(label);
    EXPECT_NEAR(CGRectGetMidX(at), CGRectGetMidX(c.under), 1e-9);
    EXPECT_NEAR(CGRectGetMinY(at), CGRectGetMaxY(c.under) + 3, 1e-9);
  }
  const CGRect cover = onScreen(camera->coverImgView);
  EXPECT_EQ(CGRectGetMinY(cover), N);
  EXPECT_EQ(CGRectGetMaxY(cover), CGRectGetMinY(onScreen(bar)));

  auto top = camera->fakeNav();
  EXPECT_TRUE(top->backgroundColor()->isEqual(UIColor::colorWithWhite(0, 0.6)));
  EXPECT_EQ(top->titleLabel()->text(), "");
  EXPECT_TRUE(top->leftButton()->tintColor()->isEqual(UIColor_hex("fefefe", 1)));
  EXPECT_EQ(camera->noticeBtn->titleForState(UIControlStateNormal), "拍摄提示");
  EXPECT_EQ(camera->camera()->cameraDevice(), 0);
  EXPECT_EQ(camera->camera()->captureSessionPreset(), AVCaptureSessionPresetPhoto);
}

// Each flash mode shows its own picture; the title hangs under it with the
// spacing of 30: the content grows by the title's height plus half of it.
TEST_F(Capture, FlashPicturesAndTitleSpacing) {
  auto camera = openCamera();
  struct Step {
    const char* image;
    const char* title;
  } steps[] = {{"闪光灯自动", "闪光灯自动"}, {"闪光灯", "闪光灯常开"}, {"闪光灯关闭", "闪光灯关闭"}};
  NSAttributes font;
  font.font = UIFont::systemFontOfSize(11);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.title);
    driver.tap(camera->flashBtn);
    auto shown = camera->flashBtn->imageForState(UIControlStateNormal);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(UIImage::imageNamed(s.image), nullptr);
    EXPECT_EQ(shown->CGImage(), UIImage::imageNamed(s.image)->CGImage());
    EXPECT_EQ(shown->renderingMode(), UIImageRenderingModeAlwaysTemplate);
    const CGFloat th = NSString_sizeWithAttributes(s.title, font).height;
    EXPECT_DOUBLE_EQ(camera->flashBtn->contentEdgeInsets().bottom, th + 15);
    EXPECT_EQ(camera->flashBtn->contentEdgeInsets().top, 0) << "the title is below";
  }
}

// On a phone with a home indicator the sheet grows by its 34 pt and the card
// keeps 12 pt above it: 488.24 + 34 high, the card ending at 522.24 - 46.
TEST_F(Capture, TipsSheetOnANotchedScreenStaysClearOfTheHomeIndicator) {
  useNotchedScreen();
  auto camera = openCamera();
  driver.advance(0.5);
  auto tips = openTips(*camera);
  ASSERT_NE(tips, nullptr);
  EXPECT_NEAR(tips->bottomSheetHeight(), 522.24, 1e-9);
  EXPECT_NEAR(tips->view()->bounds().size.height, 522.24, 1e-9);
  const CGRect card = tips->noticeLabel->convertRectToView(tips->noticeLabel->bounds(), tips->view());
  EXPECT_NEAR(CGRectGetMaxY(card), 476.24, 1e-9);
}


// The title sits 6 pt over the card, both 24 pt in from the sides; the
// picture starts 12 pt in from the top left.
TEST_F(Capture, TipsTitleAndPicturePlaces) {
  auto camera = openCamera();
  auto tips = openTips(*camera);
  ASSERT_NE(tips, nullptr);
  auto root = tips->view();
  std::shared_ptr<UILabel> title;
  for (const auto& v : root->subviews())
    if (auto l = std::dynamic_pointer_cast<UILabel>(v); l && l != tips->noticeLabel && l->text() == "拍摄提示") title = l;
  ASSERT_NE(title, nullptr);
  const CGRect card = tips->noticeLabel->frame(), head = title->frame();
  EXPECT_NEAR(CGRectGetMaxY(head), CGRectGetMinY(card) - 6, 1e-9);
  for (const CGRect& r : {card, head}) {
    EXPECT_NEAR(CGRectGetMinX(r), 24, 1e-9);
    EXPECT_NEAR(CGRectGetMaxX(r), root->bounds().size.width - 24, 1e-9);
  }
  EXPECT_NEAR(tips->animationImgView->frame().origin.x, 12, 1e-9);
  EXPECT_NEAR(tips->animationImgView->frame().origin.y, 12, 1e-9);
}

// The top buttons' picture is 24 × 24 centred across the button; the title
// runs the button's full width along its bottom edge.
TEST_F(Capture, TopButtonsPictureAndTitleFrames) {
  auto camera = openCamera();
  driver.tap(camera->flashBtn);  // a new mode re-applies the frames
  for (const auto& b : {camera->flashBtn, camera->noticeBtn}) {
    SCOPED_TRACE(b->titleForState(UIControlStateNormal));
    const CGRect image = b->imageView()->frame(), title = b->titleLabel()->frame();
    EXPECT_EQ(image.size, CGSizeMake(24, 24));
    EXPECT_NEAR(CGRectGetMidX(image), 30, 1e-9);
    const CGRect placed = b->imageRectForContentRect(b->contentRectForBounds(b->bounds()));
    EXPECT_NEAR(CGRectGetMidY(image), CGRectGetMidY(placed), 1e-9) << "at the height the insets give";
    EXPECT_EQ(b->imageView()->contentMode(), UIViewContentModeScaleAspectFit);
    EXPECT_NEAR(title.origin.x, 0, 1e-9);
    EXPECT_NEAR(title.size.width, 60, 1e-9);
    EXPECT_NEAR(title.size.height, b->titleLabel()->intrinsicContentSize().height, 1e-9);
    EXPECT_NEAR(CGRectGetMaxY(title), 60, 1e-9);
  }
}

// The album and the shutter each log their value and play one haptic.
TEST_F(Capture, AlbumAndShutterLogAndTapOnce) {
  auto camera = openCamera();
  driver.tap(camera->toolBar->albumBtn);
  driver.advance(0.5);
  EXPECT_EQ(clicks("相册"), 1u);
  EXPECT_EQ(UIFeedbackGenerator_recorded().size(), 1u);
  camera->dismissViewControllerAnimated(false);
  driver.advance(0.5);
  ::setenv("KALMORA_CAMERA_SOURCE", (scratch_ + "/none.png").c_str(), 1);
  auto second = openCamera();
  driver.tap(second->toolBar->shotBtn);
  driver.advance(0.2);
  EXPECT_EQ(clicks("拍摄"), 1u);
  EXPECT_EQ(UIFeedbackGenerator_recorded().size(), 2u);
}

// A prepared photo of 600 × 800 (a grey field with a dark square at the
// centre) and a matte that keeps everything.
std::shared_ptr<UIImage> field(CGSize size, const UIColor::Ref& colour, bool mark) {
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  auto c = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(c, colour->CGColor());
  CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
  if (mark) {
    CGContextSetFillColorWithColor(c, UIColor::colorWithRed(0.1, 0.2, 0.5, 1)->CGColor());
    CGContextFillRect(c, CGRectMake(size.width / 2 - 60, size.height / 2 - 60, 120, 120));
  }
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

// The bar's and the top's controls do nothing until the screen has appeared:
// the tap that opened it may land on them while it slides in.
TEST_F(Capture, ControlsWaitForTheScreenToAppear) {
  ::setenv("KALMORA_CAMERA_SOURCE", (scratch_ + "/none.png").c_str(), 1);  // the shutter fails at once
  const struct {
    const char* name;
    std::function<void(KVRCameraViewController&)> tap;
  } cases[] = {
      {"switch", [](KVRCameraViewController& c) { c.toolBar->toggleBtn->sendActionsForControlEvents(UIControlEventTouchUpInside); }},
      {"album", [](KVRCameraViewController& c) { c.toolBar->albumBtn->sendActionsForControlEvents(UIControlEventTouchUpInside); }},
      {"shutter", [](KVRCameraViewController& c) { c.toolBar->shotBtn->sendActionsForControlEvents(UIControlEventTouchUpInside); }},
      {"flash", [](KVRCameraViewController& c) { c.flashBtn->sendActionsForControlEvents(UIControlEventTouchUpInside); }},
      {"tips", [](KVRCameraViewController& c) { c.noticeBtn->sendActionsForControlEvents(UIControlEventTouchUpInside); }},
  };
  auto allClicks = [&] {
    size_t n = 0;
    for (const auto& e : events()) n += e.name == "click_event";
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    window->setRootViewController(nav);
    driver.runUntilIdle();
    auto camera = std::make_shared<KVRCameraViewController>();
    nav->pushViewController(camera, true);
    driver.advance(0.05);
    ASSERT_FALSE(camera->isShown()) << "still sliding in";
    const size_t clicks0 = allClicks(), haptics0 = UIFeedbackGenerator_recorded().size();
    c.tap(*camera);
    driver.advance(0.1);
    EXPECT_EQ(allClicks(), clicks0);
    EXPECT_EQ(UIFeedbackGenerator_recorded().size(), haptics0);
    EXPECT_EQ(camera->camera()->cameraDevice(), 0);
    EXPECT_EQ(camera->camera()->flashMode(), CameraFlashModeOff);
    EXPECT_FALSE(ProgressHUD::isVisible());
    driver.advance(1);
    EXPECT_FALSE(camera->presentedViewController());
    ASSERT_TRUE(camera->isShown());
    c.tap(*camera);
    driver.advance(0.5);
    EXPECT_EQ(allClicks(), clicks0 + 1) << "the same tap once it has appeared";
    if (auto shown = camera->presentedViewController()) {
      shown->dismissViewControllerAnimated(false);
      driver.advance(0.5);
    }
  }
}

// A photo made at `scale` points per pixel.
std::shared_ptr<UIImage> scaledField(CGSize points, CGFloat scale) {
  UIGraphicsBeginImageContextWithOptions(points, true, scale);
  CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::colorWithRed(0.8, 0.7, 0.6, 1)->CGColor());
  CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, points.width, points.height));
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

// What the preparation hands on: the photo, its matte and the spec to the
// pre-edit screen, with the whole photo in pixels as the crop when it shows
// no face; without a photo or a matte the failure HUD and the screen stays.
// Either way the screen takes touches again.
TEST_F(Capture, PreparedPhotoGoesOnWithItsSpecAndCrop) {
  auto camera = openCamera();
  driver.advance(1);
  auto spec = VantorProduct::productWithWidth(295, 413);
  const auto photo = scaledField({30, 40}, 2), matte = scaledField({30, 40}, 2);
  ASSERT_EQ(CGImageGetWidth(photo->CGImage()), 60u);
  const struct {
    const char* name;
    std::shared_ptr<UIImage> photo, matte;
  } failures[] = {{"no photo", nullptr, matte}, {"no matte", photo, nullptr}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    camera->view()->setUserInteractionEnabled(false);
    camera->didProcessImage(f.photo, f.matte, spec);
    driver.advance(0.1);
    ASSERT_TRUE(ProgressHUD::current());
    EXPECT_EQ(ProgressHUD::current()->state(), ProgressHUDStateFailure);
    EXPECT_EQ(nav->topViewController(), camera);
    EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
    driver.advance(3);
  }
  camera->view()->setUserInteractionEnabled(false);
  camera->didProcessImage(photo, matte, spec);
  driver.advance(1);
  auto pre = std::dynamic_pointer_cast<KVRPreEditViewController>(nav->topViewController());
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->defaultCropRect, CGRectMake(0, 0, 60, 80));
  EXPECT_EQ(pre->product, spec);
  EXPECT_EQ(pre->originalImage, photo);
  EXPECT_EQ(pre->mattingImage, matte);
  EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
}

class PreEdit : public Capture {
 protected:
  std::shared_ptr<KVRPreEditViewController> open(CGRect crop, std::shared_ptr<UIImage> matte = nullptr) {
    auto s = std::make_shared<KVRPreEditViewController>();
    s->product = VantorProduct::productWithWidth(600, 800);
    s->product->setName("自定义");
    s->originalImage = field({600, 800}, UIColor::colorWithRed(0.8, 0.7, 0.6, 1), true);
    s->mattingImage = matte ? matte : field({600, 800}, UIColor::whiteColor(), false);
    s->defaultCropRect = crop;
    push(s);
    driver.advance(0.5);
    return s;
  }
  bool covers(const std::shared_ptr<KVRPreEditViewController>& s) {
    const CGRect P = s->imgCtView->frame(), F = s->coverView->frame();
    return CGRectGetMinX(P) <= CGRectGetMinX(F) + 1e-6 && CGRectGetMaxX(P) >= CGRectGetMaxX(F) - 1e-6 &&
           CGRectGetMinY(P) <= CGRectGetMinY(F) + 1e-6 && CGRectGetMaxY(P) >= CGRectGetMaxY(F) - 1e-6;
  }
};

TEST_F(PreEdit, DefaultPlacementPutsTheCropOnTheFrame) {
  struct Case {
    CGRect crop;
    double scale;
  } cases[] = {{{0, 0, 600, 800}, 1.0}, {{100, 50, 300, 400}, 2.0}, {{150, 200, 400, 533.3333}, 1.5}};
  for (const auto& c : cases) {
    auto s = open(c.crop);
    EXPECT_FALSE(ProgressHUD::isVisible());
    const CGRect F = s->coverView->frame(), P = s->imgCtView->frame();
    const double k = F.size.width / c.crop.size.width;
    EXPECT_NEAR(P.origin.x, F.origin.x - c.crop.origin.x * k, 1e-6);
    EXPECT_NEAR(P.origin.y, F.origin.y - c.crop.origin.y * k, 1e-6);
    EXPECT_NEAR(P.size.width, 600 * k, 1e-6);
    EXPECT_NEAR(P.size.height, 800 * k, 1e-6);
    EXPECT_NEAR(s->currentScale, c.scale, 1e-9);
    EXPECT_EQ(s->fakeNav()->titleLabel()->text(), "自定义");
  }
}

TEST_F(PreEdit, SnapsAfterAPinchBelowTheFrameAndAPanPastItsEdge) {
  auto s = open({0, 0, 600, 800});
  const CGRect F = s->coverView->frame();
  const CGPoint mid = s->editCtView->convertPointToView({CGRectGetMidX(F), CGRectGetMidY(F)}, nullptr);
  driver.pinch(mid, 160, 80);
  EXPECT_LT(s->imgCtView->layer()->presentationLayer()->frame().size.width, s->coverView->frame().size.width)
      << "smaller than the frame as the gesture ends";
  driver.advance(0.4);
  EXPECT_TRUE(covers(s)) << "grown back about the top-left, pushed onto the frame";
  EXPECT_GE(s->currentScale, 1.0 - 1e-9);
  // A gap opened on the left closes on the frame's left edge.
  driver.pinch(mid, 80, 200);
  driver.advance(0.4);
  const double zoomed = s->currentScale;
  EXPECT_GT(zoomed, 1.5) << "no upper limit";
  driver.drag({mid, {mid.x + 250, mid.y}});
  driver.advance(0.4);
  EXPECT_NEAR(s->imgCtView->frame().origin.x, F.origin.x, 1e-6);
  driver.drag({mid, {mid.x - 600, mid.y}});
  driver.advance(0.4);
  EXPECT_NEAR(CGRectGetMaxX(s->imgCtView->frame()), CGRectGetMaxX(F), 1e-6);
  EXPECT_NEAR(s->currentScale, zoomed, 1e-9);
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(driver.screenshotImage(), KALMORA_TESTDATA "/golden/screens/pre_edit.png", &why))
      << why;
}

// Snaps worked by hand against the 300 × 400 frame: widen first, then
// heighten, then close the gaps, left and top before right and bottom.
TEST_F(PreEdit, SnapRulesOnWorkedFrames) {
  auto s = open({0, 0, 600, 800});
  const CGRect F = s->coverView->frame();
  ASSERT_EQ(F.size, CGSizeMake(300, 400));
  const CGFloat fx = F.origin.x, fy = F.origin.y;
  struct Case {
    CGRect from, to;
    double scale;
  } cases[] = {
      {{fx + 10, fy + 20, 150, 300}, {fx, fy, 300, 600}, 1.0},         // too narrow, gaps left and top
      {{fx - 50, fy - 30, 330, 200}, {fx - 50, fy, 660, 400}, 2.2},    // too short
      {{fx, fy, 100, 100}, {fx, fy, 400, 400}, 4.0 / 3},               // widened, still too short
      {{fx - 200, fy - 100, 450, 600}, {fx - 150, fy - 100, 450, 600}, 1.5},  // gap on the right
      {{fx - 10, fy - 250, 450, 600}, {fx - 10, fy - 200, 450, 600}, 1.5},    // gap at the bottom
      {{fx - 100, fy - 50, 270, 540}, {fx, fy - 50, 300, 600}, 1.0},         // a little narrow; widened, then the right gap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.size.width);
    s->imgCtView->setFrame(c.from);
    s->snapToFrame(false);
    const CGRect P = s->imgCtView->frame();
    EXPECT_NEAR(P.origin.x, c.to.origin.x, 1e-9);
    EXPECT_NEAR(P.origin.y, c.to.origin.y, 1e-9);
    EXPECT_NEAR(P.size.width, c.to.size.width, 1e-9);
    EXPECT_NEAR(P.size.height, c.to.size.height, 1e-9);
    EXPECT_NEAR(s->currentScale, c.scale, 1e-9);
  }
  // Animated, it takes 0.3 s.
  s->imgCtView->setFrame({fx + 10, fy + 20, 150, 300});
  s->snapToFrame(true);
  driver.advance(0.27);
  EXPECT_LT(s->imgCtView->layer()->presentationLayer()->frame().size.width, 299.5) << "still moving";
  driver.advance(0.06);
  EXPECT_NEAR(s->imgCtView->layer()->presentationLayer()->frame().size.width, 300, 1e-6) << "done";
}

// A pinch scales the width at the gesture's start about the photo's centre;
// only its end snaps and takes the new scale.
TEST_F(PreEdit, PinchScalesFromTheStartWidthAboutTheCentre) {
  auto s = open({0, 0, 600, 800});
  const CGRect F = s->coverView->frame();
  const CGFloat fx = F.origin.x, fy = F.origin.y;
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  auto step = [&](double scale, UIGestureRecognizerState state) {
    pinch->setScale(scale);
    if (state != UIGestureRecognizerStatePossible) pinch->setState(state);
    s->handlePinch(pinch.get());
  };
  auto expectFrame = [&](CGRect want) {
    const CGRect P = s->imgCtView->frame();
    EXPECT_NEAR(P.origin.x, want.origin.x, 1e-9);
    EXPECT_NEAR(P.origin.y, want.origin.y, 1e-9);
    EXPECT_NEAR(P.size.width, want.size.width, 1e-9);
    EXPECT_NEAR(P.size.height, want.size.height, 1e-9);
  };
  step(0.5, UIGestureRecognizerStatePossible);
  expectFrame({fx + 75, fy + 100, 150, 200});  // below the frame until the end
  EXPECT_EQ(s->currentScale, 1.0);
  step(1.5, UIGestureRecognizerStatePossible);
  expectFrame({fx - 75, fy - 100, 450, 600});
  step(1.5, UIGestureRecognizerStateBegan);
  step(1.5, UIGestureRecognizerStateEnded);
  expectFrame({fx - 75, fy - 100, 450, 600});
  EXPECT_NEAR(s->currentScale, 1.5, 1e-9);
  // The next gesture starts from 1.5: scale 2 makes it three frames wide.
  auto next = std::make_shared<UIPinchGestureRecognizer>();
  next->setScale(2);
  s->handlePinch(next.get());
  expectFrame({fx - 300, fy - 400, 900, 1200});
  // A photo of another shape than the frame keeps its own shape: 300 × 600
  // at scale 1, pinched to 2, is 600 × 1200 about the same centre.
  s->imgCtView->setFrame({fx, fy, 300, 600});
  s->snapToFrame(false);
  auto tall = std::make_shared<UIPinchGestureRecognizer>();
  tall->setScale(2);
  s->handlePinch(tall.get());
  expectFrame({fx - 150, fy - 300, 600, 1200});
}

// Fingers pinched together (scale 0), or a scale that is no number or no
// finite size: the photo keeps a real frame, covers the frame after the
// end, and "下一步" still cuts a real rectangle.
TEST_F(PreEdit, APinchToNothingOrBeyondNumbersKeepsThePhoto) {
  std::vector<KVREditScreenRequest> requests;
  KVREditScreenFactory_install([&](const KVREditScreenRequest& r) {
    requests.push_back(r);
    return std::make_shared<KVRBaseViewController>();
  });
  auto s = open({0, 0, 600, 800});
  auto finite = [](CGRect r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
  };
  for (double scale : {0.0, -1.0, std::nan(""), double(INFINITY), 1e308}) {
    SCOPED_TRACE(scale);
    auto pinch = std::make_shared<UIPinchGestureRecognizer>();
    pinch->setScale(scale);
    s->handlePinch(pinch.get());
    EXPECT_TRUE(finite(s->imgCtView->frame()));
    pinch->setState(UIGestureRecognizerStateEnded);
    s->handlePinch(pinch.get());
    driver.advance(0.5);
    EXPECT_TRUE(finite(s->imgCtView->frame()));
    EXPECT_TRUE(covers(s));
    EXPECT_TRUE(std::isfinite(s->currentScale) && s->currentScale >= 1.0) << s->currentScale;
  }
  driver.tap(driver.findByLabel("下一步"));
  driver.advance(1);
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(requests[0].croppedImage);
  EXPECT_GT(requests[0].croppedImage->size().width, 0);
}

// Until the photo is filled in (on the main queue after the view loads),
// gestures and "下一步" do nothing.
TEST_F(PreEdit, BeforeTheFillGesturesAndNextDoNothing) {
  int asked = 0;
  KVREditScreenFactory_install([&](const KVREditScreenRequest&) {
    ++asked;
    return std::make_shared<KVRBaseViewController>();
  });
  auto s = std::make_shared<KVRPreEditViewController>();
  s->product = VantorProduct::productWithWidth(600, 800);
  s->originalImage = field({600, 800}, UIColor::grayColor(), true);
  s->mattingImage = field({600, 800}, UIColor::whiteColor(), false);
  s->defaultCropRect = CGRectMake(0, 0, 600, 800);
  s->loadViewIfNeeded();
  ASSERT_FALSE(s->imgCtView->image());
  const CGRect before = s->imgCtView->frame();
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  pinch->setScale(2);
  s->handlePinch(pinch.get());
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  pan->setTranslation({40, 30}, s->editCtView);
  s->handlePan(pan.get());
  s->exportCut();
  EXPECT_EQ(s->imgCtView->frame(), before);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(toastText(s->view()), "");
  driver.runUntilIdle();
  EXPECT_TRUE(s->imgCtView->image()) << "filled once the main queue runs";
}

TEST_F(PreEdit, CutRectangleTable) {
  struct Case {
    CGRect P, F;
    CGSize f;
    CGRect cut;
  } cases[] = {
      {{10, 20, 400, 500}, {50, 70, 200, 250}, {800, 600}, {80, 60, 400, 300}},
      {{-100, -50, 600, 800}, {0, 0, 300, 400}, {600, 800}, {100, 50, 300, 400}},
      {{0, 0, 300, 400}, {0, 0, 300, 400}, {600, 800}, {0, 0, 600, 800}},
  };
  for (const auto& c : cases) {
    const CGRect r = KVRPreEditViewController::cutRect(c.P, c.F, c.f);
    EXPECT_NEAR(r.origin.x, c.cut.origin.x, 1e-9);
    EXPECT_NEAR(r.origin.y, c.cut.origin.y, 1e-9);
    EXPECT_NEAR(r.size.width, c.cut.size.width, 1e-9);
    EXPECT_NEAR(r.size.height, c.cut.size.height, 1e-9);
  }
}

TEST_F(PreEdit, NextCutsPhotoAndMatteForTheEditScreenOnce) {
  std::vector<KVREditScreenRequest> requests;
  KVREditScreenFactory_install([&](const KVREditScreenRequest& r) {
    requests.push_back(r);
    return std::make_shared<KVRBaseViewController>();
  });
  auto s = open({100, 50, 300, 400});
  auto next = driver.findByLabel("下一步");
  ASSERT_NE(next, nullptr);
  driver.tap(next);
  driver.tap(next);  // during the push: nothing more
  driver.advance(1);
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.product, s->product);
  ASSERT_NE(r.croppedImage, nullptr);
  ASSERT_NE(r.mattingImage, nullptr);
  const CGSize cut = r.croppedImage->size();
  EXPECT_NEAR(cut.width, 300, 1);
  EXPECT_NEAR(cut.height, 400, 1);
  EXPECT_NEAR(cut.width / cut.height, 0.75, 0.01);
  EXPECT_EQ(r.mattingImage->size(), cut);
  EXPECT_EQ(r.face, nullptr) << "no face in the cut";
  EXPECT_NE(nav->topViewController(), s);
}

TEST_F(PreEdit, ACutOutsideTheMatteFails) {
  KVREditScreenFactory_install([](const KVREditScreenRequest&) { return std::make_shared<KVRBaseViewController>(); });
  auto s = open({100, 50, 300, 400}, field({50, 40}, UIColor::whiteColor(), false));
  driver.tap(driver.findByLabel("下一步"));
  driver.advance(0.3);
  EXPECT_EQ(toastText(s->view()), "图像处理失败");
  EXPECT_EQ(nav->topViewController(), s);
}

// A pinch or a drag the system cancels ends as a lifted finger does: the
// photo goes back over the frame, the next pinch starts from the size shown,
// and "下一步" cuts the frame's aspect out of the photo.
TEST_F(PreEdit, ACancelledPinchOrDragEndsOverTheFrame) {
  std::vector<KVREditScreenRequest> requests;
  KVREditScreenFactory_install([&](const KVREditScreenRequest& r) {
    requests.push_back(r);
    return std::make_shared<KVRBaseViewController>();
  });
  for (const auto& c : cancelledGestures()) {
    SCOPED_TRACE(c.name);
    requests.clear();
    auto s = open({0, 0, 600, 800});
    const CGRect F = s->coverView->frame();
    cancelMidway(c, s->editCtView->convertPointToView({CGRectGetMidX(F), CGRectGetMidY(F)}, nullptr));
    EXPECT_TRUE(covers(s));
    EXPECT_NEAR(s->currentScale, s->imgCtView->frame().size.width / F.size.width, 1e-9);
    driver.tap(driver.findByLabel("下一步"));
    driver.advance(1);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].croppedImage);
    const CGSize cut = requests[0].croppedImage->size();
    EXPECT_NEAR(cut.width / cut.height, 0.75, 0.01);
  }
}

}  // namespace
