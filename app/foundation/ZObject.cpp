/*
 * Model objects are filled from dictionaries, written back to them and archived here by walking
 * the property names that ZRuntimeUtility reads from the object runtime and caches per class.
 * Filling takes the dictionary key from map, then lets handleParseFor turn nested dictionaries and
 * lists into further objects through objectFromDictionary, and stores the result by key-value
 * coding. The name walk stops short of ZObject, so its own objectId is handled separately in each
 * direction. Archives bypass map and handleParseFor and use the property names themselves.
 */
#include "app/foundation/ZObject.h"

#include <cstdio>
#include <mutex>

namespace {

// Process-wide caches; they only grow.
struct RuntimeCaches {
  // Guards both maps. It is let go while the runtime is asked, so two threads may work out the
  // same entry; emplace then keeps the first one.
  std::mutex m;
  std::map<std::string, std::vector<std::string>> names;            // class name → property names
  std::map<std::string, std::optional<std::string>> propertyClass;  // "class:property" → class name
};
RuntimeCaches& caches() {
  static RuntimeCaches* c = new RuntimeCaches;
  return *c;
}

bool isZObjectClass(const Class& cls) { return class_isSubclassOfClass(cls, ZObject::objcClass()); }

std::shared_ptr<ZObject> asZObject(const Value& v) { return v.objectAs<ZObject>(); }

// Text of a value as a format's %@ shows it.
std::string shown(const Value& v) {
  if (v.isNull()) return "(null)";
  if (v.isString()) return v.string();
  if (auto z = asZObject(v)) return z->description();
  return v.description();
}

// The value in an archive: objects that can be archived as their archived
// form; objects that cannot are left out.
std::optional<Value> archived(const Value& v) {
  if (v.isObject()) {
    auto coding = std::dynamic_pointer_cast<const NSCoding>(v.object());
    if (!coding) return std::nullopt;
    return NSKeyedArchiver::archivedValue(*coding);
  }
  if (v.isArray()) {
    Value::Array out;
    // An element that cannot be archived is dropped, so the archived list may be shorter: three
    // elements with one such object leave two.
    for (const auto& e : v.array())
      if (auto a = archived(e)) out.push_back(std::move(*a));
    return Value(std::move(out));
  }
  if (v.isDictionary()) {
    Value::Dictionary out;
    for (const auto& [k, e] : v.dictionary())
      if (auto a = archived(e)) out.emplace(k, std::move(*a));
    return Value(std::move(out));
  }
  return v;
}

Value unarchived(const Value& v) {
  if (v.objectForKey("$class")) {
    auto object = std::dynamic_pointer_cast<NSObject>(NSKeyedUnarchiver::objectWithArchivedValue(v));
    // An object that cannot be rebuilt turns into a null value, which holds its place in a list so
    // that later elements keep their index.
    return object ? Value(object) : Value();
  }
  if (v.isArray()) {
    Value::Array out;
    for (const auto& e : v.array()) out.push_back(unarchived(e));
    return Value(std::move(out));
  }
  return v;
}

}  // namespace

// ---------------------------------------------------------------- ZObject

Class ZObject::objcClass() {
  static Class cls = [] {
    Class c = ClassBuilder<ZObject>("ZObject", NSObject_class())
                  .property("objectId", &ZObject::objectId, &ZObject::setObjectId, ObjCPropertyCopy)
                  .registerClass();
    // Takes c as an argument: calling objcClass here would re-enter the initialiser of cls, which
    // is still running.
    registerForArchiving(c);
    return c;
  }();
  return cls;
}

void ZObject::registerForArchiving(const Class& cls) {
  NSKeyedUnarchiver::registerClass(class_getName(cls), [cls](const NSCoder& coder) -> std::shared_ptr<NSCoding> {
    auto object = std::dynamic_pointer_cast<ZObject>(class_createInstance(cls));
    if (object) object->initWithCoder(coder);
    return object;
  });
}

std::shared_ptr<ZObject> ZObject::objectFromDictionary(const Class& cls, const Value& dictionary) {
  // handleParseFor relies on this nullptr: a dictionary meant for a property of another class is
  // then stored as it is.
  if (!isZObjectClass(cls)) return nullptr;
  auto object = std::dynamic_pointer_cast<ZObject>(class_createInstance(cls));
  if (object) object->initWithDictionary(dictionary);
  return object;
}

std::vector<std::string> ZObject::propertyNames() const { return ZRuntimeUtility::propertyNames(object_getClass(this)); }

std::map<std::string, std::string> ZObject::map() {
  std::map<std::string, std::string> m;
  for (const auto& name : propertyNames()) m[name] = name;
  return m;
}

void ZObject::initWithDictionary(const Value& dictionary) {
  const Class cls = object_getClass(this);
  const auto keys = map();
  for (const auto& name : propertyNames()) {
    auto k = keys.find(name);
    const Value* v = dictionary.objectForKey(k == keys.end() ? name : k->second);
    // A missing key, a null or a read-only property leaves the present value alone, so a partial
    // dictionary can be applied to a filled object.
    if (!v || v->isNull() || ZRuntimeUtility::isPropertyReadOnly(cls, name)) continue;
    std::optional<Value> parsed = handleParseFor(*v, name);
    NSObject_setValueForKey(*this, parsed ? *parsed : *v, name);
  }
  // A number becomes its text, so 7 and "7" both give the objectId "7". Without an "id" the
  // present one stays.
  if (const Value* id = dictionary.objectForKey("id"); id && !id->isNull())
    objectId_ = id->isString() ? id->string() : id->isNumber() ? id->stringValue() : id->description();
}

std::optional<Value> ZObject::handleParseFor(const Value& value, const std::string& key) {
  const Class cls = object_getClass(this);
  if (value.isDictionary()) {
    auto made = objectFromDictionary(ZRuntimeUtility::propertyClassForPropertyName(key, cls), value);
    if (!made) return std::nullopt;
    return Value(made);
  }
  if (value.isArray()) {
    // The element class comes from the class method "<key>_class".
    Class element = objc_msgSend(cls.get(), key + "_class").objectAs<objc_class>();
    Value::Array out;
    // Dictionaries whose element class is neither NSDictionary's nor a ZObject's match no branch
    // and are left out, while plain elements pass: with the element class NSString, [{...}, 5]
    // gives [5].
    for (const auto& e : value.array()) {
      if (!e.isDictionary()) {
        out.push_back(e);
      } else if (element && class_isSubclassOfClass(element, objc_getClass("NSDictionary"))) {
        out.push_back(e);
      } else if (isZObjectClass(element)) {
        if (auto o = objectFromDictionary(element, e)) out.push_back(Value(o));
      }
    }
    return Value(std::move(out));
  }
  return std::nullopt;
}

Value::Dictionary ZObject::toDictionary() {
  Value::Dictionary d;
  if (objectId_) d["id"] = *objectId_;
  const auto keys = map();
  for (const auto& name : propertyNames()) {
    Value v = NSObject_valueForKey(*this, name);
    if (v.isNull()) continue;
    auto k = keys.find(name);
    const std::string& key = k == keys.end() ? name : k->second;
    if (auto z = asZObject(v)) {
      d[key] = z->toDictionary();
    } else if (v.isArray() && !v.array().empty() && asZObject(v.array().front())) {
      Value::Array list;
      for (const auto& e : v.array()) {
        auto z = asZObject(e);
        list.push_back(z ? Value(z->toDictionary()) : e);
      }
      d[key] = std::move(list);
    } else {
      d[key] = v;
    }
  }
  return d;
}

void ZObject::encodeWithCoder(NSCoder& coder) const {
  auto& self = const_cast<ZObject&>(*this);
  if (objectId_) coder.encodeObject(Value(*objectId_), "objectId");
  for (const auto& name : propertyNames()) {
    Value v = NSObject_valueForKey(self, name);
    if (v.isNull()) continue;
    if (auto a = archived(v)) coder.encodeObject(*a, name);
  }
}

void ZObject::initWithCoder(const NSCoder& coder) {
  if (const Value* id = coder.decodeValueForKey("objectId"); id && id->isString()) objectId_ = id->string();
  const Class cls = object_getClass(this);
  for (const auto& name : propertyNames()) {
    const Value* v = coder.decodeValueForKey(name);
    if (!v || v->isNull() || ZRuntimeUtility::isPropertyReadOnly(cls, name)) continue;
    // No handleParseFor here: the archive holds the values as the properties had them, and
    // unarchived has rebuilt the objects.
    NSObject_setValueForKey(*this, unarchived(*v), name);
  }
}

bool ZObject::isEqual(const std::shared_ptr<NSObject>& other) const {
  auto z = std::dynamic_pointer_cast<ZObject>(other);
  // Two objects without an objectId are unequal, even an object compared with itself. The class
  // does not count, so objects of two classes sharing the id "7" compare equal.
  return z && objectId_ && z->objectId_ && *objectId_ == *z->objectId_;
}

std::string ZObject::description() {
  char head[64];
  std::snprintf(head, sizeof head, ": id = %p>\r\n", static_cast<const void*>(this));
  std::string s = "#<" + className() + head;
  for (const auto& name : propertyNames()) s += "   " + name + ":" + shown(NSObject_valueForKey(*this, name)) + "\r\n";
  return s;
}

// ---------------------------------------------------------------- ZRuntimeUtility

std::vector<std::string> ZRuntimeUtility::propertyNames(const Class& cls) {
  if (!cls) return {};
  const std::string key = class_getName(cls);
  {
    std::lock_guard<std::mutex> lock(caches().m);
    if (auto it = caches().names.find(key); it != caches().names.end()) return it->second;
  }
  std::vector<std::string> names;
  const Class stop = ZObject::objcClass();
  // Walks from the class upwards, so a subclass's own names come first. The result is stored for
  // good: a property added to the class after this first call would not be listed.
  for (Class c = cls; c && c != stop; c = class_getSuperclass(c))
    for (objc_property_t p : class_copyPropertyList(c)) names.push_back(property_getName(p));
  std::lock_guard<std::mutex> lock(caches().m);
  caches().names.emplace(key, names);
  return names;
}

bool ZRuntimeUtility::isPropertyReadOnly(const Class& cls, const std::string& propertyName) {
  objc_property_t p = class_getProperty(cls, propertyName);
  if (!p) return false;
  std::string attributes = property_getAttributes(p);
  size_t first = attributes.find(',');
  if (first == std::string::npos) return false;
  size_t second = attributes.find(',', first + 1);
  // Takes the text between the first and second comma, or up to the end when there is just one
  // comma. Tq,R,N gives R, which is read-only; Tq,N gives N, which is writable.
  return attributes.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)
             .find('R') != std::string::npos;
}

Class ZRuntimeUtility::propertyClassForPropertyName(const std::string& propertyName, const Class& cls) {
  if (!cls) return nullptr;
  const std::string key = class_getName(cls) + ":" + propertyName;
  std::optional<std::string> name;
  bool cached = false;
  {
    std::lock_guard<std::mutex> lock(caches().m);
    if (auto it = caches().propertyClass.find(key); it != caches().propertyClass.end()) name = it->second, cached = true;
  }
  if (!cached) {
    std::string type = property_copyAttributeValue(class_getProperty(cls, propertyName), "T");
    // The type @"UIColor" has 10 characters; without the leading @" and the closing quote, the 7
    // from index 2 remain: UIColor. The size test turns away @"", which names nothing.
    if (type.size() > 3 && type.compare(0, 2, "@\"") == 0 && type.back() == '"') name = type.substr(2, type.size() - 3);
    std::lock_guard<std::mutex> lock(caches().m);
    caches().propertyClass.emplace(key, name);
  }
  // The name is cached, not the class, so a class registered after the first lookup is still
  // found.
  return name ? objc_getClass(*name) : nullptr;
}
