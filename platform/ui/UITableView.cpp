/*
 * Shows a long list of rows in sections while keeping views only for the part on screen. Changes
 * mark the layout stale and ask for a layout pass; that pass runs tile(), which has ensureLayout()
 * measure every row from the data source and delegate, recycles views that left the bounds and
 * fetches those that entered. Cells and titled headers return to pools by reuse identifier and are
 * dequeued from there. Queries measure or lay out first, so they see pending changes. Touches
 * highlight a row and, on lifting over it, select it and tell the delegate. The tiling_ flag keeps
 * the table's own changes from starting another pass.
 */
#include "platform/ui/UITableView.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIKitPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {
// The side margin for text, images, accessories and header titles alike.
constexpr CGFloat kMargin = 15;
constexpr CGFloat kValue2Column = 91;
// Default section header and footer heights by style.
constexpr CGFloat kPlainTitled = 28;
constexpr CGFloat kGroupedTitled = 38;
constexpr CGFloat kGroupedSpacing = 18;
// Above the cell's own subviews whatever their order.
constexpr CGFloat kLineZ = 1e8;
// The reuse identifier of header and footer views the table builds itself from plain titles. A
// caller using the same string would share their pool.
const std::string kTitlePool = "\ntitle";

UIColor::Ref groupedBackground() { return UIColor::colorWithRed(242 / 255.0, 242 / 255.0, 247 / 255.0, 1); }
UIColor::Ref defaultSeparator() { return UIColor::colorWithRed(200 / 255.0, 199 / 255.0, 204 / 255.0, 1); }
UIColor::Ref secondaryText() { return UIColor::colorWithRed(142 / 255.0, 142 / 255.0, 147 / 255.0, 1); }

// The accessory types' marks, drawn as vectors in the tint (the chevron in grey).
class AccessoryMark : public UIView {
 public:
  // The frame carries the size for the type, which the cell's layout reads back. With interaction
  // off, a touch on the mark counts as one on the cell.
  explicit AccessoryMark(UITableViewCellAccessoryType type) : UIView(CGRect{CGPointZero, sizeFor(type)}), type_(type) {
    setBackgroundColor(nullptr);
    setOpaque(false);
    setUserInteractionEnabled(false);
  }
  static CGSize sizeFor(UITableViewCellAccessoryType t) {
    switch (t) {
      case UITableViewCellAccessoryDisclosureIndicator: return {8, 13};
      case UITableViewCellAccessoryCheckmark: return {14, 11};
      case UITableViewCellAccessoryDetailButton: return {22, 22};
      default: return CGSizeZero;
    }
  }
  UITableViewCellAccessoryType type() const { return type_; }
  // The checkmark and the detail circle are drawn in the tint, so a new tint needs a new drawing.
  void tintColorDidChange() override { setNeedsDisplay(); }
  void drawRect(CGRect) override {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGSize s = bounds().size;
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineJoin(c, kCGLineJoinRound);
    CGContextSetLineWidth(c, 2);
    switch (type_) {
      case UITableViewCellAccessoryDisclosureIndicator:
        CGContextSetStrokeColorWithColor(c, UIColor::colorWithRed(196 / 255.0, 196 / 255.0, 199 / 255.0, 1)->CGColor());
        // Points stay 1.5 in from the edges so that the 2 point stroke with round caps is not
        // clipped. In the 8 by 13 mark the tip lies at 6.5, 6.5.
        CGContextMoveToPoint(c, 1.5, 1.5);
        CGContextAddLineToPoint(c, s.width - 1.5, s.height / 2);
        CGContextAddLineToPoint(c, 1.5, s.height - 1.5);
        CGContextStrokePath(c);
        break;
      case UITableViewCellAccessoryCheckmark:
        CGContextSetStrokeColorWithColor(c, tintColor()->CGColor());
        CGContextMoveToPoint(c, 1.5, s.height * 0.55);
        CGContextAddLineToPoint(c, s.width * 0.38, s.height - 1.5);
        CGContextAddLineToPoint(c, s.width - 1.5, 1.5);
        CGContextStrokePath(c);
        break;
      case UITableViewCellAccessoryDetailButton: {
        CGContextSetStrokeColorWithColor(c, tintColor()->CGColor());
        CGContextSetLineWidth(c, 1.2);
        // A 1.2 line centred 0.8 in from the edge reaches to 0.2, just inside the bounds.
        CGContextStrokeEllipseInRect(c, {{0.8, 0.8}, {s.width - 1.6, s.height - 1.6}});
        CGContextSetFillColorWithColor(c, tintColor()->CGColor());
        CGContextFillEllipseInRect(c, {{s.width / 2 - 1.3, 5}, {2.6, 2.6}});
        CGContextSetLineWidth(c, 2);
        // Flat caps end the stem exactly at 9.5 and 16.5, clear of the dot, which ends at 7.6.
        CGContextSetLineCap(c, kCGLineCapButt);
        CGContextMoveToPoint(c, s.width / 2, 9.5);
        CGContextAddLineToPoint(c, s.width / 2, 16.5);
        CGContextStrokePath(c);
        break;
      }
      default:
        break;
    }
  }

 private:
  UITableViewCellAccessoryType type_;
};

// One device pixel in points: 0.5 at scale 2. The lower limit of 1 avoids dividing by zero or by a
// fraction.
CGFloat hairline() { return 1 / std::max<CGFloat>(1, UIGraphics_mainScreenScale()); }
}  // namespace

// ---- cells ----

UITableViewCell::UITableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier)
    : UIView(CGRect{{0, 0}, {320, 44}}), style_(style), reuseIdentifier_(reuseIdentifier) {
  setBackgroundColor(UIColor::whiteColor());
  contentView_ = std::make_shared<UIView>(bounds());
  addSubview(contentView_);
}

std::shared_ptr<UILabel> UITableViewCell::textLabel() {
  // Labels and the image view are made on first request, so a cell that never asks for one carries
  // no empty view. Layout therefore has to check each for null.
  if (!textLabel_) {
    textLabel_ = std::make_shared<UILabel>();
    if (style_ == UITableViewCellStyleValue2) {
      textLabel_->setFont(UIFont::systemFontOfSize(12, UIFontWeightSemibold));
      textLabel_->setTextColor(tintColor());
      textLabel_->setTextAlignment(NSTextAlignmentRight);
    } else {
      textLabel_->setFont(UIFont::systemFontOfSize(17));
      textLabel_->setTextColor(UIColor::blackColor());
    }
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
  // The default style has no second label, so callers must expect null here.
  if (style_ == UITableViewCellStyleDefault) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<UILabel>();
    switch (style_) {
      case UITableViewCellStyleValue1:
        detailTextLabel_->setFont(UIFont::systemFontOfSize(17));
        detailTextLabel_->setTextColor(secondaryText());
        detailTextLabel_->setTextAlignment(NSTextAlignmentRight);
        break;
      case UITableViewCellStyleValue2:
        detailTextLabel_->setFont(UIFont::systemFontOfSize(15));
        detailTextLabel_->setTextColor(UIColor::blackColor());
        break;
      default:
        detailTextLabel_->setFont(UIFont::systemFontOfSize(12));
        detailTextLabel_->setTextColor(UIColor::blackColor());
        break;
    }
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<UIImageView> UITableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<UIImageView>();
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType t) {
  // Kept even while a custom accessory view is in place, so that the mark can return when that
  // view is removed.
  accessoryType_ = t;
  auto mark = std::dynamic_pointer_cast<AccessoryMark>(accessoryMark_);
  // Setting the same type again, as happens when a reused cell is filled, keeps the existing mark.
  if (mark && mark->type() == t) return;
  if (accessoryMark_) accessoryMark_->removeFromSuperview();
  accessoryMark_ = nullptr;
  if (t != UITableViewCellAccessoryNone && !accessoryView_) {
    accessoryMark_ = std::make_shared<AccessoryMark>(t);
    addSubview(accessoryMark_);
  }
  setNeedsLayout();
}

void UITableViewCell::setAccessoryView(UIView::Ref v) {
  if (accessoryView_ == v) return;
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  if (accessoryView_) {
    // A custom view replaces the mark; the cell shows one or the other.
    if (accessoryMark_) accessoryMark_->removeFromSuperview();
    accessoryMark_ = nullptr;
    addSubview(accessoryView_);
  } else {
    // accessoryView_ is already null at this point, which setAccessoryType() requires before it
    // builds the mark for the remembered type.
    const auto t = accessoryType_;
    accessoryType_ = UITableViewCellAccessoryNone;
    setAccessoryType(t);
  }
  setNeedsLayout();
}

void UITableViewCell::setSelectionStyle(UITableViewCellSelectionStyle s) {
  selectionStyle_ = s;
  showSelection();
}

UIView::Ref UITableViewCell::selectedBackgroundView() {
  // The default grey view is made here but not attached; showSelection() puts it in the cell when
  // needed.
  if (!selectedBackgroundView_) {
    selectedBackgroundView_ = std::make_shared<UIView>(bounds());
    selectedBackgroundView_->setBackgroundColor(UIColor::colorWithRed(209 / 255.0, 209 / 255.0, 214 / 255.0, 1));
  }
  return selectedBackgroundView_;
}

void UITableViewCell::setSelectedBackgroundView(UIView::Ref v) {
  // The old view may be showing right now, so it is taken out before showSelection() decides
  // whether the new one goes in.
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  showSelection();
}

void UITableViewCell::setSelected(bool s, bool) {
  selected_ = s;
  showSelection();
}

void UITableViewCell::setHighlighted(bool h, bool) {
  highlighted_ = h;
  showSelection();
}

void UITableViewCell::showSelection() {
  // Either flag is enough, so ending a highlight on a selected cell leaves the background in
  // place.
  const bool show = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyleNone;
  if (!show) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    return;
  }
  auto bg = selectedBackgroundView();
  bg->setFrame(bounds());
  // Index 0 puts the background beneath the content view and the accessory.
  insertSubviewAtIndex(bg, 0);
}

void UITableViewCell::setSeparatorInset(UIEdgeInsets in) {
  separatorInset_ = in;
  setNeedsLayout();
}

void UITableViewCell::configureSeparators(bool bottom, bool bottomFullWidth, bool top, UIColor::Ref color,
                                          UIEdgeInsets tableInset) {
  // The flags are stored because the lines get their frames later, in layoutSubviews(), when the
  // cell's size is known.
  bottomLineOn_ = bottom;
  bottomFullWidth_ = bottomFullWidth;
  topLineOn_ = top;
  tableSeparatorInset_ = tableInset;
  // Lines are made on first use and afterwards only hidden, so a cell reused in another position
  // needs no new layers. The colour must not be null when a line is on; the table replaces null
  // with its default.
  auto prepare = [&](CALayer::Ref& line, bool on) {
    if (!on) {
      if (line) line->setHidden(true);
      return;
    }
    if (!line) {
      line = std::make_shared<CALayer>();
      line->setZPosition(kLineZ);
      layer()->addSublayer(line);
    }
    line->setBackgroundColor(color->CGColor());
    line->setHidden(false);
  };
  prepare(bottomLine_, bottom);
  prepare(topLine_, top);
  setNeedsLayout();
}

void UITableViewCell::layoutSubviews() {
  const CGRect b = bounds();
  const CGFloat w = b.size.width, h = b.size.height;
  UIView::Ref accessory = accessoryView_ ? accessoryView_ : accessoryMark_;
  CGFloat contentWidth = w;
  if (accessory) {
    const CGSize s = accessory->frame().size;
    // In a cell 320 wide the 8 point chevron starts at 320 - 15 - 8 = 297, and the content view
    // ends 2 points before it, at 295.
    const CGFloat x = w - kMargin - s.width;
    accessory->setFrame({{x, std::round((h - s.height) / 2)}, s});
    contentWidth = std::max(0.0, x - 2);
  }
  contentView_->setFrame({{0, 0}, {contentWidth, h}});
  if (selectedBackgroundView_ && selectedBackgroundView_->superviewPtr() == this) selectedBackgroundView_->setFrame(b);
  const CGFloat line = hairline();
  // An inset set on the cell itself wins over the one the table handed in.
  const UIEdgeInsets in = separatorInset_.value_or(tableSeparatorInset_);
  if (bottomLine_ && bottomLineOn_) {
    // A full-width line, used under the last row of a grouped section, ignores the insets.
    const CGFloat left = bottomFullWidth_ ? 0 : in.left, right = bottomFullWidth_ ? 0 : in.right;
    bottomLine_->setFrame({{left, h - line}, {std::max(0.0, w - left - right), line}});
  }
  if (topLine_ && topLineOn_) topLine_->setFrame({{0, 0}, {w, line}});
  // Runs after the content view has its frame, because it measures that view's bounds.
  layoutContent();
  UIView::layoutSubviews();
}

void UITableViewCell::layoutContent() {
  const CGSize c = contentView_->bounds().size;
  const bool accessory = accessoryView_ || accessoryMark_;
  // The content view already stops short of an accessory, so a smaller gap is enough. With the
  // chevron in a 320 point cell, text ends at 295 - 6 = 289; without an accessory it ends at 305.
  const CGFloat right = c.width - (accessory ? 6 : kMargin);
  CGFloat x = kMargin;
  if (imageView_) {
    CGSize s = imageView_->image() ? imageView_->image()->size() : CGSizeZero;
    // Images are shrunk to the cell height but not enlarged: 88 by 88 in a 44 point cell becomes
    // 44 by 44, and the text then starts at 15 + 44 + 15 = 74.
    if (s.height > c.height && s.height > 0) s = {s.width * c.height / s.height, c.height};
    imageView_->setFrame({{kMargin, std::round((c.height - s.height) / 2)}, s});
    // An image view without an image has no width and leaves the text at the margin.
    if (s.width > 0) x = kMargin + s.width + kMargin;
  }
  const CGFloat avail = std::max(0.0, right - x);
  auto fit = [](const std::shared_ptr<UILabel>& l) {
    // The huge limits give the natural one-line size; a missing or empty label counts as zero.
    return l && !l->text().empty() ? l->sizeThatFits({1e6, 1e6}) : CGSizeZero;
  };
  switch (style_) {
    case UITableViewCellStyleDefault:
      if (textLabel_) textLabel_->setFrame({{x, 0}, {avail, c.height}});
      break;
    case UITableViewCellStyleValue1: {
      // The title takes its width first and the detail gets what is left after an 8 point gap.
      // With 274 points available, a title of 200 and a detail wanting 100, the detail gets 66 and
      // is cut short.
      const CGFloat tw = std::min(avail, fit(textLabel_).width);
      const CGFloat dw = std::max(0.0, std::min(avail - tw - 8, fit(detailTextLabel_).width));
      if (textLabel_) textLabel_->setFrame({{x, 0}, {tw, c.height}});
      if (detailTextLabel_) detailTextLabel_->setFrame({{right - dw, 0}, {dw, c.height}});
      break;
    }
    case UITableViewCellStyleValue2: {
      // The title column has a fixed width so that details line up from row to row: from x 15 the
      // detail starts at 15 + 91 + 6 = 112.
      const CGFloat col = std::min(avail, kValue2Column);
      if (textLabel_) textLabel_->setFrame({{x, 0}, {col, c.height}});
      const CGFloat dx = x + col + 6;
      if (detailTextLabel_) detailTextLabel_->setFrame({{dx, 0}, {std::max(0.0, right - dx), c.height}});
      break;
    }
    case UITableViewCellStyleSubtitle: {
      const CGFloat th = fit(textLabel_).height, dh = fit(detailTextLabel_).height;
      // The gap counts only when both lines have text, so a lone title is centred by itself.
      const CGFloat gap = th > 0 && dh > 0 ? 2 : 0;
      // The two lines are centred as one block. Heights of 20 and 14 in a 44 point cell give
      // round((44 - 36) / 2) = 4, with the detail at 26.
      const CGFloat top = std::round((c.height - th - gap - dh) / 2);
      if (textLabel_) textLabel_->setFrame({{x, top}, {avail, th}});
      if (detailTextLabel_) detailTextLabel_->setFrame({{x, top + th + gap}, {avail, dh}});
      break;
    }
  }
}

// ---- header and footer views ----

UITableViewHeaderFooterView::UITableViewHeaderFooterView(const std::string& reuseIdentifier)
    : reuseIdentifier_(reuseIdentifier) {
  contentView_ = std::make_shared<UIView>();
  addSubview(contentView_);
}

std::shared_ptr<UILabel> UITableViewHeaderFooterView::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setNumberOfLines(0);
    contentView_->addSubview(textLabel_);
    // The table may have given this view its look before the label existed, so the remembered look
    // is applied now.
    setLook(grouped_, footer_);
  }
  return textLabel_;
}

void UITableViewHeaderFooterView::setLook(bool grouped, bool footer) {
  // Remembered even without a label, for textLabel() and for the layout.
  grouped_ = grouped;
  footer_ = footer;
  if (!textLabel_) return;
  if (grouped) {
    textLabel_->setFont(UIFont::systemFontOfSize(13));
    textLabel_->setTextColor(UIColor::colorWithRed(109 / 255.0, 109 / 255.0, 114 / 255.0, 1));
  } else {
    textLabel_->setFont(UIFont::systemFontOfSize(15, UIFontWeightSemibold));
    textLabel_->setTextColor(UIColor::blackColor());
  }
  setNeedsLayout();
}

void UITableViewHeaderFooterView::layoutSubviews() {
  const CGRect b = bounds();
  contentView_->setFrame(b);
  if (textLabel_) {
    const CGFloat w = std::max(0.0, b.size.width - 2 * kMargin);
    // Never taller than the view, so the positions worked out below do not go negative.
    const CGFloat h = std::min(b.size.height, textLabel_->intrinsicHeightForWidth(w));
    // Grouped titles sit against their section: headers at the bottom, footers at the top.
    CGFloat y = std::round((b.size.height - h) / 2);
    // A 16 point title in a 38 point header lies at 38 - 16 - 7 = 15. In a footer it lies at 7, or
    // higher up when there is less room: 4 in a view 20 points high.
    if (grouped_) y = footer_ ? std::min(7.0, b.size.height - h) : std::max(0.0, b.size.height - h - 7);
    textLabel_->setFrame({{kMargin, y}, {w, h}});
  }
  UIView::layoutSubviews();
}

// ---- the table view ----

UITableView::UITableView(CGRect frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
  setBackgroundColor(style == UITableViewStyleGrouped ? groupedBackground() : UIColor::whiteColor());
  separatorColor_ = defaultSeparator();
  setAlwaysBounceVertical(true);
}

UITableView::~UITableView() = default;

void UITableView::setDataSource(const std::shared_ptr<UITableViewDataSource>& d) {
  dataSource_ = d;
  // A new source makes the old cells, measurements and selection meaningless, so all of them go.
  reloadData();
}

void UITableView::setDelegate(const std::shared_ptr<UITableViewDelegate>& d) {
  delegate_ = d;
  // The scroll view needs the same object for its scrolling calls. Heights can come from the
  // delegate, so the layout is measured again.
  UIScrollView::setDelegate(d);
  invalidateLayout();
}

void UITableView::setRowHeight(CGFloat h) {
  // A height of 0 is allowed; such rows keep their index paths but tile() shows no cell for them.
  rowHeight_ = std::max(0.0, h);
  invalidateLayout();
}

void UITableView::setSectionHeaderHeight(CGFloat h) {
  // Any negative value means automatic, which leaves the height to defaultHeaderHeight().
  sectionHeaderHeight_ = h < 0 ? UITableViewAutomaticDimension : h;
  invalidateLayout();
}

void UITableView::setSectionFooterHeight(CGFloat h) {
  sectionFooterHeight_ = h < 0 ? UITableViewAutomaticDimension : h;
  invalidateLayout();
}

void UITableView::setTableHeaderView(UIView::Ref v) { replaceTableView(tableHeaderView_, std::move(v)); }

void UITableView::setTableFooterView(UIView::Ref v) { replaceTableView(tableFooterView_, std::move(v)); }

void UITableView::replaceTableView(UIView::Ref& slot, UIView::Ref v) {
  if (slot == v) return;
  if (slot) slot->removeFromSuperview();
  // slot refers to the header or footer member itself. The view keeps its own height, and
  // ensureLayout() gives it the table's width and its position.
  slot = std::move(v);
  if (slot) addSubview(slot);
  invalidateLayout();
}

void UITableView::setSeparatorStyle(UITableViewCellSeparatorStyle s) {
  separatorStyle_ = s;
  // Only cells on screen need this; the others are styled as tile() brings them in.
  for (auto& [ip, cell] : visibleCells_) styleSeparators(ip, cell.get());
}

void UITableView::setSeparatorColor(UIColor::Ref c) {
  separatorColor_ = c ? std::move(c) : defaultSeparator();
  for (auto& [ip, cell] : visibleCells_) styleSeparators(ip, cell.get());
}

void UITableView::setSeparatorInset(UIEdgeInsets in) {
  separatorInset_ = in;
  for (auto& [ip, cell] : visibleCells_) styleSeparators(ip, cell.get());
}

void UITableView::setAllowsSelection(bool a) {
  allowsSelection_ = a;
  if (!a && selected_) deselectRowAtIndexPath(*selected_, false);
}

// ---- reuse ----

void UITableView::registerCellFactory(CellFactory make, const std::string& id) { cellFactories_[id] = std::move(make); }

void UITableView::registerHeaderFooterFactory(HeaderFooterFactory make, const std::string& id) {
  headerFooterFactories_[id] = std::move(make);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& id) {
  // A recycled cell comes back with its old content, so the data source has to fill in everything
  // it shows.
  if (auto cell = uikit::takeFromPool(cellPool_[id])) return cell;
  auto it = cellFactories_.find(id);
  if (it == cellFactories_.end()) return nullptr;
  auto cell = it->second(id);
  // Stamped with the registered id whatever the factory used, so that recycleCell() returns the
  // cell to the pool it is looked up in.
  if (cell) cell->reuseIdentifier_ = id;
  return cell;
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& id, NSIndexPath ip) {
  auto cell = dequeueReusableCellWithIdentifier(id);
  if (!cell) {
    std::fprintf(stderr, "UITableView: no cell class registered for \"%s\"\n", id.c_str());
    return nullptr;
  }
  // Gives the cell its row's size before the data source fills it. A row that does not exist has
  // zero width here, and the cell keeps its own size.
  const CGRect r = rectForRowAtIndexPath(ip);
  if (r.size.width > 0) cell->setFrame({cell->frame().origin, r.size});
  return cell;
}

std::shared_ptr<UITableViewHeaderFooterView> UITableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& id) {
  if (auto v = uikit::takeFromPool(headerFooterPool_[id])) return v;
  auto it = headerFooterFactories_.find(id);
  if (it == headerFooterFactories_.end()) return nullptr;
  auto v = it->second(id);
  if (v) v->reuseIdentifier_ = id;
  return v;
}

void UITableView::recycleCell(const std::shared_ptr<UITableViewCell>& cell) {
  cell->removeFromSuperview();
  // Cleared before pooling, so a reused cell does not carry the last row's selection or highlight.
  cell->setSelected(false, false);
  cell->setHighlighted(false, false);
  // Cells nobody can dequeue again are let go.
  if (!cell->reuseIdentifier().empty()) cellPool_[cell->reuseIdentifier()].push_back(cell);
}

void UITableView::recycleSupplementary(const UIView::Ref& view) {
  view->removeFromSuperview();
  auto hf = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(view);
  // Plain views from the delegate are not pooled, only taken off the table.
  if (hf && !hf->reuseIdentifier().empty()) headerFooterPool_[hf->reuseIdentifier()].push_back(hf);
}

void UITableView::recycleAll() {
  // The map is moved out and cleared before any view is removed, so code reached from a removal
  // finds no entries for cells already recycled.
  auto cells = std::move(visibleCells_);
  visibleCells_.clear();
  for (auto& [ip, cell] : cells) recycleCell(cell);
  auto views = std::move(visibleSupplementary_);
  visibleSupplementary_.clear();
  for (auto& [key, v] : views) recycleSupplementary(v);
}

// ---- reloads ----

void UITableView::reloadData() {
  // Nothing is asked of the data source here; the next layout pass or query does that. Several
  // reloads in a row therefore cost one measurement.
  layoutValid_ = false;
  selected_.reset();
  touched_.reset();
  recycleAll();
  setNeedsLayout();
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation) {
  // Even a reload of a single row measures the whole table again, since its height may move all
  // rows after it. The animation argument is ignored.
  layoutValid_ = false;
  for (const auto& ip : paths) {
    auto it = visibleCells_.find(ip);
    if (it == visibleCells_.end()) continue;
    auto cell = it->second;
    // Dropped from the map, so the next tile() finds the row without a cell and asks for a fresh
    // one. The selection is kept and applied to the new cell there.
    visibleCells_.erase(it);
    recycleCell(cell);
  }
  setNeedsLayout();
}

void UITableView::reloadSections(const std::vector<NSInteger>& sections, UITableViewRowAnimation) {
  layoutValid_ = false;
  auto listed = [&](NSInteger s) { return std::find(sections.begin(), sections.end(), s) != sections.end(); };
  for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
    if (!listed(it->first.section)) {
      ++it;
      continue;
    }
    auto cell = it->second;
    // erase() gives the next valid position, which is why the loop header does not advance the
    // iterator.
    it = visibleCells_.erase(it);
    recycleCell(cell);
  }
  for (auto it = visibleSupplementary_.begin(); it != visibleSupplementary_.end();) {
    if (!listed(it->first.second)) {
      ++it;
      continue;
    }
    auto v = it->second;
    it = visibleSupplementary_.erase(it);
    recycleSupplementary(v);
  }
  // Rows in a reloaded section may have changed places, so a selection there is dropped, unlike in
  // reloadRowsAtIndexPaths().
  if (selected_ && listed(selected_->section)) selected_.reset();
  setNeedsLayout();
}

// ---- layout ----

CGFloat UITableView::defaultHeaderHeight(NSInteger s, bool footer) {
  const CGFloat set = footer ? sectionFooterHeight_ : sectionHeaderHeight_;
  // A height set on the table, 0 included, wins over titles and views.
  if (set >= 0) return set;
  auto ds = dataSource();
  auto d = tableDelegate();
  const bool titled = ds && (footer ? ds->tableViewTitleForFooterInSection(this, s) : ds->tableViewTitleForHeaderInSection(this, s));
  const bool grouped = style_ == UITableViewStyleGrouped;
  // A title is checked before the delegate's view here, so with both present the title's default
  // height is used, although tile() shows the view.
  if (titled) return grouped ? kGroupedTitled : kPlainTitled;
  // A view without a height: its own frame height, else a titled header's.
  UIView::Ref v = d ? (footer ? d->tableViewViewForFooterInSection(this, s) : d->tableViewViewForHeaderInSection(this, s))
                    : nullptr;
  if (v) return v->frame().size.height > 0 ? v->frame().size.height : (grouped ? kGroupedTitled : kPlainTitled);
  // Untitled sections are still spaced apart in a grouped table and run straight on in a plain
  // one.
  return grouped ? kGroupedSpacing : 0;
}

void UITableView::ensureLayout() {
  if (layoutValid_) return;
  // Marked valid before the callbacks below, so a delegate that queries the table while being
  // measured does not start a second measurement. An invalidation during the pass stays in force
  // for the next one.
  layoutValid_ = true;
  sections_.clear();
  auto ds = dataSource();
  auto d = tableDelegate();
  const CGFloat width = bounds().size.width;
  CGFloat y = 0;
  if (tableHeaderView_) {
    // Only the width and origin are imposed; the height is the view's own.
    tableHeaderView_->setFrame({{0, 0}, {width, tableHeaderView_->frame().size.height}});
    y = tableHeaderView_->frame().size.height;
  }
  sectionsTop_ = y;
  const NSInteger count = ds ? std::max<NSInteger>(0, ds->numberOfSectionsInTableView(this)) : 0;
  for (NSInteger s = 0; s < count; ++s) {
    Section sec;
    // Positions run on in content coordinates. From 0, a 28 point header and three 44 point rows
    // give row tops 28, 72 and 116, and the section ends at 160 if it has no footer.
    sec.top = y;
    // No value from the delegate means the table's own default; a negative one is raised to 0,
    // which keeps row tops in ascending order.
    std::optional<CGFloat> h = d ? d->tableViewHeightForHeaderInSection(this, s) : std::nullopt;
    sec.header = std::max(0.0, h ? *h : defaultHeaderHeight(s, false));
    y += sec.header;
    const NSInteger rows = std::max<NSInteger>(0, ds->tableViewNumberOfRowsInSection(this, s));
    sec.rowTops.reserve(size_t(rows));
    sec.rowHeights.reserve(size_t(rows));
    for (NSInteger r = 0; r < rows; ++r) {
      std::optional<CGFloat> rh = d ? d->tableViewHeightForRowAtIndexPath(this, {s, r}) : std::nullopt;
      const CGFloat height = std::max(0.0, rh ? *rh : rowHeight_);
      sec.rowTops.push_back(y);
      sec.rowHeights.push_back(height);
      y += height;
    }
    std::optional<CGFloat> f = d ? d->tableViewHeightForFooterInSection(this, s) : std::nullopt;
    sec.footer = std::max(0.0, f ? *f : defaultHeaderHeight(s, true));
    y += sec.footer;
    sec.bottom = y;
    sections_.push_back(std::move(sec));
  }
  if (tableFooterView_) {
    tableFooterView_->setFrame({{0, y}, {width, tableFooterView_->frame().size.height}});
    y += tableFooterView_->frame().size.height;
  }
  contentHeight_ = y;
  // The content may have become shorter, so the next tile() checks the offset before it picks the
  // visible rows.
  settleOffset_ = true;
  const bool was = tiling_;
  // Changing the content size can move the offset, and that must not schedule another layout from
  // here. The old value is restored rather than cleared because tile() may be the caller with the
  // flag already set.
  tiling_ = true;
  setContentSize({width, y});
  tiling_ = was;
  // Rows may have moved under the cells on screen.
  for (auto& [ip, cell] : visibleCells_)
    if (rowExists(ip)) styleSeparators(ip, cell.get());
}

bool UITableView::rowExists(NSIndexPath ip) const {
  // Reads sections_ as it stands, so callers measure first. The sign checks come before the casts,
  // which would turn a negative index into a huge one.
  return ip.section >= 0 && size_t(ip.section) < sections_.size() && ip.item >= 0 &&
         size_t(ip.item) < sections_[size_t(ip.section)].rowTops.size();
}

NSInteger UITableView::numberOfSections() {
  ensureLayout();
  return NSInteger(sections_.size());
}

NSInteger UITableView::numberOfRowsInSection(NSInteger section) {
  ensureLayout();
  if (section < 0 || size_t(section) >= sections_.size()) return 0;
  return NSInteger(sections_[size_t(section)].rowTops.size());
}

CGRect UITableView::rectForRowAtIndexPath(NSIndexPath ip) {
  ensureLayout();
  // A missing row gives an empty rect, which callers use as the sign that there is no such row.
  if (!rowExists(ip)) return CGRectZero;
  const Section& s = sections_[size_t(ip.section)];
  return {{0, s.rowTops[size_t(ip.item)]}, {bounds().size.width, s.rowHeights[size_t(ip.item)]}};
}

CGRect UITableView::rectForHeaderInSection(NSInteger section) {
  ensureLayout();
  if (section < 0 || size_t(section) >= sections_.size()) return CGRectZero;
  const Section& s = sections_[size_t(section)];
  return {{0, s.top}, {bounds().size.width, s.header}};
}

CGRect UITableView::rectForFooterInSection(NSInteger section) {
  ensureLayout();
  if (section < 0 || size_t(section) >= sections_.size()) return CGRectZero;
  const Section& s = sections_[size_t(section)];
  return {{0, s.bottom - s.footer}, {bounds().size.width, s.footer}};
}

CGRect UITableView::headerFrame(NSInteger section) const {
  const Section& s = sections_[size_t(section)];
  CGRect r{{0, s.top}, {bounds().size.width, s.header}};
  if (style_ == UITableViewStylePlain) {
    // Held at the visible top, pushed off by the section's end.
    const CGFloat top = contentOffset().y + adjustedContentInset().top;
    // For a section from 100 to 300 with a 28 point header, a visible top of 50 leaves the header
    // at 100 and 150 holds it at 150. A top of 290 lets the section's end push it to 272.
    r.origin.y = std::max(s.top, std::min(top, s.bottom - s.header));
  }
  return r;
}

void UITableView::invalidateLayout() {
  // Cells on screen stay; tile() moves them to their new frames or recycles them.
  layoutValid_ = false;
  setNeedsLayout();
}

// Frames and constraints both change the size through here.
void UITableView::boundsSizeDidChange() {
  UIScrollView::boundsSizeDidChange();
  invalidateLayout();
}

void UITableView::contentOffsetDidChange() {
  // Offset changes made while tiling are already taken into account by the pass that is running.
  if (tiling_) return;
  setNeedsLayout();
}

void UITableView::layoutSubviews() {
  UIScrollView::layoutSubviews();
  tile();
}

void UITableView::styleSeparators(NSIndexPath ip, UITableViewCell* cell) {
  const bool on = separatorStyle_ != UITableViewCellSeparatorStyleNone && rowExists(ip);
  if (!on) {
    cell->configureSeparators(false, false, false, separatorColor_, separatorInset_);
    return;
  }
  // In a grouped table each row gets a bottom line, the last at full width, and the first also a
  // top line, so the section is framed. In a plain table lines only separate rows, so the last has
  // none.
  const bool last = size_t(ip.item) + 1 == sections_[size_t(ip.section)].rowTops.size();
  if (style_ == UITableViewStyleGrouped)
    cell->configureSeparators(true, last, ip.item == 0, separatorColor_, separatorInset_);
  else
    cell->configureSeparators(!last, false, false, separatorColor_, separatorInset_);
}

void UITableView::tile() {
  // Data source and delegate calls below may query the table, which can lead back here through
  // layoutIfNeeded(). The nested call must not alter the maps being walked.
  if (tiling_) return;
  tiling_ = true;
  ensureLayout();
  // Fewer rows after a reload: the last of them show, not the empty space
  // past them. The scroll callback this makes may reload once more.
  if (std::exchange(settleOffset_, false)) {
    keepOffsetInsideContent();
    ensureLayout();
  }
  auto ds = dataSource();
  auto d = tableDelegate();
  // Read only after the offset has settled, as the origin of the bounds is the top of the visible
  // part.
  const CGRect b = bounds();
  const CGFloat width = b.size.width;

  // Rows the bounds show.
  std::vector<std::pair<NSIndexPath, CGRect>> wanted;
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    // Whole sections outside the bounds are skipped without looking at their rows.
    if (sec.bottom <= b.origin.y || sec.top >= b.origin.y + b.size.height) continue;
    for (size_t r = 0; r < sec.rowTops.size(); ++r) {
      const CGRect f{{0, sec.rowTops[r]}, {width, sec.rowHeights[r]}};
      if (f.size.height > 0 && uikit::overlaps(f, b)) wanted.push_back({{NSInteger(s), NSInteger(r)}, f});
    }
  }
  // Cells that left are recycled before new ones are fetched, so while scrolling the same cells
  // can serve the rows coming in.
  for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
    const bool keep = std::any_of(wanted.begin(), wanted.end(), [&](auto& w) { return w.first == it->first; });
    if (keep) {
      ++it;
      continue;
    }
    auto cell = it->second;
    // A row that scrolls away under the finger can no longer be selected when the finger lifts.
    if (touched_ && *touched_ == it->first) touched_.reset();
    it = visibleCells_.erase(it);
    recycleCell(cell);
  }
  for (auto& [ip, f] : wanted) {
    auto it = visibleCells_.find(ip);
    std::shared_ptr<UITableViewCell> cell;
    if (it != visibleCells_.end()) {
      cell = it->second;
      // A row that already has a cell is only moved; the data source is not asked for it again.
      cell->setFrame(f);
      continue;
    }
    if (!ds) break;
    cell = ds->tableViewCellForRowAtIndexPath(this, ip);
    if (!cell) {
      std::fprintf(stderr, "UITableView: the data source gave no cell for row %ld of section %ld\n", long(ip.item),
                   long(ip.section));
      continue;
    }
    // The data source may hand over a cell that sits in some other view.
    if (cell->superviewPtr() && cell->superviewPtr() != this) cell->removeFromSuperview();
    cell->setFrame(f);
    // State and separators are set before the delegate hears of the cell, so what it changes in
    // tableViewWillDisplayCell is not overwritten here.
    cell->setSelected(selected_ && *selected_ == ip, false);
    cell->setHighlighted(false, false);
    styleSeparators(ip, cell.get());
    if (d) d->tableViewWillDisplayCell(this, cell, ip);
    visibleCells_[ip] = cell;
    // Inserted at the back, so rows stay below the headers and footers, which are added at the
    // front.
    insertSubviewAtIndex(cell, 0);
  }

  // Section headers and footers.
  std::map<std::pair<Kind, NSInteger>, CGRect> frames;
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    // A header of zero height is neither placed nor asked for, even if the delegate has a view for
    // it.
    if (sec.header > 0) {
      const CGRect f = headerFrame(NSInteger(s));
      if (uikit::overlaps(f, b)) frames[{Kind::Header, NSInteger(s)}] = f;
    }
    if (sec.footer > 0) {
      const CGRect f{{0, sec.bottom - sec.footer}, {width, sec.footer}};
      if (uikit::overlaps(f, b)) frames[{Kind::Footer, NSInteger(s)}] = f;
    }
  }
  for (auto it = visibleSupplementary_.begin(); it != visibleSupplementary_.end();) {
    if (frames.count(it->first)) {
      ++it;
      continue;
    }
    auto v = it->second;
    it = visibleSupplementary_.erase(it);
    recycleSupplementary(v);
  }
  for (auto& [key, f] : frames) {
    const bool footer = key.first == Kind::Footer;
    const NSInteger s = key.second;
    UIView::Ref v;
    auto it = visibleSupplementary_.find(key);
    if (it != visibleSupplementary_.end()) {
      v = it->second;
    } else {
      // A view from the delegate comes first; a title is only asked for when there is none.
      if (d) v = footer ? d->tableViewViewForFooterInSection(this, s) : d->tableViewViewForHeaderInSection(this, s);
      if (!v && ds) {
        auto title = footer ? ds->tableViewTitleForFooterInSection(this, s) : ds->tableViewTitleForHeaderInSection(this, s);
        if (title) {
          auto hf = dequeueReusableHeaderFooterViewWithIdentifier(kTitlePool);
          if (!hf) {
            hf = std::make_shared<UITableViewHeaderFooterView>(kTitlePool);
            if (style_ == UITableViewStylePlain)
              hf->setBackgroundColor(UIColor::colorWithRed(247 / 255.0, 247 / 255.0, 247 / 255.0, 1));
          }
          hf->textLabel()->setText(*title);
          v = hf;
        }
      }
      // With neither a view nor a title the measured space stays blank.
      if (!v) continue;
      if (auto hf = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(v))
        hf->setLook(style_ == UITableViewStyleGrouped, footer);
      visibleSupplementary_[key] = v;
      addSubview(v);
    }
    // Set for views already on screen too, since a pinned header moves with each scroll step.
    v->setFrame(f);
  }
  // Pinned headers cover the rows sliding under them: they end the subviews,
  // in section order (moved only when out of place, as a move lays out again).
  if (style_ == UITableViewStylePlain) {
    std::vector<UIView::Ref> headers;
    for (auto& [key, v] : visibleSupplementary_)
      if (key.first == Kind::Header) headers.push_back(v);
    const auto& subs = subviews();
    const bool inPlace = subs.size() >= headers.size() &&
                         std::equal(headers.begin(), headers.end(), subs.end() - long(headers.size()));
    if (!inPlace)
      for (auto& v : headers) bringSubviewToFront(v);
  }
  tiling_ = false;
}

// ---- queries ----

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(NSIndexPath ip) {
  // Carries out a pending reload first, so the answer fits the current data. A row that is off
  // screen gives null.
  layoutIfNeeded();
  auto it = visibleCells_.find(ip);
  return it == visibleCells_.end() ? nullptr : it->second;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) {
  // Looks only at cells on screen, without laying out first; a recycled or foreign cell gives no
  // path.
  for (auto& [ip, c] : visibleCells_)
    if (c.get() == cell) return ip;
  return {};
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint p) {
  ensureLayout();
  if (p.x < 0 || p.x >= bounds().size.width) return {};
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    // The upper edge belongs to a section and the lower edge does not, so a point on a shared
    // border falls in the later one.
    if (p.y < sec.top || p.y >= sec.bottom) continue;
    // Rows are sorted by top: the last that starts at or above p.
    auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), p.y);
    // The point is above the first row, in the section's header, or the section has no rows.
    if (it == sec.rowTops.begin()) return {};
    // Rows without height are passed over: with tops 28, 28 and 72 a point at 28 yields the second
    // row, the one that has an extent.
    const size_t r = size_t(it - sec.rowTops.begin()) - 1;
    if (p.y < sec.rowTops[r] + sec.rowHeights[r]) return NSIndexPath{NSInteger(s), NSInteger(r)};
    // Past the last row, so in the footer.
    return {};
  }
  return {};
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
  layoutIfNeeded();
  std::vector<std::shared_ptr<UITableViewCell>> out;
  for (auto& [ip, c] : visibleCells_) out.push_back(c);
  return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
  layoutIfNeeded();
  std::vector<NSIndexPath> out;
  for (auto& [ip, c] : visibleCells_) out.push_back(ip);
  return out;
}

UIView::Ref UITableView::headerViewForSection(NSInteger section) {
  layoutIfNeeded();
  auto it = visibleSupplementary_.find({Kind::Header, section});
  return it == visibleSupplementary_.end() ? nullptr : it->second;
}

UIView::Ref UITableView::footerViewForSection(NSInteger section) {
  layoutIfNeeded();
  auto it = visibleSupplementary_.find({Kind::Footer, section});
  return it == visibleSupplementary_.end() ? nullptr : it->second;
}

void UITableView::scrollToRowAtIndexPath(NSIndexPath ip, UITableViewScrollPosition position, bool animated) {
  // Also brings the layout up to date, which rowExists() on the next line depends on.
  const CGRect f = rectForRowAtIndexPath(ip);
  if (!rowExists(ip)) {
    std::fprintf(stderr, "UITableView: cannot scroll to row %ld of section %ld\n", long(ip.item), long(ip.section));
    return;
  }
  const CGRect b = bounds();
  const UIEdgeInsets in = adjustedContentInset();
  // In a plain table the section's pinned header covers the top.
  const CGFloat cover = style_ == UITableViewStylePlain ? sections_[size_t(ip.section)].header : 0;
  // These two offsets put the row at either end of the visible part. For a 44 point row at 1000 in
  // a table 480 high, with a 28 point pinned header and no insets, they are 972 and 564.
  const CGFloat topY = f.origin.y - in.top - cover;
  const CGFloat bottomY = f.origin.y + f.size.height - b.size.height + in.bottom;
  CGFloat y = contentOffset().y;
  switch (position) {
    case UITableViewScrollPositionTop: y = topY; break;
    case UITableViewScrollPositionMiddle: y = offsetCentring(f).y; break;
    case UITableViewScrollPositionBottom: y = bottomY; break;
    case UITableViewScrollPositionNone:
      // Moves only as far as needed: with limits of 972 and 564, an offset of 700 stays, 1100
      // becomes 972 and 100 becomes 564.
      if (y > topY) y = topY;
      else if (y < bottomY) y = bottomY;
      break;
  }
  const CGPoint lo = minContentOffset(), hi = maxContentOffset();
  // The first and last rows often cannot reach the wanted place, so the offset is held within the
  // scrollable range.
  setContentOffset({contentOffset().x, std::clamp(y, lo.y, hi.y)}, animated);
}

// ---- selection ----

void UITableView::selectRowAtIndexPath(std::optional<NSIndexPath> ip, bool animated, UITableViewScrollPosition position) {
  // Passing no path clears the selection. Neither this method nor deselectRowAtIndexPath() tells
  // the delegate; only a touch does.
  if (selected_ && (!ip || *selected_ != *ip)) deselectRowAtIndexPath(*selected_, animated);
  ensureLayout();
  if (!ip || !rowExists(*ip)) return;
  selected_ = *ip;
  // A row that is off screen has no cell to mark; tile() marks it from selected_ when it scrolls
  // in.
  if (auto cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true, animated);
  if (position != UITableViewScrollPositionNone) scrollToRowAtIndexPath(*ip, position, animated);
}

void UITableView::deselectRowAtIndexPath(NSIndexPath ip, bool animated) {
  if (selected_ && *selected_ == ip) selected_.reset();
  auto it = visibleCells_.find(ip);
  // The cell is unmarked even if this path was not the recorded selection.
  if (it != visibleCells_.end()) it->second->setSelected(false, animated);
}

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent*) {
  touched_.reset();
  // A touch that lands while the table still glides is meant to stop it, so it picks no row, and
  // neither do several fingers at once.
  if (!allowsSelection_ || isDecelerating() || touches.size() != 1) return;
  const CGPoint p = touches.front()->locationInView(std::static_pointer_cast<UIView>(shared_from_this()));
  auto ip = indexPathForRowAtPoint(p);
  if (!ip) return;
  auto cell = cellForRowAtIndexPath(*ip);
  // A finger on a pinned header over the row is not on the row.
  auto hit = touches.front()->view();
  if (!cell || !hit || !hit->isDescendantOfView(cell.get())) return;
  touched_ = ip;
  cell->setHighlighted(true, false);
}

// The highlight stays while the finger moves. It ends on lifting, on cancelling, or when tile()
// recycles the row.
void UITableView::touchesMoved(const UITouchSet&, UIEvent*) {}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent*) {
  if (!touched_) return;
  const CGPoint p = touches.front()->locationInView(std::static_pointer_cast<UIView>(shared_from_this()));
  // Lifting over another row, a header or empty space ends the touch without selecting.
  const auto under = indexPathForRowAtPoint(p);
  endTouch(under && *under == *touched_);
}

void UITableView::touchesCancelled(const UITouchSet&, UIEvent*) { endTouch(false); }

void UITableView::endTouch(bool select) {
  if (!touched_) return;
  const NSIndexPath ip = *touched_;
  // Cleared before any call that can lay out or reach the delegate, so the same touch cannot be
  // finished twice.
  touched_.reset();
  // A delegate may drop its last reference to the table in one of the calls below; this keeps the
  // table alive until the method returns.
  auto keep = shared_from_this();
  if (auto cell = cellForRowAtIndexPath(ip)) cell->setHighlighted(false, false);
  if (!select || !allowsSelection_) return;
  auto d = tableDelegate();
  if (selected_ && *selected_ != ip) {
    const NSIndexPath old = *selected_;
    // The old row is deselected and reported before the new one is recorded, so the delegate never
    // sees two rows selected.
    deselectRowAtIndexPath(old, false);
    if (d) d->tableViewDidDeselectRowAtIndexPath(this, old);
    // That call may have reloaded the table without the lifted-on row.
    ensureLayout();
    if (!rowExists(ip)) return;
  }
  // Tapping the row that is already selected skips the block above and is reported as a selection
  // again.
  selected_ = ip;
  if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(true, false);
  if (d) d->tableViewDidSelectRowAtIndexPath(this, ip);
}
