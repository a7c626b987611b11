// The skin kit's model base and its property introspection. A ZObject is
// filled from a dictionary by key-value coding over the properties its class
// declares in the object runtime, written back with toDictionary, and
// archived with keyed archiving.
//
//   class Shade : public ZObject {
//    public:
//     static Class objcClass();   // ClassBuilder<Shade>("Shade", ZObject::objcClass()).property(...)
//   };
//   auto s = ZObject::objectFromDictionary<Shade>(Value::Dictionary{{"id", 7}, {"tone", "dark"}});
//   s->objectId();                // "7"
//
// A subclass may answer other dictionary keys (map) and convert values
// (handleParseFor); for a property holding a list of model objects it
// declares the class method "<property>_class" answering the element class.
#pragma once

#include "platform/foundation/ObjCRuntime.h"
#include "platform/services/KeyedArchiver.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZObject : public NSObject, public NSCoding {
 public:
  static Class objcClass();

  // A new object of the class made with initWithDictionary; nullptr when the
  // class is no ZObject class.
  static std::shared_ptr<ZObject> objectFromDictionary(const Class& cls, const Value& dictionary);
  template <class T>
  static std::shared_ptr<T> objectFromDictionary(const Value& dictionary) {
    return std::dynamic_pointer_cast<T>(objectFromDictionary(T::objcClass(), dictionary));
  }

  const std::optional<std::string>& objectId() const { return objectId_; }
  void setObjectId(std::optional<std::string> id) { objectId_ = std::move(id); }

  // Fills the mapped properties and objectId ("id") from the dictionary.
  virtual void initWithDictionary(const Value& dictionary);
  // The value to store for the property, or nothing to store the value as it is.
  virtual std::optional<Value> handleParseFor(const Value& value, const std::string& key);
  virtual Value::Dictionary toDictionary();
  // Property name → dictionary key; every mapped property to itself.
  virtual std::map<std::string, std::string> map();

  // Keyed archiving: "objectId" and every mapped property under its name.
  std::string archiveClassName() const override { return className(); }
  void encodeWithCoder(NSCoder& coder) const override;
  virtual void initWithCoder(const NSCoder& coder);

  // Equal objectId texts; NO for nil or an object without one.
  bool isEqual(const std::shared_ptr<NSObject>& other) const;
  std::string description();

  // The mapped property names of the receiver's class.
  std::vector<std::string> propertyNames() const;
  // Lets the unarchiver rebuild objects of the class (done for the kit's own classes).
  static void registerForArchiving(const Class& cls);

 private:
  std::optional<std::string> objectId_;
};

// Property introspection over the object runtime, cached per class.
class ZRuntimeUtility {
 public:
  // Declared by the class, then by its superclasses, up to but not including ZObject.
  static std::vector<std::string> propertyNames(const Class& cls);
  // The second item of the attribute text contains "R".
  static bool isPropertyReadOnly(const Class& cls, const std::string& propertyName);
  // The class named in the property's type (@"Name"); nullptr for other types
  // or when no class declares the property.
  static Class propertyClassForPropertyName(const std::string& propertyName, const Class& cls);
};
