#include "platform/ui/UILabel.h"
#include "platform/ui/testing/UITestFixture.h"

namespace {

using LabelTest = UITest;

// Two wrapped lines, drawn as the screen shows them.
std::vector<uint8_t> twoLines(UITestDriver& driver, const UIView::Ref& root, const std::string& text, NSLineBreakMode mode) {
  auto label = std::make_shared<UILabel>(CGRect{{20, 100}, {120, 44}});
  label->setFont(UIFont::systemFontOfSize(14));
  label->setNumberOfLines(2);
  label->setLineBreakMode(mode);
  label->setText(text);
  root->addSubview(label);
  auto shot = driver.snapshotImage(label);
  label->removeFromSuperview();
  return CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
}

TEST_F(LabelTest, WrappedTextCutShortEndsItsLastLineWithAnEllipsis) {
  const std::string longText = "证件照片制作需要选择合适的尺寸和背景颜色然后保存到相册";
  // Cut after two lines: the tail-truncating label differs from a clipped one
  // only by the "…" that ends its second line.
  EXPECT_NE(twoLines(driver, rootView, longText, NSLineBreakByTruncatingTail),
            twoLines(driver, rootView, longText, NSLineBreakByClipping));
  // Text that fits needs none.
  EXPECT_EQ(twoLines(driver, rootView, "一寸证件照", NSLineBreakByTruncatingTail),
            twoLines(driver, rootView, "一寸证件照", NSLineBreakByClipping));
}

}  // namespace
