// Where the nesting and list limits of a page fall: a page just inside them
// shows, one just past them fails, and tags that open nothing (closed ones,
// ones written short, ones inside styles) do not count toward them.
#include "platform/services/WKWebView.h"
#include "platform/services/tests/LoopbackHttpServer.h"
#include "platform/ui/testing/UITestFixture.h"

namespace {

// Loads generated pages into a single web view and checks whether each one finishes or fails. The
// delegate tallies how a navigation ends; the test runs the main queue until either count leaves
// zero, then compares it with the row's flag. Both failure callbacks record alike, so a refusal
// counts whether it comes before or after the load commits.
class Outcome : public WKNavigationDelegate {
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

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class WebViewNestingEdgesTest : public UITest {};

TEST_F(WebViewNestingEdgesTest, PagesAtTheLimitsShowAndPagesPastThemFail) {
  // Thirteen tables open just 39 tags yet must fail, while 4096 open divs must show, so tables are
  // held to a lower limit than divs. The 3000 closed items carry 6000 li tags, which would pass
  // 5000 if end tags counted as items.
  struct Case {
    const char* what;
    std::string html;
    bool shown;
  } cases[] = {
      {"tables nested 13 deep", repeated("<table><tr><td>", 13) + "x", false},
      {"divs nested 4096 deep", repeated("<div>", 4096) + "x", true},
      {"divs nested 4097 deep", repeated("<div>", 4097) + "x", false},
      {"5000 divs one after another", repeated("<div>x</div>", 5000), true},
      {"5000 divs written short", repeated("<div/>", 5000) + "x", true},
      {"a list of 5000 items", "<ul>" + repeated("<li>x", 5000) + "</ul>", true},
      {"a list of 5001 items", "<ul>" + repeated("<li>x", 5001) + "</ul>", false},
      {"3000 items with their end tags", "<ul>" + repeated("<li>x</li>", 3000) + "</ul>", true},
      {"6000 items after a closed list", "<ul><li>x</ul>" + repeated("<li>x", 6000), true},
      {"6000 items after a list written short", "<ol/>" + repeated("<li>x", 6000), true},
      {"tables in a style", "<style>" + repeated("<table>", 40) + "</style>x", true},
  };
  auto web = std::make_shared<WKWebView>(CGRect{{0, 0}, {320, 480}});
  rootView->addSubview(web);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh delegate for each page starts the counts at zero and the error empty, so no earlier
    // result can satisfy the wait below.
    auto outcome = std::make_shared<Outcome>();
    web->setNavigationDelegate(outcome);
    web->loadHTMLString(c.html, std::nullopt);
    // A page that reports neither ending stops the whole test here, leaving the later rows unrun.
    ASSERT_TRUE(runMainQueueUntil(driver, [&] { return outcome->finished + outcome->failed > 0; }, 30));
    EXPECT_EQ(outcome->finished, c.shown ? 1 : 0);
    if (!c.shown) {
      ASSERT_TRUE(outcome->error);
      EXPECT_EQ(outcome->error->code, NSURLErrorCannotDecodeContentData);
    }
  }
}

}  // namespace
