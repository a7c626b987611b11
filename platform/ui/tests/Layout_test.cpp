/*
 * Checks the frames that Masonry-style constraints produce, from one view in a fixed box up to
 * containers sized by their content. Tests install constraints, let a layout pass run, either
 * through frameOf() or by running the driver until it is idle, and then read frames. The numbers
 * are worked out by hand from the 300 × 200 box or the 375 × 812 root; where text is involved,
 * they are built from the label's own measured size. Free functions halfway down build the blocks,
 * labels, photo and card that later tests share. Some tests read needsLayout() before any pass
 * runs, to see how far up a change has spread.
 */
#include "platform/foundation/Clock.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class LayoutTest : public UITest {
 protected:
  void SetUp() override {
    // rootView is inherited, so the base set-up runs before box is added to it.
    UITest::SetUp();
    box = std::make_shared<UIView>(CGRectMake(0, 0, 300, 200));
    rootView->addSubview(box);
    // The box sits at (20, 100) in the root. A child tied to its edges is still expected at (0,
    // 0), which shows that results are in the superview's coordinates.
    mas_makeConstraints(box, [&](MASConstraintMaker& make) {
      make.left().equalTo(rootView).offset(20);
      make.top().equalTo(rootView).offset(100);
      make.width().equalTo(300);
      make.height().equalTo(200);
    });
  }
  // Lays out from the root and not from the view, since a constraint may depend on views elsewhere
  // in the tree. The view has to be under rootView already.
  CGRect frameOf(const UIView::Ref& v) {
    rootView->layoutIfNeeded();
    return v->frame();
  }
  UIView::Ref box;
};

TEST_F(LayoutTest, ConstraintsGiveTheExpectedFrames) {
  // The sibling is passed in because the loop below makes a new one for each case; most cases
  // ignore it. The wanted frame is in box's coordinates.
  struct Case {
    const char* name;
    std::function<void(MASConstraintMaker&, const UIView::Ref& sibling)> make;
    CGRect want;
  };
  // Insets are given as top, left, bottom, right: (10, 20, 30, 40) leaves x 20, y 10, a width of
  // 300 - 60 and a height of 200 - 40. Bare insets without a view are measured from the superview.
  const Case cases[] = {
      {"edges", [&](MASConstraintMaker& m, auto&) { m.edges().equalTo(box); }, {{0, 0}, {300, 200}}},
      {"edges with insets",
       [&](MASConstraintMaker& m, auto&) { m.edges().equalTo(box).insets(UIEdgeInsetsMake(10, 20, 30, 40)); },
       {{20, 10}, {240, 160}}},
      {"edges to insets value",
       [&](MASConstraintMaker& m, auto&) { m.edges().equalTo(UIEdgeInsetsMake(1, 2, 3, 4)); }, {{2, 1}, {294, 196}}},
      {"centre and size",
       [&](MASConstraintMaker& m, auto&) {
         // The box's centre is (150, 100); taking off half of 40 × 20 gives (130, 90).
         m.center().equalTo(box);
         m.size().equalTo(CGSizeMake(40, 20));
       },
       {{130, 90}, {40, 20}}},
      {"centre offset",
       [&](MASConstraintMaker& m, auto&) {
         m.centerX().equalTo(box).offset(10);
         m.centerY().equalTo(box).offset(-10);
         // One relation set on a chain applies to both attributes, so the view is 50 × 50 and its
         // centre (160, 90) puts the origin at (135, 65).
         m.width().height().equalTo(50);
       },
       {{135, 65}, {50, 50}}},
      {"multiplier of the superview",
       [&](MASConstraintMaker& m, auto&) {
         m.left().top().equalTo(box);
         m.width().equalTo(box).multipliedBy(0.5);
         // The height is read from the box's width, not its height: 300 × 0.25 = 75.
         m.height().equalTo(mas_width(box)).multipliedBy(0.25);
       },
       {{0, 0}, {150, 75}}},
      {"divided by",
       [&](MASConstraintMaker& m, auto&) {
         m.left().top().equalTo(box);
         // A size tied to a view compares width with width and height with height, each divided by
         // 4.
         m.size().equalTo(box).dividedBy(4);
       },
       {{0, 0}, {75, 50}}},
      {"left and right",
       [&](MASConstraintMaker& m, auto&) {
         m.left().equalTo(box).offset(12);
         // Positive offsets point right and down, so a margin inside the far edge is negative. The
         // width is what remains: 300 - 12 - 12 = 276.
         m.right().equalTo(box).offset(-12);
         m.top().bottom().equalTo(box);
       },
       {{12, 0}, {276, 200}}},
      {"after a sibling",
       [&](MASConstraintMaker& m, const UIView::Ref& s) {
         // The sibling is 40 × 20 at (10, 10), so its right edge is 50 and its bottom 30; 8 more
         // gives (58, 38).
         m.left().equalTo(mas_right(s)).offset(8);
         m.top().equalTo(mas_bottom(s)).offset(8);
         m.size().equalTo(CGSizeMake(10, 10));
       },
       {{58, 38}, {10, 10}}},
      {"trailing inside",
       [&](MASConstraintMaker& m, auto&) {
         // Trailing acts as the right edge here: 300 - 8 - 12 = 280.
         m.trailing().equalTo(box).offset(-8);
         m.centerY().equalTo(box);
         m.size().equalTo(CGSizeMake(12, 12));
       },
       {{280, 94}, {12, 12}}},
      // Two of an axis's edges and centre give its size.
      {"left and centre",
       [&](MASConstraintMaker& m, auto&) {
         // From the left edge at 20 to the centre at 150 is half the width, so the width is 260.
         m.left().equalTo(box).offset(20);
         m.centerX().equalTo(box);
         m.top().equalTo(box);
         m.height().equalTo(10);
       },
       {{20, 0}, {260, 10}}},
      {"right and centre",
       [&](MASConstraintMaker& m, auto&) {
         m.right().equalTo(box).offset(-20);
         m.centerX().equalTo(box);
         m.bottom().equalTo(box);
         // The vertical centre is at 50 and the bottom at 200, so half the height is 150. The view
         // is 300 tall and starts above the box, at -100.
         m.centerY().equalTo(box).offset(-50);
       },
       {{20, -100}, {260, 300}}},
      {"far edges and a size",
       [&](MASConstraintMaker& m, auto&) {
         // The offset goes to both edges of the chain: the far corner is at (292, 192), and the
         // origin 12 less on each axis.
         m.right().bottom().equalTo(box).offset(-8);
         m.size().equalTo(CGSizeMake(12, 12));
       },
       {{280, 180}, {12, 12}}},
      {"centre at a point from the superview's",
       [&](MASConstraintMaker& m, auto&) {
         // A bare point is added to the superview's centre and is not a position in it: (150 + 10,
         // 100 - 20) is the centre.
         m.center().equalTo(CGPointMake(10, -20));
         m.size().equalTo(CGSizeMake(40, 20));
       },
       {{140, 70}, {40, 20}}},
      {"size offset",
       [&](MASConstraintMaker& m, auto&) {
         m.left().top().equalTo(box);
         // The offset is added to the box's size, so negative values make the view smaller than
         // the box.
         m.size().equalTo(box).sizeOffset(CGSizeMake(-20, -40));
       },
       {{0, 0}, {280, 160}}},
      {"centre offset by a point",
       [&](MASConstraintMaker& m, auto&) {
         // The centre moves to (155, 95), and half of 10 × 10 is taken off for the origin.
         m.center().equalTo(box).centerOffset(CGPointMake(5, -5));
         m.size().equalTo(CGSizeMake(10, 10));
       },
       {{150, 90}, {10, 10}}},
      // Inequalities move what breaks them: a fixed size moves, a free one gives.
      {"near edge pushed by a lower bound",
       [&](MASConstraintMaker& m, auto&) {
         m.left().equalTo(box).offset(10);
         // The bound asks for at least 30 where the equality gives 10. The width is fixed, so the
         // whole view moves.
         m.left().greaterThanOrEqualTo(box).offset(30);
         m.top().equalTo(box);
         m.size().equalTo(CGSizeMake(40, 10));
       },
       {{30, 0}, {40, 10}}},
      {"near edge pushed, the far one stays",
       [&](MASConstraintMaker& m, auto&) {
         m.left().equalTo(box).offset(10);
         m.right().equalTo(box);
         // With both edges set and no width, the left edge moves to 50 while the right stays at
         // 300, and the width shrinks to 250.
         m.left().greaterThanOrEqualTo(box).offset(50);
         m.top().equalTo(box);
         m.height().equalTo(10);
       },
       {{50, 0}, {250, 10}}},
      {"fixed size pulled back by a far bound",
       [&](MASConstraintMaker& m, auto&) {
         m.left().equalTo(box).offset(230);
         // The view would end at 270 but may reach only 250, so it is moved back by 20, from 230
         // to 210.
         m.right().lessThanOrEqualTo(box).offset(-50);
         m.top().equalTo(box);
         m.size().equalTo(CGSizeMake(40, 10));
       },
       {{210, 0}, {40, 10}}},
      {"free size cut by a far bound",
       [&](MASConstraintMaker& m, auto&) {
         m.left().equalTo(box).offset(10);
         m.right().equalTo(box);
         // The bound beats the equality on the same edge: the right edge stops at 250, and the
         // width from 10 is 240.
         m.right().lessThanOrEqualTo(box).offset(-50);
         m.top().equalTo(box);
         m.height().equalTo(10);
       },
       {{10, 0}, {240, 10}}},
      {"centre held by a bound",
       [&](MASConstraintMaker& m, auto&) {
         m.centerX().equalTo(box);
         // The centre may be at most 150 - 50 = 100, which puts the left edge at 80.
         m.centerX().lessThanOrEqualTo(box).offset(-50);
         m.top().equalTo(box);
         m.size().equalTo(CGSizeMake(40, 10));
       },
       {{80, 0}, {40, 10}}},
      {"width capped",
       [&](MASConstraintMaker& m, auto&) {
         m.left().equalTo(box).offset(10);
         m.right().equalTo(box);
         // The two edges alone would give 290. The cap wins, the left edge stays and the right one
         // gives way.
         m.width().lessThanOrEqualTo(100);
         m.top().equalTo(box);
         m.height().equalTo(10);
       },
       {{10, 0}, {100, 10}}},
  };
  for (auto& c : cases) {
    auto sibling = std::make_shared<UIView>();
    box->addSubview(sibling);
    // A bare number for an edge is a distance from the superview's edge, so no view needs to be
    // named.
    mas_makeConstraints(sibling, [](MASConstraintMaker& m) {
      m.left().top().equalTo(10);
      m.size().equalTo(CGSizeMake(40, 20));
    });
    auto v = std::make_shared<UIView>();
    box->addSubview(v);
    mas_makeConstraints(v, [&](MASConstraintMaker& m) { c.make(m, sibling); });
    EXPECT_EQ(frameOf(v), c.want) << c.name;
    // Both views go before the next case, so no case sees another's views.
    v->removeFromSuperview();
    sibling->removeFromSuperview();
  }
}

TEST_F(LayoutTest, WidthFromItsOwnHeight) {
  auto v = std::make_shared<UIView>();
  box->addSubview(v);
  mas_makeConstraints(v, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(0);
    // The width is listed before the height it depends on, so it cannot simply be worked out in
    // the order given.
    m.width().equalTo(mas_height(v)).multipliedBy(2);
    m.height().equalTo(30);
  });
  EXPECT_EQ(frameOf(v), CGRectMake(0, 0, 60, 30));
}

TEST_F(LayoutTest, OwnSizeComesFromTheIntrinsicSize) {
  auto label = std::make_shared<UILabel>();
  label->setText("标准照片");
  label->setFont(UIFont::systemFontOfSize(14, UIFontWeightSemibold));
  box->addSubview(label);
  mas_makeConstraints(label, [&](MASConstraintMaker& m) {
    m.left().equalTo(box).offset(8);
    m.top().equalTo(box).offset(8);
  });
  const CGRect f = frameOf(label);
  const CGSize s = label->intrinsicContentSize();
  // Four characters are wider than 50, so the width of 42 expected further down really is a cut.
  EXPECT_GT(s.width, 50);
  EXPECT_EQ(f, CGRectMake(8, 8, s.width, s.height));
  // A trailing bound shrinks a label whose leading edge is fixed.
  mas_makeConstraints(label, [&](MASConstraintMaker& m) { m.right().lessThanOrEqualTo(box).offset(-250); });
  // The right edge may reach 300 - 250 = 50, and the left stays at 8.
  EXPECT_EQ(frameOf(label).size.width, 42);
  // A lower bound on the width grows it.
  mas_remakeConstraints(label, [&](MASConstraintMaker& m) {
    // Remake drops the earlier constraints first; otherwise the bound on the right edge would
    // still cut the label.
    m.left().top().equalTo(box);
    m.width().greaterThanOrEqualTo(200);
  });
  EXPECT_EQ(frameOf(label).size.width, 200);
  // Multi-line text takes the height its width needs.
  label->setNumberOfLines(0);
  label->setText("证件照片制作需要选择合适的尺寸和背景颜色然后保存到相册");
  mas_remakeConstraints(label, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(box);
    m.width().equalTo(100);
  });
  const CGRect ml = frameOf(label);
  EXPECT_EQ(ml.size.width, 100);
  // About seven 14-point characters fit in a width of 100, so this text of 27 needs more than
  // three lines.
  EXPECT_GT(ml.size.height, 3 * label->font()->lineHeight());
}

TEST_F(LayoutTest, SafeAreaGuideAndPriorities) {
  auto bar = std::make_shared<UIView>();
  rootView->addSubview(bar);
  mas_makeConstraints(bar, [&](MASConstraintMaker& m) {
    m.left().right().equalTo(rootView);
    // The guides stand for the edges of the safe area, 44 points below the top of the root and 34
    // above its bottom.
    m.top().equalTo(mas_safeAreaLayoutGuideTop(rootView));
    m.bottom().equalTo(mas_safeAreaLayoutGuideBottom(rootView));
  });
  EXPECT_EQ(frameOf(bar), CGRectMake(0, 44, 375, 812 - 44 - 34));
  // The stronger of two equal constraints wins, whatever the order.
  mas_remakeConstraints(bar, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(rootView);
    m.height().equalTo(10);
    m.width().equalTo(50).priorityHigh();
    // The weaker constraint comes last, so a solver in which the last one simply wins would give
    // 70.
    m.width().equalTo(70).priorityLow();
  });
  EXPECT_EQ(frameOf(bar).size.width, 50);
}

TEST_F(LayoutTest, UpdateChangesConstantsAndRemakeReplaces) {
  auto v = std::make_shared<UIView>();
  box->addSubview(v);
  mas_makeConstraints(v, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(box);
    m.size().equalTo(CGSizeMake(10, 10));
  });
  mas_updateConstraints(v, [&](MASConstraintMaker& m) { m.top().equalTo(box).offset(30); });
  EXPECT_EQ(frameOf(v), CGRectMake(0, 30, 10, 10));
  // The size counts as two constraints, so left, top, width and height make four.
  EXPECT_EQ(mas_installedConstraints(v.get()).size(), 4u) << "updated in place, not added";
  // A kept handle changes its constant later.
  std::shared_ptr<MASConstraint> width;
  mas_remakeConstraints(v, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(box);
    // The chain returns a reference that belongs to the constraint; a shared pointer lets the test
    // hold on to it after the block ends.
    width = m.width().equalTo(10).shared_from_this();
    m.height().equalTo(10);
  });
  // The new value takes the place of the old constant and is not added to it: 25, not 35.
  width->setOffset(25);
  EXPECT_EQ(frameOf(v).size.width, 25);
  width->uninstall();
  EXPECT_EQ(frameOf(v).size.width, 25) << "without a width the current one stays";
  EXPECT_EQ(mas_installedConstraints(v.get()).size(), 3u);
  // A constraint to a view that is gone is ignored.
  auto gone = std::make_shared<UIView>(CGRectMake(0, 0, 5, 5));
  box->addSubview(gone);
  // The target differs from the box, yet this edge decides while the other view exists: its right
  // edge is at 5.
  mas_updateConstraints(v, [&](MASConstraintMaker& m) { m.left().equalTo(mas_right(gone)); });
  EXPECT_EQ(frameOf(v).origin.x, 5);
  gone->removeFromSuperview();
  // Removal ends the parent's hold and this line the test's own, so the view goes away unless the
  // constraint keeps it alive.
  gone = nullptr;
  box->setNeedsLayout();
  // The left edge tied to the box decides again and gives 0.
  EXPECT_EQ(frameOf(v).origin.x, 0);
}

TEST_F(LayoutTest, ConstraintChangesAnimateInsideAnAnimationBlock) {
  auto v = std::make_shared<UIView>();
  box->addSubview(v);
  mas_makeConstraints(v, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(box);
    m.size().equalTo(CGSizeMake(10, 10));
  });
  // Settles the view at x 0 first, so that the animation has a place to start from.
  driver.runUntilIdle();
  mas_updateConstraints(v, [&](MASConstraintMaker& m) { m.left().equalTo(box).offset(100); });
  // A changed constraint moves nothing until layout runs. Running it inside the block makes the
  // frame change there, which is what gets animated.
  UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] { box->layoutIfNeeded(); });
  EXPECT_EQ(v->frame().origin.x, 100) << "the model value is final at once";
  driver.advance(0.25);
  // The curve is linear over one second, so a quarter of the time covers a quarter of the 100
  // points.
  EXPECT_NEAR(v->layer()->presentationLayer()->frame().origin.x, 25, 1e-6);
  driver.advance(1);
  EXPECT_NEAR(v->layer()->presentationLayer()->frame().origin.x, 100, 1e-6);
}

}  // namespace

namespace {

// Only the height is fixed here. Position and width are left to the caller, and the constraint is
// made before the view has a superview.
UIView::Ref block(CGFloat height) {
  auto v = std::make_shared<UIView>();
  v->setBackgroundColor(UIColor::grayColor());
  mas_makeConstraints(v, [&](MASConstraintMaker& m) { m.height().equalTo(height); });
  return v;
}

// Passing 0 for lines lets the text wrap onto as many lines as it needs.
std::shared_ptr<UILabel> label(const std::string& text, int lines = 1) {
  auto l = std::make_shared<UILabel>();
  l->setText(text);
  l->setFont(UIFont::systemFontOfSize(14));
  l->setNumberOfLines(lines);
  return l;
}

// A 270 pt photo at the left and, beside it and centred on it, a card whose
// height nothing but its content decides.
std::pair<UIView::Ref, UIView::Ref> photoAndCardBesideIt(const UIView::Ref& rootView) {
  auto photo = block(270);
  rootView->addSubview(photo);
  // The photo covers x 12 to 212 and y 100 to 370. The card beside it then spans 224 to 363, a
  // width of 139.
  mas_makeConstraints(photo, [&](MASConstraintMaker& m) {
    m.left().equalTo(rootView).offset(12);
    m.top().equalTo(rootView).offset(100);
    m.width().equalTo(200);
  });
  auto card = std::make_shared<UIView>();
  rootView->addSubview(card);
  mas_makeConstraints(card, [&](MASConstraintMaker& m) {
    m.left().equalTo(mas_right(photo)).offset(12);
    m.right().equalTo(rootView).offset(-12);
    // The card gets a vertical centre but no top, bottom or height, so a child must be tied to
    // both its top and its bottom to give it one.
    m.centerY().equalTo(photo);
  });
  return {photo, card};
}

// A line of text in the card, 8 pt from its top and bottom: the card's height.
std::shared_ptr<UILabel> textInCard(const UIView::Ref& card) {
  auto text = label("标准照片");
  card->addSubview(text);
  mas_makeConstraints(text, [&](MASConstraintMaker& m) {
    m.top().equalTo(card).offset(8);
    // Leaves room at the left for a 44-point stamp that starts at 8 and ends at 52.
    m.left().equalTo(card).offset(60);
    m.bottom().equalTo(card).offset(-8);
  });
  return text;
}

}  // namespace

TEST_F(LayoutTest, ContentTiedToAScrollViewsEdgesSizesItAndStaysWhenScrolled) {
  auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 100, 375, 400));
  // With no automatic insets the content offset starts at 0, which the sums at the end of the test
  // rely on.
  scroll->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  rootView->addSubview(scroll);
  auto content = std::make_shared<UIView>();
  scroll->addSubview(content);
  mas_makeConstraints(content, [&](MASConstraintMaker& m) {
    m.edges().equalTo(scroll);
    // Edges tied to a scroll view describe the size of its content and give no width by
    // themselves, so the width is tied to the scroll view as well.
    m.width().equalTo(scroll);
  });
  // Three 300-point blocks stacked with 10 points around each.
  UIView::Ref above;
  std::vector<UIView::Ref> blocks;
  for (int i = 0; i < 3; ++i) {
    auto b = block(300);
    content->addSubview(b);
    mas_makeConstraints(b, [&](MASConstraintMaker& m) {
      m.left().right().equalTo(content);
      if (above)
        m.top().equalTo(mas_bottom(above)).offset(10);
      else
        m.top().equalTo(content).offset(10);
      // The last block closes the chain from top to bottom. Without this the content would have
      // nothing to take its height from.
      if (i == 2) m.bottom().equalTo(content).offset(-10);
    });
    blocks.push_back(b);
    above = b;
  }
  driver.runUntilIdle();
  // Three blocks of 300 and four gaps of 10 make 940. The third block starts after two blocks and
  // three gaps, at 630.
  EXPECT_EQ(content->frame(), CGRectMake(0, 0, 375, 940));
  EXPECT_EQ(scroll->contentSize(), CGSizeMake(375, 940));
  EXPECT_EQ(blocks[2]->frame(), CGRectMake(0, 630, 375, 300));

  // A drag scrolls the content; the next layout pass leaves it where it is.
  driver.drag({{187, 450}, {187, 250}}, 1.0);
  // Gives any movement after the drag time to end, so that the offset read next no longer changes.
  driver.advance(2);
  const CGFloat offset = scroll->contentOffset().y;
  EXPECT_GT(offset, 150);
  // Both are marked, so the ties between them are solved again while the offset is not 0. Adding
  // the offset to the content's frame would make it drift with each pass.
  content->setNeedsLayout();
  scroll->setNeedsLayout();
  driver.runUntilIdle();
  EXPECT_EQ(content->frame().origin, CGPointZero);
  EXPECT_EQ(scroll->contentOffset().y, offset);
  // The scroll view's top, the gap and half a block, less the distance scrolled.
  EXPECT_NEAR(driver.screenCenterOf(blocks[0]).y, 100 + 10 + 150 - offset, 0.01);
}

TEST_F(LayoutTest, ParentTakesTheSizeOfTheChildrenTiedToItsEdges) {
  // A badge around a label: the label's intrinsic size plus the insets.
  auto badge = std::make_shared<UIView>();
  rootView->addSubview(badge);
  // Only the corner is set; width and height have to come from the label inside.
  mas_makeConstraints(badge, [&](MASConstraintMaker& m) {
    m.left().equalTo(rootView).offset(20);
    m.top().equalTo(rootView).offset(60);
  });
  auto text = label("新品");
  badge->addSubview(text);
  mas_makeConstraints(text, [&](MASConstraintMaker& m) { m.edges().equalTo(badge).insets(UIEdgeInsetsMake(4, 8, 6, 10)); });
  driver.runUntilIdle();
  const CGSize in = text->intrinsicContentSize();
  // The insets add 8 + 10 to the width and 4 + 6 to the height.
  EXPECT_EQ(badge->frame(), CGRectMake(20, 60, in.width + 18, in.height + 10));
  EXPECT_EQ(text->frame(), CGRectMake(8, 4, in.width, in.height));

  // A card as wide as the screen less margins, as tall as its stacked content
  // (a wrapped subtitle measured at the card's width).
  auto card = std::make_shared<UIView>();
  rootView->addSubview(card);
  mas_makeConstraints(card, [&](MASConstraintMaker& m) {
    // Only the left and right insets matter for these two edges: the card is 375 - 32 = 343 wide.
    m.left().right().equalTo(rootView).insets(UIEdgeInsetsMake(0, 16, 0, 16));
    m.top().equalTo(rootView).offset(200);
  });
  auto title = label("一寸证件照");
  auto subtitle = label("25×35mm 295×413px 白底 蓝底 红底 适用于简历、考试报名和各类证件的办理", 0);
  card->addSubview(title);
  card->addSubview(subtitle);
  mas_makeConstraints(title, [&](MASConstraintMaker& m) {
    m.left().right().equalTo(card).insets(UIEdgeInsetsMake(0, 12, 0, 12));
    m.top().equalTo(card).offset(12);
  });
  mas_makeConstraints(subtitle, [&](MASConstraintMaker& m) {
    m.left().right().equalTo(title);
    m.top().equalTo(mas_bottom(title)).offset(4);
    // Ties the stack to the card's bottom, which is what gives the card a height.
    m.bottom().equalTo(card).offset(-12);
  });
  driver.runUntilIdle();
  // The subtitle's width follows from the card's: 343 less 12 on each side is 319. Its height is
  // only known after that width, so the card's width has to be solved first.
  const CGFloat subtitleHeight = subtitle->intrinsicHeightForWidth(375 - 32 - 24);
  // Makes sure the text really wraps; on a single line, a height measured at the wrong width could
  // pass unnoticed.
  EXPECT_GT(subtitleHeight, 2 * subtitle->font()->lineHeight());
  EXPECT_EQ(card->frame().size.width, 375 - 32);
  EXPECT_NEAR(card->frame().size.height, 12 + title->intrinsicContentSize().height + 4 + subtitleHeight + 12, 0.01);
  EXPECT_NEAR(CGRectGetMaxY(subtitle->frame()), card->frame().size.height - 12, 0.01);
}

TEST_F(LayoutTest, SiblingsOfTiedWidthsShareTheSpaceBetweenTwoEdges) {
  struct Case {
    double ratio;  // the middle view's width to the others'
    // 345 points are left after margins and gaps. With a ratio of 2 they are split into 1 + 2 + 1
    // parts of 86.25.
    CGFloat want[3];
  } cases[] = {
      {1, {115, 115, 115}},  // (375 - 20 - 10) / 3
      {2, {86.25, 172.5, 86.25}},
  };
  for (const auto& c : cases) {
    // All three views exist and share a superview before any constraint is made, since the
    // constraints refer to one another's views.
    std::vector<UIView::Ref> v;
    for (int i = 0; i < 3; ++i) {
      v.push_back(std::make_shared<UIView>());
      rootView->addSubview(v.back());
    }
    for (int i = 0; i < 3; ++i)
      mas_makeConstraints(v[size_t(i)], [&](MASConstraintMaker& m) {
        m.top().equalTo(rootView).offset(100);
        m.height().equalTo(40);
        if (i == 0) m.left().equalTo(rootView).offset(10);
        else m.left().equalTo(mas_right(v[size_t(i - 1)])).offset(5);
        // Only the last view has a right edge. No view can find its width alone; the three have to
        // be solved together.
        if (i == 2) m.right().equalTo(rootView).offset(-10);
        if (i == 1) m.width().equalTo(mas_width(v[0])).multipliedBy(c.ratio);
        if (i == 2) m.width().equalTo(mas_width(v[0]));
      });
    driver.runUntilIdle();
    CGFloat x = 10;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(v[size_t(i)]->frame().origin.x, x, 0.01) << c.ratio << " view " << i;
      EXPECT_NEAR(v[size_t(i)]->frame().size.width, c.want[i], 0.01) << c.ratio << " view " << i;
      x += c.want[i] + 5;
    }
    // The next ratio starts without the views of this one.
    for (auto& s : v) s->removeFromSuperview();
  }
}

TEST_F(LayoutTest, ConstraintToAViewInAnotherContainerFollowsItsSolvedFrame) {
  // The reader's container comes first, so it is laid out before the one it reads.
  auto right = std::make_shared<UIView>(CGRectMake(200, 0, 175, 800));
  auto left = std::make_shared<UIView>(CGRectMake(0, 0, 200, 800));
  rootView->addSubview(right);
  rootView->addSubview(left);
  auto header = block(50);
  left->addSubview(header);
  mas_makeConstraints(header, [&](MASConstraintMaker& m) {
    m.left().right().equalTo(left);
    m.top().equalTo(left).offset(120);
  });
  auto follower = block(20);
  right->addSubview(follower);
  mas_makeConstraints(follower, [&](MASConstraintMaker& m) {
    m.left().right().equalTo(right);
    // Both containers start at y 0 in the root, so no shift is needed between them: 120 + 50 + 8 =
    // 178.
    m.top().equalTo(mas_bottom(header)).offset(8);
  });
  driver.runUntilIdle();
  EXPECT_EQ(follower->frame().origin.y, 178);
  // The header moves; the follower is solved again.
  mas_updateConstraints(header, [&](MASConstraintMaker& m) { m.top().equalTo(left).offset(300); });
  // Nothing in the follower's own container was touched, so the change has to reach it through the
  // constraint: 300 + 50 + 8 = 358.
  driver.runUntilIdle();
  EXPECT_EQ(follower->frame().origin.y, 358);
}

TEST_F(LayoutTest, ContainerSizedByItsContentFollowsANewIntrinsicSize) {
  // A column of texts beside a photo and centred on it; the column sits in a
  // card that is as tall as the column, so the change reaches two levels up.
  auto [photo, card] = photoAndCardBesideIt(rootView);
  auto column = std::make_shared<UIView>();
  card->addSubview(column);
  // The column is tied to the card's top and bottom, so its height plus 12 becomes the card's.
  mas_makeConstraints(column, [&](MASConstraintMaker& m) { m.edges().equalTo(card).insets(UIEdgeInsetsMake(6, 0, 6, 0)); });
  auto first = label("高清照片", 0);
  auto second = label("标准照片", 0);
  column->addSubview(first);
  column->addSubview(second);
  mas_makeConstraints(first, [&](MASConstraintMaker& m) {
    m.top().equalTo(column).offset(12);
    m.left().right().equalTo(column);
  });
  mas_makeConstraints(second, [&](MASConstraintMaker& m) {
    m.top().equalTo(mas_bottom(first)).offset(16);
    m.left().right().equalTo(column);
    m.bottom().equalTo(column).offset(-12);
  });
  driver.runUntilIdle();
  const CGFloat line = second->intrinsicContentSize().height;
  const CGFloat photoMid = CGRectGetMidY(photo->frame());
  // From the top: the column's inset, its margin, two lines with a gap of 16 between them, and
  // then margin and inset again.
  EXPECT_NEAR(card->frame().size.height, 6 + 12 + 2 * line + 16 + 12 + 6, 0.01);
  EXPECT_NEAR(CGRectGetMidY(card->frame()), photoMid, 0.01);

  // No layout is asked for here. The new text has to mark the views above it by itself, or the
  // card would keep its old height.
  second->setText("标准照片\n\n标准尺寸");
  driver.runUntilIdle();
  const CGFloat grown = second->intrinsicContentSize().height;
  // Stops the test if the text has not grown enough for the checks below to mean anything.
  ASSERT_GT(grown, 2 * line);
  EXPECT_NEAR(card->frame().size.height, 6 + 12 + line + grown + 16 + 12 + 6, 0.01);
  EXPECT_NEAR(CGRectGetMidY(card->frame()), photoMid, 0.01) << "the card stays centred on the photo";
  EXPECT_NEAR(column->frame().size.height, card->frame().size.height - 12, 0.01);
  EXPECT_NEAR(CGRectGetMaxY(second->frame()), column->frame().size.height - 12, 0.01);
  // So does a new constant inside the column.
  mas_updateConstraints(first, [&](MASConstraintMaker& m) { m.top().equalTo(column).offset(32); });
  driver.runUntilIdle();
  // The top margin went from 12 to 32, so the card is 20 taller.
  EXPECT_NEAR(card->frame().size.height, 6 + 32 + line + grown + 16 + 12 + 6, 0.01);
  EXPECT_NEAR(CGRectGetMidY(card->frame()), photoMid, 0.01);

  // A text in a box of fixed size changes nothing outside the box: the
  // views above it are not laid out again.
  auto fixed = std::make_shared<UIView>();
  box->addSubview(fixed);
  mas_makeConstraints(fixed, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(box);
    // With its size fixed, this view can take nothing from its content, so a change in the text
    // ends here.
    m.size().equalTo(CGSizeMake(100, 40));
  });
  auto value = label("0");
  fixed->addSubview(value);
  mas_makeConstraints(value, [&](MASConstraintMaker& m) { m.center().equalTo(fixed); });
  // Clears the layout marks, so that the ones read next come from the new text alone.
  driver.runUntilIdle();
  value->setText("100");
  // Read before the driver runs again, because a layout pass would clear the marks.
  EXPECT_TRUE(fixed->needsLayout());
  EXPECT_FALSE(box->needsLayout());
  EXPECT_FALSE(rootView->needsLayout());
  driver.runUntilIdle();
  EXPECT_EQ(fixed->frame(), CGRectMake(0, 0, 100, 40));
  EXPECT_NEAR(CGRectGetMidX(value->frame()), 50, 0.01);
}

TEST_F(LayoutTest, ContainerSizedByItsContentFollowsHiddenAndRemovedSubviews) {
  // A card beside a photo and centred on it, as tall as the taller of a stamp
  // and a text; hidden subviews are left out when the card is measured.
  auto [photo, card] = photoAndCardBesideIt(rootView);
  auto text = textInCard(card);
  // Used more than once, because the test also adds a new stamp after removing the first.
  auto makeStamp = [&] {
    auto stamp = block(80);
    card->addSubview(stamp);
    mas_makeConstraints(stamp, [&](MASConstraintMaker& m) {
      m.top().left().equalTo(card).offset(8);
      m.width().equalTo(44);
      // Tied to the card at top and bottom, the stamp asks for 8 + 80 + 8 = 96 and is the taller
      // of the two children.
      m.bottom().equalTo(card).offset(-8);
    });
    return stamp;
  };
  auto stamp = makeStamp();
  driver.runUntilIdle();
  const CGFloat line = text->intrinsicContentSize().height;
  // If the text were as tall as the stamp, hiding the stamp would change nothing and the test
  // would prove nothing.
  ASSERT_LT(line, 80);
  const CGFloat photoMid = CGRectGetMidY(photo->frame());
  // Checks the centre with the height, since a card that grew or shrank without being placed again
  // would keep its old top.
  auto expectCard = [&](CGFloat height, const char* when) {
    EXPECT_NEAR(card->frame().size.height, height, 0.01) << when;
    EXPECT_NEAR(CGRectGetMidY(card->frame()), photoMid, 0.01)
        << when << ": the card stays centred on the photo";
  };
  expectCard(8 + 80 + 8, "both shown");

  stamp->setHidden(true);
  driver.runUntilIdle();
  expectCard(8 + line + 8, "stamp hidden");
  // While the stamp sets the height, the text is stretched between the card's edges; now it must
  // be back to its own height.
  EXPECT_NEAR(text->frame().size.height, line, 0.01);
  stamp->setHidden(false);
  driver.runUntilIdle();
  expectCard(8 + 80 + 8, "stamp shown again");

  stamp->removeFromSuperview();
  driver.runUntilIdle();
  expectCard(8 + line + 8, "stamp removed");
  stamp = makeStamp();
  driver.runUntilIdle();
  expectCard(8 + 80 + 8, "a new stamp added");
  // Repeated with the second stamp, to see that a view added later is followed just like the
  // first.
  stamp->removeFromSuperview();
  driver.runUntilIdle();
  expectCard(8 + line + 8, "the new stamp removed");
  // One tied to its superview before it has one.
  auto tall = block(100);
  mas_makeConstraints(tall, [&](MASConstraintMaker& m) {
    // Bare numbers refer to whichever superview the view has when it is laid out; at this point it
    // has none.
    m.top().left().equalTo(8);
    m.width().equalTo(44);
    m.bottom().equalTo(-8);
  });
  card->addSubview(tall);
  driver.runUntilIdle();
  expectCard(8 + 100 + 8, "a stamp constrained before it was added");
}

TEST_F(LayoutTest, HidingASubviewThatSizesNoContainerLaysOutNothingAboveIt) {
  // A badge in the card's corner leaves the card's height to the text.
  auto [photo, card] = photoAndCardBesideIt(rootView);
  auto text = textInCard(card);
  auto badge = block(20);
  card->addSubview(badge);
  // There is no tie to the card's bottom, so nothing passes from the badge to the card's height.
  mas_makeConstraints(badge, [&](MASConstraintMaker& m) {
    m.top().left().equalTo(card);
    m.width().equalTo(20);
  });
  driver.runUntilIdle();
  const CGRect cardFrame = card->frame();

  badge->setHidden(true);
  // Checked before the driver runs, while a mark left by hiding the badge would still be there.
  EXPECT_FALSE(rootView->needsLayout());
  driver.runUntilIdle();
  EXPECT_EQ(card->frame(), cardFrame);
  badge->setHidden(false);
  EXPECT_FALSE(rootView->needsLayout());
  // The text does decide the card's height.
  text->setHidden(true);
  // The text is tied at top and bottom, so hiding it changes the card's height, and the card's
  // place beside the photo is solved in the root.
  EXPECT_TRUE(rootView->needsLayout());
}
