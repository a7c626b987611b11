#pragma once
// Keyed archiving: objects write their fields under keys into a coder and are
// rebuilt from one. The archive is JSON text; objects are nested dictionaries
// carrying their class name under "$class".
//
//   NSData d = NSKeyedArchiver::archivedDataWithRootObject(*spec);
//   auto back = std::dynamic_pointer_cast<VantorProduct>(NSKeyedUnarchiver::unarchiveObjectWithData(d));
//
// A class is rebuilt only when registered with NSKeyedUnarchiver::registerClass.
// Objects that hold each other are archived with the loop cut: where an
// object would hold one it is inside of, nil is written.
// Objects held in a Value (an archivable object, a boxed NSValue) are
// archived too, inside arrays and dictionaries as well:
//
//   coder.encodeObject(Value(NSValue_valueWithCGPoint(p)), "origin");
//   CGPoint back = NSValue_CGPointValue(coder.decodeObjectValueForKey("origin"));

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class NSCoder;

class NSCoding {
 public:
  virtual ~NSCoding() = default;
  virtual std::string archiveClassName() const = 0;
  virtual void encodeWithCoder(NSCoder& coder) const = 0;
};

class NSCoder {
 public:
  NSCoder() = default;
  explicit NSCoder(Value::Dictionary entries) : entries_(std::move(entries)) {}

  // Text, numbers, arrays and dictionaries of them, and the objects they hold:
  // archivable objects and boxed values are archived, any other object is
  // written as nil.
  void encodeObject(const Value& value, const std::string& key);
  void encodeObject(const std::shared_ptr<const NSCoding>& object, const std::string& key);
  void encodeObjects(const std::vector<std::shared_ptr<const NSCoding>>& objects, const std::string& key);
  void encodeInt64(int64_t value, const std::string& key) { entries_[key] = Value(value); }

  bool containsValueForKey(const std::string& key) const { return entries_.count(key) > 0; }
  // nullptr when the key is absent.
  const Value* decodeValueForKey(const std::string& key) const;
  std::shared_ptr<NSCoding> decodeObjectForKey(const std::string& key) const;
  // What encodeObject(Value) wrote, its archived objects rebuilt (an object
  // that cannot be, or is no NSObject, becomes nil). Null when absent.
  Value decodeObjectValueForKey(const std::string& key) const;
  // The objects of an archived array that could be rebuilt, in order.
  std::vector<std::shared_ptr<NSCoding>> decodeObjectsForKey(const std::string& key) const;
  // 0 when absent.
  int64_t decodeInt64ForKey(const std::string& key) const;

  const Value::Dictionary& entries() const { return entries_; }

 private:
  Value::Dictionary entries_;
};

class NSKeyedArchiver {
 public:
  static Value archivedValue(const NSCoding& object);
  static NSData archivedDataWithRootObject(const NSCoding& object);
};

class NSKeyedUnarchiver {
 public:
  using Factory = std::function<std::shared_ptr<NSCoding>(const NSCoder&)>;
  static void registerClass(const std::string& className, Factory factory);
  // nullptr for an unknown class or a value that is no archived object.
  static std::shared_ptr<NSCoding> objectWithArchivedValue(const Value& value);
  // nullptr for data that is no archive.
  static std::shared_ptr<NSCoding> unarchiveObjectWithData(const NSData& data);
};
