#include "platform/services/PhotoPicker.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/CodecPrivate.h"
#include "platform/graphics/CodecUse.h"
#include "platform/services/QtImage.h"
#include "platform/ui/UIWindow.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
constexpr CGFloat kBarHeight = 44, kToolbarHeight = 49, kSpacing = 2, kBadgeSize = 22;
constexpr int kColumns = 4;
constexpr size_t kThumbCacheSize = 240;
constexpr size_t kThumbDecoders = 3;
constexpr CGFloat kPickedLongSide = 1024;
const char* kCellId = "PhotoPickerCell";

UIColor::Ref rgb(int r, int g, int b) { return UIColor::colorWithRed(r / 255.0, g / 255.0, b / 255.0, 1); }

// The file open for reading. Qt takes file names as text, and a name whose
// bytes are no UTF-8 does not survive the trip: the file is opened here.
std::unique_ptr<QFile> openPicture(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return nullptr;
  }
  return file;
}

// Header only: a picture we can decode.
bool readable(const std::string& path) {
  auto file = openPicture(path);
  if (!file) return false;
  QImageReader reader(file.get());
  if (!reader.canRead() || !reader.size().isValid() || reader.size().isEmpty()) return false;
  // Only the kinds the app's own decoder takes: a picture that an image
  // plugin of the system reads (an icon or a WebP under a .jpg name) would
  // get a tile here and fail only once picked.
  const QByteArray format = reader.format();
  return format == "png" || format == "jpeg" || format == "jpg" || format == "gif" || format == "bmp";
}

// A picture whose body ends early, of the kinds the reader would still
// hand back as read.
bool cutShort(const std::string& path) {
  auto file = openPicture(path);
  if (!file) return false;
  const QByteArray head = file->peek(4);
  const bool jpeg = head.startsWith("\xFF\xD8"), gif = head.startsWith("GIF8");
  if (!jpeg && !gif) return false;
  const QByteArray bytes = file->readAll();
  return gfx::pictureCutShort(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

// Rows of kColumns square photos, the last row started at the left like
// the rest: a flow layout would centre a lone photo in its row.
class PhotoGridLayout : public UICollectionViewLayout {
 public:
  CGFloat side() const { return side_; }
  void setSide(CGFloat side) {
    side_ = side;
    invalidateLayout();
  }
  void prepareLayout() override {
    count_ = collectionView() ? collectionView()->numberOfItemsInSection(0) : 0;
    width_ = collectionView() ? collectionView()->bounds().size.width : 0;
  }
  CGSize collectionViewContentSize() const override {
    const NSInteger rows = (count_ + kColumns - 1) / kColumns;
    return {width_, rows > 0 ? CGFloat(rows) * (side_ + kSpacing) - kSpacing : 0};
  }
  std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const override {
    std::vector<UICollectionViewLayoutAttributes> out;
    const CGFloat pitch = side_ + kSpacing;
    if (pitch <= 0) return out;
    const NSInteger first = std::max<NSInteger>(0, NSInteger(std::floor(rect.origin.y / pitch)));
    const NSInteger last = NSInteger(std::floor((rect.origin.y + rect.size.height) / pitch));
    for (NSInteger i = first * kColumns; i < count_ && i < (last + 1) * kColumns; ++i) out.push_back(attributes(i));
    return out;
  }
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(NSIndexPath ip) const override {
    if (ip.section != 0 || ip.item < 0 || ip.item >= count_) return std::nullopt;
    return attributes(ip.item);
  }

 private:
  UICollectionViewLayoutAttributes attributes(NSInteger i) const {
    UICollectionViewLayoutAttributes a;
    a.indexPath = {0, i};
    a.frame = {{CGFloat(i % kColumns) * (side_ + kSpacing), CGFloat(i / kColumns) * (side_ + kSpacing)}, {side_, side_}};
    return a;
  }
  CGFloat side_ = 50, width_ = 0;
  NSInteger count_ = 0;
};

bool sideways(QImageIOHandler::Transformations t) { return t & QImageIOHandler::TransformationRotate90; }

// A picture of `size` scaled down to cover `fill`, or else to fit in `fit`
// on its longer side; never up.
QSize scaledSize(const QSize& size, CGSize fill, CGFloat fit) {
  const double sw = size.width(), sh = size.height();
  double f = fill.width > 0 && fill.height > 0 ? std::max(fill.width / sw, fill.height / sh)
                                                : std::min(fit / sw, fit / sh);
  f = std::min(f, 1.0);
  return {std::max(1, int(std::lround(sw * f))), std::max(1, int(std::lround(sh * f)))};
}
}  // namespace

std::shared_ptr<UIImage> PhotoPicker_decodeScaled(const std::string& path, CGSize fill, CGFloat fit) {
  const gfx::CodecUse use;  // thumbnails are decoded on workers, which may run as the process exits
  if (!use) return nullptr;
  auto file = openPicture(path);
  if (!file) return nullptr;
  // Before the reader moves on; enough for a JPEG's frame header behind its EXIF block.
  const QByteArray head = file->peek(128 << 10);
  if (head.startsWith("\xFF\xD8")) {
    const QByteArray whole = file->readAll();
    if (gfx::pictureHasTooManyScans(reinterpret_cast<const uint8_t*>(whole.constData()), size_t(whole.size())))
      return nullptr;
    file->seek(0);
  }
  QImageReader reader(file.get());
  reader.setAutoTransform(true);
  QSize stored = reader.size();
  if (!stored.isValid() || stored.isEmpty()) return nullptr;
  // A BMP cut short would come out with rows of stray memory: refused, as
  // the app's own decoder refuses it.
  if (reader.format() == "bmp" && gfx::bmpCutShort(NSData(head.begin(), head.end()), uint64_t(file->size())))
    return nullptr;
  // Nor is a header declaring more pixels than the file can hold, before the reader makes them.
  if (gfx::bodyTooShort(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()), uint64_t(file->size())))
    return nullptr;
  // Targets are for the upright picture; the reader scales the stored one.
  const bool turned = sideways(reader.transformation());
  const QSize scaled = scaledSize(stored, turned ? CGSize{fill.height, fill.width} : fill, fit);
  // Qt's smooth scaling of a one-bit picture drops its colour table (a blue
  // field comes out in black and white): such a picture is read whole, cheap
  // at a bit a pixel, and scaled below through a colour image.
  const bool oneBit = reader.imageFormat() == QImage::Format_Mono || reader.imageFormat() == QImage::Format_MonoLSB;
  if (scaled != stored && !oneBit) reader.setScaledSize(scaled);
  QImage image = gfx::readClearingUnsetPixels(reader, reinterpret_cast<const uint8_t*>(head.constData()),
                                              size_t(head.size()));
  if (oneBit && !image.isNull()) {
    const QSize want = turned ? scaled.transposed() : scaled;
    // Nearest pixels down to twice the target keep the colours; the smooth
    // step from there is on a colour image of a small size.
    const QSize between = (want * 2).boundedTo(image.size());
    if (between != image.size()) image = image.scaled(between, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.size() != want) image = image.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // A GIF comes out at the size of its logical screen, of which the reader
  // reports only the frame's part ahead: what came is scaled as the stored
  // size would have been, so that no thumbnail or pick keeps a full canvas.
  if (!image.isNull() && image.size() != (turned ? scaled.transposed() : scaled)) {
    const QSize want = scaledSize(image.size(), fill, fit);
    if (want != image.size()) image = image.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return UIImage_fromQImage(image);
}

PhotoPickerTheme::PhotoPickerTheme()
    : navBarColor(rgb(0x2c, 0x2c, 0x2e)), navTitleColor(UIColor::whiteColor()), barItemTextColor(UIColor::whiteColor()) {}

PhotoPickerTheme& PhotoPickerTheme::shared() {
  static PhotoPickerTheme t;
  return t;
}

PhotoPickerConfiguration& PhotoPickerConfiguration::shared() {
  static PhotoPickerConfiguration c;
  return c;
}

PhotoPickerCell::PhotoPickerCell(CGRect frame) : UICollectionViewCell(frame) {
  contentView()->setBackgroundColor(UIColor::colorWithWhite(0.9, 1));
  contentView()->setClipsToBounds(true);
  imageView_ = std::make_shared<UIImageView>();
  imageView_->setContentMode(UIViewContentModeScaleAspectFill);
  imageView_->setClipsToBounds(true);
  contentView()->addSubview(imageView_);
  badge_ = std::make_shared<UILabel>();
  badge_->setTextAlignment(NSTextAlignmentCenter);
  badge_->setFont(UIFont::systemFontOfSize(13, UIFontWeightSemibold));
  badge_->layer()->setCornerRadius(kBadgeSize / 2);
  badge_->setClipsToBounds(true);
  badge_->setHidden(true);
  contentView()->addSubview(badge_);
}

void PhotoPickerCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  const CGRect b = contentView()->bounds();
  imageView_->setFrame(b);
  badge_->setFrame({{b.size.width - kBadgeSize - 4, 4}, {kBadgeSize, kBadgeSize}});
}

PhotoLibraryController::PhotoLibraryController(PhotoPickerConfiguration config,
                                               std::vector<std::shared_ptr<PHAsset>> preselected,
                                               PhotoPickerSelectBlock block)
    : config_(std::move(config)), preselected_(std::move(preselected)), block_(std::move(block)) {
  config_.maxSelectCount = std::max(1, config_.maxSelectCount);
  PhotoPickerTheme defaults;
  if (!config_.theme.navBarColor) config_.theme.navBarColor = defaults.navBarColor;
  if (!config_.theme.navTitleColor) config_.theme.navTitleColor = defaults.navTitleColor;
  if (!config_.theme.barItemTextColor) config_.theme.barItemTextColor = defaults.barItemTextColor;
  setTitle("所有照片");
}

void PhotoLibraryController::load() {
  assets_.clear();
  for (auto& a : PHAsset::fetchImageAssets())
    if (readable(a->filePath())) assets_.push_back(a);
  selected_.clear();
  if (config_.maxSelectCount > 1)
    for (auto& p : preselected_) {
      if (!p || int(selected_.size()) >= config_.maxSelectCount) continue;
      for (auto& a : assets_)
        if (a->localIdentifier() == p->localIdentifier()) selected_.push_back(a);
    }
}

void PhotoLibraryController::viewDidLoad() {
  const auto& theme = config_.theme;
  view()->setBackgroundColor(UIColor::whiteColor());

  bar_ = std::make_shared<UIView>();
  bar_->setBackgroundColor(theme.navBarColor);
  view()->addSubview(bar_);
  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->setText(title());
  titleLabel_->setTextColor(theme.navTitleColor);
  titleLabel_->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
  titleLabel_->setTextAlignment(NSTextAlignmentCenter);
  bar_->addSubview(titleLabel_);
  cancelButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  cancelButton_->setTitle("取消", UIControlStateNormal);
  cancelButton_->setTitleColor(theme.barItemTextColor, UIControlStateNormal);
  cancelButton_->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  cancelButton_->addAction([this](UIControl*) { cancel(); }, UIControlEventTouchUpInside);
  bar_->addSubview(cancelButton_);

  const auto status = PHPhotoLibrary::authorizationStatus();
  const bool allowed = status != PHAuthorizationStatusDenied && status != PHAuthorizationStatusRestricted;
  if (allowed) {
    if (status == PHAuthorizationStatusNotDetermined) PHPhotoLibrary::requestAuthorization(nullptr);
    load();
  }

  grid_ = std::make_shared<UICollectionView>(CGRectZero, std::make_shared<PhotoGridLayout>());
  grid_->setBackgroundColor(UIColor::whiteColor());
  grid_->registerClass<PhotoPickerCell>(kCellId);
  grid_->setAccessibilityIdentifier("photo picker grid");
  view()->addSubview(grid_);
  auto me = std::dynamic_pointer_cast<PhotoLibraryController>(shared_from_this());
  grid_->setDataSource(me);
  grid_->setDelegate(me);

  messageLabel_ = std::make_shared<UILabel>();
  messageLabel_->setTextColor(rgb(0x77, 0x77, 0x77));
  messageLabel_->setFont(UIFont::systemFontOfSize(15));
  messageLabel_->setTextAlignment(NSTextAlignmentCenter);
  messageLabel_->setNumberOfLines(0);
  messageLabel_->setText(!allowed ? "无法访问照片，请在设置中允许访问相册" : "没有照片");
  messageLabel_->setHidden(allowed && !assets_.empty());
  view()->addSubview(messageLabel_);

  if (config_.maxSelectCount > 1) {
    toolbar_ = std::make_shared<UIView>();
    toolbar_->setBackgroundColor(rgb(0xf7, 0xf7, 0xf7));
    view()->addSubview(toolbar_);
    doneButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    doneButton_->setBackgroundColor(theme.navBarColor);
    doneButton_->setTitleColor(theme.barItemTextColor, UIControlStateNormal);
    doneButton_->setTitleColor(UIColor::colorWithWhite(0.6, 1), UIControlStateDisabled);
    doneButton_->titleLabel()->setFont(UIFont::systemFontOfSize(15, UIFontWeightSemibold));
    doneButton_->layer()->setCornerRadius(5);
    doneButton_->addAction([this](UIControl*) { finish(); }, UIControlEventTouchUpInside);
    toolbar_->addSubview(doneButton_);
    updateDoneButton();
  }
}

void PhotoLibraryController::viewDidLayoutSubviews() {
  const CGRect b = view()->bounds();
  const UIEdgeInsets safe = UIScreen::mainScreen()->safeAreaInsets();
  const CGFloat top = safe.top + kBarHeight;
  bar_->setFrame({{0, 0}, {b.size.width, top}});
  titleLabel_->setFrame({{80, safe.top}, {b.size.width - 160, kBarHeight}});
  cancelButton_->setFrame({{b.size.width - 70, safe.top}, {60, kBarHeight}});
  CGFloat bottom = b.size.height;
  if (toolbar_) {
    const CGFloat h = kToolbarHeight + safe.bottom;
    bottom -= h;
    toolbar_->setFrame({{0, bottom}, {b.size.width, h}});
    doneButton_->setFrame({{b.size.width - 92, (kToolbarHeight - 32) / 2}, {80, 32}});
  }
  grid_->setFrame({{0, top}, {b.size.width, std::max(0.0, bottom - top)}});
  const CGFloat side = (b.size.width - kSpacing * (kColumns - 1)) / kColumns;
  auto layout = std::static_pointer_cast<PhotoGridLayout>(grid_->collectionViewLayout());
  if (layout->side() != side) layout->setSide(side);
  messageLabel_->setFrame({{20, top + 80}, {b.size.width - 40, 60}});
}

NSInteger PhotoLibraryController::collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) {
  return NSInteger(assets_.size());
}

std::optional<std::shared_ptr<UIImage>> PhotoLibraryController::cachedThumbnail(const std::string& path) {
  auto it = thumbIndex_.find(path);
  if (it == thumbIndex_.end()) return std::nullopt;
  thumbs_.splice(thumbs_.begin(), thumbs_, it->second);
  return it->second->second;
}

void PhotoLibraryController::cacheThumbnail(const std::string& path, std::shared_ptr<UIImage> img) {
  if (auto it = thumbIndex_.find(path); it != thumbIndex_.end()) {
    thumbs_.erase(it->second);
    thumbIndex_.erase(it);
  }
  thumbs_.emplace_front(path, std::move(img));
  thumbIndex_[path] = thumbs_.begin();
  if (thumbs_.size() > kThumbCacheSize) {
    thumbIndex_.erase(thumbs_.back().first);
    thumbs_.pop_back();
  }
}

// A full-size photo takes tens of milliseconds to decode even scaled; a
// screenful on the main thread would freeze the grid for a second or more
// as it opens and at every scroll. Thumbnails are decoded on workers, a few
// at a time, and only for the cells still on screen when their turn comes.
void PhotoLibraryController::decodeWantedThumbnails() {
  pumpQueued_ = false;
  if (!grid_ || wanted_.empty() || decoding_.size() >= kThumbDecoders) return;
  std::set<std::string> onScreen;
  for (auto& ip : grid_->indexPathsForVisibleItems())
    if (ip.item >= 0 && size_t(ip.item) < assets_.size()) onScreen.insert(assets_[size_t(ip.item)]->filePath());
  auto layout = std::static_pointer_cast<PhotoGridLayout>(grid_->collectionViewLayout());
  const CGFloat px = layout->side() * UIScreen::mainScreen()->scale();
  std::weak_ptr<PhotoLibraryController> weak = std::dynamic_pointer_cast<PhotoLibraryController>(shared_from_this());
  while (!wanted_.empty() && decoding_.size() < kThumbDecoders) {
    std::string path = std::move(wanted_.front());
    wanted_.pop_front();
    if (!onScreen.count(path) || decoding_.count(path) || thumbIndex_.count(path)) continue;
    decoding_.insert(path);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, path, px] {
      auto img = PhotoPicker_decodeScaled(path, {px, px}, 0);  // nil (a grey tile) when the body is broken
      dispatch_async(dispatch_get_main_queue(), [weak, path, img] {
        if (auto me = weak.lock()) me->thumbnailDecoded(path, img);
      });
    });
  }
}

void PhotoLibraryController::thumbnailDecoded(const std::string& path, std::shared_ptr<UIImage> img) {
  decoding_.erase(path);
  cacheThumbnail(path, img);
  if (grid_)
    for (auto& ip : grid_->indexPathsForVisibleItems()) {
      if (ip.item < 0 || size_t(ip.item) >= assets_.size() || assets_[size_t(ip.item)]->filePath() != path) continue;
      if (auto cell = std::dynamic_pointer_cast<PhotoPickerCell>(grid_->cellForItemAtIndexPath(ip)))
        cell->imageView()->setImage(img);
    }
  decodeWantedThumbnails();
}

std::shared_ptr<UICollectionViewCell> PhotoLibraryController::collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                                                  NSIndexPath ip) {
  auto cell = cv->dequeueReusableCell<PhotoPickerCell>(kCellId, ip);
  if (!cell || ip.item < 0 || size_t(ip.item) >= assets_.size()) return cell;
  const auto& asset = assets_[size_t(ip.item)];
  if (auto thumb = cachedThumbnail(asset->filePath())) {
    cell->imageView()->setImage(*thumb);
  } else {
    cell->imageView()->setImage(nullptr);  // the grey tile until the thumbnail comes
    wanted_.push_back(asset->filePath());
    // Once the layout pass is over, when the cells on screen are known.
    if (!pumpQueued_) {
      pumpQueued_ = true;
      std::weak_ptr<PhotoLibraryController> weak =
          std::dynamic_pointer_cast<PhotoLibraryController>(shared_from_this());
      dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto me = weak.lock()) me->decodeWantedThumbnails();
      });
    }
  }
  cell->setAccessibilityLabel(asset->localIdentifier());
  const auto pos = std::find(selected_.begin(), selected_.end(), asset);
  const bool chosen = pos != selected_.end();
  cell->badge()->setHidden(config_.maxSelectCount == 1);
  cell->badge()->setBackgroundColor(chosen ? config_.theme.navBarColor : UIColor::colorWithWhite(0, 0.25));
  cell->badge()->setTextColor(config_.theme.barItemTextColor);
  cell->badge()->layer()->setBorderWidth(chosen ? 0 : 1.5);
  cell->badge()->layer()->setBorderColor(UIColor::whiteColor()->CGColor());
  cell->badge()->setText(chosen && config_.showSelectedIndex ? std::to_string(pos - selected_.begin() + 1)
                                                             : (chosen ? "✓" : ""));
  return cell;
}

void PhotoLibraryController::collectionViewDidSelectItemAtIndexPath(UICollectionView* cv, NSIndexPath ip) {
  cv->deselectItemAtIndexPath(ip, false);
  if (finishing_ || ip.item < 0 || size_t(ip.item) >= assets_.size()) return;
  const auto& asset = assets_[size_t(ip.item)];
  if (config_.maxSelectCount == 1) {
    selected_ = {asset};
    return finish();
  }
  if (auto pos = std::find(selected_.begin(), selected_.end(), asset); pos != selected_.end()) selected_.erase(pos);
  else if (int(selected_.size()) < config_.maxSelectCount) selected_.push_back(asset);
  // The order numbers of the others may change too.
  cv->reloadData();
  updateDoneButton();
}

void PhotoLibraryController::updateDoneButton() {
  if (!doneButton_) return;
  doneButton_->setTitle(selected_.empty() ? "完成" : "完成(" + std::to_string(selected_.size()) + ")",
                        UIControlStateNormal);
  doneButton_->setEnabled(!selected_.empty());
  doneButton_->setAlpha(selected_.empty() ? 0.5 : 1);
}

void PhotoLibraryController::finish() {
  if (finishing_ || selected_.empty()) return;
  finishing_ = true;
  std::vector<std::shared_ptr<UIImage>> images;
  std::vector<std::shared_ptr<PHAsset>> assets;
  for (auto& a : selected_)
    if (auto img = PhotoPicker_decodeScaled(a->filePath(), CGSizeZero, kPickedLongSide);
        img && !cutShort(a->filePath())) {
      images.push_back(img);
      assets.push_back(a);
    }
  auto block = block_;
  // Refused while the grid still slides in: the choice is lost, and
  // the grid takes the next one.
  if (!dismissViewControllerAnimated(true, [block, images, assets] {
        if (block) block(images, assets, false);
      }))
    finishing_ = false;
}

void PhotoLibraryController::cancel() {
  if (finishing_) return;
  finishing_ = true;
  if (!dismissViewControllerAnimated(true)) finishing_ = false;
}

PhotoPickerSheet::PhotoPickerSheet(std::vector<std::shared_ptr<PHAsset>> selectedAssets)
    : selectedAssets_(std::move(selectedAssets)) {}

bool PhotoPickerSheet::showPhotoLibrary(const std::shared_ptr<UIViewController>& sender) {
  if (!sender) return false;
  auto library = std::make_shared<PhotoLibraryController>(PhotoPickerConfiguration::shared(), selectedAssets_, block_);
  if (!sender->presentViewController(library, true)) return false;
  library_ = library;
  return true;
}
