/*
 * Writes values as JSON text, leaving the work to the platform writer where it can. The array and
 * dictionary functions first offer it the whole collection; when that is refused they join what
 * piece answers for the elements, and piece calls back into them for nested collections. A refused
 * collection therefore comes out compact, while a nested one the writer takes stays pretty-printed
 * inside it.
 */
#include "app/foundation/NSObject+JSON.h"

#include "app/foundation/NSObject+Reflection.h"
#include "platform/foundation/Security.h"

#include <utility>

namespace {

std::string quoted(const std::string& text) {
  // The writer escapes a fragment correctly; a text is always accepted.
  auto s = NSJSONSerialization::stringWithJSONObject(Value(text), NSJSONWritingFragmentsAllowed);
  return s ? *s : "\"\"";
}

std::string piece(const Value& v) {
  if ((v.isArray() || v.isDictionary()) && NSJSONSerialization::isValidJSONObject(v)) {
    auto s = NSJSONSerialization::stringWithJSONObject(v, NSJSONWritingPrettyPrinted);
    return s ? *s : "";
  }
  if (v.isString()) return quoted(v.string());
  if (v.isNumber()) return std::to_string(v.intValue());
  if (v.isArray()) return NSArray_jsonString(v.array()).value_or("");
  if (v.isDictionary()) return NSDictionary_jsonString(v.dictionary()).value_or("");
  if (v.isData()) return "";
  // The null object, dates and objects get this far. Serialization leaves null as it is and makes
  // a class name or a dictionary of the others.
  Value plain = NSObject_serialization(v);
  // Quoted here because NSObject_jsonString answers a text bare, which would not be a JSON string
  // inside a collection.
  if (plain.isString()) return quoted(plain.string());
  return NSObject_jsonString(plain).value_or("");
}

}  // namespace

Value NSObject_serialization(const Value& value) { return serialization(value); }

std::optional<std::string> NSArray_jsonString(const NSArray& array) {
  Value whole(array);
  if (NSJSONSerialization::isValidJSONObject(whole)) {
    auto s = NSJSONSerialization::stringWithJSONObject(whole, NSJSONWritingPrettyPrinted);
    if (!s || s->empty()) return std::nullopt;
    return s;
  }
  std::string out = "[";
  for (size_t i = 0; i < array.size(); ++i) {
    out += piece(array[i]);
    if (i + 1 < array.size()) out += ",";
  }
  return out + "]";
}

std::optional<std::string> NSDictionary_jsonString(const NSDictionary& dictionary) {
  Value whole(dictionary);
  if (NSJSONSerialization::isValidJSONObject(whole)) {
    auto s = NSJSONSerialization::stringWithJSONObject(whole, NSJSONWritingPrettyPrinted);
    if (!s || s->empty()) return std::nullopt;
    return s;
  }
  std::string out = "{";
  size_t i = 0;
  for (const auto& [key, value] : dictionary) {
    if (!value.isData()) out += quoted(key) + ":" + piece(value);
    if (++i < dictionary.size()) out += ",";
  }
  return out + "}";
}

std::string NSNumber_jsonString(const Value& number) { return number.stringValue(); }

// The default branch recurses only once: serialization answers a text, a dictionary or another
// kind named above.
std::optional<std::string> NSObject_jsonString(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return std::string("null");
    case Value::Kind::String: return value.string();
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Double: return NSNumber_jsonString(value);
    case Value::Kind::Array: return NSArray_jsonString(value.array());
    case Value::Kind::Dictionary: return NSDictionary_jsonString(value.dictionary());
    default: return NSObject_jsonString(NSObject_serialization(value));
  }
}

NSArray& NSMutableArray_randomOrder(NSArray& array) {
  const size_t count = array.size();
  for (size_t i = 0; i < count; ++i) {
    uint32_t r = 0;
    if (SecRandomCopyBytes(kSecRandomDefault, sizeof r, &r) != errSecSuccess) r = arc4random();
    // The partner comes from positions i to count − 1, so earlier picks stay put: with count 4, i
    // 1 and r 10, 10 % 3 is 1 and positions 1 and 2 change places. The divisor never falls below
    // 1.
    std::swap(array[i], array[i + r % (count - i)]);
  }
  return array;
}
