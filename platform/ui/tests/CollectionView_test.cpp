#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/testing/UITestFixture.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

int cellsMade = 0;
int reuses = 0;

class CardCell : public UICollectionViewCell {
 public:
  explicit CardCell(CGRect f) : UICollectionViewCell(f) {
    ++cellsMade;
    contentView()->setBackgroundColor(UIColor::colorWithRed(0.95, 0.75, 0.3, 1));
    contentView()->layer()->setCornerRadius(12);
    label = std::make_shared<UILabel>();
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setFont(UIFont::systemFontOfSize(20, UIFontWeightSemibold));
    contentView()->addSubview(label);
  }
  void prepareForReuse() override {
    ++reuses;
    label->setText("");
  }
  void layoutSubviews() override {
    UICollectionViewCell::layoutSubviews();
    label->setFrame(contentView()->bounds());
  }
  std::shared_ptr<UILabel> label;
};

class TitleView : public UICollectionReusableView {
 public:
  explicit TitleView(CGRect f) : UICollectionReusableView(f) {
    label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(18, UIFontWeightSemibold));
    addSubview(label);
  }
  void layoutSubviews() override { label->setFrame({{15, 0}, {bounds().size.width - 30, bounds().size.height}}); }
  std::shared_ptr<UILabel> label;
};

struct Grid : UICollectionViewDataSource, UICollectionViewDelegateFlowLayout {
  NSInteger items = 20;
  std::vector<NSIndexPath> selected;
  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) override { return items; }
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView* cv, NSIndexPath ip) override {
    auto cell = cv->dequeueReusableCell<CardCell>("card", ip);
    cell->label->setText(std::to_string(ip.item));
    return cell;
  }
  std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(UICollectionView* cv,
                                                                                          const std::string& kind,
                                                                                          NSIndexPath ip) override {
    auto v = std::static_pointer_cast<TitleView>(cv->dequeueReusableSupplementaryViewOfKind(kind, "title", ip));
    v->label->setText(kind == UICollectionElementKindSectionHeader ? "Cards" : std::to_string(items) + " cards in all");
    return v;
  }
  std::map<NSInteger, CGSize> sizes;  // by item, in place of the layout's item size
  std::optional<CGSize> collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath ip) override {
    auto it = sizes.find(ip.item);
    return it == sizes.end() ? std::nullopt : std::optional<CGSize>(it->second);
  }
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override { selected.push_back(ip); }
  bool highlights = true;
  std::vector<std::string> highlightCalls;
  bool collectionViewShouldHighlightItemAtIndexPath(UICollectionView*, NSIndexPath) override { return highlights; }
  void collectionViewDidHighlightItemAtIndexPath(UICollectionView*, NSIndexPath ip) override {
    highlightCalls.push_back("on " + std::to_string(ip.item));
  }
  void collectionViewDidUnhighlightItemAtIndexPath(UICollectionView*, NSIndexPath ip) override {
    highlightCalls.push_back("off " + std::to_string(ip.item));
  }
};

class CollectionViewTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    cellsMade = reuses = 0;
    layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize({167.5, 120});
    layout->setMinimumLineSpacing(10);
    layout->setMinimumInteritemSpacing(10);
    layout->setSectionInset({20, 15, 20, 15});
    layout->setHeaderReferenceSize({0, 50});
    layout->setFooterReferenceSize({0, 40});
    cv = std::make_shared<UICollectionView>(CGRect{{0, 100}, {375, 600}}, layout);
    cv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    cv->setBackgroundColor(UIColor::whiteColor());
    cv->registerClass<CardCell>("card");
    cv->registerClassForSupplementaryViewOfKind<TitleView>(UICollectionElementKindSectionHeader, "title");
    cv->registerClassForSupplementaryViewOfKind<TitleView>(UICollectionElementKindSectionFooter, "title");
    cv->setDataSource(grid);
    cv->setDelegate(grid);
    rootView->addSubview(cv);
    driver.runUntilIdle();
  }
  // Two columns: 15 + 167.5 + 10 + 167.5 + 15 = 375; rows 120 high, 10 apart, below the header and the top inset.
  static CGRect expectedFrame(NSInteger i) { return {{15 + 177.5 * double(i % 2), 70 + 130.0 * double(i / 2)}, {167.5, 120}}; }

  void expectVisibleCellsMatchTheLayout() {
    const CGRect b = cv->bounds();
    size_t expected = 0;
    for (NSInteger i = 0; i < 20; ++i) {
      const CGRect f = expectedFrame(i);
      if (f.origin.y < b.origin.y + b.size.height && f.origin.y + f.size.height > b.origin.y) ++expected;
    }
    auto cells = cv->visibleCells();
    EXPECT_EQ(cells.size(), expected);
    for (auto& c : cells) {
      auto ip = cv->indexPathForCell(c.get());
      ASSERT_TRUE(ip);
      EXPECT_EQ(c->frame(), expectedFrame(ip->item)) << ip->item;
      EXPECT_EQ(std::static_pointer_cast<CardCell>(c)->label->text(), std::to_string(ip->item));
      EXPECT_EQ(c->superview(), cv);
    }
  }

  std::shared_ptr<Grid> grid = std::make_shared<Grid>();
  std::shared_ptr<UICollectionViewFlowLayout> layout;
  std::shared_ptr<UICollectionView> cv;
};

TEST_F(CollectionViewTest, FlowLayoutOfTwentyCellsInTwoColumnsLaysOutFramesAndReusesCellsWhenScrolled) {
  for (NSInteger i = 0; i < 20; ++i) EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, i})->frame, expectedFrame(i));
  EXPECT_EQ(cv->contentSize(), (CGSize{375, 50 + 20 + 10 * 120 + 9 * 10 + 20 + 40}));
  EXPECT_EQ(cv->visibleCells().size(), 10u);  // rows at 70 … 590
  expectVisibleCellsMatchTheLayout();
  EXPECT_EQ(cellsMade, 10);
  EXPECT_EQ(reuses, 0);

  // Scroll to the end with a flick; cells leaving the top come back at the bottom.
  driver.drag({{187, 650}, {187, 150}}, 0.15);
  driver.advance(10);
  EXPECT_EQ(cv->contentOffset().y, cv->maxContentOffset().y);
  expectVisibleCellsMatchTheLayout();
  EXPECT_LE(cellsMade, 12);  // at most six rows show at once
  EXPECT_GT(reuses, 0);
  auto paths = cv->indexPathsForVisibleItems();
  EXPECT_EQ(paths.front(), (NSIndexPath{0, 10}));
  EXPECT_EQ(paths.back(), (NSIndexPath{0, 19}));
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 0}), nullptr);  // scrolled off

  // And back up by code: the same cells again, no new ones.
  const int made = cellsMade;
  cv->setContentOffset({0, 0});
  expectVisibleCellsMatchTheLayout();
  EXPECT_EQ(cellsMade, made);
}

TEST_F(CollectionViewTest, IndexPathForPointTapSelectsAndReload) {
  struct Case {
    CGPoint p;
    std::optional<NSIndexPath> ip;
  };
  const Case cases[] = {
      {{20, 75}, NSIndexPath{0, 0}},   {{370, 75}, std::nullopt},  // right inset
      {{200, 205}, NSIndexPath{0, 3}}, {{100, 195}, std::nullopt},  // between rows
      {{100, 25}, std::nullopt},                                    // the header
  };
  for (const auto& c : cases) EXPECT_EQ(cv->indexPathForItemAtPoint(c.p), c.ip) << c.p.x << "," << c.p.y;

  ASSERT_TRUE(driver.tap(driver.findByLabel("3")));
  EXPECT_EQ(grid->selected, (std::vector<NSIndexPath>{{0, 3}}));
  EXPECT_TRUE(cv->cellForItemAtIndexPath({0, 3})->isSelected());
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 3}}));
  ASSERT_TRUE(driver.tap(driver.findByLabel("4")));
  EXPECT_FALSE(cv->cellForItemAtIndexPath({0, 3})->isSelected());
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 4}}));

  // Fewer items after a reload: the old cells are reused for what is left.
  grid->items = 3;
  cv->reloadData();
  EXPECT_EQ(cv->visibleCells().size(), 3u);
  EXPECT_EQ(cellsMade, 10);
  EXPECT_EQ(cv->numberOfItemsInSection(0), 3);
  EXPECT_EQ(cv->numberOfItemsInSection(5), 0);
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 3}), std::nullopt);
  EXPECT_NE(driver.findByLabel("3 cards in all"), nullptr);  // the footer follows the last row

  // An unregistered identifier gives nil, not a crash.
  EXPECT_EQ(cv->dequeueReusableCellWithReuseIdentifier("nothing", {0, 0}), nullptr);
}

TEST_F(CollectionViewTest, ScrollToItemPositions) {
  struct Case {
    unsigned position;
    CGFloat y;
    CGFloat bottomInset = 0;
  };
  const Case cases[] = {
      {UICollectionViewScrollPositionTop, 70 + 130 * 5},
      {UICollectionViewScrollPositionCenteredVertically, 70 + 130 * 5 + 60 - 300},
      {UICollectionViewScrollPositionBottom, 70 + 130 * 5 + 120 - 600},
      // Above a bottom inset of 30.
      {UICollectionViewScrollPositionBottom, 70 + 130 * 5 + 120 - 600 + 30, 30},
  };
  for (const auto& c : cases) {
    cv->setContentInset({0, 0, c.bottomInset, 0});
    cv->scrollToItemAtIndexPath({0, 10}, c.position, false);
    EXPECT_EQ(cv->contentOffset().y, c.y) << c.position;
  }
  cv->scrollToItemAtIndexPath({0, 19}, UICollectionViewScrollPositionTop, false);
  EXPECT_EQ(cv->contentOffset().y, cv->maxContentOffset().y);  // clamped
  EXPECT_NE(cv->cellForItemAtIndexPath({0, 19}), nullptr);
}

TEST_F(CollectionViewTest, HorizontalFlowAndPinnedHeaders) {
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  layout->setHeaderReferenceSize(CGSizeZero);
  layout->setFooterReferenceSize(CGSizeZero);
  layout->setItemSize({100, 250});
  layout->setSectionInset({30, 10, 30, 10});
  // 600 high: 30 + 250 + 10 + 250 + 30 = 570 fits two per column.
  EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 0})->frame, (CGRect{{10, 30}, {100, 250}}));
  EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 1})->frame, (CGRect{{10, 320}, {100, 250}}));
  EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 2})->frame, (CGRect{{120, 30}, {100, 250}}));
  EXPECT_EQ(cv->contentSize(), (CGSize{10 + 10 * 100 + 9 * 10 + 10, 600}));

  layout->setScrollDirection(UICollectionViewScrollDirectionVertical);
  layout->setItemSize({167.5, 120});
  layout->setSectionInset({20, 15, 20, 15});
  layout->setHeaderReferenceSize({0, 50});
  layout->setSectionHeadersPinToVisibleBounds(true);
  cv->setContentOffset({0, 300});
  driver.runUntilIdle();
  auto header = driver.findByLabel("Cards");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->superview()->frame().origin.y, 300);  // held at the top of the bounds
}

// Across a horizontal flow: columns 110 apart from x 10, so item 10 (column
// 5) spans x 560..660 in a 375-wide view; content is 1110 wide.
TEST_F(CollectionViewTest, ScrollToItemAcrossAHorizontalFlow) {
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  layout->setHeaderReferenceSize(CGSizeZero);
  layout->setFooterReferenceSize(CGSizeZero);
  layout->setItemSize({100, 250});
  layout->setSectionInset({30, 10, 30, 10});
  struct Case {
    unsigned position;
    CGFloat left, right;  // insets
    CGFloat x;
  };
  const Case cases[] = {
      {UICollectionViewScrollPositionLeft, 0, 0, 560},
      {UICollectionViewScrollPositionLeft, 20, 0, 540},
      {UICollectionViewScrollPositionCenteredHorizontally, 0, 0, 560 + 50 - 187.5},
      {UICollectionViewScrollPositionRight, 0, 0, 660 - 375},
      // The item's right edge stays clear of a right inset.
      {UICollectionViewScrollPositionRight, 0, 40, 660 - 375 + 40},
  };
  for (const auto& c : cases) {
    cv->setContentInset({0, c.left, 0, c.right});
    cv->setContentOffset({0, 0});
    cv->scrollToItemAtIndexPath({0, 10}, c.position, false);
    EXPECT_EQ(cv->contentOffset().x, c.x) << c.position << " insets " << c.left << "/" << c.right;
    EXPECT_EQ(cv->contentOffset().y, 0);
  }
}

// Bars over the edges: a centred item goes to the middle of what shows
// between the insets, down the flow and across it. Item 10 spans y 720..840
// of a 600-high view down the flow, x 560..660 of a 375-wide one across it.
TEST_F(CollectionViewTest, CentredItemsSitBetweenTheInsets) {
  struct Case {
    bool horizontal;
    UIEdgeInsets insets;
  };
  const Case cases[] = {
      {false, {64, 0, 0, 0}}, {false, {0, 0, 40, 0}}, {false, {64, 0, 34, 0}},
      {true, {0, 20, 0, 0}},  {true, {0, 0, 0, 40}},  {true, {0, 20, 0, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.horizontal ? "across" : "down");
    if (c.horizontal) {
      layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
      layout->setHeaderReferenceSize(CGSizeZero);
      layout->setFooterReferenceSize(CGSizeZero);
      layout->setItemSize({100, 250});
      layout->setSectionInset({30, 10, 30, 10});
    }
    const UIEdgeInsets in = c.insets;
    cv->setContentInset(in);
    cv->setContentOffset({0, 0});
    if (c.horizontal) {
      cv->scrollToItemAtIndexPath({0, 10}, UICollectionViewScrollPositionCenteredHorizontally, false);
      EXPECT_EQ(cv->contentOffset().x + in.left + (375 - in.left - in.right) / 2, 610) << in.left << "/" << in.right;
    } else {
      cv->scrollToItemAtIndexPath({0, 10}, UICollectionViewScrollPositionCenteredVertically, false);
      EXPECT_EQ(cv->contentOffset().y + in.top + (600 - in.top - in.bottom) / 2, 780) << in.top << "/" << in.bottom;
    }
  }
}

// A line that holds one item centres it across the line, the section's last
// line too; a last line of several items starts at the leading inset.
TEST_F(CollectionViewTest, ALoneItemCentresAcrossItsLine) {
  struct Case {
    const char* what;
    bool horizontal;
    CGSize item;
    NSInteger items, probe;
    CGRect expected;
  } cases[] = {
      // 375 wide, insets 15: 345 across; two columns of 167.5, the third item alone.
      {"lone last item of a grid", false, {167.5, 120}, 3, 2, {{15 + (345 - 167.5) / 2, 70 + 130}, {167.5, 120}}},
      // 100 wide: three a line (15 + 100 + 10 ... fits 3), the last line of two keeps the minimum spacing.
      {"last line of two", false, {100, 120}, 5, 4, {{15 + 110, 70 + 130}, {100, 120}}},
      // Too wide for two a line: every line holds one, centred.
      {"one item a line", false, {200, 120}, 3, 1, {{15 + (345 - 200) / 2.0, 70 + 130}, {200, 120}}},
      // Wider than the room: stays at the leading inset.
      {"wider than the room", false, {400, 120}, 2, 1, {{15, 70 + 130}, {400, 120}}},
      // A strip: 600 high, insets 20 top and bottom, one item a column.
      {"strip", true, {60, 300}, 4, 3, {{15 + 3 * 70, 20 + (560 - 300) / 2.0}, {60, 300}}},
  };
  for (const Case& c : cases) {
    layout->setScrollDirection(c.horizontal ? UICollectionViewScrollDirectionHorizontal
                                            : UICollectionViewScrollDirectionVertical);
    layout->setHeaderReferenceSize(c.horizontal ? CGSizeZero : CGSize{0, 50});
    layout->setFooterReferenceSize(CGSizeZero);
    layout->setItemSize(c.item);
    grid->items = c.items;
    cv->reloadData();
    EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, c.probe})->frame, c.expected) << c.what;
  }
}

// Items of different heights on one line share the line's middle; the line
// is as tall as its tallest item, and the next line starts below that.
TEST_F(CollectionViewTest, ItemsOfDifferentHeightsCentreAlongTheirLine) {
  grid->items = 4;
  grid->sizes = {{0, {167.5, 60}}, {1, {167.5, 120}}, {2, {167.5, 100}}, {3, {167.5, 40}}};
  cv->reloadData();
  // Lines at 70 (120 high) and 70 + 120 + 10 = 200 (100 high).
  const CGRect expected[] = {{{15, 70 + 30}, {167.5, 60}},
                             {{192.5, 70}, {167.5, 120}},
                             {{15, 200}, {167.5, 100}},
                             {{192.5, 200 + 30}, {167.5, 40}}};
  for (NSInteger i = 0; i < 4; ++i) EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, i})->frame, expected[i]) << i;
}

// Items fill a line while they fit with the spacing between them, inside
// the content insets; full lines spread out to both sides, the last one
// alone is centred; points on an item's far edges belong to what follows.
TEST_F(CollectionViewTest, FlowLinesFitItemsWithTheirSpacingInsideTheInsets) {
  // 300 wide less insets of 10 a side: 280 across. Three of 91 with 5
  // between need 283 (without the spacing they would fit), so two a line, 98 apart.
  cv->setFrame(CGRectMake(0, 100, 300, 100));
  cv->setContentInset({0, 10, 0, 10});
  layout->setItemSize({91, 50});
  layout->setMinimumInteritemSpacing(5);
  layout->setMinimumLineSpacing(10);
  layout->setSectionInset(UIEdgeInsetsZero);
  layout->setHeaderReferenceSize(CGSizeZero);
  layout->setFooterReferenceSize(CGSizeZero);
  grid->items = 5;
  cv->reloadData();
  const CGRect expected[] = {{{0, 0}, {91, 50}},   {{189, 0}, {91, 50}}, {{0, 60}, {91, 50}},
                             {{189, 60}, {91, 50}}, {{94.5, 120}, {91, 50}}};
  for (NSInteger i = 0; i < 5; ++i) EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, i})->frame, expected[i]) << i;
  EXPECT_EQ(layout->collectionViewContentSize(), CGSizeMake(280, 170));
  struct Probe {
    CGPoint p;
    std::optional<NSInteger> item;
  };
  const Probe probes[] = {{{0, 0}, 0}, {{90.9, 49.9}, 0}, {{91, 10}, {}}, {{10, 50}, {}}, {{189, 10}, 1}, {{100, 125}, 4}};
  for (const auto& pr : probes) {
    const auto ip = cv->indexPathForItemAtPoint(pr.p);
    EXPECT_EQ(ip ? std::optional<NSInteger>(ip->item) : std::nullopt, pr.item) << pr.p.x << ", " << pr.p.y;
  }
  // Scrolled to the top, an item sits just below the top inset.
  cv->setContentInset({20, 10, 0, 10});
  cv->scrollToItemAtIndexPath({0, 2}, UICollectionViewScrollPositionTop, false);
  EXPECT_EQ(cv->contentOffset().y, 60 - 20);
  // Cells are made for the items that overlap the bounds, not those that only touch them.
  struct Shown {
    CGFloat offset;
    size_t items;
  };
  for (const Shown& v : {Shown{20, 4}, Shown{50, 3}, Shown{21, 5}}) {
    cv->setContentOffset({0, v.offset});
    EXPECT_EQ(cv->indexPathsForVisibleItems().size(), v.items) << "at " << v.offset;
  }
}

TEST_F(CollectionViewTest, GoldenScreenshotOfHeaderCardsAndFooter) {
  grid->items = 7;
  cv->reloadData();
  cv->setFrame({{0, 44}, {375, 768}});
  driver.runUntilIdle();
  auto shot = driver.screenshotImage();
  ASSERT_TRUE(shot);
  driver.screenshot(out("collection_view.png"));
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(shot, std::string(KALMORA_TESTDATA) + "/golden/ui_collection_view.png", &why))
      << why;
}

}  // namespace

TEST_F(CollectionViewTest, AFingerHighlightsTheCellAtOnceUntilItLiftsOrScrolls) {
  using Calls = std::vector<std::string>;
  UIEventInjector finger;
  const CGPoint item3 = driver.screenCenterOf(cv->cellForItemAtIndexPath({0, 3}));
  auto cell3 = cv->cellForItemAtIndexPath({0, 3});

  finger.begin({item3});
  EXPECT_TRUE(cell3->isHighlighted()) << "highlighted on touch down, before any lift";
  driver.advance(0.05);
  finger.end();
  driver.runUntilIdle();
  EXPECT_FALSE(cell3->isHighlighted());
  EXPECT_TRUE(cell3->isSelected());
  EXPECT_EQ(grid->highlightCalls, (Calls{"on 3", "off 3"}));

  // A drag that scrolls takes the touch: the highlight goes, nothing more is selected.
  grid->highlightCalls.clear();
  grid->selected.clear();
  finger.begin({item3});
  EXPECT_TRUE(cell3->isHighlighted());
  for (int i = 1; i <= 10; ++i) {
    driver.advance(0.02);
    finger.move({{item3.x, item3.y - 8.0 * i}});
  }
  EXPECT_FALSE(cell3->isHighlighted());
  finger.end();
  driver.runUntilIdle();
  EXPECT_TRUE(grid->selected.empty());
  EXPECT_EQ(grid->highlightCalls, (Calls{"on 3", "off 3"}));

  // A delegate that says no keeps the cell plain; a tap still selects.
  driver.advance(5);
  cv->setContentOffset({0, 0});
  grid->highlights = false;
  grid->highlightCalls.clear();
  auto cell0 = cv->cellForItemAtIndexPath({0, 0});
  ASSERT_TRUE(cell0);
  finger.begin({driver.screenCenterOf(cell0)});
  EXPECT_FALSE(cell0->isHighlighted());
  driver.advance(0.05);
  finger.end();
  driver.runUntilIdle();
  EXPECT_TRUE(grid->highlightCalls.empty());
  EXPECT_TRUE(cell0->isSelected());
}

namespace {

// After a reload with fewer items the view shows the last of them, not the
// empty space past the end it was scrolled to.
TEST_F(CollectionViewTest, FewerItemsAfterAReloadBringTheOffsetBackToTheEnd) {
  struct Case {
    NSInteger items;
    CGFloat y;       // the offset after the reload
    size_t visible;  // cells on screen then
  } cases[] = {
      {12, 50 + 20 + 6 * 120 + 5 * 10 + 20 + 40 - 600.0, 10},  // still taller than the bounds: its end
      {3, 0, 3},                                               // shorter: the top
      {0, 0, 0},                                               // empty
  };
  for (const auto& c : cases) {
    grid->items = 20;
    cv->reloadData();
    cv->layoutIfNeeded();
    cv->setContentOffset(cv->maxContentOffset());
    driver.runUntilIdle();
    ASSERT_GT(cv->contentOffset().y, 800);
    grid->items = c.items;
    cv->reloadData();
    driver.runUntilIdle();
    EXPECT_EQ(cv->contentOffset().y, c.y) << c.items;
    EXPECT_EQ(cv->contentOffset().y, cv->maxContentOffset().y) << c.items;
    EXPECT_EQ(cv->visibleCells().size(), c.visible) << c.items;
  }
}

// A reload under a finger sends the pressed cell to the pool; it comes back
// for another item plain, and the lift leaves no cell highlighted.
TEST_F(CollectionViewTest, ACellReusedWhilePressedComesBackPlain) {
  UIEventInjector finger;
  auto cell3 = cv->cellForItemAtIndexPath({0, 3});
  finger.begin({driver.screenCenterOf(cell3)});
  ASSERT_TRUE(cell3->isHighlighted());
  grid->items = 2;
  cv->reloadData();
  driver.runUntilIdle();
  grid->items = 20;
  cv->reloadData();
  driver.runUntilIdle();
  for (auto& c : cv->visibleCells()) EXPECT_FALSE(c->isHighlighted()) << cv->indexPathForCell(c.get())->item;
  finger.end();
  driver.runUntilIdle();
  for (auto& c : cv->visibleCells()) EXPECT_FALSE(c->isHighlighted()) << cv->indexPathForCell(c.get())->item;
}

// A reloaded section that has lost items keeps the selection of those left.
TEST_F(CollectionViewTest, ReloadingASectionWithFewerItemsDropsTheSelectionPastItsEnd) {
  cv->selectItemAtIndexPath(NSIndexPath{0, 2}, false, UICollectionViewScrollPositionNone);
  grid->items = 5;
  cv->reloadSections({0});
  driver.runUntilIdle();
  EXPECT_TRUE(cv->cellForItemAtIndexPath({0, 2})->isSelected());
  cv->selectItemAtIndexPath(NSIndexPath{0, 4}, false, UICollectionViewScrollPositionNone);
  grid->items = 3;
  cv->reloadSections({0});
  driver.runUntilIdle();
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  // Grown again, the item at the old place is not selected.
  grid->items = 20;
  cv->reloadSections({0});
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  EXPECT_FALSE(cv->cellForItemAtIndexPath({0, 4})->isSelected());
}

}  // namespace
