#include "platform/services/Toast.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The app's house style: white semibold text on a black box, centred.
ToastStyle houseStyle() {
  ToastStyle s;
  s.backgroundColor = UIColor::blackColor();
  s.titleColor = s.messageColor = UIColor::whiteColor();
  s.titleFont = s.messageFont = UIFont::systemFontOfSize(20, UIFontWeightSemibold);
  s.titleAlignment = s.messageAlignment = NSTextAlignmentCenter;
  return s;
}

CGPoint centreOf(const UIView::Ref& v) {
  const CGRect r = v->convertRectToView(v->bounds(), nullptr);
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

// Pixels of the screen inside a rectangle (points) brighter than mid grey.
int lightPixels(CGRect r) {
  UIScreenPixels px = UIScreen_render();
  const double s = double(px.width) / 375;
  int n = 0;
  for (int y = int(r.origin.y * s); y < int((r.origin.y + r.size.height) * s); ++y)
    for (int x = int(r.origin.x * s); x < int((r.origin.x + r.size.width) * s); ++x) {
      const uint32_t p = px.argb[size_t(y) * size_t(px.width) + size_t(x)];
      if (((p >> 16) & 0xff) > 128 && ((p >> 8) & 0xff) > 128 && (p & 0xff) > 128) ++n;
    }
  return n;
}

using ToastTest = UITest;

TEST_F(ToastTest, ShowsCentredFadesAndGoes) {
  rootView->setBackgroundColor(UIColor::colorWithRed(0.2, 0.4, 0.8, 1));
  std::vector<bool> done;
  makeToast(window, "抱歉出错了，请重试", 1.0, window->center(), "", houseStyle(), [&](bool tapped) { done.push_back(tapped); });
  auto toast = activeToast(window);
  ASSERT_TRUE(toast);
  EXPECT_FALSE(toast->isUserInteractionEnabled());
  driver.advance(0.1);  // fading in
  const float half = toast->layer()->presentationLayer()->opacity();
  EXPECT_GT(half, 0.05f);
  EXPECT_LT(half, 0.95f);
  driver.advance(0.15);
  EXPECT_EQ(toast->layer()->presentationLayer()->opacity(), 1.0f);
  EXPECT_EQ(centreOf(toast), window->center());
  EXPECT_EQ(toast->messageLabel()->text(), "抱歉出错了，请重试");
  EXPECT_FALSE(toast->titleLabel());
  // The Chinese text draws: white pixels inside the black box.
  const CGRect box = toast->convertRectToView(toast->bounds(), nullptr);
  EXPECT_GT(lightPixels(box), 400);
  EXPECT_EQ(lightPixels({{0, 100}, {375, 200}}), 0);
  driver.screenshot(out("toast_centre.png"));

  // 0.2 s in, 1.0 s shown, 0.2 s out.
  driver.advance(0.9);
  EXPECT_EQ(activeToast(window), toast);
  EXPECT_EQ(toast->layer()->presentationLayer()->opacity(), 1.0f);
  driver.advance(0.2);
  EXPECT_LT(toast->layer()->presentationLayer()->opacity(), 1.0f);
  driver.advance(0.2);
  EXPECT_FALSE(activeToast(window));
  EXPECT_FALSE(toast->superview());
  EXPECT_EQ(done, std::vector<bool>{false});
  EXPECT_EQ(lightPixels(box), 0);
}

// The padding rings the text and parts the title from the message; the text
// wraps at 80 % of the view's width less the padding on both sides.
TEST_F(ToastTest, PaddingRingsTheTextAndPartsTitleFromMessage) {
  ToastStyle s = houseStyle();
  s.horizontalPadding = 30;
  s.verticalPadding = 8;
  makeToast(rootView, "照片没有人像，请重试。请站在光线充足的纯色背景前", 1.0, CGPoint{187.5, 300}, "提示", s);
  auto t = activeToast(rootView);
  ASSERT_TRUE(t && t->titleLabel() && t->messageLabel());
  const CGRect title = t->titleLabel()->frame(), message = t->messageLabel()->frame();
  EXPECT_EQ(title.origin, (CGPoint{30, 8}));
  EXPECT_EQ(message.origin, (CGPoint{30, 8 + title.size.height + 8}));
  EXPECT_LE(message.size.width, 375 * 0.8 - 2 * 30);
  EXPECT_GT(message.size.width, 375 * 0.8 - 2 * 30 - 20) << "as many characters as fit";
  EXPECT_EQ(t->bounds().size, (CGSize{message.size.width + 2 * 30, message.origin.y + message.size.height + 8}));
  hideAllToasts(rootView);

  // A message alone has no gap above it.
  makeToast(rootView, "保存成功", 1.0, CGPoint{187.5, 300}, "", s);
  t = activeToast(rootView);
  ASSERT_TRUE(t && t->messageLabel());
  EXPECT_EQ(t->messageLabel()->frame().origin, (CGPoint{30, 8}));
  hideAllToasts(rootView);
}

TEST_F(ToastTest, PositionsSizesAndWrapping) {
  const CGFloat shortH = [&] {
    makeToast(rootView, "保存成功", 1.0, ToastPositionCenter, "", houseStyle());
    auto t = activeToast(rootView);
    hideAllToasts(rootView);
    return t->bounds().size.height;
  }();
  struct Case {
    ToastPosition position;
    CGFloat centreY;  // of a one-line toast
  } cases[] = {
      {ToastPositionTop, 44 + 10 + shortH / 2},
      {ToastPositionCenter, 406},
      {ToastPositionBottom, 812 - 34 - 10 - shortH / 2},
  };
  for (const Case& c : cases) {
    makeToast(rootView, "保存成功", 1.0, c.position, "", houseStyle());
    auto t = activeToast(rootView);
    ASSERT_TRUE(t);
    EXPECT_NEAR(centreOf(t).y, c.centreY, 1e-9) << c.position;
    EXPECT_EQ(centreOf(t).x, 187.5);
    hideAllToasts(rootView);
  }

  // A long message wraps inside 80 % of the view's width, the text centred.
  ToastStyle s = houseStyle();
  s.cornerRadius = 4;
  makeToast(rootView, "照片没有人像，请重试。请站在光线充足的纯色背景前，避免与衣服同色，正对镜头", 1.0, CGPoint{187.5, 300},
            "提示", s);
  auto t = activeToast(rootView);
  ASSERT_TRUE(t);
  EXPECT_LE(t->bounds().size.width, 375 * 0.8);
  EXPECT_GT(t->bounds().size.width, 375 * 0.7);
  EXPECT_GT(t->messageLabel()->bounds().size.height, 2 * s.messageFont->lineHeight());
  EXPECT_EQ(t->messageLabel()->textAlignment(), NSTextAlignmentCenter);
  ASSERT_TRUE(t->titleLabel());
  EXPECT_LT(t->titleLabel()->frame().origin.y, t->messageLabel()->frame().origin.y);
  EXPECT_EQ(t->layer()->cornerRadius(), 4);
  EXPECT_EQ(centreOf(t), (CGPoint{187.5, 300}));
  driver.advance(0.3);
  driver.screenshot(out("toast_wrapped.png"));
  hideAllToasts(rootView);

  // The shared defaults: bottom, 3 s.
  makeToast(rootView, "保存失败,请重试");
  t = activeToast(rootView);
  ASSERT_TRUE(t);
  EXPECT_LT(centreOf(t).y, 812 - 34);
  EXPECT_GT(centreOf(t).y, 700);
  driver.advance(0.2 + 2.9);
  EXPECT_EQ(activeToast(rootView), t);
  driver.advance(0.4);
  EXPECT_FALSE(activeToast(rootView));
}

TEST_F(ToastTest, LaterToastsWaitTheirTurn) {
  std::vector<std::string> log;
  auto note = [&](const std::string& what) { return [&log, what](bool) { log.push_back(what); }; };
  makeToast(window, "第一", 1.0, ToastPositionCenter, "", houseStyle(), note("first"));
  makeToast(window, "第二", 0.5, ToastPositionCenter, "", houseStyle(), note("second"));
  makeToast(rootView, "别处", 0.5, ToastPositionTop, "", houseStyle(), note("elsewhere"));  // another view: at once
  ASSERT_TRUE(activeToast(window));
  EXPECT_EQ(activeToast(window)->messageLabel()->text(), "第一");
  ASSERT_TRUE(activeToast(rootView));
  driver.advance(1.3);
  EXPECT_EQ(log, (std::vector<std::string>{"elsewhere"}));
  driver.advance(0.15);
  EXPECT_EQ(log, (std::vector<std::string>{"elsewhere", "first"}));
  ASSERT_TRUE(activeToast(window));
  EXPECT_EQ(activeToast(window)->messageLabel()->text(), "第二");
  driver.advance(1.0);
  EXPECT_EQ(log, (std::vector<std::string>{"elsewhere", "first", "second"}));
  EXPECT_FALSE(activeToast(window));

  // Hiding drops the showing and the waiting ones, without completions.
  makeToast(window, "甲", 1.0, ToastPositionCenter, "", houseStyle(), note("a"));
  makeToast(window, "乙", 1.0, ToastPositionCenter, "", houseStyle(), note("b"));
  hideAllToasts(window);
  driver.advance(5);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_FALSE(activeToast(window));

  // Nothing to show, nowhere to show it, odd numbers: no toast, no crash.
  makeToast(window, "", 1.0, ToastPositionCenter);
  EXPECT_FALSE(activeToast(window));
  makeToast(nullptr, "无处", 1.0, ToastPositionCenter);
  ToastStyle odd;
  odd.maxWidthPercentage = NAN;
  odd.fadeDuration = -1;
  odd.messageFont = nullptr;
  makeToast(window, "奇怪", -3, CGPoint{NAN, 10}, "", odd);
  ASSERT_TRUE(activeToast(window));
  EXPECT_EQ(centreOf(activeToast(window)).y, 406);
  driver.advance(1);
  EXPECT_FALSE(activeToast(window));
}

}  // namespace

namespace {

// Hiding holds for a toast in every phase: fading in, shown, fading out.
// Gone by hiding, it reports nothing, and the next toast is not held up.
TEST_F(ToastTest, HidingInAnyPhaseDropsTheCompletion) {
  for (double at : {0.1, 0.5, 1.3}) {
    SCOPED_TRACE(at);
    int done = 0;
    makeToast(window, "甲", 1.0, ToastPositionCenter, "", houseStyle(), [&](bool) { ++done; });
    auto first = activeToast(window);
    ASSERT_TRUE(first);
    driver.advance(at);
    ASSERT_EQ(activeToast(window), first);
    hideAllToasts(window);
    EXPECT_FALSE(first->superview());
    makeToast(window, "乙", 1.0, ToastPositionCenter, "", houseStyle());
    auto second = activeToast(window);
    ASSERT_TRUE(second);
    driver.advance(0.5);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(activeToast(window), second);
    hideAllToasts(window);
    driver.advance(2);
    EXPECT_EQ(done, 0);
  }
}

// A toast over a screen that is released while the toast shows goes with it:
// the timers that remain touch nothing freed and report nothing.
TEST_F(ToastTest, AToastOverAReleasedViewGoesQuietly) {
  for (double at : {0.1, 0.5, 1.3}) {
    SCOPED_TRACE(at);
    int done = 0;
    auto card = std::make_shared<UIView>(CGRect{{0, 0}, {300, 300}});
    rootView->addSubview(card);
    makeToast(card, "保存成功", 1.0, ToastPositionCenter, "", houseStyle(), [&](bool) { ++done; });
    makeToast(card, "下一条", 1.0, ToastPositionCenter, "", houseStyle(), [&](bool) { done += 10; });
    std::weak_ptr<ToastView> toast = activeToast(card);
    ASSERT_TRUE(toast.lock());
    driver.advance(at);
    card->removeFromSuperview();
    card.reset();
    driver.advance(5);
    EXPECT_FALSE(toast.lock() && toast.lock()->superview());
    EXPECT_LE(done, 1);
    EXPECT_FALSE(activeToast(rootView));
  }
}

}  // namespace
