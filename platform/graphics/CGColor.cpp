/*
 * Makes and reads immutable, shared colours, each a space plus its components with alpha last. The
 * generic constructors go through CGColorCreate, which checks the count against the space, and
 * getRGBA flattens either kind to four values. The accessors accept a null reference and answer
 * with a neutral value.
 */
#include "platform/graphics/CGColor.h"

// Never destroyed: a worker may still make a context as the process exits,
// after the statics made later than its own have gone.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
  // Built once, on the first call, and thread-safe as a function-local static; callers share the
  // one object.
  static const auto* s = new CGColorSpaceRef(std::make_shared<CGColorSpace>(kCGColorSpaceModelRGB));
  return *s;
}
CGColorSpaceRef CGColorSpaceCreateDeviceGray() {
  static const auto* s = new CGColorSpaceRef(std::make_shared<CGColorSpace>(kCGColorSpaceModelMonochrome));
  return *s;
}
CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space) {
  return space ? space->model() : kCGColorSpaceModelUnknown;
}
size_t CGColorSpaceGetNumberOfComponents(const CGColorSpaceRef& space) { return space ? space->numberOfComponents() : 0; }

void CGColor::getRGBA(CGFloat rgba[4]) const {
  if (space_ && space_->model() == kCGColorSpaceModelRGB && components_.size() == 4) {
    for (int i = 0; i < 4; ++i) rgba[i] = components_[i];
  } else if (components_.size() == 2) {
    // Chosen by count alone: {0.5, 1} becomes 0.5, 0.5, 0.5, 1. Any other shape falls through to
    // transparent black.
    rgba[0] = rgba[1] = rgba[2] = components_[0];
    rgba[3] = components_[1];
  } else {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
  }
}

CGColorRef CGColorCreate(const CGColorSpaceRef& space, const std::vector<CGFloat>& components) {
  // The extra one is alpha: RGB needs 4 values and gray 2.
  if (!space || components.size() != space->numberOfComponents() + 1) return nullptr;
  return std::make_shared<CGColor>(space, components);
}
CGColorRef CGColorCreateGenericRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  return CGColorCreate(CGColorSpaceCreateDeviceRGB(), {r, g, b, a});
}
CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat a) {
  return CGColorCreate(CGColorSpaceCreateDeviceGray(), {gray, a});
}
CGColorRef CGColorCreateCopyWithAlpha(const CGColorRef& color, CGFloat alpha) {
  if (!color) return nullptr;
  // A copy, so other holders of the original colour keep their alpha.
  auto comps = color->components();
  if (comps.empty()) return nullptr;
  comps.back() = alpha;
  return std::make_shared<CGColor>(color->colorSpace(), comps);
}
CGColorSpaceRef CGColorGetColorSpace(const CGColorRef& color) { return color ? color->colorSpace() : nullptr; }
size_t CGColorGetNumberOfComponents(const CGColorRef& color) { return color ? color->components().size() : 0; }
// The pointer borrows the colour's own storage, so it is valid only while some reference keeps
// that colour alive.
const CGFloat* CGColorGetComponents(const CGColorRef& color) { return color ? color->components().data() : nullptr; }
CGFloat CGColorGetAlpha(const CGColorRef& color) { return color ? color->alpha() : 0; }
bool CGColorEqualToColor(const CGColorRef& a, const CGColorRef& b) {
  if (!a || !b) return !a && !b;
  // Spaces match by model, not by object, and components must match exactly: gray {0.5, 1} differs
  // from RGB {0.5, 0.5, 0.5, 1}, though both give the same RGBA.
  return CGColorSpaceGetModel(a->colorSpace()) == CGColorSpaceGetModel(b->colorSpace()) &&
         a->components() == b->components();
}
