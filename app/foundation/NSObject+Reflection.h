// Looking into objects and classes through the object runtime: property
// lists, the plain-collection form of an object, filling an object from a
// dictionary, readable type names, method exchange, invoking methods named
// in a text, per-class annotations and method name lists.
//
//   Value plain = serialization(Value(order));          // {"name": …, "spec": {…}}
//   methodSwizzleWithClass(cls, "viewDidLoad", "k_viewDidLoad");
//   extendInvoke(screen, "-[KVRHomeViewController reload]", "", {&arg});  // runs every "<word>_reload"
//   NSString_decodeType("^i");                           // "int *"
//
// Only classes registered in the runtime are seen; an object of any other
// class has no properties and serialises to its class name.
#pragma once

#include "platform/foundation/ObjCRuntime.h"

#include <string>
#include <vector>

// Text, number, array, dictionary or the null object; nullptr (nil) and anything else are not.
bool NSObject_isSerializationObject(const Value* object);
// The properties the class itself declares, without "hash", "superclass",
// "description" and "debugDescription".
std::vector<std::string> NSObject_ppListOfClass(const Class& cls);
// Those of the class, then of its superclasses, up to but not including NSObject.
std::vector<std::string> NSObject_depPPListOfClass(const Class& cls);
std::vector<std::string> ppList(const NSObject& object);
// Serialisation objects answer themselves; an object without properties its
// class name; any other object a dictionary of its non-nil properties, each
// a serialisation object or its own serialization. An object met again below
// itself (a cycle) gives its class name there.
Value serialization(const Value& object);
// Sets the properties the object's own class declares from the entries of
// the same name. An entry whose value does not suit the property's type is
// skipped (the null value clears an object property); anything but a
// dictionary changes nothing.
void initWithSerializedData(NSObject& object, const Value& data);
// Afterwards the existing name runs the override's code and the override's
// name the code the existing name ran; a superclass that only supplied an
// inherited method stays unchanged. Doing it twice restores the first state.
void NSObject_methodSwizzleWithClass(const Class& cls, const SEL& origSEL, const SEL& overrideSEL);
// "-[Class method]" (or "+[…]" for class methods): invokes on `receiver` every
// method the class itself defines whose name ends in "_method", each with the
// argument values pointed to, in order. The prefix is not consulted.
void extendInvoke(const std::shared_ptr<NSObject>& receiver, const std::string& methodText, const std::string& pre,
                  const std::vector<const Value*>& arguments);
// The class's answer to "annotion_support_<name>" sent with nil; the null value when it has none.
Value NSObject_annotations(const Class& cls, const std::string& name);
// Instance methods the class itself defines, without its own property getters.
std::vector<std::string> NSObject_hInstanceMethodNames(const Class& cls);
std::vector<std::string> NSObject_hClassMethodNames(const Class& cls);

// The readable name of a runtime type encoding ("@" is "id", "^i" "int *",
// "@\"NSString\"" "NSString"); texts no rule knows are answered unchanged.
std::string NSString_decodeType(const std::string& encoding);
