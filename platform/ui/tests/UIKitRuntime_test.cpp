/*
 * Messages are sent by selector name to views and to the colour class, and the result is read back
 * through the typed C++ getters. Registration has to happen first, because the name lookups depend
 * on it. The cases also pin down the edges: an unregistered subclass, a missing argument and an
 * unknown selector.
 */
#include "platform/graphics/GraphicsRuntime.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKitRuntime.h"
#include "platform/ui/testing/UITestFixture.h"

namespace {

class UIKitRuntimeTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    UIKit_registerRuntimeClasses();
  }
};

class OwnLabel : public UILabel {};  // a subclass nobody registered

TEST_F(UIKitRuntimeTest, ViewsAnswerTheirSettersByName) {
  auto label = std::make_shared<OwnLabel>();
  // An unregistered subclass reports its registered base, so the messages below are answered as
  // UILabel's.
  EXPECT_EQ(object_getClass(label.get()), UILabel_class());
  objc_msgSend(label.get(), "setTextColor:", {Value(UIColor::redColor())});
  objc_msgSend(label.get(), "setText:", {Value("名")});
  objc_msgSend(label.get(), "setHidden:", {Value(true)});
  EXPECT_TRUE(label->textColor()->isEqual(UIColor::redColor()));
  EXPECT_EQ(label->text(), "名");
  EXPECT_TRUE(label->isHidden());
  EXPECT_EQ(NSObject_valueForKey(*label, "text"), Value("名"));

  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  // The selector takes two arguments but gets one here, and the missing state counts as normal.
  // The selected colour set next must leave this blue in place.
  objc_msgSend(button.get(), "setTitleColor:forState:", {Value(UIColor::blueColor())});
  objc_msgSend(button.get(), "setTitleColor:forState:", {Value(UIColor::greenColor()), Value(UIControlStateSelected)});
  EXPECT_TRUE(button->titleColorForState(UIControlStateNormal)->isEqual(UIColor::blueColor())) << "no state: normal";
  EXPECT_TRUE(button->titleColorForState(UIControlStateSelected)->isEqual(UIColor::greenColor()));
  EXPECT_FALSE(NSObject_respondsToSelector(label.get(), "setTitleColor:forState:"));
}

TEST_F(UIKitRuntimeTest, NamedColoursAreClassMethodsOfUIColor) {
  for (const char* name : {"redColor", "clearColor", "systemGrayColor"})
    EXPECT_NE(objc_msgSend(UIColor_class().get(), name).objectAs<UIColor>(), nullptr) << name;
  // An unknown selector yields a null Value instead of failing.
  EXPECT_TRUE(objc_msgSend(UIColor_class().get(), "red").isNull());
  EXPECT_TRUE(objc_msgSend(UIColor_class().get(), "redColor").objectAs<UIColor>()->isEqual(UIColor::redColor()));
}

}  // namespace
