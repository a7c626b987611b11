// The photo-picker sheet: the user's pictures in a grid, newest first,
// presented over a screen; the chosen photos come back with their assets.
//
//   auto& config = PhotoPickerConfiguration::shared();
//   config.maxSelectCount = 1;
//   config.allowSelectVideo = false;  ...                 // the other switches
//   auto& theme = PhotoPickerTheme::shared();
//   theme.navBarColor = yellow; theme.navTitleColor = dark; theme.barItemTextColor = dark;
//   config.theme = theme;
//   auto sheet = std::make_shared<PhotoPickerSheet>();    // no preselected assets
//   sheet->setSelectImageBlock([weak](const auto& images, const auto& assets, bool isOriginal) { ... });
//   sheet->showPhotoLibrary(screen);
//
// The library is PHAsset::fetchImageAssets(); files whose header cannot be
// read, or that hold no PNG, JPEG, GIF or BMP, are left out, and thumbnails
// are decoded at the cell's pixel size (never the whole photo) on workers,
// each tile grey until its own comes. With one photo allowed a tap picks it
// at once; with more, taps toggle up to the count and "完成" delivers them.
// The block runs after the sheet is dismissed; the images are upright and
// at most 1024 pixels on their long side (the full data comes from
// PHImageManager).
// "取消" dismisses and calls nothing. A photo library that is restricted or
// denied shows a message in place of the grid.
//
// Video, animated GIFs, editing, a camera tile, the preview and full-size
// originals are not offered here: their switches are kept so that callers
// can turn them off, and isOriginal is always false. showSelectedIndex puts
// the order number on selected photos when several may be picked.
#pragma once

#include "platform/services/Photos.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <list>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct PhotoPickerTheme {
  UIColor::Ref navBarColor;       // the bar, the selection badges and the done button
  UIColor::Ref navTitleColor;     // the title
  UIColor::Ref barItemTextColor;  // "取消" and "完成"
  PhotoPickerTheme();
  static PhotoPickerTheme& shared();
};

struct PhotoPickerConfiguration {
  int maxSelectCount = 9;  // below 1 counts as 1
  bool allowSelectVideo = true;
  bool allowSelectGif = true;
  bool allowEditImage = true;
  bool allowTakePhotoInLibrary = true;
  bool allowPreviewPhotos = true;
  bool showSelectedIndex = true;
  bool allowSelectOriginal = true;
  PhotoPickerTheme theme;
  static PhotoPickerConfiguration& shared();
};

using PhotoPickerSelectBlock = std::function<void(const std::vector<std::shared_ptr<UIImage>>&,
                                                  const std::vector<std::shared_ptr<PHAsset>>&, bool isOriginal)>;

class PhotoPickerCell : public UICollectionViewCell {
 public:
  explicit PhotoPickerCell(CGRect frame);
  const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<UILabel>& badge() const { return badge_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UILabel> badge_;
};

// The grid screen the sheet presents. It works from a copy of the shared
// configuration taken when it is made.
class PhotoLibraryController : public UIViewController,
                               public UICollectionViewDataSource,
                               public UICollectionViewDelegateFlowLayout {
 public:
  PhotoLibraryController(PhotoPickerConfiguration config, std::vector<std::shared_ptr<PHAsset>> preselected,
                         PhotoPickerSelectBlock block);
  // Readable pictures, newest first.
  const std::vector<std::shared_ptr<PHAsset>>& assets() const { return assets_; }
  const std::vector<std::shared_ptr<PHAsset>>& selectedAssets() const { return selected_; }
  const std::shared_ptr<UICollectionView>& collectionView() const { return grid_; }
  const PhotoPickerConfiguration& configuration() const { return config_; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;

 private:
  void load();
  void finish();
  void cancel();
  void updateDoneButton();
  // The cached thumbnail of a file (nil for one that did not decode); none when not decoded yet.
  std::optional<std::shared_ptr<UIImage>> cachedThumbnail(const std::string& path);
  void cacheThumbnail(const std::string& path, std::shared_ptr<UIImage> img);
  void decodeWantedThumbnails();
  void thumbnailDecoded(const std::string& path, std::shared_ptr<UIImage> img);

  PhotoPickerConfiguration config_;
  std::vector<std::shared_ptr<PHAsset>> preselected_;
  PhotoPickerSelectBlock block_;
  std::vector<std::shared_ptr<PHAsset>> assets_, selected_;
  UIView::Ref bar_, toolbar_;
  std::shared_ptr<UILabel> titleLabel_, messageLabel_;
  std::shared_ptr<UIButton> cancelButton_, doneButton_;
  std::shared_ptr<UICollectionView> grid_;
  // A bounded cache of decoded thumbnails, by file, most recent first.
  std::list<std::pair<std::string, std::shared_ptr<UIImage>>> thumbs_;
  std::map<std::string, decltype(thumbs_)::iterator> thumbIndex_;
  // Files whose cells asked for a thumbnail, oldest first, and those being decoded.
  std::deque<std::string> wanted_;
  std::set<std::string> decoding_;
  bool pumpQueued_ = false;
  bool finishing_ = false;
};

class PhotoPickerSheet {
 public:
  explicit PhotoPickerSheet(std::vector<std::shared_ptr<PHAsset>> selectedAssets = {});
  void setSelectImageBlock(PhotoPickerSelectBlock block) { block_ = std::move(block); }
  // Presents the library from the sender, animated; false when the sender
  // cannot present (nil, already presenting, not on screen).
  bool showPhotoLibrary(const std::shared_ptr<UIViewController>& sender);
  // The last presented library screen.
  std::shared_ptr<PhotoLibraryController> libraryController() const { return library_.lock(); }

 private:
  std::vector<std::shared_ptr<PHAsset>> selectedAssets_;
  PhotoPickerSelectBlock block_;
  std::weak_ptr<PhotoLibraryController> library_;
};

// A picture decoded small: scaled so that it covers `fill` pixels (or fits
// in `fit` pixels when fill is zero), EXIF orientation applied. nullptr when
// the file cannot be decoded.
std::shared_ptr<UIImage> PhotoPicker_decodeScaled(const std::string& path, CGSize fill, CGFloat fit);
