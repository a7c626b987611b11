/*
 * Drives a live UITableView through the UI test fixture and checks what it shows: row and section
 * rects, cell reuse, selection by touch and by code, scrolling, pinned headers, separators and the
 * scroll indicator. A Rows object serves as both data source and delegate; a test edits its counts
 * and maps, has the table reload or be built anew, then reads back rects, visible cells and the
 * recorded selection calls. The file-wide counters of cells made and reused are zeroed before each
 * test's first table. Later parts swap in sources that reload or drop the table from inside its
 * own callbacks, a table laid out by constraints, and a settings list compared with a stored
 * picture.
 */
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The table itself builds cells from the registered class, so the counts live outside any object a
// test holds. SetUp zeroes them; a further make() inside the same test adds to them.
int cellsMade = 0;
int reuses = 0;

// A cell that counts its own construction and reuse, with a button inside to show that a control
// in a row keeps its touches.
class RowCell : public UITableViewCell {
 public:
  RowCell(UITableViewCellStyle style, const std::string& id) : UITableViewCell(style, id) {
    ++cellsMade;
    button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setTitle("Edit", UIControlStateNormal);
    // Spans x 300 to 360 and y 7 to 37: inside a 44-point row, and clear of the row's centre at x
    // 187.5, so a tap at screenPointOf() lands on the row and not on the button.
    button->setFrame({{300, 7}, {60, 30}});
    contentView()->addSubview(button);
  }
  // Blanking the text means a recycled cell cannot pass the text checks with what its last row
  // left behind; the data source has to fill it again.
  void prepareForReuse() override {
    ++reuses;
    textLabel()->setText("");
  }
  std::shared_ptr<UIButton> button;
};

using Calls = std::vector<std::string>;
// Gives section and item, so {0, 4} becomes "0.4". The same string is a cell's text and the tail
// of a logged call, which lets tests match a cell or a call to its row.
std::string name(NSIndexPath ip) { return std::to_string(ip.section) + "." + std::to_string(ip.item); }

// The scripted source and delegate. A section or row without an entry in a map gets an empty
// answer, which leaves the choice to the table; an entry is passed on as it stands, zero and
// negative included.
struct Rows : UITableViewDataSource, UITableViewDelegate {
  // One entry for each section. The default is a single section of 100 rows, which at 44 points
  // each makes 4400 points of content.
  std::vector<NSInteger> counts{100};
  std::map<NSInteger, std::string> headerTitles, footerTitles;
  std::map<NSIndexPath, CGFloat> rowHeights;
  std::map<NSInteger, CGFloat> headerHeights, footerHeights;
  // Views handed out as section headers. The map shares ownership, so the same view is returned
  // each time the table asks for that section.
  std::map<NSInteger, UIView::Ref> headerViews;
  Calls calls;  // selection
  // Running totals of cells asked for, cells announced for display and scroll callbacks. A test
  // that wants the count for one step sets the total to zero first.
  int cellRequests = 0, displays = 0, scrolls = 0;
  NSInteger numberOfSectionsInTableView(UITableView*) override { return NSInteger(counts.size()); }
  // Indexes without a range check, so it relies on the table asking only for sections below the
  // count it was last given.
  NSInteger tableViewNumberOfRowsInSection(UITableView*, NSInteger s) override { return counts[size_t(s)]; }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tv, NSIndexPath ip) override {
    ++cellRequests;
    // Asking with an index path yields a new cell of the registered class when the pool is empty,
    // so the result is used without a null test. It needs "row" registered first, which make()
    // does.
    auto cell = tv->dequeueReusableCell<RowCell>("row", ip);
    cell->textLabel()->setText(name(ip));
    return cell;
  }
  std::optional<std::string> tableViewTitleForHeaderInSection(UITableView*, NSInteger s) override {
    auto it = headerTitles.find(s);
    if (it == headerTitles.end()) return {};
    return it->second;
  }
  std::optional<std::string> tableViewTitleForFooterInSection(UITableView*, NSInteger s) override {
    auto it = footerTitles.find(s);
    if (it == footerTitles.end()) return {};
    return it->second;
  }
  // The empty optional and a stored zero mean different things: the first falls back to the
  // table's own row height, the second is a row of no height.
  std::optional<CGFloat> tableViewHeightForRowAtIndexPath(UITableView*, NSIndexPath ip) override {
    auto it = rowHeights.find(ip);
    if (it == rowHeights.end()) return {};
    return it->second;
  }
  std::optional<CGFloat> tableViewHeightForHeaderInSection(UITableView*, NSInteger s) override {
    auto it = headerHeights.find(s);
    if (it == headerHeights.end()) return {};
    return it->second;
  }
  UIView::Ref tableViewViewForHeaderInSection(UITableView*, NSInteger s) override {
    auto it = headerViews.find(s);
    return it == headerViews.end() ? nullptr : it->second;
  }
  std::optional<CGFloat> tableViewHeightForFooterInSection(UITableView*, NSInteger s) override {
    auto it = footerHeights.find(s);
    if (it == footerHeights.end()) return {};
    return it->second;
  }
  // Runs its checks inside the callback, so every test using this version also proves that a cell
  // has its text and its final frame by the time the delegate hears of it, not just after layout
  // settles.
  void tableViewWillDisplayCell(UITableView* tv, const std::shared_ptr<UITableViewCell>& cell, NSIndexPath ip) override {
    ++displays;
    EXPECT_EQ(cell->textLabel()->text(), name(ip));
    EXPECT_EQ(cell->frame(), tv->rectForRowAtIndexPath(ip));
  }
  void scrollViewDidScroll(UIScrollView*) override { ++scrolls; }
  void tableViewDidSelectRowAtIndexPath(UITableView*, NSIndexPath ip) override { calls.push_back("select " + name(ip)); }
  void tableViewDidDeselectRowAtIndexPath(UITableView*, NSIndexPath ip) override {
    calls.push_back("deselect " + name(ip));
  }
};

// Holds the table under test and its source. SetUp leaves a plain table, 600 points high at y 100,
// laid out and ready to query; tests that need another style or fresh state call make() again.
class TableViewTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // Must come before make(), whose run until idle already builds the first screenful of cells;
    // zeroing afterwards would lose those fourteen from the count.
    cellsMade = reuses = 0;
    make(UITableViewStylePlain);
  }
  // Replaces the table with a new one in the given style. Data in rows should be set before the
  // call, since the first load happens in here.
  void make(UITableViewStyle style) {
    // An old table left in the view tree would still take touches and answer label lookups. The
    // pointer is null on the first call and after a test has let go of the table.
    if (table) table->removeFromSuperview();
    table = std::make_shared<UITableView>(CGRect{{0, 100}, {375, 600}}, style);
    // Keeps safe-area insets out of the sums, so offset 0 is the top of the content and the
    // expected positions need no correction.
    table->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    // Registered before the data source is set, so that the first request for a cell finds a class
    // under "row".
    table->registerClass<RowCell>("row");
    table->setDataSource(rows);
    table->setDelegate(rows);
    rootView->addSubview(table);
    driver.runUntilIdle();
  }
  // A row's centre on the screen.
  CGPoint screenPointOf(NSIndexPath ip) {
    // The rect is in content coordinates; converting to a null view gives window coordinates, with
    // the scroll offset taken off. Row 0.2 spans 88 to 132, so unscrolled its centre is at 110,
    // which the table's origin of 100 moves to 210 while rootView sits at the window's origin.
    const CGRect r = table->rectForRowAtIndexPath(ip);
    return table->convertPointToView({r.size.width / 2, r.origin.y + r.size.height / 2}, nullptr);
  }
  // The red channel of a screen point on screen now.
  int redAt(CGPoint p) {
    auto shot = driver.screenshotImage();
    if (!shot) return -1;
    NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    return px.data()[size_t(p.y * 2) * CGImageGetBytesPerRow(shot->CGImage()) + size_t(p.x * 2) * 4 + 2];
  }
  // Goes from each cell to its index path and back to the rect and text of that row, so a cell
  // left on the wrong row shows up. It passes when no cell is visible, so tests check the count
  // separately where it matters. A failed ASSERT leaves only this method, and the calling test
  // carries on.
  void expectVisibleCellsMatchTheirRows() {
    for (auto& cell : table->visibleCells()) {
      auto ip = table->indexPathForCell(cell.get());
      ASSERT_TRUE(ip);
      EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath(*ip)) << name(*ip);
      EXPECT_EQ(cell->textLabel()->text(), name(*ip));
      EXPECT_EQ(cell->superview(), table);
      // The bounds' origin is the scroll offset, so this fails for a cell kept in the list after
      // its row has scrolled out.
      EXPECT_TRUE(CGRectIntersectsRect(cell->frame(), table->bounds())) << name(*ip);
    }
  }

  // Tests may put a subclass in here and call make() to install it. Members are destroyed in
  // reverse order, so the fixture lets go of the table before it lets go of its source.
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<UITableView> table;
};

// Walks a running y down the table and expects each part to start where the one before ended. The
// plain table comes to 100 + 28 + 148 + 0 + 50 + 88 + 28 + 30 = 472 points and the grouped one to
// 510, both under the 600 on show, so all five rows are visible at once.
TEST_F(TableViewTest, RowsHeadersFootersAndTableViewsStackInBothStyles) {
  struct Case {
    UITableViewStyle style;
    CGFloat titledHeader, untitledFooter, titledFooter;
  };
  const Case cases[] = {
      {UITableViewStylePlain, 28, 0, 28},
      {UITableViewStyleGrouped, 38, 18, 38},
  };
  for (const auto& c : cases) {
    // The source is filled before make(), so the new table's first load already sees these
    // sections and heights.
    rows->counts = {3, 2};
    rows->headerTitles = {{0, "First"}, {1, "Second"}};
    rows->footerTitles = {{1, "The end"}};
    rows->rowHeights = {{{0, 1}, 60}};
    rows->headerHeights = {{1, 50}};
    make(c.style);
    // Ten points wide on purpose: the table must stretch its header and footer views to 375 while
    // keeping the heights they came with.
    auto header = std::make_shared<UIView>(CGRect{{0, 0}, {10, 100}});
    auto footer = std::make_shared<UIView>(CGRect{{0, 0}, {10, 30}});
    table->setTableHeaderView(header);
    table->setTableFooterView(footer);
    driver.runUntilIdle();

    // The content starts with the 100-point table header view, so section 0 begins below it.
    CGFloat y = 100;
    EXPECT_EQ(table->rectForHeaderInSection(0), (CGRect{{0, y}, {375, c.titledHeader}})) << c.style;
    y += c.titledHeader;
    const CGFloat heights[] = {44, 60, 44};
    for (NSInteger r = 0; r < 3; ++r) {
      EXPECT_EQ(table->rectForRowAtIndexPath({0, r}), (CGRect{{0, y}, {375, heights[r]}})) << c.style << " row " << r;
      y += heights[r];
    }
    EXPECT_EQ(table->rectForFooterInSection(0).size.height, c.untitledFooter) << c.style;
    y += c.untitledFooter;
    EXPECT_EQ(table->rectForHeaderInSection(1), (CGRect{{0, y}, {375, 50}})) << c.style;  // the delegate's height
    y += 50;
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 1}), (CGRect{{0, y + 44}, {375, 44}})) << c.style;
    y += 88;
    EXPECT_EQ(table->rectForFooterInSection(1), (CGRect{{0, y}, {375, c.titledFooter}})) << c.style;
    y += c.titledFooter;
    EXPECT_EQ(footer->frame(), (CGRect{{0, y}, {375, 30}})) << c.style;
    EXPECT_EQ(header->frame(), (CGRect{{0, 0}, {375, 100}})) << c.style;
    EXPECT_EQ(table->contentSize(), (CGSize{375, y + 30})) << c.style;

    EXPECT_EQ(table->visibleCells().size(), 5u);
    expectVisibleCellsMatchTheirRows();
    ASSERT_TRUE(driver.findByLabel("Second"));
    // The footer's label sits two levels below the footer view the table reports for the section.
    EXPECT_EQ(driver.findByLabel("The end")->superview()->superview(), table->footerViewForSection(1));
    // Holds in both styles: the grouped table reserves 18 points for the untitled footer, yet has
    // no view there.
    EXPECT_EQ(table->footerViewForSection(0), nullptr);
  }
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(1), 2);
  // Asking past the end is answered, not fatal: a section that does not exist has no rows, and the
  // index one past a section's last row has an empty rect.
  EXPECT_EQ(table->numberOfRowsInSection(7), 0);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 3}), CGRectZero);
}

// Counts cells through a long scroll down and a jump back, to prove that the number built depends
// on the height of the bounds and not on the hundred rows.
TEST_F(TableViewTest, ScrollingReusesCellsAndMakesNoMoreThanTheBoundsShow) {
  // 600 points of 44-point rows: fourteen rows show at the top (the last in part).
  EXPECT_EQ(table->contentSize(), (CGSize{375, 4400}));
  EXPECT_EQ(table->visibleCells().size(), 14u);
  EXPECT_EQ(cellsMade, 14);
  expectVisibleCellsMatchTheirRows();

  // Each flick covers 500 points in 0.15 seconds, and the ten seconds after it let the glide run
  // out. Three of them have to reach the end of the range, at 4400 - 600 = 3800.
  for (int flick = 0; flick < 3; ++flick) {
    driver.drag({{187, 650}, {187, 150}}, 0.15);
    driver.advance(10);
  }
  EXPECT_EQ(table->contentOffset().y, table->maxContentOffset().y);
  expectVisibleCellsMatchTheirRows();
  // Fifteen occurs when rows are cut at both edges: at offset 40 the bounds cover 40 to 640, which
  // touches row 0 (0 to 44) through row 14 (616 to 660).
  EXPECT_LE(cellsMade, 15);  // at most fifteen rows show at once
  EXPECT_GT(reuses, 0);
  // Every cell handed out after the first ones came from the pool, prepared.
  EXPECT_EQ(rows->cellRequests, cellsMade + reuses);
  EXPECT_EQ(rows->displays, rows->cellRequests);  // each one told before it shows
  EXPECT_GT(rows->scrolls, 10);                   // the scroll view's calls reach the table's delegate
  auto paths = table->indexPathsForVisibleRows();
  // At offset 3800 the top edge falls inside row 86, which spans 3784 to 3828.
  EXPECT_EQ(paths.front(), (NSIndexPath{0, 86}));
  EXPECT_EQ(paths.back(), (NSIndexPath{0, 99}));
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);

  // Back by code: the pooled cells again, none new.
  const int made = cellsMade;
  // A jump from 3800 to 0 keeps no row in view, so all the cells change rows together. The check
  // follows without running the loop, so the cells must be right as soon as they are asked for.
  table->setContentOffset({0, 0});
  expectVisibleCellsMatchTheirRows();
  EXPECT_EQ(cellsMade, made);

  // Without an index path an unknown identifier is nil for the caller to
  // fill; with one it is nil with a message, not a crash.
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("nothing"), nullptr);
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("nothing", {0, 0}), nullptr);
}

// Follows one touch through its stages, then a second row, a drag, a button, the selection
// settings and selection by code. Later steps build on the selection the earlier ones left.
TEST_F(TableViewTest, AFingerHighlightsThenSelectsOnLiftAndADragSelectsNothing) {
  UIEventInjector finger;
  // The touch is begun and ended by hand, since a whole tap would give no chance to look while the
  // finger is down.
  finger.begin({screenPointOf({0, 2})});
  // Kept for the checks below: nothing scrolls or reloads until the drag, so this object goes on
  // standing for row 0.2.
  auto cell = table->cellForRowAtIndexPath({0, 2});
  EXPECT_TRUE(cell->isHighlighted());
  EXPECT_FALSE(cell->isSelected());
  EXPECT_TRUE(rows->calls.empty());  // nothing until the finger lifts
  finger.end();
  driver.runUntilIdle();
  EXPECT_FALSE(cell->isHighlighted());
  EXPECT_TRUE(cell->isSelected());
  EXPECT_EQ(cell->selectedBackgroundView()->superview(), cell);  // the grey selection shows
  EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 2}));
  EXPECT_EQ(rows->calls, (Calls{"select 0.2"}));

  // The log was not cleared, so its first entry is from the touch above. The two new ones fix the
  // order: the old row is deselected before the new one is selected.
  ASSERT_TRUE(driver.tap(screenPointOf({0, 4})));
  EXPECT_EQ(rows->calls, (Calls{"select 0.2", "deselect 0.2", "select 0.4"}));
  EXPECT_FALSE(cell->isSelected());
  EXPECT_EQ(cell->selectedBackgroundView()->superview(), nullptr);

  // A drag that scrolls cancels the highlight and selects nothing.
  rows->calls.clear();
  driver.drag({{187, 400}, {187, 250}}, 0.5);
  EXPECT_GT(table->contentOffset().y, 0);
  EXPECT_TRUE(rows->calls.empty());
  for (auto& c : table->visibleCells()) EXPECT_FALSE(c->isHighlighted());
  // Scrolling leaves the earlier selection alone; only the touch that became a drag is dropped.
  EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 4}));

  // A button in a cell keeps its own touches.
  driver.advance(5);
  bool pressed = false;
  // The fourth visible cell is well away from the top edge, where a row may be partly cut off.
  auto row6 = std::static_pointer_cast<RowCell>(table->visibleCells()[3]);
  row6->button->addAction([&](UIControl*) { pressed = true; }, UIControlEventTouchUpInside);
  ASSERT_TRUE(driver.tap(row6->button));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(rows->calls.empty());

  // Selection style none still selects, without the grey; selection off selects nothing.
  auto other = table->visibleCells()[1];
  other->setSelectionStyle(UITableViewCellSelectionStyleNone);
  ASSERT_TRUE(driver.tap(driver.screenCenterOf(other)));
  // One call deselects row 0.4, still selected from before the drag, and one selects this row. The
  // selection style changes the look, not the calls.
  EXPECT_EQ(rows->calls.size(), 2u);
  EXPECT_TRUE(other->isSelected());
  EXPECT_EQ(other->selectedBackgroundView()->superview(), nullptr);
  table->setAllowsSelection(false);
  // Turning selection off also clears the row that was selected, not just later touches.
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  rows->calls.clear();
  ASSERT_TRUE(driver.tap(driver.screenCenterOf(table->visibleCells()[2])));
  EXPECT_TRUE(rows->calls.empty());

  // Selecting by code calls no delegate.
  table->setAllowsSelection(true);
  // Row 50 is out of view here. The scroll to the middle brings it on screen, which is why the
  // next lookup of its cell can expect one.
  table->selectRowAtIndexPath(NSIndexPath{0, 50}, false, UITableViewScrollPositionMiddle);
  EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 50}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 50})->isSelected());
  table->deselectRowAtIndexPath({0, 50}, true);
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 50})->isSelected());
  EXPECT_TRUE(rows->calls.empty());
}

// Negative heights count as none; a point on the line between two
// sections belongs to the one below, a point in a header or footer to no row,
// and a row of no height is never hit.
TEST_F(TableViewTest, NegativeAndZeroHeightsAndPointsOnSectionEdges) {
  rows->counts = {2, 2, 1};
  rows->headerTitles = {{1, "Untall"}};
  // Taken literally, the -20 would start section 0's rows above the content and pull everything
  // after them up. Section 1 has a title, which would give it 28 points, but the delegate's 0 has
  // precedence.
  rows->headerHeights = {{0, -20}, {1, 0}, {2, 30}};
  rows->footerHeights = {{1, -5}, {2, 20}};
  rows->rowHeights = {{{0, 0}, -10}, {{1, 0}, 0}};
  table->reloadData();
  driver.runUntilIdle();
  // Section 0: rows 0..0 and 0..44; section 1 from 44: rows 44..44 and
  // 44..88; section 2 from 88: header to 118, a row to 162, footer to 182.
  struct Rect {
    const char* what;
    // The rects are read while the array is built, so they show the table as it stood after this
    // reload, untouched by the changes further down.
    CGRect got, want;
  };
  const Rect rects[] = {
      {"row 0.0", table->rectForRowAtIndexPath({0, 0}), {{0, 0}, {375, 0}}},
      {"row 0.1", table->rectForRowAtIndexPath({0, 1}), {{0, 0}, {375, 44}}},
      {"header 0", table->rectForHeaderInSection(0), {{0, 0}, {375, 0}}},
      {"header 1", table->rectForHeaderInSection(1), {{0, 44}, {375, 0}}},
      {"row 1.1", table->rectForRowAtIndexPath({1, 1}), {{0, 44}, {375, 44}}},
      {"footer 1", table->rectForFooterInSection(1), {{0, 88}, {375, 0}}},
      {"header 2", table->rectForHeaderInSection(2), {{0, 88}, {375, 30}}},
      {"row 2.0", table->rectForRowAtIndexPath({2, 0}), {{0, 118}, {375, 44}}},
      {"footer 2", table->rectForFooterInSection(2), {{0, 162}, {375, 20}}},
  };
  for (const auto& r : rects) EXPECT_EQ(r.got, r.want) << r.what;
  EXPECT_EQ(table->contentSize().height, 182);
  EXPECT_EQ(table->headerViewForSection(1), nullptr) << "a titled header of height 0 shows nothing";
  EXPECT_EQ(driver.findByLabel("Untall"), nullptr);

  // Each row owns its top edge but not its bottom one: y 43.9 is still row 0.1, while 44 is row
  // 1.1. Row 1.0 also sits at 44, but with no height it covers no point.
  struct Probe {
    CGFloat y;
    std::optional<NSIndexPath> ip;
  };
  const Probe probes[] = {
      {0, NSIndexPath{0, 1}},  // not the row of no height there
      {43.9, NSIndexPath{0, 1}},
      {44, NSIndexPath{1, 1}},  // the next section, which has no header
      {88, std::nullopt},       // its header
      {118, NSIndexPath{2, 0}},
      {162, std::nullopt},  // the footer
      {181, std::nullopt},
      {182, std::nullopt},  // past the end
  };
  for (const auto& pr : probes) EXPECT_EQ(table->indexPathForRowAtPoint({10, pr.y}), pr.ip) << "at " << pr.y;

  // A negative row height for every row counts as none too.
  rows->rowHeights.clear();
  // With the map empty, the table's own height applies to each row, and the change counts without
  // a reload. What remains is the 30-point header and 20-point footer of section 2, so the content
  // is 50 high and the row lies flat at y 30.
  table->setRowHeight(-7);
  EXPECT_EQ(table->rectForRowAtIndexPath({2, 0}), (CGRect{{0, 30}, {375, 0}}));
  EXPECT_EQ(table->contentSize().height, 50);

  // A header view without a height of its own stands as tall as a titled header.
  rows->headerHeights.clear();
  // A view of height 0 gives the table nothing to go by, so the header gets the plain titled
  // height of 28; a view 12 points high keeps its 12.
  rows->headerViews = {{0, std::make_shared<UIView>(CGRectZero)}, {2, std::make_shared<UIView>(CGRect{{0, 0}, {10, 12}})}};
  table->reloadData();
  EXPECT_EQ(table->rectForHeaderInSection(0).size.height, 28);
  EXPECT_EQ(table->rectForHeaderInSection(2).size.height, 12);
}

// Checks the lookup from a point to a row, then the common use of it: finding the row of a control
// from where the control lies.
TEST_F(TableViewTest, IndexPathForPointCellForRowAndTheSubviewLookup) {
  rows->counts = {3, 20};
  rows->headerTitles = {{1, "More"}};
  table->reloadData();
  struct Case {
    CGPoint p;
    std::optional<NSIndexPath> ip;
  };
  // Section 0 fills 0 to 132, the header of section 1 runs to 160 and its twenty rows to 1040. The
  // last row is hit at 1039 and nothing at 1040; sideways, x 374 is inside while 375 and -1 are
  // not.
  const Case cases[] = {
      {{0, 0}, NSIndexPath{0, 0}},        {{374, 131}, NSIndexPath{0, 2}},
      {{10, 132}, std::nullopt},          // the header of section 1
      {{10, 160}, NSIndexPath{1, 0}},     {{10, 160 + 44 * 19 + 43}, NSIndexPath{1, 19}},
      {{10, 160 + 44 * 20}, std::nullopt},  // below the last row
      {{-1, 10}, std::nullopt},           {{375, 10}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(table->indexPathForRowAtPoint(c.p), c.ip) << c.p.x << "," << c.p.y;
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 19}), nullptr);  // a row off screen
  EXPECT_EQ(table->cellForRowAtIndexPath({5, 0}), nullptr);   // no such row

  // A control inside a cell finds its row: its origin in the table's
  // coordinates, the row there, then the cell on screen.
  auto indexPathBy = [&](const UIView::Ref& v) { return table->indexPathForRowAtPoint(v->convertPointToView({0, 0}, table)); };
  auto cellBy = [&](const UIView::Ref& v) -> std::shared_ptr<UITableViewCell> {
    auto ip = indexPathBy(v);
    return ip ? table->cellForRowAtIndexPath(*ip) : nullptr;
  };
  table->setContentOffset({0, 300});
  for (auto& cell : table->visibleCells()) {
    auto button = std::static_pointer_cast<RowCell>(cell)->button;
    EXPECT_EQ(indexPathBy(button), table->indexPathForCell(cell.get()));
    EXPECT_EQ(cellBy(button), cell);
  }
  // Section 1's header belongs at 132 but is held at the offset of 300. Row 1.3 spans 292 to 336,
  // so the header's origin falls on it and the lookup by position names that row.
  auto pinnedHeader = table->headerViewForSection(1);
  ASSERT_TRUE(pinnedHeader);
  EXPECT_EQ(indexPathBy(pinnedHeader), (NSIndexPath{1, 3}));  // pinned over row 3 at the top
  ASSERT_TRUE(driver.tap(pinnedHeader));
  EXPECT_TRUE(rows->calls.empty());  // a tap on the header is not one on the row under it
  auto loose = std::make_shared<UIView>(CGRect{{0, 0}, {10, 10}});
  EXPECT_EQ(cellBy(loose), nullptr);  // not in the table at all
}

// Row 50 spans 2200 to 2244 in a 600-point table. Top puts the offset at 2200, Middle at 2222 -
// 300 = 1922 and Bottom at 2244 - 600 = 1644. None moves as little as it can, so the result
// depends on where the scroll starts.
TEST_F(TableViewTest, ScrollToRowPositions) {
  struct Case {
    UITableViewScrollPosition position;
    CGFloat from, y;
    // Most cases leave this out and get no inset.
    CGFloat bottomInset = 0;
  };
  const Case cases[] = {
      {UITableViewScrollPositionTop, 0, 44 * 50},
      {UITableViewScrollPositionMiddle, 0, 44 * 50 + 22 - 300},
      {UITableViewScrollPositionBottom, 0, 44 * 51 - 600},
      {UITableViewScrollPositionBottom, 0, 44 * 51 - 600 + 30, 30},  // above a bottom inset
      {UITableViewScrollPositionNone, 0, 44 * 51 - 600},   // just into view from above
      {UITableViewScrollPositionNone, 3000, 44 * 50},      // and from below
      {UITableViewScrollPositionNone, 2000, 2000},         // already in view: stays
  };
  for (const auto& c : cases) {
    // Set on each round, so the 30 points of one case do not carry over to the next; the starting
    // offset follows once the inset is in place.
    table->setContentInset({0, 0, c.bottomInset, 0});
    table->setContentOffset({0, c.from});
    table->scrollToRowAtIndexPath({0, 50}, c.position, false);
    EXPECT_EQ(table->contentOffset().y, c.y) << c.position << " from " << c.from;
    EXPECT_NE(table->cellForRowAtIndexPath({0, 50}), nullptr);
  }
  table->scrollToRowAtIndexPath({0, 99}, UITableViewScrollPositionTop, false);
  // Row 99 starts at 4356, but the offset cannot go beyond 3800, so the row shows at the bottom in
  // spite of the position asked for.
  EXPECT_EQ(table->contentOffset().y, table->maxContentOffset().y);  // clamped
  table->scrollToRowAtIndexPath({0, 100}, UITableViewScrollPositionTop, false);  // no such row: ignored
  EXPECT_EQ(table->contentOffset().y, table->maxContentOffset().y);

  // Animated: on the clock, ending like any scroll animation.
  table->scrollToRowAtIndexPath({0, 10}, UITableViewScrollPositionTop, true);
  // The call has only started the animation: the offset stays put until the clock is moved on.
  EXPECT_EQ(table->contentOffset().y, table->maxContentOffset().y);
  driver.advance(0.5);
  EXPECT_EQ(table->contentOffset().y, 440);

  // A plain table's pinned header covers the top: the row goes below it.
  rows->counts = {100};
  rows->headerTitles = {{0, "All"}};
  table->reloadData();
  table->scrollToRowAtIndexPath({0, 10}, UITableViewScrollPositionTop, false);
  // Below a 28-point header, row 10 starts at 468. Scrolling there would hide its first 28 points
  // under the pinned header, so the offset stops at 440.
  EXPECT_EQ(table->contentOffset().y, 28 + 440 - 28);
}

// A bar over the top or the bottom: the middle row goes to the middle of
// what shows between the insets. Row 50 spans 2200..2244 of a 600-high table.
TEST_F(TableViewTest, MiddleCentresTheRowBetweenTheInsets) {
  struct Case {
    CGFloat top, bottom;
  };
  const Case cases[] = {{0, 0}, {64, 0}, {0, 40}, {64, 34}};
  for (const auto& c : cases) {
    table->setContentInset({c.top, 0, c.bottom, 0});
    // Each case starts from the top, so none can pass on the offset the last one left.
    table->setContentOffset({0, 0});
    table->scrollToRowAtIndexPath({0, 50}, UITableViewScrollPositionMiddle, false);
    // The content position at the centre of the strip between the insets. With 64 and 34 the strip
    // is 502 high; an offset of 1907 gives 1907 + 64 + 251 = 2222, the middle of row 50.
    const CGFloat shown = table->contentOffset().y + c.top + (600 - c.top - c.bottom) / 2;
    EXPECT_EQ(shown, 2222) << "insets " << c.top << "/" << c.bottom;
  }
}

TEST_F(TableViewTest, ReloadsAskAgainAndReuseTheOldCells) {
  // Selected only to show that a full reload drops the selection, although row 0.1 still exists
  // among the three new rows.
  table->selectRowAtIndexPath(NSIndexPath{0, 1}, false, UITableViewScrollPositionNone);
  rows->counts = {3};
  table->reloadData();
  EXPECT_EQ(table->visibleCells().size(), 3u);
  // The fourteen cells of the first load went back to the pool and three of them came out again,
  // so nothing new was built.
  EXPECT_EQ(cellsMade, 14);
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
  EXPECT_EQ(table->contentSize().height, 132);
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  expectVisibleCellsMatchTheirRows();

  // One row again: only that row is asked for, at its new height.
  rows->cellRequests = 0;
  rows->rowHeights = {{{0, 1}, 80}};
  // Only row 0.1 gets a new cell, yet the layout of the whole table follows its new height: row
  // 0.2 moves from 88 to 44 + 80 = 124.
  table->reloadRowsAtIndexPaths({{0, 1}}, UITableViewRowAnimationAutomatic);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->frame().size.height, 80);
  EXPECT_EQ(rows->cellRequests, 1);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->frame().origin.y, 124);  // moved down under the taller row

  // A section again, now empty.
  rows->counts = {0};
  table->reloadSections({0}, UITableViewRowAnimationFade);
  EXPECT_TRUE(table->visibleCells().empty());
  EXPECT_EQ(table->contentSize().height, 0);

  // No data source: an empty table.
  table->setDataSource(nullptr);
  EXPECT_EQ(table->numberOfSections(), 0);
  EXPECT_TRUE(table->visibleCells().empty());
}

// A plain header stays at the top while its section is in view, but never leaves that section. At
// offset 900, section A ends at 908, so its 28-point header is pushed to 880 and only its last 8
// points show.
TEST_F(TableViewTest, PlainHeadersPinWhileTheirSectionShowsGroupedOnesScroll) {
  rows->counts = {20, 20};
  rows->headerTitles = {{0, "Section A"}, {1, "Section B"}};
  struct Case {
    UITableViewStyle style;
    CGFloat offset;
    CGFloat aY;  // where section A's header is
  };
  // Section A: header 0…28 (plain), rows 28…908; B's header at 908.
  const Case cases[] = {
      {UITableViewStylePlain, 0, 0},
      {UITableViewStylePlain, 300, 300},              // held at the top
      {UITableViewStylePlain, 900, 908 - 28},         // pushed up by section B
      {UITableViewStyleGrouped, 0, 0},
  };
  for (const auto& c : cases) {
    make(c.style);
    table->setContentOffset({0, c.offset});
    driver.runUntilIdle();
    auto header = table->headerViewForSection(0);
    ASSERT_TRUE(header) << c.offset;
    EXPECT_EQ(header->frame().origin.y, c.aY) << c.style << " at " << c.offset;
    // The last subview is drawn on top. At offset 900 section B's header is in view as well and is
    // the last one, so the comparison is with that.
    EXPECT_EQ(table->subviews().back(), c.offset == 900 ? table->headerViewForSection(1) : header)
        << "headers cover the rows";
  }
  // Grouped headers scroll away with their rows.
  table->setContentOffset({0, 300});
  EXPECT_EQ(table->headerViewForSection(0), nullptr);
}

// Reads the separator lines straight from each cell's layers. In a plain table they only part the
// rows, so the last has none; a grouped section is also closed off by a line above its first row
// and a full-width one under its last.
TEST_F(TableViewTest, SeparatorsRunBetweenRowsAndGroupedSectionsAreEdged) {
  rows->counts = {3};
  struct Case {
    UITableViewStyle style;
    // One entry for each row: a line at the bottom, that line running from the left edge, and a
    // line at the top.
    std::vector<bool> bottom, fullWidth, top;
  };
  const Case cases[] = {
      {UITableViewStylePlain, {true, true, false}, {false, false, false}, {false, false, false}},
      {UITableViewStyleGrouped, {true, true, true}, {false, false, true}, {true, false, false}},
  };
  for (const auto& c : cases) {
    make(c.style);
    for (NSInteger r = 0; r < 3; ++r) {
      auto cell = table->cellForRowAtIndexPath({0, r});
      // Holds all the sublayers of the cell, whatever its name says; the loop below picks the
      // lines out.
      const auto& bottom = cell->layer()->sublayers();
      // The hairlines are layers of the cell, not views.
      size_t shown = 0;
      CALayer* bottomLine = nullptr;
      CALayer* topLine = nullptr;
      for (auto& l : bottom) {
        // A separator is told from the cell's other layers by a z position of 1 or more; one that
        // is hidden counts as absent.
        if (l->isHidden() || l->zPosition() < 1) continue;
        ++shown;
        // The position tells the two apart: a top line sits at y 0, a bottom one further down.
        if (l->frame().origin.y > 0) bottomLine = l.get();
        else topLine = l.get();
      }
      EXPECT_EQ(bottomLine != nullptr, c.bottom[size_t(r)]) << c.style << " row " << r;
      EXPECT_EQ(topLine != nullptr, c.top[size_t(r)]) << c.style << " row " << r;
      if (bottomLine) {
        EXPECT_EQ(bottomLine->frame().origin.x, c.fullWidth[size_t(r)] ? 0 : 15);
        // Half a point up from the foot of a 44-point row, so the line lies within the cell.
        EXPECT_EQ(bottomLine->frame().origin.y, 43.5);
        EXPECT_EQ(bottomLine->frame().size.height, 0.5);
      }
      EXPECT_EQ(cell->contentView()->subviews().size(), 2u);  // the button and the label only
    }
  }
  table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
  // Follows the change of style directly: the lines must go from cells already on screen, without
  // a reload.
  for (auto& cell : table->visibleCells())
    for (auto& l : cell->layer()->sublayers()) EXPECT_TRUE(l->isHidden() || l->zPosition() < 1);
}

TEST_F(TableViewTest, ScrollIndicatorShowsWhileDraggingAndFadesAfter) {
  // Looked up on each use, because the layer may not exist until a drag first needs it.
  auto bar = [&] { return table->verticalScrollIndicatorLayer(); };
  table->setContentOffset({0, 1000});
  EXPECT_TRUE(!bar() || bar()->isHidden());  // jumps by code show nothing
  table->setContentOffset({0, 0});

  // The finger moves 200 points in ten steps and stays down, so the indicator is looked at in the
  // middle of a drag.
  UIEventInjector finger;
  finger.begin({{187, 600}});
  for (int i = 1; i <= 10; ++i) {
    driver.advance(0.05);
    finger.move({{187, 600 - 20.0 * i}});
  }
  ASSERT_TRUE(bar());
  EXPECT_FALSE(bar()->isHidden());
  EXPECT_EQ(bar()->opacity(), 1);
  // On the right edge, as long as the visible fraction of the track, at the offset.
  const CGRect f = bar()->frame(), b = table->bounds();
  EXPECT_EQ(f.origin.x, 375 - 3 - 3);
  EXPECT_EQ(f.size.width, 3);
  // The track is the 600-point height less 3 points at each end, 594, and the bar takes the share
  // of the content on show: 594 * 600 / 4400 = 81.
  EXPECT_NEAR(f.size.height, (600 - 6) * 600 / 4400.0, 0.01);
  // The frame is in content coordinates, so the offset is added to keep the bar in place on
  // screen. At the last offset, 3800, it would start 3 + 594 - 81 = 516 below the top edge and end
  // 3 points short of the bottom.
  EXPECT_NEAR(f.origin.y, b.origin.y + 3 + (600 - 6 - f.size.height) * b.origin.y / (4400 - 600), 0.01);
  EXPECT_EQ(table->horizontalScrollIndicatorLayer(), nullptr);  // nothing to scroll sideways
  // Drawn above the cells.
  const CGPoint onBar = table->convertPointToView({f.origin.x + 1.5, f.origin.y + f.size.height / 2}, nullptr);
  // The bar is dark over white cells; the point 20 to its left shows the plain background for
  // comparison.
  EXPECT_LT(redAt(onBar), 200);
  EXPECT_EQ(redAt({onBar.x - 20, onBar.y}), 255);
  // The subviews are cells only.
  for (auto& v : table->subviews()) EXPECT_TRUE(std::dynamic_pointer_cast<UITableViewCell>(v));

  finger.end();
  driver.advance(5);
  EXPECT_TRUE(bar()->isHidden());
  // The same screen point as before, now white: the pixels agree with the layer's hidden flag.
  EXPECT_EQ(redAt(onBar), 255);
  // Not shown when turned off.
  table->setShowsVerticalScrollIndicator(false);
  driver.drag({{187, 600}, {187, 300}}, 1.0);
  EXPECT_TRUE(bar()->isHidden());
}


// Scrolls to the end of a hundred rows, then takes most of them away. Twenty rows make 880 points,
// so the offset has to come back from 3800 to 280; content shorter than the bounds goes back to 0.
TEST_F(TableViewTest, AReloadWithFewerRowsAtRestShowsTheLastOfThem) {
  struct Case {
    const char* what;
    NSInteger rows;
    bool bySection;  // reloadSections in place of reloadData
    CGFloat y;
  };
  const Case cases[] = {
      {"twenty rows", 20, false, 20 * 44 - 600},
      {"twenty rows, by section", 20, true, 20 * 44 - 600},
      {"fewer than fill the bounds", 3, false, 0},
      {"none", 0, false, 0},
  };
  for (const auto& c : cases) {
    rows->counts = {100};
    table->reloadData();
    // Brings the content size up to a hundred rows again before the next line reads the furthest
    // offset from it.
    table->layoutIfNeeded();
    table->setContentOffset({0, table->maxContentOffset().y});
    driver.runUntilIdle();
    rows->counts = {c.rows};
    if (c.bySection) table->reloadSections({0}, UITableViewRowAnimationAutomatic);
    else table->reloadData();
    driver.runUntilIdle();
    EXPECT_EQ(table->contentOffset().y, c.y) << c.what;
    // Fourteen rows show for the twenty as well: from offset 280 the bounds cover row 6, cut at
    // the top, through row 19.
    EXPECT_EQ(table->visibleCells().size(), size_t(std::min<NSInteger>(c.rows, 14))) << c.what;
    expectVisibleCellsMatchTheirRows();
  }
}

// A data source and delegate whose next call of a kind runs a step of the test.
struct Reentrant : Rows {
  // Steps a test can arm, one for each kind of callback. An empty one does nothing, so the table
  // behaves as with Rows until a step is set.
  std::function<void(UITableView*)> onSelect, onDeselect, onCell, onDisplay, onScroll;
  static void once(std::function<void(UITableView*)>& step, UITableView* tv) {
    // The slot is emptied before the step runs. A step that reloads brings on the same callback
    // again, which then finds nothing to run instead of recursing, and the function being run
    // stays alive as a temporary until it returns.
    if (step) std::exchange(step, nullptr)(tv);
  }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tv, NSIndexPath ip) override {
    // The cell is taken first and the step runs after it, so the table gets back a cell for a row
    // the step may just have removed.
    auto cell = Rows::tableViewCellForRowAtIndexPath(tv, ip);
    once(onCell, tv);
    return cell;
  }
  void tableViewWillDisplayCell(UITableView* tv, const std::shared_ptr<UITableViewCell>&, NSIndexPath) override {
    once(onDisplay, tv);
  }
  // The cast holds because this object is made delegate of table views only.
  void scrollViewDidScroll(UIScrollView* s) override { once(onScroll, static_cast<UITableView*>(s)); }
  void tableViewDidSelectRowAtIndexPath(UITableView* tv, NSIndexPath ip) override {
    // The call is logged before the step runs, so the log has it even when the step reloads or
    // drops the table.
    Rows::tableViewDidSelectRowAtIndexPath(tv, ip);
    once(onSelect, tv);
  }
  void tableViewDidDeselectRowAtIndexPath(UITableView* tv, NSIndexPath ip) override {
    Rows::tableViewDidDeselectRowAtIndexPath(tv, ip);
    once(onDeselect, tv);
  }
};

// Each block arms one step, sets it off and checks that the table ends up matching the data as the
// step left it. Steps are armed after fresh(), since the load inside it could use them up.
TEST_F(TableViewTest, CallbacksThatReloadOrLetGoOfTheTable) {
  auto r = std::make_shared<Reentrant>();
  // make() installs whatever rows holds, so this puts the new source in place; r keeps the full
  // type so that the steps can be reached.
  rows = r;
  auto reloadWith = [&](NSInteger n) {
    // Copies n, a parameter that is gone once reloadWith returns, but refers to r, which lives to
    // the end of the test.
    return [&r, n](UITableView* tv) {
      r->counts = {n};
      tv->reloadData();
    };
  };
  // Drops both the view tree's hold and the fixture's while the table is still in the middle of
  // its own call.
  auto letGo = [&](UITableView* tv) {
    tv->removeFromSuperview();
    table = nullptr;
  };
  auto fresh = [&](NSInteger n) {
    r->counts = {n};
    r->calls.clear();
    make(UITableViewStylePlain);
  };

  // The lifted-on row deleted by the selection call.
  fresh(10);
  // Row 0.2 is valid when the finger lifts and gone before the selection callback returns, so it
  // must not be left as the selected row.
  r->onSelect = reloadWith(2);
  ASSERT_TRUE(driver.tap(screenPointOf({0, 2})));
  EXPECT_EQ(table->visibleCells().size(), 2u);
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);

  // The deselection of the old row takes the lifted-on row away: nothing is
  // selected and the delegate hears of no row that is not there.
  fresh(10);
  ASSERT_TRUE(driver.tap(screenPointOf({0, 1})));
  // Armed after the first tap, which has no old row to deselect. The second tap deselects 0.1, and
  // the reload to three rows leaves no row 0.8 to select, so no select call follows.
  r->onDeselect = reloadWith(3);
  ASSERT_TRUE(driver.tap(screenPointOf({0, 8})));
  EXPECT_EQ(r->calls, (Calls{"select 0.1", "deselect 0.1"}));
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  expectVisibleCellsMatchTheirRows();

  // A cell asked for while the data source empties the table.
  fresh(50);
  // The first cell asked for empties the table while it is still filling the screen for fifty
  // rows, so the rows it was about to ask for no longer exist.
  r->onCell = reloadWith(0);
  table->reloadData();
  driver.runUntilIdle();
  EXPECT_TRUE(table->visibleCells().empty());

  // The scroll callback of an offset brought back after a reload reloads again, with none.
  fresh(100);
  table->setContentOffset({0, 3000});
  driver.runUntilIdle();
  // Thirty rows are 1320 points, which allow an offset of 720 at most. Coming back from 3000 makes
  // a scroll callback, and that one reloads with no rows while the first reload is still being
  // settled.
  r->onScroll = reloadWith(0);
  r->counts = {30};
  table->reloadData();
  driver.runUntilIdle();
  EXPECT_TRUE(table->visibleCells().empty());
  EXPECT_EQ(table->contentOffset().y, 0);

  // Let go of by the selection call and by the display call (ASan watches).
  fresh(10);
  r->onSelect = letGo;
  ASSERT_TRUE(driver.tap(screenPointOf({0, 2})));
  EXPECT_EQ(table, nullptr);
  fresh(10);
  // Armed after the table is up, so it is the reload's first display call that lets go of it.
  r->onDisplay = letGo;
  table->reloadData();
  driver.runUntilIdle();
  EXPECT_EQ(table, nullptr);
}

// A fixed list of icon rows in a constrained table, cells built with constraints.
class IconRowCell : public UITableViewCell {
 public:
  // The fixed sizes fit the 48-point rows the test sets: 12 above the icon, 24 for it and 12
  // below. The label starts at 24 + 24 + 24 = 72 and ends 90 short of the right edge.
  IconRowCell(UITableViewCellStyle style, const std::string& id) : UITableViewCell(style, id) {
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor::clearColor());
    imgV = std::make_shared<UIImageView>();
    nameL = std::make_shared<UILabel>();
    nameL->setFont(UIFont::systemFontOfSize(15, UIFontWeightSemibold));
    // Both views join the content view before any constraint is made, because constraints between
    // views need a common ancestor.
    contentView()->addSubview(imgV);
    contentView()->addSubview(nameL);
    auto content = contentView();
    mas_makeConstraints(imgV, [&](MASConstraintMaker& make) {
      make.top().equalTo(content).offset(12);
      make.left().equalTo(content).offset(24);
      make.size().equalTo(CGSizeMake(24, 24));
    });
    mas_makeConstraints(nameL, [&](MASConstraintMaker& make) {
      make.left().equalTo(mas_right(imgV)).offset(24);
      make.right().equalTo(content).offset(-90);
      make.centerY().equalTo(content);
    });
  }
  std::shared_ptr<UIImageView> imgV;
  std::shared_ptr<UILabel> nameL;
};

// Does not answer how many sections there are, so the table uses the default of one. Tapped rows
// are kept in order.
struct IconRows : UITableViewDataSource, UITableViewDelegate {
  std::vector<NSInteger> tapped;
  NSInteger tableViewNumberOfRowsInSection(UITableView*, NSInteger) override { return 6; }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tv, NSIndexPath ip) override {
    auto cell = tv->dequeueReusableCell<IconRowCell>("IconRowCell", ip);
    cell->nameL->setText("row " + std::to_string(ip.row()));
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(UITableView*, NSIndexPath ip) override { tapped.push_back(ip.row()); }
};

TEST_F(TableViewTest, AConstrainedTableOfConstrainedCellsRunsRowActions) {
  // The fixture's table would lie behind the new one, which has a clear background, and could be
  // found or touched in its place.
  table->removeFromSuperview();
  auto list = std::make_shared<IconRows>();
  // Starts with no size at all: the frame comes only from the constraints below, and the rows must
  // appear once it does.
  auto t = std::make_shared<UITableView>(CGRectZero, UITableViewStylePlain);
  t->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
  t->setBackgroundColor(UIColor::clearColor());
  t->setShowsVerticalScrollIndicator(false);
  t->registerClass<IconRowCell>("IconRowCell");
  t->setRowHeight(48);
  t->setDataSource(list);
  t->setDelegate(list);
  rootView->addSubview(t);
  mas_makeConstraints(t, [&](MASConstraintMaker& make) {
    make.left().right().equalTo(rootView);
    make.top().equalTo(rootView).offset(312.5);
    // A negative offset moves the edge up, 34 points in from the bottom. That leaves 812 - 34 -
    // 312.5 = 465.5 points, room for all six rows at 288.
    make.bottom().equalTo(rootView).offset(-34);
  });
  driver.runUntilIdle();
  EXPECT_EQ(t->frame(), (CGRect{{0, 312.5}, {375, 812 - 34 - 312.5}}));
  ASSERT_EQ(t->visibleCells().size(), 6u);
  auto cell = std::static_pointer_cast<IconRowCell>(t->cellForRowAtIndexPath({0, 4}));
  EXPECT_EQ(cell->frame(), (CGRect{{0, 4 * 48}, {375, 48}}));
  EXPECT_EQ(cell->imgV->frame(), (CGRect{{24, 12}, {24, 24}}));
  EXPECT_EQ(cell->nameL->frame().origin.x, 72);
  EXPECT_EQ(cell->nameL->frame().size.width, 375 - 72 - 90);

  // The tap goes to the label, yet it is the row that must take it, as the label does not keep
  // touches for itself.
  ASSERT_TRUE(driver.tap(driver.findByLabel("row 4")));
  EXPECT_EQ(list->tapped, (std::vector<NSInteger>{4}));
  EXPECT_EQ(t->indexPathForSelectedRow(), (NSIndexPath{0, 4}));  // stays selected
  EXPECT_EQ(cell->selectedBackgroundView()->superview(), nullptr);  // without the grey
  ASSERT_TRUE(driver.tap(driver.findByLabel("row 0")));
  EXPECT_EQ(list->tapped, (std::vector<NSInteger>{4, 0}));
}

// ---- a settings screen, for the golden screenshot ----

std::shared_ptr<UIImage> icon(UIColor::Ref color, int glyph) {
  // Not opaque, so the corners outside the rounded square stay clear; a scale of 0 means the scale
  // of the screen.
  UIGraphicsBeginImageContextWithOptions({29, 29}, false, 0);
  CGContextRef c = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(c, color->CGColor());
  CGContextAddPath(c, CGPathCreateWithRoundedRect({{0, 0}, {29, 29}}, 6.5, 6.5, nullptr));
  // Filling uses up the current path, so the glyph drawn next starts from an empty one.
  CGContextFillPath(c);
  CGContextSetFillColorWithColor(c, UIColor::whiteColor()->CGColor());
  CGContextSetStrokeColorWithColor(c, UIColor::whiteColor()->CGColor());
  CGContextSetLineWidth(c, 2.5);
  // 0 is a filled disc, 1 an outlined box and any other value a triangle. The box is stroked and
  // the others filled, which is why both colours were set to white.
  switch (glyph) {
    case 0: CGContextFillEllipseInRect(c, {{8, 8}, {13, 13}}); break;
    case 1: CGContextStrokeRect(c, {{8, 9}, {13, 11}}); break;
    default:
      CGContextMoveToPoint(c, 14.5, 6);
      CGContextAddLineToPoint(c, 23, 22);
      CGContextAddLineToPoint(c, 6, 22);
      CGContextClosePath(c);
      CGContextFillPath(c);
      break;
  }
  // The image has to be taken while the context is still current; ending it comes after.
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

// The fixed content of the settings screen. Changing any text, style, icon or height here changes
// the picture the golden test compares.
struct Settings : UITableViewDataSource, UITableViewDelegate {
  struct Row {
    UITableViewCellStyle style;
    std::string text, detail;
    UITableViewCellAccessoryType accessory;
    // An index into icons below, where each entry was drawn with the glyph of the same number.
    int icon;  // -1: none
  };
  std::vector<std::vector<Row>> sections{
      {{UITableViewCellStyleDefault, "Wi-Fi", "", UITableViewCellAccessoryDisclosureIndicator, 0},
       {UITableViewCellStyleValue1, "Bluetooth", "On", UITableViewCellAccessoryDisclosureIndicator, 1},
       {UITableViewCellStyleValue1, "Carrier", "Kalmora", UITableViewCellAccessoryNone, 2}},
      {{UITableViewCellStyleSubtitle, "Passport photo", "35 × 45 mm, white background",
        UITableViewCellAccessoryCheckmark, 0},
       {UITableViewCellStyleSubtitle, "Visa photo", "33 × 48 mm", UITableViewCellAccessoryDetailButton, 1}},
      {{UITableViewCellStyleValue2, "version", "1.0.0", UITableViewCellAccessoryNone, -1},
       {UITableViewCellStyleValue2, "storage", "12.4 MB of photos", UITableViewCellAccessoryNone, -1}},
  };
  std::vector<std::shared_ptr<UIImage>> icons{icon(UIColor::colorWithRed(0.2, 0.5, 1, 1), 0),
                                              icon(UIColor::colorWithRed(0.35, 0.35, 0.85, 1), 1),
                                              icon(UIColor::colorWithRed(0.2, 0.78, 0.35, 1), 2)};
  NSInteger numberOfSectionsInTableView(UITableView*) override { return NSInteger(sections.size()); }
  NSInteger tableViewNumberOfRowsInSection(UITableView*, NSInteger s) override {
    return NSInteger(sections[size_t(s)].size());
  }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tv, NSIndexPath ip) override {
    const Row& r = sections[size_t(ip.section)][size_t(ip.item)];
    // A cell's style is fixed when it is built, so each style gets a pool of its own; a shared
    // identifier could hand a subtitle row a cell of another layout.
    const std::string id = "style" + std::to_string(r.style);
    auto cell = tv->dequeueReusableCellWithIdentifier(id);
    // No class is registered for these identifiers, and asking without an index path gives null
    // when the pool is empty, so the cell is made here with its style.
    if (!cell) cell = std::make_shared<UITableViewCell>(r.style, id);
    cell->textLabel()->setText(r.text);
    // Not every style has a detail label, so it is tested before use.
    if (auto d = cell->detailTextLabel()) d->setText(r.detail);
    // A row without an icon leaves the image view as it is. That works here because the only such
    // rows are of style Value2, whose pool never holds a cell with an image.
    if (r.icon >= 0) cell->imageView()->setImage(icons[size_t(r.icon)]);
    cell->setAccessoryType(r.accessory);
    return cell;
  }
  std::optional<std::string> tableViewTitleForHeaderInSection(UITableView*, NSInteger s) override {
    // Indexed by section, so a section added above needs a title here too.
    const char* titles[] = {"CONNECTIONS", "PHOTO SIZE", "ABOUT"};
    return std::string(titles[s]);
  }
  std::optional<std::string> tableViewTitleForFooterInSection(UITableView*, NSInteger s) override {
    if (s == 1) return std::string("Sizes follow the rules of the issuing country.");
    return {};
  }
  std::optional<CGFloat> tableViewHeightForRowAtIndexPath(UITableView*, NSIndexPath ip) override {
    // Two lines of text need the taller 56-point row; the other styles stand at 44.
    return sections[size_t(ip.section)][size_t(ip.item)].style == UITableViewCellStyleSubtitle ? 56 : 44;
  }
};

TEST_F(TableViewTest, GoldenScreenshotOfAGroupedSettingsTable) {
  auto settings = std::make_shared<Settings>();
  table->removeFromSuperview();
  // Built by hand instead of through make(), which would install rows as the source. It runs from
  // below the status bar's strip to 44 + 768 = 812.
  table = std::make_shared<UITableView>(CGRect{{0, 44}, {375, 768}}, UITableViewStyleGrouped);
  table->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  table->setDataSource(settings);
  table->setDelegate(settings);
  // The status bar's strip over the same grey as the table.
  rootView->setBackgroundColor(table->backgroundColor());
  rootView->addSubview(table);
  driver.runUntilIdle();
  // Selected by code so that the picture includes a grey selected row; the run after it lets the
  // change settle before the screenshot.
  table->selectRowAtIndexPath(NSIndexPath{0, 1}, false, UITableViewScrollPositionNone);
  driver.runUntilIdle();
  // All 3 + 2 + 2 rows must be in view, or the picture would not cover every style and accessory.
  ASSERT_EQ(table->visibleCells().size(), 7u);
  auto shot = driver.screenshotImage();
  ASSERT_TRUE(shot);
  // Written out before the comparison, so the picture can be looked at when the match fails.
  driver.screenshot(out("table_view.png"));
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(shot, std::string(KALMORA_TESTDATA) + "/golden/ui_table_view.png", &why))
      << why;
}

}  // namespace
