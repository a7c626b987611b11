/*
 * Gives a screen its drawn bar, its event logging and a photo picker. viewDidLoad styles the bar
 * and installs the back action; the appear and disappear callbacks then keep shown_, which gates
 * that action, and send the page events. pickImageFromAlbum runs apart from this: sheet, image
 * request, decoding, then a hop to the main queue for the HUD, toast and completion. A subclass
 * that overrides one of these lifecycle methods has to call the base one, or the bar, shown_ or
 * the events are lost.
 */
#include "app/screens/KVRBaseViewController.h"

#include "app/foundation/AppColors.h"
#include "app/matting/EditImageUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/Analytics.h"
#include "platform/services/PhotoPicker.h"
#include "platform/services/Photos.h"
#include "platform/services/ProgressHUD.h"
#include "uikit/veloxa/VXToastConfigure.h"

#include <cstdio>

namespace {
const char* const kPickFailed = "抱歉出错了，请重试";
}

KVRBaseViewController::~KVRBaseViewController() {
  std::fprintf(stderr, "%s release😁\n", typeName().c_str());
  std::fflush(stdout);
}

// Before viewDidLoad has stored a name this falls back to className().
std::string KVRBaseViewController::typeName() const { return typeName_.empty() ? className() : typeName_; }

std::shared_ptr<UIImpactFeedbackGenerator> KVRBaseViewController::feedBackGenertor() {
  if (!feedBackGenertor_) feedBackGenertor_ = std::make_shared<UIImpactFeedbackGenerator>(UIImpactFeedbackStyleLight);
  return feedBackGenertor_;
}

void KVRBaseViewController::viewDidLoad() {
  typeName_ = className();
  VXViewController::viewDidLoad();
  view()->setBackgroundColor(AppColors::appVCBGColor());
  showFakeNavBar();
  auto bar = fakeNav();
  bar->setBackgroundColor(UIColor::whiteColor());
  auto dark = AppColors::appDarkTextColor();
  bar->titleLabel()->setTextColor(dark);
  for (const auto& b : {bar->leftButton(), bar->rightButton()}) {
    b->setTitleColor(dark, UIControlStateNormal);
    b->setTintColor(dark);
  }
  if (auto back = UIImage::imageNamed("返回"))
    bar->leftButton()->setImage(back->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate), UIControlStateNormal);
  // The bar belongs to this screen, so its handler holds the screen weakly; a strong capture would
  // keep the screen alive through its own button.
  bar->setLeftButtonHandler([weak = weakSelf<KVRBaseViewController>()] {
    auto self = weak.lock();
    if (!self || !self->isShown()) return;
    // A screen inside a navigation controller is popped; one presented on its own is dismissed.
    if (auto nav = self->navigationController())
      nav->popViewControllerAnimated(true);
    else
      self->dismissViewControllerAnimated(true);
  });
}

void KVRBaseViewController::viewDidAppear(bool animated) {
  VXViewController::viewDidAppear(animated);
  shown_ = true;
  logPageEvent(true);
}

void KVRBaseViewController::viewWillDisappear(bool animated) {
  // Cleared as the screen starts to leave, while the dismiss event waits until it has gone.
  shown_ = false;
  VXViewController::viewWillDisappear(animated);
}

void KVRBaseViewController::viewDidDisappear(bool animated) {
  VXViewController::viewDidDisappear(animated);
  logPageEvent(false);
}

void KVRBaseViewController::logClickEvent(const std::string& value) {
  Analytics::logEvent("click_event", {{"value", value}, {"event_class", typeName()}});
}

void KVRBaseViewController::logPageEvent(bool appeared) {
  Analytics::logEvent(appeared ? "show_event" : "dismiss_event", {{"event_class", typeName()}});
}

void KVRBaseViewController::logSuccessEvent(const std::string& value) {
  Analytics::logEvent("success_event", {{"value", value}});
}

void KVRBaseViewController::pickImageFromAlbum(int count, std::function<void(std::shared_ptr<UIImage>)> completion) {
  // The configuration and theme are shared by the whole app, so the options this picker relies on
  // are set again on each call.
  auto& config = PhotoPickerConfiguration::shared();
  config.maxSelectCount = count;
  config.allowSelectVideo = false;
  config.allowSelectGif = false;
  config.allowEditImage = false;
  config.allowTakePhotoInLibrary = false;
  config.allowPreviewPhotos = false;
  config.showSelectedIndex = false;
  config.allowSelectOriginal = false;
  auto& theme = PhotoPickerTheme::shared();
  theme.navBarColor = AppColors::themeColor();
  theme.navTitleColor = AppColors::appDarkTextColor();
  theme.barItemTextColor = AppColors::appDarkTextColor();
  config.theme = theme;

  auto sheet = std::make_shared<PhotoPickerSheet>();
  auto weak = weakSelf<KVRBaseViewController>();
  sheet->setSelectImageBlock([weak, completion](const std::vector<std::shared_ptr<UIImage>>&,
                                                const std::vector<std::shared_ptr<PHAsset>>& assets, bool) {
    // No HUD is up yet at this point, so there is none to take down.
    if (assets.empty()) {
      if (auto self = weak.lock()) UIViewController_toast(self.get(), kPickFailed, 1.0);
      return;
    }
    ProgressHUD::show();
    PHImageRequestOptions options;
    // Lets Photos download an original that is kept in iCloud and not on the device.
    options.networkAccessAllowed = true;
    // Just the first asset is loaded: with a count of 3 and three photos chosen, the completion
    // still runs once.
    PHImageManager::defaultManager()->requestImageDataAndOrientationForAsset(
        assets.front(), options,
        [weak, completion](const NSData& data, const std::string&, CGImagePropertyOrientation, const Value&) {
          auto image = data.empty() ? nullptr : UIImage::imageWithData(data);
          if (image) image = EditImageUtils::fixImageOrientation(image);
          dispatch_async(dispatch_get_main_queue(), [weak, completion, image] {
            ProgressHUD::dismiss();
            if (!image) {
              if (auto self = weak.lock()) UIViewController_toast(self.get(), kPickFailed, 1.0);
              return;
            }
            // Runs even when the screen has gone, since weak guards the toast alone; a caller that
            // needs its screen must check for it.
            if (completion) completion(image);
          });
        });
  });
  sheet->showPhotoLibrary(self<UIViewController>());
}
