#include "platform/foundation/Clock.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>
#include <string>

namespace {

class LayoutTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    box = std::make_shared<UIView>(CGRectMake(0, 0, 300, 200));
    rootView->addSubview(box);
    mas_makeConstraints(box, [&](MASConstraintMaker& make) {
      make.left().equalTo(rootView).offset(20);
      make.top().equalTo(rootView).offset(100);
      make.width().equalTo(300);
      make.height().equalTo(200);
    });
  }
  CGRect frameOf(const UIView::Ref& v) {
    rootView->layoutIfNeeded();
    return v->frame();
  }
  UIView::Ref box;
};

TEST_F(LayoutTest, ConstraintsGiveTheExpectedFrames) {
  struct Case {
    const char* name;
    std::function<void(MASConstraintMaker&, const UIView::Ref& sibling)> make;
    CGRect want;
  };
  const Case cases[] = {
      {"edges", [&](MASConstraintMaker& m, auto&) { m.edges().equalTo(box); }, {{0, 0}, {300, 200}}},
      {"edges with insets",
       [&](MASConstraintMaker& m, auto&) { m.edges().equalTo(box).insets(UIEdgeInsetsMake(10, 20, 30, 40)); },
       {{20, 10}, {240, 160}}},
      {"edges to insets value",
       [&](MASConstraintMaker& m, auto&) { m.edges().equalTo(UIEdgeInsetsMake(1, 2, 3, 4)); }, {{2, 1}, {294, 196}}},
      {"centre and size",
       [&](MASConstraintMaker& m, auto&) {
         m.center().equalTo(box);
         m.size().equalTo(CGSizeMake(40, 20));
       },
       {{130, 90}, {40, 20}}},
      {"centre offset",
       [&](MASConstraintMaker& m, auto&) {
         m.centerX().equalTo(box).offset(10);
         m.centerY().equalTo(box).offset(-10);
         m.width().height().equalTo(50);
       },
       {{135, 65}, {50, 50}}},
      {"multiplier of the superview",
       [&](MASConstraintMaker& m, auto&) {
         m.left().top().equalTo(box);
         m.width().equalTo(box).multipliedBy(0.5);
         m.height().equalTo(mas_width(box)).multipliedBy(0.25);
       },
       {{0, 0}, {150, 75}}},
      {"divided by",
       [&](MASConstraintMaker& m, auto&) {
         m.left().top().equalTo(box);
         m.size().equalTo(box).dividedBy(4);
       },
       {{0, 0}, {75, 50}}},
      {"left and right",
       [&](MASConstraintMaker& m, auto&) {
         m.left().equalTo(box).offset(12);
         m.right().equalTo(box).offset(-12);
         m.top().bottom().equalTo(box);
       },
       {{12, 0}, {276, 200}}},
      {"after a sibling",
       [&](MASConstraintMaker& m, const UIView::Ref& s) {
         m.left().equalTo(mas_right(s)).offset(8);
         m.top().equalTo(mas_bottom(s)).offset(8);
         m.size().equalTo(CGSizeMake(10, 10));
       },
       {{58, 38}, {10, 10}}},
      {"trailing inside",
       [&](MASConstraintMaker& m, auto&) {
         m.trailing().equalTo(box).offset(-8);
         m.centerY().equalTo(box);
         m.size().equalTo(CGSizeMake(12, 12));
       },
       {{280, 94}, {12, 12}}},
  };
  for (auto& c : cases) {
    auto sibling = std::make_shared<UIView>();
    box->addSubview(sibling);
    mas_makeConstraints(sibling, [](MASConstraintMaker& m) {
      m.left().top().equalTo(10);
      m.size().equalTo(CGSizeMake(40, 20));
    });
    auto v = std::make_shared<UIView>();
    box->addSubview(v);
    mas_makeConstraints(v, [&](MASConstraintMaker& m) { c.make(m, sibling); });
    EXPECT_EQ(frameOf(v), c.want) << c.name;
    v->removeFromSuperview();
    sibling->removeFromSuperview();
  }
}

TEST_F(LayoutTest, WidthFromItsOwnHeight) {
  auto v = std::make_shared<UIView>();
  box->addSubview(v);
  mas_makeConstraints(v, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(0);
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
  EXPECT_GT(s.width, 50);
  EXPECT_EQ(f, CGRectMake(8, 8, s.width, s.height));
  // A trailing bound shrinks a label whose leading edge is fixed.
  mas_makeConstraints(label, [&](MASConstraintMaker& m) { m.right().lessThanOrEqualTo(box).offset(-250); });
  EXPECT_EQ(frameOf(label).size.width, 42);
  // A lower bound on the width grows it.
  mas_remakeConstraints(label, [&](MASConstraintMaker& m) {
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
  EXPECT_GT(ml.size.height, 3 * label->font()->lineHeight());
}

TEST_F(LayoutTest, SafeAreaGuideAndPriorities) {
  auto bar = std::make_shared<UIView>();
  rootView->addSubview(bar);
  mas_makeConstraints(bar, [&](MASConstraintMaker& m) {
    m.left().right().equalTo(rootView);
    m.top().equalTo(mas_safeAreaLayoutGuideTop(rootView));
    m.bottom().equalTo(mas_safeAreaLayoutGuideBottom(rootView));
  });
  EXPECT_EQ(frameOf(bar), CGRectMake(0, 44, 375, 812 - 44 - 34));
  // The stronger of two equal constraints wins, whatever the order.
  mas_remakeConstraints(bar, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(rootView);
    m.height().equalTo(10);
    m.width().equalTo(50).priorityHigh();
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
  EXPECT_EQ(mas_installedConstraints(v.get()).size(), 4u) << "updated in place, not added";
  // A kept handle changes its constant later.
  std::shared_ptr<MASConstraint> width;
  mas_remakeConstraints(v, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(box);
    width = m.width().equalTo(10).shared_from_this();
    m.height().equalTo(10);
  });
  width->setOffset(25);
  EXPECT_EQ(frameOf(v).size.width, 25);
  width->uninstall();
  EXPECT_EQ(frameOf(v).size.width, 25) << "without a width the current one stays";
  EXPECT_EQ(mas_installedConstraints(v.get()).size(), 3u);
  // A constraint to a view that is gone is ignored.
  auto gone = std::make_shared<UIView>(CGRectMake(0, 0, 5, 5));
  box->addSubview(gone);
  mas_updateConstraints(v, [&](MASConstraintMaker& m) { m.left().equalTo(mas_right(gone)); });
  EXPECT_EQ(frameOf(v).origin.x, 5);
  gone->removeFromSuperview();
  gone = nullptr;
  box->setNeedsLayout();
  EXPECT_EQ(frameOf(v).origin.x, 0);
}

TEST_F(LayoutTest, ConstraintChangesAnimateInsideAnAnimationBlock) {
  auto v = std::make_shared<UIView>();
  box->addSubview(v);
  mas_makeConstraints(v, [&](MASConstraintMaker& m) {
    m.left().top().equalTo(box);
    m.size().equalTo(CGSizeMake(10, 10));
  });
  driver.runUntilIdle();
  mas_updateConstraints(v, [&](MASConstraintMaker& m) { m.left().equalTo(box).offset(100); });
  UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] { box->layoutIfNeeded(); });
  EXPECT_EQ(v->frame().origin.x, 100) << "the model value is final at once";
  driver.advance(0.25);
  EXPECT_NEAR(v->layer()->presentationLayer()->frame().origin.x, 25, 1e-6);
  driver.advance(1);
  EXPECT_NEAR(v->layer()->presentationLayer()->frame().origin.x, 100, 1e-6);
}

}  // namespace
