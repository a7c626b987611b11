// A scrolling grid of reusable cells placed by a layout.
//
//   auto layout = std::make_shared<UICollectionViewFlowLayout>();
//   layout->setItemSize({160, 200});
//   layout->setSectionInset({10, 15, 10, 15});
//   auto cv = std::make_shared<UICollectionView>(frame, layout);
//   cv->registerClass<CardCell>("card");
//   cv->setDataSource(screen); cv->setDelegate(screen);   // both held weakly
//   // in cellForItemAtIndexPath:
//   auto cell = cv->dequeueReusableCell<CardCell>("card", indexPath);
//
// Cells are made on demand for what the bounds show; those scrolled out go
// to a pool per reuse identifier and come back through prepareForReuse.
// A finger on an item highlights its cell at once (unless the delegate says
// no); the highlight ends when the finger lifts or a scroll takes the touch.
// A tap on an item selects it and calls didSelectItemAtIndexPath.
#pragma once

#include "platform/ui/UIScrollView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Field order matters twice. Brace initialisation takes the section first, so {1, 4} is item 4 of
// section 1, and the comparison below goes by section before item.
struct NSIndexPath {
  NSInteger section = 0;
  NSInteger item = 0;
  NSInteger row() const { return item; }
  // The arguments run item first, the reverse of the fields: indexPathForItem(4, 1) gives {1, 4}.
  // Both parameters are NSInteger, so a swapped call still compiles.
  static NSIndexPath indexPathForItem(NSInteger item, NSInteger section) { return {section, item}; }
  static NSIndexPath indexPathForRow(NSInteger row, NSInteger section) { return {section, row}; }
  // Compares section, then item, so {0, 9} sorts before {1, 0}. This order is what lets a path sit
  // in the selected_ set and inside Key; moving the fields would change how both are sorted.
  auto operator<=>(const NSIndexPath&) const = default;
};

// Kinds are plain strings compared by their text, so a custom layout can add its own. Being
// inline, each constant is one shared object however many sources include the header.
inline const std::string UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline const std::string UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

class UICollectionView;

class UICollectionReusableView : public UIView {
 public:
  explicit UICollectionReusableView(CGRect frame = CGRectZero) : UIView(frame) {}
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called when the view comes back out of the pool.
  virtual void prepareForReuse() {}

 private:
  friend class UICollectionView;
  // There is no setter, so a subclass or a data source can read the identifier but not change it;
  // the friend declaration gives the collection view write access.
  std::string reuseIdentifier_;
};

class UICollectionViewCell : public UICollectionReusableView {
 public:
  explicit UICollectionViewCell(CGRect frame = CGRectZero);
  // Returns the reference as const: callers can add subviews to the content view but can't swap it
  // for another.
  const UIView::Ref& contentView() const { return contentView_; }
  bool isSelected() const { return selected_; }
  // The base version records the flag and draws nothing. selected_ is private, so an override that
  // changes the look must also call this one, or isSelected() keeps its old answer.
  virtual void setSelected(bool s) { selected_ = s; }
  bool isHighlighted() const { return highlighted_; }
  // As with setSelected, an override has to call the base for isHighlighted() to stay right.
  virtual void setHighlighted(bool h) { highlighted_ = h; }
  void layoutSubviews() override;

 private:
  UIView::Ref contentView_;
  bool selected_ = false, highlighted_ = false;
};

enum UICollectionElementCategory {
  UICollectionElementCategoryCell,
  UICollectionElementCategorySupplementaryView,
};

// A plain value that describes an element and holds no view. The defaults describe a cell at {0,
// 0}, so an entry for a header or footer has to set both the category and the kind.
struct UICollectionViewLayoutAttributes {
  NSIndexPath indexPath;
  UICollectionElementCategory representedElementCategory = UICollectionElementCategoryCell;
  std::string representedElementKind;  // for supplementary views
  CGRect frame = CGRectZero;
  NSInteger zIndex = 0;
};

// A layout does its work in prepareLayout, which may change its state, and then answers const
// queries. One that can work out its answers directly may leave prepareLayout as the empty
// default.
class UICollectionViewLayout {
 public:
  virtual ~UICollectionViewLayout() = default;
  UICollectionView* collectionView() const { return collectionView_; }
  virtual void prepareLayout() {}
  virtual CGSize collectionViewContentSize() const = 0;
  virtual std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const = 0;
  // The optional lets a layout answer that it has no such item, which a default attributes value
  // couldn't say, since that names the real path {0, 0}.
  virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(NSIndexPath ip) const = 0;
  // Whether a bounds change (a scroll) needs prepareLayout again.
  virtual bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const;
  void invalidateLayout();

 private:
  friend class UICollectionView;
  // Null until the collection view, a friend, sets it, so layout code that can run before then has
  // to check. It is a raw pointer because the view already owns the layout through a shared_ptr;
  // owning it back would keep both alive for good.
  UICollectionView* collectionView_ = nullptr;
};

enum UICollectionViewScrollDirection {
  UICollectionViewScrollDirectionVertical,
  UICollectionViewScrollDirectionHorizontal,
};

// Lines of items across the scrolling direction. A line that is not a
// section's last spreads its spare room evenly between its items; the last
// line keeps the minimum spacing from the leading inset. A line of one item
// centres it, as UIKit's does. An item thinner than its line sits in the
// middle of the line's thickness.
class UICollectionViewFlowLayout : public UICollectionViewLayout {
 public:
  UICollectionViewScrollDirection scrollDirection() const { return direction_; }
  // As in the setters below, the new value is stored before invalidateLayout runs, so anything
  // that call sets off already sees it. Setting an equal value invalidates too, as nothing is
  // compared.
  void setScrollDirection(UICollectionViewScrollDirection d) { direction_ = d; invalidateLayout(); }
  // The layout-wide size. A size the delegate gives for one item doesn't show up here.
  CGSize itemSize() const { return itemSize_; }
  void setItemSize(CGSize s) { itemSize_ = s; invalidateLayout(); }
  CGFloat minimumLineSpacing() const { return lineSpacing_; }
  void setMinimumLineSpacing(CGFloat s) { lineSpacing_ = s; invalidateLayout(); }
  CGFloat minimumInteritemSpacing() const { return interitemSpacing_; }
  // A minimum, not the final gap. With items 160 wide, insets of 15 on both sides and a view 375
  // wide, 345 is left: two items use 320 and leave 25, above the minimum of 10, while three would
  // need 480. By the rule above, a full line then gets a gap of 25 and the section's last line
  // keeps 10.
  void setMinimumInteritemSpacing(CGFloat s) { interitemSpacing_ = s; invalidateLayout(); }
  UIEdgeInsets sectionInset() const { return sectionInset_; }
  void setSectionInset(UIEdgeInsets in) { sectionInset_ = in; invalidateLayout(); }
  CGSize headerReferenceSize() const { return headerSize_; }
  void setHeaderReferenceSize(CGSize s) { headerSize_ = s; invalidateLayout(); }
  CGSize footerReferenceSize() const { return footerSize_; }
  void setFooterReferenceSize(CGSize s) { footerSize_ = s; invalidateLayout(); }
  // Headers stay at the top of the bounds while their section shows.
  bool sectionHeadersPinToVisibleBounds() const { return pinHeaders_; }
  void setSectionHeadersPinToVisibleBounds(bool p) { pinHeaders_ = p; invalidateLayout(); }

  void prepareLayout() override;
  // Reads the stored result and computes nothing, so it is zero before the first prepareLayout.
  CGSize collectionViewContentSize() const override { return contentSize_; }
  std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const override;
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(NSIndexPath ip) const override;
  bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const override;

 private:
  UICollectionViewScrollDirection direction_ = UICollectionViewScrollDirectionVertical;
  CGSize itemSize_{50, 50};
  CGFloat lineSpacing_ = 10, interitemSpacing_ = 10;
  UIEdgeInsets sectionInset_{};
  CGSize headerSize_ = CGSizeZero, footerSize_ = CGSizeZero;
  bool pinHeaders_ = false;

  // From here down are results, not settings. The const queries can't fill them, so they depend on
  // an earlier prepareLayout, and the setters above don't write them directly.
  CGSize contentSize_ = CGSizeZero;
  std::vector<std::vector<UICollectionViewLayoutAttributes>> items_;  // per section
  std::vector<UICollectionViewLayoutAttributes> supplementary_;
  std::vector<CGRect> sectionRects_;  // header to footer, for pinning
};

class UICollectionViewDataSource {
 public:
  virtual ~UICollectionViewDataSource() = default;
  // A source with one section can leave this alone and supply just the item count and the cells.
  virtual NSInteger numberOfSectionsInCollectionView(UICollectionView*) { return 1; }
  virtual NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger section) = 0;
  virtual std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView*,
                                                                                     NSIndexPath ip) = 0;
  virtual std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
      UICollectionView*, const std::string& /*kind*/, NSIndexPath) {
    // Null by default, so a source whose layout has headers or footers needs to override this.
    return nullptr;
  }
};

// The delegate; the flow layout also asks it for per-section metrics
// (an empty answer keeps the layout's own value).
class UICollectionViewDelegateFlowLayout : public UIScrollViewDelegate {
 public:
  virtual void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath) {}
  virtual void collectionViewDidDeselectItemAtIndexPath(UICollectionView*, NSIndexPath) {}
  // The two questions default to true and the notifications do nothing, so a delegate that
  // overrides none of them leaves selection and highlighting allowed.
  virtual bool collectionViewShouldSelectItemAtIndexPath(UICollectionView*, NSIndexPath) { return true; }
  virtual bool collectionViewShouldHighlightItemAtIndexPath(UICollectionView*, NSIndexPath) { return true; }
  virtual void collectionViewDidHighlightItemAtIndexPath(UICollectionView*, NSIndexPath) {}
  virtual void collectionViewDidUnhighlightItemAtIndexPath(UICollectionView*, NSIndexPath) {}
  // Empty and zero are different answers. An override that returns {} gives an empty optional,
  // which means no opinion; to ask for a zero size it must return CGSizeZero. The same holds for
  // the metrics below, where a spacing of 0 is a real answer.
  virtual std::optional<CGSize> collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath) { return {}; }
  virtual std::optional<UIEdgeInsets> collectionViewInsetForSectionAtIndex(UICollectionView*, NSInteger) { return {}; }
  virtual std::optional<CGFloat> collectionViewMinimumLineSpacingForSectionAtIndex(UICollectionView*, NSInteger) {
    return {};
  }
  virtual std::optional<CGFloat> collectionViewMinimumInteritemSpacingForSectionAtIndex(UICollectionView*, NSInteger) {
    return {};
  }
  virtual std::optional<CGSize> collectionViewReferenceSizeForHeaderInSection(UICollectionView*, NSInteger) {
    return {};
  }
  virtual std::optional<CGSize> collectionViewReferenceSizeForFooterInSection(UICollectionView*, NSInteger) {
    return {};
  }
};
using UICollectionViewDelegate = UICollectionViewDelegateFlowLayout;

// Bit flags, one group per axis: the low three bits place the item vertically, the next three
// horizontally. Top with Left is 1 | 8 = 9, and centring both ways is 2 | 16 = 18. Or-ing them
// yields a plain integer, which is why the scrolling methods take unsigned and not this type.
enum UICollectionViewScrollPosition : unsigned {
  UICollectionViewScrollPositionNone = 0,
  UICollectionViewScrollPositionTop = 1 << 0,
  UICollectionViewScrollPositionCenteredVertically = 1 << 1,
  UICollectionViewScrollPositionBottom = 1 << 2,
  UICollectionViewScrollPositionLeft = 1 << 3,
  UICollectionViewScrollPositionCenteredHorizontally = 1 << 4,
  UICollectionViewScrollPositionRight = 1 << 5,
};

class UICollectionView : public UIScrollView {
 public:
  UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout);
  ~UICollectionView() override;

  // Returns a reference to the member, so it follows a later setCollectionViewLayout. Copy the
  // shared_ptr to keep hold of the old layout.
  const std::shared_ptr<UICollectionViewLayout>& collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout);
  // Null when no source was set or it has since been destroyed. The returned pointer keeps the
  // source alive while the caller holds it.
  std::shared_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<UICollectionViewDataSource>& d);
  std::shared_ptr<UICollectionViewDelegateFlowLayout> collectionDelegate() const { return delegate_.lock(); }
  // The caller must keep the delegate alive: one made inside the call and stored nowhere else is
  // gone when the statement ends.
  void setDelegate(const std::shared_ptr<UICollectionViewDelegateFlowLayout>& d);

  using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>(CGRect)>;
  using SupplementaryFactory = std::function<std::shared_ptr<UICollectionReusableView>(CGRect)>;
  void registerCellFactory(CellFactory make, const std::string& reuseIdentifier);
  void registerSupplementaryFactory(SupplementaryFactory make, const std::string& kind,
                                    const std::string& reuseIdentifier);
  template <class T>
  void registerClass(const std::string& reuseIdentifier) {
    // Registering makes no cell; the lambda makes one each time it is called. T needs a
    // constructor taking a CGRect and must derive from UICollectionViewCell, or the conversion to
    // CellFactory doesn't compile.
    registerCellFactory([](CGRect f) { return std::make_shared<T>(f); }, reuseIdentifier);
  }
  template <class T>
  void registerClassForSupplementaryViewOfKind(const std::string& kind, const std::string& reuseIdentifier) {
    registerSupplementaryFactory([](CGRect f) { return std::make_shared<T>(f); }, kind, reuseIdentifier);
  }
  // A pooled cell (after prepareForReuse) or a new one; nil for an
  // identifier never registered.
  std::shared_ptr<UICollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                             NSIndexPath ip);
  template <class T>
  std::shared_ptr<T> dequeueReusableCell(const std::string& reuseIdentifier, NSIndexPath ip) {
    // Null here has two causes: the identifier gave no cell, or the cell it gave isn't a T. A cell
    // registered as one class and asked for as an unrelated one therefore comes back null, so
    // check before use.
    return std::dynamic_pointer_cast<T>(dequeueReusableCellWithReuseIdentifier(reuseIdentifier, ip));
  }
  std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryViewOfKind(
      const std::string& kind, const std::string& reuseIdentifier, NSIndexPath ip);

  void reloadData();
  void reloadSections(const std::vector<NSInteger>& sections);
  void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);

  NSInteger numberOfSections();
  NSInteger numberOfItemsInSection(NSInteger section);
  // Only cells on screen.
  std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(NSIndexPath ip);
  std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell* cell);
  std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells();
  std::vector<NSIndexPath> indexPathsForVisibleItems();
  // In the collection view's own (content) coordinates.
  std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint p);
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(NSIndexPath ip);

  void scrollToItemAtIndexPath(NSIndexPath ip, unsigned scrollPosition, bool animated);
  bool allowsSelection() const { return allowsSelection_; }
  // Changes just the flag. Items already in selected_ stay there when selection is turned off.
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  // The path is optional because a default NSIndexPath is {0, 0}, a real item, and so can't stand
  // for no item.
  void selectItemAtIndexPath(std::optional<NSIndexPath> ip, bool animated, unsigned scrollPosition);
  void deselectItemAtIndexPath(NSIndexPath ip, bool animated);
  // Returned by value, so a caller can deselect items while looping over the result.
  std::vector<NSIndexPath> indexPathsForSelectedItems() const;
  // Prefetching isn't offered: this answers false even after setPrefetchingEnabled(true), which
  // drops its argument.
  bool isPrefetchingEnabled() const { return false; }
  void setPrefetchingEnabled(bool) {}

  void layoutSubviews() override;
  void setFrame(CGRect frame) override;

 protected:
  void contentOffsetDidChange() override;

 public:
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

 private:
  void unhighlight();
  // Remembers one item at most, by path and not by cell, since a cell can be reused for another
  // item.
  std::optional<NSIndexPath> highlighted_;
  // Identifies an element on screen. The path alone isn't enough: an item, a header and a footer
  // could all carry {2, 0}. The category sets the item apart, and the kind tells the header from
  // the footer.
  struct Key {
    UICollectionElementCategory category;
    std::string kind;
    NSIndexPath ip;
    // Sorts by category, kind, then path, so walking visible_ gives cells first, in section and
    // item order. Footers come before headers, as their kind strings first differ at F and H.
    auto operator<=>(const Key&) const = default;
  };
  void ensureLayout();
  void tile();
  void recycle(const UIView::Ref& view, const std::string& poolKey);
  void handleTap(CGPoint p);
  void recycleAll();

  // Shared, so a layout can outlive this view while its collectionView_ is a raw pointer. That
  // pointer has to be reset when the view goes away or changes layout, or it dangles.
  std::shared_ptr<UICollectionViewLayout> layout_;
  // Weak because a screen often owns the collection view and is also its source and delegate;
  // strong pointers would form a cycle.
  std::weak_ptr<UICollectionViewDataSource> dataSource_;
  std::weak_ptr<UICollectionViewDelegateFlowLayout> delegate_;
  std::map<std::string, CellFactory> cellFactories_;
  // For example "UICollectionElementKindSectionHeader/title". With the kind in the key, a header
  // and a footer can use the same identifier for different classes.
  std::map<std::string, SupplementaryFactory> supplementaryFactories_;  // by kind + "/" + id
  // Holds strong references, so pooled views stay alive without a superview. Cells are stored as
  // the base class and need a downcast on the way out.
  std::map<std::string, std::vector<std::shared_ptr<UICollectionReusableView>>> pool_;
  std::map<Key, std::shared_ptr<UICollectionReusableView>> visible_;
  std::vector<NSInteger> counts_;
  // Flags of their own, because an empty counts_ is also the true answer for a source with no
  // sections and can't double as a sign that nothing was asked yet.
  bool countsValid_ = false, layoutValid_ = false;
  bool allowsSelection_ = true;
  // Kept by path and apart from the cells, so a selection can outlast the cell that showed it. A
  // path names a position, not data: if the source's items shift, {0, 3} stands for a different
  // item.
  std::set<NSIndexPath> selected_;
  bool tiling_ = false;

  // Friendship isn't inherited, so the flow layout needs its own line below although it derives
  // from this class. Other layout subclasses have just the public methods.
  friend class UICollectionViewLayout;
  friend class UICollectionViewFlowLayout;
};
