// Points, sizes and rectangles as boxed values, and the way such properties
// cross the object runtime: a CGPoint, CGSize or CGRect property declared
// with ClassBuilder has the type encoding the platform gives it and reads
// and writes through key-value coding as a boxed value.
//
//   Value v = NSValue_valueWithCGPoint({551, 539});
//   CGPoint p = NSValue_CGPointValue(v.objectAs<NSValue>().get());
//   ClassBuilder<Face>("Face", NSObject_class()).property("box", &Face::box, &Face::setBox);  // T{CGRect=…}
#pragma once

#include "platform/foundation/NSValue.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/graphics/CGGeometry.h"

#include <memory>

inline constexpr const char* kCGPointObjCType = "{CGPoint=dd}";
inline constexpr const char* kCGSizeObjCType = "{CGSize=dd}";
inline constexpr const char* kCGRectObjCType = "{CGRect={CGPoint=dd}{CGSize=dd}}";

std::shared_ptr<NSValue> NSValue_valueWithCGPoint(CGPoint point);
std::shared_ptr<NSValue> NSValue_valueWithCGSize(CGSize size);
std::shared_ptr<NSValue> NSValue_valueWithCGRect(CGRect rect);
// The boxed structure; zero for nil or a value of another type.
CGPoint NSValue_CGPointValue(const NSValue* value);
CGSize NSValue_CGSizeValue(const NSValue* value);
CGRect NSValue_CGRectValue(const NSValue* value);
// The same of a Value holding a boxed structure.
inline CGPoint NSValue_CGPointValue(const Value& v) { return NSValue_CGPointValue(v.objectAs<NSValue>().get()); }
inline CGSize NSValue_CGSizeValue(const Value& v) { return NSValue_CGSizeValue(v.objectAs<NSValue>().get()); }
inline CGRect NSValue_CGRectValue(const Value& v) { return NSValue_CGRectValue(v.objectAs<NSValue>().get()); }
// Whether the value is a boxed point (type exactly "{CGPoint=dd}").
bool NSValue_isCGPoint(const Value& v);

template <>
struct ObjCValueCodec<CGPoint> {
  static std::string encoding() { return kCGPointObjCType; }
  static Value toValue(CGPoint v) { return Value(NSValue_valueWithCGPoint(v)); }
  static CGPoint fromValue(const Value& v) { return NSValue_CGPointValue(v); }
};
template <>
struct ObjCValueCodec<CGSize> {
  static std::string encoding() { return kCGSizeObjCType; }
  static Value toValue(CGSize v) { return Value(NSValue_valueWithCGSize(v)); }
  static CGSize fromValue(const Value& v) { return NSValue_CGSizeValue(v); }
};
template <>
struct ObjCValueCodec<CGRect> {
  static std::string encoding() { return kCGRectObjCType; }
  static Value toValue(CGRect v) { return Value(NSValue_valueWithCGRect(v)); }
  static CGRect fromValue(const Value& v) { return NSValue_CGRectValue(v); }
};
