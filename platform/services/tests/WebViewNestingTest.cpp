// Pages nested deeply enough (or lists long enough) to hold the main thread
// in Qt's rich text fail their load at once; ordinary pages still show.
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
  void webViewDidFailProvisionalNavigation(WKWebView*, WKNavigation*, const NSError& e) override {
    error = e;
    ++failed;
  }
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

class WebViewNestingTest : public UITest {};

TEST_F(WebViewNestingTest, DeeplyNestedPagesFailQuickly) {
  struct Case {
    const char* what;
    std::string html;
    bool shown;
  } cases[] = {
      {"tables nested 20 deep", times("<table><tr><td>", 20) + "x", false},
      {"tables nested 20 deep, closed", times("<TABLE border=1><tr><td>", 20) + "x" + times("</td></tr></table>", 20),
       false},
      {"divs nested 5000 deep", times("<div>", 5000) + "x", false},
      {"bold nested 5000 deep", times("<b>", 5000) + "x", false},
      {"a list of 20000 items", "<ul>" + times("<li>x<br>", 20000) + "</ul>", false},
      {"four lists of 2000 items", times("<ol>" + times("<li>x", 2000) + "</ol>", 4), false},
      {"four lists of 1000 items", times("<ol>" + times("<li>x", 1000) + "</ol>", 4), true},
      {"20000 items outside any list", times("<li>x", 20000), true},
      {"tables nested 12 deep", times("<table><tr><td>", 12) + "x", true},
      {"300 tables one after another", times("<table><tr><td>x</td></tr></table>", 300), true},
      {"tables nested in a comment", "<!--" + times("<table>", 40) + "-->x", true},
      {"tables in a script", "<script>" + times("<table>", 40) + "</script>x", true},
      {"20000 paragraphs without end tags", times("<p>x", 20000), true},
      {"2000 list items", "<ul>" + times("<li>x<br>", 2000) + "</ul>", true},
      {"divs nested 1000 deep", times("<div>", 1000) + "x" + times("</div>", 1000), true},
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
      EXPECT_EQ(ending->error->domain, NSURLErrorDomain);
      EXPECT_EQ(ending->error->code, NSURLErrorCannotDecodeContentData);
    }
    EXPECT_FALSE(web->isLoading());
  }
}

}  // namespace
