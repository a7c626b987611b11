/*
 * Works on objects and classes through the runtime's property and method lists. Serialization
 * gathers property names along the superclass chain, reads each value by key and descends into
 * objects it finds; initWithSerializedData goes the other way, but only for properties of the
 * object's own class. The remaining functions exchange, invoke or list methods and translate type
 * encodings. Nothing is remembered between calls: the list of objects being written lives in one
 * outer serialization call.
 */
#include "app/foundation/NSObject+Reflection.h"

#include "platform/foundation/NSString.h"

#include <algorithm>
#include <map>

namespace {

// The NSObject protocol declares these four, so they can turn up in a class's property list
// without being data of its own.
bool isHidden(const std::string& name) {
  return name == "hash" || name == "superclass" || name == "description" || name == "debugDescription";
}

// Keeps empty words: "a  b" with two blanks gives "a", "", "b", and an empty text gives one empty
// word. Callers must check a word before cutting it.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos) blank = text.size();
    words.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  return words;
}

}  // namespace

// A collection counts without a look at its elements, so serialization hands back an array of
// objects unchanged.
bool NSObject_isSerializationObject(const Value* object) {
  if (!object) return false;
  switch (object->kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Double:
    case Value::Kind::String:
    case Value::Kind::Array:
    case Value::Kind::Dictionary: return true;
    default: return false;
  }
}

std::vector<std::string> NSObject_ppListOfClass(const Class& cls) {
  std::vector<std::string> names;
  for (objc_property_t p : class_copyPropertyList(cls))
    if (!isHidden(property_getName(p))) names.push_back(property_getName(p));
  return names;
}

// A property declared again in a subclass is listed twice; serialization stores both under the
// same key.
std::vector<std::string> NSObject_depPPListOfClass(const Class& cls) {
  std::vector<std::string> names;
  const Class root = NSObject_class();
  for (Class c = cls; c && c != root; c = class_getSuperclass(c))
    for (auto& n : NSObject_ppListOfClass(c)) names.push_back(n);
  return names;
}

std::vector<std::string> ppList(const NSObject& object) { return NSObject_ppListOfClass(object_getClass(&object)); }

namespace {

// `path` holds the objects being written out above this one.
Value serialization(const Value& object, std::vector<const NSObject*>& path) {
  if (NSObject_isSerializationObject(&object)) return object;
  if (!object.isObject()) {
    // Data and dates have no properties: their class name.
    return Value(class_getName(Value_class(object)));
  }
  NSObject& o = *object.object();
  auto names = NSObject_depPPListOfClass(object_getClass(&o));
  if (names.empty()) return Value(o.className());
  // An object that leads back to itself would be written out without end
  // (and overflow the stack): the repeat stops at its class name.
  if (std::find(path.begin(), path.end(), &o) != path.end()) return Value(o.className());
  // Only the objects above the current one are on the path. The pop below lets an object reached
  // through two separate properties be written out in full both times.
  path.push_back(&o);
  Value::Dictionary d;
  for (const auto& name : names) {
    Value v = NSObject_valueForKey(o, name);
    // A nil property leaves no key at all, so a reader cannot tell it from a property the class
    // lacks.
    if (v.isNull()) continue;
    d[name] = NSObject_isSerializationObject(&v) ? v : serialization(v, path);
  }
  path.pop_back();
  return Value(std::move(d));
}

}  // namespace

Value serialization(const Value& object) {
  std::vector<const NSObject*> path;
  return serialization(object, path);
}

void initWithSerializedData(NSObject& object, const Value& data) {
  if (!data.isDictionary()) return;
  const Class cls = object_getClass(&object);
  for (const auto& name : NSObject_ppListOfClass(cls)) {
    const Value* v = data.objectForKey(name);
    // An absent key leaves the property as it was, whereas a null value that is present goes on to
    // the type check.
    if (!v) continue;
    // A value of another type would leave the property holding what it cannot be.
    if (!property_valueFits(class_getProperty(cls, name), *v)) continue;
    NSObject_setValueForKey(object, *v, name);
  }
}

void NSObject_methodSwizzleWithClass(const Class& cls, const SEL& origSEL, const SEL& overrideSEL) {
  Method orig = class_getInstanceMethod(cls, origSEL);
  Method over = class_getInstanceMethod(cls, overrideSEL);
  if (!orig || !over) return;
  // Adding succeeds only when the class merely inherits origSEL. The override's code then becomes
  // the class's own method, and overrideSEL takes over the inherited code. Exchanging in that case
  // would alter the superclass's method, and with it the behaviour of its other subclasses.
  if (class_addMethod(cls, origSEL, method_getImplementation(over), method_getTypeEncoding(over)))
    class_replaceMethod(cls, overrideSEL, method_getImplementation(orig), method_getTypeEncoding(orig));
  else
    method_exchangeImplementations(orig, over);
}

void extendInvoke(const std::shared_ptr<NSObject>& receiver, const std::string& methodText, const std::string&,
                  const std::vector<const Value*>& arguments) {
  auto words = splitWords(methodText);
  // These checks protect the cuts below: the class name starts after "-[" and needs at least one
  // character, and the second word loses its closing "]". "-[Screen reload]" gives "Screen" and
  // "reload", hence the suffix "_reload".
  if (words.size() < 2 || words[0].size() < 3 || words[1].empty()) return;
  const std::string className = words[0].substr(2);
  const std::string method = words[1].substr(0, words[1].size() - 1);
  Class cls = objc_getClass(className);
  if (!cls) return;
  const bool classMethods = NSString_hasPrefix(methodText, "+");
  // The runtime keeps class methods in the method list of the metaclass, which is the class of the
  // class object.
  const Class searched = classMethods ? object_getClass(cls.get()) : cls;
  const std::string suffix = "_" + method;
  for (Method m : class_copyMethodList(searched)) {
    const SEL name = method_getName(m);
    if (!NSString_hasSuffix(name, suffix)) continue;
    auto invocation = NSInvocation::invocationWithMethodSignature(class_instanceMethodSignatureForSelector(searched, name));
    if (!invocation) continue;
    invocation->setTarget(receiver);
    invocation->setSelector(name);
    const size_t count = invocation->methodSignature()->numberOfArguments();
    // Arguments 0 and 1 are the receiver and the selector, so the first passed value goes to index
    // 2. Surplus values are ignored, and a null pointer leaves its slot unset.
    for (size_t i = 2; i < count && i - 2 < arguments.size(); ++i)
      if (arguments[i - 2]) invocation->setArgument(*arguments[i - 2], i);
    invocation->invoke();
  }
}

Value NSObject_annotations(const Class& cls, const std::string& name) {
  const SEL sel = "annotion_support_" + name;
  if (!cls || !class_getClassMethod(cls, sel)) return Value();
  return objc_msgSend(cls.get(), sel, {Value()});
}

// Only names equal to a property are dropped: for a property "title", the method "title" goes but
// "setTitle:" stays.
std::vector<std::string> NSObject_hInstanceMethodNames(const Class& cls) {
  auto properties = NSObject_ppListOfClass(cls);
  std::vector<std::string> names;
  for (Method m : class_copyMethodList(cls)) {
    SEL name = method_getName(m);
    if (std::find(properties.begin(), properties.end(), name) == properties.end()) names.push_back(name);
  }
  return names;
}

std::vector<std::string> NSObject_hClassMethodNames(const Class& cls) {
  std::vector<std::string> names;
  if (!cls) return names;
  for (Method m : class_copyMethodList(object_getClass(cls.get()))) names.push_back(method_getName(m));
  return names;
}

std::string NSString_decodeType(const std::string& encoding) {
  static const std::map<std::string, std::string> exact = {
      {"@", "id"},     {"v", "void"}, {"f", "float"}, {"i", "int"}, {"B", "BOOL"},
      {"*", "char *"}, {"d", "double"}, {"#", "class"}, {":", "SEL"}, {"I", "unsigned int"},
  };
  // Exact matches come first so that a bare "@" becomes "id" and does not reach the class-name
  // branch, where it would be too short.
  if (auto it = exact.find(encoding); it != exact.end()) return it->second;
  if (NSString_hasPrefix(encoding, "@") && encoding.find('?') == std::string::npos) {
    // @"Name": from the third character, without the last.
    if (encoding.size() < 3) return "";
    // @"NSString" has 11 characters; 8 from index 2 leave NSString.
    return encoding.substr(2, encoding.size() - 3);
  }
  // Each "^" is peeled off and adds one " *", so "^^i" becomes "int * *".
  if (NSString_hasPrefix(encoding, "^")) return NSString_decodeType(encoding.substr(1)) + " *";
  return encoding;
}
