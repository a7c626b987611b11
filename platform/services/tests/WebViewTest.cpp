/*
 * Runs a WKWebView end to end on local files, inline HTML and loopback HTTP servers, and checks
 * what its delegates, observed properties and drawn pixels show. The fixture places the view under
 * the root view with a Recorder as navigation delegate; a test starts a load, pumps the main queue
 * until the Recorder counts a finish or a failure, and then compares log, title, URL and error.
 * The servers choose a canned reply by path, from proper pages to replies that stall, break off or
 * redirect. The Recorder's counts outlive a load, so before another wait a test resets them, swaps
 * the Recorder or waits for a higher count.
 */
#include "platform/foundation/NSFileManager.h"
#include "platform/services/WKWebView.h"
#include "platform/services/WKWebViewTesting.h"
#include "platform/ui/testing/UITestFixture.h"

#include "platform/services/tests/LoopbackHttpServer.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Paths: /page answers a page, /gbk one in that charset, /missing a 404
// page, /cookie a page that sets a cookie, /to-file redirects to a local
// file, /huge starts a body too large to take, /silent never answers.
class HttpServer : public LoopbackHttpServer {
 public:
  // Stops the server while this class is still whole: once this destructor is done, silent is gone
  // and a request would no longer reach this answer().
  ~HttpServer() override { stop(); }
  // Atomic, so a test can poll it while answer() raises it, whichever thread each runs on.
  std::atomic<int> silent{0};  // requests for /silent seen

 protected:
  // Two paths return early and leave the socket open; the others fall through to one reply and a
  // close. A path with no branch of its own, such as /page, gets the defaults: status 200 and the
  // page titled "Posted".
  void answer(const Request& r, QTcpSocket* sock) override {
    if (r.path == "/silent") {
      // Counts the request and writes nothing. With the connection still open, the client can end
      // its wait just by its own timeout or by being stopped.
      ++silent;
      return;
    }
    if (r.path == "/huge") {  // says 20 MB and sends a little of it
      // The declared length is 20 * 1048576 = 20971520 bytes, of which 65536 are sent. The socket
      // stays open, so the failure the test sees comes from the size and not from a connection
      // that closed early.
      sock->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 20971520\r\n\r\n" +
                  QByteArray(65536, 'x'));
      return;
    }
    QByteArray status = "200 OK", extra,
               page = "<html><head><title>Posted</title></head><body><h1>收到</h1></body></html>";
    QByteArray charset = "utf-8";
    if (r.path == "/gbk") {
      // Header charset and page bytes change together. The title's bytes are not valid UTF-8, so
      // the expected title appears only if the charset of the reply is used to decode it.
      charset = "gbk";
      page = "<html><head><title>\xD6\xD0\xCE\xC4</title></head></html>";  // 中文
    } else if (r.path == "/missing") {
      status = "404 Not Found";
      page = "<html><head><title>Not here</title></head><body>404</body></html>";
    } else if (r.path == "/cookie") {
      extra = "Set-Cookie: visit=1; Path=/\r\n";
    } else if (r.path == "/to-file") {
      // Sends a web load on to a file: address with an empty body. The test expects the load to
      // fail as an unsupported URL instead of showing the file.
      status = "302 Found";
      extra = "Location: file:///etc/hostname\r\n";
      page.clear();
    }
    sock->write(reply(status, "text/html; charset=" + charset, page, extra));
    sock->disconnectFromHost();
  }
};

// Writes each callback it overrides as a word into one log, so a test can compare the whole order
// of events at once. It also plays the policy maker through allow and allowResponse. Both kinds of
// failure raise the same counter; the last word of the log tells a failure before the commit
// ("failProvisional") from a later one ("fail").
class Recorder : public WKNavigationDelegate {
 public:
  std::vector<std::string> log;
  std::vector<WKNavigationType> actions;
  std::optional<NSError> error;
  bool allow = true, allowResponse = true;
  int finished = 0, failed = 0;
  void webViewDecidePolicyForNavigationAction(WKWebView*, const WKNavigationAction& a,
                                              std::function<void(WKNavigationActionPolicy)> decide) override {
    // Logs the last part of the path, so a load of /tmp/x/a.html gives "decide a.html". A request
    // without a URL gives "decide " with nothing after the space.
    log.push_back("decide " + (a.request.URL() ? a.request.URL()->lastPathComponent() : std::string()));
    actions.push_back(a.navigationType);
    // The answer is given inside the callback, so the flags must be set before the main queue gets
    // to the decision.
    decide(allow ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
  }
  void webViewDecidePolicyForNavigationResponse(WKWebView*, const WKNavigationResponse&,
                                                std::function<void(WKNavigationResponsePolicy)> decide) override {
    log.push_back("response");
    decide(allowResponse ? WKNavigationResponsePolicyAllow : WKNavigationResponsePolicyCancel);
  }
  void webViewDidStartProvisionalNavigation(WKWebView*, WKNavigation*) override { log.push_back("start"); }
  void webViewDidCommitNavigation(WKWebView*, WKNavigation*) override { log.push_back("commit"); }
  void webViewDidFinishNavigation(WKWebView*, WKNavigation*) override {
    log.push_back("finish");
    ++finished;
  }
  void webViewDidFailProvisionalNavigation(WKWebView*, WKNavigation*, const NSError& e) override {
    log.push_back("failProvisional");
    error = e;
    ++failed;
  }
  void webViewDidFailNavigation(WKWebView*, WKNavigation*, const NSError& e) override {
    log.push_back("fail");
    error = e;
    ++failed;
  }
};

class WebViewTest : public UITest {
 protected:
  void SetUp() override {
    // The base fixture comes first because rootView is used below. The directory is emptied before
    // it is created, so files left by an earlier process with the same id cannot reach a test.
    UITest::SetUp();
    fs::remove_all(dir);
    fs::create_directories(dir);
    web = std::make_shared<WKWebView>(CGRect{{0, 44}, {375, 768}});
    rootView->addSubview(web);
    delegate = std::make_shared<Recorder>();
    web->setNavigationDelegate(delegate);
  }
  void TearDown() override {
    // Lets go of the fixture's view before the base fixture is torn down, the reverse of the order
    // in SetUp.
    web = nullptr;
    fs::remove_all(dir);
    UITest::TearDown();
  }
  bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    // Delegate calls arrive on the main queue, so a wait has to run that queue; just sleeping
    // would hold them back. Callers assert the result, which is false when the time runs out
    // first.
    return runMainQueueUntil(driver, done, seconds);
  }
  // Pixels of the view darker than its white page.
  size_t inkOf(const std::shared_ptr<WKWebView>& view) {
    // Lets queued work finish so the snapshot shows the view's latest state. A view that gives no
    // snapshot counts as zero ink.
    driver.runUntilIdle();
    auto shot = driver.snapshotImage(view);
    if (!shot) return 0;
    const NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
    size_t n = 0;
    for (size_t y = 0; y < CGImageGetHeight(shot->CGImage()); ++y)
      for (size_t x = 0; x < CGImageGetWidth(shot->CGImage()); ++x) {
        // Rows are stepped by the image's own bytes per row, which may be more than width * 4. A
        // pixel counts if it is opaque and its darkest channel is below 200: pure blue (0, 0, 255)
        // counts through its zeros, light grey (210, 210, 210) does not. Taking the minimum makes
        // coloured text count as well as black.
        const uint8_t* p = px.data() + y * bpr + x * 4;
        n += p[3] == 255 && std::min({p[0], p[1], p[2]}) < 200;
      }
    return n;
  }
  // Waits for both signs of an end. isLoading() alone can still be false just after loadRequest,
  // before the queued load has begun. The counts alone say nothing about a new load if an earlier
  // one left them above zero, so they must be zero, or the Recorder new, when the load starts.
  bool settled() {
    return waitFor([&] { return delegate->finished + delegate->failed > 0 && !web->isLoading(); });
  }
  std::string file(const std::string& name, const std::string& html) {
    const std::string path = (dir / name).string();
    NSData_writeToFile(NSData(html.begin(), html.end()), path, true);
    return path;
  }

  // The process id keeps test processes that run side by side out of each other's files. A death
  // test's child is a process of its own and so has a directory of its own, which it must remove
  // itself.
  const fs::path dir = fs::temp_directory_path() / ("kalmora-web-" + std::to_string(::getpid()));
  std::shared_ptr<WKWebView> web;
  std::shared_ptr<Recorder> delegate;
};

TEST_F(WebViewTest, AFilePageLoadsWithItsTitleAndRisingProgress) {
  // The title has a space at either end; the test expects it trimmed, both in title() and in the
  // observed change.
  const std::string path =
      file("a.html", "<html><head><title> 反馈 Feedback </title></head><body><p>hello</p></body></html>");
  std::vector<double> progress;
  std::vector<std::string> titles;
  // The observer writes into progress by reference. The vector is declared before the token and so
  // outlives it. The same holds for titles and t below.
  auto p = web->observe("estimatedProgress", NSKeyValueObservingOptionNew,
                        [&](auto&, auto*, const NSKeyValueChange& c) { progress.push_back(*c.newAs<double>()); });
  auto t = web->observe("title", NSKeyValueObservingOptionNew,
                        [&](auto&, auto*, const NSKeyValueChange& c) { titles.push_back(*c.newAs<std::string>()); });
  auto nav = web->loadRequest(NSURLRequest(NSURL::fileURLWithPath(path)));
  ASSERT_TRUE(nav);
  EXPECT_TRUE(delegate->log.empty());  // delegate calls come later, on the main queue
  ASSERT_TRUE(settled());
  // Drains what is still queued, so that a late callback or a repeated change would be in the
  // lists before they are compared exactly.
  driver.runUntilIdle();
  // The response is decided on before the commit. That order is why a refused response can leave
  // the view without a new URL, as PolicyDecisionsCanCancel checks.
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"decide a.html", "start", "response", "commit", "finish"}));
  EXPECT_EQ(delegate->finished, 1);
  EXPECT_EQ(web->title(), "反馈 Feedback");
  EXPECT_EQ(titles, (std::vector<std::string>{"反馈 Feedback"}));
  ASSERT_TRUE(web->URL());
  EXPECT_EQ(web->URL()->path(), path);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0.1);
  EXPECT_EQ(progress.back(), 1.0);
  // is_sorted accepts equal neighbours, and the next check rules them out; together they demand
  // strictly rising values. For example 0.1, 0.1, 1.0 passes this line and fails the next.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());  // no repeats
  EXPECT_EQ(web->estimatedProgress(), 1.0);
  EXPECT_FALSE(web->canGoBack());

  // A page taller than the view scrolls.
  std::string tall = "<html><body>";
  for (int i = 0; i < 60; ++i) tall += "<p>line " + std::to_string(i) + "</p>";
  // The file page left this at 1, so without the reset the wait below would be over before the new
  // page had loaded.
  delegate->finished = 0;
  web->loadHTMLString(tall + "</body></html>", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return delegate->finished == 1; }));
  EXPECT_GT(web->scrollView()->contentSize().height, web->bounds().size.height);
  EXPECT_EQ(web->scrollView()->contentSize().width, 375);
  // Without a base URL the page's address is about:blank. The page has no title either, and the
  // empty string shows that "反馈 Feedback" did not stay behind.
  EXPECT_EQ(web->URL()->absoluteString(), "about:blank");
  EXPECT_EQ(web->title(), "");
  EXPECT_TRUE(web->canGoBack());
}

TEST_F(WebViewTest, APostReachesTheServerAndItsPageShows) {
  HttpServer server;
  const quint16 port = server.serve();
  auto config = std::make_shared<WKWebViewConfiguration>();
  config->applicationNameForUserAgent = "Vexilo";
  // The configuration is handed over at construction, so the fixture's view is replaced by a new
  // one, which needs its own place in rootView and its own delegate.
  web = std::make_shared<WKWebView>(CGRect{{0, 44}, {375, 768}}, config);
  rootView->addSubview(web);
  web->setNavigationDelegate(delegate);

  NSMutableURLRequest r(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/page"),
                        NSURLRequestUseProtocolCachePolicy, 60);
  const std::string form = "openid=1234_56";
  r.setHTTPBody(NSData(form.begin(), form.end()));
  r.setHTTPMethod("POST");
  r.setValue("application/x-www-form-urlencoded", "Content-Type");
  r.setValue("x\r\nInjected: 1", "X-Note");  // a header that would break the request is left out
  web->loadRequest(r);
  ASSERT_TRUE(settled());
  ASSERT_EQ(server.requests().size(), 1u);
  const auto got = server.requests()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, "/page");
  EXPECT_EQ(got.body, form);
  EXPECT_EQ(got.contentType, "application/x-www-form-urlencoded");
  // " Vexilo" is 7 characters with its space. The agent must be longer than that and end with it,
  // so the application name has to follow some other agent text and cannot stand alone.
  EXPECT_TRUE(got.userAgent.size() > 7 && got.userAgent.substr(got.userAgent.size() - 7) == " Vexilo") << got.userAgent;
  EXPECT_EQ(delegate->finished, 1);
  EXPECT_EQ(web->title(), "Posted");
  EXPECT_TRUE(web->scrollView()->contentSize().height > 20);

  // An error status is a page too; a custom agent replaces the whole agent.
  web->setCustomUserAgent("KalmoraTest/1");
  delegate->finished = 0;
  web->loadRequest(NSURLRequest(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/missing")));
  // Waits for finished itself, as a 404 has to count as a finished page. The failed count is not
  // reset in this test, so the check for 0 below covers the POST as well.
  ASSERT_TRUE(waitFor([&] { return delegate->finished == 1 && !web->isLoading(); }));
  EXPECT_EQ(web->title(), "Not here");
  EXPECT_EQ(server.requests().back().method, "GET");
  EXPECT_EQ(server.requests().back().userAgent, "KalmoraTest/1");
  EXPECT_TRUE(web->canGoBack());
  EXPECT_EQ(delegate->failed, 0);

  // The charset of the response decodes the page.
  delegate->finished = 0;
  web->loadRequest(NSURLRequest(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/gbk")));
  ASSERT_TRUE(waitFor([&] { return delegate->finished == 1 && !web->isLoading(); }));
  EXPECT_EQ(web->title(), "中文");
}

TEST_F(WebViewTest, FailedLoadsReportAnErrorAndNothingElse) {
  HttpServer server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.serve());
  // Port 0 lets the system pick a free port. The probe goes out of scope right after the number is
  // read, so nothing listens there and a connection is refused.
  quint16 closed = 0;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    closed = probe.serverPort();
  }
  // timeout is in seconds. The long ones leave room for the failure to come from its own cause;
  // /silent gets 0.5, so its timeout falls well inside the 10 seconds that waitFor allows.
  struct Case {
    std::string url;
    double timeout;
    long code;
  } cases[] = {
      {"ftp://127.0.0.1/a.html", 60, NSURLErrorUnsupportedURL},
      {"data:text/html,hi", 60, NSURLErrorUnsupportedURL},
      {"mailto:a@b.c", 60, NSURLErrorUnsupportedURL},
      {"http://127.0.0.1:" + std::to_string(closed) + "/", 60, NSURLErrorCannotConnectToHost},
      {NSURL::fileURLWithPath((dir / "none.html").string()).absoluteString(), 60, NSURLErrorFileDoesNotExist},
      {base + "/to-file", 60, NSURLErrorUnsupportedURL},
      {base + "/silent", 0.5, NSURLErrorTimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A new Recorder for each case, so the counts, the error and the log hold this load alone.
    delegate = std::make_shared<Recorder>();
    web->setNavigationDelegate(delegate);
    web->loadRequest(NSURLRequest(NSURL::URLWithString(c.url), NSURLRequestUseProtocolCachePolicy, c.timeout));
    ASSERT_TRUE(waitFor([&] { return delegate->failed > 0; }));
    // A second failure or a late finish would arrive here, before the count is compared with
    // exactly 1.
    driver.runUntilIdle();
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(delegate->finished, 0);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, c.code) << delegate->error->description();
    EXPECT_EQ(delegate->error->domain, NSURLErrorDomain);
    EXPECT_EQ(delegate->log.back(), "failProvisional");
    EXPECT_FALSE(web->isLoading());
  }
  // Each case above failed before its commit, so the view has not taken on an address.
  EXPECT_FALSE(web->URL());  // nothing was shown
  EXPECT_GT(inkOf(web), 0u) << "the view says the page could not be opened";
  driver.screenshotView(web, out("services_web_view_failed.png"));

  // A body too large fails after the response came.
  delegate = std::make_shared<Recorder>();
  web->setNavigationDelegate(delegate);
  web->loadRequest(NSURLRequest(NSURL::URLWithString(base + "/huge")));
  // The header of /huge is accepted and the page committed before the size ends the load, so the
  // last word is "fail" and not "failProvisional".
  ASSERT_TRUE(waitFor([&] { return delegate->failed > 0; }));
  EXPECT_EQ(delegate->log.back(), "fail");
  EXPECT_EQ(delegate->error->code, NSURLErrorDataLengthExceedsMaximum);
  EXPECT_FALSE(web->isLoading());

  // Stopping a load that waits fails it as cancelled; a load without a URL fails too.
  delegate = std::make_shared<Recorder>();
  web->setNavigationDelegate(delegate);
  web->loadRequest(NSURLRequest(NSURL::URLWithString(base + "/silent")));
  // The load must have begun before it is stopped: one stopped before its policy decision ends
  // without any callback, and there would be no failure to count.
  ASSERT_TRUE(waitFor([&] { return web->isLoading(); }));
  web->stopLoading();
  // Checked without running the queue in between, so stopLoading() has to report the cancellation
  // before it returns.
  EXPECT_EQ(delegate->failed, 1);
  EXPECT_EQ(delegate->error->code, NSURLErrorCancelled);
  EXPECT_FALSE(web->isLoading());
  {
    // A first load that is stopped is no failure to show.
    auto fresh = std::make_shared<WKWebView>(CGRect{{0, 44}, {375, 300}});
    rootView->addSubview(fresh);
    fresh->loadRequest(NSURLRequest(NSURL::URLWithString(base + "/silent")));
    ASSERT_TRUE(waitFor([&] { return fresh->isLoading(); }));
    fresh->stopLoading();
    EXPECT_EQ(inkOf(fresh), 0u);
    fresh->removeFromSuperview();
  }
  web->loadRequest(NSURLRequest());
  // The Recorder is still the one that saw the cancelled load, so its count goes from 1 to 2, and
  // error now holds the later failure.
  ASSERT_TRUE(waitFor([&] { return delegate->failed == 2; }));
  EXPECT_EQ(delegate->error->code, NSURLErrorUnsupportedURL);
}

// Local pages that cannot be shown: one over the size limit, a folder. Each fails with an error
// and the view keeps no half page.
TEST_F(WebViewTest, LocalPagesTooLargeOrNoFileFail) {
  const fs::path huge = dir / "huge.html";
  {
    // The stream lives in its own block so that it is flushed and closed before the file is
    // resized.
    std::ofstream out(huge, std::ios::binary);
    out << "<html><body>";
  }
  // Makes the file 16777216 + 4096 = 16781312 bytes long without writing them out; the added part
  // reads as zeros.
  fs::resize_file(huge, (16u << 20) + 4096);  // past the largest body a page may have
  fs::create_directories(dir / "folder");
  struct Case {
    fs::path path;
    long code;
  };
  // A code of 0 means that the exact error is left open: for the folder the test asks only that
  // there is one.
  for (const Case& c : {Case{huge, NSURLErrorDataLengthExceedsMaximum}, Case{dir / "folder", 0}}) {
    SCOPED_TRACE(c.path.string());
    delegate = std::make_shared<Recorder>();
    web->setNavigationDelegate(delegate);
    web->loadRequest(NSURLRequest(NSURL::fileURLWithPath(c.path.string())));
    ASSERT_TRUE(settled());
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(delegate->finished, 0);
    ASSERT_TRUE(delegate->error);
    if (c.code) {
      EXPECT_EQ(delegate->error->code, c.code) << delegate->error->description();
    }
    EXPECT_FALSE(web->isLoading());
  }
}

// A process that ends while a load waits on the network ends cleanly: the
// network's threads stop before the libraries go away.
TEST_F(WebViewTest, EndingTheProcessWithALoadInFlightIsClean) {
  // In this style the child starts the test program afresh and runs this test up to the statement
  // below, instead of going on from a fork of a process that may have threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits once the server has seen the request, so the load is surely waiting on the
  // network. If the request did not come within 10 seconds it exits with 3, and the test fails
  // instead of passing without a load in flight. std::exit does not destroy local objects, so the
  // server is stopped by hand while the view and its load are still alive.
  EXPECT_EXIT(
      {
        HttpServer server;
        const std::string base = "http://127.0.0.1:" + std::to_string(server.serve());
        web->loadRequest(NSURLRequest(NSURL::URLWithString(base + "/silent")));
        waitFor([&] { return server.silent > 0; }, 10);
        server.stop();
        const int code = server.silent > 0 ? 0 : 3;
        fs::remove_all(dir);  // the child skips TearDown
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

// Ending the process while fresh stores are cleared or listed is clean too:
// a store that never loaded holds nothing, so that work touches no network
// library that the exit may already be taking down.
TEST_F(WebViewTest, EndingTheProcessWhileFreshStoresAreClearedIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nobody waits for the 200 stores, so their work may still be under way when the exit begins.
  // The vector holds on to them, and std::exit does not destroy it.
  EXPECT_EXIT(
      {
        std::vector<std::shared_ptr<WKWebsiteDataStore>> stores;
        for (int i = 0; i < 200; ++i) {
          stores.push_back(WKWebsiteDataStore::nonPersistentDataStore());
          stores.back()->removeDataOfTypes(WKWebsiteDataStore::allWebsiteDataTypes(), 0, nullptr);
          stores.back()->fetchDataRecordsOfTypes(WKWebsiteDataStore::allWebsiteDataTypes(), nullptr);
        }
        fs::remove_all(dir);  // the child skips TearDown
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WebViewTest, PolicyDecisionsCanCancel) {
  HttpServer server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.serve());
  // A cancelled action sends nothing and reports nothing more.
  delegate->allow = false;
  // With allow off the load ends at its decision. The log must stop at "decide page": no start and
  // no failure follow.
  web->loadRequest(NSURLRequest(NSURL::URLWithString(base + "/page")));
  driver.runUntilIdle();
  // Something that should not happen cannot be waited for, so the test allows 100 ms for a stray
  // request to reach the server and then runs the queue again for its callbacks.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  driver.runUntilIdle();
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"decide page"}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(web->estimatedProgress(), 0);
  // A cancelled response fails the load as interrupted.
  delegate->allow = true;
  delegate->allowResponse = false;
  // The same Recorder serves again without a reset: the cancelled action counted neither a finish
  // nor a failure, so settled() still waits for this load.
  web->loadRequest(NSURLRequest(NSURL::URLWithString(base + "/page")));
  ASSERT_TRUE(settled());
  EXPECT_EQ(delegate->error->domain, WebKitErrorDomain);
  EXPECT_EQ(delegate->error->code, WebKitErrorFrameLoadInterruptedByPolicyChange);
  EXPECT_EQ(delegate->finished, 0);
  EXPECT_FALSE(web->URL());
}

TEST_F(WebViewTest, TappingALinkNavigatesAndBackReturns) {
  file("second.html", "<html><head><title>Second</title></head><body>two</body></html>");
  // Marked as a directory, so "second.html" resolves to a file inside it. Otherwise a relative
  // link would replace the last part of the path.
  const NSURL base = NSURL::fileURLWithPath(dir.string(), true);
  web->loadHTMLString(
      "<html><head><title>First</title></head><body><p><a href=\"second.html\">Next page</a></p>"
      "<p>plain text</p></body></html>",
      base);
  ASSERT_TRUE(settled());
  EXPECT_EQ(web->title(), "First");
  EXPECT_EQ(web->URL(), base);
  // Text that is no link does nothing.
  ASSERT_TRUE(driver.tap(CGPoint{300, 44 + 50}));
  // Taps are given in the root view's coordinates and the web view starts at y = 44, so that tap
  // landed 50 points down inside the page.
  driver.runUntilIdle();
  // The one action is the decision for the first load; the tap must not have added another.
  EXPECT_EQ(delegate->actions.size(), 1u);

  delegate->finished = 0;
  ASSERT_TRUE(driver.tap(CGPoint{40, 44 + 18}));  // the link's line, under the page margin
  ASSERT_TRUE(waitFor([&] { return delegate->finished == 1 && !web->isLoading(); }));
  ASSERT_EQ(delegate->actions.size(), 2u);
  EXPECT_EQ(delegate->actions.back(), WKNavigationTypeLinkActivated);
  EXPECT_EQ(web->title(), "Second");
  EXPECT_EQ(web->URL()->lastPathComponent(), "second.html");
  EXPECT_TRUE(web->canGoBack());

  delegate->finished = 0;
  ASSERT_TRUE(web->goBack());
  ASSERT_TRUE(waitFor([&] { return delegate->finished == 1 && !web->isLoading(); }));
  // Going back is a navigation like the others and passes through the same policy decision, with
  // its own type. Afterwards the back list is empty again, since the first page had none before
  // it.
  EXPECT_EQ(delegate->actions.back(), WKNavigationTypeBackForward);
  EXPECT_EQ(web->title(), "First");
  EXPECT_FALSE(web->canGoBack());
  EXPECT_FALSE(web->goBack());
}

TEST_F(WebViewTest, ARenderedPageMatchesItsGolden) {
  web->loadHTMLString(
      "<html><head><title>Page</title></head><body>"
      "<h1>Kalmora 证件照</h1>"
      "<p>拍一张标准的证件照只需要一分钟。Take a passport photo in a minute, "
      "then print it or keep it on the phone.</p>"
      "<p><a href=\"https://example.org/help\">帮助与反馈</a></p>"
      "</body></html>",
      NSURL::URLWithString("https://example.org/"));
  // Set before the queue runs, so the page arrives in a view that is already 200 points high, and
  // the snapshot is compared at that size.
  web->setFrame({{0, 44}, {375, 200}});
  ASSERT_TRUE(settled());
  auto shot = driver.snapshotImage(web);
  ASSERT_TRUE(shot);
  // Written before the comparison, so the picture is there to look at if the golden does not
  // match.
  driver.screenshotView(web, out("services_web_view.png"));
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(shot, std::string(KALMORA_TESTDATA) + "/golden/services_web_view.png", &why))
      << why;
}

TEST_F(WebViewTest, OnlyTheUserAgentScriptIsAnsweredAndHandlersAreKeptByName) {
  struct Handler : WKScriptMessageHandler {
    void userContentControllerDidReceiveScriptMessage(WKUserContentController*, const WKScriptMessage&) override {}
  };
  auto controller = web->configuration()->userContentController;
  auto handler = std::make_shared<Handler>();
  // A handler is refused by a false result if its name is taken or if it is null. The list checked
  // below shows that the refusals changed nothing.
  EXPECT_TRUE(controller->addScriptMessageHandler(handler, "your script"));
  EXPECT_FALSE(controller->addScriptMessageHandler(handler, "your script"));  // the name is taken
  EXPECT_FALSE(controller->addScriptMessageHandler(nullptr, "other"));
  EXPECT_EQ(controller->scriptMessageHandlerNames(), (std::vector<std::string>{"your script"}));
  controller->removeScriptMessageHandlerForName("your script");
  EXPECT_TRUE(controller->scriptMessageHandlerNames().empty());

  struct Case {
    std::string script;
    bool answered;
  };
  // A fixed agent gives the script a known answer to compare with.
  web->setCustomUserAgent("Agent/1 Vexilo");
  // White space around the script is ignored, but the rest must match as a whole:
  // "navigator.userAgent + 1" starts the same way and still gets an error and a null result.
  for (const Case& c : std::vector<Case>{{"navigator.userAgent", true},
                                         {"  navigator.userAgent\n", true},
                                         {"document.title", false},
                                         {"navigator.userAgent + 1", false}}) {
    // The callback writes to this local by reference, so it has to run before the pass ends; the
    // runUntilIdle() below sees to that.
    bool called = false;
    web->evaluateJavaScript(c.script, [&](const Value& result, const NSError* error) {
      called = true;
      if (c.answered) {
        EXPECT_EQ(result, Value("Agent/1 Vexilo")) << c.script;
        EXPECT_FALSE(error) << c.script;
      } else {
        EXPECT_TRUE(result.isNull()) << c.script;
        ASSERT_TRUE(error) << c.script;
        EXPECT_EQ(error->domain, WKErrorDomain);
      }
    });
    EXPECT_FALSE(called) << "answers come on the main queue";
    driver.runUntilIdle();
    EXPECT_TRUE(called) << c.script;
  }
}

TEST_F(WebViewTest, TestingHooksPlayPanelsMessagesAndTheProcessEndIntoTheDelegates) {
  // One object plays all three roles and keeps one log, so the order of events across the
  // different delegates can be compared in a single list.
  struct UI : WKUIDelegate, WKNavigationDelegate, WKScriptMessageHandler {
    std::vector<std::string> log;
    void webViewRunJavaScriptAlertPanelWithMessage(WKWebView*, const std::string& m, std::function<void()> done) override {
      log.push_back("alert " + m);
      // Answered inside the call, so the caller's "alert done" directly follows "alert hello" in
      // the log.
      done();
    }
    void webViewRunJavaScriptConfirmPanelWithMessage(WKWebView*, const std::string& m,
                                                     std::function<void(bool)> done) override {
      log.push_back("confirm " + m);
      done(true);
    }
    void webViewRunJavaScriptTextInputPanelWithPrompt(WKWebView*, const std::string& p, const std::string& d,
                                                      std::function<void(std::optional<std::string>)> done) override {
      log.push_back("prompt " + p + "/" + d);
      done("typed");
    }
    void webViewWebContentProcessDidTerminate(WKWebView*) override { log.push_back("terminated"); }
    void userContentControllerDidReceiveScriptMessage(WKUserContentController*, const WKScriptMessage& m) override {
      log.push_back("message " + m.name + " " + m.body.objectForKey("a")->stringValue());
    }
  };
  // Without delegates the panels answer as the platform does.
  bool alerted = false;
  // Starts empty, and prompted below starts as "x", so the expected false and nullopt can come
  // only from callbacks that really ran.
  std::optional<bool> confirmed;
  std::optional<std::string> prompted = "x";
  WKWebView_playAlert(web.get(), "a", [&] { alerted = true; });
  WKWebView_playConfirm(web.get(), "c", [&](bool b) { confirmed = b; });
  WKWebView_playPrompt(web.get(), "p", "d", [&](std::optional<std::string> t) { prompted = t; });
  // The hooks are checked without running the queue, so they must answer before they return: the
  // alert is done, the confirm gives false and the prompt gives no text.
  EXPECT_TRUE(alerted);
  EXPECT_EQ(confirmed, false);
  EXPECT_EQ(prompted, std::nullopt);
  EXPECT_FALSE(WKWebView_postScriptMessage(web.get(), "nobody", Value()));

  auto ui = std::make_shared<UI>();
  web->setUIDelegate(ui);
  web->setNavigationDelegate(ui);
  web->configuration()->userContentController->addScriptMessageHandler(ui, "page");
  WKWebView_playAlert(web.get(), "hello", [&] { ui->log.push_back("alert done"); });
  WKWebView_playConfirm(web.get(), "sure?", [&](bool b) { ui->log.push_back(b ? "yes" : "no"); });
  WKWebView_playPrompt(web.get(), "name?", "me", [&](std::optional<std::string> t) { ui->log.push_back(*t); });
  EXPECT_TRUE(WKWebView_postScriptMessage(web.get(), "page", Value::Dictionary{{"a", "1"}}));
  WKWebView_terminateContentProcess(web.get());
  EXPECT_EQ(ui->log, (std::vector<std::string>{"alert hello", "alert done", "confirm sure?", "yes", "prompt name?/me",
                                               "typed", "message page 1", "terminated"}));
}

TEST_F(WebViewTest, AStoreOfItsOwnKeepsItsCookiesApartFromTheDefaultStore) {
  HttpServer server;
  const quint16 port = server.serve();
  auto sites = [&](const std::shared_ptr<WKWebsiteDataStore>& store) {
    // Empty until the store answers, and an empty list once it has answered with no records. A
    // store that does not answer in time gives "(no answer)", which cannot be mistaken for a
    // cleared store.
    std::optional<std::vector<std::string>> names;
    store->fetchDataRecordsOfTypes(WKWebsiteDataStore::allWebsiteDataTypes(), [&](std::vector<WKWebsiteDataRecord> r) {
      names.emplace();
      for (auto& x : r) names->push_back(x.displayName);
    });
    EXPECT_TRUE(waitFor([&] { return names.has_value(); }));
    return names.value_or(std::vector<std::string>{"(no answer)"});
  };
  auto load = [&](const std::shared_ptr<WKWebView>& view, const std::string& path) {
    // A Recorder of its own for each load, so the counts start at zero for either view. The local
    // keeps it alive through the wait.
    auto d = std::make_shared<Recorder>();
    view->setNavigationDelegate(d);
    view->loadRequest(NSURLRequest(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + path)));
    EXPECT_TRUE(waitFor([&] { return d->finished + d->failed > 0; }));
  };
  auto shared = WKWebsiteDataStore::defaultDataStore();
  // The default store is shared by the whole process, so cookies from other tests may be in it. It
  // is emptied here for a known start and again at the end for the tests that follow.
  shared->removeDataOfTypes(WKWebsiteDataStore::allWebsiteDataTypes(), 0, nullptr);
  EXPECT_TRUE(sites(shared).empty());

  auto config = std::make_shared<WKWebViewConfiguration>();
  config->websiteDataStore = WKWebsiteDataStore::nonPersistentDataStore();
  EXPECT_FALSE(config->websiteDataStore->isPersistent());
  auto own = std::make_shared<WKWebView>(CGRect{{0, 44}, {375, 768}}, config);
  load(web, "/cookie");  // the default store
  load(own, "/cookie");
  EXPECT_EQ(sites(shared), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(sites(config->websiteDataStore), std::vector<std::string>{"127.0.0.1"});

  bool cleared = false;
  config->websiteDataStore->removeDataOfTypes(WKWebsiteDataStore::allWebsiteDataTypes(), 0, [&] { cleared = true; });
  EXPECT_TRUE(waitFor([&] { return cleared; }));
  EXPECT_TRUE(sites(config->websiteDataStore).empty());
  EXPECT_EQ(sites(shared), std::vector<std::string>{"127.0.0.1"}) << "the default store keeps its cookies";
  shared->removeDataOfTypes(WKWebsiteDataStore::allWebsiteDataTypes(), 0, nullptr);
  EXPECT_TRUE(sites(shared).empty());
}

}  // namespace

namespace {

// Answers that go wrong on the wire: /cut says more than it sends and closes, /drop closes without
// a word, /endless sends more than a page may have without saying how much, /inflates is a small
// compressed body that inflates past any page, /bad-gzip says it is compressed and is not,
// /trickle sends its page in pieces a while apart (each within the request's timeout).
// /hop<n> redirects to /hop<n+1> up to the page at /hop<last>; /loop redirects to itself.
class BrokenServer : public LoopbackHttpServer {
 public:
  // last is the number of the hop that holds the page and so the number of redirects from /hop0:
  // with 4, hops 0 to 3 redirect and /hop4 answers.
  explicit BrokenServer(int last = 4) : last_(last) {}
  ~BrokenServer() override { stop(); }

 protected:
  // Each branch but /trickle ends at the close on the last line. For /drop that close is the whole
  // answer, hence its empty branch.
  void answer(const Request& r, QTcpSocket* sock) override {
    if (r.path == "/cut") {
      // Sends 16 bytes of the 5000 it promises. The header arrives whole, so the load gets past
      // its commit before it breaks off.
      sock->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<html><body>part");
    } else if (r.path == "/drop") {
    } else if (r.path == "/endless") {
      // 17 << 20 is 17825792 bytes, above the 16 << 20 = 16777216 that the local page test goes
      // past. With no Content-Length, the excess can be noticed only as the bytes come in.
      sock->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" +
                  QByteArray(17 << 20, 'x'));
    } else if (r.path == "/inflates") {
      // qCompress puts four bytes of length before its zlib stream, and mid(4) drops them, since
      // "deflate" in HTTP means the bare zlib stream. The 41943040 equal bytes shrink to very few,
      // so the size on the wire gives no hint of the size inflated.
      const QByteArray z = qCompress(QByteArray(40 << 20, 'x'), 9).mid(4);  // a zlib stream
      sock->write(reply("200 OK", "text/html", z, "Content-Encoding: deflate\r\n"));
    } else if (r.path == "/bad-gzip") {
      sock->write(reply("200 OK", "text/html", "this is no gzip stream at all", "Content-Encoding: gzip\r\n"));
    } else if (r.path.rfind("/hop", 0) == 0) {
      // Skips the four characters of "/hop", so "/hop3" gives 3 and redirects to /hop4 unless
      // last_ is 3 or less.
      const int n = std::atoi(r.path.c_str() + 4);
      if (n >= last_)
        sock->write(reply("200 OK", "text/html", "<html><head><title>Arrived</title></head></html>"));
      else
        sock->write(reply("302 Found", "text/html", "", "Location: /hop" + QByteArray::number(n + 1) + "\r\n"));
    } else if (r.path == "/loop") {
      sock->write(reply("302 Found", "text/html", "", "Location: /loop\r\n"));
    } else if (r.path == "/trickle") {
      sock->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<html><head><title>");
      // Sends the start of the page at once, so the reply begins before the first timer fires.
      sock->flush();
      QPointer<QTcpSocket> s = sock;
      // Pieces go out at 250, 500, 750 and 1000 ms: three times "slow " and then "page", which
      // makes the title "slow slow slow page". The socket is the timers' context and s is a
      // QPointer, so a client that leaves early is not written to after its socket is deleted.
      for (int i = 1; i <= 4; ++i)
        QTimer::singleShot(250 * i, sock, [s, i] {
          if (!s) return;
          s->write(i < 4 ? QByteArray("slow ") : QByteArray("page</title></head></html>"));
          if (i == 4) s->disconnectFromHost();
        });
      // Returns past the close below, which would end the reply before the timers had sent the
      // rest; the fourth piece closes the connection itself.
      return;
    }
    sock->disconnectFromHost();
  }

 private:
  const int last_;
};

class RedirectCounter : public Recorder {
 public:
  int redirects = 0;
  void webViewDidReceiveServerRedirectForProvisionalNavigation(WKWebView*, WKNavigation*) override { ++redirects; }
};

// A page behind a chain of redirects shows, each redirect told to the delegate; a chain that
// goes on (or loops) fails as too many redirects instead of showing an empty page.
TEST_F(WebViewTest, APageBehindRedirectsShowsAndEndlessRedirectsFail) {
  struct Case {
    std::string path;
    int last;
    long code;  // 0: the page shows
  };
  // The chain of 15 must still be followed while the one of 1000 must be given up. /loop does not
  // look at last.
  for (const Case& c : {Case{"/hop0", 4, 0}, Case{"/hop0", 1, 0}, Case{"/hop0", 15, 0},
                        Case{"/hop0", 1000, NSURLErrorHTTPTooManyRedirects},
                        Case{"/loop", 0, NSURLErrorHTTPTooManyRedirects}}) {
    SCOPED_TRACE(c.path + " to " + std::to_string(c.last));
    BrokenServer server(c.last);
    server.serve();
    auto counter = std::make_shared<RedirectCounter>();
    // Both names point to one object: settled() looks at delegate, while the redirect count is
    // reached only through the derived type.
    delegate = counter;
    web->setNavigationDelegate(delegate);
    web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url(c.path)), NSURLRequestUseProtocolCachePolicy, 5));
    ASSERT_TRUE(settled());
    driver.runUntilIdle();
    if (c.code == 0) {
      EXPECT_EQ(delegate->failed, 0) << (delegate->error ? delegate->error->description() : "");
      EXPECT_EQ(delegate->finished, 1);
      EXPECT_EQ(web->title(), "Arrived");
      // Each redirect is reported once, so from /hop0 with last = 4 the count is 4, and the view's
      // address is that of the final hop, not the one asked for.
      EXPECT_EQ(counter->redirects, c.last);
      ASSERT_TRUE(web->URL());
      EXPECT_EQ(web->URL()->absoluteString(), server.url("/hop" + std::to_string(c.last)));
    } else {
      EXPECT_EQ(delegate->finished, 0);
      EXPECT_EQ(delegate->failed, 1);
      ASSERT_TRUE(delegate->error);
      EXPECT_EQ(delegate->error->code, c.code) << delegate->error->description();
      EXPECT_EQ(delegate->log.back(), "failProvisional");
    }
    EXPECT_FALSE(web->isLoading());
  }
}

// A reply that breaks off, is too large or cannot be decoded fails the load (never an empty page
// shown as finished); a page that comes slowly but steadily is not timed out.
TEST_F(WebViewTest, BrokenOrOversizedRepliesFailAndSlowOnesFinish) {
  BrokenServer server;
  server.serve();
  struct Case {
    std::string path;
    long code;
    const char* last;  // the delegate's last word
  };
  // The last word depends on how far the reply got. /drop sends no header and fails before the
  // commit; the others send a proper header first and fail after it.
  for (const Case& c : {Case{"/cut", NSURLErrorNetworkConnectionLost, "fail"},
                        Case{"/drop", NSURLErrorNetworkConnectionLost, "failProvisional"},
                        Case{"/endless", NSURLErrorDataLengthExceedsMaximum, "fail"},
                        Case{"/inflates", NSURLErrorUnknown, "fail"},
                        Case{"/bad-gzip", NSURLErrorUnknown, "fail"}}) {
    SCOPED_TRACE(c.path);
    delegate = std::make_shared<Recorder>();
    web->setNavigationDelegate(delegate);
    web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url(c.path)), NSURLRequestUseProtocolCachePolicy, 5));
    ASSERT_TRUE(settled());
    driver.runUntilIdle();
    EXPECT_EQ(delegate->finished, 0);
    EXPECT_EQ(delegate->failed, 1);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, c.code) << delegate->error->description();
    EXPECT_EQ(delegate->log.back(), c.last);
    EXPECT_FALSE(web->isLoading());
  }

  delegate = std::make_shared<Recorder>();
  web->setNavigationDelegate(delegate);
  // The whole page takes about a second, longer than the 0.6 second timeout, but its pieces are
  // 250 ms apart. It finishes only if the timeout measures the silence between pieces and not the
  // whole load.
  web->loadRequest(NSURLRequest(NSURL::URLWithString(server.url("/trickle")), NSURLRequestUseProtocolCachePolicy, 0.6));
  ASSERT_TRUE(settled());
  EXPECT_EQ(delegate->failed, 0) << (delegate->error ? delegate->error->description() : "");
  EXPECT_EQ(web->title(), "slow slow slow page");
}

}  // namespace
