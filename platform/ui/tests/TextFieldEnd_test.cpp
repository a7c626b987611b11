// A text wider than its field, once editing ends: the field shows the text's
// start again, so two texts that differ only at their end look the same.
#include "platform/ui/UITextField.h"
#include "platform/ui/testing/UITestFixture.h"

#include <string>
#include <vector>

namespace {

using TextFieldEndTest = UITest;

std::vector<uint8_t> pixels(const std::shared_ptr<UIImage>& shot) {
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  return std::vector<uint8_t>(px.data(), px.data() + px.size());
}

TEST_F(TextFieldEndTest, DoneEditingALongTextShowsItsStart) {
  const struct {
    const char* name;
    std::string filler, endA, endB;
  } cases[] = {{"digits", "9", "1", "8"}, {"han", "寸", "一", "二"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string filler;
    for (int i = 0; i < 60; ++i) filler += c.filler;
    std::vector<std::vector<uint8_t>> shots;
    for (const std::string& end : {c.endA, c.endB}) {
      auto f = std::make_shared<UITextField>(CGRectMake(20, 100, 120, 32));
      f->setBorderStyle(UITextBorderStyleRoundedRect);
      f->setFont(UIFont::systemFontOfSize(14));
      rootView->addSubview(f);
      ASSERT_TRUE(driver.tap(f));
      driver.typeText(filler + end);
      f->resignFirstResponder();
      shots.push_back(pixels(driver.snapshotImage(f)));
      f->removeFromSuperview();
    }
    EXPECT_TRUE(shots[0] == shots[1]) << "the end is shown after editing ended";
  }
}

}  // namespace
