// What the capture and tool screens share: the title button inside the
// drawn bar, template pictures, and the end of a save.
#pragma once

#include "platform/foundation/NSData.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "uikit/veloxa/VXViewController.h"

#include <functional>
#include <memory>
#include <string>

// A button of the drawn bar: right edge 10 in from the bar's right, bottom on
// its bottom; dark title (and tint) in the font given.
std::shared_ptr<UIButton> ToolScreens_barButton(VXViewController* screen, const std::string& title, CGSize size,
                                                UIFont::Ref font);
// The frame that fits a picture of `size`, aspect kept, in the band of
// width W and height A below the bar (N high): W wide when the picture is
// wider than the band, else A high; centred at (W / 2, N + A / 2).
CGRect ToolScreens_fitInBand(CGSize size, CGFloat W, CGFloat N, CGFloat A);
// The named picture drawn as a template (tinted by its view); nil when absent.
std::shared_ptr<UIImage> ToolScreens_templateImage(const std::string& name);
// A save's answer: the busy HUD dismissed, then "保存成功" with a store review
// request, or "保存失败,请重试", as the toast view's default toast on `view`.
void ToolScreens_showSaveResult(const UIView::Ref& view, bool success);
// A large photo takes its encoder a good part of a second and more: `make`
// runs on a worker, is let go there once it has run (so the photo it holds
// goes with it), and its bytes come to `then` on the main queue, handed over
// without a copy. The worker keeps no copy of `then`, which may hold a screen.
void ToolScreens_bytesOffTheMainThread(std::function<NSData()> make, std::function<void(NSData)> then);
