// A value kept in the standard user defaults under a fixed key.
//
//   VXDefault<long> launches("launches", 0);
//   launches.setWrappedValue(launches.wrappedValue() + 1);
//
// A stored value of another type reads as the default.
#pragma once

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <type_traits>

// Each read asks the user defaults again, so two objects with the same key see each other's
// writes. A type that as() does not list would read as the default every time.
template <class T>
class VXDefault {
 public:
  VXDefault(std::string key, T defaultValue) : key_(std::move(key)), defaultValue_(std::move(defaultValue)) {}

  const std::string& key() const { return key_; }
  const T& defaultValue() const { return defaultValue_; }

  T wrappedValue() const {
    auto v = NSUserDefaults::standardUserDefaults()->objectForKey(key_);
    // The default is returned but not stored, so the key stays absent until setWrappedValue is
    // called.
    if (!v) return defaultValue_;
    if (auto typed = as(*v)) return *typed;
    return defaultValue_;
  }
  void setWrappedValue(T value) { NSUserDefaults::standardUserDefaults()->setObject(Value(std::move(value)), key_); }

 private:
  static std::optional<T> as(const Value& v) {
    // bool is an integral type in C++, so it must be tested before the integral branch; otherwise
    // a stored integer would pass for a bool.
    if constexpr (std::is_same_v<T, bool>) {
      if (v.isBool()) return v.boolValue();
    } else if constexpr (std::is_integral_v<T>) {
      // The leniency goes one way: a stored bool is accepted for an integer T, but a stored 1
      // reads as the default for bool.
      if (v.isInteger() || v.isBool()) return T(v.integerValue());
    } else if constexpr (std::is_floating_point_v<T>) {
      if (v.isNumber()) return T(v.doubleValue());
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (v.isString()) return v.string();
    } else if constexpr (std::is_same_v<T, NSData>) {
      if (v.isData()) return v.data();
    } else if constexpr (std::is_same_v<T, NSDate>) {
      if (v.isDate()) return v.date();
    } else if constexpr (std::is_same_v<T, NSArray>) {
      if (v.isArray()) return v.array();
    } else if constexpr (std::is_same_v<T, NSDictionary>) {
      if (v.isDictionary()) return v.dictionary();
    } else if constexpr (std::is_same_v<T, Value>) {
      return v;
    }
    return std::nullopt;
  }

  std::string key_;
  T defaultValue_;
};
