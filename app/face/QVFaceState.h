// The head pose of a face (radians) and attributes the system never sets.
// It is archived with its face record as its seven numbers.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/services/KeyedArchiver.h"

class QVFaceState : public NSObject, public NSCoding {
 public:
  static Class objcClass();

  double headPitch() const { return headPitch_; }
  void setHeadPitch(double v) { headPitch_ = v; }
  double headYaw() const { return headYaw_; }
  void setHeadYaw(double v) { headYaw_ = v; }
  double headRoll() const { return headRoll_; }
  void setHeadRoll(double v) { headRoll_ = v; }
  double toScreenDistance() const { return toScreenDistance_; }
  void setToScreenDistance(double v) { toScreenDistance_ = v; }
  double femaleRate() const { return femaleRate_; }
  void setFemaleRate(double v) { femaleRate_ = v; }
  double maleRate() const { return maleRate_; }
  void setMaleRate(double v) { maleRate_ = v; }
  double age() const { return age_; }
  void setAge(double v) { age_ = v; }

  std::string archiveClassName() const override { return "QVFaceState"; }
  void encodeWithCoder(NSCoder& coder) const override;

 private:
  double headPitch_ = 0, headYaw_ = 0, headRoll_ = 0, toScreenDistance_ = 0, femaleRate_ = 0, maleRate_ = 0, age_ = 0;
};
