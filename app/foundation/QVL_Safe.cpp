/*
 * Reads and writes dictionary and user-defaults entries with a check on key and type. Each
 * accessor first handles a missing key by reporting it and returning by itself, since
 * QVL_safeReport comes back normally. The readers then pass what they find through
 * QVLClass_isKindOf, so an absent entry and one of the wrong type look the same to the caller.
 */
#include "app/foundation/QVL_Safe.h"

#include <cstdarg>

// A stored null object matches NSObject and NSNull only, so asking for a text never yields it.
bool QVLClass_isKindOf(const Value& value, QVLClass cls) {
  switch (cls) {
    case QVLClass::NSObject: return true;
    case QVLClass::NSString: return value.isString();
    case QVLClass::NSNumber: return value.isNumber();
    case QVLClass::NSArray: return value.isArray();
    case QVLClass::NSDictionary: return value.isDictionary();
    case QVLClass::NSData: return value.isData();
    case QVLClass::NSDate: return value.isDate();
    case QVLClass::NSNull: return value.isNull();
  }
  return false;
}

void QVL_safeReport(bool condition, const char* file, const char* method, int line, const char* format, ...) {
  // Nothing reads these reports; the accessors carry on as documented.
  (void)condition, (void)file, (void)method, (void)line, (void)format;
}

const Value* NSDictionary_c_safeObjectForKey(const NSDictionary& dictionary, const std::optional<std::string>& key,
                                             QVLClass classType) {
  if (!key) {
    QVL_safeReport(false, __FILE__, "-[NSDictionary(QVL_Safe) c_safeObjectForKey:classType:]", 20);
    return nullptr;
  }
  auto it = dictionary.find(*key);
  if (it == dictionary.end() || !QVLClass_isKindOf(it->second, classType)) return nullptr;
  // Points into the dictionary itself: the caller must not keep it once the entry is removed or
  // the dictionary is gone.
  return &it->second;
}

void NSMutableDictionary_c_safeSetObject(NSDictionary& dictionary, std::optional<Value> object,
                                         const std::optional<std::string>& key) {
  if (!key) {
    QVL_safeReport(false, __FILE__, "-[NSMutableDictionary(QVL_Safe) c_safeSetObject:forKey:]", 34);
    return;
  }
  // No object means no change, not removal. A Value holding the null object is an object and does
  // replace the entry.
  if (object) dictionary[*key] = std::move(*object);
}

std::optional<Value> NSUserDefaults_c_safeObjectForKey(const NSUserDefaults& defaults,
                                                       const std::optional<std::string>& key, QVLClass classType) {
  if (!key) {
    QVL_safeReport(false, __FILE__, "-[NSUserDefaults(QVL_Safe) c_safeObjectForKey:classType:]", 55);
    return std::nullopt;
  }
  auto v = defaults.objectForKey(*key);
  if (!v || !QVLClass_isKindOf(*v, classType)) return std::nullopt;
  // Unlike the dictionary reader, this answers a value the caller owns.
  return v;
}

void NSUserDefaults_c_safeSetObject(NSUserDefaults& defaults, std::optional<Value> object,
                                    const std::optional<std::string>& key) {
  if (!key) {
    QVL_safeReport(false, __FILE__, "-[NSUserDefaults(QVL_Safe) c_safeSetObject:forKey:]", 67);
    return;
  }
  if (object) defaults.setObject(std::move(*object), *key);
}
