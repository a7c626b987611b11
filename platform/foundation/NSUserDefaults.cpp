#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/FolderLock.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/ProcessInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>

namespace {

// JSON has no data or date; the file holds them as {"$data": hex} and
// {"$date": seconds}. These find such a form, or give null.
const std::string* dataForm(const Value& v) {
  if (!v.isDictionary() || v.count() != 1) return nullptr;
  const Value* hex = v.objectForKey("$data");
  return hex && hex->isString() ? &hex->string() : nullptr;
}

const Value* dateForm(const Value& v) {
  if (!v.isDictionary() || v.count() != 1) return nullptr;
  const Value* t = v.objectForKey("$date");
  return t && t->isNumber() ? t : nullptr;
}

// Whether the file can hold the value: no objects, and no number JSON has
// no text for (NaN, infinity), which would make every later write fail.
bool storable(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Object: return false;
    case Value::Kind::Double: return std::isfinite(v.doubleValue());
    case Value::Kind::Date: return std::isfinite(v.date().timeIntervalSince1970());
    default: break;
  }
  // A dictionary in the file's own form would read back as data or a date
  // (or, not being hex, make the whole file unreadable).
  if (dataForm(v) || dateForm(v)) return false;
  for (const auto& e : v.array())
    if (!storable(e)) return false;
  for (const auto& [k, e] : v.dictionary())
    if (!storable(e)) return false;
  return true;
}

Value encode(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Data: return Value::Dictionary{{"$data", NSData_hexString(v.data())}};
    case Value::Kind::Date: return Value::Dictionary{{"$date", v.date().timeIntervalSince1970()}};
    case Value::Kind::Array: {
      Value::Array a;
      for (const auto& e : v.array()) a.push_back(encode(e));
      return a;
    }
    case Value::Kind::Dictionary: {
      Value::Dictionary d;
      for (const auto& [k, e] : v.dictionary()) d.emplace(k, encode(e));
      return d;
    }
    default: return v;
  }
}

Value decode(const Value& v) {
  if (v.isArray()) {
    Value::Array a;
    for (const auto& e : v.array()) a.push_back(decode(e));
    return a;
  }
  if (!v.isDictionary()) return v;
  if (const std::string* h = dataForm(v)) {
    NSData d;
    for (size_t i = 0; i + 1 < h->size(); i += 2) d.push_back(uint8_t(std::stoi(h->substr(i, 2), nullptr, 16)));
    return d;
  }
  if (const Value* t = dateForm(v)) return NSDate::dateWithTimeIntervalSince1970(t->doubleValue());
  Value::Dictionary d;
  for (const auto& [k, e] : v.dictionary()) d.emplace(k, decode(e));
  return d;
}

bool validHex(const std::string& h) {
  if (h.size() % 2) return false;
  for (char c : h)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool hexValid(const Value& v) {
  if (v.isArray()) {
    for (const auto& e : v.array())
      if (!hexValid(e)) return false;
  } else if (v.isDictionary()) {
    if (const std::string* h = dataForm(v); h && !validHex(*h)) return false;
    for (const auto& [k, e] : v.dictionary())
      if (!hexValid(e)) return false;
  }
  return true;
}

// The stored values, or nothing when the file is missing or broken.
std::optional<Value> readValues(const std::string& path) {
  auto text = NSString_stringWithContentsOfFile(path);
  if (!text) return std::nullopt;
  auto v = NSJSONSerialization::JSONObjectWithString(*text);
  if (v && v->isDictionary() && hexValid(*v)) return decode(*v);
  return std::nullopt;
}


}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
  return ProcessInstance<NSUserDefaults>::shared().get([] {
    std::string id = NSBundle::mainBundle()->bundleIdentifier();
    if (id.empty()) id = "org.kalmora.Kalmora";
    std::string lib = NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true)[0];
    return std::make_shared<NSUserDefaults>(lib + "/Preferences/" + id + ".json");
  });
}

void NSUserDefaults::resetForTests() {
  ProcessInstance<NSUserDefaults>::shared().reset();
}

NSUserDefaults::NSUserDefaults(std::string filePath) : path_(std::move(filePath)) {
  load();
  // What a write killed part way left beside the file is never read: it goes.
  NSData_removeStaleTemporaryFiles(NSString_stringByDeletingLastPathComponent(path_),
                                   NSString_lastPathComponent(path_));
}

void NSUserDefaults::load() {
  // A broken file reads as empty; it is replaced at the next write.
  if (auto v = readValues(path_)) values_ = std::move(*v);
}

bool NSUserDefaults::saveLocked(const std::string* removedKey, bool removedHere) {
  auto fm = NSFileManager::defaultManager();
  fm->createDirectoryAtPath(NSString_stringByDeletingLastPathComponent(path_), true);
  // Held across the read and the write: a second copy of the app on the same
  // home writes the same file. The folder is locked, as the file itself is
  // replaced at each write.
  FolderLock lock(NSString_stringByDeletingLastPathComponent(path_));
  // The changes of this process go onto what the file holds now, so what
  // another process wrote since this one read the file stays. A missing or
  // broken file leaves what this process holds.
  const auto stored = readValues(path_);
  if (stored) {
    values_ = *stored;
    for (const auto& [key, value] : unsaved_) {
      if (value) values_.setObject(*value, key);
      else values_.removeObjectForKey(key);
    }
  }
  // A removal that changes nothing writes nothing.
  if (removedKey && stored && values_ == *stored) {
    unsaved_.clear();
    return true;
  }
  if (removedKey && !stored && !removedHere) {
    unsaved_.erase(*removedKey);
    return true;
  }
  auto text = NSJSONSerialization::stringWithJSONObject(encode(values_), NSJSONWritingPrettyPrinted);
  const bool written = text && NSString_writeToFile(*text, path_, true);
  if (written) unsaved_.clear();
  return written;
}

std::optional<Value> NSUserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_);
  if (const Value* v = values_.objectForKey(key)) return *v;
  if (const Value* v = registered_.objectForKey(key)) return *v;
  return std::nullopt;
}

void NSUserDefaults::setObject(Value value, const std::string& key) {
  if (!storable(value)) return;
  std::lock_guard<std::mutex> lock(m_);
  unsaved_[key] = value;
  values_.setObject(std::move(value), key);
  saveLocked(nullptr, false);
}

void NSUserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_);
  // Another process may have stored the key since this one read the file.
  unsaved_[key] = std::nullopt;
  const bool had = values_.objectForKey(key) != nullptr;
  values_.removeObjectForKey(key);
  saveLocked(&key, had);
}

void NSUserDefaults::registerDefaults(const Value::Dictionary& defaults) {
  std::lock_guard<std::mutex> lock(m_);
  for (const auto& [k, v] : defaults) registered_.setObject(v, k);
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v || !(v->isString() || v->isNumber())) return std::nullopt;
  return v->stringValue();
}

long NSUserDefaults::integerForKey(const std::string& key) const {
  auto v = objectForKey(key);
  return v && (v->isNumber() || v->isString()) ? long(v->integerValue()) : 0;
}

double NSUserDefaults::doubleForKey(const std::string& key) const {
  auto v = objectForKey(key);
  return v && (v->isNumber() || v->isString()) ? v->doubleValue() : 0.0;
}

bool NSUserDefaults::boolForKey(const std::string& key) const {
  auto v = objectForKey(key);
  return v && (v->isNumber() || v->isString()) && v->boolValue();
}

std::optional<NSData> NSUserDefaults::dataForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v || !v->isData()) return std::nullopt;
  return v->data();
}

Value NSUserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(m_);
  Value out = registered_;
  for (const auto& [k, v] : values_.dictionary()) out.setObject(v, k);
  return out;
}

bool NSUserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(m_);
  return saveLocked(nullptr, false);
}
