/*
 * Exercises the app's additions to UIKit: colours read from text, view and button shortcuts,
 * navigation stack edits, window lookup, link opening and label measuring. Many shortcuts come in
 * a plain and an h_ family, so the tests run both and pin where the two part. Colours are compared
 * through rgba(), which reduces a colour to four byte values. Windows, registered classes and the
 * button hook are shared by the whole process, so the fixture resets them around each test and a
 * test builds the windows it needs.
 */
#include "app/foundation/HClassManager.h"
#include "app/foundation/UIApplication+Kalmora.h"
#include "app/foundation/UIButton+Kalmora.h"
#include "app/foundation/UIColor+Palette.h"
#include "app/foundation/UILabel+Kalmora.h"
#include "app/foundation/UINavigationController+Kalmora.h"
#include "app/foundation/UIScreen+Kalmora.h"
#include "app/foundation/UIView+Kalmora.h"
#include "platform/ui/testing/UITestDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Windows, opened links, registered classes and the button hook outlive a test body, so they are
// undone here. A hook left behind would widen the buttons of later tests, and a leftover web
// screen maker would keep their links inside the app.
class UIKitExtensions : public ::testing::Test {
 protected:
  void SetUp() override { UIKit_resetForTests(); }
  void TearDown() override {
    UIButton_setPointInsideHook(nullptr);
    HClassManager::resetForTests();
    UIKit_resetForTests();
  }
};

// A colour as whole components from 0 to 255, so expectations compare exactly instead of with a
// floating-point tolerance.
struct RGBA {
  int r, g, b, a;
  bool operator==(const RGBA&) const = default;
};
// gtest finds this operator through the argument's namespace and prints a mismatch as numbers,
// kTheme as 249,212,54,255, instead of as raw bytes.
std::ostream& operator<<(std::ostream& o, const RGBA& c) {
  return o << c.r << "," << c.g << "," << c.b << "," << c.a;
}
// Null gives 0,0,0,0, the same as transparent black, so a comparison with kClear cannot tell the
// two apart. A colour that refuses getRed is read as a gray: getWhite fills red and alpha, and the
// white value is copied to green and blue.
RGBA rgba(const UIColor::Ref& c) {
  CGFloat r = 0, g = 0, b = 0, a = 0;
  if (c && !c->getRed(&r, &g, &b, &a)) c->getWhite(&r, &a), g = b = r;
  // Rounds to the nearest whole number, halves away from zero: an alpha of 0.5 gives 127.5 and so
  // 128, and 0.2 gives 51.
  auto k = [](CGFloat v) { return int(std::lround(v * 255)); };
  return {k(r), k(g), k(b), k(a)};
}
const RGBA kClear{0, 0, 0, 0};
const RGBA kTheme{0xF9, 0xD4, 0x36, 255};

TEST_F(UIKitExtensions, ColoursFromTextInBothFamilies) {
  // Eight digits are read as red, green, blue, alpha, so f9d43680 ends in alpha 0x80, which is
  // 128. In #0xf9d436 only the # is dropped; the eight characters left split into 0x, f9, d4 and
  // 36, which makes red 0 and alpha 0x36.
  struct Case {
    const char* text;
    RGBA h;      // h_colorWithString:
    RGBA plain;  // colorWithString:
  } cases[] = {
      {"f9d436", kTheme, kTheme},
      {"#f9d436", kTheme, kTheme},
      {"0xf9d436", kTheme, kTheme},
      {" \n f9d436\t", kTheme, kTheme},
      {"f9d43680", {0xF9, 0xD4, 0x36, 128}, kClear},  // eight digits: only the h_ family reads alpha
      {"0x#f9d436", kTheme, kTheme},                  // "0X" then "#" are both dropped
      {"#0xf9d436", {0, 0xF9, 0xD4, 0x36}, kClear},   // the other order leaves "0X" as a pair: 0
      {"f9d43", kClear, kClear},                      // five characters
      {"#f9d4", kClear, kClear},
      {"f9d4361", kClear, kClear},                    // seven
      {"1G2H3I", {1, 2, 3, 255}, {1, 2, 3, 255}},     // a pair reads its leading digits
      {"G1H2I3", {0, 0, 0, 255}, {0, 0, 0, 255}},     // a pair without a leading digit reads 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rgba(UIColor_h_colorWithString(c.text)), c.h) << c.text;
    EXPECT_EQ(rgba(UIColor_colorWithString(c.text)), c.plain) << c.text;
  }
  EXPECT_EQ(rgba(UIColor_h_colorWithString("f9d436", 0.5f)), (RGBA{0xF9, 0xD4, 0x36, 128}));
  EXPECT_EQ(rgba(UIColor_h_colorWithString("f9d43680", 0.5f)), kClear) << "the alpha forms take six digits";
  EXPECT_EQ(rgba(UIColor_h_colorWithHex(0xF9D436)), rgba(UIColor_themeColor()));
  // The 0x12 on top is not taken for an alpha; the 0.2 alone decides it.
  EXPECT_EQ(rgba(UIColor_colorWithHex(0x12F9D436, 0.2)), (RGBA{0xF9, 0xD4, 0x36, 51})) << "bits above 23 are ignored";

  struct Palette {
    UIColor::Ref (*color)();
    RGBA rgba;
  } palette[] = {{UIColor_navigationBarColor, {0xFE, 0xFE, 0xFE, 255}}, {UIColor_appViewBGClolor, {0xF2, 0xF2, 0xF2, 255}},
                 {UIColor_appVCBGColor, {0xFE, 0xFE, 0xFE, 255}},       {UIColor_appGrayTextColor, {0x77, 0x77, 0x77, 255}},
                 {UIColor_appDarkTextColor, {0x27, 0x27, 0x27, 255}},   {UIColor_themeColor, kTheme}};
  for (const auto& p : palette) EXPECT_EQ(rgba(p.color()), p.rgba);
}

TEST_F(UIKitExtensions, RevertAndRandomColours) {
  // Red, green and blue each become one minus themselves while alpha stays: 1, 0.2 and 0 turn into
  // 0, 0.8 and 1, which is 0, 204, 255, and the alpha of 0.4 is 102.
  EXPECT_EQ(rgba(h_revertColor(UIColor::colorWithRed(1, 0.2, 0, 0.4))), (RGBA{0, 204, 255, 102}));
  EXPECT_EQ(revertColor(UIColor::whiteColor()), nullptr) << "a gray colour has no RGB inverse";
  EXPECT_EQ(h_revertColor(nullptr), nullptr);
  // Over 600 draws every one of the eight low bits turns up set (a miss by
  // chance is 600 coin flips all landing the same way).
  unsigned seenBits = 0;
  // Two hundred colours of three components make the 600 draws. Odd passes use UIColor_random and
  // even ones UIColor_h_random; they share seenBits, so the final check covers the two families
  // together and not each on its own.
  for (int i = 0; i < 200; ++i) {
    CGFloat r, g, b, a;
    ASSERT_TRUE((i % 2 ? UIColor_random() : UIColor_h_random())->getRed(&r, &g, &b, &a));
    EXPECT_EQ(a, 1.0);
    for (CGFloat v : {r, g, b}) {
      EXPECT_LT(v, 1.0) << "a component is at most 255/256";
      // A byte divided by 256 is exact in binary floating point, so multiplying back must give a
      // whole number with no tolerance.
      EXPECT_EQ(std::fmod(v * 256, 1.0), 0.0);
      seenBits |= unsigned(v * 256);
    }
  }
  EXPECT_EQ(seenBits, 0xFFu) << "each component is the low byte of a draw over 256";
}

TEST_F(UIKitExtensions, FrameShortcutsChangeOnePartEach) {
  using Set = std::function<void(const UIView::Ref&)>;
  // Rows start from the frame 10, 20, 50, 40. Setting a far edge or a centre moves the view and
  // keeps its size: xmax 200 gives x = 200 - 50 = 150, ymax 100 gives y = 60, centerX 100 gives x
  // = 100 - 25 = 75, and centerY 100 gives y = 80.
  struct Case {
    const char* what;
    Set plain, prefixed;
    CGRect frame;
  } cases[] = {
      {"x", [](auto& v) { setX(v, 7); }, [](auto& v) { setH_x(v, 7); }, {7, 20, 50, 40}},
      {"y", [](auto& v) { setY(v, 7); }, [](auto& v) { setH_y(v, 7); }, {10, 7, 50, 40}},
      {"width", [](auto& v) { setWidth(v, 7); }, [](auto& v) { setH_width(v, 7); }, {10, 20, 7, 40}},
      {"height", [](auto& v) { setHeight(v, 7); }, [](auto& v) { setH_height(v, 7); }, {10, 20, 50, 7}},
      {"xmax", [](auto& v) { setXmax(v, 200); }, [](auto& v) { setH_xmax(v, 200); }, {150, 20, 50, 40}},
      {"ymax", [](auto& v) { setYmax(v, 100); }, [](auto& v) { setH_ymax(v, 100); }, {10, 60, 50, 40}},
      {"origin", [](auto& v) { setOrigin(v, {1, 2}); }, [](auto& v) { setH_origin(v, {1, 2}); }, {1, 2, 50, 40}},
      {"size", [](auto& v) { setSize(v, {3, 4}); }, [](auto& v) { setH_size(v, {3, 4}); }, {10, 20, 3, 4}},
      {"centerX", [](auto& v) { setCenterX(v, 100); }, [](auto& v) { setH_centerX(v, 100); }, {75, 20, 50, 40}},
      {"centerY", [](auto& v) { setCenterY(v, 100); }, [](auto& v) { setH_centerY(v, 100); }, {10, 80, 50, 40}},
  };
  for (const auto& c : cases) {
    for (const Set& set : {c.plain, c.prefixed}) {
      // A fresh view for each setter, so the prefixed one cannot pass on the frame the plain one
      // left.
      auto v = std::make_shared<UIView>(CGRectMake(10, 20, 50, 40));
      set(v);
      EXPECT_TRUE(CGRectEqualToRect(v->frame(), c.frame)) << c.what;
    }
  }
  auto v = std::make_shared<UIView>(CGRectMake(10, 20, 50, 40));
  EXPECT_EQ(xmax(v), 60);
  EXPECT_EQ(h_ymax(v), 60);
  EXPECT_EQ(centerX(v), 35);
  EXPECT_EQ(h_centerY(v), 40);
  // The inner sizes add the bounds origin to the bounds size: 30 + 50 = 80 across and 5 + 40 = 45
  // down.
  v->setBounds({30, 5, 50, 40});
  EXPECT_EQ(innerWidth(v), 80);
  EXPECT_EQ(h_innerHeight(v), 45);
}

TEST_F(UIKitExtensions, UserValuesAndSubviewRemoval) {
  auto v = std::make_shared<UIView>();
  EXPECT_EQ(userInfo(v), nullptr);
  setUserInfo(v, Value("plain"));
  setH_userInfo(v, Value(7));
  ASSERT_NE(userInfo(v), nullptr);
  EXPECT_EQ(*userInfo(v), Value("plain"));
  EXPECT_EQ(*h_userInfo(v), Value(7)) << "the two families keep separate values";
  // An empty Value removes the entry, so reading gives null again and not a pointer to an empty
  // value. The h_ value is untouched.
  setUserInfo(v, Value());
  EXPECT_EQ(userInfo(v), nullptr);
  EXPECT_NE(h_userInfo(v), nullptr);

  for (int i = 0; i < 3; ++i) v->addSubview(std::make_shared<UIView>());
  removeAllSubViews(v);
  EXPECT_TRUE(v->subviews().empty());
}

TEST_F(UIKitExtensions, NavigationStackEdits) {
  class Home : public UIViewController {};
  // On the stack twice below, so the test can tell which match a pop by class goes to.
  class Detail : public UIViewController {};
  auto home = std::make_shared<Home>();
  auto d1 = std::make_shared<Detail>(), d2 = std::make_shared<Detail>();
  auto top = std::make_shared<UIViewController>();
  auto nav = std::make_shared<UINavigationController>(home);
  nav->setViewControllers({home, d1, d2, top}, false);

  // A null class and a class with no controller on the stack both answer false, and the next call
  // still finds its Detail screens.
  EXPECT_FALSE(hPopToViewControllerOfClass(nav, nullptr, false));
  EXPECT_FALSE(hPopToViewControllerOfClass(nav, UIViewController_class<UINavigationController>(), false));
  EXPECT_TRUE(hPopToViewControllerOfClass(nav, UIViewController_class<Detail>(), false));
  EXPECT_EQ(nav->viewControllers().size(), 2u) << "the lower of two matches";
  EXPECT_EQ(nav->topViewController(), d1);

  auto fresh = std::make_shared<UIViewController>();
  // The stack becomes home, d1, d2 and then, with its top exchanged, home, d1, fresh: the count
  // stays at 3 and the screens under the top are kept.
  nav->pushViewController(d2, false);
  replaceTopViewController(nav, fresh, false);
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  EXPECT_EQ(nav->topViewController(), fresh);
  EXPECT_EQ(nav->viewControllers()[1], d1);

  auto empty = std::make_shared<UINavigationController>();
  // With no top screen to replace, the new one is not pushed either.
  hReplaceTopViewController(empty, fresh, false);
  EXPECT_TRUE(empty->viewControllers().empty());
}

TEST_F(UIKitExtensions, TheApplicationsFirstWindowAndItsRoots) {
  EXPECT_EQ(UIApplication_getKeyWindow(), nullptr);
  EXPECT_EQ(UIApplication_navi(), nullptr);
  auto tabs = std::make_shared<UITabBarController>();
  auto back = std::make_shared<UIWindow>();
  back->setRootViewController(tabs);
  back->makeKeyAndVisible();
  auto nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
  auto front = std::make_shared<UIWindow>();
  front->setRootViewController(nav);
  // front becomes the key window here, but back was shown first, so the lookups keep answering
  // from back until it is hidden.
  front->makeKeyAndVisible();

  EXPECT_EQ(UIApplication_getKeyWindow(), back) << "the first of the list, not the key window";
  EXPECT_EQ(UIApplication_getKeyWindowRootController(), tabs);
  EXPECT_EQ(UIApplication_tabbarVC(), tabs);
  EXPECT_EQ(UIApplication_navi(), nullptr) << "the root is a tab bar controller";
  EXPECT_EQ(UIApplication_naviTop(), nullptr);
  // A hidden window drops out of the lookup. front is then the first one left, so its navigation
  // controller answers and the tab bar lookup finds none.
  back->setHidden(true);
  EXPECT_EQ(UIApplication_navi(), nav);
  EXPECT_EQ(UIApplication_naviTop(), nav->topViewController());
  EXPECT_EQ(UIApplication_tabbarVC(), nullptr);
}

class WebScreen : public UIViewController {
 public:
  // Keeps the link it was made for, so the test can see which one reached the screen.
  std::string url;
};
// Makes the web screens for openURLInApp once it is registered under HAppOpenURLProtocal; before
// that, web links are handed on to the system.
class WebOpener : public NSObject, public HAppOpenURLProtocal {
 public:
  std::shared_ptr<UIViewController> createWebVCWithUrl(const std::string& url) override {
    auto vc = std::make_shared<WebScreen>();
    vc->url = url;
    return vc;
  }
};

TEST_F(UIKitExtensions, OpenURLInAppAnswersWhetherTheLinkWentSomewhere) {
  auto app = UIApplication::sharedApplication();
  EXPECT_TRUE(openURLInApp(app, "mailto:help@example.com"));
  EXPECT_FALSE(openURLInApp(app, "weixin://dl/chat")) << "handed on, and nothing here opens it";
  EXPECT_TRUE(openURLInApp(app, "https://example.com/a")) << "no web screen registered: handed on";
  EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{"mailto:help@example.com", "https://example.com/a"}));
  EXPECT_EQ(app->refusedURLs(), (std::vector<std::string>{"weixin://dl/chat"}));

  HClassManager::registerClass(HClass::make<WebOpener>("WebOpener"),
                               HProtocol::of<HAppOpenURLProtocal>("HAppOpenURLProtocal"));
  // The upper-case scheme still counts as a web link. openedURLs holds two entries at the end, so
  // this link was not handed to the system either, though the answer is true.
  EXPECT_TRUE(openURLInApp(app, "HTTP://example.com/b")) << "a web screen, but no stack to push it on: still YES";
  auto nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
  auto window = std::make_shared<UIWindow>();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  EXPECT_TRUE(openURLInApp(app, "https://example.com/c"));
  auto shown = std::dynamic_pointer_cast<WebScreen>(nav->topViewController());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->url, "https://example.com/c");
  EXPECT_EQ(app->openedURLs().size(), 2u) << "web links no longer leave the app";
}

TEST_F(UIKitExtensions, ButtonsTouchAtLeast44Points) {
  auto window = std::make_shared<UIWindow>();
  auto root = std::make_shared<UIViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  int taps = 0;
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  b->setFrame(CGRectMake(100, 100, 20, 30));
  b->addAction([&](UIControl*) { ++taps; }, UIControlEventTouchUpInside);
  root->view()->addSubview(b);
  auto wide = UIButton::buttonWithType(UIButtonTypeCustom);
  wide->setFrame(CGRectMake(0, 0, 60, 50));

  // The 20 by 30 button is grown evenly to 44 by 44: the 24 points missing across put 12 on each
  // side, the 14 missing down put 7. In its own coordinates the area runs from -12 to 32 and from
  // -7 to 37. The low edge counts as inside and the high edge does not, hence -7 is true and 37
  // false.
  struct Case {
    CGPoint p;
    bool inside;
  } cases[] = {
      {{-10, 15}, true}, {{-12, 15}, true}, {{-13, 15}, false}, {{31, 15}, true}, {{33, 15}, false},
      {{10, -7}, true},  {{10, -8}, false}, {{10, 36.5}, true}, {{10, 37}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(pointInside(*b, c.p, nullptr), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_FALSE(pointInside(*wide, {-1, 10}, nullptr)) << "44 points or more keep the bounds";
  EXPECT_TRUE(pointInside(*wide, {59, 49}, nullptr));

  UITestDriver driver;
  // The point 90, 115 is -10, 15 to the button: outside its bounds but inside the grown area, so
  // the same tap shows whether the touch area is installed. 87 is -13, outside both.
  driver.tap({90, 115});
  EXPECT_EQ(taps, 0) << "before installation the platform's bounds decide";
  UIButton_installTouchArea();
  driver.tap({90, 115});
  EXPECT_EQ(taps, 1);
  driver.tap({87, 115});
  EXPECT_EQ(taps, 1);
}

TEST_F(UIKitExtensions, ButtonShortcuts) {
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  // Sets the normal title, its colour and the font in one call. The two colours set after it
  // belong to other states and must leave the normal one as it was.
  hSetColor(b, UIColor::redColor(), UIFont::systemFontOfSize(17), "保存");
  setTitleColorHightlight(b, UIColor::blueColor());
  setTitleColorSelected(b, UIColor::greenColor());
  EXPECT_EQ(b->titleForState(UIControlStateNormal), "保存");
  EXPECT_TRUE(titleColorNormal(b)->isEqual(UIColor::redColor()));
  EXPECT_TRUE(titleColorHightlight(b)->isEqual(UIColor::blueColor()));
  EXPECT_TRUE(titleColorSelected(b)->isEqual(UIColor::greenColor()));
  EXPECT_EQ(b->titleLabel()->font()->pointSize(), 17);
}

TEST_F(UIKitExtensions, LabelTextWithLineSpacing) {
  auto font = UIFont::systemFontOfSize(14);
  const std::string text = "请上传正面免冠照片，背景干净，光线均匀，不要佩戴帽子或墨镜。";
  EXPECT_EQ(UILabel_getAttributedStringWithText(std::nullopt, font, 4), nullptr);
  EXPECT_EQ(UILabel_getTextHeightWith(std::nullopt, font, 4, 100), 0);
  // The height without spacing is the yardstick: a negative spacing must equal it and a positive
  // one exceed it. That needs a text which wraps at 100 points.
  const double flat = UILabel_getTextHeightWith(text, font, 0, 100);
  EXPECT_EQ(UILabel_getTextHeightWith(text, font, -6, 100), flat) << "a negative spacing measures as 0";
  EXPECT_GT(UILabel_hGetTextHeightWith(text, font, 6, 100), flat) << "several lines, spaced";

  // Measured within a 2000-point bound: a text far taller stops at the last
  // line that fits, less than one line short of it.
  std::string tall;
  for (int i = 0; i < 40; ++i) tall += text;
  const double capped = UILabel_getTextHeightWith(tall, font, 0, 30);
  EXPECT_LE(capped, 2000);
  EXPECT_GT(capped, 2000 - 2 * font->lineHeight());

  auto label = std::make_shared<UILabel>(CGRectMake(5, 6, 100, 10));
  label->setFont(font);
  // Setting the text also resizes the label: the origin and the width of 100 stay, and the height
  // of 10 gives way to the measured one. The height depends on the label's font and width, so both
  // are set before this call.
  setText(label, text, 6);
  EXPECT_EQ(label->numberOfLines(), 0);
  EXPECT_EQ(label->lineBreakMode(), NSLineBreakByCharWrapping);
  EXPECT_EQ(label->attributedText()->string(), text);
  EXPECT_TRUE(CGRectEqualToRect(label->frame(), CGRectMake(5, 6, 100, UILabel_getTextHeightWith(text, font, 6, 100))));
  hSetText(label, std::nullopt, 6);
  EXPECT_EQ(label->attributedText()->string(), text) << "a nil text changes nothing";

  hSetColor(label, UIColor::redColor(), UIFont::systemFontOfSize(9), "短");
  EXPECT_EQ(label->text(), "短");
  EXPECT_EQ(label->font()->pointSize(), 9);
}

TEST_F(UIKitExtensions, ScreenSize) {
  EXPECT_EQ(UIScreen_width(), 375.0f);
  EXPECT_EQ(UIScreen_height(), 812.0f);
  EXPECT_EQ(UIScreen_size(), CGSizeMake(375, 812));
}

}  // namespace
