#pragma once
// Image helpers on UIImage: images from views and colours, rounded images,
// thumbnails, scaling and blurs.
//
//   auto sheet = UIImage_imageFromView(view, 1);                     // the view's layer at scale 1
//   auto pill = UIImage_imageWithColor(UIColor::redColor(), {80, 30}, 15);
//   auto soft = blurImage(photo, 0.3, nullptr, 2);
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

class UIView;

// 1 JPEG, 2 PNG, 3 GIF, 4 TIFF, 0 unknown (also for fewer than 2 bytes).
int UIImage_typeForImageData(const NSData& data);
std::shared_ptr<UIImage> UIImage_imageNamed(const std::string& name, const UIColor::Ref& imageColor);
std::shared_ptr<UIImage> imageColor(const std::shared_ptr<UIImage>& image, const UIColor::Ref& color);
std::shared_ptr<UIImage> UIImage_imageFromView(const std::shared_ptr<UIView>& view, CGFloat scale);
std::shared_ptr<UIImage> UIImage_imageFromView(const std::shared_ptr<UIView>& view);
std::shared_ptr<UIImage> UIImage_imageFromView(const std::shared_ptr<UIView>& view, CGRect frame);
std::shared_ptr<UIImage> UIImage_imageFromColor(const UIColor::Ref& color);
std::shared_ptr<UIImage> UIImage_imageFromColor(const UIColor::Ref& color, CGSize size);
std::shared_ptr<UIImage> UIImage_imageFromColorDown(const UIColor::Ref& down, const UIColor::Ref& up, CGSize size);
std::shared_ptr<UIImage> UIImage_imageWithColor(const UIColor::Ref& color, CGFloat cornerRadius);
std::shared_ptr<UIImage> UIImage_imageWithColor(const UIColor::Ref& color, CGSize size, CGFloat cornerRadius);
std::shared_ptr<UIImage> roundImageForRadius(const std::shared_ptr<UIImage>& image, CGFloat radius);
std::shared_ptr<UIImage> roundImageForRadius(const std::shared_ptr<UIImage>& image, CGFloat radius,
                                             const UIColor::Ref& borderColor, CGFloat borderWidth);
std::shared_ptr<UIImage> thumbnailWithWidth(const std::shared_ptr<UIImage>& image, CGFloat width);
std::shared_ptr<UIImage> thumbnail(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> scaleTo(const std::shared_ptr<UIImage>& image, CGFloat factor);
// nullptr while the application is not active.
std::shared_ptr<UIImage> blurImage(const std::shared_ptr<UIImage>& image, CGFloat amount);
std::shared_ptr<UIImage> blurImage(const std::shared_ptr<UIImage>& image, CGFloat amount, const UIColor::Ref& tintColor);
std::shared_ptr<UIImage> blurImage(const std::shared_ptr<UIImage>& image, CGFloat amount, const UIColor::Ref& tintColor,
                                   int64_t count);
// The box side of the tinted blur for an amount.
uint32_t blurImage_boxSize(CGFloat amount);
// The Gaussian radius of blurImage(image, amount).
int32_t blurImage_gaussianRadius(CGFloat amount);
