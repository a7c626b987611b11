/*
 * Drives the profile screen and the web page behind its feedback row by tapping rows by their
 * label, then checks what comes out: logged clicks, opened addresses, sheets, posted requests and
 * the id in the keychain. The targets come from environment variables, which a test sets before it
 * calls open() and the fixture clears around each test. Requests either reach a loopback server or
 * are caught by a navigation delegate that cancels them. Further tests pin the layout, the version
 * text, and that a closed page is freed.
 */
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRProfileViewController.h"
#include "app/screens/KVRWebViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/foundation/NSBundle.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/Keychain.h"
#include "platform/services/ProgressHUD.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/services/tests/LoopbackHttpServer.h"
#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/Veloxa.h"

#include <regex>

namespace {

class FeedbackServer : public LoopbackHttpServer {
 public:
  // Stopping here, and not in the base destructor, keeps this class's answer() in place until
  // serving has ended; by the time a base destructor runs, the override is gone.
  ~FeedbackServer() override { stop(); }
  void answer(const Request&, QTcpSocket* sock) override {
    sock->write(reply("200 OK", "text/html; charset=utf-8", "<html><body><p>谢谢</p></body></html>"));
    // Qt sends what is still waiting to be written before it closes the socket, so the page above
    // goes out whole.
    sock->disconnectFromHost();
  }
};

class ProfileTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The environment belongs to the whole process: a value from the shell or an earlier test
    // would otherwise decide where a row leads.
    for (const char* v : {"KALMORA_FEEDBACK_URL", "KALMORA_STORE_URL", "KALMORA_REVIEW_URL", "KALMORA_ABOUT_URL"})
      ::unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : {"KALMORA_FEEDBACK_URL", "KALMORA_STORE_URL", "KALMORA_REVIEW_URL", "KALMORA_ABOUT_URL"})
      ::unsetenv(v);
    ScreenTest::TearDown();
  }
  // May be called again within a test, as the relaunch does: it replaces both members and the root
  // of whatever window is current.
  void open() {
    profile = std::make_shared<KVRProfileViewController>();
    nav = std::make_shared<VXNavigationController>(profile);
    window->setRootViewController(nav);
    driver.runUntilIdle();
  }
  // Popping first lets a test tap row after row although each may have pushed a page. It does not
  // put away a presented sheet; the caller does that. A failed ASSERT leaves only this helper, so
  // the test itself runs on.
  void tapRow(const std::string& name) {
    nav->popToRootViewControllerAnimated(false);
    driver.runUntilIdle();
    ASSERT_TRUE(driver.tap(driver.findByLabel(name))) << name;
    driver.advance(1);
  }
  // Searches from the newest event back, so other events logged after the tap do not hide the
  // click. Gives an empty string when no click was logged.
  std::string lastClick() {
    auto all = events();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->name == "click_event") return it->params["value"];
    return "";
  }
  // Null when the tap led to some other screen, so callers assert the result before using it.
  std::shared_ptr<KVRWebViewController> openFeedback() {
    tapRow("吐槽建议");
    return std::dynamic_pointer_cast<KVRWebViewController>(nav->topViewController());
  }
  std::shared_ptr<KVRProfileViewController> profile;
  std::shared_ptr<VXNavigationController> nav;
};

TEST_F(ProfileTest, RowsLogTheirValuesAndOpenTheirTargets) {
  ::setenv("KALMORA_REVIEW_URL", "itms-apps://itunes.apple.com/app/id0?action=write-review", 1);
  ::setenv("KALMORA_ABOUT_URL", "https://kalmora.example/about", 1);
  open();
  EXPECT_EQ(profile->tableView()->numberOfRowsInSection(0), 6);
  EXPECT_TRUE(driver.findByLabel("Kalmorina v1.0.0"));
  expectScreenGolden("profile");

  tapRow("我的证件照");
  EXPECT_EQ(lastClick(), "图库");
  EXPECT_TRUE(std::dynamic_pointer_cast<KVRAlbumViewController>(nav->topViewController()));

  tapRow("鼓励好评");
  EXPECT_EQ(lastClick(), "点赞");
  tapRow("关于我们");
  EXPECT_EQ(lastClick(), "关于我们");
  // The list gathers every address opened since the start, so this one comparison shows the order
  // of the two and that the album row opened none.
  EXPECT_EQ(UIApplication::sharedApplication()->openedURLs(),
            (std::vector<std::string>{"itms-apps://itunes.apple.com/app/id0?action=write-review",
                                      "https://kalmora.example/about"}));

  tapRow("拍摄教程");
  EXPECT_EQ(lastClick(), "拍摄教程");
  // The shooting tips rise as a bottom sheet; put it away before the next row.
  ASSERT_TRUE(std::dynamic_pointer_cast<BottomSheetController>(nav->presentedViewController()));
  nav->dismissViewControllerAnimated(false);
  driver.advance(1);

  tapRow("分享App");
  EXPECT_EQ(lastClick(), "分享App");
  auto share = std::dynamic_pointer_cast<UIActivityViewController>(nav->presentedViewController());
  ASSERT_TRUE(share);
  // No store address is set in this test, so only the picture and the text are counted on; the
  // test with a store address pins all three items.
  ASSERT_GE(share->activityItems().size(), 2u);
  EXPECT_EQ(std::get<std::string>(share->activityItems()[1]), "我发现了一个免费制作证件照的宝藏App【Kalmorina】");
  EXPECT_FALSE(ProgressHUD::isVisible());
}

TEST_F(ProfileTest, AnAddressThatIsNoURLOpensNothing) {
  ::setenv("KALMORA_ABOUT_URL", "not a url", 1);
  open();
  tapRow("关于我们");
  // The click is logged even though the address leads nowhere.
  EXPECT_EQ(lastClick(), "关于我们");
  EXPECT_TRUE(UIApplication::sharedApplication()->openedURLs().empty());
}

TEST_F(ProfileTest, FeedbackPostCarriesTheSameIdEveryTime) {
  FeedbackServer server;
  server.serve();
  ::setenv("KALMORA_FEEDBACK_URL", server.url("/feedback").c_str(), 1);
  open();
  auto web = openFeedback();
  ASSERT_TRUE(web);
  EXPECT_EQ(web->fakeNav()->titleLabel()->text(), "吐槽建议");
  // The post travels over a real socket, so the main queue has to be run until it arrives.
  ASSERT_TRUE(runMainQueueUntil(driver, [&] { return server.requests().size() == 1; }));
  auto first = server.requests()[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.path, "/feedback");
  EXPECT_EQ(first.contentType, "application/x-www-form-urlencoded");
  auto id = KeychainAccessor::passwordForAccount("open_id", "Vantor");
  ASSERT_TRUE(id);
  EXPECT_EQ(first.body, "openid=" + *id);
  std::smatch m;
  // The whole id must be two runs of digits joined by an underscore. With the bounds below,
  // 1872344_3840 is the largest that passes. The match points into *id, which therefore has to
  // outlive m.
  ASSERT_TRUE(std::regex_match(*id, m, std::regex(R"((\d+)_(\d+))"))) << *id;
  EXPECT_LT(std::stol(m[1]), 1872345);
  EXPECT_LT(std::stol(m[2]), 3841);

  // A second opening, and a relaunch (fresh app home; the keychain stays).
  openFeedback();
  ASSERT_TRUE(runMainQueueUntil(driver, [&] { return server.requests().size() == 2; }));
  EXPECT_EQ(server.requests()[1].body, first.body);
  // The old window is put away before the reset and the new one made after it, because open() sets
  // its root on the current window. The server is untouched, so its count goes on to three.
  window->setHidden(true);
  UIKit_resetForTests();
  window = std::make_shared<UIWindow>();
  window->makeKeyAndVisible();
  Analytics::configure();
  open();
  openFeedback();
  ASSERT_TRUE(runMainQueueUntil(driver, [&] { return server.requests().size() == 3; }));
  EXPECT_EQ(server.requests()[2].body, first.body);
}

// The feedback request as the web view hands it to a navigation delegate
// (the screen sets none, so the test's own takes the first decision): the
// protocol's cache policy, a 60 s time-out and the form POST.
TEST_F(ProfileTest, FeedbackRequestUsesTheDefaultCacheAndSixtySeconds) {
  // Keeps each request it is asked about and refuses it, so the test can read the request without
  // a server.
  struct Recorder : WKNavigationDelegate {
    std::vector<NSURLRequest> asked;
    void webViewDecidePolicyForNavigationAction(WKWebView*, const WKNavigationAction& action,
                                                std::function<void(WKNavigationActionPolicy)> decide) override {
      asked.push_back(action.request);
      decide(WKNavigationActionPolicyCancel);  // nothing goes out
    }
  };
  auto web = std::make_shared<KVRWebViewController>();
  web->setUrlStr("https://feedback.example.org/form?app=1");
  web->loadViewIfNeeded();  // builds the web view and starts the load; its decision waits for the main queue
  ASSERT_TRUE(web->webView());
  auto recorder = std::make_shared<Recorder>();
  // Has to come before the main queue runs: the waiting decision would otherwise be taken without
  // the recorder, and nothing would be kept.
  web->webView()->setNavigationDelegate(recorder);
  ASSERT_TRUE(runMainQueueUntil(driver, [&] { return !recorder->asked.empty(); }));
  // A reference into the vector, good only while no further request is appended; the main queue is
  // not run again below.
  const NSURLRequest& request = recorder->asked.front();
  ASSERT_TRUE(request.URL());
  EXPECT_EQ(request.URL()->absoluteString(), "https://feedback.example.org/form?app=1");
  EXPECT_EQ(request.cachePolicy(), NSURLRequestUseProtocolCachePolicy);
  EXPECT_EQ(request.timeoutInterval(), 60);
  EXPECT_EQ(request.HTTPMethod(), "POST");
  EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
  auto id = KeychainAccessor::passwordForAccount("open_id", "Vantor");
  ASSERT_TRUE(id);
  ASSERT_TRUE(request.HTTPBody());
  EXPECT_EQ(std::string(request.HTTPBody()->begin(), request.HTTPBody()->end()), "openid=" + *id);
}

TEST_F(ProfileTest, FeedbackOffShowsTheBundledPageAndSendsNothing) {
  FeedbackServer server;
  server.serve();
  open();
  auto web = openFeedback();
  ASSERT_TRUE(web);
  ASSERT_TRUE(web->urlStr());
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" test.
  EXPECT_EQ(web->urlStr()->rfind("file://", 0), 0u) << *web->urlStr();
  runMainQueueUntil(driver, [&] { return !web->webView()->isLoading(); }, 5);
  driver.advance(1);
  EXPECT_TRUE(server.requests().empty());
  // Showing the bundled page creates no id.
  EXPECT_FALSE(KeychainAccessor::passwordForAccount("open_id", "Vantor"));
  expectScreenGolden("web_page");
}

// Only weak references leave the inner block, so a cycle between the screen and its web view or
// bar would show up as a pointer that has not expired.
TEST_F(ProfileTest, AClosedWebPageFreesItsWebViewAndBar) {
  std::weak_ptr<WKWebView> page;
  std::weak_ptr<Progrella> bar;
  {
    auto web = std::make_shared<KVRWebViewController>();
    web->setUrlStr("not a url at all");
    web->loadViewIfNeeded();
    ASSERT_TRUE(web->webView());
    page = web->webView();
    bar = web->progressView();
    driver.runUntilIdle();
  }
  // Work still queued may hold the page a little longer, so the queue is emptied once more after
  // the screen is let go.
  driver.runUntilIdle();
  EXPECT_TRUE(page.expired());
  EXPECT_TRUE(bar.expired());
}

TEST_F(ProfileTest, TitleSetAfterLoadReachesTheBar) {
  auto web = std::make_shared<KVRWebViewController>();
  web->setUrlStr("not a url at all");
  nav = std::make_shared<VXNavigationController>(web);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  // The view is already built by now, so the new text has to be passed on to the bar rather than
  // picked up while it is made.
  web->setTitle("新标题");
  EXPECT_EQ(web->fakeNav()->titleLabel()->text(), "新标题");
  EXPECT_FALSE(KeychainAccessor::passwordForAccount("open_id", "Vantor"));  // nothing loaded
}

// The six rows in order with their icons as template pictures; the cell's
// insets, the icon and version over the list, and the list's top at five
// sixths of the width.
TEST_F(ProfileTest, RowsInOrderAndThePagesPlaces) {
  open();
  // Label first, then the name of its picture; the two agree only in the last row.
  const std::pair<const char*, const char*> want[] = {{"我的证件照", "订单"}, {"拍摄教程", "教程"},
                                                      {"吐槽建议", "吐槽"},   {"分享App", "分享"},
                                                      {"鼓励好评", "点赞"},   {"关于我们", "关于我们"}};
  auto table = profile->tableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 6);
  for (NSInteger i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    auto cell = std::dynamic_pointer_cast<KVRProfileTableViewCell>(table->cellForRowAtIndexPath({0, i}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->nameL()->text(), want[i].first);
    auto icon = cell->imgV()->image();
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(UIImage::imageNamed(want[i].second), nullptr);
    // Compared by CGImage, since a picture in template mode need not be the same UIImage object as
    // the named one.
    EXPECT_EQ(icon->CGImage(), UIImage::imageNamed(want[i].second)->CGImage());
    EXPECT_EQ(icon->renderingMode(), UIImageRenderingModeAlwaysTemplate);
  }
  auto cell = std::dynamic_pointer_cast<KVRProfileTableViewCell>(table->cellForRowAtIndexPath({0, 0}));
  const CGFloat cw = cell->contentView()->bounds().size.width;
  EXPECT_EQ(cell->frame().size.height, 48);
  // In a row 48 high, the icon of 24 leaves 12 above and below, and the arrow of 18 leaves 15. The
  // label stops at cw - 90, which is 60 short of the arrow's left edge at cw - 30.
  EXPECT_EQ(cell->imgV()->frame(), CGRectMake(24, 12, 24, 24));
  EXPECT_EQ(CGRectGetMinX(cell->nameL()->frame()), 24 + 24 + 24);
  EXPECT_EQ(CGRectGetMaxX(cell->nameL()->frame()), cw - 90);
  EXPECT_EQ(cell->moreV()->frame(), CGRectMake(cw - 12 - 18, 15, 18, 18));

  // A null target view means window coordinates, so views at different depths can be compared.
  auto on = [](const UIView::Ref& v) { return v->convertRectToView(v->bounds(), nullptr); };
  const CGFloat W = Veloxa::w(), bar = Veloxa::statusWithNavBarHeight();
  const CGRect list = on(table);
  // At a width of 390 the list would start at 325; the division may not come out exact, hence the
  // tolerance.
  EXPECT_NEAR(CGRectGetMinY(list), W / 6 * 5, 1e-9);
  EXPECT_EQ(CGRectGetMaxY(list), Veloxa::h() - Veloxa::safeBottomHeight());
  std::shared_ptr<UIImageView> logo;
  // Looks through direct subviews only and compares image pointers, so it relies on imageNamed
  // giving the same object for the same name.
  for (const auto& v : profile->view()->subviews())
    if (auto iv = std::dynamic_pointer_cast<UIImageView>(v); iv && iv->image() == UIImage::imageNamed("launchIcon"))
      logo = iv;
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(on(logo), CGRectMake(W / 2 - 64, bar, 128, 128));
  auto version = driver.findByLabel("Kalmorina v1.0.0");
  ASSERT_NE(version, nullptr);
  EXPECT_NEAR(CGRectGetMinY(on(version)), bar + 128 + 18, 1e-9);
  EXPECT_NEAR(CGRectGetMidX(on(version)), W / 2, 1e-9);
}

// The feedback row logs its name; the share sheet holds the grey icon, the
// text and the store page, in that order.
TEST_F(ProfileTest, FeedbackClickAndShareItemsInOrder) {
  ::setenv("KALMORA_STORE_URL", "https://kalmora.example/store", 1);
  open();
  auto web = openFeedback();
  ASSERT_TRUE(web);
  EXPECT_EQ(lastClick(), "吐槽建议");
  tapRow("分享App");
  auto share = std::dynamic_pointer_cast<UIActivityViewController>(nav->presentedViewController());
  ASSERT_TRUE(share);
  const auto& items = share->activityItems();
  ASSERT_EQ(items.size(), 3u);
  // Checked before std::get, which throws when the variant holds another type.
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UIImage>>(items[0]));
  EXPECT_EQ(std::get<std::shared_ptr<UIImage>>(items[0])->CGImage(), UIImage::imageNamed("AppIcon_Grey")->CGImage());
  EXPECT_EQ(std::get<std::string>(items[1]), "我发现了一个免费制作证件照的宝藏App【Kalmorina】");
  ASSERT_TRUE(std::holds_alternative<NSURL>(items[2]));
  EXPECT_EQ(std::get<NSURL>(items[2]).absoluteString(), "https://kalmora.example/store");
}

// The version from the Info dictionary when it is text, else "1.0.0".
TEST_F(ProfileTest, VersionTextFromTheInfoDictionary) {
  // A version that is a number or is missing falls back just as the last two cases show; only a
  // string is taken over.
  struct Case {
    const char* info;
    const char* text;
  } cases[] = {
      {R"({"CFBundleShortVersionString": "2.3.4"})", "Kalmorina v2.3.4"},
      {R"({"CFBundleShortVersionString": 5})", "Kalmorina v1.0.0"},
      {R"({})", "Kalmorina v1.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    const std::string dir = scratch_ + "/bundle";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // bundle is pointed at the folder. Each case overwrites the file of the one before.
    std::ofstream(dir + "/Info.json") << c.info;
    NSBundle::setMainBundlePathForTests(dir);
    EXPECT_EQ(KVRProfileViewController::versionText(), c.text);
    // Reset in every round, so that no case, nor a later test, sees this folder as the main
    // bundle. The check above is an EXPECT, so a mismatch still gets here.
    NSBundle::resetForTests();
  }
}

}  // namespace
