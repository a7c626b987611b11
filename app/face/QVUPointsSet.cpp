/*
 * Carries the operations of a points set without knowing its subclasses. One walk,
 * iterateProperty, hands the declared runtime properties to a visitor, and copying, archiving, the
 * dictionary form, the geometry and the flattening are visitors that read and write values by
 * property name. The geometry shares rewrite, which takes one function for points, one for
 * rectangles and one for nested sets. The walk stops short of this base class, so imageSize_ is
 * not visited and the operations that need it treat it apart. Nested sets get the same operation
 * by recursion, each with its own image size.
 */
#include "app/face/QVUPointsSet.h"

#include <algorithm>
#include <cmath>

#include "app/foundation/NSString+Kalmora.h"

namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Kinds of the walk, by containment.
bool isPointType(const std::string& type) { return contains(type, "CGPoint") && !contains(type, "CGRect"); }
// A rectangle's type text spells out its members, {CGRect={CGPoint=dd}{CGSize=dd}}, and so
// contains CGPoint too; that is why isPointType has to rule CGRect out.
bool isRectType(const std::string& type) { return contains(type, "CGRect"); }

// The empty name the walk gives for a plain object or a block counts as no class, so such
// properties are neither arrays nor sets.
bool isSubclassNamed(const std::string& name, const Class& base) {
  Class cls = name.empty() ? nullptr : objc_getClass(name);
  return cls && class_isSubclassOfClass(cls, base);
}
bool isArrayClass(const std::string& name) { return isSubclassNamed(name, objc_getClass("NSArray")); }
bool isSetClass(const std::string& name) { return isSubclassNamed(name, QVUPointsSet::objcClass()); }

// An array whose first element is a boxed point.
bool isPointList(const Value& v) { return v.isArray() && v.count() > 0 && NSValue_isCGPoint(v.array().front()); }

Value boxed(CGPoint p) { return Value(NSValue_valueWithCGPoint(p)); }
Value boxed(CGRect r) { return Value(NSValue_valueWithCGRect(r)); }
Value boxed(CGSize s) { return Value(NSValue_valueWithCGSize(s)); }

// Calling objcClass() during static initialisation enters the class into the runtime and the
// unarchiver even if nothing has asked for it yet.
const Class kRegistered = QVUPointsSet::objcClass();

}  // namespace

QVUPointsSet::QVUPointsSet() = default;
QVUPointsSet::QVUPointsSet(CGSize imageSize) : imageSize_(imageSize) {}

Class QVUPointsSet::objcClass() {
  // The local static runs the registration once, on the first call; later calls return the same
  // class.
  static Class cls = [] {
    Class c = ClassBuilder<QVUPointsSet>("QVUPointsSet", NSObject_class())
                  .readOnlyProperty("imageSize", &QVUPointsSet::imageSize)
                  .registerClass();
    registerForArchiving(c);
    return c;
  }();
  return cls;
}

void QVUPointsSet::registerForArchiving(const Class& cls) {
  const std::string name = class_getName(cls);
  // The name is captured by value because the factory outlives this call. The class is looked up
  // again when an archive is read, and a null instance is returned unfilled.
  NSKeyedUnarchiver::registerClass(name, [name](const NSCoder& coder) -> std::shared_ptr<NSCoding> {
    auto set = std::dynamic_pointer_cast<QVUPointsSet>(class_createInstance(objc_getClass(name)));
    if (set) set->initWithCoder(coder);
    return set;
  });
}

Value QVUPointsSet::pointListValue(const QVUPointListRef& list) {
  // A missing list and an empty one stay apart: the first becomes a null value, the second an
  // array of no elements.
  if (!list) return Value();
  Value::Array out;
  out.reserve(list->size());
  for (const CGPoint& p : *list) out.push_back(boxed(p));
  return Value(std::move(out));
}

QVUPointListRef QVUPointsSet::pointListFromValue(const Value& value) {
  if (!value.isArray()) return nullptr;
  // A fresh list is built on each call, so a set filled through pointListSetter shares no storage
  // with the array it was given.
  auto list = std::make_shared<QVUPointList>();
  list->reserve(value.count());
  for (const Value& e : value.array()) list->push_back(NSValue_CGPointValue(e));
  return list;
}

// ---------------------------------------------------------------- the walk

void QVUPointsSet::iterateProperty(const PropertyVisitor& visitor) {
  const Class base = objcClass();
  // Starts at the object's own class and climbs, so a subclass's properties come before those of
  // its superclass. Visiting order decides the order of points().
  for (Class cls = object_getClass(this); cls && cls != base; cls = class_getSuperclass(cls)) {
    for (objc_property_t property : class_copyPropertyList(cls)) {
      const std::string attributes = property_getAttributes(property);
      const size_t comma = attributes.find(',');
      const size_t open = attributes.find('<');
      if (attributes.size() < 2 || comma == std::string::npos ||
          (open != std::string::npos && attributes.find('>') == std::string::npos))
        return;
      // Drops the leading T and stops before the first comma: T@"NSArray",&,N has its comma at
      // index 11, which leaves the ten characters @"NSArray".
      const std::string type = attributes.substr(1, comma - 1);
      if (!startsWith(type, "@")) {
        // Exactly one of the two optionals is set on each visit. Visitors rely on it: once they
        // have ruled out a type text they dereference the class name unchecked.
        visitor(property, std::nullopt, type);
        continue;
      }
      // @"Name" or @"Name<Protocol>"; a plain object or a block has no class.
      std::string name;
      if (type.size() > 2 && type[1] == '"') {
        // For @"QVUEye<NSCopying>" this takes QVUEye<NSCopying> from between the quotes, and the
        // next step cuts it to QVUEye. Without a < the find gives npos and the name stays whole.
        name = type.substr(2, type.find('"', 2) - 2);
        name = name.substr(0, name.find('<'));
      }
      visitor(property, name, std::nullopt);
    }
  }
}

// ---------------------------------------------------------------- dictionary form

NSDictionary QVUPointsSet::getPropertyDictionary() {
  NSDictionary out;
  out["imageSize"] = NSStringFromCGSize(imageSize_);
  iterateProperty([&](objc_property_t property, const std::optional<std::string>& cls,
                      const std::optional<std::string>& type) {
    const std::string name = property_getName(property);
    const Value v = NSObject_valueForKey(*this, name);
    // Unset properties are left out, so a reader of the dictionary finds no key instead of an
    // empty value.
    if (v.isNull()) return;
    if (type) {
      if (startsWith(*type, "{CGPoint="))
        out[name] = NSStringFromCGPoint(NSValue_CGPointValue(v));
      else if (startsWith(*type, "{CGRect="))
        out[name] = NSStringFromCGRect(NSValue_CGRectValue(v));
      else if (startsWith(*type, "{CGSize="))
        out[name] = NSStringFromCGSize(NSValue_CGSizeValue(v));
      else if (v.isNumber())
        out[name] = v;
      return;
    }
    if (isSetClass(*cls)) {
      // The nested dictionary has its own "imageSize", which instanceFromPropertyDictionary needs
      // in order to rebuild the nested set.
      if (auto nested = v.objectAs<QVUPointsSet>()) out[name] = nested->getPropertyDictionary();
    } else if (isArrayClass(*cls) && v.isArray() && (v.count() == 0 || NSValue_isCGPoint(v.array().front()))) {
      // An empty list is written too, as an empty array, so reading it back sets an empty list and
      // does not leave the property untouched.
      Value::Array texts;
      for (const Value& e : v.array()) texts.push_back(NSStringFromCGPoint(NSValue_CGPointValue(e)));
      out[name] = std::move(texts);
    }
  });
  return out;
}

std::shared_ptr<QVUPointsSet> QVUPointsSet::instanceFromPropertyDictionary(const Class& cls,
                                                                          const NSDictionary& dictionary) {
  auto sizeIt = dictionary.find("imageSize");
  if (sizeIt == dictionary.end() || !sizeIt->second.isString()) return nullptr;
  const std::string sizeText = NSString_stringByTrim(sizeIt->second.string());
  if (!NSString_isNotBlank(sizeText)) return nullptr;
  const CGSize size = CGSizeFromString(sizeText);
  // CGSizeFromString gives (0, 0) for text it cannot parse, so this also turns away malformed
  // sizes. One side of 0 still passes.
  if (size.width == 0 && size.height == 0) return nullptr;
  if (!cls || !class_isSubclassOfClass(cls, objcClass())) return nullptr;
  auto set = std::dynamic_pointer_cast<QVUPointsSet>(class_createInstance(cls));
  if (!set) return nullptr;
  // Set directly, since the runtime property is read-only and the walk below does not reach it.
  set->imageSize_ = size;

  set->iterateProperty([&](objc_property_t property, const std::optional<std::string>& className,
                           const std::optional<std::string>& type) {
    const std::string name = property_getName(property);
    auto it = dictionary.find(name);
    // A dictionary may hold these points under either key; the property's own name wins when both
    // are there.
    if (it == dictionary.end() && name == "allOrgPoints") it = dictionary.find("allFeaturePoints");
    // A missing key leaves the property as the new instance has it.
    if (it == dictionary.end()) return;
    const Value& v = it->second;
    if (type) {
      const bool structure = startsWith(*type, "{CGPoint=") || startsWith(*type, "{CGRect=") || startsWith(*type, "{CGSize=");
      if (v.isString()) {
        if (startsWith(*type, "{CGPoint="))
          NSObject_setValueForKey(*set, boxed(CGPointFromString(v.string())), name);
        else if (startsWith(*type, "{CGRect="))
          NSObject_setValueForKey(*set, boxed(CGRectFromString(v.string())), name);
        else if (startsWith(*type, "{CGSize="))
          NSObject_setValueForKey(*set, boxed(CGSizeFromString(v.string())), name);
      } else if (v.isNumber() && !structure) {
        // A number for a structure would store nothing sound; it is skipped.
        NSObject_setValueForKey(*set, v, name);
      }
      return;
    }
    if (isSetClass(*className)) {
      if (!v.isDictionary()) return;
      // The nested object is built from the property's declared class, since the dictionary
      // records no class. If that fails, for instance because the nested "imageSize" is missing,
      // only this property is skipped.
      if (auto nested = instanceFromPropertyDictionary(objc_getClass(*className), v.dictionary()))
        NSObject_setValueForKey(*set, Value(nested), name);
    } else if (isArrayClass(*className)) {
      if (!v.isArray()) return;
      Value::Array list;
      list.reserve(v.count());
      // An element that is not text becomes (0, 0) and is not dropped, so the list keeps its
      // length and later points keep their indexes.
      for (const Value& e : v.array()) list.push_back(boxed(e.isString() ? CGPointFromString(e.string()) : CGPoint{}));
      NSObject_setValueForKey(*set, Value(std::move(list)), name);
    }
  });
  return set;
}

// ---------------------------------------------------------------- copy and archive

std::shared_ptr<NSObject> QVUPointsSet::copyWithZone(NSZone*) const {
  // Reading by name goes through the getters, which take the object as it is.
  auto& self = const_cast<QVUPointsSet&>(*this);
  // Uses the runtime class of the object, so copying through a base pointer still gives an
  // instance of the subclass, with the same properties to fill.
  auto copy = std::dynamic_pointer_cast<QVUPointsSet>(class_createInstance(object_getClass(this)));
  if (!copy) return nullptr;
  copy->imageSize_ = imageSize_;
  self.iterateProperty([&](objc_property_t property, const std::optional<std::string>& className,
                           const std::optional<std::string>&) {
    const std::string name = property_getName(property);
    const Value v = NSObject_valueForKey(self, name);
    if (v.isNull()) return;
    if (!className) {
      NSObject_setValueForKey(*copy, v, name);
    } else if (isSetClass(*className)) {
      // The nested set is copied as well; handing over the same object would let a later scale or
      // move of the copy change the original.
      if (auto nested = v.objectAs<QVUPointsSet>()) NSObject_setValueForKey(*copy, Value(nested->copy()), name);
    } else if (isArrayClass(*className) && isPointList(v)) {
      NSObject_setValueForKey(*copy, Value(v.array()), name);  // the boxed points are shared
    }
  });
  return copy;
}

void QVUPointsSet::encodeWithCoder(NSCoder& coder) const {
  auto& self = const_cast<QVUPointsSet&>(*this);
  // Written by hand under the key initWithCoder reads, as the walk leaves it out.
  coder.encodeObject(boxed(imageSize_), "imageSize");
  self.iterateProperty([&](objc_property_t property, const std::optional<std::string>&,
                           const std::optional<std::string>&) {
    const std::string name = property_getName(property);
    const Value v = NSObject_valueForKey(self, name);
    // Unlike the dictionary form, this does not tell kinds apart: a non-null value goes in as it
    // is. The property name is the archive key, so renaming a property cuts it off from existing
    // archives.
    if (!v.isNull()) coder.encodeObject(v, name);
  });
}

void QVUPointsSet::initWithCoder(const NSCoder& coder) {
  imageSize_ = NSValue_CGSizeValue(coder.decodeObjectValueForKey("imageSize"));
  // Walks the properties of the object's own class, so the instance must already be of the
  // archived class; the factory in registerForArchiving sees to that. A null value leaves its
  // property alone.
  iterateProperty([&](objc_property_t property, const std::optional<std::string>&, const std::optional<std::string>&) {
    const std::string name = property_getName(property);
    const Value v = coder.decodeObjectValueForKey(name);
    if (!v.isNull()) NSObject_setValueForKey(*this, v, name);
  });
}

// ---------------------------------------------------------------- geometry

void QVUPointsSet::rewrite(const std::function<CGPoint(CGPoint)>& point, const std::function<CGRect(CGRect)>& rect,
                           const std::function<void(QVUPointsSet&)>& nested) {
  // Each value is read through its getter, passed to the matching function and stored through its
  // setter. imageSize_ is not touched, so a caller that changes the size updates it itself.
  iterateProperty([&](objc_property_t property, const std::optional<std::string>& className,
                      const std::optional<std::string>& type) {
    const std::string name = property_getName(property);
    if (type) {
      // Sizes and plain numbers match neither test and keep their values.
      if (isRectType(*type))
        NSObject_setValueForKey(*this, boxed(rect(NSValue_CGRectValue(NSObject_valueForKey(*this, name)))), name);
      else if (isPointType(*type))
        NSObject_setValueForKey(*this, boxed(point(NSValue_CGPointValue(NSObject_valueForKey(*this, name)))), name);
      return;
    }
    const Value v = NSObject_valueForKey(*this, name);
    if (isSetClass(*className)) {
      // The nested set is changed in place through the shared pointer, so nothing has to be stored
      // back.
      if (auto set = v.objectAs<QVUPointsSet>()) nested(*set);
    } else if (isArrayClass(*className) && isPointList(v)) {
      // A new array with newly boxed points replaces the old one. A copy made earlier may share
      // the old boxes, and its points must not move.
      Value::Array list;
      list.reserve(v.count());
      for (const Value& e : v.array()) list.push_back(NSValue_isCGPoint(e) ? boxed(point(NSValue_CGPointValue(e))) : e);
      NSObject_setValueForKey(*this, Value(std::move(list)), name);
    }
  });
}

void QVUPointsSet::scale(float factor) {
  const double f = factor;
  // With a factor of 0.5 an image size of {750, 1000} becomes {375, 500} and a point (300, 400)
  // becomes (150, 200), so points keep their place relative to the image.
  imageSize_ = {imageSize_.width * f, imageSize_.height * f};
  rewrite([f](CGPoint p) { return CGPoint{p.x * f, p.y * f}; },
          [f](CGRect r) { return CGRectMake(r.origin.x * f, r.origin.y * f, r.size.width * f, r.size.height * f); },
          [factor](QVUPointsSet& s) { s.scale(factor); });
}

void QVUPointsSet::move(CGPoint d) {
  // A rectangle shifts only its origin, and imageSize_ stays, so moved points may lie outside the
  // image.
  rewrite([d](CGPoint p) { return CGPoint{p.x + d.x, p.y + d.y}; },
          [d](CGRect r) { return CGRectMake(r.origin.x + d.x, r.origin.y + d.y, r.size.width, r.size.height); },
          [d](QVUPointsSet& s) { s.move(d); });
}

void QVUPointsSet::rotate(float angle) {
  const double t = angle;
  const double a = std::cos(t), b = std::sin(t), c = -std::sin(t), d = std::cos(t);
  const double W = imageSize_.width, H = imageSize_.height;
  // Coordinates of an image with a side of 0 cannot be normalised: they stay.
  const bool flat = W == 0 || H == 0;
  // Turns a point given relative to the centre. For a quarter turn (u, v) becomes (-v, u): in a
  // 100 × 200 image (100, 100) is (0.5, 0), turns to (0, 0.5) and ends at (50, 200). Because both
  // axes are normalised, distances stretch when the image is not square.
  const auto turn = [=](double u, double v) { return CGPoint{a * u + c * v, b * u + d * v}; };
  rewrite(
      [=](CGPoint p) {
        if (flat) return p;
        const CGPoint q = turn(p.x / W - 0.5, p.y / H - 0.5);
        return CGPoint{(q.x + 0.5) * W, (q.y + 0.5) * H};
      },
      [=](CGRect r) {
        if (flat) return r;
        const double x = r.origin.x / W - 0.5, y = r.origin.y / H - 0.5, w = r.size.width / W, h = r.size.height / H;
        // A turned rectangle is no longer upright, so the result is the upright box around its
        // four corners. At 45 degrees a 100 × 100 rectangle filling a 100 × 100 image grows to
        // about 141 × 141, and turning back does not shrink it again.
        const CGPoint corners[4] = {turn(x, y), turn(x + w, y), turn(x, y + h), turn(x + w, y + h)};
        double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
        for (const CGPoint& q : corners) {
          x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
          y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        return CGRectMake((x0 + 0.5) * W, (y0 + 0.5) * H, (x1 - x0) * W, (y1 - y0) * H);
      },
      [angle](QVUPointsSet& s) { s.rotate(angle); });
}

void QVUPointsSet::translateToSize(CGSize size) {
  // The ratios are rounded to 32-bit floats; a side of 0 keeps its coordinates.
  const double sx = imageSize_.width == 0 ? 1.0 : static_cast<double>(static_cast<float>(size.width / imageSize_.width));
  const double sy =
      imageSize_.height == 0 ? 1.0 : static_cast<double>(static_cast<float>(size.height / imageSize_.height));
  // Must follow the ratios above, which divide by the old size. Nested sets get the target size
  // and not the ratios, because each works them out from its own old size.
  imageSize_ = size;
  rewrite([=](CGPoint p) { return CGPoint{p.x * sx, p.y * sy}; },
          [=](CGRect r) { return CGRectMake(r.origin.x * sx, r.origin.y * sy, r.size.width * sx, r.size.height * sy); },
          [size](QVUPointsSet& s) { s.translateToSize(size); });
}

// ---------------------------------------------------------------- flattening

QVUPointList QVUPointsSet::points() {
  QVUPointList out;
  iterateProperty([&](objc_property_t property, const std::optional<std::string>& className,
                      const std::optional<std::string>& type) {
    const std::string name = property_getName(property);
    if (type) {
      // Rectangles, sizes and numbers have a type text as well but add no points.
      if (isPointType(*type)) out.push_back(NSValue_CGPointValue(NSObject_valueForKey(*this, name)));
      return;
    }
    const Value v = NSObject_valueForKey(*this, name);
    if (isSetClass(*className)) {
      if (auto set = v.objectAs<QVUPointsSet>()) {
        // The nested points go in as one run at the position of their property, which keeps the
        // result in walk order.
        const QVUPointList inner = set->points();
        out.insert(out.end(), inner.begin(), inner.end());
      }
    } else if (isArrayClass(*className) && isPointList(v)) {
      for (const Value& e : v.array()) out.push_back(NSValue_CGPointValue(e));
    }
  });
  return out;
}
