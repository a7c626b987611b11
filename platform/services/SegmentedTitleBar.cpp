/*
 * Builds one button per title in the constructor and measures the titles there; layout turns those
 * widths into cells, and the indicator and scroll offset are worked out from the cells. The
 * buttons, text widths and, after a layout, the cells run parallel to the titles, so one index
 * serves them all. A tap takes the same path as selectIndex and then reports.
 */
#include "platform/services/SegmentedTitleBar.h"

#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

namespace {

CGFloat textWidth(const std::string& text, const UIFont::Ref& font) {
  NSAttributes a;
  a.font = font;
  return NSString_sizeWithAttributes(text, a).width;
}

// Turns NaN, infinity and negatives into 0, so that one bad style value cannot spread through the
// running sum of cell positions.
CGFloat nonNegative(CGFloat v) { return std::isfinite(v) && v > 0 ? v : 0; }

}  // namespace

SegmentedTitleBar::SegmentedTitleBar(CGRect frame, SegmentedTitleBarStyle style, std::vector<std::string> titles)
    : UIView(frame), style_(std::move(style)), titles_(std::move(titles)) {
  // The title font is settled first because the selected font falls back to it; indicatorFrame
  // later dereferences the selected font without a check.
  if (!style_.titleFont) style_.titleFont = UIFont::systemFontOfSize(14);
  if (!style_.selectedTitleFont) style_.selectedTitleFont = style_.titleFont;
  if (!style_.titleColor) style_.titleColor = UIColor::darkGrayColor();
  if (!style_.selectedTitleColor) style_.selectedTitleColor = UIColor::blackColor();
  scroll_ = std::make_shared<UIScrollView>(bounds());
  scroll_->setShowsHorizontalScrollIndicator(false);
  scroll_->setShowsVerticalScrollIndicator(false);
  // With no automatic insets the offsets run from 0 to content width minus strip width, the range
  // scrollToSelected clamps to.
  scroll_->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  scroll_->setBackgroundColor(UIColor::clearColor());
  addSubview(scroll_);
  indicator_ = std::make_shared<UIView>();
  indicator_->setBackgroundColor(style_.indicatorColor ? style_.indicatorColor : UIColor::clearColor());
  indicator_->setAlpha(std::clamp(std::isfinite(style_.indicatorAlpha) ? style_.indicatorAlpha : 1.0, 0.0, 1.0));
  indicator_->layer()->setCornerRadius(nonNegative(style_.indicatorCornerRadius));
  indicator_->setUserInteractionEnabled(false);
  indicator_->setHidden(titles_.empty());
  // Added before the buttons, which puts it behind the titles.
  scroll_->addSubview(indicator_);
  for (size_t i = 0; i < titles_.size(); ++i) {
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setTitle(titles_[i], UIControlStateNormal);
    b->setTitleColor(style_.titleColor, UIControlStateNormal);
    b->setTitleColor(style_.selectedTitleColor, UIControlStateSelected);
    const NSInteger index = NSInteger(i);
    b->addAction([this, index](UIControl*) { tapped(index); }, UIControlEventTouchUpInside);
    scroll_->addSubview(b);
    buttons_.push_back(b);
    // Rounded up after taking the wider: 40.2 and 42.6 give 43.
    textWidths_.push_back(std::ceil(std::max(textWidth(titles_[i], style_.titleFont),
                                             textWidth(titles_[i], style_.selectedTitleFont))));
  }
  applySelection();
}

std::shared_ptr<UIButton> SegmentedTitleBar::titleButtonAtIndex(NSInteger index) const {
  return index >= 0 && size_t(index) < buttons_.size() ? buttons_[size_t(index)] : nullptr;
}

CGRect SegmentedTitleBar::titleFrameAtIndex(NSInteger index) const {
  return index >= 0 && size_t(index) < cells_.size() ? cells_[size_t(index)] : CGRectZero;
}

void SegmentedTitleBar::applySelection() {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const bool on = NSInteger(i) == selected_;
    buttons_[i]->setSelected(on);
    buttons_[i]->titleLabel()->setFont(on ? style_.selectedTitleFont : style_.titleFont);
  }
}

CGRect SegmentedTitleBar::indicatorFrame(NSInteger index) const {
  const CGRect cell = titleFrameAtIndex(index);
  // The cells are empty until the first layout, so even a valid index can end here.
  if (index < 0 || size_t(index) >= cells_.size()) return CGRectZero;
  const CGFloat w = style_.indicatorSize.width > 0 ? style_.indicatorSize.width : textWidths_[size_t(index)];
  const CGFloat h = nonNegative(style_.indicatorSize.height);
  // The text is taken as centred in the cell. In a bar 44 high with a line height of 20 its foot
  // is at 22 + 10 = 32, and an indicator 6 high spans 29 to 35.
  const CGFloat textBottom = cell.origin.y + cell.size.height / 2 + style_.selectedTitleFont->lineHeight() / 2;
  return {{cell.origin.x + (cell.size.width - w) / 2, textBottom - h / 2}, {w, h}};
}

void SegmentedTitleBar::layoutSubviews() {
  UIView::layoutSubviews();
  const CGRect b = bounds();
  scroll_->setFrame(b);
  cells_.clear();
  const CGFloat margin = nonNegative(style_.titleMargin.width), spacing = nonNegative(style_.itemSpacing);
  // With inset, margin and spacing all 12, texts 40 and 30 wide give cells at 12 (64 wide) and 88
  // (54 wide), and a content width of 142 + 12 = 154.
  CGFloat x = nonNegative(style_.contentInset);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (i > 0) x += spacing;
    const CGRect cell{{x, 0}, {textWidths_[i] + 2 * margin, b.size.height}};
    cells_.push_back(cell);
    buttons_[i]->setFrame(cell);
    x += cell.size.width;
  }
  scroll_->setContentSize({x + nonNegative(style_.contentInset), b.size.height});
  // Leaves a running slide alone; only a changed place moves it.
  const CGRect target = indicatorFrame(selected_);
  if (!(indicator_->frame() == target)) UIView::performWithoutAnimation([&] { indicator_->setFrame(target); });
}

void SegmentedTitleBar::scrollToSelected(bool animated) {
  const CGRect cell = titleFrameAtIndex(selected_);
  const CGFloat width = scroll_->bounds().size.width;
  // Kept at 0 or more because std::clamp needs its lower bound not above the upper; a strip that
  // fits stays at offset 0.
  const CGFloat maxX = std::max(0.0, scroll_->contentSize().width - width);
  const CGFloat x = std::clamp(cell.origin.x + cell.size.width / 2 - width / 2, 0.0, maxX);
  if (std::abs(x - scroll_->contentOffset().x) > 0.5) scroll_->setContentOffset({x, scroll_->contentOffset().y}, animated);
}

void SegmentedTitleBar::selectIndex(NSInteger index, bool animated) {
  if (index < 0 || size_t(index) >= titles_.size()) return;
  // Runs while the old index is still selected: it fills the cells and puts the indicator at its
  // old place, where the slide has to start.
  layoutIfNeeded();
  selected_ = index;
  applySelection();
  const CGRect target = indicatorFrame(index);
  animated = animated && windowPtr() && style_.animationDuration > 0;
  if (animated)
    UIView::animateWithDuration(style_.animationDuration, 0, UIViewAnimationOptionCurveEaseInOut,
                                [&] { indicator_->setFrame(target); });
  else
    indicator_->setFrame(target);
  scrollToSelected(animated);
}

// The selection has already changed when the handler runs, so selectedIndex() gives the new index
// there.
void SegmentedTitleBar::tapped(NSInteger index) {
  if (index == selected_) return;
  selectIndex(index, true);
  if (valueChange_) valueChange_(index);
}
