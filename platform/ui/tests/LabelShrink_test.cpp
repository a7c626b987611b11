#include "platform/ui/UILabel.h"
#include "platform/ui/testing/UITestFixture.h"

#include <string>
#include <vector>

namespace {

using LabelShrinkTest = UITest;

std::vector<uint8_t> shrunk(UITestDriver& driver, const UIView::Ref& root, const std::string& text, CGFloat width,
                            NSLineBreakMode mode) {
  auto label = std::make_shared<UILabel>(CGRect{{0, 0}, {width, 30}});
  label->setFont(UIFont::systemFontOfSize(17));
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.3);
  label->setLineBreakMode(mode);
  label->setText(text);
  root->addSubview(label);
  auto shot = driver.snapshotImage(label);
  label->removeFromSuperview();
  return CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
}

// A shrinking label whose text fits above the minimum scale shows all of it:
// no "…", so it draws as a clipping label does.
TEST_F(LabelShrinkTest, TextThatFitsAboveTheMinimumScaleIsNotTruncated) {
  struct Case {
    std::string text;
    CGFloat width;
  };
  const std::vector<Case> cases = {
      {"| 20k~100k ¥", 95.5},          {"| 20k~100k ¥", 84.4}, {"证件照片制作需要选择合适的尺寸", 188},
      {"Kalmora 35x45mm 证件照", 199.1}, {"Kalmora 35x45mm 证件照", 114}, {"证件照片制作需要选择合适的尺寸", 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
    EXPECT_EQ(shrunk(driver, rootView, c.text, c.width, NSLineBreakByTruncatingTail),
              shrunk(driver, rootView, c.text, c.width, NSLineBreakByClipping));
  }
  // Below the minimum scale the tail still gives way to an ellipsis.
  EXPECT_NE(shrunk(driver, rootView, "证件照片制作需要选择合适的尺寸", 40, NSLineBreakByTruncatingTail),
            shrunk(driver, rootView, "证件照片制作需要选择合适的尺寸", 40, NSLineBreakByClipping));
}

}  // namespace
