// The web page screen against a loopback server: the progress bar, the
// title, the user-agent signature, store links, bad addresses, the page's
// panels, the script channel and the teardown of its own data.
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/VXWebViewController.h"
#include "uikit/veloxa/tests/HeldPageServer.h"
#include "uikit/veloxa/tests/VeloxaTest.h"

#include "platform/foundation/NSBundle.h"
#include "platform/services/WKWebViewTesting.h"
#include "platform/ui/UIAlertController.h"

#include <filesystem>
#include <fstream>

namespace {

// Runs the web page screen with a working web view whose requests go to a small server held by the
// fixture. Setup writes a main bundle with a known version, which later turns up in the user
// agent, so the bundle must be in place before a page is made. A test opens a page in a navigation
// controller, then waits on conditions while the driver runs, since the network answers in its own
// time. Some tests call the delegate methods or play panels directly, where a real page could not
// easily bring up the case.
class WebPage : public VeloxaTest {
 protected:
  void SetUp() override {
    // The base class goes first: it resets the UI state and fills in home, which the bundle path
    // is built from.
    VeloxaTest::SetUp();
    const std::string bundle = home + "/Web.bundle";
    std::filesystem::create_directories(bundle);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the bundle is pointed at it.
    std::ofstream(bundle + "/Info.json") << R"({"CFBundleShortVersionString":"1.0.0"})";
    NSBundle::setMainBundlePathForTests(bundle);
    server.serve();
  }
  void TearDown() override {
    page = nullptr;
    // The bundle path is global and would otherwise carry over into tests of other fixtures.
    NSBundle::resetForTests();
    VeloxaTest::TearDown();
  }
  // The screen on the window, in a navigation controller, loading `path`.
  void open(const std::string& url) {
    page = VXWebViewController::make(url, Value::Dictionary{{"from", "test"}});
    nav = std::make_shared<VXNavigationController>(page);
    window->setRootViewController(nav);
    driver.advance(0.5);  // the platform bar slides away
  }
  // Runs the driver until the condition holds and returns false if time runs out first, so callers
  // assert the result.
  bool waitFor(const std::function<bool()>& done) { return HeldPageServer::waitFor(driver, done); }
  std::shared_ptr<UIAlertController> shownAlert() {
    // Null both when nothing is presented and when the presented screen is not an alert.
    return std::dynamic_pointer_cast<UIAlertController>(page->presentedViewController());
  }

  HeldPageServer server;
  std::shared_ptr<VXWebViewController> page;
  std::shared_ptr<VXNavigationController> nav;
};

TEST_F(WebPage, AHeldPageShowsTheBarHalfFullThenTheTitle) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += "<p>第 " + std::to_string(i) + " 行</p>";
  std::string html = "<html><head><title>帮助中心</title></head><body>" + body + "</body></html>";
  // The server holds the page back after its first half. An even byte count makes that half exact,
  // so the progress is 0.5 and not a fraction beside it.
  if (html.size() % 2) html += "\n";
  server.setPage("/held", html);
  open(server.url("/held"));
  // The platform's bar gives way to the screen's own bar, yet the navigation controller still
  // carries the title, as checked further down.
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_FALSE(page->fakeNav()->isHidden());
  EXPECT_EQ(page->parameters(), Value(Value::Dictionary{{"from", "test"}}));
  EXPECT_EQ(page->modalPresentationStyle(), UIModalPresentationFullScreen);
  auto web = page->webView();
  auto bar = page->progressView();
  ASSERT_TRUE(web && bar);
  // With a store of its own the screen can clear its data on leaving without touching that of
  // other web views, which the teardown test relies on.
  EXPECT_NE(web->configuration()->websiteDataStore, WKWebsiteDataStore::defaultDataStore()) << "a store of its own";
  EXPECT_EQ(web->configuration()->applicationNameForUserAgent, "Vexilo");
  EXPECT_EQ(web->configuration()->preferences->minimumFontSize, 10);
  EXPECT_TRUE(web->configuration()->preferences->javaScriptEnabled);
  EXPECT_TRUE(web->configuration()->preferences->javaScriptCanOpenWindowsAutomatically);
  EXPECT_EQ(web->configuration()->userContentController->scriptMessageHandlerNames(),
            std::vector<std::string>{"your script"});

  // Waits for just under one half, as the progress passes through smaller values while the first
  // bytes arrive.
  ASSERT_TRUE(waitFor([&] { return web->estimatedProgress() > 0.49; }));
  driver.runUntilIdle();
  // 44 + 768 = 812, so the web view runs to the bottom of the 375 × 812 screen. The bar lies over
  // its top 3 points and takes no height from it.
  EXPECT_EQ(web->frame(), CGRectMake(0, 44, 375, 768)) << "under the status bar";
  EXPECT_EQ(bar->frame(), CGRectMake(0, 44, 375, 3));
  EXPECT_FLOAT_EQ(bar->progress(), 0.5f);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(UIColor_hex(bar->progressTintColor()), "#26A1DE");
  auto shot = driver.screenshotImage();
  driver.screenshot(out("veloxa_web_page.png"));
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(shot, KALMORA_TESTDATA "/golden/veloxa_web_page.png", &why)) << why;

  // Lets the second half of the page go, which completes the load and brings the progress to 1.0.
  server.release();
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
  EXPECT_TRUE(bar->isHidden()) << "hidden at 1.0";
  EXPECT_EQ(page->title(), "帮助中心");
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "帮助中心");

  // A later request carries the signature; the bar shows again while it loads.
  std::vector<bool> hiddenWhileLoading;
  // Records the bar's state for values under 1 only, because at 1.0 the bar is meant to be hidden.
  // It reads the bar at the moment of the change, since afterwards it would be hidden again.
  auto seen = web->observe("estimatedProgress", NSKeyValueObservingOptionNew, [&](auto&, auto*, auto& c) {
    if (*c.template newAs<double>() < 1) hiddenWhileLoading.push_back(bar->isHidden());
  });
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/untitled"))));
  // The request count is part of the condition because a web view that has not yet begun is not
  // loading either. The two requests are the held page and this one.
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && server.requests().size() == 2; }));
  EXPECT_FALSE(hiddenWhileLoading.empty());
  for (bool h : hiddenWhileLoading) EXPECT_FALSE(h);
  const auto requests = server.requests();
  const std::string agent = requests.back().userAgent;
  EXPECT_NE(agent.find(" Vexilo vexilo/1.0.0"), std::string::npos) << agent;
  // The signature, with its leading space, is 13 characters long: 1 + 6 + 1 + 5. Comparing the
  // tail shows that nothing follows it, and its 1.0.0 is the version written in SetUp.
  EXPECT_EQ(agent.substr(agent.size() - 13), " vexilo/1.0.0") << agent;
}

// The request the screen builds for its page, as its web view hands it to
// the navigation delegate: the protocol's cache policy and a 60 s time-out.
TEST_F(WebPage, ThePageIsRequestedWithTheDefaultCacheAndSixtySeconds) {
  // Notes each request on its way through the navigation delegate and leaves the decision to the
  // base class.
  struct Recording : VXWebViewController {
    using VXWebViewController::VXWebViewController;
    std::vector<NSURLRequest> asked;
    void webViewDecidePolicyForNavigationAction(WKWebView* web, const WKNavigationAction& action,
                                                std::function<void(WKNavigationActionPolicy)> decide) override {
      asked.push_back(action.request);
      // The decision has to be passed on: the web view waits for it, and without an answer the
      // page would not load.
      VXWebViewController::webViewDecidePolicyForNavigationAction(web, action, std::move(decide));
    }
  };
  // Built directly, because make returns the base class and could not give a Recording.
  auto recording = std::make_shared<Recording>(server.url("/asked"), std::nullopt);
  page = recording;
  nav = std::make_shared<VXNavigationController>(page);
  window->setRootViewController(nav);
  // The recorded request is checked first, so the web view is not touched before the screen has
  // created it and asked for its page.
  ASSERT_TRUE(waitFor([&] { return !recording->asked.empty() && !page->webView()->isLoading(); }));
  const NSURLRequest& request = recording->asked.front();
  ASSERT_TRUE(request.URL());
  EXPECT_EQ(request.URL()->absoluteString(), server.url("/asked"));
  EXPECT_EQ(request.cachePolicy(), NSURLRequestUseProtocolCachePolicy);
  EXPECT_EQ(request.timeoutInterval(), 60);
  EXPECT_EQ(request.HTTPMethod(), "GET");
  EXPECT_FALSE(request.HTTPBody());
  // One request in total: the screen does not ask for its page twice.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WebPage, TitlesOnlyFromPagesThatHaveOne) {
  server.setPage("/bare", "<html><body><p>no title</p></body></html>");
  open(server.url("/bare"));
  // Set while the page is still on its way, so an empty title arriving at the end of the load
  // would overwrite it if it were taken over.
  page->setTitle("原标题");
  // Progress 1.0 tells a finished page from one that has not started, as neither of them is
  // loading.
  ASSERT_TRUE(waitFor([&] { return !page->webView()->isLoading() && page->webView()->estimatedProgress() == 1.0; }));
  EXPECT_EQ(page->title(), "原标题") << "an empty page title changes nothing";
}

TEST_F(WebPage, StoreLinksGoToTheSystemAndOnlyByTheirHost) {
  open(server.url("/start"));
  auto web = page->webView();
  // The first page is let through to its end, so that its own navigation does not mix with the
  // decisions asked for below.
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
  auto app = UIApplication::sharedApplication();
  struct Case {
    std::string url;
    bool handedOver;
  };
  // The whole host is compared, without regard to case. A longer host that merely begins with the
  // store's name stays in the page, and so does an address that carries it in its query.
  const std::vector<Case> cases = {
      {"https://apps.apple.com/cn/app/id1234567", true},
      {"https://APPS.apple.com/app/id1", true},
      {server.url("/plain?next=//apps.apple.com/app/id1"), false},  // the marker in the text is not enough
      {"https://apps.apple.com.example.org/app/id1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Empty until the delegate answers, so a decision that was never made differs from both
    // policies.
    std::optional<WKNavigationActionPolicy> policy;
    WKNavigationAction action{NSURLRequest(NSURL::URLWithString(c.url)), WKNavigationTypeLinkActivated};
    page->webViewDecidePolicyForNavigationAction(web.get(), action, [&](WKNavigationActionPolicy p) { policy = p; });
    driver.runUntilIdle();
    EXPECT_EQ(policy, c.handedOver ? WKNavigationActionPolicyCancel : WKNavigationActionPolicyAllow);
    // The list of opened addresses grows from case to case. The addresses differ, so looking at
    // the last one tells whether this very case was handed over.
    const bool opened = !app->openedURLs().empty() && app->openedURLs().back() == c.url;
    EXPECT_EQ(opened, c.handedOver);
  }
  std::optional<WKNavigationActionPolicy> policy;
  page->webViewDecidePolicyForNavigationAction(web.get(), WKNavigationAction{}, [&](auto p) { policy = p; });
  EXPECT_EQ(policy, WKNavigationActionPolicyAllow) << "a request without a URL";

  // A real navigation to the store host is cancelled in the page.
  VXWebViewController::setStoreHost("127.0.0.1");
  const size_t before = server.requests().size();
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/store-page"))));
  driver.runUntilIdle();
  driver.runUntilIdle();
  EXPECT_EQ(app->openedURLs().back(), server.url("/store-page"));
  // The count has not moved: the navigation was cancelled before a request went out.
  EXPECT_EQ(server.requests().size(), before);
  // The store host is static and outlives the screen, so it is put back for the tests that follow.
  VXWebViewController::setStoreHost("apps.apple.com");
}

TEST_F(WebPage, ABadAddressShowsTheAlertAndLoadsNothing) {
  for (const std::optional<std::string>& link : {std::optional<std::string>("not a url"), std::optional<std::string>()}) {
    page = VXWebViewController::make("", std::nullopt);
    // The address is replaced before the screen goes on the window, as its view is not loaded
    // until then and the load starts from the current address. A missing address is treated like
    // an unreadable one.
    page->setLinkUrl(link);
    window->setRootViewController(page);
    driver.runUntilIdle();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "链接已失效");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    EXPECT_FALSE(page->webView()->isLoading());
    EXPECT_FALSE(page->webView()->URL());
    // Gives the alert's presentation time to finish before its button is tapped.
    driver.advance(1);
    ASSERT_TRUE(driver.tap(driver.findByLabel("OK")));
    driver.advance(1);
    EXPECT_FALSE(shownAlert());
  }
  // Counted over both passes: neither address led to a request.
  EXPECT_TRUE(server.requests().empty());
}

// A page that cannot be had (nothing listens on the port): the bar empties,
// no message comes up and the screen stays, with the title it had.
TEST_F(WebPage, AFailedLoadEmptiesTheBarAndShowsNothing) {
  open("http://127.0.0.1:1/gone");
  // Set before the failure comes in, so the check below can tell that the failure left the title
  // alone.
  page->setTitle("帮助");
  auto web = page->webView();
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
  driver.advance(1);
  EXPECT_EQ(page->progressView()->progress(), 0);
  EXPECT_FALSE(shownAlert());
  EXPECT_EQ(page->title(), "帮助");
  EXPECT_EQ(nav->topViewController(), page);
  EXPECT_EQ(page->view()->window(), window);

  // The next page loads as usual.
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/after-failure"))));
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->estimatedProgress() == 1.0; }));
  EXPECT_TRUE(page->progressView()->isHidden());
  // The server titles a page that was not set beforehand with "Page " and its path, which shows
  // that the title came from this load.
  EXPECT_EQ(page->title(), "Page /after-failure");
}

// Leaving the screen while its page still loads: the screen goes at once,
// and the rest of the page, arriving later, reaches nobody.
TEST_F(WebPage, LeavingWhileThePageLoadsLetsTheScreenGo) {
  auto first = std::make_shared<UIViewController>();
  nav = std::make_shared<VXNavigationController>(first);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  page = VXWebViewController::make(server.url("/held-leave"), std::nullopt);
  nav->pushViewController(page, true);
  driver.advance(0.5);
  // Held weakly, as a strong reference here would keep the web view alive past its screen and
  // spoil what is being tested.
  std::weak_ptr<WKWebView> web = page->webView();
  ASSERT_TRUE(waitFor([&] { return web.lock()->estimatedProgress() > 0.49; }));
  std::weak_ptr<VXWebViewController> gone = page;
  // The test's own reference goes first. The navigation controller is then the one that holds the
  // screen, so the pop must free it once the animation ends.
  page = nullptr;
  nav->popViewControllerAnimated(true);
  driver.advance(1);
  EXPECT_TRUE(gone.expired()) << "a loading page does not keep its screen";
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  server.release();
  driver.advance(1);
  // The condition is never true, so this simply runs the driver for the full 0.5 s; the result is
  // of no interest.
  HeldPageServer::waitFor(driver, [] { return false; }, 0.5);  // the held half arrives, if anyone listens
  EXPECT_FALSE(first->presentedViewController()) << "no alert from a gone screen";
}

TEST_F(WebPage, ThePagesPanelsAreAnsweredNatively) {
  open(server.url("/panels"));
  auto web = page->webView();
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
  std::optional<std::string> prompted;
  // A prompt is answered inside the call with a fixed text, and both the question and the proposed
  // answer are ignored. No driver run comes between the call and the check.
  WKWebView_playPrompt(web.get(), "你的名字？", "张三", [&](std::optional<std::string> t) { prompted = t; });
  EXPECT_EQ(prompted, "Client Not handler");
  EXPECT_FALSE(shownAlert()) << "no dialog for a prompt";

  int alerted = 0;
  WKWebView_playAlert(web.get(), "已提交", [&] { ++alerted; });
  driver.advance(1);
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), "已提交");
  EXPECT_EQ(alert->title(), "");
  EXPECT_EQ(alerted, 0) << "answered when the button is tapped";
  ASSERT_TRUE(driver.tap(driver.findByLabel("OK")));
  driver.advance(1);
  EXPECT_EQ(alerted, 1);

  // A list rather than a flag, so that a second answer to the same confirm would show as well.
  std::vector<bool> confirmed;
  WKWebView_playConfirm(web.get(), "确定删除？", [&](bool b) { confirmed.push_back(b); });
  driver.advance(1);
  ASSERT_TRUE(shownAlert());
  // The confirm has a single button, so a panel that is shown can only be answered with true. A
  // false comes from panels that could not be shown.
  ASSERT_EQ(shownAlert()->actions().size(), 1u);
  ASSERT_TRUE(driver.tap(driver.findByLabel("OK")));
  driver.advance(1);
  EXPECT_EQ(confirmed, std::vector<bool>{true});

  // A failed navigation empties the bar; the end of the content process reloads.
  page->progressView()->setProgress(0.7f);
  // Called directly on the delegate, with no real load behind it: the 0.7 set just before has to
  // fall to 0.
  page->webViewDidFailProvisionalNavigation(web.get(), nullptr, NSError{"NSURLErrorDomain", -1004, "x"});
  EXPECT_EQ(page->progressView()->progress(), 0);
  const size_t before = server.requests().size();
  WKWebView_terminateContentProcess(web.get());
  // One more request than before and nothing loading: the reload has gone out and finished. The
  // path below shows that it asked for the same page.
  ASSERT_TRUE(waitFor([&] { return server.requests().size() == before + 1 && !web->isLoading(); }));
  EXPECT_EQ(server.requests().back().path, "/panels");
}

// The page waits on a panel's answer: a panel the screen cannot show is
// answered at once (an alert as read, a confirm as not confirmed) and
// never later.
TEST_F(WebPage, PanelsThatCannotShowAreAnsweredAtOnce) {
  open(server.url("/panels"));
  auto web = page->webView();
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
  struct Case {
    const char* what;
    std::function<void()> arrange, undo;
  };
  auto other = std::make_shared<UIViewController>();
  // Two reasons why an alert cannot appear: the page already presents another screen, or its
  // navigation controller is no longer the window's root. Each case brings its own way back,
  // because the same page serves both.
  const Case cases[] = {
      {"another screen presented over the page", [&] { page->presentViewController(other, false); },
       [&] { page->dismissViewControllerAnimated(false); }},
      {"the page off its window", [&] { window->setRootViewController(root); },
       [&] { window->setRootViewController(nav); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    driver.advance(1);
    int alerted = 0;
    std::vector<bool> confirmed;
    WKWebView_playAlert(web.get(), "已提交", [&] { ++alerted; });
    WKWebView_playConfirm(web.get(), "确定删除？", [&](bool b) { confirmed.push_back(b); });
    // Checked before the driver runs again, so the answers must have come within the two calls
    // above.
    EXPECT_EQ(alerted, 1);
    EXPECT_EQ(confirmed, std::vector<bool>{false});
    c.undo();
    // With the obstacle gone, a panel that had been queued would appear now and be answered a
    // second time. The counts must stay at one.
    driver.advance(1);
    EXPECT_FALSE(shownAlert()) << "nothing shows up later";
    EXPECT_EQ(alerted, 1);
    EXPECT_EQ(confirmed.size(), 1u);
  }
}

// The page hides the platform's bar while it shows; the screen below gets
// its bar back as it had it, whether the page leaves by a pop or a swipe,
// and a screen pushed above the page does not bring it back.
TEST_F(WebPage, TheScreenBelowGetsItsBarBack) {
  struct Case {
    const char* what;
    bool hiddenBelow;
    bool swipe;
  };
  for (const Case& c : {Case{"a pop to a screen with the bar", false, false},
                        Case{"a swipe to a screen with the bar", false, true},
                        Case{"a pop to a screen without it", true, false}}) {
    SCOPED_TRACE(c.what);
    auto below = std::make_shared<UIViewController>();
    nav = std::make_shared<VXNavigationController>(below);
    // The state of the bar is chosen before the page is pushed; the page has to remember it, not
    // simply show the bar when it leaves.
    nav->setNavigationBarHidden(c.hiddenBelow);
    window->setRootViewController(nav);
    driver.advance(0.5);
    page = VXWebViewController::make(server.url("/plain"), std::nullopt);
    nav->pushViewController(page, true);
    driver.advance(1);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    auto above = std::make_shared<UIViewController>();
    // Pushing another screen makes the page disappear without leaving the stack. Disappearing
    // alone must therefore not restore the bar.
    nav->pushViewController(above, false);
    driver.advance(1);
    EXPECT_TRUE(nav->isNavigationBarHidden()) << "the page is still on the stack";
    nav->popViewControllerAnimated(false);
    driver.advance(1);
    if (c.swipe) {
      // The drag starts 2 points from the left edge, where the swipe back begins, and ends at 300
      // of 375, far enough to complete the pop.
      driver.drag({{2, 400}, {300, 400}}, 0.3);
    } else {
      nav->popViewControllerAnimated(true);
    }
    driver.advance(1);
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->isNavigationBarHidden(), c.hiddenBelow);
    page = nullptr;
  }
}

TEST_F(WebPage, ScriptMessagesReachTheScreenOnlyWhileItLives) {
  struct Recorder : WKScriptMessageHandler {
    std::vector<std::string> names;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController*, const WKScriptMessage& m) override {
      names.push_back(m.name);
    }
  };
  auto recorder = std::make_shared<Recorder>();
  // A web view's content controller holds its message handlers strongly. Registering the screen
  // itself would close a circle from screen to web view and back, so a go-between with a weak
  // reference is registered instead.
  auto weak = std::make_shared<WeakWebViewScriptMessageDelegate>(recorder);
  weak->userContentControllerDidReceiveScriptMessage(nullptr, WKScriptMessage{"your script", Value()});
  EXPECT_EQ(recorder->names, std::vector<std::string>{"your script"});
  // Drops the last strong reference, so the go-between's target is gone for the next message.
  recorder = nullptr;
  weak->userContentControllerDidReceiveScriptMessage(nullptr, WKScriptMessage{"your script", Value()});  // gone: nothing

  open(server.url("/script"));
  // True means that the message found a handler under this name in the screen's own configuration.
  EXPECT_TRUE(WKWebView_postScriptMessage(page->webView().get(), "your script",
                                          Value::Dictionary{{"name", "Vexilo"}}));
}

TEST_F(WebPage, TeardownClearsOnlyItsOwnStoreAndLeavesNoObserver) {
  // Another page of the app keeps its cookie in the default store.
  auto other = std::make_shared<WKWebView>(CGRectMake(0, 0, 375, 400));
  // Loaded first and to its end, so the default store already holds a record when the screen opens
  // its page.
  other->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/cookie-other"))));
  ASSERT_TRUE(waitFor([&] { return !other->isLoading() && other->estimatedProgress() == 1.0; }));

  open(server.url("/cookie-page"));
  auto web = page->webView();
  ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
  // Kept by the test, so the store can still be asked for its records after the screen has gone.
  auto own = web->configuration()->websiteDataStore;
  auto sites = [&](const std::shared_ptr<WKWebsiteDataStore>& store) {
    // The store answers through a callback, so the count stays empty until then. If no answer
    // comes, 99 is returned, which matches none of the expected counts.
    std::optional<size_t> n;
    store->fetchDataRecordsOfTypes(WKWebsiteDataStore::allWebsiteDataTypes(),
                                   [&](std::vector<WKWebsiteDataRecord> r) { n = r.size(); });
    EXPECT_TRUE(waitFor([&] { return n.has_value(); }));
    return n.value_or(99);
  };
  EXPECT_EQ(sites(own), 1u);
  EXPECT_EQ(sites(WKWebsiteDataStore::defaultDataStore()), 1u);

  std::weak_ptr<VXWebViewController> gone = page;
  // Three holders have to let go: the window through its root, and the two members of the fixture.
  // Only then can the weak reference expire.
  window->setRootViewController(std::make_shared<UIViewController>());
  nav = nullptr;
  page = nullptr;
  driver.advance(1);  // the bar's hiding animation lets go of the navigation controller
  ASSERT_TRUE(gone.expired()) << "nothing keeps the screen alive";
  EXPECT_EQ(sites(own), 0u) << "its own data is cleared";
  EXPECT_EQ(sites(WKWebsiteDataStore::defaultDataStore()), 1u) << "the app's other pages keep theirs";
  // The web view, kept here past the screen, reports to nobody.
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/after"))));
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->estimatedProgress() == 1.0; }));
  // The default store is shared beyond this test, so the other page's cookie is removed again.
  WKWebsiteDataStore::defaultDataStore()->removeDataOfTypes(WKWebsiteDataStore::allWebsiteDataTypes(), 0, nullptr);
}

}  // namespace
