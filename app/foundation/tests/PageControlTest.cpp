#include "app/foundation/QVPageControl.h"
#include "platform/ui/UIApplication.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PageControlTest : public ::testing::Test {
 protected:
  void SetUp() override { UIKit_resetForTests(); }
  void TearDown() override { UIKit_resetForTests(); }
};

std::vector<CGRect> frames(const QVPageControl& c) {
  std::vector<CGRect> out;
  for (auto& v : c.indicatorViews()) out.push_back(v->frame());
  return out;
}

TEST_F(PageControlTest, DotsAndTheirGeometry) {
  struct Case {
    NSInteger pages;
    CGFloat contentWidth;
    std::vector<CGFloat> xs;
  } cases[] = {
      {3, 36, {0, 22, 34}},
      {1, 12, {0}},
      {0, 0, {}},
      {-4, 0, {}},  // a negative count is 0
  };
  for (const auto& c : cases) {
    QVPageControl pc(CGRectMake(0, 0, 100, 10));
    pc.setNumberOfPages(7);
    pc.setNumberOfPages(c.pages);
    EXPECT_EQ(pc.numberOfPages(), std::max<NSInteger>(c.pages, 0));
    const CGRect content = pc.contentView()->frame();
    EXPECT_EQ(content.size, CGSizeMake(c.pages > 0 ? c.contentWidth : 12 - 2 - 10, 2)) << c.pages;
    EXPECT_EQ(CGRectGetMidX(content), 50) << "centred on the control";
    EXPECT_EQ(CGRectGetMidY(content), 2) << "centre y is the dot height";
    ASSERT_EQ(pc.indicatorViews().size(), c.xs.size());
    for (size_t i = 0; i < c.xs.size(); ++i) {
      EXPECT_EQ(pc.indicatorViews()[i]->frame().origin.x, c.xs[i]);
      EXPECT_EQ(pc.indicatorViews()[i]->frame().size.width, i == 0 ? 12 : 2);
      EXPECT_EQ(pc.indicatorViews()[i]->layer()->cornerRadius(), 1);
      EXPECT_TRUE(pc.indicatorViews()[i]->clipsToBounds());
      EXPECT_EQ(pc.indicatorViews()[i]->alpha(), 1) << "no dimming by default";
    }
  }
  QVPageControl custom(CGRectMake(0, 0, 100, 10), 4, 6, 20, 3);
  custom.dimOtherIndicator = true;
  custom.roundIndicators = false;
  custom.setNumberOfPages(3);
  EXPECT_EQ(frames(custom), (std::vector<CGRect>{{0, 0, 20, 3}, {24, 0, 6, 3}, {34, 0, 6, 3}}));
  EXPECT_EQ(custom.indicatorViews()[0]->alpha(), 1);
  EXPECT_FLOAT_EQ(custom.indicatorViews()[1]->alpha(), 0.4f);
  EXPECT_EQ(custom.indicatorViews()[1]->layer()->cornerRadius(), 0);
  EXPECT_EQ(CGRectGetMidY(custom.contentView()->frame()), 3) << "centre y follows the dot height";

  // Before any dots the plain control's container is its bounds, the custom one's its frame.
  EXPECT_EQ(QVPageControl(CGRectMake(5, 7, 100, 10)).contentView()->frame(), CGRectMake(0, 0, 100, 10));
  EXPECT_EQ(QVPageControl(CGRectMake(5, 7, 100, 10), 4, 6, 20, 3).contentView()->frame(), CGRectMake(5, 7, 100, 10));
}

TEST_F(PageControlTest, TheCurrentDotTakesTheCurrentColourAndTheOthersDim) {
  QVPageControl pc(CGRectMake(0, 0, 100, 10));
  CGFloat r, g, b, a;
  pc.pageIndicatorColor()->getRed(&r, &g, &b, &a);
  EXPECT_EQ((std::vector<long>{std::lround(r * 255), std::lround(g * 255), std::lround(b * 255), std::lround(a * 255)}),
            (std::vector<long>{121, 82, 112, 255}));
  EXPECT_TRUE(pc.currentPageIndicatorColor()->isEqual(pc.pageIndicatorColor()));
  pc.dimOtherIndicator = true;
  pc.setPageIndicatorColor(UIColor::blueColor());
  pc.setCurrentPageIndicatorColor(UIColor::redColor());
  pc.setNumberOfPages(3);
  auto check = [&](NSInteger current) {
    for (NSInteger i = 0; i < 3; ++i) {
      const auto& dot = pc.indicatorViews()[size_t(i)];
      EXPECT_TRUE(dot->backgroundColor()->isEqual(i == current ? UIColor::redColor() : UIColor::blueColor()))
          << "page " << current << " dot " << i;
      EXPECT_FLOAT_EQ(float(dot->alpha()), i == current ? 1.f : 0.4f) << "page " << current << " dot " << i;
    }
  };
  check(0);
  pc.setCurrentPage(2);
  check(2);
}

TEST_F(PageControlTest, PageChangesSendOneEventEach) {
  QVPageControl pc(CGRectMake(0, 0, 100, 10));
  int events = 0;
  pc.addAction([&](UIControl*) { ++events; }, UIControlEventValueChanged);
  pc.setNumberOfPages(3);
  pc.setCurrentPage(1, true);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(frames(pc), (std::vector<CGRect>{{0, 0, 2, 2}, {12, 0, 12, 2}, {34, 0, 2, 2}}));
  pc.setCurrentPage(1, true);
  EXPECT_EQ(events, 1) << "the current page again: nothing";
  pc.setCurrentPage(9, true);
  EXPECT_EQ(pc.currentPage(), 2) << "beyond the last page: the last";
  EXPECT_EQ(events, 2);
  pc.setCurrentPage(0);
  EXPECT_EQ(events, 2) << "setCurrentPage alone sends nothing";
  pc.setCurrentPage(-1, true);
  EXPECT_EQ(pc.currentPage(), -1);
  EXPECT_EQ(frames(pc), (std::vector<CGRect>{{0, 0, 2, 2}, {12, 0, 2, 2}, {24, 0, 2, 2}})) << "no dot is current";
  EXPECT_EQ(events, 3);

  // Colours apply at the next change, not at once.
  pc.setCurrentPage(0);
  pc.setCurrentPageColor(UIColor::redColor());
  EXPECT_FALSE(pc.indicatorViews()[0]->backgroundColor()->isEqual(UIColor::redColor()));
  pc.setNumberOfPages(3);
  EXPECT_FALSE(pc.indicatorViews()[0]->backgroundColor()->isEqual(UIColor::redColor())) << "the same count does nothing";
  pc.setCurrentPage(1);
  EXPECT_TRUE(pc.indicatorViews()[1]->backgroundColor()->isEqual(UIColor::redColor()));
}

TEST_F(PageControlTest, FollowingAScrollViewStretchesTheDotsWithinTheirBounds) {
  auto pc = std::make_shared<QVPageControl>(CGRectMake(0, 0, 100, 10));
  pc->setNumberOfPages(3);
  auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 50));
  scroll->setContentSize({300, 50});
  pc->setScrollView(scroll);
  // δ = offset step × (margin + width) / W = step × 12 / 100.
  struct Step {
    CGFloat offset;
    std::vector<CGFloat> widths;
    std::vector<CGFloat> xs;
  } steps[] = {
      {25, {9, 5, 2}, {0, 19, 34}},     // dot 0 shrinks from the right, dot 1 grows to the left
      {50, {6, 8, 2}, {0, 16, 34}},
      {100, {6, 8, 2}, {0, 16, 34}},    // a step of 6 would push dot 1 past 12: both stay
      {-10, {6, 8, 2}, {0, 16, 34}},    // outside the pages: nothing
      {250, {6, 8, 2}, {0, 16, 34}},
      {75, {6, 8, 2}, {0, 16, 34}},     // a step of -21 crosses both bounds
      {50, {9, 5, 2}, {0, 19, 34}},     // back towards page 0: dot 0 grows, dot 1 shrinks
  };
  for (const auto& s : steps) {
    scroll->setContentOffset({s.offset, 0}, false);
    auto f = frames(*pc);
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_NEAR(f[i].size.width, s.widths[i], 1e-9) << "offset " << s.offset << " dot " << i;
      EXPECT_NEAR(f[i].origin.x, s.xs[i], 1e-9) << "offset " << s.offset << " dot " << i;
    }
  }
  EXPECT_EQ(pc->currentPage(), 0) << "scrolling does not change the page";
  pc->setScrollView(nullptr);
  scroll->setContentOffset({25, 0}, false);
  EXPECT_NEAR(frames(*pc)[0].size.width, 9, 1e-9) << "no longer followed";
  auto other = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 50));
  pc->setScrollView(other);
  pc.reset();
  other->setContentOffset({10, 0}, false);  // the observation ended with the control
}

// A scroll view without width, offsets that are no numbers, or a control
// without pages: the dots stay as they are.
TEST_F(PageControlTest, ScrollsItCannotPlaceChangeNothing) {
  struct Case {
    const char* what;
    NSInteger pages;
    CGFloat scrollWidth;
    std::vector<CGFloat> offsets;
  } cases[] = {
      {"no width", 3, 0, {0, 25, -25}},
      {"offsets that are no numbers", 3, 100, {CGFloat(NAN), CGFloat(INFINITY), CGFloat(-INFINITY)}},
      {"no pages", 0, 100, {0, 25}},
      {"one page", 1, 100, {0, 25, 100}},
  };
  for (const Case& c : cases) {
    auto pc = std::make_shared<QVPageControl>(CGRectMake(0, 0, 100, 10));
    pc->setNumberOfPages(c.pages);
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, c.scrollWidth, 50));
    scroll->setContentSize({300, 50});
    pc->setScrollView(scroll);
    const auto before = frames(*pc);
    for (CGFloat o : c.offsets) scroll->setContentOffset({o, 0}, false);
    EXPECT_EQ(frames(*pc), before) << c.what;
    for (const CGRect& f : frames(*pc)) {
      EXPECT_TRUE(std::isfinite(f.origin.x) && std::isfinite(f.size.width)) << c.what;
      EXPECT_GE(f.size.width, 2) << c.what;
      EXPECT_LE(f.size.width, 12) << c.what;
    }
    pc->setCurrentPage(5, true);
    EXPECT_EQ(pc->currentPage(), std::max<NSInteger>(c.pages - 1, -1)) << c.what;
  }
}

// The bounds are inclusive: a dot may reach exactly the current width or the
// plain width. With margin 8 and width 2, δ is a tenth of the offset step.
TEST_F(PageControlTest, AFullPageTurnReachesBothBoundsExactly) {
  auto pc = std::make_shared<QVPageControl>(CGRectMake(0, 0, 100, 10), 8, 2, 12, 2);
  pc->setNumberOfPages(3);
  ASSERT_EQ(frames(*pc), (std::vector<CGRect>{{0, 0, 12, 2}, {20, 0, 2, 2}, {30, 0, 2, 2}}));
  auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 50));
  scroll->setContentSize({300, 50});
  pc->setScrollView(scroll);
  scroll->setContentOffset({100, 0}, false);  // δ 10: dot 1 grows to 12, dot 0 shrinks to 2
  EXPECT_EQ(frames(*pc), (std::vector<CGRect>{{0, 0, 2, 2}, {10, 0, 12, 2}, {30, 0, 2, 2}}));
  // Back at 0 both ends are dot 0, read once: it grows to 12 and is not also shrunk.
  scroll->setContentOffset({0, 0}, false);
  EXPECT_EQ(frames(*pc), (std::vector<CGRect>{{0, 0, 12, 2}, {10, 0, 12, 2}, {30, 0, 2, 2}}));

  // Backwards, a dot shrinks down to exactly the plain width too.
  auto back = std::make_shared<QVPageControl>(CGRectMake(0, 0, 100, 10), 8, 2, 12, 2);
  back->setNumberOfPages(3);
  auto scroll2 = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 50));
  scroll2->setContentSize({300, 50});
  back->setScrollView(scroll2);
  scroll2->setContentOffset({50, 0}, false);
  EXPECT_EQ(frames(*back), (std::vector<CGRect>{{0, 0, 7, 2}, {15, 0, 7, 2}, {30, 0, 2, 2}}));
  scroll2->setContentOffset({150, 0}, false);  // dot 2 grows to 12; dot 1 would fall below 2 and stays
  EXPECT_EQ(frames(*back), (std::vector<CGRect>{{0, 0, 7, 2}, {15, 0, 7, 2}, {20, 0, 12, 2}}));
  scroll2->setContentOffset({100, 0}, false);  // δ −5: dot 0 to 12, dot 1 to 2
  EXPECT_EQ(frames(*back), (std::vector<CGRect>{{0, 0, 12, 2}, {20, 0, 2, 2}, {20, 0, 12, 2}}));

  // The last page is a page too: turning onto it from page 1 (δ 10) grows
  // dot 2 to 12 and takes dot 1 back to 2.
  auto last = std::make_shared<QVPageControl>(CGRectMake(0, 0, 100, 10), 8, 2, 12, 2);
  last->setNumberOfPages(3);
  auto scroll3 = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 50));
  scroll3->setContentSize({300, 50});
  last->setScrollView(scroll3);
  scroll3->setContentOffset({100, 0}, false);
  scroll3->setContentOffset({200, 0}, false);
  EXPECT_EQ(frames(*last), (std::vector<CGRect>{{0, 0, 2, 2}, {10, 0, 2, 2}, {20, 0, 12, 2}}));
}

// The position is taken in single precision: a hair past page 1 is page 1, so
// the dots beside it are 0 and 1, not 1 and 2.
TEST_F(PageControlTest, TheScrollPositionIsRoundedToSinglePrecision) {
  auto pc = std::make_shared<QVPageControl>(CGRectMake(0, 0, 100, 10));
  pc->setNumberOfPages(3);
  auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 50));
  scroll->setContentSize({300, 50});
  pc->setScrollView(scroll);
  scroll->setContentOffset({50, 0}, false);
  const auto before = frames(*pc);
  ASSERT_NEAR(before[1].size.width, 8, 1e-9);
  scroll->setContentOffset({100.000001, 0}, false);  // δ just over 6: dot 0 nor 1 can take it
  const auto after = frames(*pc);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << "dot " << i;
}

}  // namespace
