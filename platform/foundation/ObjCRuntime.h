// The object runtime, made explicit: one process-wide table of classes. A
// class declares its name, its superclass, its properties in declaration
// order (attribute texts such as T@"NSString",C,N,V_name; "R" marks a
// read-only one) with key-value get and set through Value, and its instance
// and class methods with their type encodings. Introspection, key-value
// coding, method exchange and invocation read only this table: nothing is
// called that it does not hold.
//
//   Class Skin::objcClass() {
//     static Class cls = ClassBuilder<Skin>("Skin", NSObject_class())
//         .property("name", &Skin::name, &Skin::setName)          // T@"NSString",C,N,V_name
//         .readOnlyProperty("count", &Skin::count)                  // Tq,R,N,V_count
//         .instanceMethod("reload", "v16@0:8", [](Skin& s, const NSArray&) { s.reload(); return Value(); })
//         .classMethod("defaultName", "@16@0:8", [](const NSArray&) { return Value("Default"); })
//         .registerClass();
//     return cls;
//   }
//   NSObject_setValueForKey(*skin, Value("Dark"), "name");
//   objc_msgSend(skin.get(), "reload");
//
// An object's class is the registered class of its className(); register
// every class whose objects are looked into (calling objcClass() from a
// namespace-scope constant of the class's own file makes it known by name
// from the start). Classes are objects (a Value can hold one); a class's
// class methods are the instance methods of its metaclass, as on the
// platform. In key-value coding and messages the null Value stands for nil.
#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

class objc_class;
using Class = std::shared_ptr<objc_class>;
using SEL = std::string;
// A method's code: the receiver (an object, or a class for class methods)
// and the arguments after the receiver and the method name.
using IMP = std::function<Value(NSObject* self, const NSArray& arguments)>;

struct objc_method {
  SEL name;
  std::string types;
  IMP imp;
};
using Method = objc_method*;

struct objc_property {
  std::string name;
  std::string attributes;
  std::function<Value(NSObject&)> get;
  std::function<void(NSObject&, const Value&)> set;  // empty for a read-only property
};
using objc_property_t = const objc_property*;

class objc_class : public NSObject {
 public:
  // The class's own name (a class object describes itself by it).
  std::string className() const override { return name_; }

 private:
  friend class ObjCRuntimeAccess;
  std::string name_;
  Class superclass_;
  Class meta_;  // the metaclass; empty for a metaclass
  bool isMeta_ = false;
  std::vector<std::unique_ptr<objc_property>> properties_;
  std::vector<std::unique_ptr<objc_method>> methods_;
  std::function<std::shared_ptr<NSObject>()> make_;
  std::function<bool(const NSObject&)> isInstance_;
};

// ---------------------------------------------------------------- classes

// nullptr when no class of that name is registered.
Class objc_getClass(const std::string& name);
Class objc_getMetaClass(const std::string& name);
// The registered class of an object's className(); for an object of an
// unregistered C++ class, the most derived registered class it is an
// instance of. The metaclass for a class.
Class object_getClass(const NSObject* object);
std::string class_getName(const Class& cls);
Class class_getSuperclass(const Class& cls);
bool class_isMetaClass(const Class& cls);
// A new object of the class (allocate and initialise); nullptr when the class
// cannot make one.
std::shared_ptr<NSObject> class_createInstance(const Class& cls);
// The class itself or one of its superclasses is `other`.
bool class_isSubclassOfClass(const Class& cls, const Class& other);
bool NSObject_isKindOfClass(const NSObject* object, const Class& cls);

// The root class and the classes of the values (NSString, NSNumber, NSArray,
// NSDictionary, NSData, NSDate, NSNull), known from the start.
Class NSObject_class();
// The value classes a Value belongs to (a held object answers its own class).
Class Value_class(const Value& value);

// ---------------------------------------------------------------- properties

// The properties the class itself declares, in declaration order.
std::vector<objc_property_t> class_copyPropertyList(const Class& cls);
// The property of that name, looked for in the class and then its superclasses.
objc_property_t class_getProperty(const Class& cls, const std::string& name);
std::string property_getName(objc_property_t property);
std::string property_getAttributes(objc_property_t property);
// The value of one attribute ("T" gives the type encoding); "" when absent.
std::string property_copyAttributeValue(objc_property_t property, const std::string& attribute);
bool property_isReadOnly(objc_property_t property);
// Whether the value suits the property's declared type: numbers (or text)
// for scalars, a text for NSString, an object of the class or a subclass
// for a class type, anything for id. The null value suits object types only.
bool property_valueFits(objc_property_t property, const Value& value);

// Key-value coding through the table. An unknown key reads as nil and is not
// set; a read-only property is not set. Dotted paths follow object values.
Value NSObject_valueForKey(NSObject& object, const std::string& key);
Value NSObject_valueForKeyPath(NSObject& object, const std::string& keyPath);
bool NSObject_setValueForKey(NSObject& object, const Value& value, const std::string& key);

// ---------------------------------------------------------------- methods

// The methods the class itself defines, in declaration order (for class
// methods pass the metaclass: object_getClass(cls)).
std::vector<Method> class_copyMethodList(const Class& cls);
// Looked for in the class and then its superclasses.
Method class_getInstanceMethod(const Class& cls, const SEL& name);
Method class_getClassMethod(const Class& cls, const SEL& name);
bool class_respondsToSelector(const Class& cls, const SEL& name);
// Adds the method unless the class itself already defines one of that name.
bool class_addMethod(const Class& cls, const SEL& name, IMP imp, const std::string& types);
// Replaces the code of the class's own method of that name and answers the
// old code; adds the method (answering empty) when the class has none.
IMP class_replaceMethod(const Class& cls, const SEL& name, IMP imp, const std::string& types);
SEL method_getName(Method m);
IMP method_getImplementation(Method m);
std::string method_getTypeEncoding(Method m);
IMP method_setImplementation(Method m, IMP imp);
void method_exchangeImplementations(Method a, Method b);

bool NSObject_respondsToSelector(const NSObject* receiver, const SEL& name);
// Sends the message: the receiver's class (a class's metaclass) and its
// superclasses are searched. Nothing happens, and the null value is
// answered, when the receiver is nil or does not answer the message.
Value objc_msgSend(NSObject* receiver, const SEL& name, const NSArray& arguments = {});

// A method's type encoding read as its parts: the return type, then the
// receiver (@), the method name (:) and the arguments.
class NSMethodSignature {
 public:
  // nullptr for a text that is no type encoding.
  static std::shared_ptr<NSMethodSignature> signatureWithObjCTypes(const std::string& types);
  size_t numberOfArguments() const { return arguments_.size(); }
  // "" out of range.
  std::string getArgumentTypeAtIndex(size_t index) const;
  const std::string& methodReturnType() const { return returnType_; }

 private:
  std::string returnType_;
  std::vector<std::string> arguments_;
};
// The signature of the method the receiver answers; nullptr when none.
std::shared_ptr<NSMethodSignature> NSObject_methodSignatureForSelector(const NSObject* receiver, const SEL& name);
std::shared_ptr<NSMethodSignature> class_instanceMethodSignatureForSelector(const Class& cls, const SEL& name);

// A message as an object: target, method name and arguments by index (2 is
// the first after the receiver and the name), sent with invoke().
class NSInvocation : public NSObject {
 public:
  static std::shared_ptr<NSInvocation> invocationWithMethodSignature(std::shared_ptr<NSMethodSignature> signature);
  const std::shared_ptr<NSMethodSignature>& methodSignature() const { return signature_; }
  const std::shared_ptr<NSObject>& target() const { return target_; }
  void setTarget(std::shared_ptr<NSObject> target) { target_ = std::move(target); }
  const SEL& selector() const { return selector_; }
  void setSelector(SEL name) { selector_ = std::move(name); }
  // Indices outside the signature's arguments beyond the first two are ignored.
  void setArgument(const Value& value, size_t index);
  Value getArgument(size_t index) const;
  void invoke();
  void invokeWithTarget(std::shared_ptr<NSObject> target);
  const Value& returnValue() const { return returnValue_; }

 private:
  std::shared_ptr<NSMethodSignature> signature_;
  std::shared_ptr<NSObject> target_;
  SEL selector_;
  NSArray arguments_;
  Value returnValue_;
};

// ---------------------------------------------------------------- declaring

// How a C++ field type crosses Value, and its type encoding.
template <class V, class = void>
struct ObjCValueCodec;

namespace objc_detail {
template <class T>
struct IsSharedPtr : std::false_type {};
template <class U>
struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {
  using element = U;
};
template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {
  using element = U;
};
template <class T>
struct IsVector : std::false_type {};
template <class U, class A>
struct IsVector<std::vector<U, A>> : std::true_type {
  using element = U;
};
}  // namespace objc_detail

template <>
struct ObjCValueCodec<bool> {
  static std::string encoding() { return "B"; }
  static Value toValue(bool v) { return Value(v); }
  static bool fromValue(const Value& v) { return v.boolValue(); }
};
template <class V>
struct ObjCValueCodec<V, std::enable_if_t<std::is_integral_v<V> && !std::is_same_v<V, bool>>> {
  static std::string encoding() {
    constexpr bool u = std::is_unsigned_v<V>;
    if constexpr (sizeof(V) == 1) return u ? "C" : "c";
    if constexpr (sizeof(V) == 2) return u ? "S" : "s";
    if constexpr (sizeof(V) == 4) return u ? "I" : "i";
    return u ? "Q" : "q";
  }
  static Value toValue(V v) { return Value(int64_t(v)); }
  static V fromValue(const Value& v) { return V(v.integerValue()); }
};
template <class V>
struct ObjCValueCodec<V, std::enable_if_t<std::is_enum_v<V>>> {
  static std::string encoding() { return ObjCValueCodec<std::underlying_type_t<V>>::encoding(); }
  static Value toValue(V v) { return Value(int64_t(v)); }
  static V fromValue(const Value& v) { return V(v.integerValue()); }
};
template <class V>
struct ObjCValueCodec<V, std::enable_if_t<std::is_floating_point_v<V>>> {
  static std::string encoding() { return sizeof(V) == 4 ? "f" : "d"; }
  static Value toValue(V v) { return Value(double(v)); }
  static V fromValue(const Value& v) { return V(v.doubleValue()); }
};
template <>
struct ObjCValueCodec<std::string> {
  static std::string encoding() { return "@\"NSString\""; }
  static Value toValue(const std::string& v) { return Value(v); }
  static std::string fromValue(const Value& v) { return v.isString() ? v.string() : v.stringValue(); }
};
template <>
struct ObjCValueCodec<Value> {
  static std::string encoding() { return "@"; }
  static Value toValue(const Value& v) { return v; }
  static Value fromValue(const Value& v) { return v; }
};
template <>
struct ObjCValueCodec<Value::Array> {
  static std::string encoding() { return "@\"NSArray\""; }
  static Value toValue(const Value::Array& v) { return Value(v); }
  static Value::Array fromValue(const Value& v) { return v.array(); }
};
template <>
struct ObjCValueCodec<Value::Dictionary> {
  static std::string encoding() { return "@\"NSDictionary\""; }
  static Value toValue(const Value::Dictionary& v) { return Value(v); }
  static Value::Dictionary fromValue(const Value& v) { return v.dictionary(); }
};
template <>
struct ObjCValueCodec<NSData> {
  static std::string encoding() { return "@\"NSData\""; }
  static Value toValue(const NSData& v) { return Value(v); }
  static NSData fromValue(const Value& v) { return v.data(); }
};
template <>
struct ObjCValueCodec<NSDate> {
  static std::string encoding() { return "@\"NSDate\""; }
  static Value toValue(const NSDate& v) { return Value(v); }
  static NSDate fromValue(const Value& v) { return v.date(); }
};
template <class P>
struct ObjCValueCodec<P, std::enable_if_t<objc_detail::IsSharedPtr<P>::value>> {
  using U = typename objc_detail::IsSharedPtr<P>::element;
  static std::string encoding() {
    if constexpr (std::is_same_v<std::remove_cv_t<U>, NSObject>) return "@";
    return "@\"" + NSObject_bareTypeName(typeid(U)) + "\"";
  }
  static Value toValue(const P& v) { return Value(std::const_pointer_cast<std::remove_cv_t<U>>(v)); }
  static P fromValue(const Value& v) { return v.objectAs<std::remove_cv_t<U>>(); }
};
// A value that may be nil: numbers become NSNumber objects, texts NSString.
template <class O>
struct ObjCValueCodec<O, std::enable_if_t<objc_detail::IsOptional<O>::value>> {
  using E = typename objc_detail::IsOptional<O>::element;
  static std::string encoding() {
    if constexpr (std::is_arithmetic_v<E>) return "@\"NSNumber\"";
    return ObjCValueCodec<E>::encoding();
  }
  static Value toValue(const O& v) { return v ? ObjCValueCodec<E>::toValue(*v) : Value(); }
  static O fromValue(const Value& v) {
    if (v.isNull()) return std::nullopt;
    if constexpr (std::is_arithmetic_v<E>) {
      if (!v.isNumber()) return std::nullopt;
    } else if constexpr (std::is_same_v<E, std::string>) {
      if (!v.isString()) return std::nullopt;
    }
    return ObjCValueCodec<E>::fromValue(v);
  }
};
template <class Vec>
struct ObjCValueCodec<Vec, std::enable_if_t<objc_detail::IsVector<Vec>::value && !std::is_same_v<Vec, NSData> &&
                                            !std::is_same_v<Vec, Value::Array>>> {
  using E = typename objc_detail::IsVector<Vec>::element;
  static std::string encoding() { return "@\"NSArray\""; }
  static Value toValue(const Vec& v) {
    Value::Array out;
    for (const auto& e : v) out.push_back(ObjCValueCodec<E>::toValue(e));
    return Value(std::move(out));
  }
  // Elements of another kind are left out.
  static Vec fromValue(const Value& v) {
    Vec out;
    for (const auto& e : v.array()) {
      if constexpr (objc_detail::IsSharedPtr<E>::value) {
        if (auto p = ObjCValueCodec<E>::fromValue(e)) out.push_back(std::move(p));
      } else {
        out.push_back(ObjCValueCodec<E>::fromValue(e));
      }
    }
    return out;
  }
};

// Property options for ClassBuilder::property.
enum ObjCPropertyOptions : unsigned {
  ObjCPropertyStrong = 0,  // objects are held strongly (&); texts are copied (C)
  ObjCPropertyWeak = 1,    // W
  ObjCPropertyCopy = 2,    // C
  ObjCPropertyAssign = 4,  // no memory attribute
};

class ObjCClassDeclaration {
 public:
  ObjCClassDeclaration(std::string name, Class superclass);
  void addProperty(std::string name, std::string typeEncoding, bool readOnly, unsigned options,
                   std::function<Value(NSObject&)> get, std::function<void(NSObject&, const Value&)> set);
  void addInstanceMethod(SEL name, std::string types, IMP imp);
  void addClassMethod(SEL name, std::string types, IMP imp);
  void setMaker(std::function<std::shared_ptr<NSObject>()> make);
  void setInstanceTest(std::function<bool(const NSObject&)> test);
  // Enters the class into the table; a name already there answers the class
  // registered first and the declaration is dropped.
  Class registerClass();

 private:
  std::string name_;
  Class superclass_;
  struct Prop {
    std::string name, type;
    bool readOnly;
    unsigned options;
    std::function<Value(NSObject&)> get;
    std::function<void(NSObject&, const Value&)> set;
  };
  struct Meth {
    SEL name;
    std::string types;
    IMP imp;
    bool classMethod;
  };
  std::vector<Prop> props_;
  std::vector<Meth> methods_;
  std::function<std::shared_ptr<NSObject>()> make_;
  std::function<bool(const NSObject&)> isInstance_;
};

// Declares the class of C++ type T. Getters and setters are member functions
// (or callables taking T&); their types pick the encoding and the conversion.
template <class T>
class ClassBuilder {
 public:
  ClassBuilder(std::string name, Class superclass) : d_(std::move(name), std::move(superclass)) {
    d_.setInstanceTest([](const NSObject& o) { return dynamic_cast<const T*>(&o) != nullptr; });
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      d_.setMaker([] { return std::static_pointer_cast<NSObject>(std::make_shared<T>()); });
  }

  template <class G>
  ClassBuilder& readOnlyProperty(std::string name, G getter, unsigned options = ObjCPropertyStrong) {
    using V = std::decay_t<std::invoke_result_t<G, T&>>;
    d_.addProperty(std::move(name), ObjCValueCodec<V>::encoding(), true, options, getterOf<V>(getter), nullptr);
    return *this;
  }
  template <class G, class S>
  ClassBuilder& property(std::string name, G getter, S setter, unsigned options = ObjCPropertyStrong) {
    using V = std::decay_t<std::invoke_result_t<G, T&>>;
    d_.addProperty(std::move(name), ObjCValueCodec<V>::encoding(), false, options, getterOf<V>(getter),
                   [setter](NSObject& o, const Value& v) {
                     if (auto* t = dynamic_cast<T*>(&o)) std::invoke(setter, *t, ObjCValueCodec<V>::fromValue(v));
                   });
    return *this;
  }
  // A property with an explicit type encoding and Value-level accessors.
  ClassBuilder& rawProperty(std::string name, std::string typeEncoding, std::function<Value(T&)> get,
                            std::function<void(T&, const Value&)> set = nullptr,
                            unsigned options = ObjCPropertyStrong) {
    std::function<void(NSObject&, const Value&)> s;
    if (set)
      s = [set](NSObject& o, const Value& v) {
        if (auto* t = dynamic_cast<T*>(&o)) set(*t, v);
      };
    d_.addProperty(std::move(name), std::move(typeEncoding), !set, options,
                   [get](NSObject& o) {
                     auto* t = dynamic_cast<T*>(&o);
                     return t ? get(*t) : Value();
                   },
                   std::move(s));
    return *this;
  }
  ClassBuilder& instanceMethod(SEL name, std::string types, std::function<Value(T& self, const NSArray&)> f) {
    d_.addInstanceMethod(std::move(name), std::move(types), [f](NSObject* self, const NSArray& args) {
      auto* t = dynamic_cast<T*>(self);
      return t ? f(*t, args) : Value();
    });
    return *this;
  }
  // Code that takes the receiver as it comes.
  ClassBuilder& rawInstanceMethod(SEL name, std::string types, IMP f) {
    d_.addInstanceMethod(std::move(name), std::move(types), std::move(f));
    return *this;
  }
  // The code of a class method; `self` is the receiving class.
  ClassBuilder& classMethod(SEL name, std::string types, IMP f) {
    d_.addClassMethod(std::move(name), std::move(types), std::move(f));
    return *this;
  }
  ClassBuilder& classMethod(SEL name, std::string types, std::function<Value(const NSArray&)> f) {
    d_.addClassMethod(std::move(name), std::move(types), [f](NSObject*, const NSArray& args) { return f(args); });
    return *this;
  }
  Class registerClass() { return d_.registerClass(); }

 private:
  template <class V, class G>
  static std::function<Value(NSObject&)> getterOf(G getter) {
    return [getter](NSObject& o) {
      auto* t = dynamic_cast<T*>(&o);
      return t ? ObjCValueCodec<V>::toValue(std::invoke(getter, *t)) : Value();
    };
  }
  ObjCClassDeclaration d_;
};
