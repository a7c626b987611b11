// The dynamic value: what NSNumber, NSNull, NSString, NSData, NSDate, NSArray
// and NSDictionary are when their content is free-form (JSON, user defaults,
// Info dictionary, notification user info).
//
//   Value v = Value::Dictionary{{"name", "一寸"}, {"width_px", 295}};
//   v["list"] = Value::Array{1, 2.5, true, Value()};   // Value() is NSNull
//   if (const Value* w = v.objectForKey("width_px")) w->integerValue();
//   std::optional<Value> p = NSJSONSerialization::JSONObjectWithData(bytes);
//   std::optional<std::string> s = NSJSONSerialization::stringWithJSONObject(v, NSJSONWritingPrettyPrinted);
//
// A missing key is nil: objectForKey answers nullptr. The number accessors
// convert the way NSNumber/NSString do (intValue of "12abc" is 12, of a
// dictionary 0). Dictionaries keep their keys sorted.
//
// A value may also hold an object (Kind::Object, compared by identity), as
// the platform's collections do; such values are no JSON. An empty object
// pointer gives the null value.
//   Value c = UIColor::redColor();
//   if (auto color = c.objectAs<UIColor>()) ...
#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSObject.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

class Value {
 public:
  using Array = std::vector<Value>;
  using Dictionary = std::map<std::string, Value, std::less<>>;
  struct Null {
    bool operator==(const Null&) const = default;
  };
  // A point in time; not valid in JSON.
  using Date = NSDate;
  enum class Kind { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(Null) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t(i)) {}
  Value(long i) : v_(int64_t(i)) {}
  Value(long long i) : v_(int64_t(i)) {}
  Value(unsigned i) : v_(int64_t(i)) {}
  Value(unsigned long i) : v_(int64_t(i)) {}
  Value(unsigned long long i) : v_(int64_t(i)) {}
  Value(double d) : v_(d) {}
  Value(float d) : v_(double(d)) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(NSData d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}
  template <class T, std::enable_if_t<std::is_base_of_v<NSObject, T>, int> = 0>
  Value(std::shared_ptr<T> object) {
    if (object) v_ = std::shared_ptr<NSObject>(std::move(object));
  }

  Kind kind() const { return Kind(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isDouble() const { return kind() == Kind::Double; }
  bool isNumber() const { return isBool() || isInteger() || isDouble(); }
  bool isString() const { return kind() == Kind::String; }
  bool isData() const { return kind() == Kind::Data; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDictionary() const { return kind() == Kind::Dictionary; }
  bool isObject() const { return kind() == Kind::Object; }

  // NSNumber / NSString style conversions; 0 / false / "" when not convertible.
  bool boolValue() const;
  int intValue() const;
  int64_t integerValue() const;
  double doubleValue() const;
  float floatValue() const { return float(doubleValue()); }
  // Text of a string; decimal text of a number (true → "1"); "" otherwise.
  std::string stringValue() const;

  // Typed access; empty references when the kind differs.
  const std::string& string() const;
  const NSData& data() const;
  const Array& array() const;
  const Dictionary& dictionary() const;
  Date date() const;
  // The object held; nullptr for other kinds.
  const std::shared_ptr<NSObject>& object() const;
  template <class T>
  std::shared_ptr<T> objectAs() const {
    return std::dynamic_pointer_cast<T>(object());
  }
  // Mutable access; turns a Null into an empty collection of that kind.
  Array& mutableArray();
  Dictionary& mutableDictionary();

  // Dictionary access. objectForKey answers nullptr for a missing key or a non-dictionary.
  const Value* objectForKey(std::string_view key) const;
  Value* objectForKey(std::string_view key);
  void setObject(Value v, std::string key) { mutableDictionary()[std::move(key)] = std::move(v); }
  void removeObjectForKey(std::string_view key);
  Value& operator[](std::string_view key);
  // Array access; nullptr out of range.
  const Value* objectAtIndex(size_t i) const;
  void addObject(Value v) { mutableArray().push_back(std::move(v)); }
  // Element count of an array, dictionary, string (bytes) or data; 0 otherwise.
  size_t count() const;

  // NSNumber equality between numbers (1 == 1.0 == true), exact otherwise.
  bool operator==(const Value& o) const;
  bool operator!=(const Value& o) const { return !(*this == o); }

  // Short text for logs (compact JSON-like, data as <n bytes>).
  std::string description() const;

 private:
  std::variant<Null, bool, int64_t, double, std::string, NSData, Date, Array, Dictionary, std::shared_ptr<NSObject>> v_;
};

using NSDictionary = Value::Dictionary;
using NSArray = Value::Array;

enum NSJSONReadingOptions : unsigned { NSJSONReadingMutableContainers = 1, NSJSONReadingMutableLeaves = 2, NSJSONReadingFragmentsAllowed = 4 };
inline constexpr unsigned NSJSONReadingAllowFragments = NSJSONReadingFragmentsAllowed;
enum NSJSONWritingOptions : unsigned {
  NSJSONWritingPrettyPrinted = 1,
  NSJSONWritingSortedKeys = 2,
  NSJSONWritingFragmentsAllowed = 4,
  NSJSONWritingWithoutEscapingSlashes = 8,
};

// The platform's JSON reader and writer. Without the fragments option the top
// level must be an array or dictionary. The writer escapes "/" as "\/" and its
// pretty form indents by two blanks with " : " between key and value. The
// reader refuses nesting deeper than 512 levels.
struct NSJSONSerialization {
  static bool isValidJSONObject(const Value& v);
  static std::optional<Value> JSONObjectWithData(const NSData& data, unsigned options = 0, NSError* error = nullptr);
  static std::optional<Value> JSONObjectWithString(std::string_view text, unsigned options = 0, NSError* error = nullptr);
  static std::optional<NSData> dataWithJSONObject(const Value& v, unsigned options = 0, NSError* error = nullptr);
  static std::optional<std::string> stringWithJSONObject(const Value& v, unsigned options = 0, NSError* error = nullptr);
};
