#include "app/foundation/QVPageControl.h"
#include "platform/ui/UIApplication.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PageControlBeyondEnd : public ::testing::Test {
 protected:
  void SetUp() override { UIKit_resetForTests(); }
  void TearDown() override { UIKit_resetForTests(); }
};

}  // namespace

// The no-op test compares the asked index with the current page, before the
// index is clamped: asking again for a page past the end while the last page
// is current redraws and notifies again (once per call), while asking for the
// last page itself does nothing. The banner only ever asks for pages in range.
TEST_F(PageControlBeyondEnd, EachRequestPastTheEndNotifiesOnce) {
  QVPageControl pc(CGRectMake(0, 0, 100, 10));
  int events = 0;
  pc.addAction([&](UIControl*) { ++events; }, UIControlEventValueChanged);
  pc.setNumberOfPages(3);

  const struct {
    NSInteger page;
    int events;  // total after the call
  } steps[] = {{7, 1}, {7, 2}, {9, 3}, {2, 3}, {2, 3}, {8, 4}, {1, 5}, {1, 5}};
  for (const auto& s : steps) {
    pc.setCurrentPage(s.page, true);
    EXPECT_EQ(events, s.events) << "page " << s.page;
    EXPECT_EQ(pc.currentPage(), std::min<NSInteger>(s.page, 2)) << "page " << s.page;
    ASSERT_EQ(pc.indicatorViews().size(), 3u);
    for (NSInteger i = 0; i < 3; ++i)
      EXPECT_EQ(pc.indicatorViews()[size_t(i)]->frame().size.width, i == pc.currentPage() ? 12 : 2)
          << "page " << s.page << " dot " << i;
  }

  // Without the event flag the same requests stay silent.
  pc.setCurrentPage(2);
  pc.setCurrentPage(9);
  EXPECT_EQ(events, 5);
}
