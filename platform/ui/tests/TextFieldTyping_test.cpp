// Typing more than a field can show: the end, where the caret is, stays in
// view while editing, and nothing is drawn over the field's border.
#include "platform/foundation/NSString.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using TextFieldTypingTest = UITest;

std::vector<uint8_t> pixels(const std::shared_ptr<UIImage>& shot) {
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  return std::vector<uint8_t>(px.data(), px.data() + px.size());
}

// The columns [from, to) (in pixels) of every row of a picture.
std::vector<uint8_t> band(const std::shared_ptr<UIImage>& shot, size_t from, size_t to) {
  const auto px = pixels(shot);
  const size_t bpr = CGImageGetBytesPerRow(shot->CGImage()), h = CGImageGetHeight(shot->CGImage());
  std::vector<uint8_t> out;
  for (size_t y = 0; y < h; ++y) out.insert(out.end(), px.begin() + y * bpr + from * 4, px.begin() + y * bpr + to * 4);
  return out;
}

TEST_F(TextFieldTypingTest, TheEndOfALongTextStaysInViewWhileTyping) {
  struct Case {
    const char* name;
    CGFloat width;
    UITextBorderStyle border;
    std::string filler, endA, endB;
  };
  const Case cases[] = {
      {"pixel field, a pasted number", 80, UITextBorderStyleRoundedRect, "9", "1", "8"},
      {"search field, a long word", 295, UITextBorderStyleRoundedRect, "寸", "一", "二"},
      {"line border, an emoji at the end", 120, UITextBorderStyleLine, "证", "😀", "🇨🇳"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = std::make_shared<UITextField>(CGRectMake(20, 100, c.width, 32));
    f->setBorderStyle(c.border);
    f->setFont(UIFont::systemFontOfSize(14));
    rootView->addSubview(f);
    ASSERT_TRUE(driver.tap(f));
    const auto empty = driver.snapshotImage(f);
    std::string filler;
    for (int i = 0; i < 60; ++i) filler += c.filler;
    driver.typeText(filler + c.endA);
    const auto a = driver.snapshotImage(f);
    driver.pressDelete();
    driver.typeText(c.endB);
    const auto b = driver.snapshotImage(f);
    EXPECT_FALSE(pixels(a) == pixels(b)) << "the last character typed is not seen";

    // The text that runs off to the left stays inside the text's rectangle.
    const double scale = double(CGImageGetWidth(a->CGImage())) / double(c.width);
    const CGRect tr = f->textRectForBounds(f->bounds());
    const size_t inset = size_t(tr.origin.x * scale);
    ASSERT_GT(inset, 0u);
    EXPECT_TRUE(band(a, 0, inset) == band(empty, 0, inset)) << "drawn over the border";

    // Done editing, the field shows the text from its start again.
    f->resignFirstResponder();
    EXPECT_TRUE(pixels(driver.snapshotImage(f)) != pixels(a));
    f->removeFromSuperview();
  }
}

}  // namespace
