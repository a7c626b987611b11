/*
 * Boxes points, sizes and rectangles as raw bytes tagged with a type encoding, and reads them back
 * only when that tag matches the structure asked for.
 */
#include "platform/graphics/NSValue+UIGeometry.h"

namespace {

template <class T>
T unboxed(const NSValue* value, const char* type) {
  T out{};
  // The encoding decides, not the size: a boxed CGSize read as a CGPoint has the same 16 bytes but
  // gives {0, 0}, because out stays value-initialized when the test fails.
  if (value && value->objCType() == type) value->getValue(&out, sizeof out);
  return out;
}

}  // namespace

static_assert(sizeof(CGPoint) == 16 && sizeof(CGSize) == 16 && sizeof(CGRect) == 32, "geometry is plain doubles");

std::shared_ptr<NSValue> NSValue_valueWithCGPoint(CGPoint point) { return NSValue::valueWithBytes(&point, kCGPointObjCType); }
std::shared_ptr<NSValue> NSValue_valueWithCGSize(CGSize size) { return NSValue::valueWithBytes(&size, kCGSizeObjCType); }
std::shared_ptr<NSValue> NSValue_valueWithCGRect(CGRect rect) { return NSValue::valueWithBytes(&rect, kCGRectObjCType); }

CGPoint NSValue_CGPointValue(const NSValue* value) { return unboxed<CGPoint>(value, kCGPointObjCType); }
CGSize NSValue_CGSizeValue(const NSValue* value) { return unboxed<CGSize>(value, kCGSizeObjCType); }
CGRect NSValue_CGRectValue(const NSValue* value) { return unboxed<CGRect>(value, kCGRectObjCType); }

bool NSValue_isCGPoint(const Value& v) {
  auto boxed = v.objectAs<NSValue>();
  return boxed && boxed->objCType() == kCGPointObjCType;
}
