// Face points that remember the size of the image their coordinates refer
// to. Subclasses (the organ sets, QVUFaceFeature) declare properties in the
// object runtime and nothing else: copying, archiving, the dictionary form,
// scaling, moving, rotating, re-sizing and flattening walk those properties
// through key-value coding, structures boxed, point lists as arrays of
// boxed points.
//
//   Class QVUEye::objcClass() {
//     static Class cls = declareClass(ClassBuilder<QVUEye>("QVUEye", QVUPointsSet::objcClass())
//                                         .property("left", &QVUEye::left, &QVUEye::setLeft)
//                                         .rawProperty("TPoints", "@\"NSArray\"", pointListGetter(&QVUEye::TPoints),
//                                                      pointListSetter(&QVUEye::setTPoints)));
//     return cls;
//   }
//   NSDictionary d = face->getPropertyDictionary();        // {"imageSize": "{750, 1000}", "faceRect": …}
//   auto back = QVUPointsSet::instanceFromPropertyDictionary<QVUFaceFeature>(d);
//   face->scale(0.5f);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSCopying.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/NSValue+UIGeometry.h"
#include "platform/services/KeyedArchiver.h"

// A list of points; nil is an empty pointer. The runtime sees it as an array
// of boxed points.
using QVUPointList = std::vector<CGPoint>;
using QVUPointListRef = std::shared_ptr<QVUPointList>;

class QVUPointsSet : public NSObject, public NSCopying, public NSCoding {
 public:
  QVUPointsSet();
  explicit QVUPointsSet(CGSize imageSize);
  static Class objcClass();

  static std::shared_ptr<QVUPointsSet> init() { return initWithImageSize(CGSizeZero); }
  static std::shared_ptr<QVUPointsSet> initWithImageSize(CGSize size) { return std::make_shared<QVUPointsSet>(size); }

  CGSize imageSize() const { return imageSize_; }

  // A new set of the class (QVUPointsSet or a subclass) from the dictionary
  // form; nil when "imageSize" is missing, blank or (0, 0), or the class is
  // no points set. Values of the wrong kind are skipped.
  static std::shared_ptr<QVUPointsSet> instanceFromPropertyDictionary(const Class& cls, const NSDictionary& dictionary);
  template <class T>
  static std::shared_ptr<T> instanceFromPropertyDictionary(const NSDictionary& dictionary) {
    return std::dynamic_pointer_cast<T>(instanceFromPropertyDictionary(T::objcClass(), dictionary));
  }
  // "imageSize" and every exported property: structures as texts ("{x, y}",
  // "{w, h}", "{{x, y}, {w, h}}"), numbers, nested sets as dictionaries,
  // point lists as arrays of point texts.
  NSDictionary getPropertyDictionary();

  // Visits the declared properties of the object's class and its
  // superclasses up to (not including) QVUPointsSet, in declaration order,
  // with the property's class name (object properties; "" for a plain
  // object) or its type text (others). A malformed attribute text ends the
  // walk.
  using PropertyVisitor = std::function<void(objc_property_t property, const std::optional<std::string>& className,
                                             const std::optional<std::string>& typeText)>;
  void iterateProperty(const PropertyVisitor& visitor);

  // A set of the same class: structures and numbers, deep copies of nested
  // sets, copies of point lists; anything else stays nil.
  std::shared_ptr<NSObject> copyWithZone(NSZone* zone) const override;

  std::string archiveClassName() const override { return className(); }
  void encodeWithCoder(NSCoder& coder) const override;
  // Fills this set from an archive (the unarchiver does it for every
  // declared class).
  void initWithCoder(const NSCoder& coder);

  // In place. Nested sets apply the same operation in their own terms.
  void scale(float factor);
  void move(CGPoint offset);
  // About the image centre, in coordinates normalised to the image size.
  void rotate(float angle);
  void translateToSize(CGSize size);

  // Every point, in walk order: point properties, nested sets' points, the
  // elements of point lists.
  QVUPointList points();

 protected:
  // Enters a subclass into the runtime and the unarchiver; the subclass's
  // objcClass() hands it the class's declared properties.
  template <class T>
  static Class declareClass(ClassBuilder<T>& builder) {
    Class cls = builder.registerClass();
    registerForArchiving(cls);
    return cls;
  }
  template <class T>
  static Class declareClass(ClassBuilder<T>&& builder) {
    return declareClass(builder);
  }
  // Accessors of a point-list property, for ClassBuilder::rawProperty.
  template <class T>
  static std::function<Value(T&)> pointListGetter(const QVUPointListRef& (T::*getter)() const) {
    return [getter](T& t) { return pointListValue((t.*getter)()); };
  }
  template <class T>
  static std::function<void(T&, const Value&)> pointListSetter(void (T::*setter)(QVUPointListRef)) {
    return [setter](T& t, const Value& v) { (t.*setter)(pointListFromValue(v)); };
  }
  // The list as an array of boxed points (null for nil) and back (nil for
  // anything but an array; elements that are no boxed points read (0, 0)).
  static Value pointListValue(const QVUPointListRef& list);
  static QVUPointListRef pointListFromValue(const Value& value);

  void setImageSize(CGSize size) { imageSize_ = size; }

 private:
  static void registerForArchiving(const Class& cls);
  // Rewrites points, rectangles and point lists, and hands nested sets on.
  void rewrite(const std::function<CGPoint(CGPoint)>& point, const std::function<CGRect(CGRect)>& rect,
               const std::function<void(QVUPointsSet&)>& nested);

  CGSize imageSize_{};
};
