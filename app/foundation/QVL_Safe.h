// Type-checked dictionary and user-defaults accessors.
//
//   const Value* name = NSDictionary_c_safeObjectForKey(dict, "name", QVLClass::NSString);  // nullptr unless text
//   NSMutableDictionary_c_safeSetObject(dict, std::nullopt, "name");   // keeps the old entry
//
// A missing key is misuse: it goes to QVL_safeReport and the accessor answers
// nil or stores nothing.
#pragma once

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// The platform classes a value can be an instance of; NSObject takes any.
enum class QVLClass { NSObject, NSString, NSNumber, NSArray, NSDictionary, NSData, NSDate, NSNull };
bool QVLClass_isKindOf(const Value& value, QVLClass cls);

// The shared misuse hook. Reports have no visible effect.
void QVL_safeReport(bool condition, const char* file, const char* method, int line, const char* format = nullptr, ...);

const Value* NSDictionary_c_safeObjectForKey(const NSDictionary& dictionary, const std::optional<std::string>& key,
                                             QVLClass classType);
void NSMutableDictionary_c_safeSetObject(NSDictionary& dictionary, std::optional<Value> object,
                                         const std::optional<std::string>& key);
std::optional<Value> NSUserDefaults_c_safeObjectForKey(const NSUserDefaults& defaults,
                                                       const std::optional<std::string>& key, QVLClass classType);
void NSUserDefaults_c_safeSetObject(NSUserDefaults& defaults, std::optional<Value> object,
                                    const std::optional<std::string>& key);
