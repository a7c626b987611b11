// The spec list ("规格"): the catalogue's categories in a title bar and the
// chosen category's specs below; the search button opens the search screen.
// A spec opens the camera with it.
//
//   auto list = std::make_shared<KVRProductListViewController>();
//   list->setCurrentIndex(2);                                  // before the view loads
//   nav->pushViewController(list, true);
#pragma once
#include "app/foundation/VantorProduct.h"
#include "app/screens/KVRBaseViewController.h"
#include "platform/services/SegmentedTitleBar.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UITextField.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The list layout both screens share: one card per row, (screen width − 24) × 60.
class KVRSpecListScreen : public KVRBaseViewController,
                          public UICollectionViewDataSource,
                          public UICollectionViewDelegateFlowLayout {
 public:
  const std::shared_ptr<UICollectionView>& collectionView() const { return collectionView_; }

  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                             NSIndexPath ip) override;
  std::optional<CGSize> collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath) override;

 protected:
  virtual const VantorProduct::Products& shownSpecs() const = 0;
  void buildList();
  // Impact, then the camera screen with the spec.
  void openCamera(const std::shared_ptr<VantorProduct>& spec);
  std::shared_ptr<UICollectionView> collectionView_;
};

class KVRProductListViewController : public KVRSpecListScreen {
 public:
  void viewDidLoad() override;

  NSInteger currentIndex() const { return currentIndex_; }
  void setCurrentIndex(NSInteger i) { currentIndex_ = i; }
  const std::shared_ptr<UIButton>& searchBtn() const { return searchBtn_; }
  const std::shared_ptr<SegmentedTitleBar>& segment() const { return segment_; }
  const std::optional<std::vector<std::string>>& productTypeNames() const { return productTypeNames_; }

  void searchActionWithSender(UIButton*);
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;

 protected:
  const VantorProduct::Products& shownSpecs() const override;

 private:
  std::shared_ptr<UIButton> searchBtn_;
  std::shared_ptr<SegmentedTitleBar> segment_;
  NSInteger currentIndex_ = 0;
  std::optional<std::vector<std::string>> productTypeNames_;
  std::optional<std::map<std::string, VantorProduct::Products>> productMap_;
};

// Searches the whole catalogue by spec name on every edit of its field.
class KVRProductSearchViewController : public KVRSpecListScreen, public UITextFieldDelegate {
 public:
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  const std::shared_ptr<UITextField>& searchText() const { return searchText_; }
  const VantorProduct::Products& dataSource() const { return dataSource_; }

  bool textFieldShouldChangeCharactersInRange(UITextField* field, NSRange range, const std::string& text) override;
  bool textFieldShouldReturn(UITextField* field) override;
  void scrollViewDidScroll(UIScrollView*) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  // Nothing: no text object (an empty word matches nothing too).
  void searchProducts(const std::optional<std::string>& word);

 protected:
  const VantorProduct::Products& shownSpecs() const override { return dataSource_; }

 private:
  std::shared_ptr<UITextField> searchText_;
  VantorProduct::Products dataSource_;
};
