#include "platform/services/KeyedArchiver.h"

#include <map>
#include <mutex>

namespace {

constexpr const char* kClassKey = "$class";

struct ArchiveRegistry {
  std::mutex mutex;
  std::map<std::string, NSKeyedUnarchiver::Factory> factories;
};
ArchiveRegistry& archiveRegistry() {
  static ArchiveRegistry r;
  return r;
}

}  // namespace

void NSCoder::encodeObject(const std::shared_ptr<const NSCoding>& object, const std::string& key) {
  entries_[key] = object ? NSKeyedArchiver::archivedValue(*object) : Value();
}

void NSCoder::encodeObjects(const std::vector<std::shared_ptr<const NSCoding>>& objects, const std::string& key) {
  Value::Array list;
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

int64_t NSCoder::decodeInt64ForKey(const std::string& key) const {
  auto v = decodeValueForKey(key);
  return v ? v->integerValue() : 0;
}

Value NSKeyedArchiver::archivedValue(const NSCoding& object) {
  NSCoder coder;
  object.encodeWithCoder(coder);
  Value::Dictionary d = coder.entries();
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
