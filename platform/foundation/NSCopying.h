// Objects that make copies of themselves (the platform's copying protocol).
// The zone is taken for the call's shape and handed on to the allocation;
// there is only the one heap.
//
//   auto twin = std::dynamic_pointer_cast<Shape>(shape->copy());
#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>

struct NSZone;

class NSCopying {
 public:
  virtual ~NSCopying() = default;
  virtual std::shared_ptr<NSObject> copyWithZone(NSZone* zone) const = 0;
  std::shared_ptr<NSObject> copy() const { return copyWithZone(nullptr); }
};
