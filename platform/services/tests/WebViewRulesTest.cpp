#include "platform/services/WKWebView.h"
#include "platform/ui/testing/UITestFixture.h"

#include "platform/services/tests/LoopbackHttpServer.h"

#include <QTcpServer>

namespace {

class Outcome : public WKNavigationDelegate {
 public:
  int finished = 0, failed = 0;
  std::optional<NSError> error;
  std::vector<WKNavigationType> actions;
  std::vector<std::string> titlesAtCommit;
  void webViewDidCommitNavigation(WKWebView* web, WKNavigation*) override { titlesAtCommit.push_back(web->title()); }
  void webViewDecidePolicyForNavigationAction(WKWebView*, const WKNavigationAction& a,
                                              std::function<void(WKNavigationActionPolicy)> decide) override {
    actions.push_back(a.navigationType);
    decide(WKNavigationActionPolicyAllow);
  }
  void webViewDidFinishNavigation(WKWebView*, WKNavigation*) override { ++finished; }
  void webViewDidFailProvisionalNavigation(WKWebView*, WKNavigation*, const NSError& e) override {
    error = e;
    ++failed;
  }
  void webViewDidFailNavigation(WKWebView*, WKNavigation*, const NSError& e) override {
    error = e;
    ++failed;
  }
};

// Every path answers the same small page, its length given.
class OnePage : public LoopbackHttpServer {
 public:
  ~OnePage() override { stop(); }

 protected:
  void answer(const Request& r, QTcpSocket* sock) override {
    const QByteArray page = "<html><head><title>Page</title></head></html>";
    if (r.path == "/plain") {  // forty lines of text
      QByteArray text;
      for (int i = 0; i < 40; ++i) text += "line " + QByteArray::number(i) + "\n";
      sock->write(reply("200 OK", "text/plain", text));
    } else if (r.path == "/meta") {  // the charset only in the page
      sock->write(reply("200 OK", "text/html",
                        "<html><head><meta charset=\"gbk\"><title>\xD6\xD0\xCE\xC4</title></head></html>"));
    } else if (r.path == "/untyped")  // no Content-Type at all
      sock->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(page.size()) +
                  "\r\nConnection: close\r\n\r\n" + page);
    else
      sock->write(reply("200 OK", "text/html; charset=utf-8", page));
    sock->disconnectFromHost();
  }
};

class WebViewRulesTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    web = std::make_shared<WKWebView>(CGRect{{0, 0}, {320, 480}});
    rootView->addSubview(web);
    outcome = std::make_shared<Outcome>();
    web->setNavigationDelegate(outcome);
  }
  void TearDown() override {
    web = nullptr;
    UITest::TearDown();
  }
  bool settle() {
    return runMainQueueUntil(driver, [&] { return outcome->finished + outcome->failed > 0 && !web->isLoading(); });
  }
  std::shared_ptr<UIImageView> page() const {
    for (const auto& v : web->scrollView()->subviews())
      if (auto image = std::dynamic_pointer_cast<UIImageView>(v)) return image;
    return nullptr;
  }
  std::shared_ptr<WKWebView> web;
  std::shared_ptr<Outcome> outcome;
};

// Which requests are loaded and which refused at once, by scheme and method.
TEST_F(WebViewRulesTest, SchemesAndMethodsThatLoadOrFail) {
  quint16 closed = 0;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    closed = probe.serverPort();
  }
  struct Case {
    std::string url, method;
    long code;  // 0: the page shows
  } cases[] = {
      {"about:blank", "GET", 0},
      {"ABOUT:BLANK", "GET", 0},
      {"https://127.0.0.1:" + std::to_string(closed) + "/", "GET", NSURLErrorCannotConnectToHost},
      {"http://127.0.0.1:" + std::to_string(closed) + "/", "GE T", NSURLErrorBadURL},
      {"http://127.0.0.1:" + std::to_string(closed) + "/", "GET\r\nX: 1", NSURLErrorBadURL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.method);
    outcome = std::make_shared<Outcome>();
    web->setNavigationDelegate(outcome);
    NSMutableURLRequest r(NSURL::URLWithString(c.url), NSURLRequestUseProtocolCachePolicy, 10);
    r.setHTTPMethod(c.method);
    web->loadRequest(r);
    ASSERT_TRUE(settle());
    if (c.code == 0) {
      EXPECT_EQ(outcome->finished, 1);
      EXPECT_EQ(outcome->failed, 0);
    } else {
      ASSERT_TRUE(outcome->error);
      EXPECT_EQ(outcome->error->code, c.code) << outcome->error->description();
    }
  }
}

// A page taller than the drawing limit is drawn to 4096 points, and the
// scroll range still covers all of it.
TEST_F(WebViewRulesTest, ATallPageIsDrawnToTheLimitAndScrollsWhole) {
  std::string html = "<html><body>";
  for (int i = 0; i < 400; ++i) html += "<p>line " + std::to_string(i) + "</p>";
  web->loadHTMLString(html + "</body></html>", std::nullopt);
  ASSERT_TRUE(settle());
  ASSERT_EQ(outcome->finished, 1);
  auto shown = page();
  ASSERT_TRUE(shown);
  EXPECT_GT(web->scrollView()->contentSize().height, 4096);
  EXPECT_EQ(shown->frame().size, (CGSize{320, 4096}));
  ASSERT_TRUE(shown->image());
  EXPECT_EQ(shown->image()->size(), (CGSize{320, 4096}));
}

// Headers the request sets itself are sent as set: its own agent and body
// type are not replaced by the defaults.
TEST_F(WebViewRulesTest, ARequestsOwnAgentAndBodyTypeAreKept) {
  OnePage server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.serve()) + "/form";
  NSMutableURLRequest r(NSURL::URLWithString(url), NSURLRequestUseProtocolCachePolicy, 10);
  r.setHTTPMethod("POST");
  const std::string body = "{\"a\":1}";
  r.setHTTPBody(NSData(body.begin(), body.end()));
  r.setValue("application/json", "content-type");
  r.setValue("Mine/2", "user-agent");
  web->loadRequest(r);
  ASSERT_TRUE(settle());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].contentType, "application/json");
  EXPECT_EQ(server.requests()[0].userAgent, "Mine/2");
  EXPECT_EQ(server.requests()[0].body, body);
}

// Progress starts at a tenth, rises with the body to nine tenths and ends at one.
TEST_F(WebViewRulesTest, ProgressRisesToNineTenthsWithTheBodyThenEnds) {
  OnePage server;
  std::vector<double> seen;
  auto watch = web->observe("estimatedProgress", NSKeyValueObservingOptionNew,
                            [&](auto&, auto*, const NSKeyValueChange& c) { seen.push_back(*c.newAs<double>()); });
  web->loadRequest(NSURLRequest(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(server.serve()) + "/")));
  ASSERT_TRUE(settle());
  ASSERT_EQ(outcome->finished, 1);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0.1);
  EXPECT_EQ(seen.back(), 1.0);
  EXPECT_NEAR(seen[seen.size() - 2], 0.9, 1e-12);  // the whole body, before the end
}

// A reply that names no type is read as a page.
TEST_F(WebViewRulesTest, AnUntypedReplyIsReadAsAPage) {
  OnePage server;
  web->loadRequest(NSURLRequest(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(server.serve()) + "/untyped")));
  ASSERT_TRUE(settle());
  EXPECT_EQ(outcome->finished, 1);
  EXPECT_EQ(web->title(), "Page");
}

// Plain text shows as text, every line of it; a page without a charset in
// its reply is decoded by its own <meta>.
TEST_F(WebViewRulesTest, PlainTextShowsAndAPagesOwnCharsetDecodesIt) {
  OnePage server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.serve());
  web->loadRequest(NSURLRequest(NSURL::URLWithString(base + "/plain")));
  ASSERT_TRUE(settle());
  ASSERT_EQ(outcome->finished, 1);
  EXPECT_GT(web->scrollView()->contentSize().height, 40 * 16);  // forty lines of 16-point text
  outcome->finished = 0;
  web->loadRequest(NSURLRequest(NSURL::URLWithString(base + "/meta")));
  ASSERT_TRUE(settle());
  EXPECT_EQ(web->title(), "中文");
}

// A tapped link navigates, unless it only points into the page, runs a
// script, or is a local file linked from a web page.
TEST_F(WebViewRulesTest, LinksThatATapDoesNotFollow) {
  struct Case {
    const char* href;
    bool follows;
  } cases[] = {
      {"about:blank", true},
      {"#part", false},
      {"javascript:void(0)", false},
      {"file:///etc/hostname", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    outcome = std::make_shared<Outcome>();
    web->setNavigationDelegate(outcome);
    web->loadHTMLString(std::string("<html><body><p><a href=\"") + c.href + "\">Next page</a></p></body></html>",
                        NSURL::URLWithString("https://example.org/"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(driver.tap(CGPoint{40, 18}));  // the link's line, under the page margin
    driver.runUntilIdle();
    EXPECT_EQ(outcome->actions.size(), c.follows ? 2u : 1u);
    if (c.follows) {
      ASSERT_TRUE(runMainQueueUntil(driver, [&] { return !web->isLoading(); }));
    }
  }
}

// When the next page commits, the last page's title is gone; the new one
// comes with the page.
TEST_F(WebViewRulesTest, TheOldTitleGoesWhenTheNextPageCommits) {
  for (const char* title : {"One", "One"}) {
    outcome->finished = 0;
    web->loadHTMLString(std::string("<html><head><title>") + title + "</title></head></html>", std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->title(), title);
  }
  EXPECT_EQ(outcome->titlesAtCommit, (std::vector<std::string>{"", ""}));
}

// A load stopped before it was decided on ends quietly: no failure, nothing loads.
TEST_F(WebViewRulesTest, StoppingBeforeTheDecisionReportsNothing) {
  web->loadHTMLString("<html><head><title>Never</title></head></html>", std::nullopt);
  web->stopLoading();
  driver.runUntilIdle();
  EXPECT_TRUE(outcome->actions.empty());
  EXPECT_EQ(outcome->failed, 0);
  EXPECT_EQ(outcome->finished, 0);
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(web->title(), "");
}

// Reloading needs a page; it loads that page again as a reload and does not
// make it a page to go back to.
TEST_F(WebViewRulesTest, AReloadRepeatsThePageWithoutAddingItToTheBackList) {
  EXPECT_FALSE(web->reload());
  web->loadHTMLString("<html><head><title>One</title></head></html>", std::nullopt);
  ASSERT_TRUE(settle());
  outcome->finished = 0;
  ASSERT_TRUE(web->reload());
  ASSERT_TRUE(settle());
  EXPECT_EQ(outcome->actions, (std::vector<WKNavigationType>{WKNavigationTypeOther, WKNavigationTypeReload}));
  EXPECT_EQ(web->title(), "One");
  EXPECT_FALSE(web->canGoBack());
}

// The back list keeps the latest pages up to its limit and drops the oldest;
// going back walks the kept pages newest first, and a load after going back
// starts from the page shown. Pages are named by their letter and number.
TEST_F(WebViewRulesTest, TheBackListKeepsTheLatestPagesInOrder) {
  constexpr int L = int(WKWebView::kBackListLimit);
  struct Step {
    char series;     // pages loaded are named series + number
    int loads;       // how many of them, numbered from 0
    int backs = 0;   // then this many steps back
  };
  // Pages from `from` down to `to` of one series.
  auto down = [](char series, int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i >= to; --i) names.push_back(series + std::to_string(i));
    return names;
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> walk;  // the pages going back shows, to the end of the list
  } cases[] = {
      {"a few pages", {{'p', 3}}, down('p', 1, 0)},
      {"one page more than the limit fills it", {{'p', L + 1}}, down('p', L - 1, 0)},
      {"the next one drops the first", {{'p', L + 2}}, down('p', L, 1)},
      {"three times the limit keeps the last ones", {{'p', 3 * L}}, down('p', 3 * L - 2, 2 * L - 1)},
      // p0..p(L+1) leave p1..pL; five back show p(L-4) and leave p1..p(L-5);
      // ten more make q0..q8 and p(L-4) the newest, p1..p5 fall out.
      {"loads after going back", {{'p', L + 2, 5}, {'q', 10}}, join(down('q', 8, 0), down('p', L - 4, 6))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web = std::make_shared<WKWebView>(CGRect{{0, 0}, {320, 480}});
    web->setNavigationDelegate(outcome);
    auto show = [&](const std::function<std::shared_ptr<WKNavigation>()>& navigate) {
      outcome->finished = outcome->failed = 0;
      return navigate() && settle() && outcome->finished == 1;
    };
    auto back = [&] { return web->goBack(); };
    for (const Step& s : c.steps) {
      for (int i = 0; i < s.loads; ++i) {
        const std::string name = s.series + std::to_string(i);
        ASSERT_TRUE(show([&] {
          return web->loadHTMLString("<html><head><title>" + name + "</title></head></html>", std::nullopt);
        })) << name;
      }
      for (int i = 0; i < s.backs; ++i) ASSERT_TRUE(show(back));
    }
    std::vector<std::string> walked;
    while (web->canGoBack() && walked.size() <= c.walk.size()) {
      ASSERT_TRUE(show(back));
      walked.push_back(web->title());
    }
    EXPECT_EQ(walked, c.walk);
    EXPECT_FALSE(web->goBack());
  }
}

}  // namespace
