#include "uikit/progrella/Progrella.h"
#include "uikit/veloxa/tests/HeldPageServer.h"

#include "platform/foundation/Clock.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/services/WKWebView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/testing/UITestFixture.h"
#include "platform/ui/UIViewController.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

UIColor::Ref hex(unsigned rgb) {
  return UIColor::colorWithRed(((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, 1);
}

class ProgrellaTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    web = std::make_shared<WKWebView>(CGRectMake(0, 44, 375, 768));
    rootView->addSubview(web);
    // As the app's web page screen sets it up.
    bar = std::make_shared<Progrella>(CGRectMake(0, 0, 375, 2));
    web->addSubview(bar);
    bar->setTrackTintColor(hex(0xf2f2f2));
    bar->setProgressTintColor(hex(0xf9d436));
    bar->setWebView(web);
  }
  void TearDown() override {
    recorder = nullptr;
    // The bar, a subview of its web view, holds it; let go as the app's
    // screen does, or the pair outlives the test.
    if (bar) bar->setWebView(nullptr);
    bar = nullptr;
    web = nullptr;
    UITest::TearDown();
  }
  bool fill() const { return bar->subviews()[0]->layer()->hasAnimations(); }
  bool waitFor(const std::function<bool()>& done) { return HeldPageServer::waitFor(driver, done); }
  // What the bar showed right after each progress report of the web view
  // (this observer runs after the bar's), however the reports were batched.
  struct Step {
    double reported;
    float progress;
    CGFloat alpha;
    bool animated;
  };
  void recordSteps() {
    steps.clear();
    recorder = web->observe("estimatedProgress", NSKeyValueObservingOptionNew,
                            [this](auto&, auto*, const NSKeyValueChange& c) {
                              steps.push_back({*c.newAs<double>(), bar->progress(), bar->alpha(), fill()});
                            });
  }
  std::vector<Step> steps;
  std::shared_ptr<NSKeyValueObservation> recorder;

  std::shared_ptr<WKWebView> web;
  std::shared_ptr<Progrella> bar;
};

TEST(ProgrellaMade, DefaultColoursAndNoWebView) {
  UIKit_resetForTests();
  {
    auto bar = std::make_shared<Progrella>(CGRectMake(0, 0, 375, 2));
    EXPECT_TRUE(bar->trackTintColor()->isEqual(UIColor::lightGrayColor()));
    CGFloat r, g, b, a;
    ASSERT_TRUE(bar->progressTintColor()->getRed(&r, &g, &b, &a));
    EXPECT_EQ(r, double(22.0f / 255.0f));
    EXPECT_EQ(g, double(126.0f / 255.0f));
    EXPECT_EQ(b, double(251.0f / 255.0f));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(bar->progress(), 0);
    EXPECT_FALSE(bar->webView());
  }  // a bar that never had a web view goes away quietly
  UIKit_resetForTests();
}

TEST_F(ProgrellaTest, FollowsAServedPageAndFadesWhenComplete) {
  HeldPageServer server;
  server.serve();
  std::string body;
  for (int i = 0; i < 400; ++i) body += "<p>line " + std::to_string(i) + "</p>";
  std::string page = "<html><head><title>Held</title></head><body>" + body + "</body></html>";
  if (page.size() % 2) page += "\n";  // two equal halves
  server.setPage("/held", page);

  recordSteps();
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/held"))));
  ASSERT_TRUE(waitFor([&] { return web->estimatedProgress() > 0.49; }));
  ASSERT_GE(steps.size(), 2u);
  for (const Step& st : steps) {
    EXPECT_EQ(st.alpha, 1);
    EXPECT_EQ(st.progress, float(st.reported));
    EXPECT_TRUE(st.animated) << "forward steps move animated: " << st.reported;
  }
  EXPECT_EQ(steps.front().reported, 0.1);
  EXPECT_FLOAT_EQ(bar->progress(), 0.5f);  // 0.1 at the start, then half the body
  driver.advance(0.3);
  EXPECT_FALSE(fill());
  {
    // The 2-point bar drawn 20 times taller, so that the picture can be looked at.
    auto shot = driver.snapshotImage(bar);
    ASSERT_TRUE(shot);
    UIGraphicsBeginImageContextWithOptions({375, 40}, true, 2);
    shot->drawInRect({0, 0, 375, 40});
    auto tall = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    UITestDriver::writePNG(tall, std::string(KALMORA_BUILD_DIR) + "/progrella_half.png");
    std::string why;
    EXPECT_TRUE(UITestDriver::matchesGolden(tall, KALMORA_TESTDATA "/golden/progrella_half.png", &why)) << why;
  }

  server.release();
  ASSERT_TRUE(waitFor([&] { return web->estimatedProgress() == 1.0; }));
  EXPECT_EQ(bar->progress(), 1.0f);
  // Full for 0.3 s, then a 0.3 s fade, then back to 0 unseen.
  driver.advance(0.29);
  EXPECT_EQ(bar->alpha(), 0);  // the model value; the screen still shows it
  EXPECT_EQ(bar->layer()->presentationLayer()->opacity(), 1.0f);
  EXPECT_EQ(bar->progress(), 1.0f);
  driver.advance(0.16);
  const float midFade = bar->layer()->presentationLayer()->opacity();
  EXPECT_GT(midFade, 0.0f);
  EXPECT_LT(midFade, 1.0f);
  EXPECT_EQ(bar->progress(), 1.0f);
  driver.advance(0.2);
  EXPECT_EQ(bar->progress(), 0.0f);
  EXPECT_EQ(bar->alpha(), 0);

  // A new load: visible at once, moving up from 0, animated.
  recordSteps();
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/next"))));
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->estimatedProgress() == 1.0; }));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().reported, 0.1);
  EXPECT_EQ(steps.front().alpha, 1);
  EXPECT_EQ(steps.front().progress, 0.1f);
  EXPECT_TRUE(steps.front().animated);
}

TEST_F(ProgrellaTest, AStepBackIsSetWithoutAnimation) {
  HeldPageServer server;
  server.serve();
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/one"))));
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && bar->progress() == 1.0f; }));
  driver.advance(0.26);  // the last step has moved; still inside the 0.3 s wait
  ASSERT_FALSE(fill());
  recordSteps();
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/two"))));
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().reported, 0.1);
  EXPECT_EQ(steps.front().progress, 0.1f);
  EXPECT_EQ(steps.front().alpha, 1);
  EXPECT_FALSE(steps.front().animated) << "from 1.0 down to 0.1";
}

TEST_F(ProgrellaTest, TheFadeRunsItsCurveOnSinglePrecisionTimes) {
  web->loadHTMLString("<p>done</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->estimatedProgress() == 1.0; }));
  // Delay and duration are 0.3f = 0.30000001192092896 s. Opacity is 1 minus
  // the ease-out curve, the cubic through (0, 0), (0, 0), (0.58, 1), (1, 1),
  // worked out at a quarter and at half of the fade.
  driver.advance(0.375);
  EXPECT_NEAR(bar->layer()->presentationLayer()->opacity(), 0.62186, 1e-3);
  driver.advance(0.075);
  EXPECT_NEAR(bar->layer()->presentationLayer()->opacity(), 0.31536, 1e-3);
  // The reset comes 24 ns after 0.6 s, not at 0.6 s.
  driver.advance(0.15);
  EXPECT_EQ(bar->progress(), 1.0f);
  driver.advance(1e-6);
  EXPECT_EQ(bar->progress(), 0.0f);
  EXPECT_FALSE(fill()) << "the reset is set at once, not animated down";
}

TEST_F(ProgrellaTest, AnEqualReportShowsTheBarWithoutMovingIt) {
  HeldPageServer server;
  server.serve();
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/held"))));
  ASSERT_TRUE(waitFor([&] { return web->estimatedProgress() > 0.49; }));
  driver.advance(0.3);
  ASSERT_FALSE(fill());
  const float shown = bar->progress();
  ASSERT_EQ(shown, float(web->estimatedProgress()));

  // The web view reports a change only, so the same value is played in directly.
  bar->setAlpha(0.4);
  bar->observeValueForKeyPath("estimatedProgress", web.get(), NSKeyValueChange{}, nullptr);
  EXPECT_EQ(bar->alpha(), 1);
  EXPECT_EQ(bar->progress(), shown);
  EXPECT_FALSE(fill()) << "the same value: nothing moves";
  driver.advance(0.7);
  EXPECT_EQ(bar->progress(), shown) << "below 1.0: no fade";

  // Another key path or object is not the bar's.
  bar->setAlpha(0.4);
  bar->observeValueForKeyPath("title", web.get(), NSKeyValueChange{}, nullptr);
  auto other = std::make_shared<WKWebView>(CGRectMake(0, 0, 10, 10));
  bar->observeValueForKeyPath("estimatedProgress", other.get(), NSKeyValueChange{}, nullptr);
  EXPECT_FLOAT_EQ(float(bar->alpha()), 0.4f);
  server.release();
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
}

TEST_F(ProgrellaTest, OnlyTheLatestWebViewIsObserved) {
  auto second = std::make_shared<WKWebView>(CGRectMake(0, 0, 375, 300));
  bar->setWebView(second);
  EXPECT_EQ(bar->webView(), second);
  web->loadHTMLString("<p>first</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->estimatedProgress() == 1.0; }));
  EXPECT_EQ(bar->progress(), 0);  // the first web view no longer moves the bar
  second->loadHTMLString("<p>second</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return bar->progress() == 1.0f; }));

  // A freed bar leaves no observer behind on either web view.
  std::weak_ptr<Progrella> gone = bar;
  bar->removeFromSuperview();
  bar = nullptr;
  EXPECT_TRUE(gone.expired());
  web->loadHTMLString("<p>again</p>", std::nullopt);
  second->loadHTMLString("<p>again</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && !second->isLoading(); }));
}

// A load that fails (nothing listens) never reaches 1.0 by itself; the next
// load still shows and completes the bar. A bar freed while it fades is gone
// at once and its pending fade touches nothing.
TEST_F(ProgrellaTest, AFailedLoadThenAFreedBarWhileItFades) {
  recordSteps();
  web->loadRequest(NSURLRequest(NSURL::URLWithString("http://127.0.0.1:1/gone")));
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
  driver.advance(1);
  for (const Step& s : steps) EXPECT_EQ(s.progress, float(s.reported)) << s.reported;
  EXPECT_LE(bar->progress(), 1.0f);
  recorder = nullptr;

  web->loadHTMLString("<p>after</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return bar->progress() == 1.0f; }));  // full: its fade is pending
  std::weak_ptr<Progrella> gone = bar;
  bar->removeFromSuperview();
  bar = nullptr;
  EXPECT_TRUE(gone.expired()) << "the pending fade does not keep the bar";
  driver.advance(1);
  web->loadHTMLString("<p>again</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->estimatedProgress() == 1.0; }));
}

// A bar given no web view, or one taken away again, reacts to nothing and
// goes without fault.
TEST_F(ProgrellaTest, NoWebViewNoReports) {
  bar->setWebView(nullptr);
  EXPECT_FALSE(bar->webView());
  bar->setAlpha(0.4);
  bar->observeValueForKeyPath("estimatedProgress", web.get(), NSKeyValueChange{}, nullptr);
  bar->observeValueForKeyPath("estimatedProgress", nullptr, NSKeyValueChange{}, nullptr);
  EXPECT_FLOAT_EQ(float(bar->alpha()), 0.4f);
  web->loadHTMLString("<p>unseen</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->estimatedProgress() == 1.0; }));
  EXPECT_EQ(bar->progress(), 0);
  auto lone = std::make_shared<Progrella>(CGRectMake(0, 0, 100, 2));
  lone = nullptr;
}

// A load begun while the last page's bar still fades keeps its own
// progress: the old fade's end does not empty the bar under it.
TEST_F(ProgrellaTest, ANewLoadDuringTheFadeKeepsItsProgress) {
  HeldPageServer server;
  server.serve();
  web->loadHTMLString("<p>done</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->estimatedProgress() == 1.0; }));
  driver.advance(0.4);  // inside the fade
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/held"))));
  ASSERT_TRUE(waitFor([&] { return web->estimatedProgress() > 0.49; }));
  driver.advance(0.5);  // past the old fade's end
  EXPECT_EQ(bar->progress(), float(web->estimatedProgress()));
  EXPECT_EQ(bar->alpha(), 1);

  // One that completes inside the old fade stays full for its own 0.3 s.
  server.release();
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
  driver.advance(0.62);
  web->loadHTMLString("<p>quick</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && bar->progress() == 1.0f; }));
  driver.advance(0.35);  // inside its fade
  web->loadHTMLString("<p>again</p>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && bar->progress() == 1.0f; }));
  driver.advance(0.27);  // the first fade has ended, the second waits
  EXPECT_EQ(bar->progress(), 1.0f);
  EXPECT_EQ(bar->layer()->presentationLayer()->opacity(), 1.0f);
  driver.advance(0.4);
  EXPECT_EQ(bar->progress(), 0.0f);
}

}  // namespace
