// What a text field's delegate and state let through, case by case: a
// field that may not begin, a length limit, a return that is refused, a
// disabled field.
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using TextFieldRulesTest = UITest;

struct Gate : UITextFieldDelegate {
  bool mayBegin = true, mayReturn = true;
  size_t longest = std::string::npos;  // UTF-16 units
  bool textFieldShouldBeginEditing(UITextField*) override { return mayBegin; }
  bool textFieldShouldChangeCharactersInRange(UITextField* f, NSRange r, const std::string& s) override {
    return NSString_length(f->text()) - r.length + NSString_length(s) <= longest;
  }
  bool textFieldShouldReturn(UITextField*) override { return mayReturn; }
};

// Tap the field, type 「一寸12」, press return.
TEST_F(TextFieldRulesTest, TheDelegateAndTheFieldsStateDecideWhatGoesThrough) {
  struct Case {
    const char* name;
    bool mayBegin, mayReturn, enabled;
    size_t longest;
    std::string text;
    bool editing;
    int began, changed, returned;
  };
  const size_t any = std::string::npos;
  const Case cases[] = {
      {"let through", true, true, true, any, "一寸12", true, 1, 4, 1},
      {"may not begin", false, true, true, any, "", false, 0, 0, 0},
      {"three at most", true, true, true, 3, "一寸1", true, 1, 3, 1},
      {"return refused", true, false, true, any, "一寸12", true, 1, 4, 0},
      {"disabled", true, true, false, any, "", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = std::make_shared<UITextField>(CGRectMake(20, 100, 200, 40));
    auto gate = std::make_shared<Gate>();
    gate->mayBegin = c.mayBegin;
    gate->mayReturn = c.mayReturn;
    gate->longest = c.longest;
    f->setDelegate(gate);
    f->setEnabled(c.enabled);
    int began = 0, changed = 0, returned = 0;
    f->addAction([&](UIControl*) { ++began; }, UIControlEventEditingDidBegin);
    f->addAction([&](UIControl*) { ++changed; }, UIControlEventEditingChanged);
    f->addAction([&](UIControl*) { ++returned; }, UIControlEventEditingDidEndOnExit);
    rootView->addSubview(f);
    driver.tap(f);
    driver.typeText("一寸12");
    driver.pressReturn();
    EXPECT_EQ(f->text(), c.text);
    EXPECT_EQ(f->isEditing(), c.editing);
    EXPECT_EQ(began, c.began);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(returned, c.returned);
    f->resignFirstResponder();
    f->removeFromSuperview();
    driver.advance(1);
  }
}

// A secure field shows a dot for each character of its text, as the user
// sees and deletes characters: it looks just as a plain field whose text is
// that many dots.
TEST_F(TextFieldRulesTest, ASecureFieldShowsADotACharacter) {
  struct Case {
    const char* name;
    std::string secret, dots;
  };
  const Case cases[] = {
      {"letters", "ab", "••"},
      {"Chinese", "一寸照", "•••"},
      // As typed, and as one backspace takes them away.
      {"an emoji outside the first plane", "a😀", "••"},
      {"a family joined into one emoji", "👨\u200d👩\u200d👧", "•"},
      {"a letter with a combining accent", "e\u0301", "•"},
  };
  auto picture = [&](const std::string& text, bool secure) {
    auto f = std::make_shared<UITextField>(CGRectMake(20, 100, 200, 40));
    f->setSecureTextEntry(secure);
    f->setText(text);
    rootView->addSubview(f);
    auto shot = driver.snapshotImage(f);
    f->removeFromSuperview();
    NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    return std::vector<uint8_t>(px.data(), px.data() + px.size());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto secret = picture(c.secret, true), dots = picture(c.dots, false);
    ASSERT_FALSE(dots.empty());
    EXPECT_TRUE(secret == dots);
    EXPECT_FALSE(secret == picture(c.dots + "•", false));
  }
}

}  // namespace
