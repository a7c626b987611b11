/*
 * Turns objects into nested dictionaries that can be written as JSON, and back. Archiving runs
 * through archivedValue, which hands the object a fresh coder; objects it encodes in turn come
 * back to archivedValue, so the nesting follows the recursion. Reading goes the other way:
 * objectWithArchivedValue finds a factory by class name and gives it a coder holding the stored
 * entries, and nested objects are rebuilt when they are decoded from that coder. Both directions
 * share the class key, and a class must be registered before its archives are read.
 */
#include "platform/services/KeyedArchiver.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSValue.h"

namespace {

constexpr const char* kClassKey = "$class";
constexpr const char* kValueClass = "NSValue";

struct ArchiveRegistry {
  std::mutex mutex;
  std::map<std::string, NSKeyedUnarchiver::Factory> factories;
};
// Built on first use, so classes can be registered from static initialisers in any order.
ArchiveRegistry& archiveRegistry() {
  static ArchiveRegistry r;
  return r;
}

// The archive form of a value: held objects become archived objects.
Value archivable(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Object: {
      // A boxed value carries raw bytes, which JSON text cannot hold, hence base64 beside the type
      // string needed to box them again.
      if (auto boxed = v.objectAs<NSValue>())
        return Value(Value::Dictionary{{kClassKey, kValueClass},
                                       {"NS.objCType", boxed->objCType()},
                                       {"NS.bytes", NSData_base64EncodedString(boxed->bytes())}});
      if (auto* coding = dynamic_cast<const NSCoding*>(v.object().get())) return NSKeyedArchiver::archivedValue(*coding);
      return Value();
    }
    case Value::Kind::Array: {
      Value::Array out;
      for (const auto& e : v.array()) out.push_back(archivable(e));
      return Value(std::move(out));
    }
    case Value::Kind::Dictionary: {
      Value::Dictionary out;
      for (const auto& [k, e] : v.dictionary()) out[k] = archivable(e);
      return Value(std::move(out));
    }
    default: return v;
  }
}

// The inverse of archivable. An element that cannot be rebuilt stays in its array as nil, so the
// indexes of the others hold.
Value rebuilt(const Value& v) {
  if (v.isArray()) {
    Value::Array out;
    for (const auto& e : v.array()) out.push_back(rebuilt(e));
    return Value(std::move(out));
  }
  if (!v.isDictionary()) return v;
  const Value* cls = v.objectForKey(kClassKey);
  if (!cls) {
    Value::Dictionary out;
    for (const auto& [k, e] : v.dictionary()) out[k] = rebuilt(e);
    return Value(std::move(out));
  }
  // Boxed values are rebuilt here, not through a registered factory; a missing or mistyped field
  // gives nil.
  if (cls->isString() && cls->string() == kValueClass) {
    const Value* type = v.objectForKey("NS.objCType");
    const Value* bytes = v.objectForKey("NS.bytes");
    if (!type || !type->isString() || !bytes || !bytes->isString()) return Value();
    auto data = NSData_initWithBase64EncodedString(bytes->string());
    return data ? Value(NSValue::valueWithData(*data, type->string())) : Value();
  }
  return Value(std::dynamic_pointer_cast<NSObject>(NSKeyedUnarchiver::objectWithArchivedValue(v)));
}

}  // namespace

void NSCoder::encodeObject(const Value& value, const std::string& key) { entries_[key] = archivable(value); }

void NSCoder::encodeObject(const std::shared_ptr<const NSCoding>& object, const std::string& key) {
  entries_[key] = object ? NSKeyedArchiver::archivedValue(*object) : Value();
}

void NSCoder::encodeObjects(const std::vector<std::shared_ptr<const NSCoding>>& objects, const std::string& key) {
  Value::Array list;
  // A null pointer keeps its slot as nil, but decodeObjectsForKey skips it: A, null, B is stored
  // as three entries and read back as two objects.
  for (auto& o : objects) list.push_back(o ? NSKeyedArchiver::archivedValue(*o) : Value());
  entries_[key] = Value(std::move(list));
}

const Value* NSCoder::decodeValueForKey(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::shared_ptr<NSCoding> NSCoder::decodeObjectForKey(const std::string& key) const {
  auto v = decodeValueForKey(key);
  return v ? NSKeyedUnarchiver::objectWithArchivedValue(*v) : nullptr;
}

std::vector<std::shared_ptr<NSCoding>> NSCoder::decodeObjectsForKey(const std::string& key) const {
  std::vector<std::shared_ptr<NSCoding>> out;
  auto v = decodeValueForKey(key);
  if (!v || !v->isArray()) return out;
  for (auto& e : v->array())
    if (auto o = NSKeyedUnarchiver::objectWithArchivedValue(e)) out.push_back(o);
  return out;
}

Value NSCoder::decodeObjectValueForKey(const std::string& key) const {
  auto v = decodeValueForKey(key);
  return v ? rebuilt(*v) : Value();
}

int64_t NSCoder::decodeInt64ForKey(const std::string& key) const {
  auto v = decodeValueForKey(key);
  return v ? v->integerValue() : 0;
}

Value NSKeyedArchiver::archivedValue(const NSCoding& object) {
  // The objects being archived on this thread, outermost first. One that
  // holds an object it is inside of (itself, or through others) would
  // recurse without end: the loop is cut there, written as nil.
  thread_local std::vector<const NSCoding*> inside;
  // Compared by address, and only with objects still being encoded: one held twice side by side is
  // written twice and comes back as two objects.
  if (std::find(inside.begin(), inside.end(), &object) != inside.end()) return Value();
  inside.push_back(&object);
  // Pops on every way out, also when encodeWithCoder throws; a stale entry would turn later
  // archives of that object into nil.
  struct Leave {
    ~Leave() { inside.pop_back(); }
  } leave;
  NSCoder coder;
  object.encodeWithCoder(coder);
  Value::Dictionary d = coder.entries();
  // Set after the fields, so the class name wins over a field encoded under the same key.
  d[kClassKey] = Value(object.archiveClassName());
  return Value(std::move(d));
}

NSData NSKeyedArchiver::archivedDataWithRootObject(const NSCoding& object) {
  return NSJSONSerialization::dataWithJSONObject(archivedValue(object)).value_or(NSData());
}

void NSKeyedUnarchiver::registerClass(const std::string& className, Factory factory) {
  auto& r = archiveRegistry();
  std::lock_guard lock(r.mutex);
  r.factories[className] = std::move(factory);
}

std::shared_ptr<NSCoding> NSKeyedUnarchiver::objectWithArchivedValue(const Value& value) {
  auto cls = value.objectForKey(kClassKey);
  if (!cls || !cls->isString()) return nullptr;
  Factory factory;
  {
    auto& r = archiveRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.factories.find(cls->string());
    if (it == r.factories.end()) return nullptr;
    // Copied so that the factory runs after the lock is released: it may decode nested objects,
    // which lock this non-recursive mutex again.
    factory = it->second;
  }
  Value::Dictionary entries = value.dictionary();
  entries.erase(kClassKey);
  return factory(NSCoder(std::move(entries)));
}

std::shared_ptr<NSCoding> NSKeyedUnarchiver::unarchiveObjectWithData(const NSData& data) {
  auto v = NSJSONSerialization::JSONObjectWithData(data);
  return v ? objectWithArchivedValue(*v) : nullptr;
}
