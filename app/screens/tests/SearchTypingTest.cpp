// Typing into the search field after the results were scrolled: the list
// that shrinks under the new word moves back over its content, and that
// move is not the user's scroll, so the keyboard stays and keeps taking
// keys. A drag of the list still closes it.
#include "app/screens/KVRProductListViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using SearchTypingTest = ScreenTest;

TEST_F(SearchTypingTest, TheKeyboardStaysWhenTheResultsShrinkAfterAScroll) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // typed after the scroll, the screen redrawn after each
  };
  const Case cases[] = {
      {"fewer results", {"件", "照"}},
      {"no results", {"x", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto search = std::make_shared<KVRProductSearchViewController>();
    window->setRootViewController(std::make_shared<VXNavigationController>(search));
    driver.advance(0.5);
    auto field = search->searchText();
    auto list = search->collectionView();
    ASSERT_TRUE(field->isFirstResponder());
    driver.typeText("证");
    ASSERT_GT(list->contentSize().height, list->bounds().size.height) << "enough results to scroll";

    const CGRect r = list->convertRectToView(list->bounds(), nullptr);
    driver.drag({{CGRectGetMidX(r), CGRectGetMaxY(r) - 40}, {CGRectGetMidX(r), CGRectGetMinY(r) + 40}});
    driver.advance(1);
    EXPECT_FALSE(field->isFirstResponder()) << "dragging the list closes the keyboard";
    ASSERT_GT(list->contentOffset().y, 0);

    ASSERT_TRUE(driver.tap(field));
    std::string typed = "证";
    for (const auto& key : c.keys) {
      driver.typeText(key);
      driver.advance(0.1);
      typed += key;
    }
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), typed) << "every key reaches the field";
    EXPECT_LE(list->contentOffset().y, std::max(0.0, list->contentSize().height - list->bounds().size.height))
        << "the list shows its results, not the space past them";
  }
}

}  // namespace
