#include "app/screens/KVRSaveViewController.h"

#include "app/foundation/AppColors.h"
#include "app/foundation/VantorOrderManager.h"
#include "app/matting/EditImageUtils.h"
#include "app/matting/EditProcessManager.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/ReleasedOnMain.h"
#include "app/screens/ToolScreens.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/graphics/UIImage.h"
#include "platform/services/ProgressHUD.h"
#include "platform/services/SKStoreReviewController.h"
#include "platform/services/Toast.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UIView+Masonry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kSaveFailed = "保存失败,请重试";
const char* const kOrderNotStored = "抱歉出错了，请重试";
// Shown in place of a file size until it has been counted.
const std::string kPendingSize = "…";
// The ID card's spec (358 x 441 px) leaves the column 119.8 points of a
// 375-point sheet; every portrait spec leaves it at least that.
constexpr CGFloat kLeastColumnWidth = 118;
constexpr CGFloat kPreviewHeight = 270;

std::string format(const char* fmt, const std::string& size, double w, double h) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, size.c_str(), w, h);
  return buf;
}

// A missing image has no size: 0 × 0, never a division by zero.
CGSize pixelSize(const std::shared_ptr<UIImage>& image) { return image ? image->size() : CGSizeZero; }

// Memory refused for a large photo's bytes is an encoding that failed: the
// save answers its failure and the sizes read as nothing, rather than the
// exception ending the app from the worker.
NSData encode(const std::shared_ptr<UIImage>& image, bool png) {
  if (!image) return {};
  try {
    return png ? UIImagePNGRepresentation(image) : UIImageJPEGRepresentation(image, 1.0);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void fail(const KVRSaveViewController::SaveCompletion& completion) {
  if (completion) completion(false, nullptr);
}

// A print sheet or a large photo takes a good part of a second to encode:
// done off the main thread, so the spinner shows and the screen answers.
void encodeOffTheMainThread(std::shared_ptr<UIImage> image, bool png, std::function<void(NSData)> then) {
  ToolScreens_bytesOffTheMainThread([image = std::move(image), png] { return encode(image, png); }, std::move(then));
}

// The saves' own queue: their temporary files and library changes, in the
// order the saves were made.
const dispatch_queue_t& libraryQueue() {
  static const auto queue = dispatch_queue_create("org.kalmora.photos.saves", DISPATCH_QUEUE_SERIAL);
  return queue;
}

// A save killed part way leaves its file in the folder for ever. One an
// hour old belongs to no save still under way, in this process or another
// one on the same home: it goes. Only names the saves make are looked at.
void removeAbandonedSaves(const std::string& folder) {
  std::error_code ec;
  const auto oldest = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const std::string head = "Kalmorina-";
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != head.size() + 6 + 4 || name.compare(0, head.size(), head) != 0) continue;
    const std::string ext = name.substr(name.size() - 4);
    if (ext != ".png" && ext != ".jpg") continue;
    std::error_code fileEc;
    if (!fs::is_regular_file(fs::symlink_status(it->path(), fileEc))) continue;
    const auto written = fs::last_write_time(it->path(), fileEc);
    if (!fileEc && written < oldest) fs::remove(it->path(), fileEc);
  }
}

// A new file of its own for one save, so that a save still in the library's
// hands never sees a later save's bytes. Empty when it cannot be made.
std::string writeTemporaryFile(bool isPNG, const NSData& data) {
  // The folder is made once at start-up; one removed since would fail every save until a restart.
  std::error_code made;
  fs::create_directories(KVRSaveViewController::temporaryFolder(), made);
  removeAbandonedSaves(KVRSaveViewController::temporaryFolder());
  std::string pattern = KVRSaveViewController::temporaryFolder() + "/Kalmorina-XXXXXX" + (isPNG ? ".png" : ".jpg");
  int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  if (done != data.size()) {
    std::error_code ec;
    fs::remove(pattern, ec);
    return {};
  }
  return pattern;
}

}  // namespace

std::string KVRSaveViewController::temporaryFolder() {
  std::string tmp = NSTemporaryDirectory();
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  return tmp;
}

void KVRSaveViewController::saveImageToAlbum(bool isPNG, const std::shared_ptr<UIImage>& image,
                                             SaveCompletion completion) {
  const auto status = PHPhotoLibrary::authorizationStatus();
  if (status == PHAuthorizationStatusRestricted || status == PHAuthorizationStatusDenied) return fail(completion);
  if (!image) return fail(completion);
  encodeOffTheMainThread(image, isPNG, [isPNG, completion](NSData data) {
    if (data.empty()) return fail(completion);
    saveImageDataToAlbum(isPNG, std::move(data), completion);
  });
}

void KVRSaveViewController::saveImageDataToAlbum(bool isPNG, NSData imageData, SaveCompletion completion) {
  const auto status = PHPhotoLibrary::authorizationStatus();
  if (status == PHAuthorizationStatusRestricted || status == PHAuthorizationStatusDenied) return fail(completion);
  // Writing the file and copying it into the library held the main thread
  // for a tenth of a second and more: both run on the library queue, one
  // save at a time, and the answer comes on the main queue.
  auto data = std::make_shared<const NSData>(std::move(imageData));
  dispatch_async(libraryQueue(), [isPNG, data, completion] {
    // Refused memory left to end this queue's block would end the app.
    std::string path;
    try {
      path = writeTemporaryFile(isPNG, *data);
    } catch (const std::bad_alloc&) {
      path.clear();
    }
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
      dispatch_async(dispatch_get_main_queue(), [completion] { fail(completion); });
      return;
    }
    auto placeholderId = std::make_shared<std::string>();
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [path, placeholderId] {
          auto request = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(path));
          if (request && request->placeholderForCreatedAsset())
            *placeholderId = request->placeholderForCreatedAsset()->localIdentifier();
        },
        [path, placeholderId, completion](bool ok, const std::string&) {
          dispatch_async(dispatch_get_main_queue(), [path, placeholderId, completion, ok] {
            std::error_code removeError;
            fs::remove(path, removeError);
            if (!completion) return;
            if (!ok) return completion(false, nullptr);
            std::shared_ptr<PHAsset> asset;
            if (!placeholderId->empty()) {
              auto found = PHAsset::fetchAssetsWithLocalIdentifiers({*placeholderId});
              if (!found.empty()) asset = found.front();
            }
            completion(true, asset);
          });
        });
  });
}

// ---- the sheet

KVRSaveViewController::~KVRSaveViewController() {
  std::fputs("😁😁 KVRSaveViewController deinit\n", stderr);
  std::fflush(stdout);
}

std::string KVRSaveViewController::fileSizeText(const std::optional<NSData>& data) {
  const float k = float(data ? data->size() : 0) / 1000.0f;
  char buf[64];
  if (k > 1000)
    std::snprintf(buf, sizeof buf, "%.1fMB", double(k / 1000.0f));
  else
    std::snprintf(buf, sizeof buf, "%.1fKB", double(k));
  return buf;
}

std::vector<KVRHomeFuncModel> KVRSaveViewController::functions(const std::shared_ptr<VantorProduct>& spec) {
  std::vector<KVRHomeFuncModel> out = {{KVRHomeFunc::saveHD, "保存高清", "高清"}, {KVRHomeFunc::saveSD, "保存标准", "标清"}};
  if (spec && spec->width_px() <= 799 && spec->height_px() <= 799) out.push_back({KVRHomeFunc::saveTS, "保存排版", "排版"});
  out.push_back({KVRHomeFunc::albulm, "图库", "图库"});
  out.push_back({KVRHomeFunc::share, "分享", "分享"});
  out.push_back({KVRHomeFunc::backHome, "返回首页", "返回首页"});
  return out;
}

void KVRSaveViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  hideFakeNavBar();
  setupUI();
  if (!order_) order_ = KVRCameraOrder::createOrderWithProduct(product_, image_);
}

std::shared_ptr<UIImage> KVRSaveViewController::standardImage() const { return standardOf(image_, specWidth(), specHeight()); }

bool KVRSaveViewController::makesStandard(const std::shared_ptr<UIImage>& image, int64_t w, int64_t h) {
  // No spec the app makes comes near the largest photo it takes; a larger
  // one is a damaged record, whose photo would need gigabytes: none is made.
  const CGFloat largest = EditProcessManager::kMaxPhotoSide;
  return image && w > 0 && h > 0 && CGFloat(w) <= largest && CGFloat(h) <= largest;
}

std::shared_ptr<UIImage> KVRSaveViewController::standardOf(const std::shared_ptr<UIImage>& image, int64_t w, int64_t h) {
  if (!makesStandard(image, w, h)) return nullptr;
  // Short of memory there is no standard photo, as for a damaged record.
  try {
    return EditImageUtils::scaleImage(image, {CGFloat(w), CGFloat(h)});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<UIImage> KVRSaveViewController::printSheet(const std::shared_ptr<UIImage>& standard) const {
  return standard ? EditImageUtils::photo(standard, product_) : nullptr;
}

CGSize KVRSaveViewController::previewSize(const std::shared_ptr<UIImage>& image) {
  const CGSize is = pixelSize(image);
  // No picture (an order whose file is gone): no width rather than NaN.
  CGFloat width = is.height > 0 ? kPreviewHeight * is.width / is.height : 0;
  // A square or wide photo at that height would squeeze the texts and the
  // format switch beside it to nothing (or push them off the sheet); the
  // column keeps at least the width the ID card's spec leaves it, and the
  // preview shows such a photo whole in the narrower frame.
  const CGFloat widest = UIScreen::mainScreen()->bounds().size.width - 3 * 12 - kLeastColumnWidth;
  return {std::max<CGFloat>(0, std::min(width, widest)), kPreviewHeight};
}

void KVRSaveViewController::preparePreview(const std::shared_ptr<UIImage>& image, std::function<void()> then) {
  const CGSize size = previewSize(image);
  const CGFloat scale = UIScreen::mainScreen()->scale();
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [image, size, scale, then = std::move(then)] {
    // Short of memory the preview is averaged down as it is first drawn.
    try {
      UIImageView::prepareReduction(image, size, UIViewContentModeScaleAspectFit, scale);
    } catch (const std::bad_alloc&) {
    }
    dispatch_async(dispatch_get_main_queue(), then);
  });
}

void KVRSaveViewController::setupUI() {
  auto root = view();
  imgV_ = std::make_shared<UIImageView>(image_);
  imgV_->setContentMode(UIViewContentModeScaleAspectFit);
  imgV_->setBackgroundColor(UIColor::clearColor());
  root->addSubview(imgV_);
  const CGSize preview = previewSize(image_);
  mas_makeConstraints(imgV_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(root).offset(12);
    make.top().equalTo(root).offset(12);
    make.height().equalTo(preview.height);
    make.width().equalTo(preview.width);
  });

  auto column = std::make_shared<UIView>();
  root->addSubview(column);
  mas_makeConstraints(column, [&](MASConstraintMaker& make) {
    make.leading().equalTo(mas_trailing(imgV_)).offset(12);
    make.trailing().equalTo(root).offset(-12);
    make.centerY().equalTo(imgV_);
  });

  auto nameLabel = std::make_shared<UILabel>();
  nameLabel->setText(product_ ? product_->name() : "");
  nameLabel->setFont(UIFont::systemFontOfSize(16, UIFontWeightSemibold));
  nameLabel->setTextAlignment(NSTextAlignmentCenter);
  nameLabel->setNumberOfLines(0);
  nameLabel->setTextColor(AppColors::appDarkTextColor());
  nameLabel->layer()->setCornerRadius(8);
  nameLabel->setClipsToBounds(true);
  column->addSubview(nameLabel);
  mas_makeConstraints(nameLabel, [&](MASConstraintMaker& make) {
    make.top().equalTo(column).offset(12);
    make.leading().trailing().equalTo(column);
  });

  auto sizeLabel = [&](const UIView::Ref& above) {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(13, UIFontWeightMedium));
    label->setNumberOfLines(0);
    label->setTextColor(AppColors::appGrayTextColor());
    label->layer()->setCornerRadius(8);
    label->setClipsToBounds(true);
    column->addSubview(label);
    mas_makeConstraints(label, [&](MASConstraintMaker& make) {
      make.top().equalTo(mas_bottom(above)).offset(16);
      make.leading().trailing().equalTo(column);
    });
    return label;
  };
  hdLabel_ = sizeLabel(nameLabel);
  sdLabel_ = sizeLabel(hdLabel_);

  fillSizeTexts(true, false);

  formateSwitch_ = std::make_shared<UISegmentedControl>(std::vector<std::string>{"PNG", "JPG"});
  formateSwitch_->setSelectedSegmentIndex(0);
  formateSwitch_->setSelectedSegmentTintColor(AppColors::themeColor());
  formateSwitch_->addTarget(self<KVRSaveViewController>(), &KVRSaveViewController::segmentValueChangedWithSender,
                            UIControlEventValueChanged);
  column->addSubview(formateSwitch_);
  mas_makeConstraints(formateSwitch_, [&](MASConstraintMaker& make) {
    make.top().equalTo(mas_bottom(sdLabel_)).offset(16);
    make.leading().equalTo(column);
    make.width().equalTo(column).offset(-18);
    make.height().equalTo(28);
    make.bottom().equalTo(column).offset(-12);
  });

  root->addSubview(funcView_);
  mas_makeConstraints(funcView_, [&](MASConstraintMaker& make) {
    make.leading().trailing().equalTo(root);
    make.top().equalTo(mas_bottom(imgV_)).offset(24);
    make.height().equalTo(80);
  });
  funcView_->setFuncHandle([weak = weakSelf<KVRSaveViewController>()](const KVRHomeFuncModel& model) {
    if (auto self = weak.lock()) self->runFunction(model.funcType);
  });
  funcView_->setDataSource(functions(product_));
  funcView_->collectionView()->reloadData();
}

void KVRSaveViewController::segmentValueChangedWithSender(UISegmentedControl* sender) { updateSizeTexts(sender); }

void KVRSaveViewController::updateSizeTexts(UISegmentedControl* sender) {
  fillSizeTexts(!sender || sender->selectedSegmentIndex() == 0, true);
}

void KVRSaveViewController::fillSizeTexts(bool png, bool sdEmptyLine) {
  // The switch's texts keep an empty line between the two lines; the first one has none.
  const char* hdFormat = "高清照片文件大小：%s\n高清文件尺寸：%.fx%.f";
  const char* sdFormat = sdEmptyLine ? "标准照片文件大小：%s\n\n标准文件尺寸：%.fx%.f" : "标准照片文件大小：%s\n标准文件尺寸：%.fx%.f";
  // A large photo takes the encoders a good part of a second: the sheet
  // shows at once with the sizes pending, and only the latest request's
  // answer fills them, while the sheet still lives.
  const uint64_t request = ++sizeTextsRequest_;
  auto image = image_;
  const int64_t w = specWidth(), h = specHeight();
  const CGSize is = pixelSize(image);
  const bool standard = makesStandard(image, w, h);
  hdLabel_->setText(format(hdFormat, kPendingSize, is.width, is.height));
  sdLabel_->setText(format(sdFormat, kPendingSize, standard ? double(w) : 0, standard ? double(h) : 0));
  auto weak = weakSelf<KVRSaveViewController>();
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [weak, request, image, w, h, png, is,
                                                                          hdFormat, sdFormat] {
    const auto standard = standardOf(image, w, h);
    const CGSize ss = pixelSize(standard);
    const std::string hd = format(hdFormat, fileSizeText(encode(image, png)), is.width, is.height);
    const std::string sd = format(sdFormat, fileSizeText(encode(standard, png)), ss.width, ss.height);
    dispatch_async(dispatch_get_main_queue(), [weak, request, hd, sd] {
      auto self = weak.lock();
      if (!self || request != self->sizeTextsRequest_) return;
      self->hdLabel_->setText(hd);
      self->sdLabel_->setText(sd);
    });
  });
}

void KVRSaveViewController::runFunction(KVRHomeFunc type) {
  switch (type) {
    case KVRHomeFunc::saveHD: return saveHD();
    case KVRHomeFunc::saveSD: return saveSD();
    case KVRHomeFunc::saveTS: return saveTypeset();
    case KVRHomeFunc::albulm: return openAlbum();
    case KVRHomeFunc::share: return share();
    case KVRHomeFunc::backHome: return backHome();
    default: return;
  }
}

void KVRSaveViewController::save(const std::string& value, std::function<std::shared_ptr<UIImage>()> pick,
                                 std::function<std::shared_ptr<UIImage>(const std::shared_ptr<UIImage>&)> onMain) {
  ProgressHUD::show();
  logClickEvent(value);
  const bool png = formateSwitch_->selectedSegmentIndex() != 1;
  // The sheet stays alive until its save has answered; the hold travels
  // through the workers and the library's queue, which must not end it.
  auto self = ReleasedOnMain(this->self<KVRSaveViewController>());
  // Scaling a large photo down to the spec held the main thread for a tenth
  // of a second and more: picked on a worker, under the spinner. Only what
  // is drawn through views (the print sheet) comes back to the main thread.
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [self, value, pick, onMain, png] {
    std::shared_ptr<UIImage> picked;
    try {
      picked = pick();
    } catch (const std::bad_alloc&) {
    }
    dispatch_async(dispatch_get_main_queue(), [self, value, onMain, png, picked]() mutable {
      auto finish = [self, value](bool ok, std::shared_ptr<PHAsset>) { self->handleSaveResult(ok, value); };
      // An order whose image file is gone, or a print sheet that found no
      // memory to be drawn in, has nothing to save.
      try {
        if (picked && onMain) picked = onMain(picked);
      } catch (const std::bad_alloc&) {
        picked = nullptr;
      }
      if (!picked) return finish(false, nullptr);
      encodeOffTheMainThread(std::move(picked), png, [png, finish](NSData data) {
        if (png && data.empty()) return fail(finish);
        saveImageDataToAlbum(png, std::move(data), finish);
      });
    });
  });
}

// The pickers run on a worker: they take the photo and the spec as they are
// at the tap, not the sheet.
void KVRSaveViewController::saveHD() {
  save("保存高清", [image = image_] { return image; });
}
std::function<std::shared_ptr<UIImage>()> KVRSaveViewController::standardAtTap() const {
  return [image = image_, w = specWidth(), h = specHeight()] { return standardOf(image, w, h); };
}
void KVRSaveViewController::saveSD() { save("保存标清", standardAtTap()); }
void KVRSaveViewController::saveTypeset() {
  save("保存排版", standardAtTap(), [this](const std::shared_ptr<UIImage>& standard) { return printSheet(standard); });
}

void KVRSaveViewController::handleSaveResult(bool success, const std::string& value) {
  if (!success) {
    ProgressHUD::dismiss();
    return makeToast(view(), kSaveFailed);
  }
  logSuccessEvent(value);
  // The order's picture is a PNG of the whole photo: written off the main
  // thread, under the spinner. The photo is in the library either way; an
  // order the album will lack is no success.
  auto self = ReleasedOnMain(this->self<KVRSaveViewController>());
  VantorOrderManager::shareManager()->addOrderInBackground(order_, [self](bool stored) {
    ProgressHUD::dismiss();
    if (!stored) return makeToast(self->view(), kOrderNotStored);
    makeToast(self->view(), "保存成功");
    SKStoreReviewController::requestReview();
  });
}

void KVRSaveViewController::share() {
  ProgressHUD::show();
  logClickEvent("分享");
  auto self = this->self<KVRSaveViewController>();
  dispatch_async(dispatch_get_main_queue(), [self] {
    auto standard = self->standardImage();
    std::vector<UIActivityItem> items;
    if (self->image_) items.emplace_back(self->image_);
    if (standard) items.emplace_back(standard);
    if (auto sheet = self->printSheet(standard)) items.emplace_back(sheet);
    items.emplace_back(std::string("使用Kalmorette，制作精美证件照～"));
    auto activity = std::make_shared<UIActivityViewController>(std::move(items));
    // Refused (the sheet was closed meanwhile), nothing will take the spinner down but this.
    if (!self->presentViewController(activity, true, [] { ProgressHUD::dismiss(); })) ProgressHUD::dismiss();
  });
}

std::shared_ptr<UIViewController> KVRSaveViewController::presenter() const {
  // Shown through the bottom-sheet container, whose presenter is the one that counts.
  if (auto container = std::dynamic_pointer_cast<BottomSheetController>(parentViewController()))
    return container->presentingViewController();
  return presentingViewController();
}

namespace {
// The tab bar controller that presented the sheet and its selected stack, or nothing.
std::pair<std::shared_ptr<UITabBarController>, std::shared_ptr<UINavigationController>> tabAndStack(
    const std::shared_ptr<UIViewController>& presenter) {
  auto tabs = std::dynamic_pointer_cast<UITabBarController>(presenter);
  if (!tabs) return {};
  auto nav = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  if (!nav) return {};
  return {tabs, nav};
}
}  // namespace

void KVRSaveViewController::backHome() {
  logClickEvent("返回首页");
  auto [tabs, nav] = tabAndStack(presenter());
  if (!tabs) return;
  // Refused while the sheet still slides: the screen under it stays as it is.
  if (!dismissViewControllerAnimated(true)) return;
  nav->popToRootViewControllerAnimated(true);
  tabs->setSelectedIndex(0);
}

void KVRSaveViewController::openAlbum() {
  logClickEvent("图库");
  auto [tabs, nav] = tabAndStack(presenter());
  if (!tabs) return;
  if (!dismissViewControllerAnimated(true)) return;
  nav->popToRootViewControllerAnimated(true);
  nav->pushViewController(std::make_shared<KVRAlbumViewController>(), true);
}
