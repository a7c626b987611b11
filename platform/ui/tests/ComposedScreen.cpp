// The small composed screen of the screenshot test and the display demo.
#include "platform/ui/tests/ComposedScreen.h"

#include "platform/graphics/UIBezierPath.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIControls.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView+Masonry.h"

#include <string>

namespace {

// Fills a root view supplied by the caller with a fixed set of sample views, mixing constraints
// with hard-coded frames. Two helpers turn packed colours and text into the objects the builder
// uses. Control runs straight down, and order matters: a view joins its parent before its
// constraints are made, because they need a common ancestor, and later views are placed against
// earlier ones, as the card is against the title. The gradient, dashed and masked views sit at
// fixed coordinates, so they don't move with the title or the safe area.
UIColor::Ref hex(unsigned rgb, double a = 1) {
  // Each channel is shifted down, masked to 8 bits and scaled to 0..1: 0xf9d436 gives 249, 212 and
  // 54 over 255. Bits above the low 24 are dropped, so alpha comes only from the second argument.
  return UIColor::colorWithRed(((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, a);
}

// The label is returned without a parent or a frame; the caller must add it and constrain it.
std::shared_ptr<UILabel> label(const std::string& text, CGFloat size, UIFontWeight weight, UIColor::Ref colour) {
  auto l = std::make_shared<UILabel>();
  l->setText(text);
  l->setFont(UIFont::systemFontOfSize(size, weight));
  l->setTextColor(std::move(colour));
  return l;
}

}  // namespace

// Nothing already in the root is removed, so a second call on the same root stacks a second set of
// views.
void ComposedScreen_build(const UIView::Ref& rootView) {
  rootView->setBackgroundColor(hex(0xf2f2f2));
  auto title = label("证件照", 18, UIFontWeightSemibold, hex(0x272727));
  rootView->addSubview(title);
  mas_makeConstraints(title, [&](MASConstraintMaker& m) {
    m.centerX().equalTo(rootView);
    m.top().equalTo(mas_safeAreaLayoutGuideTop(rootView)).offset(12);
  });

  auto card = std::make_shared<UIView>();
  card->setBackgroundColor(UIColor::whiteColor());
  card->layer()->setCornerRadius(9);
  card->layer()->setShadowColor(hex(0x272727)->CGColor());
  card->layer()->setShadowOpacity(0.2f);
  card->layer()->setShadowRadius(2);
  card->layer()->setShadowOffset({0, 1});
  rootView->addSubview(card);
  mas_makeConstraints(card, [&](MASConstraintMaker& m) {
    m.left().equalTo(rootView).offset(12);
    // Offsets are added to the edge, so an inset from the right or bottom is negative.
    m.right().equalTo(rootView).offset(-12);
    m.top().equalTo(mas_bottom(title)).offset(20);
    m.height().equalTo(60);
  });
  auto icon = std::make_shared<UIView>();
  icon->setBackgroundColor(hex(0xf9d436));
  // Half of the 40-point side, which makes the square a circle.
  icon->layer()->setCornerRadius(20);
  card->addSubview(icon);
  mas_makeConstraints(icon, [&](MASConstraintMaker& m) {
    m.left().equalTo(card).offset(12);
    m.centerY().equalTo(card);
    m.size().equalTo(CGSizeMake(40, 40));
  });
  auto name = label("一寸", 14, UIFontWeightSemibold, hex(0x272727));
  card->addSubview(name);
  mas_makeConstraints(name, [&](MASConstraintMaker& m) {
    // Text starts 12 + 40 + 8 = 60 from the card's left edge; the detail line repeats this offset
    // to stay aligned.
    m.left().equalTo(mas_right(icon)).offset(8);
    m.top().equalTo(card).offset(8);
  });
  auto mark = label("常用", 10, UIFontWeightRegular, hex(0x272727));
  mark->setTextAlignment(NSTextAlignmentCenter);
  mark->setBackgroundColor(hex(0xf9d436));
  mark->layer()->setCornerRadius(7.5);
  mark->setClipsToBounds(true);
  card->addSubview(mark);
  mas_makeConstraints(mark, [&](MASConstraintMaker& m) {
    m.left().equalTo(mas_right(name)).offset(6);
    m.centerY().equalTo(name);
    m.size().equalTo(CGSizeMake(30, 15));
  });
  auto detail = label("295x413px  |  25x35mm  |  300DPI", 11, UIFontWeightRegular, hex(0x777777));
  card->addSubview(detail);
  mas_makeConstraints(detail, [&](MASConstraintMaker& m) {
    m.left().equalTo(mas_right(icon)).offset(8);
    m.bottom().equalTo(card).offset(-8);
  });

  // With the dashed view this makes a row for a 375-wide root: 12..182, then 193..363, leaving 12
  // at the right.
  auto swatch = std::make_shared<UIView>(CGRectMake(12, 200, 170, 120));
  auto gradient = CAGradientLayer::layer();
  gradient->setFrame(CGRectMake(0, 0, 170, 120));
  gradient->setColors({hex(0x438edb)->CGColor(), hex(0xffffff)->CGColor()});
  gradient->setCornerRadius(12);
  swatch->layer()->addSublayer(gradient);
  rootView->addSubview(swatch);

  auto frame = std::make_shared<UIView>(CGRectMake(193, 200, 170, 120));
  auto dashed = CAShapeLayer::layer();
  // Inset by 4 on each side (170 - 8 = 162, 120 - 8 = 112), so the 2-point stroke, centred on the
  // path, stays inside the view.
  dashed->setPath(UIBezierPath::bezierPathWithRoundedRect(CGRectMake(4, 4, 162, 112), 6)->CGPath());
  dashed->setFillColor(nullptr);
  dashed->setStrokeColor(hex(0x272727)->CGColor());
  dashed->setLineWidth(2);
  dashed->setLineDashPattern({6, 4});
  frame->layer()->addSublayer(dashed);
  rootView->addSubview(frame);

  // A photo-like view masked by a circle drawn by another view.
  auto photo = std::make_shared<UIView>(CGRectMake(12, 340, 120, 120));
  auto stripes = CAGradientLayer::layer();
  stripes->setFrame(CGRectMake(0, 0, 120, 120));
  stripes->setColors({hex(0xe84b3c)->CGColor(), hex(0xf9d436)->CGColor(), hex(0x2ecc71)->CGColor()});
  stripes->setStartPoint({0, 0});
  stripes->setEndPoint({1, 1});
  photo->layer()->addSublayer(stripes);
  auto maskView = std::make_shared<UIView>(CGRectMake(0, 0, 120, 120));
  auto circle = CAShapeLayer::layer();
  circle->setPath(UIBezierPath::bezierPathWithOvalInRect(CGRectMake(10, 10, 100, 100))->CGPath());
  maskView->layer()->addSublayer(circle);
  // Only the layer of the mask view is used; the view itself is never added to the root. The
  // stripes show where the circle is opaque, 10 in from each side.
  photo->layer()->setMask(maskView->layer());
  rootView->addSubview(photo);

  auto save = UIButton::buttonWithType(UIButtonTypeCustom);
  save->setTitle("保存到相册", UIControlStateNormal);
  save->setTitleColor(hex(0x272727), UIControlStateNormal);
  save->titleLabel()->setFont(UIFont::systemFontOfSize(16, UIFontWeightMedium));
  save->setBackgroundColor(hex(0xf9d436));
  save->layer()->setCornerRadius(22);
  rootView->addSubview(save);
  mas_makeConstraints(save, [&](MASConstraintMaker& m) {
    m.left().right().equalTo(rootView).insets(UIEdgeInsetsMake(0, 40, 0, 40));
    m.bottom().equalTo(mas_safeAreaLayoutGuideBottom(rootView)).offset(-20);
    m.height().equalTo(44);
  });

  auto seg = std::make_shared<UISegmentedControl>(std::vector<std::string>{"高清", "标清", "冲印"});
  seg->setSelectedSegmentIndex(0);
  seg->setSelectedSegmentTintColor(hex(0xf9d436));
  rootView->addSubview(seg);
  mas_makeConstraints(seg, [&](MASConstraintMaker& m) {
    m.left().equalTo(rootView).offset(150);
    m.right().equalTo(rootView).offset(-12);
    // 384 plus half of 32 is 400, the vertical middle of the photo at 340 + 60.
    m.top().equalTo(rootView).offset(384);
    m.height().equalTo(32);
  });
}
