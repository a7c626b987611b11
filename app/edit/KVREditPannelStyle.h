// Looks the edit panels and the main bar share.
//
//   KVREditPannel_applyCardLook(*panel);                     // white card, top corners 15, soft shadow
//   closeBtn = KVREditPannel_addCloseButton(panel);          // "收起", W/3 × 20, 3 below the top
//   selectedMask = KVREditPannel_makeSelectedMask(true);      // theme colour at 0.35, radius 12
//   label = KVREditPannel_addLabelUnder(panel, button, "美白", UIFont::systemFontOfSize(12, UIFontWeightMedium));
#pragma once

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

// White, only the top corners rounded (15), a shadow in "777777" at 0.1
// (radius 2, offset 0, −1) and a hairline border in the same grey.
void KVREditPannel_applyCardLook(UIView& view);

// The collapse button: the image "收起" aspect-fit, a third of the screen
// wide, 20 high, centred, its top 3 below the panel's. Its action is the
// caller's.
std::shared_ptr<UIButton> KVREditPannel_addCloseButton(const std::shared_ptr<UIView>& panel);

// The translucent theme-coloured square that marks a chosen button.
std::shared_ptr<UIView> KVREditPannel_makeSelectedMask(bool visible);

// A centred dark label on the leading, trailing and bottom edges of a button.
std::shared_ptr<UILabel> KVREditPannel_addLabelUnder(const std::shared_ptr<UIView>& panel,
                                                     const std::shared_ptr<UIButton>& button, const std::string& text,
                                                     UIFont::Ref font);

// A custom button with one image for the normal and selected states, its
// image view held at a size.
std::shared_ptr<UIButton> KVREditPannel_makeImageButton(const std::string& imageName, CGSize imageSize);
