// The segmented title bar: a horizontal strip of titles with an indicator
// under the selected one; a tap selects a title and reports its index.
//
//   SegmentedTitleBarStyle style;
//   style.indicatorColor = UIColor_hex("f9d436", 1); style.indicatorAlpha = 0.75;
//   style.itemSpacing = 12; style.titleMargin = {12, 12};
//   style.titleFont = style.selectedTitleFont = UIFont::systemFontOfSize(14, UIFontWeightSemibold);
//   auto bar = std::make_shared<SegmentedTitleBar>(CGRectZero, style, std::vector<std::string>{"常用", "签证"});
//   bar->setValueChange([weak](NSInteger index) { … });
//   bar->selectIndex(2, true);                 // no callback: only taps report
//
// Each title sits in a cell as wide as its text (in the wider of the two
// fonts, so selection does not move the cells) plus the horizontal margin
// on both sides, as high as the bar; cells are itemSpacing apart, starting
// contentInset from the leading edge, left-aligned. When the cells are wider
// than the bar the strip scrolls, and selecting a title scrolls it towards
// the middle. The indicator is a rounded bar, indicatorSize wide (0: the
// title text's width) and high, drawn behind the selected title across the
// foot of its text, and slides to a newly selected title over
// animationDuration. A tap on the selected title reports nothing; an index
// out of range is ignored.
#pragma once

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIButton;
class UIScrollView;

struct SegmentedTitleBarStyle {
  UIColor::Ref indicatorColor = UIColor::colorWithRed(1, 0.8, 0, 1);
  CGFloat indicatorAlpha = 1;
  CGSize indicatorSize{0, 6};
  CGFloat indicatorCornerRadius = 3;
  CGFloat itemSpacing = 12;     // between cells
  CGSize titleMargin{12, 12};   // around each title's text (horizontal, vertical)
  CGFloat contentInset = 12;    // before the first cell and after the last
  UIFont::Ref titleFont = UIFont::systemFontOfSize(14);
  UIFont::Ref selectedTitleFont = UIFont::systemFontOfSize(14, UIFontWeightSemibold);
  UIColor::Ref titleColor = UIColor::darkGrayColor();
  UIColor::Ref selectedTitleColor = UIColor::blackColor();
  double animationDuration = 0.25;
};

class SegmentedTitleBar : public UIView {
 public:
  SegmentedTitleBar(CGRect frame, SegmentedTitleBarStyle style, std::vector<std::string> titles);

  const std::vector<std::string>& titles() const { return titles_; }
  const SegmentedTitleBarStyle& style() const { return style_; }
  NSInteger selectedIndex() const { return selected_; }
  // Called with the index of a tapped title that was not selected.
  void setValueChange(std::function<void(NSInteger)> handler) { valueChange_ = std::move(handler); }
  void selectIndex(NSInteger index, bool animated);

  // Parts, for layout checks: the cell frames in the strip's content, the
  // indicator and the strip.
  CGRect titleFrameAtIndex(NSInteger index) const;
  const UIView::Ref& indicator() const { return indicator_; }
  const std::shared_ptr<UIScrollView>& scrollView() const { return scroll_; }
  std::shared_ptr<UIButton> titleButtonAtIndex(NSInteger index) const;

  void layoutSubviews() override;

 private:
  void tapped(NSInteger index);
  void applySelection();
  CGRect indicatorFrame(NSInteger index) const;
  void scrollToSelected(bool animated);

  SegmentedTitleBarStyle style_;
  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<UIButton>> buttons_;
  std::vector<CGRect> cells_;
  std::vector<CGFloat> textWidths_;
  std::shared_ptr<UIScrollView> scroll_;
  UIView::Ref indicator_;
  NSInteger selected_ = 0;
  std::function<void(NSInteger)> valueChange_;
};
