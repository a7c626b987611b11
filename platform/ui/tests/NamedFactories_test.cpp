/*
 * Checks that nibs and storyboard scenes are built by factories registered under a name, and that
 * a failed lookup gives null. A factory is registered first, then the nib or storyboard is fetched
 * by name, and only instantiating it yields objects. A missing nib or storyboard fails at the
 * fetch, an unknown scene when it is instantiated.
 */
#include "platform/ui/UILabel.h"
#include "platform/ui/UINib.h"

#include <gtest/gtest.h>

namespace {

// A type of its own, so the cast below succeeds only for an object from the registered factory.
class Scene : public UIViewController {};

TEST(NamedFactories, NibsAndScenesComeFromTheirFactoriesAndUnknownNamesGiveNothing) {
  int made = 0;
  UINib::registerNib("FactoryTestCard", [&] {
    ++made;
    return std::vector<std::shared_ptr<NSObject>>{std::make_shared<UILabel>(), std::make_shared<UIView>()};
  });
  auto nib = UINib::nibWithNibName("FactoryTestCard", nullptr);
  ASSERT_TRUE(nib);
  auto first = nib->instantiateWithOwner(nullptr), second = nib->instantiateWithOwner(nullptr);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<UILabel>(first[0]));
  EXPECT_NE(first[0], second[0]) << "new objects on every load";
  // One run of the factory for each of the two loads, none for registering or fetching the nib.
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(UINib::nibWithNibName("FactoryTestMissing", nullptr));

  UIStoryboard::registerViewController("FactoryTestMain", "scene", [] { return std::make_shared<Scene>(); });
  auto board = UIStoryboard::storyboardWithName("FactoryTestMain", nullptr);
  ASSERT_TRUE(board);
  EXPECT_TRUE(std::dynamic_pointer_cast<Scene>(board->instantiateViewControllerWithIdentifier("scene")));
  EXPECT_FALSE(board->instantiateViewControllerWithIdentifier("other"));
  EXPECT_FALSE(board->instantiateViewControllerWithIdentifier(""));
  EXPECT_FALSE(UIStoryboard::storyboardWithName("FactoryTestNone", nullptr));

  // Names registered without a factory give nothing either.
  UINib::registerNib("FactoryTestEmpty", nullptr);
  EXPECT_FALSE(UINib::nibWithNibName("FactoryTestEmpty", nullptr));
  UIStoryboard::registerViewController("FactoryTestMain", "empty", nullptr);
  EXPECT_FALSE(board->instantiateViewControllerWithIdentifier("empty"));
}

}  // namespace
