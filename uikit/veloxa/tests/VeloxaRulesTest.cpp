// Rules of the kit's helpers, each on a tiny case worked by hand.
#include "uikit/veloxa/VXWebViewController.h"
#include "uikit/veloxa/Veloxa.h"
#include "uikit/veloxa/tests/VeloxaTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

// A range wider than the 32-bit generator still draws over all of its
// 32 bits: twenty draws all below 2^16 have a chance of about 2^-320.
TEST(VeloxaRules, BetweenAWideRangeUsesTheWholeGenerator) {
  int64_t highest = 0;
  for (int i = 0; i < 20; ++i) highest = std::max(highest, Veloxa::between(0, int64_t(1) << 40));
  EXPECT_GT(highest, 0xFFFF);
  EXPECT_LE(highest, int64_t(UINT32_MAX));
}

using VeloxaWebRules = VeloxaTest;

// A load that fails, before or after it started, leaves the bar empty.
TEST_F(VeloxaWebRules, EveryFailedLoadEmptiesTheBar) {
  auto page = std::make_shared<VXWebViewController>(std::string(), std::nullopt);
  root->presentViewController(page, false);
  driver.runUntilIdle();
  auto web = page->webView();
  ASSERT_TRUE(web && page->progressView());
  const NSError error{"NSURLErrorDomain", -1004, "x"};
  struct Case {
    const char* when;
    std::function<void()> fail;
  } cases[] = {
      {"provisional", [&] { page->webViewDidFailProvisionalNavigation(web.get(), nullptr, error); }},
      {"committed", [&] { page->webViewDidFailNavigation(web.get(), nullptr, error); }},
  };
  for (const auto& c : cases) {
    page->progressView()->setProgress(0.5, false);
    c.fail();
    EXPECT_EQ(page->progressView()->progress(), 0) << c.when;
  }
}

}  // namespace
