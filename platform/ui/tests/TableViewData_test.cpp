// The table view's data side: what it asks its data source, what it keeps
// selected, and which heights it gives sections with nothing set.
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Source : UITableViewDataSource, UITableViewDelegate {
  std::vector<NSInteger> counts{3};
  std::map<NSInteger, std::string> headerTitles, footerTitles;
  std::vector<std::string> calls;
  std::vector<CGSize> dequeuedSizes;  // of the cells as the table hands them out
  bool ownCells = false;              // made here, without a reuse identifier
  NSInteger numberOfSectionsInTableView(UITableView*) override { return NSInteger(counts.size()); }
  NSInteger tableViewNumberOfRowsInSection(UITableView*, NSInteger s) override {
    return counts[size_t(s)];
  }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tv,
                                                                  NSIndexPath ip) override {
    auto cell = ownCells ? std::make_shared<UITableViewCell>()
                         : tv->dequeueReusableCellWithIdentifier("row", ip);
    dequeuedSizes.push_back(cell->bounds().size);
    cell->textLabel()->setText(std::to_string(ip.section) + "." + std::to_string(ip.item));
    return cell;
  }
  std::optional<std::string> tableViewTitleForHeaderInSection(UITableView*, NSInteger s) override {
    auto it = headerTitles.find(s);
    return it == headerTitles.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<std::string> tableViewTitleForFooterInSection(UITableView*, NSInteger s) override {
    auto it = footerTitles.find(s);
    return it == footerTitles.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void tableViewDidSelectRowAtIndexPath(UITableView*, NSIndexPath ip) override {
    calls.push_back("select " + name(ip));
  }
  void tableViewDidDeselectRowAtIndexPath(UITableView*, NSIndexPath ip) override {
    calls.push_back("deselect " + name(ip));
  }
  static std::string name(NSIndexPath ip) {
    return std::to_string(ip.section) + "." + std::to_string(ip.item);
  }
};

class TableViewDataTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    make(UITableViewStylePlain);
  }
  void make(UITableViewStyle style) {
    if (table) table->removeFromSuperview();
    table = std::make_shared<UITableView>(CGRect{{0, 100}, {375, 300}}, style);
    table->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    table->registerClass<UITableViewCell>("row");
    table->setDataSource(source);
    table->setDelegate(source);
    rootView->addSubview(table);
    driver.runUntilIdle();
  }
  std::shared_ptr<Source> source = std::make_shared<Source>();
  std::shared_ptr<UITableView> table;
};

// Without heights of their own, headers and footers stand by style and
// title: none or 18 (grouped spacing) untitled, 28 or 38 titled; a height
// of zero set on the table is kept as zero, a negative one means automatic.
TEST_F(TableViewDataTest, HeaderAndFooterHeightsBySettingStyleAndTitle) {
  constexpr CGFloat kAuto = -1;
  struct Case {
    const char* what;
    UITableViewStyle style;
    CGFloat headerSet, footerSet;
    bool headerTitled, footerTitled;
    CGFloat header, footer;
  } cases[] = {
      {"plain, untitled", UITableViewStylePlain, kAuto, kAuto, false, false, 0, 0},
      {"plain, titled", UITableViewStylePlain, kAuto, kAuto, true, true, 28, 28},
      {"grouped, untitled", UITableViewStyleGrouped, kAuto, kAuto, false, false, 18, 18},
      {"grouped, a titled footer only", UITableViewStyleGrouped, kAuto, kAuto, false, true, 18, 38},
      {"grouped, a titled header only", UITableViewStyleGrouped, kAuto, kAuto, true, false, 38, 18},
      {"grouped, zero set", UITableViewStyleGrouped, 0, 0, true, false, 0, 0},
      {"grouped, set", UITableViewStyleGrouped, 5, 7, false, false, 5, 7},
      {"grouped, negative set", UITableViewStyleGrouped, -3, -3, true, false, 38, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    source->headerTitles.clear();
    source->footerTitles.clear();
    if (c.headerTitled) source->headerTitles[0] = "Head";
    if (c.footerTitled) source->footerTitles[0] = "Foot";
    make(c.style);
    table->setSectionHeaderHeight(c.headerSet);
    table->setSectionFooterHeight(c.footerSet);
    EXPECT_EQ(table->rectForHeaderInSection(0), (CGRect{{0, 0}, {375, c.header}}));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).origin.y, c.header);
    EXPECT_EQ(table->rectForFooterInSection(0), (CGRect{{0, c.header + 3 * 44}, {375, c.footer}}));
    EXPECT_EQ(table->contentSize().height, c.header + 3 * 44 + c.footer);
  }
}

// A data source that answers a negative count of rows gets none; sections
// and rows past the ends are counted as empty.
TEST_F(TableViewDataTest, CountsPastTheEndsAndNegativeCounts) {
  source->counts = {-3, 2};
  table->reloadData();
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(0), 0);
  EXPECT_EQ(table->numberOfRowsInSection(1), 2);
  EXPECT_EQ(table->numberOfRowsInSection(2), 0);
  EXPECT_EQ(table->numberOfRowsInSection(-1), 0);
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), (CGRect{{0, 0}, {375, 44}}));
  EXPECT_EQ(table->rectForHeaderInSection(2), CGRectZero);
  EXPECT_EQ(table->rectForFooterInSection(-1), CGRectZero);
  EXPECT_EQ(table->visibleCells().size(), 2u);
}

// One row is selected at a time: selecting another or nothing takes the
// mark off the old row's cell, and deselecting a row that is not the
// selected one leaves the selection alone.
TEST_F(TableViewDataTest, SelectionMovesFromCellToCellAndStaysOnAnotherRowsDeselect) {
  struct Step {
    const char* what;
    bool deselect;  // else select
    std::optional<NSIndexPath> row, selected;
  };
  const Step steps[] = {
      {"select 0.0", false, NSIndexPath{0, 0}, NSIndexPath{0, 0}},
      {"select 0.2", false, NSIndexPath{0, 2}, NSIndexPath{0, 2}},
      {"deselect 0.1, not selected", true, NSIndexPath{0, 1}, NSIndexPath{0, 2}},
      {"select a row past the end", false, NSIndexPath{0, 3}, std::nullopt},
      {"select 0.1", false, NSIndexPath{0, 1}, NSIndexPath{0, 1}},
      {"select nothing", false, std::nullopt, std::nullopt},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    if (st.deselect)
      table->deselectRowAtIndexPath(*st.row, false);
    else
      table->selectRowAtIndexPath(st.row, false, UITableViewScrollPositionNone);
    EXPECT_EQ(table->indexPathForSelectedRow(), st.selected);
    for (NSInteger r = 0; r < 3; ++r) {
      auto cell = table->cellForRowAtIndexPath({0, r});
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->isSelected(), st.selected == (NSIndexPath{0, r})) << "row " << r;
    }
  }
  EXPECT_TRUE(source->calls.empty()) << "selecting in code tells no delegate";
}

// Touches on a row that select nothing: two fingers at once, or one lifted
// after selection was turned off under it. One finger then still selects.
TEST_F(TableViewDataTest, TouchesThatSelectNothing) {
  const CGPoint a = table->convertPointToView({100, 66}, nullptr),
                b = table->convertPointToView({140, 66}, nullptr);
  struct Case {
    const char* what;
    std::vector<CGPoint> fingers;
    bool offWhileDown;
  } cases[] = {
      {"two fingers", {a, b}, false},
      {"selection turned off while down", {a}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    table->setAllowsSelection(true);
    UIEventInjector fingers;
    fingers.begin(c.fingers);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->isHighlighted(), c.fingers.size() == 1);
    if (c.offWhileDown) table->setAllowsSelection(false);
    fingers.end();
    driver.runUntilIdle();
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());
    EXPECT_TRUE(source->calls.empty());
  }
  table->setAllowsSelection(true);
  driver.tap(a);
  EXPECT_EQ(source->calls, (std::vector<std::string>{"select 0.1"}));
}

// A reloaded section is asked again for its header title and loses its
// selected row; other sections keep theirs.
TEST_F(TableViewDataTest, ReloadingASectionRenewsItsHeaderAndDropsItsSelection) {
  source->counts = {2, 2};
  source->headerTitles = {{0, "Zero"}, {1, "One"}};
  table->reloadData();
  table->selectRowAtIndexPath(NSIndexPath{1, 0}, false, UITableViewScrollPositionNone);
  auto title = [&](NSInteger s) {
    auto hf =
        std::dynamic_pointer_cast<UITableViewHeaderFooterView>(table->headerViewForSection(s));
    return hf ? hf->textLabel()->text() : std::string("(none)");
  };
  EXPECT_EQ(title(1), "One");
  source->headerTitles = {{0, "Zero again"}, {1, "One again"}};
  table->reloadSections({0}, UITableViewRowAnimationNone);
  EXPECT_EQ(title(0), "Zero again");
  EXPECT_EQ(title(1), "One") << "a section not reloaded is not asked";
  EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{1, 0}));
  table->reloadSections({1}, UITableViewRowAnimationNone);
  EXPECT_EQ(title(1), "One again");
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  EXPECT_FALSE(table->cellForRowAtIndexPath({1, 0})->isSelected());
}

// A cell comes out of the pool at its row's size, so that the data source
// lays it out at the width it shows at; cells made without an identifier
// are let go when they scroll off, not pooled under an empty one.
TEST_F(TableViewDataTest, DequeuedCellsComeAtTheRowSizeAndCellsWithoutAnIdentifierAreNotPooled) {
  source->counts = {20};
  table->setRowHeight(60);
  source->dequeuedSizes.clear();
  table->reloadData();
  driver.runUntilIdle();
  ASSERT_EQ(source->dequeuedSizes.size(), 5u);  // 300 points of 60-point rows
  for (auto& s : source->dequeuedSizes) EXPECT_EQ(s, (CGSize{375, 60}));

  source->ownCells = true;
  table->reloadData();
  driver.runUntilIdle();
  table->setContentOffset({0, 600});
  driver.runUntilIdle();
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier(""), nullptr);
  EXPECT_NE(table->dequeueReusableCellWithIdentifier("row"), nullptr);
}

}  // namespace
