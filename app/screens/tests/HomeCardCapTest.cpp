// The home screen's spec cards on a catalogue of our own: the cap of eight
// applies to the chosen group alone, whatever the group before it held.
#include "app/foundation/VantorProduct.h"
#include "app/screens/KVRHomeListCell.h"
#include "app/screens/KVRHomeViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/foundation/NSBundle.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the home screen against a bundle built in the scratch directory, so the order and sizes of
// the groups are chosen by the test. The index has to be in place before the home controller is
// made.
class HomeCardCap : public ScreenTest {
 protected:
  void TearDown() override {
    // The screen goes first, while the replaced bundle is still the main one; only then is the
    // bundle path reset for later tests.
    window->setRootViewController(nullptr);
    driver.runUntilIdle();
    NSBundle::resetForTests();
    ScreenTest::TearDown();
  }
  // The build's bundle with the catalogue's index replaced.
  void useIndex(const std::string& text) {
    const fs::path real = NSBundle::mainBundle()->bundlePath();
    const fs::path root = fs::path(scratch_) / "bundle";
    const fs::path json = fs::path("Resource.bundle") / "VTRJson";
    fs::create_directories(root / json);
    // Each level links everything except the one entry on the way to the index. Those directories
    // are real, so the write below lands in the scratch copy and not, through a link, in the
    // build's own file.
    for (auto& e : fs::directory_iterator(real))
      if (e.path().filename() != "Resource.bundle") fs::create_symlink(e.path(), root / e.path().filename());
    for (auto& e : fs::directory_iterator(real / "Resource.bundle"))
      if (e.path().filename() != "VTRJson") fs::create_symlink(e.path(), root / "Resource.bundle" / e.path().filename());
    for (auto& e : fs::directory_iterator(real / json))
      if (e.path().filename() != "index.json") fs::create_symlink(e.path(), root / json / e.path().filename());
    // The temporary stream closes at the end of this statement, so the index is complete before
    // the bundle path switches to it.
    std::ofstream(root / json / "index.json") << text;
    NSBundle::setMainBundlePathForTests(root.string());
  }
  std::vector<std::string> cardNames() {
    std::vector<std::string> names;
    auto cv = home->collectionView();
    // Asks the data source for each card in section 1, so cards scrolled out of view count too.
    for (NSInteger i = 0; i < cv->numberOfItemsInSection(1); ++i) {
      auto cell = std::dynamic_pointer_cast<KVRHomeListCell>(
          cv->dataSource()->collectionViewCellForItemAtIndexPath(cv.get(), {1, i}));
      names.push_back(cell->nameLabel()->text());
    }
    return names;
  }
  std::shared_ptr<KVRHomeViewController> home;
};

TEST_F(HomeCardCap, EachGroupShowsItsOwnFirstEight) {
  // Groups of 6, 8, 10 and 6 specs in the shipped files.
  useIndex(R"(["其他", "寸照", "HOT", "其他"])");
  const auto groups = VantorProduct::getAllProductsName();
  // The name given twice stays two groups, at 0 and 3.
  ASSERT_EQ(groups.size(), 4u);
  home = std::make_shared<KVRHomeViewController>();
  window->setRootViewController(std::make_shared<VXNavigationController>(home));
  driver.runUntilIdle();
  struct Case {
    NSInteger group;
    size_t specs, cards;
  } cases[] = {{0, 6, 6}, {2, 10, 8}, {1, 8, 8}, {3, 6, 6}, {0, 6, 6}};
  // The visits go 6, 10, 8, 6, 6 specs: a count carried over from the previous group would show as
  // too few or too many cards, as in 6 cards after 10 specs instead of 8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    if (c.group != home->currentIndex()) {
      ASSERT_TRUE(driver.tap(home->headerCell()->segment()->titleButtonAtIndex(c.group)));
      driver.runUntilIdle();
    }
    ASSERT_EQ(home->currentIndex(), c.group);
    const auto specs = VantorProduct::getProductsWithName(groups[size_t(c.group)]);
    // Stops here on a changed catalogue, since the loop below indexes specs up to the expected
    // card count.
    ASSERT_EQ(specs.size(), c.specs);
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.cards; ++i) expected.push_back(specs[i]->name());
    EXPECT_EQ(cardNames(), expected);
  }
}

}  // namespace
