// A scrolling list of rows in sections, with reusable cells.
//
//   auto table = std::make_shared<UITableView>(frame, UITableViewStyleGrouped);
//   table->registerClass<ProfileCell>("ProfileCell");
//   table->setRowHeight(48);
//   table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
//   table->setDataSource(screen); table->setDelegate(screen);   // both held weakly
//   // in tableViewCellForRowAtIndexPath:
//   auto cell = table->dequeueReusableCell<ProfileCell>("ProfileCell", indexPath);
//
// Rows stack top to bottom: the table header view, then per section its
// header, rows and footer, then the table footer view. Heights are exact
// (the delegate's answer, else rowHeight / the section header and footer
// heights); estimates are kept but not used. A header or footer view that
// comes without a height is measured by its frame height (the delegate is
// asked for it once more to measure). Cells are made on demand for
// what the bounds show; those scrolled out go to a pool per reuse
// identifier and come back through prepareForReuse. A finger on a row
// highlights it; lifting it there selects the row and calls
// didSelectRowAtIndexPath; a drag that scrolls cancels the touch and
// selects nothing. Plain tables hold each section's header at the top while
// the section shows; grouped tables have the grouped background and space
// between sections. Separators are hairlines drawn by the cells.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/ui/UICollectionView.h"  // NSIndexPath
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UITableView;

enum UITableViewStyle {
  UITableViewStylePlain = 0,
  UITableViewStyleGrouped = 1,
};

enum UITableViewCellStyle {
  UITableViewCellStyleDefault = 0,   // image, one left-aligned label
  UITableViewCellStyleValue1 = 1,    // label on the left, grey detail on the right
  UITableViewCellStyleValue2 = 2,    // small tinted label in a column, detail after it
  UITableViewCellStyleSubtitle = 3,  // label over a smaller detail line
};

enum UITableViewCellAccessoryType {
  UITableViewCellAccessoryNone = 0,
  UITableViewCellAccessoryDisclosureIndicator = 1,
  UITableViewCellAccessoryCheckmark = 3,
  UITableViewCellAccessoryDetailButton = 4,
};

enum UITableViewCellSelectionStyle {
  UITableViewCellSelectionStyleNone = 0,
  UITableViewCellSelectionStyleDefault = 3,
};

enum UITableViewCellSeparatorStyle {
  UITableViewCellSeparatorStyleNone = 0,
  UITableViewCellSeparatorStyleSingleLine = 1,
};

enum UITableViewScrollPosition {
  UITableViewScrollPositionNone = 0,  // as little as makes the row visible
  UITableViewScrollPositionTop = 1,
  UITableViewScrollPositionMiddle = 2,
  UITableViewScrollPositionBottom = 3,
};

// Reloads take effect at once; the animation is accepted for callers.
enum UITableViewRowAnimation {
  UITableViewRowAnimationFade = 0,
  UITableViewRowAnimationRight = 1,
  UITableViewRowAnimationLeft = 2,
  UITableViewRowAnimationTop = 3,
  UITableViewRowAnimationBottom = 4,
  UITableViewRowAnimationNone = 5,
  UITableViewRowAnimationMiddle = 6,
  UITableViewRowAnimationAutomatic = 100,
};

// For the section header and footer heights: the style's own height (none
// in a plain table without a title or view).
inline constexpr CGFloat UITableViewAutomaticDimension = -1;

class UITableViewCell : public UIView {
 public:
  explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyleDefault,
                           const std::string& reuseIdentifier = "");

  UITableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called when the cell comes back out of the pool.
  virtual void prepareForReuse() {}

  const UIView::Ref& contentView() const { return contentView_; }
  // Made on first use and laid out by the style; the detail label is nil
  // in the default style.
  std::shared_ptr<UILabel> textLabel();
  std::shared_ptr<UILabel> detailTextLabel();
  std::shared_ptr<UIImageView> imageView();

  UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(UITableViewCellAccessoryType t);
  // Shown in place of the accessory type's mark.
  UIView::Ref accessoryView() const { return accessoryView_; }
  void setAccessoryView(UIView::Ref v);

  UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(UITableViewCellSelectionStyle s);
  // Shown behind the content while selected or highlighted (a light grey
  // view unless one is set); never with selection style none.
  UIView::Ref selectedBackgroundView();
  void setSelectedBackgroundView(UIView::Ref v);
  bool isSelected() const { return selected_; }
  void setSelected(bool s) { setSelected(s, false); }
  virtual void setSelected(bool s, bool animated);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { setHighlighted(h, false); }
  virtual void setHighlighted(bool h, bool animated);

  // The separator under the cell is inset by this (left and right); unset,
  // the table's separator inset applies.
  UIEdgeInsets separatorInset() const { return separatorInset_.value_or(UIEdgeInsets{0, 15, 0, 0}); }
  void setSeparatorInset(UIEdgeInsets in);

  void layoutSubviews() override;

 private:
  friend class UITableView;
  void layoutContent();
  void showSelection();
  // Set by the table: the hairlines at the cell's bottom (inset) and top
  // (a grouped section's first row).
  void configureSeparators(bool bottom, bool bottomFullWidth, bool top, UIColor::Ref color, UIEdgeInsets tableInset);

  UITableViewCellStyle style_ = UITableViewCellStyleDefault;
  std::string reuseIdentifier_;
  UIView::Ref contentView_;
  std::shared_ptr<UILabel> textLabel_, detailTextLabel_;
  std::shared_ptr<UIImageView> imageView_;
  UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryNone;
  UIView::Ref accessoryView_, accessoryMark_;
  UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyleDefault;
  UIView::Ref selectedBackgroundView_;
  bool selected_ = false, highlighted_ = false;
  std::optional<UIEdgeInsets> separatorInset_;
  CALayer::Ref bottomLine_, topLine_;
  bool bottomLineOn_ = false, bottomFullWidth_ = false, topLineOn_ = false;
  UIEdgeInsets tableSeparatorInset_{0, 15, 0, 0};
};

// A section header or footer with a title label; reusable by identifier.
class UITableViewHeaderFooterView : public UIView {
 public:
  explicit UITableViewHeaderFooterView(const std::string& reuseIdentifier = "");
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  virtual void prepareForReuse() {}
  const UIView::Ref& contentView() const { return contentView_; }
  std::shared_ptr<UILabel> textLabel();
  void layoutSubviews() override;

 private:
  friend class UITableView;
  void setLook(bool grouped, bool footer);
  std::string reuseIdentifier_;
  UIView::Ref contentView_;
  std::shared_ptr<UILabel> textLabel_;
  bool grouped_ = false, footer_ = false;
};

class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource() = default;
  virtual NSInteger numberOfSectionsInTableView(UITableView*) { return 1; }
  virtual NSInteger tableViewNumberOfRowsInSection(UITableView*, NSInteger section) = 0;
  virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView*, NSIndexPath ip) = 0;
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(UITableView*, NSInteger) { return {}; }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(UITableView*, NSInteger) { return {}; }
};

// The delegate; an empty height keeps the table's own value.
class UITableViewDelegate : public UIScrollViewDelegate {
 public:
  virtual std::optional<CGFloat> tableViewHeightForRowAtIndexPath(UITableView*, NSIndexPath) { return {}; }
  virtual std::optional<CGFloat> tableViewHeightForHeaderInSection(UITableView*, NSInteger) { return {}; }
  virtual std::optional<CGFloat> tableViewHeightForFooterInSection(UITableView*, NSInteger) { return {}; }
  virtual UIView::Ref tableViewViewForHeaderInSection(UITableView*, NSInteger) { return nullptr; }
  virtual UIView::Ref tableViewViewForFooterInSection(UITableView*, NSInteger) { return nullptr; }
  virtual void tableViewWillDisplayCell(UITableView*, const std::shared_ptr<UITableViewCell>&, NSIndexPath) {}
  virtual void tableViewDidSelectRowAtIndexPath(UITableView*, NSIndexPath) {}
  virtual void tableViewDidDeselectRowAtIndexPath(UITableView*, NSIndexPath) {}
};

class UITableView : public UIScrollView {
 public:
  explicit UITableView(CGRect frame = CGRectZero, UITableViewStyle style = UITableViewStylePlain);
  ~UITableView() override;

  UITableViewStyle style() const { return style_; }
  std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<UITableViewDataSource>& d);
  std::shared_ptr<UITableViewDelegate> tableDelegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UITableViewDelegate>& d);

  // Metrics.
  CGFloat rowHeight() const { return rowHeight_; }
  void setRowHeight(CGFloat h);
  CGFloat estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(CGFloat h) { estimatedRowHeight_ = h; }
  CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(CGFloat h);
  CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(CGFloat h);
  CGFloat estimatedSectionHeaderHeight() const { return estimatedHeaderHeight_; }
  void setEstimatedSectionHeaderHeight(CGFloat h) { estimatedHeaderHeight_ = h; }
  CGFloat estimatedSectionFooterHeight() const { return estimatedFooterHeight_; }
  void setEstimatedSectionFooterHeight(CGFloat h) { estimatedFooterHeight_ = h; }
  // Above the first section and below the last, at their own frame heights.
  UIView::Ref tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(UIView::Ref v);
  UIView::Ref tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(UIView::Ref v);

  // Separators.
  UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(UITableViewCellSeparatorStyle s);
  UIColor::Ref separatorColor() const { return separatorColor_; }
  void setSeparatorColor(UIColor::Ref c);
  UIEdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(UIEdgeInsets in);

  // Reuse.
  using CellFactory = std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)>;
  using HeaderFooterFactory = std::function<std::shared_ptr<UITableViewHeaderFooterView>(const std::string&)>;
  void registerCellFactory(CellFactory make, const std::string& reuseIdentifier);
  void registerHeaderFooterFactory(HeaderFooterFactory make, const std::string& reuseIdentifier);
  // T is made as T(UITableViewCellStyleDefault, reuseIdentifier).
  template <class T>
  void registerClass(const std::string& reuseIdentifier) {
    registerCellFactory([](const std::string& id) { return std::make_shared<T>(UITableViewCellStyleDefault, id); },
                        reuseIdentifier);
  }
  template <class T>
  void registerClassForHeaderFooterViewReuseIdentifier(const std::string& reuseIdentifier) {
    registerHeaderFooterFactory([](const std::string& id) { return std::make_shared<T>(id); }, reuseIdentifier);
  }
  // A pooled cell (after prepareForReuse), else a new one of the registered
  // class, else nil (the caller then makes its own).
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
  // The same, sized for the row; nil (with a message) when nothing is registered.
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier,
                                                                     NSIndexPath ip);
  template <class T>
  std::shared_ptr<T> dequeueReusableCell(const std::string& reuseIdentifier, NSIndexPath ip) {
    return std::dynamic_pointer_cast<T>(dequeueReusableCellWithIdentifier(reuseIdentifier, ip));
  }
  std::shared_ptr<UITableViewHeaderFooterView> dequeueReusableHeaderFooterViewWithIdentifier(
      const std::string& reuseIdentifier);

  // Reloads.
  void reloadData();
  void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
  void reloadSections(const std::vector<NSInteger>& sections, UITableViewRowAnimation animation);

  // Queries (rects and points in the table's own, content, coordinates).
  NSInteger numberOfSections();
  NSInteger numberOfRowsInSection(NSInteger section);
  // Only cells on screen.
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(NSIndexPath ip);
  std::optional<NSIndexPath> indexPathForCell(const UITableViewCell* cell);
  std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint p);
  std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
  std::vector<NSIndexPath> indexPathsForVisibleRows();
  // CGRectZero for a row that does not exist.
  CGRect rectForRowAtIndexPath(NSIndexPath ip);
  CGRect rectForHeaderInSection(NSInteger section);
  CGRect rectForFooterInSection(NSInteger section);
  // The header or footer view on screen, if any.
  UIView::Ref headerViewForSection(NSInteger section);
  UIView::Ref footerViewForSection(NSInteger section);

  void scrollToRowAtIndexPath(NSIndexPath ip, UITableViewScrollPosition position, bool animated);

  // Selection (one row at a time).
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a);
  void selectRowAtIndexPath(std::optional<NSIndexPath> ip, bool animated, UITableViewScrollPosition position);
  void deselectRowAtIndexPath(NSIndexPath ip, bool animated);
  std::optional<NSIndexPath> indexPathForSelectedRow() const { return selected_; }

  void layoutSubviews() override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

 protected:
  void contentOffsetDidChange() override;
  void boundsSizeDidChange() override;

 private:
  // The table header or footer view in `slot` gives way to `v`.
  void replaceTableView(UIView::Ref& slot, UIView::Ref v);
  struct Section {
    CGFloat top = 0;  // where the header starts
    CGFloat header = 0, footer = 0;
    std::vector<CGFloat> rowTops, rowHeights;
    CGFloat bottom = 0;  // below the footer
  };
  enum class Kind { Header, Footer };
  // Rows are measured again at the next layout pass.
  void invalidateLayout();
  void ensureLayout();
  void tile();
  void recycleCell(const std::shared_ptr<UITableViewCell>& cell);
  void recycleSupplementary(const UIView::Ref& view);
  void recycleAll();
  CGFloat defaultHeaderHeight(NSInteger section, bool footer);
  CGRect headerFrame(NSInteger section) const;  // pinned in plain tables
  void styleSeparators(NSIndexPath ip, UITableViewCell* cell);
  bool rowExists(NSIndexPath ip) const;
  void endTouch(bool select);

  UITableViewStyle style_;
  std::weak_ptr<UITableViewDataSource> dataSource_;
  std::weak_ptr<UITableViewDelegate> delegate_;
  CGFloat rowHeight_ = 44, estimatedRowHeight_ = 0;
  CGFloat sectionHeaderHeight_ = UITableViewAutomaticDimension, sectionFooterHeight_ = UITableViewAutomaticDimension;
  CGFloat estimatedHeaderHeight_ = 0, estimatedFooterHeight_ = 0;
  UIView::Ref tableHeaderView_, tableFooterView_;
  UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
  UIColor::Ref separatorColor_;
  UIEdgeInsets separatorInset_{0, 15, 0, 0};

  std::map<std::string, CellFactory> cellFactories_;
  std::map<std::string, HeaderFooterFactory> headerFooterFactories_;
  std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> cellPool_;
  std::map<std::string, std::vector<std::shared_ptr<UITableViewHeaderFooterView>>> headerFooterPool_;
  std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> visibleCells_;
  std::map<std::pair<Kind, NSInteger>, UIView::Ref> visibleSupplementary_;

  std::vector<Section> sections_;
  CGFloat sectionsTop_ = 0, contentHeight_ = 0;
  bool layoutValid_ = false;
  bool tiling_ = false;
  // The rows were measured again: the next tiling brings a resting offset
  // back inside the content.
  bool settleOffset_ = false;

  bool allowsSelection_ = true;
  std::optional<NSIndexPath> selected_;
  std::optional<NSIndexPath> touched_;  // the row under a finger
};
