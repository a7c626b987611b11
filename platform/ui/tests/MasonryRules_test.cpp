// Which constraint wins among several on one attribute, and what an update
// changes in place or adds.
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>

namespace {

using MasonryRulesTest = UITest;

// A view in a 300 × 200 box, its left and top on the box's and 10 tall;
// the widths differ by case.
TEST_F(MasonryRulesTest, UpdatesMatchWholeRelationsAndTheLaterOfEqualPrioritiesWins) {
  using Block = std::function<void(MASConstraintMaker&, const UIView::Ref& box)>;
  struct Case {
    const char* name;
    Block make, update;
    CGFloat width;
    // Counts every constraint on the view: left, top and height make 3, and the two widths of each
    // case bring it to 5. A replaced or merged width would give 4, a wrongly added one 6.
    size_t installed;
  };
  const Case cases[] = {
      {"two widths at one priority: the later",
       [](MASConstraintMaker& m, auto&) {
         // Both widths stay installed although they conflict; the later decides the layout, hence
         // 70 and not 50.
         m.width().equalTo(50);
         m.width().equalTo(70);
       },
       nullptr, 70, 5},
      {"an update with another multiplier adds a constraint",
       [](MASConstraintMaker& m, const UIView::Ref& box) { m.width().equalTo(box).multipliedBy(0.5); },
       [](MASConstraintMaker& m, const UIView::Ref& box) { m.width().equalTo(box).multipliedBy(0.25); }, 75, 5},
      {"an update raises the priority of the one it matches",
       [](MASConstraintMaker& m, const UIView::Ref& box) {
         // Before the update the medium 100 beats the low 300 × 0.5 = 150.
         m.width().equalTo(100).priorityMedium();
         m.width().equalTo(box).multipliedBy(0.5).priorityLow();
       },
       [](MASConstraintMaker& m, const UIView::Ref& box) {
         // Same attribute, target and multiplier as the low one above, so that one becomes
         // required in place: the width turns to 150 and the count stays 5. With 0.25 in place of
         // 0.5, as in the case before, nothing matches and a second width is added, 300 × 0.25 =
         // 75.
         m.width().equalTo(box).multipliedBy(0.5).priority(MASLayoutPriorityRequired);
       },
       150, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = std::make_shared<UIView>(CGRectMake(20, 100, 300, 200));
    rootView->addSubview(box);
    auto v = std::make_shared<UIView>();
    box->addSubview(v);
    mas_makeConstraints(v, [&](MASConstraintMaker& m) {
      m.left().top().equalTo(box);
      m.height().equalTo(10);
      c.make(m, box);
    });
    // The first case has no update, and calling an empty std::function would throw.
    if (c.update) mas_updateConstraints(v, [&](MASConstraintMaker& m) { c.update(m, box); });
    rootView->layoutIfNeeded();
    // Frames are in the box's coordinates, so the box's own origin of (20, 100) does not show
    // here.
    EXPECT_EQ(v->frame(), CGRectMake(0, 0, c.width, 10));
    EXPECT_EQ(mas_installedConstraints(v.get()).size(), c.installed);
    box->removeFromSuperview();
  }
}

// Edges that cross (the far one set before the near one) give no size, not
// a negative one.
TEST_F(MasonryRulesTest, CrossedEdgesGiveNoSize) {
  struct Case {
    const char* name;
    std::function<void(MASConstraintMaker&, const UIView::Ref& box)> make;
    CGRect want;
  };
  const Case cases[] = {
      {"right 100 from the left, left at 200",
       [](MASConstraintMaker& m, const UIView::Ref& box) {
         m.left().equalTo(box).offset(200);
         // mas_left names the box's left edge; equalTo(box) alone would mean its right edge. Right
         // lands at 100 with left at 200, a width of -100 that must come out as 0.
         m.right().equalTo(mas_left(box)).offset(100);
         m.top().equalTo(box);
         m.height().equalTo(10);
       },
       CGRectMake(200, 0, 0, 10)},
      {"bottom 50 from the top, top at 150",
       [](MASConstraintMaker& m, const UIView::Ref& box) {
         m.top().equalTo(box).offset(150);
         // The same crossing upright: bottom at 50, top at 150. The view keeps its top and gets
         // height 0.
         m.bottom().equalTo(mas_top(box)).offset(50);
         m.left().equalTo(box);
         m.width().equalTo(10);
       },
       CGRectMake(0, 150, 10, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = std::make_shared<UIView>(CGRectMake(20, 100, 300, 200));
    rootView->addSubview(box);
    auto v = std::make_shared<UIView>();
    box->addSubview(v);
    mas_makeConstraints(v, [&](MASConstraintMaker& m) { c.make(m, box); });
    rootView->layoutIfNeeded();
    EXPECT_EQ(v->frame(), c.want);
    box->removeFromSuperview();
  }
}

}  // namespace
