// Core Graphics colour spaces and colours.
//
//   CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
//   CGColorRef c = CGColorCreate(rgb, {1, 0, 0, 1});
//   CGColorGetAlpha(c);                       // 1
//   CGColorEqualToColor(c, other);            // same space and components
//
// Two spaces exist: device RGB (3 components + alpha) and device gray
// (1 component + alpha). Components are 0…1; values are kept as given.
#pragma once

#include "platform/graphics/CGGeometry.h"

#include <memory>
#include <vector>

enum CGColorSpaceModel { kCGColorSpaceModelUnknown = -1, kCGColorSpaceModelMonochrome = 0, kCGColorSpaceModelRGB = 1 };

class CGColorSpace {
 public:
  explicit CGColorSpace(CGColorSpaceModel model) : model_(model) {}
  CGColorSpaceModel model() const { return model_; }
  size_t numberOfComponents() const { return model_ == kCGColorSpaceModelRGB ? 3 : 1; }

 private:
  CGColorSpaceModel model_;
};
using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;

CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space);
size_t CGColorSpaceGetNumberOfComponents(const CGColorSpaceRef& space);

class CGColor {
 public:
  CGColor(CGColorSpaceRef space, std::vector<CGFloat> components)
      : space_(std::move(space)), components_(std::move(components)) {}
  const CGColorSpaceRef& colorSpace() const { return space_; }
  // Colour components followed by alpha.
  const std::vector<CGFloat>& components() const { return components_; }
  CGFloat alpha() const { return components_.empty() ? 0 : components_.back(); }
  // Red, green, blue, alpha (a gray value copied into all three).
  void getRGBA(CGFloat rgba[4]) const;

 private:
  CGColorSpaceRef space_;
  std::vector<CGFloat> components_;
};
using CGColorRef = std::shared_ptr<const CGColor>;

// nullptr when the number of components does not fit the space (colour + alpha).
CGColorRef CGColorCreate(const CGColorSpaceRef& space, const std::vector<CGFloat>& components);
CGColorRef CGColorCreateGenericRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat a);
CGColorRef CGColorCreateCopyWithAlpha(const CGColorRef& color, CGFloat alpha);
CGColorSpaceRef CGColorGetColorSpace(const CGColorRef& color);
size_t CGColorGetNumberOfComponents(const CGColorRef& color);
const CGFloat* CGColorGetComponents(const CGColorRef& color);
CGFloat CGColorGetAlpha(const CGColorRef& color);
// Equal when both are nil, or of the same space model with equal components.
bool CGColorEqualToColor(const CGColorRef& a, const CGColorRef& b);
