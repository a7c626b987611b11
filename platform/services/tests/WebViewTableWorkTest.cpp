// Qt lays a table's cells out again for each table around it, so what a
// deeply nested cell holds costs twice as much for every level: a page of a
// few hundred paragraphs inside tables nested a dozen deep held the main
// thread for minutes. Such pages fail their load at once; ordinary pages
// with tables still show.
#include "platform/services/WKWebView.h"
#include "platform/services/tests/LoopbackHttpServer.h"
#include "platform/ui/testing/UITestFixture.h"

#include <chrono>

namespace {

class Ending : public WKNavigationDelegate {
 public:
  int finished = 0, failed = 0;
  std::optional<NSError> error;
  void webViewDidFinishNavigation(WKWebView*, WKNavigation*) override { ++finished; }
  void webViewDidFailNavigation(WKWebView*, WKNavigation*, const NSError& e) override {
    error = e;
    ++failed;
  }
};

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class WebViewTableWorkTest : public UITest {};

TEST_F(WebViewTableWorkTest, MuchInsideDeeplyNestedTablesFailsQuickly) {
  const std::string deep12 = times("<table><tr><td>", 12), deep10 = times("<table><tr><td>", 10);
  struct Case {
    const char* what;
    std::string html;
    bool shown;
  } cases[] = {
      {"500 paragraphs in tables 12 deep", deep12 + times("<p>x", 500), false},
      {"a list of 300 items in tables 12 deep", deep12 + "<ul>" + times("<li>x", 300) + "</ul>", false},
      {"200 paragraphs in tables 10 deep", deep10 + times("<p>x", 200), false},
      {"ten cells a level, 12 levels", times("<table><tr>" + times("<td>y</td>", 9) + "<td>", 12) + "x", false},
      {"tables nested 12 deep, one word", deep12 + "x", true},
      {"20 paragraphs in tables 4 deep", times("<table><tr><td>", 4) + times("<p>x", 20), true},
      {"a page laid out in tables 3 deep", times("<table><tr><td>", 2) + times("<table>" + times("<tr><td>a</td><td>b</td></tr>", 20) + "</table>", 10), true},
      {"300 tables one after another", times("<table><tr><td>x</td></tr></table>", 300), true},
      {"20000 paragraphs outside tables", times("<p>x", 20000), true},
  };
  auto web = std::make_shared<WKWebView>(CGRect{{0, 0}, {320, 480}});
  rootView->addSubview(web);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ending = std::make_shared<Ending>();
    web->setNavigationDelegate(ending);
    const auto start = std::chrono::steady_clock::now();
    web->loadHTMLString(c.html, std::nullopt);
    ASSERT_TRUE(runMainQueueUntil(driver, [&] { return ending->finished + ending->failed > 0; }, 20));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3);
    EXPECT_EQ(ending->finished, c.shown ? 1 : 0);
    if (!c.shown) {
      ASSERT_TRUE(ending->error);
      EXPECT_EQ(ending->error->code, NSURLErrorCannotDecodeContentData);
    }
  }
}

}  // namespace
