// Pages nested deeply enough (or lists long enough) to hold the main thread
// in Qt's rich text fail their load at once; ordinary pages still show.
#include "platform/services/WKWebView.h"
#include "platform/services/tests/LoopbackHttpServer.h"
#include "platform/ui/testing/UITestFixture.h"

#include <chrono>
#include <string>
#include <vector>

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

struct Page {
  const char* what;
  std::string html;
  bool shown;
};

class WebViewNestingTest : public UITest {
 protected:
  // Loads each page: a page past the limits fails with the decoding error,
  // quickly when `quick` (pages just inside may take Qt some seconds).
  void expectPages(const std::vector<Page>& pages, bool quick) {
    auto web = std::make_shared<WKWebView>(CGRect{{0, 0}, {320, 480}});
    rootView->addSubview(web);
    for (const auto& c : pages) {
      SCOPED_TRACE(c.what);
      auto ending = std::make_shared<Ending>();
      web->setNavigationDelegate(ending);
      const auto start = std::chrono::steady_clock::now();
      web->loadHTMLString(c.html, std::nullopt);
      ASSERT_TRUE(runMainQueueUntil(driver, [&] { return ending->finished + ending->failed > 0; }, 30));
      if (quick) {
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3);
      }
      EXPECT_EQ(ending->finished, c.shown ? 1 : 0);
      if (!c.shown) {
        ASSERT_TRUE(ending->error);
        EXPECT_EQ(ending->error->domain, NSURLErrorDomain);
        EXPECT_EQ(ending->error->code, NSURLErrorCannotDecodeContentData);
      }
      EXPECT_FALSE(web->isLoading());
    }
  }
};

TEST_F(WebViewNestingTest, DeeplyNestedPagesFailQuickly) {
  expectPages({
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
  }, true);
}

// Where the nesting and list limits fall: a page just inside them shows, one
// just past them fails, and tags that open nothing (closed ones, ones written
// short, ones inside styles) do not count toward them.
TEST_F(WebViewNestingTest, PagesAtTheLimitsShowAndPagesPastThemFail) {
  expectPages({
      {"tables nested 13 deep", times("<table><tr><td>", 13) + "x", false},
      {"divs nested 4096 deep", times("<div>", 4096) + "x", true},
      {"divs nested 4097 deep", times("<div>", 4097) + "x", false},
      {"5000 divs one after another", times("<div>x</div>", 5000), true},
      {"5000 divs written short", times("<div/>", 5000) + "x", true},
      {"a list of 5000 items", "<ul>" + times("<li>x", 5000) + "</ul>", true},
      {"a list of 5001 items", "<ul>" + times("<li>x", 5001) + "</ul>", false},
      {"3000 items with their end tags", "<ul>" + times("<li>x</li>", 3000) + "</ul>", true},
      {"6000 items after a closed list", "<ul><li>x</ul>" + times("<li>x", 6000), true},
      {"6000 items after a list written short", "<ol/>" + times("<li>x", 6000), true},
      {"tables in a style", "<style>" + times("<table>", 40) + "</style>x", true},
  }, false);
}

// Qt lays a cell out again for each table around it: much inside deeply
// nested tables fails at once, ordinary table layouts still show.
TEST_F(WebViewNestingTest, MuchInsideDeeplyNestedTablesFailsQuickly) {
  const std::string deep12 = times("<table><tr><td>", 12), deep10 = times("<table><tr><td>", 10);
  expectPages({
      {"500 paragraphs in tables 12 deep", deep12 + times("<p>x", 500), false},
      {"a list of 300 items in tables 12 deep", deep12 + "<ul>" + times("<li>x", 300) + "</ul>", false},
      {"200 paragraphs in tables 10 deep", deep10 + times("<p>x", 200), false},
      {"ten cells a level, 12 levels", times("<table><tr>" + times("<td>y</td>", 9) + "<td>", 12) + "x", false},
      {"tables nested 12 deep, one word", deep12 + "x", true},
      {"20 paragraphs in tables 4 deep", times("<table><tr><td>", 4) + times("<p>x", 20), true},
      {"a page laid out in tables 3 deep", times("<table><tr><td>", 2) + times("<table>" + times("<tr><td>a</td><td>b</td></tr>", 20) + "</table>", 10), true},
      {"300 tables one after another", times("<table><tr><td>x</td></tr></table>", 300), true},
      {"20000 paragraphs outside tables", times("<p>x", 20000), true},
  }, true);
}

// Only tags inside a table weigh as table work: a long page with one
// shallow table in its middle still shows.
TEST_F(WebViewNestingTest, TagsOutsideTablesAreNoTableWork) {
  const std::string many = times("<p>x", 40000), table = "<table><tr><td>x</td></tr></table>";
  expectPages({
      {"80000 paragraphs around one table", many + table + many, true},
  }, false);
}

}  // namespace
