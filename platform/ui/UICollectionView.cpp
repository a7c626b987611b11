/*
 * Shows the part of a sectioned collection that lies in the visible bounds, reusing views as they
 * scroll out. ensureLayout() rereads the counts from the data source and has the layout compute
 * its attributes, each only when its valid flag is down. tile() then compares the attributes
 * inside the bounds with the visible_ map, returns views no longer wanted to the pool and asks the
 * data source for the new ones. Reloads and scrolling only lower flags or request layout, and the
 * work follows in layoutSubviews() or when a query needs it. Selection is stored by index path,
 * apart from the cells, because a cell serves different items over time.
 */
#include "platform/ui/UICollectionView.h"

#include <cstdio>
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIKitPrivate.h"

#include <algorithm>
#include <cmath>

namespace {
// Cells and supplementary views share one pool map. The leading line break separates their keys:
// cell id "a" is pooled under "\ncell\na", a view of kind "header" with the same id under
// "header\na".
const std::string kCellPool = "\ncell\n";
std::string supplementaryKey(const std::string& kind, const std::string& id) { return kind + "\n" + id; }
// The right and bottom edges are outside, so a point on the border of two touching items belongs
// to one of them. With items spanning 0 to 50 and 50 to 100, x = 50 is in the second.
bool contains(CGRect r, CGPoint p) {
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y && p.y < r.origin.y + r.size.height;
}
}  // namespace

// ---- cells ----

UICollectionViewCell::UICollectionViewCell(CGRect frame) : UICollectionReusableView(frame) {
  contentView_ = std::make_shared<UIView>(CGRect{CGPointZero, frame.size});
  addSubview(contentView_);
}

void UICollectionViewCell::layoutSubviews() {
  // The content view is sized before the base class lays out, so that pass already works with the
  // cell's current bounds.
  contentView_->setFrame(bounds());
  UICollectionReusableView::layoutSubviews();
}

// ---- layouts ----

bool UICollectionViewLayout::shouldInvalidateLayoutForBoundsChange(CGRect) const { return false; }

// A layout attached to no view has nothing to invalidate. Only the geometry is marked stale: the
// item counts stay, and prepareLayout() runs at the next ensureLayout().
void UICollectionViewLayout::invalidateLayout() {
  if (!collectionView_) return;
  collectionView_->layoutValid_ = false;
  collectionView_->setNeedsLayout();
}

// Scrolling keeps the stored attributes, even with pinned headers, because
// layoutAttributesForElementsInRect() shifts those from the current offset on each call. A change
// of size is handled by the collection view's setFrame().
bool UICollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(CGRect) const { return false; }

// Computes all frames in one walk over the sections, with pos as the running position along the
// scroll direction. "Along" is y when scrolling vertically and x otherwise, "across" is the other
// axis, and rect() turns the pair back into real coordinates. ensureLayout() raises both valid
// flags before calling this, so the count queries below return at once and do not start another
// layout.
void UICollectionViewFlowLayout::prepareLayout() {
  items_.clear();
  supplementary_.clear();
  sectionRects_.clear();
  contentSize_ = CGSizeZero;
  UICollectionView* cv = collectionView();
  if (!cv) return;
  auto d = cv->collectionDelegate();
  const bool vertical = direction_ == UICollectionViewScrollDirectionVertical;
  const UIEdgeInsets adj = cv->adjustedContentInset();
  const CGSize b = cv->bounds().size;
  // The width or height left after the adjusted insets, held at zero when the insets are larger
  // than the view.
  const CGFloat across = std::max(0.0, vertical ? b.width - adj.left - adj.right : b.height - adj.top - adj.bottom);
  // Rects from (along, across) coordinates.
  auto rect = [&](CGFloat along, CGFloat acrossPos, CGFloat alongSize, CGFloat acrossSize) -> CGRect {
    return vertical ? CGRect{{acrossPos, along}, {acrossSize, alongSize}} : CGRect{{along, acrossPos}, {alongSize, acrossSize}};
  };
  CGFloat pos = 0;
  const NSInteger sections = cv->numberOfSections();
  for (NSInteger s = 0; s < sections; ++s) {
    const CGFloat sectionStart = pos;
    // The delegate is asked per section, and an empty answer falls back to the layout's own
    // property. The spacings and the header, footer and item sizes follow the same rule.
    const UIEdgeInsets in = d ? d->collectionViewInsetForSectionAtIndex(cv, s).value_or(sectionInset_) : sectionInset_;
    const CGFloat lineSp = d ? d->collectionViewMinimumLineSpacingForSectionAtIndex(cv, s).value_or(lineSpacing_) : lineSpacing_;
    const CGFloat itemSp =
        d ? d->collectionViewMinimumInteritemSpacingForSectionAtIndex(cv, s).value_or(interitemSpacing_) : interitemSpacing_;
    const CGSize header = d ? d->collectionViewReferenceSizeForHeaderInSection(cv, s).value_or(headerSize_) : headerSize_;
    const CGSize footer = d ? d->collectionViewReferenceSizeForFooterInSection(cv, s).value_or(footerSize_) : footerSize_;
    // Only the size along the scroll direction is used, and zero or less means no view. Across,
    // headers and footers take the full extent and ignore the section insets.
    const CGFloat headerAlong = vertical ? header.height : header.width;
    const CGFloat footerAlong = vertical ? footer.height : footer.width;
    if (headerAlong > 0) {
      UICollectionViewLayoutAttributes a;
      a.indexPath = {s, 0};
      a.representedElementCategory = UICollectionElementCategorySupplementaryView;
      a.representedElementKind = UICollectionElementKindSectionHeader;
      a.frame = rect(pos, 0, headerAlong, across);
      // A positive index makes tile() bring the header to the front, so the cells pass beneath it
      // while it is pinned.
      a.zIndex = pinHeaders_ ? 10 : 0;
      supplementary_.push_back(a);
      pos += headerAlong;
    }
    std::vector<UICollectionViewLayoutAttributes> section;
    const NSInteger n = cv->numberOfItemsInSection(s);
    // An empty section skips its insets too, so only its header and footer take up space.
    if (n > 0) {
      const CGFloat lead = vertical ? in.top : in.left, trail = vertical ? in.bottom : in.right;
      const CGFloat lo = vertical ? in.left : in.top, hi = vertical ? in.right : in.bottom;
      const CGFloat avail = across - lo - hi;
      std::vector<CGSize> sizes(static_cast<size_t>(n));
      for (NSInteger i = 0; i < n; ++i) {
        CGSize sz = d ? d->collectionViewSizeForItemAtIndexPath(cv, {s, i}).value_or(itemSize_) : itemSize_;
        sizes[size_t(i)] = {std::max(0.0, sz.width), std::max(0.0, sz.height)};
      }
      auto alongOf = [&](CGSize z) { return vertical ? z.height : z.width; };
      auto acrossOf = [&](CGSize z) { return vertical ? z.width : z.height; };
      pos += lead;
      NSInteger i = 0;
      bool firstLine = true;
      while (i < n) {
        NSInteger j = i;
        CGFloat used = 0, thick = 0;
        while (j < n) {
          const CGFloat w = acrossOf(sizes[size_t(j)]);
          // The first item of a line is accepted whatever its size, so an oversized item gets a
          // line of its own and the outer loop advances. The small tolerance keeps rounding from
          // breaking a line that fits exactly: in 320, three items of 100 with spacing 10 use 320
          // and stay together.
          if (j > i && used + itemSp + w > avail + 1e-9) break;
          used += (j > i ? itemSp : 0) + w;
          thick = std::max(thick, alongOf(sizes[size_t(j)]));
          ++j;
        }
        if (!firstLine) pos += lineSp;
        firstLine = false;
        const NSInteger count = j - i;
        CGFloat gap = itemSp;
        // A line followed by another is spread to both edges, and the last line keeps the minimum
        // spacing. Three items of 90 in 320 leave 50, so the gap is 25. On a last line with two
        // such items and spacing 10, the second starts 100 after the first.
        if (j < n && count > 1) {
          CGFloat sum = 0;
          for (NSInteger k = i; k < j; ++k) sum += acrossOf(sizes[size_t(k)]);
          gap = (avail - sum) / CGFloat(count - 1);
        }
        // A lone item centres across its line, as UIKit's flow layout does.
        CGFloat x = count == 1 ? lo + std::max(0.0, avail - acrossOf(sizes[size_t(i)])) / 2 : lo;
        for (NSInteger k = i; k < j; ++k) {
          const CGSize z = sizes[size_t(k)];
          UICollectionViewLayoutAttributes a;
          a.indexPath = {s, k};
          // Items thinner than their line are centred along the scroll direction: a 40 high item
          // in a 60 high line starts 10 lower.
          a.frame = rect(pos + (thick - alongOf(z)) / 2, x, alongOf(z), acrossOf(z));
          section.push_back(a);
          x += acrossOf(z) + gap;
        }
        pos += thick;
        i = j;
      }
      pos += trail;
    }
    // Pushed for empty sections as well, so that the position in items_ stays equal to the section
    // number.
    items_.push_back(std::move(section));
    if (footerAlong > 0) {
      UICollectionViewLayoutAttributes a;
      a.indexPath = {s, 0};
      a.representedElementCategory = UICollectionElementCategorySupplementaryView;
      a.representedElementKind = UICollectionElementKindSectionFooter;
      a.frame = rect(pos, 0, footerAlong, across);
      supplementary_.push_back(a);
      pos += footerAlong;
    }
    // Spans header, insets, items and footer. A pinned header uses the far end as its limit.
    sectionRects_.push_back(rect(sectionStart, 0, pos - sectionStart, across));
  }
  // The extent across is already free of the adjusted insets, so the content does not scroll
  // sideways because of them.
  contentSize_ = vertical ? CGSize{across, pos} : CGSize{pos, across};
}

std::vector<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
    CGRect r) const {
  std::vector<UICollectionViewLayoutAttributes> out;
  for (const auto& section : items_)
    for (const auto& a : section)
      if (uikit::overlaps(a.frame, r)) out.push_back(a);
  UICollectionView* cv = collectionView();
  const bool vertical = direction_ == UICollectionViewScrollDirectionVertical;
  // Each entry is copied, so the pinning shift below never reaches the stored frame, and the next
  // call starts again from the header's natural place.
  for (auto a : supplementary_) {
    if (pinHeaders_ && cv && a.representedElementKind == UICollectionElementKindSectionHeader) {
      // Held at the visible top, pushed off by the section's end.
      const CGRect sec = sectionRects_[size_t(a.indexPath.section)];
      const UIEdgeInsets adj = cv->adjustedContentInset();
      if (vertical) {
        const CGFloat top = cv->contentOffset().y + adj.top;
        const CGFloat end = sec.origin.y + sec.size.height - a.frame.size.height;
        // Example: a section from 0 to 500 with a 40 high header. A visible top of 200 puts the
        // header at 200. A top of 480 holds it at 460, so 20 of it has left the screen. A top of
        // -30 leaves it at its natural 0.
        a.frame.origin.y = std::max(a.frame.origin.y, std::min(top, end));
      } else {
        const CGFloat left = cv->contentOffset().x + adj.left;
        const CGFloat end = sec.origin.x + sec.size.width - a.frame.size.width;
        a.frame.origin.x = std::max(a.frame.origin.x, std::min(left, end));
      }
    }
    if (uikit::overlaps(a.frame, r)) out.push_back(a);
  }
  return out;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    NSIndexPath ip) const {
  // A path outside the prepared sections or items gives an empty result, which callers use as the
  // test for whether an item exists.
  if (ip.section < 0 || size_t(ip.section) >= items_.size()) return {};
  const auto& s = items_[size_t(ip.section)];
  if (ip.item < 0 || size_t(ip.item) >= s.size()) return {};
  return s[size_t(ip.item)];
}

// ---- the collection view ----

UICollectionView::UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout) : UIScrollView(frame) {
  setCollectionViewLayout(std::move(layout));
  auto tap = std::make_shared<UITapGestureRecognizer>();
  tap->addTarget([this](UIGestureRecognizer* g) {
    if (g->state() != UIGestureRecognizerStateEnded) return;
    // Locations in a scroll view include the content offset, so the point can be compared directly
    // with layout frames.
    handleTap(g->locationInView(std::static_pointer_cast<UIView>(weak_from_this().lock())));
  });
  addGestureRecognizer(tap);
}

UICollectionView::~UICollectionView() {
  // The layout is shared and may outlive the view. With the pointer cleared, its methods find no
  // view and return early.
  if (layout_) layout_->collectionView_ = nullptr;
}

// A missing layout is replaced by a flow layout, so layout_ is never null afterwards and the other
// methods use it unchecked.
void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout) {
  if (!layout) {
    std::fprintf(stderr, "UICollectionView: a collection view needs a layout\n");
    layout = std::make_shared<UICollectionViewFlowLayout>();
  }
  // Detaching comes before attaching, so passing the current layout again still ends with its
  // pointer set to this view.
  if (layout_) layout_->collectionView_ = nullptr;
  layout_ = std::move(layout);
  layout_->collectionView_ = this;
  layoutValid_ = false;
  setNeedsLayout();
}

void UICollectionView::setDataSource(const std::shared_ptr<UICollectionViewDataSource>& d) {
  dataSource_ = d;
  reloadData();
}

// The delegate supplies sizes and insets, so a new one makes the geometry stale. The counts come
// from the data source and stay valid.
void UICollectionView::setDelegate(const std::shared_ptr<UICollectionViewDelegateFlowLayout>& d) {
  delegate_ = d;
  UIScrollView::setDelegate(d);
  layoutValid_ = false;
  setNeedsLayout();
}

void UICollectionView::registerCellFactory(CellFactory make, const std::string& id) { cellFactories_[id] = std::move(make); }

void UICollectionView::registerSupplementaryFactory(SupplementaryFactory make, const std::string& kind,
                                                    const std::string& id) {
  supplementaryFactories_[supplementaryKey(kind, id)] = std::move(make);
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& id,
                                                                                             NSIndexPath ip) {
  // A pooled cell is handed out with the frame and content of its last use. The data source must
  // fill in the content, and tile() sets the frame.
  if (auto v = uikit::takeFromPool(pool_[kCellPool + id])) return std::static_pointer_cast<UICollectionViewCell>(v);
  auto it = cellFactories_.find(id);
  if (it == cellFactories_.end()) {
    std::fprintf(stderr, "UICollectionView: no cell class registered for \"%s\"\n", id.c_str());
    return nullptr;
  }
  CGRect f = CGRectZero;
  // A new cell starts at its final size when the layout knows the item, and at zero otherwise.
  if (auto a = layout_->layoutAttributesForItemAtIndexPath(ip)) f = a->frame;
  auto cell = it->second(f);
  // recycle() callers build the pool key from this identifier, so it must match the one the cell
  // is requested by.
  if (cell) cell->reuseIdentifier_ = id;
  return cell;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& id, NSIndexPath) {
  const std::string key = supplementaryKey(kind, id);
  if (auto v = uikit::takeFromPool(pool_[key])) return v;
  auto it = supplementaryFactories_.find(key);
  if (it == supplementaryFactories_.end()) {
    std::fprintf(stderr, "UICollectionView: no %s class registered for \"%s\"\n", kind.c_str(), id.c_str());
    return nullptr;
  }
  // The index path is not used, and the view starts with a zero frame until tile() places it.
  auto v = it->second(CGRectZero);
  if (v) v->reuseIdentifier_ = id;
  return v;
}

void UICollectionView::recycleAll() {
  // The map is emptied before any view is removed, so code that runs during a removal does not
  // find views that are on their way to the pool.
  auto all = visible_;
  visible_.clear();
  for (auto& [key, v] : all)
    recycle(v, key.category == UICollectionElementCategoryCell ? kCellPool + v->reuseIdentifier()
                                                               : supplementaryKey(key.kind, v->reuseIdentifier()));
}

// The caller takes the view out of visible_ first. A view must not be pooled and visible at once,
// or one object could be handed out for a second item.
void UICollectionView::recycle(const UIView::Ref& view, const std::string& poolKey) {
  auto v = std::static_pointer_cast<UICollectionReusableView>(view);
  v->removeFromSuperview();
  // A cell pressed or selected here must not come back so for another item.
  if (auto cell = std::dynamic_pointer_cast<UICollectionViewCell>(v)) {
    cell->setSelected(false);
    cell->setHighlighted(false);
  }
  pool_[poolKey].push_back(v);
}

// Clears the selection and pools each visible view, but asks the data source nothing yet. The
// questions come with the next layout pass or query.
void UICollectionView::reloadData() {
  countsValid_ = layoutValid_ = false;
  selected_.clear();
  recycleAll();
  setNeedsLayout();
}

// Views of other sections stay on screen and the selection is kept. The counts of all sections are
// read again, not just the listed ones.
void UICollectionView::reloadSections(const std::vector<NSInteger>& sections) {
  countsValid_ = layoutValid_ = false;
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (std::find(sections.begin(), sections.end(), it->first.ip.section) == sections.end()) {
      ++it;
      continue;
    }
    auto v = it->second;
    const bool cell = it->first.category == UICollectionElementCategoryCell;
    // The pool key is built before the erase, since erasing destroys the map entry it is read
    // from.
    const std::string key = cell ? kCellPool + v->reuseIdentifier() : supplementaryKey(it->first.kind, v->reuseIdentifier());
    it = visible_.erase(it);
    recycle(v, key);
  }
  setNeedsLayout();
}

// The counts are not read again, so this suits changed content or sizes, not added or removed
// items. Items off screen need no work, as their cells are requested when they scroll in.
void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) {
  layoutValid_ = false;
  for (const auto& ip : paths) {
    auto it = visible_.find({UICollectionElementCategoryCell, "", ip});
    if (it == visible_.end()) continue;
    auto v = it->second;
    visible_.erase(it);
    recycle(v, kCellPool + v->reuseIdentifier());
  }
  setNeedsLayout();
}

NSInteger UICollectionView::numberOfSections() {
  ensureLayout();
  return NSInteger(counts_.size());
}

NSInteger UICollectionView::numberOfItemsInSection(NSInteger section) {
  // Layouts call this while preparing, when the counts are already in place. A section out of
  // range has no items.
  if (!countsValid_) ensureLayout();
  if (section < 0 || size_t(section) >= counts_.size()) return 0;
  return counts_[size_t(section)];
}

void UICollectionView::ensureLayout() {
  if (!countsValid_) {
    counts_.clear();
    // Raised before the data source is called, so a query it makes on this view does not start
    // counting again. While counting, such a query sees only the sections counted so far.
    countsValid_ = true;
    if (auto ds = dataSource()) {
      const NSInteger sections = std::max<NSInteger>(0, ds->numberOfSectionsInCollectionView(this));
      for (NSInteger s = 0; s < sections; ++s)
        counts_.push_back(std::max<NSInteger>(0, ds->collectionViewNumberOfItemsInSection(this, s)));
    }
    // A reloaded section with fewer items keeps no selection past its end.
    std::erase_if(selected_, [&](const NSIndexPath& ip) {
      return ip.section < 0 || size_t(ip.section) >= counts_.size() || ip.item < 0 ||
             ip.item >= counts_[size_t(ip.section)];
    });
    layoutValid_ = false;
  }
  if (!layoutValid_) {
    // Raised before prepareLayout() for the same reason, as the layout asks this view for its
    // counts.
    layoutValid_ = true;
    layout_->prepareLayout();
    const bool was = tiling_;
    // Setting the content size can move the offset, and the flag makes contentOffsetDidChange()
    // ignore that. The earlier value is put back, not false, because tile() also calls this with
    // the flag already up.
    tiling_ = true;
    setContentSize(layout_->collectionViewContentSize());
    tiling_ = was;
    // Fewer items after a reload: the last of them show, not the empty space past them.
    keepOffsetInsideContent();
  }
}

void UICollectionView::setFrame(CGRect frame) {
  const CGSize old = bounds().size;
  UIScrollView::setFrame(frame);
  // Line breaks depend on the size alone, so a view that merely moves keeps its layout.
  if (old.width != bounds().size.width || old.height != bounds().size.height) {
    layoutValid_ = false;
    setNeedsLayout();
  }
}

void UICollectionView::contentOffsetDidChange() {
  // Offset changes caused by the layout work itself are ignored. Any other change requests a
  // layout pass, because tile() must run even when the attributes stay valid.
  if (tiling_) return;
  if (layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layoutValid_ = false;
  setNeedsLayout();
}

void UICollectionView::layoutSubviews() {
  UIScrollView::layoutSubviews();
  tile();
}

void UICollectionView::tile() {
  // Data source and delegate code called below may ask for cells and so trigger layout again. The
  // flag turns that nested call into a no-op while visible_ is being changed.
  if (tiling_) return;
  tiling_ = true;
  ensureLayout();
  auto ds = dataSource();
  std::map<Key, UICollectionViewLayoutAttributes> wanted;
  for (auto& a : layout_->layoutAttributesForElementsInRect(bounds()))
    wanted[{a.representedElementCategory, a.representedElementKind, a.indexPath}] = a;
  // Leaving views are recycled before new ones are requested, so a cell that scrolls out can serve
  // an item that scrolls in during the same pass.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    auto v = it->second;
    const bool cell = it->first.category == UICollectionElementCategoryCell;
    const std::string key = cell ? kCellPool + v->reuseIdentifier() : supplementaryKey(it->first.kind, v->reuseIdentifier());
    it = visible_.erase(it);
    recycle(v, key);
  }
  for (auto& [key, a] : wanted) {
    auto it = visible_.find(key);
    std::shared_ptr<UICollectionReusableView> v;
    if (it != visible_.end()) {
      v = it->second;
    } else if (ds) {
      if (key.category == UICollectionElementCategoryCell) {
        auto cell = ds->collectionViewCellForItemAtIndexPath(this, key.ip);
        if (!cell) {
          std::fprintf(stderr, "UICollectionView: the data source gave no cell for item %ld of section %ld\n", long(key.ip.item),
                     long(key.ip.section));
          // Nothing is recorded for the item, so the data source is asked again on the next pass
          // while the item remains in view.
          continue;
        }
        // Recycling cleared the selected look, so it is set again from the stored selection for
        // the item the cell now shows.
        cell->setSelected(selected_.count(key.ip) > 0);
        v = cell;
      } else {
        v = ds->collectionViewViewForSupplementaryElementOfKind(this, key.kind, key.ip);
        if (!v) continue;
      }
      visible_[key] = v;
      // Cells go to the bottom of the stack and other views to the top, so a new cell does not
      // cover a header or footer.
      if (key.category == UICollectionElementCategoryCell) insertSubviewAtIndex(v, 0);
      else addSubview(v);
    }
    if (!v) continue;
    // Kept views are placed again too, since a fresh layout or a pinned header changes frames
    // without changing the key.
    v->setFrame(a.frame);
    if (a.zIndex > 0) bringSubviewToFront(v);
  }
  tiling_ = false;
}

// Pending layout runs first, so an item just scrolled into view already has its cell. Items
// outside the visible area give null.
std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItemAtIndexPath(NSIndexPath ip) {
  layoutIfNeeded();
  auto it = visible_.find({UICollectionElementCategoryCell, "", ip});
  return it == visible_.end() ? nullptr : std::static_pointer_cast<UICollectionViewCell>(it->second);
}

// Compares identity among the visible views only, so a cell waiting in the pool has no index path.
std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell* cell) {
  for (auto& [key, v] : visible_)
    if (v.get() == cell && key.category == UICollectionElementCategoryCell) return key.ip;
  return {};
}

std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() {
  layoutIfNeeded();
  std::vector<std::shared_ptr<UICollectionViewCell>> out;
  for (auto& [key, v] : visible_)
    if (key.category == UICollectionElementCategoryCell) out.push_back(std::static_pointer_cast<UICollectionViewCell>(v));
  return out;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() {
  layoutIfNeeded();
  std::vector<NSIndexPath> out;
  for (auto& [key, v] : visible_)
    if (key.category == UICollectionElementCategoryCell) out.push_back(key.ip);
  return out;
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint p) {
  ensureLayout();
  // The 2x2 rectangle gives the overlap query a real area to work with. It may also return
  // neighbours, so contains() makes the exact choice.
  for (auto& a : layout_->layoutAttributesForElementsInRect({{p.x - 1, p.y - 1}, {2, 2}}))
    if (a.representedElementCategory == UICollectionElementCategoryCell && contains(a.frame, p)) return a.indexPath;
  return {};
}

std::optional<UICollectionViewLayoutAttributes> UICollectionView::layoutAttributesForItemAtIndexPath(NSIndexPath ip) {
  ensureLayout();
  return layout_->layoutAttributesForItemAtIndexPath(ip);
}

// Each flag sets one axis, and an axis without a flag keeps its offset. For an item at y = 600, 50
// high, in a 400 high view without insets, Top asks for 600 and Bottom for 250. If the largest
// allowed offset is 400, Top ends at 400.
void UICollectionView::scrollToItemAtIndexPath(NSIndexPath ip, unsigned position, bool animated) {
  auto a = layoutAttributesForItemAtIndexPath(ip);
  if (!a) {
    std::fprintf(stderr, "UICollectionView: cannot scroll to item %ld of section %ld\n", long(ip.item), long(ip.section));
    return;
  }
  const CGRect f = a->frame, b = bounds();
  const UIEdgeInsets in = adjustedContentInset();
  CGPoint p = contentOffset();
  if (position & UICollectionViewScrollPositionTop) p.y = f.origin.y - in.top;
  if (position & UICollectionViewScrollPositionCenteredVertically) p.y = offsetCentring(f).y;
  if (position & UICollectionViewScrollPositionBottom) p.y = f.origin.y + f.size.height - b.size.height + in.bottom;
  if (position & UICollectionViewScrollPositionLeft) p.x = f.origin.x - in.left;
  if (position & UICollectionViewScrollPositionCenteredHorizontally) p.x = offsetCentring(f).x;
  if (position & UICollectionViewScrollPositionRight) p.x = f.origin.x + f.size.width - b.size.width + in.right;
  const CGPoint lo = minContentOffset(), hi = maxContentOffset();
  // std::clamp requires the lower limit not to exceed the upper one on either axis.
  p = {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
  setContentOffset(p, animated);
}

// Replaces the whole selection. No path, or one the layout does not know, leaves nothing selected.
// Unlike handleTap(), this makes no selection calls to the delegate.
void UICollectionView::selectItemAtIndexPath(std::optional<NSIndexPath> ip, bool animated, unsigned position) {
  for (auto& old : indexPathsForSelectedItems()) deselectItemAtIndexPath(old, animated);
  if (!ip || !layoutAttributesForItemAtIndexPath(*ip)) return;
  selected_.insert(*ip);
  if (auto cell = cellForItemAtIndexPath(*ip)) cell->setSelected(true);
  if (position != UICollectionViewScrollPositionNone) scrollToItemAtIndexPath(*ip, position, animated);
}

void UICollectionView::deselectItemAtIndexPath(NSIndexPath ip, bool) {
  selected_.erase(ip);
  // Looks in visible_ directly, which avoids a layout pass. An item off screen has no cell to
  // change.
  auto it = visible_.find({UICollectionElementCategoryCell, "", ip});
  if (it != visible_.end()) std::static_pointer_cast<UICollectionViewCell>(it->second)->setSelected(false);
}

// Returns a copy, which lets callers deselect items while looping over the result.
std::vector<NSIndexPath> UICollectionView::indexPathsForSelectedItems() const {
  return {selected_.begin(), selected_.end()};
}

// Single selection: the other items are deselected and reported before the new one is stored and
// reported. A refusal by the delegate leaves the old selection untouched. Tapping the selected
// item keeps it selected and reports it again.
void UICollectionView::handleTap(CGPoint p) {
  if (!allowsSelection_ || isDecelerating()) return;
  auto ip = indexPathForItemAtPoint(p);
  if (!ip) return;
  auto d = collectionDelegate();
  if (d && !d->collectionViewShouldSelectItemAtIndexPath(this, *ip)) return;
  for (auto& old : indexPathsForSelectedItems()) {
    if (old == *ip) continue;
    deselectItemAtIndexPath(old, false);
    if (d) d->collectionViewDidDeselectItemAtIndexPath(this, old);
  }
  selected_.insert(*ip);
  if (auto cell = cellForItemAtIndexPath(*ip)) cell->setSelected(true);
  if (d) d->collectionViewDidSelectItemAtIndexPath(this, *ip);
}

void UICollectionView::touchesBegan(const UITouchSet& touches, UIEvent*) {
  // Ends any highlight left from an earlier touch, so at most one item is highlighted.
  unhighlight();
  if (!allowsSelection_ || isDecelerating() || touches.size() != 1) return;
  auto ip = indexPathForItemAtPoint(touches.front()->locationInView(std::static_pointer_cast<UIView>(shared_from_this())));
  if (!ip) return;
  auto d = collectionDelegate();
  if (d && !d->collectionViewShouldHighlightItemAtIndexPath(this, *ip)) return;
  // Remembered by path, not by cell, since the cell may be recycled before the touch ends.
  highlighted_ = ip;
  if (auto cell = cellForItemAtIndexPath(*ip)) cell->setHighlighted(true);
  if (d) d->collectionViewDidHighlightItemAtIndexPath(this, *ip);
}

void UICollectionView::touchesEnded(const UITouchSet&, UIEvent*) { unhighlight(); }
void UICollectionView::touchesCancelled(const UITouchSet&, UIEvent*) { unhighlight(); }

void UICollectionView::unhighlight() {
  if (!highlighted_) return;
  const NSIndexPath ip = *highlighted_;
  // Cleared before anything is called, so a nested call returns at once and the delegate hears of
  // each highlight's end only once.
  highlighted_.reset();
  // Holds the view until the method returns, in case the delegate's reaction drops the last other
  // reference to it.
  auto keep = shared_from_this();
  if (auto cell = cellForItemAtIndexPath(ip)) cell->setHighlighted(false);
  if (auto d = collectionDelegate()) d->collectionViewDidUnhighlightItemAtIndexPath(this, ip);
}
