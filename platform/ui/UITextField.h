// UITextField: one line of editable text with a placeholder, border styles,
// a delegate and the editing events; typed text comes from the window
// (UIApplication::insertText / deleteBackward / returnKey).
//
//   field->setPlaceholder("请输入宽度"); field->setKeyboardType(UIKeyboardTypeNumberPad);
//   field->setDelegate(screen);             // shouldChangeCharactersInRange gets UTF-16 ranges
//   field->addTarget(screen, &Screen::changed, UIControlEventEditingChanged);
//
// A tap makes the field the first responder. Typing inserts at the end;
// delete removes the last character as the user sees it (an emoji with its
// skin tone or the emoji joined to it, a flag, a letter with its accent).
// Return asks textFieldShouldReturn and then sends EditingDidEndOnExit.
// Each change posts "UITextFieldTextDidChangeNotification" with the field
// as object.
#pragma once

#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIControl.h"

#include <memory>
#include <string>

class UITextField;

enum UITextBorderStyle {
  UITextBorderStyleNone = 0,
  UITextBorderStyleLine = 1,
  UITextBorderStyleBezel = 2,
  UITextBorderStyleRoundedRect = 3,
};
enum UIKeyboardType {
  UIKeyboardTypeDefault = 0,
  UIKeyboardTypeASCIICapable = 1,
  UIKeyboardTypeNumbersAndPunctuation = 2,
  UIKeyboardTypeURL = 3,
  UIKeyboardTypeNumberPad = 4,
  UIKeyboardTypePhonePad = 5,
  UIKeyboardTypeEmailAddress = 7,
  UIKeyboardTypeDecimalPad = 8,
};
enum UIReturnKeyType {
  UIReturnKeyDefault = 0,
  UIReturnKeyGo = 1,
  UIReturnKeyNext = 4,
  UIReturnKeySearch = 6,
  UIReturnKeySend = 7,
  UIReturnKeyDone = 9,
};

inline const std::string UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";

class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField*) { return true; }
  virtual void textFieldDidBeginEditing(UITextField*) {}
  virtual bool textFieldShouldEndEditing(UITextField*) { return true; }
  virtual void textFieldDidEndEditing(UITextField*) {}
  // range in UTF-16 units of the current text.
  virtual bool textFieldShouldChangeCharactersInRange(UITextField*, NSRange, const std::string&) { return true; }
  virtual bool textFieldShouldClear(UITextField*) { return true; }
  virtual bool textFieldShouldReturn(UITextField*) { return true; }
};

class UITextField : public UIControl, public UIKeyInput {
 public:
  explicit UITextField(CGRect frame = CGRectZero);

  const std::string& text() const { return text_; }
  void setText(const std::string& t);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& p);
  std::shared_ptr<NSAttributedString> attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(std::shared_ptr<NSAttributedString> p);
  UIFont::Ref font() const { return font_; }
  void setFont(UIFont::Ref f);
  UIColor::Ref textColor() const { return textColor_; }
  void setTextColor(UIColor::Ref c);
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment a);
  UITextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(UITextBorderStyle s);
  UIKeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(UIKeyboardType k) { keyboardType_ = k; }
  UIReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(UIReturnKeyType r) { returnKeyType_ = r; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s);
  std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UITextFieldDelegate>& d) { delegate_ = d; }
  bool isEditing() const { return editing_; }

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // UIKeyInput
  bool hasText() const override { return !text_.empty(); }
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  void returnKeyPressed();

  virtual CGRect textRectForBounds(CGRect bounds) const;
  virtual CGRect placeholderRectForBounds(CGRect bounds) const { return textRectForBounds(bounds); }
  CGSize intrinsicContentSize() const override;
  void drawRect(CGRect rect) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

 private:
  void replace(NSRange range, const std::string& with);
  std::string text_, placeholder_;
  std::shared_ptr<NSAttributedString> attributedPlaceholder_;
  UIFont::Ref font_;
  UIColor::Ref textColor_;
  NSTextAlignment alignment_ = NSTextAlignmentNatural;
  UITextBorderStyle borderStyle_ = UITextBorderStyleNone;
  UIKeyboardType keyboardType_ = UIKeyboardTypeDefault;
  UIReturnKeyType returnKeyType_ = UIReturnKeyDefault;
  bool secure_ = false;
  bool editing_ = false;
  std::weak_ptr<UITextFieldDelegate> delegate_;
};

// UTF-16 helpers: the UTF-8 byte offset of a UTF-16 index (npos past the end).
size_t UTF16_byteOffset(const std::string& utf8, size_t utf16Index);
