/*
 * Builds record objects from JSON by walking a schema's properties and looking up each one's name
 * among the JSON keys. convert turns a JSON value into the property's type and calls
 * objectWithKeyValues again for nested records and arrays, so a whole tree is filled depth first.
 * Array elements take their class from a registry shared by the process and guarded by a mutex;
 * both the element's class and the key's mapping must be registered before the conversion. A value
 * that can't be converted is skipped, and the rest of the record is still filled.
 */
#include "platform/services/KeyValueMapper.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/foundation/NSString.h"
#include "platform/foundation/Value.h"

namespace {

using nlohmann::json;

// classes maps a class name to its schema; arrayClasses maps an owner's class name, then a
// property name, to the element's class name. Schemas are held by plain pointer, so a registered
// one must live as long as the registry is used.
struct MapperRegistry {
  std::mutex mutex;
  std::map<std::string, const RLMObjectSchema*> classes;
  std::map<std::string, std::map<std::string, std::string>> arrayClasses;
};
// Built on first use, so classes can be registered from static initialisers in any order.
MapperRegistry& mapperRegistry() {
  static MapperRegistry r;
  return r;
}

// Goes from owner and key to a class name, then from that name to its schema. Names are resolved
// only here, so the two registrations can come in either order. The lock ends with this call,
// before convert recurses; the mutex isn't recursive, so holding it longer would deadlock on
// nested arrays.
const RLMObjectSchema* elementClass(const RLMObjectSchema& schema, const std::string& key) {
  auto& r = mapperRegistry();
  std::lock_guard lock(r.mutex);
  auto a = r.arrayClasses.find(schema.className);
  if (a == r.arrayClasses.end()) return nullptr;
  auto k = a->second.find(key);
  if (k == a->second.end()) return nullptr;
  auto c = r.classes.find(k->second);
  return c == r.classes.end() ? nullptr : c->second;
}

std::optional<int64_t> toInteger(const json& v) {
  // Unsigned values go first because is_number_integer is true for them too. Those past the int64
  // range are clamped instead of wrapping negative: 18446744073709551615 becomes
  // 9223372036854775807.
  if (v.is_number_integer() && v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                            : static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    // The limit is 2^63; casting a double at or beyond it is undefined, so 1e19 gives the largest
    // int64. Within range the cast drops the fraction: -2.7 becomes -2.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return Value(v.get_ref<const std::string&>()).integerValue();
  return std::nullopt;
}

// Hand-written JSON says true, yes, false or no in any case; other text is
// read by its leading number, a fraction such as 0.5 being true.
bool boolOfText(const std::string& s) {
  // Trimmed and lower-cased only for the word test, so " YES" is true.
  const std::string word = NSString_lowercaseString(NSString_stringByTrimmingWhitespaceAndNewlines(s));
  if (word == "true" || word == "yes") return true;
  if (word == "false" || word == "no") return false;
  const Value number(s);
  return number.doubleValue() != 0 || number.integerValue() != 0;
}

// An empty result means that the value doesn't suit the property, as with JSON null; the caller
// then leaves the field alone.
std::optional<RLMValue> convert(const RLMProperty& p, const RLMObjectSchema& owner, const json& v) {
  switch (p.type) {
    case RLMPropertyType::String:
      if (v.is_string()) return RLMValue(v.get<std::string>());
      // Integers keep their digits: an unsigned one past int64 is not clamped.
      if (v.is_number_integer()) return RLMValue(v.dump());
      // A boolean becomes "1" or "0" here, not "true" or "false".
      if (v.is_boolean()) return RLMValue(std::to_string(*toInteger(v)));
      if (v.is_number_float()) return RLMValue(v.dump());
      return std::nullopt;
    case RLMPropertyType::Int:
      if (auto i = toInteger(v)) return RLMValue(*i);
      return std::nullopt;
    case RLMPropertyType::Double:
    case RLMPropertyType::Date:
      if (v.is_number()) return RLMValue(v.get<double>());
      if (v.is_string()) {
        // A server's "19.90" has a decimal point whatever the user's locale.
        return RLMValue(String_strtod(v.get_ref<const std::string&>().c_str(), nullptr));
      }
      return std::nullopt;
    case RLMPropertyType::Bool:
      if (v.is_boolean()) return RLMValue(v.get<bool>());
      if (v.is_number()) return RLMValue(v.get<double>() != 0);
      if (v.is_string()) return RLMValue(boolOfText(v.get_ref<const std::string&>()));
      return std::nullopt;
    case RLMPropertyType::Object:
      if (v.is_object()) return RLMValue(KeyValueMapper::objectWithKeyValues(p.objectSchema(), v));
      return std::nullopt;
    case RLMPropertyType::Array: {
      if (!v.is_array()) return std::nullopt;
      auto element = elementClass(owner, p.name);
      if (!element) return std::nullopt;  // unregistered: the array is not kept
      RLMObjectList list;
      // Elements that aren't JSON objects give a null record and are left out: [{}, 3, {}] yields
      // two records. An empty array still yields an empty list, which replaces the field's value.
      for (auto& e : v)
        if (auto o = KeyValueMapper::objectWithKeyValues(*element, e)) list.push_back(o);
      return RLMValue(list);
    }
  }
  return std::nullopt;
}

}  // namespace

void KeyValueMapper::registerClass(const RLMObjectSchema& schema) {
  auto& r = mapperRegistry();
  std::lock_guard lock(r.mutex);
  // Registering the same name again replaces the earlier schema.
  r.classes[schema.className] = &schema;
}

void KeyValueMapper::setupObjectClassInArray(const std::string& className,
                                             const std::map<std::string, std::string>& keyToClassName) {
  auto& r = mapperRegistry();
  std::lock_guard lock(r.mutex);
  // Merges key by key: mappings from earlier calls stay unless the same key is given again.
  for (auto& [key, element] : keyToClassName) r.arrayClasses[className][key] = element;
}

std::shared_ptr<RLMObject> KeyValueMapper::objectWithKeyValues(const RLMObjectSchema& schema,
                                                               const nlohmann::json& keyValues) {
  if (!keyValues.is_object()) return nullptr;
  auto object = schema.create();
  for (auto& p : schema.properties) {
    auto it = keyValues.find(p.name);
    if (it == keyValues.end()) continue;
    // A missing or unsuitable value leaves the field as create() made it.
    if (auto value = convert(p, schema, *it)) p.set(*object, *value);
  }
  return object;
}
