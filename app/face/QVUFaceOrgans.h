// The organ sets of the face-point model: named points and point lists of
// one organ, in the image size their set remembers. Nothing in the app fills
// them; they are part of the model's vocabulary and go through every
// operation of QVUPointsSet.
#pragma once

#include "app/face/QVUPointsSet.h"

// Points of an eye.
class QVUEye : public QVUPointsSet {
 public:
  // Leaves the image size to the base's default constructor, whereas init() passes CGSizeZero
  // explicitly.
  QVUEye();
  // Explicit, so that a CGSize is not silently turned into an eye. It has to stay public because
  // make_shared in initWithImageSize() calls it.
  explicit QVUEye(CGSize imageSize);
  // Static, so the class written at the call decides which description comes back, not the kind of
  // object at hand.
  static Class objcClass();
  // Starts with a zero image size; use initWithImageSize() when the size is already known, since
  // coordinates belong to that size.
  static std::shared_ptr<QVUEye> init() { return initWithImageSize(CGSizeZero); }
  static std::shared_ptr<QVUEye> initWithImageSize(CGSize size) { return std::make_shared<QVUEye>(size); }
  // Points are handed out by value. Changing the returned copy does not touch the set, so write it
  // back with the setter.
  CGPoint left() const { return left_; }
  void setLeft(CGPoint v) { left_ = v; }
  CGPoint right() const { return right_; }
  void setRight(CGPoint v) { right_ = v; }
  CGPoint top() const { return top_; }
  void setTop(CGPoint v) { top_ = v; }
  CGPoint bottom() const { return bottom_; }
  void setBottom(CGPoint v) { bottom_ = v; }
  CGPoint pupil() const { return pupil_; }
  void setPupil(CGPoint v) { pupil_ = v; }
  // Returns a reference to the member, which follows a later setTPoints(); take a copy to hold on
  // to the present list.
  const QVUPointListRef& TPoints() const { return TPoints_; }
  void setTPoints(QVUPointListRef v) { TPoints_ = std::move(v); }
  const QVUPointListRef& BPoints() const { return BPoints_; }
  void setBPoints(QVUPointListRef v) { BPoints_ = std::move(v); }
 private:
  // A new point needs a field here, an accessor pair and a property line in objcClass(). Without
  // that line the name-based operations of the base pass it by.
  CGPoint left_, right_, top_, bottom_, pupil_;
  QVUPointListRef TPoints_, BPoints_;
};

// Points of an eyebrow.
class QVUEyeBrow : public QVUPointsSet {
 public:
  // The same construction pattern as the eye: the default form leaves the size to the base, the
  // other form passes it on.
  QVUEyeBrow();
  explicit QVUEyeBrow(CGSize imageSize);
  static Class objcClass();
  static std::shared_ptr<QVUEyeBrow> init() { return initWithImageSize(CGSizeZero); }
  // Returns the exact organ type, ready for setLeftEyeBrow() or setRightEyeBrow() of the face
  // record without a cast.
  static std::shared_ptr<QVUEyeBrow> initWithImageSize(CGSize size) { return std::make_shared<QVUEyeBrow>(size); }
  CGPoint left() const { return left_; }
  void setLeft(CGPoint v) { left_ = v; }
  CGPoint right() const { return right_; }
  void setRight(CGPoint v) { right_ = v; }
  // The list may be unset. Test it before dereferencing, as QVUFaceFeature::allOrgPointNumbers()
  // does with the landmarks.
  const QVUPointListRef& HPoints() const { return HPoints_; }
  void setHPoints(QVUPointListRef v) { HPoints_ = std::move(v); }
  const QVUPointListRef& TPoints() const { return TPoints_; }
  void setTPoints(QVUPointListRef v) { TPoints_ = std::move(v); }
  const QVUPointListRef& BPoints() const { return BPoints_; }
  void setBPoints(QVUPointListRef v) { BPoints_ = std::move(v); }
 private:
  CGPoint left_, right_;
  // Three independent lists; nothing here ties their lengths together or checks them.
  QVUPointListRef HPoints_, TPoints_, BPoints_;
};

// Points of the nose.
class QVUNose : public QVUPointsSet {
 public:
  QVUNose();
  explicit QVUNose(CGSize imageSize);
  static Class objcClass();
  static std::shared_ptr<QVUNose> init() { return initWithImageSize(CGSizeZero); }
  // The size is passed on unchecked, zero or negative values included.
  static std::shared_ptr<QVUNose> initWithImageSize(CGSize size) { return std::make_shared<QVUNose>(size); }
  CGPoint left() const { return left_; }
  void setLeft(CGPoint v) { left_ = v; }
  CGPoint right() const { return right_; }
  void setRight(CGPoint v) { right_ = v; }
  CGPoint top() const { return top_; }
  void setTop(CGPoint v) { top_ = v; }
  CGPoint bottom() const { return bottom_; }
  void setBottom(CGPoint v) { bottom_ = v; }
  CGPoint tip() const { return tip_; }
  void setTip(CGPoint v) { tip_ = v; }
  // The setters of the five lists replace a whole list and leave the named points alone, so a
  // caller who changes one must update the other itself.
  const QVUPointListRef& LPoints() const { return LPoints_; }
  void setLPoints(QVUPointListRef v) { LPoints_ = std::move(v); }
  const QVUPointListRef& RPoints() const { return RPoints_; }
  void setRPoints(QVUPointListRef v) { RPoints_ = std::move(v); }
  const QVUPointListRef& TPoints() const { return TPoints_; }
  void setTPoints(QVUPointListRef v) { TPoints_ = std::move(v); }
  const QVUPointListRef& BPoints() const { return BPoints_; }
  void setBPoints(QVUPointListRef v) { BPoints_ = std::move(v); }
  const QVUPointListRef& VPoints() const { return VPoints_; }
  void setVPoints(QVUPointListRef v) { VPoints_ = std::move(v); }
 private:
  CGPoint left_, right_, top_, bottom_, tip_;
  // Each list is bound to the property of the same name, without the trailing underscore, in
  // QVUNose::objcClass().
  QVUPointListRef LPoints_, RPoints_, TPoints_, BPoints_, VPoints_;
};

// Points of the mouth.
class QVUMouth : public QVUPointsSet {
 public:
  QVUMouth();
  explicit QVUMouth(CGSize imageSize);
  static Class objcClass();
  static std::shared_ptr<QVUMouth> init() { return initWithImageSize(CGSizeZero); }
  static std::shared_ptr<QVUMouth> initWithImageSize(CGSize size) { return std::make_shared<QVUMouth>(size); }
  CGPoint left() const { return left_; }
  void setLeft(CGPoint v) { left_ = v; }
  CGPoint right() const { return right_; }
  void setRight(CGPoint v) { right_ = v; }
  // Stored on its own and not derived from the upper lip lists, so setting those does not move it.
  CGPoint upperLipTip() const { return upperLipTip_; }
  void setUpperLipTip(CGPoint v) { upperLipTip_ = v; }
  // The two lips keep separate lists, and no accessor joins them into one outline.
  const QVUPointListRef& upperLipTPoints() const { return upperLipTPoints_; }
  void setUpperLipTPoints(QVUPointListRef v) { upperLipTPoints_ = std::move(v); }
  const QVUPointListRef& upperLipBPoints() const { return upperLipBPoints_; }
  void setUpperLipBPoints(QVUPointListRef v) { upperLipBPoints_ = std::move(v); }
  const QVUPointListRef& lowerLipTPoints() const { return lowerLipTPoints_; }
  void setLowerLipTPoints(QVUPointListRef v) { lowerLipTPoints_ = std::move(v); }
  const QVUPointListRef& lowerLipBPoints() const { return lowerLipBPoints_; }
  void setLowerLipBPoints(QVUPointListRef v) { lowerLipBPoints_ = std::move(v); }
 private:
  CGPoint left_, right_, upperLipTip_;
  // A null list and an empty list are different states here; the accessors pass either through
  // unchanged.
  QVUPointListRef upperLipTPoints_, upperLipBPoints_, lowerLipTPoints_, lowerLipBPoints_;
};

// Points of the face's outline.
class QVUFaceContour : public QVUPointsSet {
 public:
  QVUFaceContour();
  explicit QVUFaceContour(CGSize imageSize);
  // Calling this is enough to declare the class; no contour object has to exist.
  static Class objcClass();
  static std::shared_ptr<QVUFaceContour> init() { return initWithImageSize(CGSizeZero); }
  static std::shared_ptr<QVUFaceContour> initWithImageSize(CGSize size) { return std::make_shared<QVUFaceContour>(size); }
  CGPoint left() const { return left_; }
  void setLeft(CGPoint v) { left_ = v; }
  CGPoint right() const { return right_; }
  void setRight(CGPoint v) { right_ = v; }
  // A point of its own, not looked up in HPoints(), so both have to be set.
  CGPoint chin() const { return chin_; }
  void setChin(CGPoint v) { chin_ = v; }
  const QVUPointListRef& HPoints() const { return HPoints_; }
  void setHPoints(QVUPointListRef v) { HPoints_ = std::move(v); }
 private:
  CGPoint left_, right_, chin_;
  // The one list of this class, held in the same nullable form as those of the other organs.
  QVUPointListRef HPoints_;
};
