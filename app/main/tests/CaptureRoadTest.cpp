// The road of a photo in the program: the camera screen opened from the tab
// bar's centre button, a shutter (or a picked picture), the preparation on
// the real networks, the pre-edit placement moved and zoomed, "下一步"
// handing the cut to the edit screen, the edits, the save sheet, the saved
// photo and its order in the album; and the home's change-background tool
// on to a saved PNG.
#include "app/edit/KVREditViewController.h"
#include "app/edit/tests/EditDriving.h"
#include "app/main/AppDelegate.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/BGColorViewController.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVREditScreenFactory.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/PhotoPicker.h"
#include "platform/services/ProgressHUD.h"
#include "uikit/veloxa/Veloxa.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Only builds the path. SetUp skips the test when astronaut.png is missing, and the failure test
// passes over a missing coffee.png.
std::string cachedPhoto(const std::string& name) { return std::string(KALMORA_CACHE_DIR) + "/photos/" + name; }

// Each test runs the whole program, started by a real AppDelegate, in place of the fixture's bare
// window. The edit screen's factory is wrapped, so a test can see both what the road hands over
// and the screen that comes of it.
class CaptureRoad : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Analytics::resetForTests();
    // The launch makes its own window. The fixture's is hidden and dropped first, so that touches
    // and lookups meet the app's window alone.
    window->setHidden(true);
    window = nullptr;
    Veloxa::resetForTests();
    // The launch would otherwise ask for tracking half a second in, in the middle of the camera
    // steps. TearDown turns it on again because the switch is static and outlives this test.
    AppDelegate::setTrackingRequestEnabled(false);
    // A skip here leaves the delegate null, and TearDown still runs after it, so TearDown has to
    // cope with a program that never launched.
    if (!std::filesystem::exists(cachedPhoto("astronaut.png"))) GTEST_SKIP() << "no astronaut.png in the cache";
    ::setenv("KALMORA_CAMERA_SOURCE", cachedPhoto("astronaut.png").c_str(), 1);
    delegate = std::make_shared<AppDelegate>();
    auto app = UIApplication::sharedApplication();
    app->setDelegate(delegate);
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(app.get(), Value()));
    driver.runUntilIdle();
    // Listen to what the program's factory is asked for, and let it answer.
    auto program = KVREditScreenFactory_installed();
    // The factory can only be read after the launch, which installs it, and has to be read before
    // the next statement replaces it. The wrapper keeps this copy to pass requests on.
    ASSERT_TRUE(program) << "the program installs the edit screen's factory";
    KVREditScreenFactory_install([this, program](const KVREditScreenRequest& r) {
      // Recorded before the program answers, so a request that the program refuses is counted too.
      requests.push_back(r);
      // A refusal comes back as null. The plain controller stands in for it, so the caller still
      // gets a screen and the test fails on its own checks.
      auto screen = program(r);
      return screen ? screen : std::make_shared<UIViewController>();
    });
  }
  void TearDown() override {
    // The wrapper holds this fixture's address, so it goes first, before anything it writes to is
    // torn down.
    KVREditScreenFactory_install(nullptr);
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    AppDelegate::setTrackingRequestEnabled(true);
    // The fixture hides its window: the app's, or a stand-in when none launched.
    window = delegate && delegate->window ? delegate->window : std::make_shared<UIWindow>();
    // The line above took its own reference to the window, so the window outlives the delegate and
    // the base TearDown still has one to hide.
    delegate = nullptr;
    ScreenTest::TearDown();
  }
  // Gives the stack of whichever tab is selected, which is the home's as long as a test stays on
  // the first tab. Null when the root is not a tab bar controller.
  std::shared_ptr<UINavigationController> homeNav() {
    auto tabs = std::dynamic_pointer_cast<UITabBarController>(delegate->window->rootViewController());
    return tabs ? std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController()) : nullptr;
  }
  // The tab bar's centre button.
  std::shared_ptr<KVRCameraViewController> openCamera() {
    // Calls the delegate's answer to the button directly; the launch tests tap the button itself.
    // The second on the clock lets the push finish before the top screen is read.
    delegate->tabbarDidSelectCamera();
    driver.advance(1);
    auto nav = homeNav();
    return nav ? std::dynamic_pointer_cast<KVRCameraViewController>(nav->topViewController()) : nullptr;
  }
  // The preparation works on a worker: real time passes as the clock runs.
  template <class F>
  bool waitFor(F done, double seconds = 240) {
    // The limit is in real time, since the worker's speed has nothing to do with the driver's
    // clock. The default of 240 seconds leaves room for running the real networks on a slow
    // machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      // Each pass gives the worker 20 ms of real time and the program 50 ms of its own clock, so
      // ten passes take at least 0.2 s and advance the screens by 0.5 s. Without the advance, what
      // the worker hands back to the main queue would not be taken up.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      driver.advance(0.05);
    }
    // One last look, because the condition may have come true during the final advance.
    return done();
  }
  std::shared_ptr<KVRPreEditViewController> waitForPreEdit() {
    // Ready means three things at once: the pre-edit screen is on top, its photo is set, and the
    // progress HUD is gone. On a timeout the result is what the last look found, null if another
    // screen was on top, so callers assert on it.
    std::shared_ptr<KVRPreEditViewController> pre;
    waitFor([&] {
      pre = std::dynamic_pointer_cast<KVRPreEditViewController>(homeNav()->topViewController());
      return pre && pre->imgCtView && pre->imgCtView->image() && !ProgressHUD::isVisible();
    });
    driver.advance(1);
    return pre;
  }
  // Pans and pinches the photo, then "下一步"; checks what the factory got.
  void placeAndGoOn(const std::shared_ptr<KVRPreEditViewController>& pre) {
    // The cover's frame is the window the photo is cut through. It is given in editCtView's
    // coordinates, so its centre is converted to the window's, where the driver's touches land.
    const CGRect F = pre->coverView->frame();
    const CGPoint mid = pre->editCtView->convertPointToView({CGRectGetMidX(F), CGRectGetMidY(F)}, nullptr);
    driver.drag({mid, {mid.x + 30, mid.y + 20}});
    // The fingers go from 100 to 140 points apart, a zoom of 1.4 about the centre of the cut,
    // after the drag has moved the photo 30 points right and 20 down.
    driver.pinch(mid, 100, 140);
    driver.advance(0.5);
    // Wherever the gestures took it, the photo must still reach past the cut's left and bottom
    // edges, or the cut would hold empty space. The 1e-6 allows for rounding.
    const CGRect P = pre->imgCtView->frame();
    EXPECT_LE(CGRectGetMinX(P), CGRectGetMinX(F) + 1e-6);
    EXPECT_GE(CGRectGetMaxY(P), CGRectGetMaxY(F) - 1e-6);
    driver.tap(driver.findByLabel("下一步"));
    driver.advance(1);
    // Exactly one request: the list starts empty in each test, so this helper can be used once per
    // test.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests.back();
    ASSERT_TRUE(r.product);
    EXPECT_EQ(r.product->name(), "自定义");
    ASSERT_TRUE(r.croppedImage);
    ASSERT_TRUE(r.mattingImage);
    // Only the ratio is checked, because the cut keeps the photo's own pixels and is not scaled to
    // 600 × 800. A cut of 300 × 400 gives 0.75 and passes.
    const CGSize cut = r.croppedImage->size();
    EXPECT_NEAR(cut.width / cut.height, 600.0 / 800.0, 0.01) << "the spec's aspect";
    // The matte is laid over the cut pixel for pixel, so both must have been cut by the same
    // rectangle.
    EXPECT_EQ(r.mattingImage->size(), cut);
    EXPECT_TRUE(r.face) << "the astronaut's face is in the cut";
  }
  // The newest PNG the library holds ("" for none).
  std::string newestPng() const {
    std::string best;
    std::filesystem::file_time_type at{};
    for (const auto& f : libraryFiles())
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".png") == 0) {
        const auto t = std::filesystem::last_write_time(f);
        // The first PNG is taken whatever its time: a default file time is the clock's epoch,
        // which may lie later than real files' times. After that only a strictly later time
        // replaces it.
        if (best.empty() || t > at) best = f, at = t;
      }
    return best;
  }
  static CGSize loadSize(const std::string& path) {
    // An unreadable file gives the zero size, so a comparison with a real photo's size fails
    // instead of reading through null.
    auto img = UIImage::imageWithContentsOfFile(path);
    return img ? img->size() : CGSizeZero;
  }
  std::shared_ptr<AppDelegate> delegate;
  // What the wrapped factory was asked for, oldest first.
  std::vector<KVREditScreenRequest> requests;
};

TEST_F(CaptureRoad, ShutterToTheEditScreensFactory) {
  auto camera = openCamera();
  ASSERT_TRUE(camera);
  EXPECT_FALSE(camera->product()) << "the centre button opens it without a spec";
  driver.tap(camera->toolBar->shotBtn);
  auto pre = waitForPreEdit();
  ASSERT_TRUE(pre) << "the preparation reached the pre-edit screen";
  // Opened without a spec, the camera falls back on a default one, 自定义 at 600 pixels wide. It
  // belongs to this photo alone, so the camera's own product stays null afterwards.
  EXPECT_EQ(pre->product->name(), "自定义");
  EXPECT_EQ(pre->product->width_px(), 600);
  EXPECT_FALSE(camera->product()) << "the default spec is not kept";
  placeAndGoOn(pre);
}

// While the photo is prepared the camera's root view takes no touches, the
// drawn bar's back button with it: the screen stays, and the answer pushes
// the pre-edit screen over it. (The driver's taps wait for the worker, so the
// look at the back button is queued on the main queue behind the shutter's
// answer, where it runs while the preparation works.)
TEST_F(CaptureRoad, BackDuringThePreparationDoesNotRespond) {
  auto camera = openCamera();
  ASSERT_TRUE(camera);
  auto back = camera->fakeNav()->leftButton();
  ASSERT_TRUE(back);
  const CGPoint at = driver.screenCenterOf(back);
  ASSERT_EQ(delegate->window->hitTest(at, nullptr), back) << "the back button answers before";
  // touchable starts at the value the test rejects, so a look that never took place cannot pass
  // for a blocked screen.
  bool looked = false, touchable = true;
  UIView::Ref hit;
  camera->toolBar->shotBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
  // The block writes to this test's locals by reference, so it has to run before the test returns.
  // The wait below drains the main queue, and looked shows that it did.
  dispatch_async(dispatch_get_main_queue(), [&] {
    looked = true;
    touchable = camera->view()->isUserInteractionEnabled();
    hit = delegate->window->hitTest(at, nullptr);
  });
  auto pre = waitForPreEdit();
  ASSERT_TRUE(looked);
  EXPECT_FALSE(touchable) << "preparing";
  EXPECT_NE(hit, back);
  ASSERT_TRUE(pre);
  // Home, camera and pre-edit: the camera is still in the stack at index 1, and takes touches
  // again for when the user comes back to it.
  const auto stack = homeNav()->viewControllers();
  ASSERT_EQ(stack.size(), 3u);
  EXPECT_EQ(stack[1], camera);
  EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
}

TEST_F(CaptureRoad, PickedPictureToTheEditScreensFactory) {
  // The picture is put in the test's pictures folder before the picker opens, so that there is a
  // cell to tap.
  std::filesystem::copy_file(cachedPhoto("astronaut.png"), pictures_ + "/astronaut.png");
  auto camera = openCamera();
  ASSERT_TRUE(camera);
  driver.tap(camera->toolBar->albumBtn);
  driver.advance(0.5);
  auto cell = driver.findByClass<PhotoPickerCell>(0);
  ASSERT_TRUE(cell);
  driver.tap(cell);
  auto pre = waitForPreEdit();
  ASSERT_TRUE(pre);
  placeAndGoOn(pre);
}

TEST_F(CaptureRoad, FromTheShutterToTheOrderInTheAlbum) {
  auto camera = openCamera();
  ASSERT_TRUE(camera);
  driver.advance(1);
  driver.screenshot(out("capture_road_1_camera.png"));  // each step, to look at
  driver.tap(camera->toolBar->shotBtn);
  auto pre = waitForPreEdit();
  ASSERT_TRUE(pre);
  driver.screenshot(out("capture_road_2_placement.png"));
  placeAndGoOn(pre);
  auto edit = std::dynamic_pointer_cast<KVREditViewController>(homeNav()->topViewController());
  ASSERT_TRUE(edit) << "the program's factory gives the edit screen";
  driver.advance(2);
  driver.screenshot(out("capture_road_3_edit.png"));

  auto bar = edit->toolbar();
  // A reference into the view model, not a copy: each edit below shows up in it without fetching
  // it again.
  auto& param = edit->viewModel()->param;
  auto render = KVRRender::getRenderInstance();
  EditDriving_open(driver, bar->mainBar->beautyBtn);
  // One row per slider: the button that selects it, the value to slide to, and the model's member
  // that must take it. The member pointer lets one loop check three different fields.
  struct Beauty {
    std::shared_ptr<UIButton> button;
    double value;
    float KVRFaceBeautyModel::*field;
  } beauty[] = {{bar->beautyBar->whiteBtn, 60, &KVRFaceBeautyModel::whiteValue},
                {bar->beautyBar->smoothBtn, 60, &KVRFaceBeautyModel::smoothValue},
                {bar->beautyBar->thinBtn, 40, &KVRFaceBeautyModel::thinValue}};
  for (const auto& b : beauty) {
    driver.tap(b.button);
    EditDriving_slideTo(driver, bar->slider, b.value);
    // A slide lands on a touch position, not on a number, so 60 may come out as 59.4. One unit of
    // slack covers that.
    EXPECT_NEAR(param.faceBeauty.*b.field, b.value, 1);
  }
  // Compared with the model and not with 60 or 40, since the slide may be slightly off. What
  // matters is that the renderer holds the same value as the model.
  EXPECT_FLOAT_EQ(render->pRenderParams()->whiteFaceValue(), param.faceBeauty.whiteValue);
  EXPECT_FLOAT_EQ(render->pRenderParams()->thinFaceValue(), param.faceBeauty.thinValue);
  EditDriving_open(driver, bar->beautyBar->closeBtn);
  EditDriving_open(driver, bar->mainBar->makeupBtn);
  driver.tap(bar->makeupBar->makeup2Btn);
  EXPECT_EQ(render->pRenderParams()->suitsIndex(), 2);
  EditDriving_open(driver, bar->makeupBar->closeBtn);
  EditDriving_open(driver, bar->mainBar->bgcolorBtn);
  driver.tap(bar->bgcolorBar->collectionView->cellForItemAtIndexPath({0, 3}));  // 438edb over c4e0ff
  EditDriving_open(driver, bar->bgcolorBar->closeBtn);
  EditDriving_open(driver, bar->mainBar->stickerBtn);
  ASSERT_TRUE(driver.tap(driver.findByLabel("male_1")));
  EditDriving_open(driver, bar->stickerBar->closeBtn);
  EditDriving_open(driver, bar->mainBar->paintBtn);
  // One erase stroke across the top of the head.
  auto painter = edit->canvas()->brushView->painterView();
  // The stroke runs from 30% to 70% of the width at 12% of the height. On a painter of 300 × 400
  // points that is from (90, 48) to (210, 48).
  const CGSize ps = painter->bounds().size;
  auto brushView = edit->canvas()->brushView;  // the painter's layer is a mask: convert through its canvas
  driver.drag({brushView->convertPointToView({ps.width * 0.3, ps.height * 0.12}, nullptr),
               brushView->convertPointToView({ps.width * 0.7, ps.height * 0.12}, nullptr)},
              0.5);
  EditDriving_open(driver, bar->paintBar->closeBtn);
  driver.screenshot(out("capture_road_4_edited.png"));

  driver.tap(edit->doneBtn());
  driver.advance(1);
  auto sheet = std::dynamic_pointer_cast<KVRSaveViewController>(edit->presentedViewController());
  // The sheet may be presented bare or inside a container controller, so the presented
  // controller's children are searched too.
  if (!sheet && edit->presentedViewController())
    for (auto& child : edit->presentedViewController()->childViewControllers())
      if (auto s = std::dynamic_pointer_cast<KVRSaveViewController>(child)) sheet = s;
  ASSERT_TRUE(sheet) << "the save sheet is presented";
  ASSERT_TRUE(sheet->image());
  EXPECT_EQ(sheet->image()->size(), requests.back().croppedImage->size()) << "the photo's own pixel size";
  driver.screenshot(out("capture_road_5_save_sheet.png"));

  // A save is noticed by the newest PNG's path changing, so the old path has to be taken before
  // the tap. It is empty when the library holds none.
  const std::string before = newestPng();
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存高清")));
  ASSERT_TRUE(waitFor([&] { return newestPng() != before; }, 20));
  driver.advance(1);
  const std::string saved = newestPng();
  EXPECT_EQ(loadSize(saved), requests.back().croppedImage->size());
  // An earlier run may have left its copy here, and without the overwrite option the copy would
  // fail on it.
  std::filesystem::copy_file(saved, out("capture_road_saved.png"), std::filesystem::copy_options::overwrite_existing);
  driver.screenshot(out("capture_road_6_saved.png"));

  ASSERT_TRUE(driver.tap(driver.findByLabel("图库")));
  driver.advance(1);
  auto album = std::dynamic_pointer_cast<KVRAlbumViewController>(homeNav()->topViewController());
  ASSERT_TRUE(album) << "the sheet opens the album";
  // One save makes one order, and the order carries the spec the photo was cut by.
  ASSERT_EQ(album->orders().size(), 1u);
  EXPECT_EQ(album->orders().front()->product()->name(), "自定义");
  driver.screenshot(out("capture_road_7_album.png"));
}

// A prepared photo that shows a face goes on with the spec's crop about that
// face (of the spec's aspect, inside the photo), not the whole photo.
TEST_F(CaptureRoad, AFaceGivesTheSpecsCropInsideThePhoto) {
  auto camera = openCamera();
  ASSERT_TRUE(camera);
  auto photo = UIImage::imageWithContentsOfFile(cachedPhoto("astronaut.png"));
  ASSERT_TRUE(photo);
  // Pixels from the CGImage, not points, because the crop below is checked against the photo's
  // pixel bounds.
  const CGSize px = CGSizeMake(CGImageGetWidth(photo->CGImage()), CGImageGetHeight(photo->CGImage()));
  // If the photo already had the spec's ratio, about 0.714, a crop of the whole photo would pass
  // the checks below and prove nothing.
  ASSERT_GT(std::abs(px.width / px.height - 295.0 / 413.0), 0.1) << "the whole photo is not of the spec's aspect";
  auto spec = VantorProduct::productWithWidth(295, 413);
  // Calls the step after the preparation directly, with the same picture for both images, so
  // neither the shutter nor the worker takes part.
  camera->didProcessImage(photo, photo, spec);
  driver.advance(1);
  auto pre = std::dynamic_pointer_cast<KVRPreEditViewController>(homeNav()->topViewController());
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->product, spec);
  ASSERT_TRUE(pre->defaultCropRect);
  const CGRect crop = *pre->defaultCropRect;
  // The height divides the width in the next line, so a zero one has to stop the test here.
  ASSERT_GT(crop.size.height, 0);
  EXPECT_NEAR(crop.size.width / crop.size.height, 295.0 / 413.0, 0.01);
  EXPECT_GE(CGRectGetMinX(crop), -1e-6);
  EXPECT_GE(CGRectGetMinY(crop), -1e-6);
  EXPECT_LE(CGRectGetMaxX(crop), px.width + 1e-6);
  EXPECT_LE(CGRectGetMaxY(crop), px.height + 1e-6);
}

TEST_F(CaptureRoad, TooLargeOrFacelessPhotosEndInTheFailedHud) {
  // 6001 pixels wide is one too many.
  UIGraphicsBeginImageContextWithOptions({6001, 8}, true, 1);
  // The context's scale of 1 makes 6001 points exactly 6001 pixels. At the screen's scale the
  // picture would be wider and no longer sit just past the limit.
  CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::grayColor()->CGColor());
  CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 6001, 8));
  auto wide = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const std::string widePath = scratch_ + "/wide.png";
  ASSERT_TRUE(UITestDriver::writePNG(wide, widePath));
  // The first source fails on its size and the second for want of a face. Both must end the same
  // way, on the camera and without a request to the factory.
  for (const std::string& source : {widePath, cachedPhoto("coffee.png")}) {
    SCOPED_TRACE(source);
    if (!std::filesystem::exists(source)) continue;
    ::setenv("KALMORA_CAMERA_SOURCE", source.c_str(), 1);
    auto camera = openCamera();
    ASSERT_TRUE(camera);
    driver.tap(camera->toolBar->shotBtn);
    // The camera's view takes touches again once the preparation is over, which serves as the sign
    // of the end here, since no new screen appears.
    ASSERT_TRUE(waitFor([&] { return camera->view()->isUserInteractionEnabled(); }));
    ASSERT_TRUE(ProgressHUD::current());
    EXPECT_EQ(ProgressHUD::current()->state(), ProgressHUDStateFailure);
    EXPECT_EQ(homeNav()->topViewController(), camera) << "the screen stays, ready for another photo";
    EXPECT_TRUE(requests.empty());
    // Back to the home, so that the next round opens a fresh camera with the next source.
    homeNav()->popViewControllerAnimated(false);
    driver.advance(3);
  }
}


TEST_F(CaptureRoad, ChangeBackgroundFromTheHomeToolGivesThePhotosSize) {
  std::filesystem::copy_file(cachedPhoto("astronaut.png"), pictures_ + "/astronaut.png");
  auto tile = driver.findByLabel("换底色");
  ASSERT_TRUE(tile);
  // The tools' row scrolls: bring the tile in first.
  const CGPoint at = driver.screenCenterOf(tile);
  // Slides the row 240 points to the left at the tile's own height. The assertion after it makes
  // sure the tile's centre is on the screen before it is tapped.
  driver.drag({{300, at.y}, {60, at.y}}, 1.0);
  driver.advance(3);
  ASSERT_LT(driver.screenCenterOf(tile).x, Veloxa::w());
  driver.tap(tile);
  driver.advance(0.5);
  auto cell = driver.findByClass<PhotoPickerCell>(0);
  ASSERT_TRUE(cell);
  driver.tap(cell);
  std::shared_ptr<BGColorViewController> screen;
  ASSERT_TRUE(waitFor([&] {
    screen = std::dynamic_pointer_cast<BGColorViewController>(homeNav()->topViewController());
    return screen != nullptr;
  }));
  driver.advance(1);
  // Saves and gives back the newest PNG. If no new file comes within 20 seconds, the first call
  // returns null and the second the earlier, transparent picture, which then fails the alpha check
  // in expectRow.
  auto save = [&] {
    const std::string before = newestPng();
    driver.tap(driver.findByLabel("保存"));
    waitFor([&] { return newestPng() != before; }, 20);
    driver.advance(1);
    return UIImage::imageWithContentsOfFile(newestPng());
  };
  // With no background: where the person is not, the PNG is transparent.
  auto none = save();
  ASSERT_TRUE(none);
  const CGSize photo = loadSize(cachedPhoto("astronaut.png"));
  EXPECT_EQ(none->size(), photo);
  const auto clear = rgba(none);
  const size_t w = size_t(photo.width), h = size_t(photo.height);
  // Four bytes a pixel, rows from the top, alpha last. In a picture 100 pixels wide, the alpha of
  // (10, 2) is at (2 * 100 + 10) * 4 + 3 = 843.
  auto alphaAt = [&](size_t x, size_t y) { return clear[(y * w + x) * 4 + 3]; };
  // A background pixel near the top and one near the bottom.
  std::optional<std::pair<size_t, size_t>> top, bottom;
  // Looks through the top quarter at every seventh column, a little in from the edges. The test on
  // top in both loops ends them at the first clear pixel.
  for (size_t y = 2; y < h / 4 && !top; ++y)
    for (size_t x = 2; x < w - 2 && !top; x += 7)
      if (alphaAt(x, y) == 0) top = std::make_pair(x, y);
  // The same from the bottom up. The index is unsigned, and stopping at three quarters of the
  // height keeps it from ever counting below zero.
  for (size_t y = h - 3; y > 3 * h / 4 && !bottom; --y)
    for (size_t x = 2; x < w - 2 && !bottom; x += 7)
      if (alphaAt(x, y) == 0) bottom = std::make_pair(x, y);
  ASSERT_TRUE(top && bottom) << "the wall shows at the top and at the bottom";

  // Entry 4: 438edb at the top edge to c4e0ff at the bottom edge.
  const CGPoint c = driver.screenCenterOf(screen->collectionView);
  driver.drag({c, {c.x - 150, c.y}}, 1.0);
  driver.advance(3);
  auto entry = screen->collectionView->cellForItemAtIndexPath({0, 3});
  ASSERT_TRUE(entry);
  driver.tap(entry);
  auto gradient = save();
  ASSERT_TRUE(gradient);
  UITestDriver::writePNG(gradient, out("capture_road_change_background.png"));  // to look at
  EXPECT_EQ(gradient->size(), photo);
  const auto px = rgba(gradient);
  auto expectRow = [&](std::pair<size_t, size_t> at) {
    // The row's share of the way down, 0 at the first row and 1 at the last. With 101 rows, row 25
    // gives t = 0.25 and a red of 67 + 0.25 * 129, about 99. The tolerance of 8 leaves room for
    // rounding.
    const double t = double(at.second) / double(h - 1);
    const uint8_t* p = px.data() + (at.second * w + at.first) * 4;
    EXPECT_EQ(p[3], 255);
    EXPECT_NEAR(p[0], 0x43 + t * (0xc4 - 0x43), 8) << at.first << "," << at.second;
    EXPECT_NEAR(p[1], 0x8e + t * (0xe0 - 0x8e), 8);
    EXPECT_NEAR(p[2], 0xdb + t * (0xff - 0xdb), 8);
  };
  // These are the pixels that were fully clear in the first save, so nothing of the person is
  // mixed into the colour found there.
  expectRow(*top);
  expectRow(*bottom);
}

}  // namespace
