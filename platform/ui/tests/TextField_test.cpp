/*
 * Drives text fields placed in the fixture's rootView and checks how they delete, measure
 * themselves and hand editing over. Typed text and deletes come through the driver and land in the
 * field that is first responder, so a test taps a field or calls becomeFirstResponder before it
 * types. The size tests compare against text measured with the same font, or against the field's
 * own intrinsic size. The handover tests give two fields one logging delegate, so a single list
 * shows the order of callbacks across both, and one flag makes either field refuse to end.
 */
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/testing/UITestFixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using TextFieldTest = UITest;

TEST_F(TextFieldTest, DeleteRemovesTheWholeCharacterTheUserSees) {
  auto f = std::make_shared<UITextField>(CGRectMake(20, 100, 200, 40));
  rootView->addSubview(f);
  ASSERT_TRUE(f->becomeFirstResponder());
  struct Case {
    const char* name;
    std::string typed;
  };
  const std::vector<Case> cases = {
      {"CJK", "中"},
      {"emoji", "😀"},
      {"skin tone", "👍🏽"},
      {"flag", "🇨🇳"},
      {"joined family", "👨‍👩‍👧"},
      {"heart with presentation selector", "\u2764\uFE0F"},
      {"keycap", "1\uFE0F\u20E3"},
      {"accented letter", "e\u0301"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The character in front shows both ways a delete can go wrong: a piece of the typed sequence
    // left behind, or 证 taken along with it. For the keycap, three code points must go at one
    // press.
    f->setText("证");
    driver.typeText(c.typed);  // a code point at a time, as keys and input methods send them
    ASSERT_EQ(f->text(), "证" + c.typed);
    driver.pressDelete();
    EXPECT_EQ(f->text(), "证");
  }
}

// Text sits 7 points in from a rounded field's sides, 2 from a line or
// bezel and flush without a border; a rounded field's own size pads its
// text (or placeholder) by 14 across and 10 down, at least a line tall.
TEST_F(TextFieldTest, TextRectAndOwnSizeFollowTheBorderStyle) {
  const UIFont::Ref font = UIFont::systemFontOfSize(17);
  NSAttributes a;
  a.font = font;
  // Expected sizes are measured here rather than written as numbers, so they hold whatever glyph
  // widths the font has.
  const CGSize typed = NSString_sizeWithAttributes("一寸照", a), hint = NSString_sizeWithAttributes("请输入宽度", a);
  const CGFloat line = std::ceil(std::max(typed.height, font->lineHeight()));
  const CGFloat hintLine = std::ceil(std::max(hint.height, font->lineHeight()));
  struct Case {
    const char* name;
    UITextBorderStyle style;
    std::string text;
    CGRect textRect;
    CGSize own;
  };
  const std::vector<Case> cases = {
      {"no border", UITextBorderStyleNone, "一寸照", {{10, 20}, {200, 40}}, {std::ceil(typed.width), line}},
      {"line", UITextBorderStyleLine, "一寸照", {{12, 20}, {196, 40}}, {std::ceil(typed.width), line}},
      {"bezel", UITextBorderStyleBezel, "一寸照", {{12, 20}, {196, 40}}, {std::ceil(typed.width), line}},
      {"rounded", UITextBorderStyleRoundedRect, "一寸照", {{17, 20}, {186, 40}}, {std::ceil(typed.width) + 14, line + 10}},
      {"rounded, placeholder only", UITextBorderStyleRoundedRect, "", {{17, 20}, {186, 40}},
       {std::ceil(hint.width) + 14, hintLine + 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = std::make_shared<UITextField>(CGRectMake(0, 0, 200, 40));
    f->setFont(font);
    f->setBorderStyle(c.style);
    f->setPlaceholder("请输入宽度");
    f->setText(c.text);
    // The bounds passed in start at (10, 20), not at the field's own origin, so the inset must be
    // added to them: rounded gives x = 10 + 7 = 17 and width = 200 - 14 = 186.
    EXPECT_EQ(f->textRectForBounds(CGRectMake(10, 20, 200, 40)), c.textRect);
    EXPECT_EQ(f->intrinsicContentSize(), c.own);
  }
}

TEST_F(TextFieldTest, FieldSizedByItsTextFollowsWhatIsTyped) {
  auto f = std::make_shared<UITextField>();
  f->setPlaceholder("宽");
  rootView->addSubview(f);
  // No width is constrained, so the layout has to take it from the field's intrinsic size. The
  // frame is read after layoutIfNeeded, since it follows the text at layout.
  mas_makeConstraints(f, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(rootView);
    make.top().equalTo(rootView).offset(100);
  });
  rootView->layoutIfNeeded();
  const CGFloat empty = f->frame().size.width;
  ASSERT_TRUE(f->becomeFirstResponder());
  driver.typeText("证件照片尺寸");
  rootView->layoutIfNeeded();
  EXPECT_EQ(f->frame().size.width, f->intrinsicContentSize().width);
  EXPECT_GT(f->frame().size.width, empty);
  f->setText("");
  rootView->layoutIfNeeded();
  EXPECT_EQ(f->frame().size.width, empty);
}

// Records the editing callbacks of the fields it is the delegate of.
struct EditingLog : UITextFieldDelegate {
  std::vector<std::string> log;
  bool keepEditing = false;
  // The placeholder doubles as the field's name in the log, so each field needs a different one.
  static std::string name(UITextField* f) { return f->placeholder(); }
  bool textFieldShouldBeginEditing(UITextField* f) override {
    log.push_back(name(f) + " should begin");
    return true;
  }
  void textFieldDidBeginEditing(UITextField* f) override { log.push_back(name(f) + " began"); }
  bool textFieldShouldEndEditing(UITextField* f) override {
    log.push_back(name(f) + " should end");
    return !keepEditing;
  }
  void textFieldDidEndEditing(UITextField* f) override { log.push_back(name(f) + " ended"); }
};

class TwoFieldsTest : public UITest {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so that has to be called, and before rootView is
    // used.
    UITest::SetUp();
    delegate = std::make_shared<EditingLog>();
    for (auto* f : {&width, &height}) {
      *f = std::make_shared<UITextField>(CGRectMake(20, f == &width ? 100 : 160, 200, 40));
      (*f)->setPlaceholder(f == &width ? "width" : "height");
      (*f)->setDelegate(delegate);
      rootView->addSubview(*f);
    }
  }
  std::shared_ptr<EditingLog> delegate;
  std::shared_ptr<UITextField> width, height;
};

TEST_F(TwoFieldsTest, TappingTheOtherFieldHandsEditingOver) {
  ASSERT_TRUE(driver.tap(width));
  ASSERT_TRUE(driver.tap(height));
  // The new field is asked first, while the old one is still editing. The old one then ends
  // completely before the new one begins.
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"width should begin", "width began", "height should begin",
                                                     "width should end", "width ended", "height began"}));
  EXPECT_FALSE(width->isEditing());
  EXPECT_TRUE(height->isEditing());

  // A field that refuses to end keeps editing; the other stays as it was.
  delegate->keepEditing = true;
  // Here height is the field that refuses: width may begin, but cannot take over until height lets
  // go.
  EXPECT_FALSE(width->becomeFirstResponder());
  EXPECT_TRUE(height->isFirstResponder());
  delegate->keepEditing = false;
}

TEST_F(TwoFieldsTest, FieldTakenFromTheWindowEndsEditingEvenIfItsDelegateWouldKeepIt) {
  ASSERT_TRUE(width->becomeFirstResponder());
  delegate->keepEditing = true;
  // Emptied so that the last entry can come only from the removal.
  delegate->log.clear();
  width->removeFromSuperview();
  EXPECT_FALSE(width->isFirstResponder());
  EXPECT_FALSE(width->isEditing());
  EXPECT_EQ(delegate->log.back(), "width ended");
  // Keys no longer go to the field nobody sees, and the other can take over.
  driver.typeText("7");
  EXPECT_EQ(width->text(), "");
  // This succeeds with keepEditing still true, because width is no longer first responder and has
  // no say.
  ASSERT_TRUE(height->becomeFirstResponder());
  driver.typeText("7");
  EXPECT_EQ(height->text(), "7");
  delegate->keepEditing = false;
}

}  // namespace
