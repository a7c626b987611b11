// The collection view's data side: selection across reloads, what a reload
// of items asks again, and how the delegate's answers gate a tap.
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class TagCell : public UICollectionViewCell {
 public:
  explicit TagCell(CGRect f) : UICollectionViewCell(f) {}
  std::string tag;
};

struct Items : UICollectionViewDataSource, UICollectionViewDelegateFlowLayout {
  std::vector<NSInteger> counts{6};
  std::string version = "a";
  std::vector<std::string> asked, calls;
  std::vector<bool> dequeuedSelected;  // as the cells come out of the pool
  bool selects = true, highlights = true;
  NSInteger numberOfSectionsInCollectionView(UICollectionView*) override {
    return NSInteger(counts.size());
  }
  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger s) override {
    return counts[size_t(s)];
  }
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView* cv, NSIndexPath ip) override {
    auto cell = cv->dequeueReusableCell<TagCell>("tag", ip);
    dequeuedSelected.push_back(cell->isSelected());
    cell->tag = version + std::to_string(ip.item);
    asked.push_back(cell->tag);
    return cell;
  }
  bool collectionViewShouldSelectItemAtIndexPath(UICollectionView*, NSIndexPath) override {
    return selects;
  }
  bool collectionViewShouldHighlightItemAtIndexPath(UICollectionView*, NSIndexPath) override {
    return highlights;
  }
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override {
    calls.push_back("select " + std::to_string(ip.item));
  }
  void collectionViewDidDeselectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override {
    calls.push_back("deselect " + std::to_string(ip.item));
  }
  void collectionViewDidHighlightItemAtIndexPath(UICollectionView*, NSIndexPath ip) override {
    calls.push_back("highlight " + std::to_string(ip.item));
  }
  void collectionViewDidUnhighlightItemAtIndexPath(UICollectionView*, NSIndexPath ip) override {
    calls.push_back("unhighlight " + std::to_string(ip.item));
  }
};

// Three 100-point squares a line, nothing between them: item i at
// (100 * (i % 3), 100 * (i / 3)).
class CollectionViewDataTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize({100, 100});
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    layout->setSectionInset({0, 0, 0, 0});
    cv = std::make_shared<UICollectionView>(CGRect{{0, 100}, {300, 400}}, layout);
    cv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    cv->registerClass<TagCell>("tag");
    cv->setDataSource(items);
    cv->setDelegate(items);
    rootView->addSubview(cv);
    driver.runUntilIdle();
  }
  std::string tagAt(NSInteger item) {
    auto cell = std::dynamic_pointer_cast<TagCell>(cv->cellForItemAtIndexPath({0, item}));
    return cell ? cell->tag : "(none)";
  }
  std::shared_ptr<Items> items = std::make_shared<Items>();
  std::shared_ptr<UICollectionView> cv;
};

// What each reload keeps selected: a full reload nothing; a reload of a
// section whatever is still inside it (the last item counts, one past it not).
TEST_F(CollectionViewDataTest, SelectionLeftByEachReload) {
  struct Case {
    const char* what;
    NSInteger selected, countAfter;
    std::function<void(UICollectionView&)> reload;
    bool kept;
  } cases[] = {
      {"reloadData, same count", 1, 6, [](UICollectionView& c) { c.reloadData(); }, false},
      {"section reload, the selected item now the last", 2, 3,
       [](UICollectionView& c) { c.reloadSections({0}); }, true},
      {"section reload, the selected item one past the end", 3, 3,
       [](UICollectionView& c) { c.reloadSections({0}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    items->counts = {6};
    cv->reloadData();
    cv->selectItemAtIndexPath(NSIndexPath{0, c.selected}, false,
                              UICollectionViewScrollPositionNone);
    items->counts = {c.countAfter};
    c.reload(*cv);
    driver.runUntilIdle();
    const std::vector<NSIndexPath> kept{{0, c.selected}};
    EXPECT_EQ(cv->indexPathsForSelectedItems(), c.kept ? kept : std::vector<NSIndexPath>());
    auto cell = cv->cellForItemAtIndexPath({0, c.selected});
    EXPECT_EQ(cell && cell->isSelected(), c.kept);
  }
}

// Reloaded items are asked for again, and only they; a selected cell going
// back to the pool comes out plain for whatever item takes it.
TEST_F(CollectionViewDataTest, ReloadedItemsAreAskedAgainWithPlainCells) {
  cv->selectItemAtIndexPath(NSIndexPath{0, 1}, false, UICollectionViewScrollPositionNone);
  items->asked.clear();
  items->dequeuedSelected.clear();
  items->version = "b";
  cv->reloadItemsAtIndexPaths({{0, 1}, {0, 4}});
  driver.runUntilIdle();
  EXPECT_EQ(items->asked, (std::vector<std::string>{"b1", "b4"}));
  EXPECT_EQ(items->dequeuedSelected, (std::vector<bool>{false, false}));
  EXPECT_EQ(tagAt(0), "a0");
  EXPECT_EQ(tagAt(1), "b1");
  EXPECT_EQ(tagAt(4), "b4");
  EXPECT_TRUE(cv->cellForItemAtIndexPath({0, 1})->isSelected())
      << "the item stays selected in its new cell";
  EXPECT_EQ(cv->visibleCells().size(), 6u);
}

// The delegate may refuse a highlight or a selection; a tap on an item
// already selected selects it again without deselecting it first.
TEST_F(CollectionViewDataTest, TheDelegateGatesHighlightAndSelection) {
  auto at = [&](NSInteger item) {
    return cv->convertPointToView({100.0 * double(item % 3) + 50, 100.0 * double(item / 3) + 50},
                                  nullptr);
  };
  struct Case {
    const char* what;
    bool highlights, selects;
    NSInteger item;
    std::vector<std::string> calls;
    std::vector<NSIndexPath> selected;
  } cases[] = {
      {"a plain tap", true, true, 4, {"highlight 4", "unhighlight 4", "select 4"}, {{0, 4}}},
      {"the same again", true, true, 4, {"highlight 4", "unhighlight 4", "select 4"}, {{0, 4}}},
      {"another",
       true,
       true,
       2,
       {"highlight 2", "unhighlight 2", "deselect 4", "select 2"},
       {{0, 2}}},
      {"no highlight", false, true, 5, {"deselect 2", "select 5"}, {{0, 5}}},
      {"no selection", true, false, 0, {"highlight 0", "unhighlight 0"}, {{0, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    items->highlights = c.highlights;
    items->selects = c.selects;
    items->calls.clear();
    UIEventInjector finger;
    finger.begin({at(c.item)});
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, c.item})->isHighlighted(), c.highlights);
    finger.end();
    driver.runUntilIdle();
    EXPECT_EQ(items->calls, c.calls);
    EXPECT_EQ(cv->indexPathsForSelectedItems(), c.selected);
    EXPECT_FALSE(cv->cellForItemAtIndexPath({0, c.item})->isHighlighted());
  }
}

// Selecting in code takes the old selection off, and an item that does not
// exist selects nothing.
TEST_F(CollectionViewDataTest, SelectingInCodeKeepsOneItemThatExists) {
  cv->selectItemAtIndexPath(NSIndexPath{0, 0}, false, UICollectionViewScrollPositionNone);
  cv->selectItemAtIndexPath(NSIndexPath{0, 3}, false, UICollectionViewScrollPositionNone);
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 3}}));
  EXPECT_FALSE(cv->cellForItemAtIndexPath({0, 0})->isSelected());
  EXPECT_TRUE(cv->cellForItemAtIndexPath({0, 3})->isSelected());
  cv->selectItemAtIndexPath(NSIndexPath{0, 6}, false, UICollectionViewScrollPositionNone);
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  cv->selectItemAtIndexPath(NSIndexPath{1, 0}, false, UICollectionViewScrollPositionNone);
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  EXPECT_TRUE(items->calls.empty());
}

// A negative count from the data source is none.
TEST_F(CollectionViewDataTest, NegativeCountsAreNone) {
  items->counts = {-2, 2};
  cv->reloadData();
  EXPECT_EQ(cv->numberOfSections(), 2);
  EXPECT_EQ(cv->numberOfItemsInSection(0), 0);
  EXPECT_EQ(cv->numberOfItemsInSection(1), 2);
  EXPECT_EQ(cv->visibleCells().size(), 2u);
}

}  // namespace
