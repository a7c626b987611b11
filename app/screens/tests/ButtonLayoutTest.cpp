/*
 * Checks the functions that place a button's title and image relative to each other by setting its
 * three edge insets. The first test gives the sizes directly and compares exact numbers; the later
 * ones let the functions measure a real title and image, first plain text, then attributed text.
 */
#include "app/screens/UIButton+ExProperty.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIImageView.h"

#include <gtest/gtest.h>

namespace {

struct Insets {
  UIEdgeInsets title, image, content;
};

// Exact comparison is fine here: the sizes and spacings in the table lead to whole numbers.
bool same(UIEdgeInsets a, UIEdgeInsets b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Title 40 × 16, image 24 × 24.
TEST(ButtonLayoutTest, EachPositionSetsAllThreeInsets) {
  // How the numbers come about: for top, 70 = 24 + 16 + 30 and 31 = 16 + 30 ÷ 2; for left, 48 = 2
  // × 24, 90 = 2 × 40 + 10 and 5 = 10 ÷ 2. The image's origin of 5, 5 enters none of them.
  struct Case {
    Position position;
    CGFloat spacing;
    Insets want;
  } cases[] = {
      {Position::top, 30, {{-70, -24, 0, 0}, {0, 0, 0, -40}, {31, -12, 0, -12}}},
      {Position::bottom, 30, {{70, -24, 0, 0}, {0, 0, 0, -40}, {0, -12, 31, -12}}},
      {Position::left, 10, {{0, -48, 0, 0}, {0, 0, 0, -90}, {0, 0, 0, 5}}},
      {Position::right, 8, {{0, 0, 0, -8}, {0, 0, 0, 0}, {0, 0, 0, 4}}},
  };
  for (const auto& c : cases) {
    auto button = std::make_shared<UIButton>();
    button->setTitleEdgeInsets({1, 2, 3, 4});  // replaced, not added to
    // The second pass shows that insets are set afresh and do not add up.
    for (int twice = 0; twice < 2; ++twice)
      arrangeWithTitleSize(button.get(), {40, 16}, {5, 5, 24, 24}, c.position, c.spacing);
    SCOPED_TRACE(int(c.position));
    EXPECT_TRUE(same(button->titleEdgeInsets(), c.want.title));
    EXPECT_TRUE(same(button->imageEdgeInsets(), c.want.image));
    EXPECT_TRUE(same(button->contentEdgeInsets(), c.want.content));
  }
}

TEST(ButtonLayoutTest, RawValues) {
  for (int raw : {0, 1, 2, 3}) {
    // Stops before the next line reads an empty optional.
    ASSERT_TRUE(Position_fromRawValue(raw));
    EXPECT_EQ(int(*Position_fromRawValue(raw)), raw);
  }
  EXPECT_FALSE(Position_fromRawValue(4));
  EXPECT_FALSE(Position_fromRawValue(-1));
}

// The measuring form reads the title's size and the button's image rectangle.
TEST(ButtonLayoutTest, SetWithImageMeasuresTheTitleAndKeepsCallsIdempotent) {
  auto button = std::make_shared<UIButton>(CGRect{0, 0, 80, 80});
  UIGraphicsBeginImageContextWithOptions({24, 24}, false, 1);
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  setWithImage(button.get(), image, "闪光灯", Position::bottom, 30, UIControlStateNormal);
  const UIEdgeInsets first = button->titleEdgeInsets();
  // No image is passed, so it is measured from the button, whose insets are already set; the
  // result must not drift.
  adjustWithTitle(button.get(), "闪光灯", Position::bottom, 30);
  EXPECT_TRUE(same(button->titleEdgeInsets(), first));
  EXPECT_EQ(first.left, -24);  // the image's width
  // More than 54, because the title's own height comes on top.
  EXPECT_GT(first.top, 24 + 30);
  EXPECT_EQ(button->imageView()->contentMode(), UIViewContentModeCenter);
}

// The attributed form measures the title by its own font, not the label's.
TEST(ButtonLayoutTest, AttributedTitleIsMeasuredByItsOwnFont) {
  auto button = std::make_shared<UIButton>(CGRect{0, 0, 80, 80});
  UIGraphicsBeginImageContextWithOptions({24, 24}, false, 1);
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  NSAttributes big;
  big.font = UIFont::systemFontOfSize(30);
  auto title = std::make_shared<NSAttributedString>("闪光灯", big);
  setWithImage(button.get(), image, title, Position::bottom, 30, UIControlStateNormal);
  const CGSize size = title->size();
  // Makes sure the large font counts: measured in a smaller label font, the height would be less
  // and the next checks would fail.
  ASSERT_GT(size.height, 30);
  // The title's height plus half the spacing of 30.
  EXPECT_DOUBLE_EQ(button->contentEdgeInsets().bottom, size.height + 15);
  EXPECT_DOUBLE_EQ(button->imageEdgeInsets().right, -size.width);
  EXPECT_EQ(button->attributedTitleForState(UIControlStateNormal), title);
  EXPECT_EQ(button->imageView()->contentMode(), UIViewContentModeCenter);
  EXPECT_EQ(button->titleLabel()->contentMode(), UIViewContentModeCenter);
}

}  // namespace
