/*
 * Drives the run-time properties, encoding and decoding of a face state from one table of names
 * and accessors. Decoding starts from a new state and sets only the numbers found, so a missing
 * one stays 0.
 */
#include "app/face/QVFaceState.h"

namespace {

using S = QVFaceState;
struct Field {
  const char* name;
  double (S::*get)() const;
  void (S::*set)(double);
};
// The names are also the archive keys: after a rename, older archives would give 0 for that
// number.
const Field kFields[] = {
    {"headPitch", &S::headPitch, &S::setHeadPitch},
    {"headYaw", &S::headYaw, &S::setHeadYaw},
    {"headRoll", &S::headRoll, &S::setHeadRoll},
    {"toScreenDistance", &S::toScreenDistance, &S::setToScreenDistance},
    {"femaleRate", &S::femaleRate, &S::setFemaleRate},
    {"maleRate", &S::maleRate, &S::setMaleRate},
    {"age", &S::age, &S::setAge},
};

// Calls objcClass during static initialisation, so the decoder is registered without other code
// asking for the class first.
const Class kRegistered = QVFaceState::objcClass();

}  // namespace

Class QVFaceState::objcClass() {
  static Class cls = [] {
    ClassBuilder<S> builder("QVFaceState", NSObject_class());
    for (const Field& f : kFields) builder.property(f.name, f.get, f.set);
    NSKeyedUnarchiver::registerClass("QVFaceState", [](const NSCoder& coder) {
      auto state = std::make_shared<S>();
      for (const Field& f : kFields)
        if (const Value* v = coder.decodeValueForKey(f.name)) ((*state).*f.set)(v->doubleValue());
      return state;
    });
    return builder.registerClass();
  }();
  return cls;
}

void QVFaceState::encodeWithCoder(NSCoder& coder) const {
  for (const Field& f : kFields) coder.encodeObject(Value((this->*f.get)()), f.name);
}
