/*
 * Drives two screens that show specs as a vertical list of cards, one browsed by category and one
 * filled by typing a search. A shared base builds the collection view and answers its questions
 * from shownSpecs(), so a screen changes its list by changing what lies behind that call and then
 * reloading. A tap is turned into a spec by the screen itself and handed to openCamera(), which
 * pushes the camera. The category screen picks its specs by the bar's current index, while the
 * search screen replaces its results on each edit and keeps the layout that follows from closing
 * the keyboard.
 */
#include "app/screens/KVRProductListViewController.h"

#include "app/foundation/AppColors.h"
#include "app/screens/KVRHomeListCell.h"
#include "app/screens/KVRRoutes.h"
#include "app/screens/KVRStyle.h"
#include "platform/foundation/NSString.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

namespace {
const char* const kCellId = "KVRHomeListCell";
// Set while a search lays out its new results (main thread only).
bool gLayingOutResults = false;
}  // namespace

// ---- the shared list

void KVRSpecListScreen::buildList() {
  // Adds the list to the view but gives it no position: the caller must constrain collectionView_
  // right afterwards, as both screens do.
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionVertical);
  layout->setMinimumLineSpacing(12);
  layout->setMinimumInteritemSpacing(12);
  layout->setSectionHeadersPinToVisibleBounds(true);
  // A lone card on a line stands in the middle (12 a side), as flow layouts centre it.
  layout->setSectionInset({0, 12, 0, 12});
  collectionView_ = std::make_shared<UICollectionView>(CGRectZero, layout);
  collectionView_->setContentInset({6, 0, 6, 0});
  // With a top inset of 6 the resting position is -6, not 0; starting at 0 would hide the gap
  // above the first card.
  collectionView_->setContentOffset({0, -6});
  collectionView_->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  collectionView_->setBackgroundColor(UIColor::clearColor());
  collectionView_->setShowsVerticalScrollIndicator(false);
  collectionView_->setShowsHorizontalScrollIndicator(false);
  collectionView_->registerClass<KVRHomeListCell>(kCellId);
  collectionView_->setDataSource(self<KVRSpecListScreen>());
  collectionView_->setDelegate(self<KVRSpecListScreen>());
  view()->addSubview(collectionView_);
}

NSInteger KVRSpecListScreen::collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) {
  // The count and the cells both come from shownSpecs(), so any change to its source needs a
  // reloadData(); a cell asked for by a stale index would make at() below throw.
  return NSInteger(shownSpecs().size());
}

std::shared_ptr<UICollectionViewCell> KVRSpecListScreen::collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                                            NSIndexPath ip) {
  auto cell = cv->dequeueReusableCell<KVRHomeListCell>(kCellId, ip);
  cell->fill(shownSpecs().at(size_t(ip.item)));
  return cell;
}

std::optional<CGSize> KVRSpecListScreen::collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath) {
  // The 24 is the section's 12 on the left and 12 on the right: a 390-wide screen gives a 366-wide
  // card, which leaves no room for a second one on the line.
  return CGSize{Veloxa::w() - 24, 60};
}

void KVRSpecListScreen::openCamera(const std::shared_ptr<VantorProduct>& spec) {
  // Sliding in, a card tap is the second tap of the one that opened the list.
  if (!isShown()) return;
  feedBackGenertor()->impactOccurred();
  KVRRoutes::pushCamera(navigationController(), spec);
}

// ---- the spec list

void KVRProductListViewController::viewDidLoad() {
  KVRSpecListScreen::viewDidLoad();
  fakeNav()->titleLabel()->setText("规格");
  productTypeNames_ = VantorProduct::getAllProductsName();
  productMap_ = VantorProduct::getAllProductsMap();

  searchBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
  if (auto image = UIImage::imageNamed("搜索"))
    searchBtn_->setImage(image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate), UIControlStateNormal);
  // The tint colours the icon only because the image is set as a template; in its original mode it
  // would keep its own colours.
  searchBtn_->setTintColor(AppColors::appDarkTextColor());
  searchBtn_->addTarget(self<KVRProductListViewController>(), &KVRProductListViewController::searchActionWithSender, UIControlEventTouchUpInside);
  fakeNav()->addSubview(searchBtn_);
  mas_makeConstraints(searchBtn_, [&](MASConstraintMaker& make) {
    make.right().equalTo(fakeNav()).offset(-10);
    make.bottom().equalTo(fakeNav());
    make.size().equalTo(CGSizeMake(44, 44));
  });
  // Only the icon is held to 20 × 20; the button around it stays 44 × 44, so the touch area is
  // larger than the picture.
  mas_makeConstraints(searchBtn_->imageView(),
                      [&](MASConstraintMaker& make) { make.size().equalTo(CGSizeMake(20, 20)); });

  // The index this bar reports is used directly as a position in productTypeNames_, so both must
  // hold the names in the same order.
  segment_ = KVRCategoryBar_make(VantorProduct::getAllProductsName());
  view()->addSubview(segment_);
  mas_makeConstraints(segment_, [&](MASConstraintMaker& make) {
    make.leading().trailing().equalTo(view());
    make.height().equalTo(40);
    make.top().equalTo(view()).offset(Veloxa::statusWithNavBarHeight());
  });

  // The bar has to be in the view first, since the list's top is tied to its bottom edge.
  buildList();
  mas_makeConstraints(collectionView_, [&](MASConstraintMaker& make) {
    make.leading().trailing().bottom().equalTo(view()).offset(0);
    make.top().equalTo(mas_bottom(segment_));
  });

  // The bar belongs to this screen and keeps the closure, so a strong capture would be a cycle
  // that keeps both alive.
  segment_->setValueChange([weak = weakSelf<KVRProductListViewController>()](NSInteger index) {
    auto self = weak.lock();
    if (!self) return;
    self->feedBackGenertor()->impactOccurred();
    // Set before the reload, which reads shownSpecs() through this index.
    self->currentIndex_ = index;
    self->collectionView_->reloadData();
  });
  // Comes last because the handler uses collectionView_ without a check, so the list must exist
  // before a selection can be reported.
  segment_->selectIndex(currentIndex_, true);
}

const VantorProduct::Products& KVRProductListViewController::shownSpecs() const {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  // It serves for unloaded data, an index out of range (5 with five names) and a name with no
  // entry in the map.
  static const VantorProduct::Products kNone;
  if (!productTypeNames_ || !productMap_ || currentIndex_ < 0 ||
      currentIndex_ >= NSInteger(productTypeNames_->size()))
    return kNone;
  auto it = productMap_->find((*productTypeNames_)[size_t(currentIndex_)]);
  return it == productMap_->end() ? kNone : it->second;
}

void KVRProductListViewController::searchActionWithSender(UIButton*) {
  if (auto nav = navigationController()) nav->pushViewController(std::make_shared<KVRProductSearchViewController>(), true);
}

void KVRProductListViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) {
  const auto& specs = shownSpecs();
  // The cast also covers a negative item: it becomes a huge number and fails the comparison.
  if (size_t(ip.item) < specs.size()) openCamera(specs[size_t(ip.item)]);
}

// ---- the search screen

void KVRProductSearchViewController::viewDidLoad() {
  KVRSpecListScreen::viewDidLoad();
  searchText_ = std::make_shared<UITextField>();
  searchText_->setBorderStyle(UITextBorderStyleRoundedRect);
  searchText_->setPlaceholder("搜索您需要的证件照规格");
  searchText_->setTextColor(AppColors::appDarkTextColor());
  searchText_->setFont(UIFont::systemFontOfSize(14));
  searchText_->setReturnKeyType(UIReturnKeySearch);
  searchText_->setDelegate(self<KVRProductSearchViewController>());
  fakeNav()->addSubview(searchText_);
  mas_makeConstraints(searchText_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(fakeNav()).offset(60);
    make.trailing().equalTo(fakeNav()).offset(-20);
    make.height().equalTo(32);
    make.bottom().equalTo(fakeNav()).offset(-6);
  });

  buildList();
  mas_makeConstraints(collectionView_, [&](MASConstraintMaker& make) {
    make.leading().trailing().equalTo(view());
    make.top().equalTo(view()).offset(Veloxa::statusWithNavBarHeight());
    make.bottom().equalTo(view()).offset(-Veloxa::safeBottomHeight());
  });
}

void KVRProductSearchViewController::viewDidAppear(bool animated) {
  KVRSpecListScreen::viewDidAppear(animated);
  // Done here rather than on load, as a field can take the keyboard only once it is in a window;
  // it happens again on each return to this screen.
  searchText_->becomeFirstResponder();
}

bool KVRProductSearchViewController::textFieldShouldChangeCharactersInRange(UITextField* field, NSRange range,
                                                                         const std::string& text) {
  // The field asks before it applies the edit, so its text is still the old one and the new text
  // is worked out here. The range counts UTF-16 units, not bytes: "照" typed after "一寸" comes as
  // location 2, length 0, and gives "一寸照".
  std::u16string units = NSString_utf16(field->text());
  // Clamping the start first keeps the subtraction below from wrapping: location 5, length 3 on
  // two units becomes 2 and 0, a plain append.
  const size_t at = std::min<size_t>(range.location, units.size());
  const size_t len = std::min<size_t>(range.length, units.size() - at);
  units.replace(at, len, NSString_utf16(text));
  searchProducts(NSString_fromUTF16(units));
  // Lets the field make the same edit itself; the text built above serves only the search.
  return true;
}

bool KVRProductSearchViewController::textFieldShouldReturn(UITextField* field) {
  searchProducts(field->text());
  return true;
}

void KVRProductSearchViewController::scrollViewDidScroll(UIScrollView*) {
  // Scroll callbacks also come from moves the code causes, so the flag tells those apart from the
  // user's finger.
  if (gLayingOutResults) return;
  if (searchText_) searchText_->resignFirstResponder();
}

void KVRProductSearchViewController::searchProducts(const std::optional<std::string>& word) {
  // No text at all empties the list without a search, whereas an empty string is still passed on
  // as a word.
  dataSource_ = word ? VantorProduct::getProductsWithSearchWord(*word) : VantorProduct::Products{};
  collectionView_->reloadData();
  // Fewer results move a scrolled list back over them; that move is not the
  // user scrolling and must not close the keyboard under the next key.
  const bool was = gLayingOutResults;
  // Must stay set until the layout below has finished, because the scroll callback arrives during
  // it. The former value is put back rather than false, so a nested search would not clear the
  // flag for the outer one.
  gLayingOutResults = true;
  collectionView_->numberOfItemsInSection(0);  // lays the new results out now
  gLayingOutResults = was;
}

void KVRProductSearchViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) {
  if (size_t(ip.item) >= dataSource_.size()) return;
  // Runs before openCamera(), so the keyboard closes even when that call ignores the tap.
  searchText_->resignFirstResponder();
  openCamera(dataSource_[size_t(ip.item)]);
}
