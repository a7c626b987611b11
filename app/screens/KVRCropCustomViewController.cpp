/*
 * Lets the user type a width and a height in pixels and passes them on through handle once both
 * are at least 1. viewDidLoad builds the two number fields and the button through setupUI;
 * viewWillAppear then focuses the width field, so the fields must exist by that time. Each field
 * writes its parsed value to width or height when editing ends, while confirm reads the texts
 * afresh and does the checking, so a tap on the button needs no earlier end of editing.
 */
#include "app/screens/KVRCropCustomViewController.h"

#include "app/foundation/AppColors.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/String+Veloxa.h"
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

namespace {
std::shared_ptr<UITextField> pixelField(const std::string& placeholder) {
  auto f = std::make_shared<UITextField>();
  f->setBorderStyle(UITextBorderStyleRoundedRect);
  f->setFont(UIFont::systemFontOfSize(14));
  f->setTextColor(AppColors::appDarkTextColor());
  f->setPlaceholder(placeholder);
  f->setKeyboardType(UIKeyboardTypeNumberPad);
  return f;
}
}  // namespace

BottomSheetOptions KVRCropCustomViewController::sheetOptions() {
  BottomSheetOptions o;
  o.height = 420;
  o.dismissOnBackdropTap = true;
  return o;
}

void KVRCropCustomViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  hideFakeNavBar();
  setupUI();
}

void KVRCropCustomViewController::viewWillAppear(bool animated) {
  KVRBaseViewController::viewWillAppear(animated);
  widthPXText->becomeFirstResponder();
}

void KVRCropCustomViewController::setupUI() {
  auto root = view();
  auto me = self<KVRCropCustomViewController>();
  auto row = std::make_shared<UIView>();
  root->addSubview(row);
  widthPXText = pixelField("宽度 px");
  heightPXText = pixelField("高度 px");
  widthPXText->setDelegate(me);
  heightPXText->setDelegate(me);
  auto times = std::make_shared<UILabel>();
  times->setText("x");
  times->setTextColor(AppColors::appDarkTextColor());
  row->addSubview(widthPXText);
  row->addSubview(times);
  row->addSubview(heightPXText);
  // The row has no height of its own to offer: it borrows a field's natural height, and the fields
  // and the label stretch to it. Its width comes from the chain inside, 80 + 9 + the label + 9 +
  // 80, which centerX then centres as one group.
  const CGFloat rowHeight = widthPXText->intrinsicContentSize().height;
  mas_makeConstraints(row, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(root);
    make.top().equalTo(root).offset(24);
    make.height().equalTo(rowHeight);
  });
  mas_makeConstraints(widthPXText, [&](MASConstraintMaker& make) {
    make.left().equalTo(row);
    make.top().bottom().equalTo(row);
    make.width().equalTo(80);
  });
  mas_makeConstraints(times, [&](MASConstraintMaker& make) {
    make.left().equalTo(mas_right(widthPXText)).offset(9);
    make.top().bottom().equalTo(row);
  });
  mas_makeConstraints(heightPXText, [&](MASConstraintMaker& make) {
    make.left().equalTo(mas_right(times)).offset(9);
    make.right().equalTo(row);
    make.top().bottom().equalTo(row);
    make.width().equalTo(80);
  });
  confirmBtn = UIButton::buttonWithType(UIButtonTypeCustom);
  confirmBtn->setTitle("确 定", UIControlStateNormal);
  confirmBtn->setTitleColor(AppColors::appDarkTextColor(), UIControlStateNormal);
  confirmBtn->titleLabel()->setFont(UIFont::systemFontOfSize(15));
  confirmBtn->setBackgroundColor(AppColors::themeColor());
  confirmBtn->layer()->setCornerRadius(6);
  confirmBtn->setClipsToBounds(true);
  confirmBtn->addTarget(me, &KVRCropCustomViewController::confirmBtnActionWithSender, UIControlEventTouchUpInside);
  root->addSubview(confirmBtn);
  mas_makeConstraints(confirmBtn, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(root);
    make.top().equalTo(mas_bottom(row)).offset(12);
    make.size().equalTo(CGSizeMake(90, 30));
  });
}

void KVRCropCustomViewController::textFieldDidEndEditing(UITextField* field) {
  const auto v = String_int(field->text());
  // Fields are told apart by address, so whichever is not the width field counts as the height.
  if (field == widthPXText.get())
    width = v;
  else
    height = v;
}

void KVRCropCustomViewController::confirm() {
  // An empty field is read as "0" so that it fails the checks below like a typed 0. Both members
  // are stored before either check, so they hold what was typed even when a toast refuses it.
  auto read = [](const std::shared_ptr<UITextField>& f) {
    const std::string& t = f->text();
    return String_int(t.empty() ? "0" : t);
  };
  const auto w = read(widthPXText);
  width = w;
  const auto h = read(heightPXText);
  height = h;
  if (!w || *w < 1) {
    Veloxa::toast("宽度填写错误");
    return;
  }
  if (!h || *h < 1) {
    Veloxa::toast("高度填写错误");
    return;
  }
  // Answered once, and only when the sheet goes: a tap while it still
  // slides (in, or away after the first answer) is refused and answers nothing.
  auto answer = handle;
  if (!dismissViewControllerAnimated(true, nullptr)) return;
  if (answer) answer(*w, *h);
}
