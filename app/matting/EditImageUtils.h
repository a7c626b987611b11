#pragma once
// The preparation's image helpers: turn, crop, scale, snapshot, blend, and
// the 1800 x 1200 print sheet of an ID photo. Class members only; images
// drawn here have scale 1, so their point size is their pixel size.
//
//   auto up = EditImageUtils::fixImageOrientation(photo);
//   auto part = EditImageUtils::cropImage(up, CGRectMake(656.49, 169.08, 1687.03, 2361.84));  // 1688 x 2362
//   auto sheet = EditImageUtils::photo(idPhoto, product);                    // the print sheet
#include <cstdint>
#include <memory>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

class UIView;
class VantorProduct;

class EditImageUtils : public NSObject {
 public:
  using Image = std::shared_ptr<UIImage>;

  static constexpr CGFloat kSheetWidth = 1800, kSheetHeight = 1200;
  static constexpr CGFloat kSheetOriginX = 177, kSheetOriginY = 83;
  static constexpr CGFloat kSheetUsableWidth = 1540, kSheetUsableHeight = 1034;
  static constexpr CGFloat kSheetGap = 24;

  static UIImageOrientation getImageOrientation(const Image& image);
  static Image fixImageOrientation(const Image& image);
  static Image imageWithView(const std::shared_ptr<UIView>& view);
  static Image cropImage(const Image& image, CGRect rect);
  static Image scaleImage(const Image& image, CGSize targetSize);
  // scaleImage:withMaxSize:
  static Image scaleImageWithMaxSize(const Image& image, CGSize maxSize);
  // scaleImage:withMinSize:
  static Image scaleImageWithMinSize(const Image& image, CGSize minSize);
  static Image imageWithImage(const Image& image, CGSize scaledToSizeWithSameAspectRatio);
  // photo:typsetWithProduct:, drawn through a view of image views.
  static Image photo(const Image& photo, const std::shared_ptr<VantorProduct>& product);
  // The view photo() renders; its subviews are the copies.
  static std::shared_ptr<UIView> typesetView(const Image& photo, int64_t widthPx, int64_t heightPx);

  static Image blendImage(const Image& image, const Image& mask);
  static Image blendImage(const Image& image, const Image& mask, const UIColor::Ref& bgColor);
  // The mask, then the paint layer, cut the image (blendImage:withMask:paint:).
  static Image blendImage(const Image& image, const Image& mask, const Image& paint);
  static Image drawImage(const Image& image, CGSize canvasSize);
  // compressImage:withLow:hight:
  static Image compressImage(const Image& image, int64_t low, int64_t hight);
  // malloc'd RGBA at the CGImage's pixel size; the caller frees it.
  static uint8_t* getRGBAWithImage(const Image& image);
  // Takes a 180 x 180 RGBA buffer (frees it) and answers an image of a copy.
  static Image convertBitsDataIntoUIImage(uint8_t* bits);
  static Image forceCoverImageToRGBA(const Image& image);
};
