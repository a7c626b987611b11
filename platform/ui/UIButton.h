// UIButton: custom and system buttons with a title, an image and a
// background image per state, and edge insets with UIKit's arithmetic.
//
//   auto b = UIButton::buttonWithType(UIButtonTypeCustom);
//   b->setTitle("下一步", UIControlStateNormal);
//   b->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
//   b->titleLabel()->setFont(UIFont::systemFontOfSize(16));
//   b->setImage(UIImage::imageNamed("拍照"), UIControlStateNormal);
//   b->setTitleEdgeInsets({70, -24, 0, 0});
//
// Layout: the content rectangle is the bounds inset by contentEdgeInsets.
// Image and title sit side by side (image first) as one block aligned by
// the content alignments; each one's area is the content rectangle inset by
// its own edge insets, so with centred content an inset moves its element
// by half the difference of its opposite insets. The title is at most the
// width its area leaves after the image. The intrinsic size is the image
// and title widths side by side and the taller of the two, plus the content
// insets. Constraints put on the image view or title label override this
// placement for what they decide: a size alone keeps the view centred where
// the button placed it, and an axis they leave alone keeps the button's.
// Per-state values fall back to the normal state's. System buttons
// draw titles and template images in the tint colour, and fade while
// highlighted; custom buttons darken their image while highlighted unless
// adjustsImageWhenHighlighted is off.
#pragma once

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

enum UIButtonType { UIButtonTypeCustom = 0, UIButtonTypeSystem = 1 };

class UIButton : public UIControl {
 public:
  static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
  explicit UIButton(CGRect frame = CGRectZero, UIButtonType type = UIButtonTypeCustom);

  UIButtonType buttonType() const { return type_; }

  void setTitle(const std::string& title, UIControlState state);
  std::string titleForState(UIControlState state) const;
  void setAttributedTitle(std::shared_ptr<NSAttributedString> title, UIControlState state);
  std::shared_ptr<NSAttributedString> attributedTitleForState(UIControlState state) const;
  void setTitleColor(UIColor::Ref color, UIControlState state);
  UIColor::Ref titleColorForState(UIControlState state) const;
  void setImage(std::shared_ptr<UIImage> image, UIControlState state);
  std::shared_ptr<UIImage> imageForState(UIControlState state) const;
  void setBackgroundImage(std::shared_ptr<UIImage> image, UIControlState state);
  std::shared_ptr<UIImage> backgroundImageForState(UIControlState state) const;

  std::string currentTitle() const { return titleForState(state()); }
  std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }
  UIColor::Ref currentTitleColor() const;

  // Made on first use, as the platform does.
  std::shared_ptr<UILabel> titleLabel();
  std::shared_ptr<UIImageView> imageView();

  UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(UIEdgeInsets i);
  UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(UIEdgeInsets i);
  UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(UIEdgeInsets i);
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; refresh(); }

  virtual CGRect backgroundRectForBounds(CGRect bounds) const { return bounds; }
  virtual CGRect contentRectForBounds(CGRect bounds) const;
  virtual CGRect titleRectForContentRect(CGRect contentRect) const;
  virtual CGRect imageRectForContentRect(CGRect contentRect) const;

  CGSize sizeThatFits(CGSize size) const override;
  CGSize intrinsicContentSize() const override;
  void layoutSubviews() override;
  void tintColorDidChange() override { refresh(); }
  // The process-wide touch-area rule when one is installed, else the bounds.
  bool pointInside(CGPoint point, UIEvent* event) override;

 protected:
  void stateDidChange() override { refresh(); }

 private:
  template <class T>
  T lookup(const std::map<UIControlState, T>& m, UIControlState s) const;
  CGSize titleSize() const;
  CGSize imageSize() const;
  void refresh();
  void place(CGRect content, CGRect* image, CGRect* title) const;

  UIButtonType type_;
  std::map<UIControlState, std::string> titles_;
  std::map<UIControlState, std::shared_ptr<NSAttributedString>> attributedTitles_;
  std::map<UIControlState, UIColor::Ref> titleColors_;
  std::map<UIControlState, std::shared_ptr<UIImage>> images_, backgrounds_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UIImageView> backgroundView_;
  UIEdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsImageWhenHighlighted_ = true;
};

// A touch-area rule for every button of the process (an app's enlarged hit
// area); nullptr restores the bounds. Install it once at start.
using UIButtonPointInsideHook = std::function<bool(UIButton& button, CGPoint point, UIEvent* event)>;
void UIButton_setPointInsideHook(UIButtonPointInsideHook hook);
