// A boxed plain value: its bytes together with its type encoding
// ("{CGPoint=dd}", "q", "d", …), as the platform's collections and
// key-value coding carry structures. Immutable; two values are equal when
// both the type and the bytes are.
//
//   double pair[2] = {1, 2};
//   auto v = NSValue::valueWithBytes(pair, "{Pair=dd}");
//   double back[2];
//   if (v && v->objCType() == "{Pair=dd}") v->getValue(back, sizeof back);
//
// The geometry forms (valueWithCGPoint …) live with the geometry types in
// platform/graphics/NSValue+UIGeometry.h.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/ObjCRuntime.h"

#include <cstddef>
#include <memory>
#include <string>

class NSValue : public NSObject {
 public:
  // nullptr for a text that is no type encoding of a value with a size.
  static std::shared_ptr<NSValue> valueWithBytes(const void* value, const std::string& objCType);
  // The same from a byte copy; nullptr unless the bytes are exactly as many
  // as the type takes.
  static std::shared_ptr<NSValue> valueWithData(const NSData& bytes, const std::string& objCType);

  const std::string& objCType() const { return type_; }
  const NSData& bytes() const { return bytes_; }
  // Copies the value's bytes, at most `size` of them.
  void getValue(void* value, size_t size) const;
  bool isEqualToValue(const NSValue& other) const { return type_ == other.type_ && bytes_ == other.bytes_; }
  std::string className() const override { return "NSValue"; }

 private:
  NSValue(std::string type, NSData bytes) : type_(std::move(type)), bytes_(std::move(bytes)) {}
  std::string type_;
  NSData bytes_;
};

// The size and alignment of the first type in an encoding; answers the text
// after it, or nullptr when it is no type encoding (or names a value
// without a fixed size, such as a bit field or an unknown type).
const char* NSGetSizeAndAlignment(const char* typePtr, size_t* sizep, size_t* alignp);

Class NSValue_class();
