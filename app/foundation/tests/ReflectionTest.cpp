/*
 * Registers small model classes with the runtime and checks what reflection reads from them:
 * property and method lists, serialization and filling back, type names, method swizzling and
 * extended invocation. Each class keeps its runtime description in a function-local static, so it
 * is built on the first call and shared by the tests of the process. Swizzling changes such a
 * shared class, and the class hooks write to a global log, so those tests restore or clear that
 * state themselves. Expected lists are compared in order, which makes the order of registration in
 * the builders part of what is tested.
 */
#include "app/foundation/NSObject+JSON.h"
#include "app/foundation/NSObject+Reflection.h"

#include <gtest/gtest.h>

namespace {

class RFSpec : public NSObject {
 public:
  static Class objcClass();
  long width = 295;
  std::string label = "一寸";
};
class RFOrder : public NSObject {
 public:
  static Class objcClass();
  std::string name = "order";
  // Empty stands for nil: serialization drops the key instead of writing a null.
  std::optional<std::string> note;
  std::shared_ptr<RFSpec> spec;
  long count = 1;
};
class RFOrderPlus : public RFOrder {
 public:
  static Class objcClass();
  bool paid = false;
};
// With no properties to list, an instance serializes to its class name, "RFEmpty", and not to an
// empty dictionary.
class RFEmpty : public NSObject {
 public:
  static Class objcClass();
};

// The static makes registration happen once, however often the class is asked for; the accessors
// handed to the builder are how reflection reaches the C++ members.
Class RFSpec::objcClass() {
  static Class cls = ClassBuilder<RFSpec>("RFSpec", NSObject_class())
                         .property("width", [](RFSpec& s) { return s.width; }, [](RFSpec& s, long v) { s.width = v; })
                         .property("label", [](RFSpec& s) { return s.label; }, [](RFSpec& s, std::string v) { s.label = v; })
                         .registerClass();
  return cls;
}
Class RFOrder::objcClass() {
  // The order of the property calls is the order the tests expect back. The raw "description" has
  // a getter and no setter, so it adds no "setDescription:" to the method names. "reorder" and
  // "make" do nothing; they are there to be listed.
  static Class cls =
      ClassBuilder<RFOrder>("RFOrder", NSObject_class())
          .property("name", [](RFOrder& o) { return o.name; }, [](RFOrder& o, std::string v) { o.name = v; })
          .property("note", [](RFOrder& o) { return o.note; }, [](RFOrder& o, std::optional<std::string> v) { o.note = v; })
          .property("spec", [](RFOrder& o) { return o.spec; }, [](RFOrder& o, std::shared_ptr<RFSpec> v) { o.spec = v; })
          .property("count", [](RFOrder& o) { return o.count; }, [](RFOrder& o, long v) { o.count = v; })
          .rawProperty("description", "@\"NSString\"", [](RFOrder&) { return Value("an order"); })
          .instanceMethod("reorder", "v16@0:8", [](RFOrder&, const NSArray&) { return Value(); })
          .classMethod("make", "@16@0:8", [](const NSArray&) { return Value(); })
          .registerClass();
  return cls;
}
Class RFOrderPlus::objcClass() {
  // Asking for RFOrder::objcClass() here registers the superclass first, whichever of the two
  // classes is requested earlier.
  static Class cls = ClassBuilder<RFOrderPlus>("RFOrderPlus", RFOrder::objcClass())
                         .property("paid", [](RFOrderPlus& o) { return o.paid; }, [](RFOrderPlus& o, bool v) { o.paid = v; })
                         .registerClass();
  return cls;
}
Class RFEmpty::objcClass() {
  static Class cls = ClassBuilder<RFEmpty>("RFEmpty", NSObject_class()).registerClass();
  return cls;
}
// Declares the four runtime-protocol properties every object has, and one of its own.
class RFPlain : public NSObject {
 public:
  static Class objcClass();
};
Class RFPlain::objcClass() {
  static Class cls = ClassBuilder<RFPlain>("RFPlain", NSObject_class())
                         .rawProperty("hash", "Q", [](RFPlain&) { return Value(1); })
                         .rawProperty("superclass", "#", [](RFPlain&) { return Value(); })
                         .rawProperty("kept", "@\"NSString\"", [](RFPlain&) { return Value("k"); })
                         .rawProperty("description", "@\"NSString\"", [](RFPlain&) { return Value("d"); })
                         .rawProperty("debugDescription", "@\"NSString\"", [](RFPlain&) { return Value("dd"); })
                         .registerClass();
  return cls;
}
// Initialized before main runs the tests, so these classes are already registered when a test
// starts, even if it touches an object before calling objcClass().
const Class kClasses[] = {RFSpec::objcClass(), RFOrder::objcClass(), RFOrderPlus::objcClass(), RFEmpty::objcClass(),
                          RFPlain::objcClass()};

TEST(Reflection, PropertyLists) {
  EXPECT_EQ(NSObject_ppListOfClass(RFOrder::objcClass()), (std::vector<std::string>{"name", "note", "spec", "count"}))
      << "description is left out";
  // The deep list starts with the class's own properties and then climbs: "paid" from RFOrderPlus,
  // then the four of RFOrder. NSObject itself contributes nothing, as the empty list below shows.
  EXPECT_EQ(NSObject_depPPListOfClass(RFOrderPlus::objcClass()),
            (std::vector<std::string>{"paid", "name", "note", "spec", "count"}));
  EXPECT_EQ(NSObject_ppListOfClass(RFPlain::objcClass()), (std::vector<std::string>{"kept"}))
      << "hash, superclass, description and debugDescription are left out";
  EXPECT_TRUE(NSObject_depPPListOfClass(NSObject_class()).empty());
  // Takes an instance instead of a class, and stays shallow: the inherited properties of RFOrder
  // do not appear.
  EXPECT_EQ(ppList(RFOrderPlus()), (std::vector<std::string>{"paid"}));
  // "description" survives as a method name because it is not in the property list, so its getter
  // is not taken for a property getter. "reorder" comes first although it is registered after the
  // properties.
  EXPECT_EQ(NSObject_hInstanceMethodNames(RFOrder::objcClass()),
            (std::vector<std::string>{"reorder", "setName:", "setNote:", "setSpec:", "setCount:", "description"}))
      << "getters of own properties go, setters stay";
  EXPECT_EQ(NSObject_hClassMethodNames(RFOrder::objcClass()), (std::vector<std::string>{"make"}));
}

TEST(Reflection, SerializationOfObjects) {
  struct Case {
    const char* what;
    Value object;
    bool serializable;
  } plain[] = {{"text", "a", true},          {"number", 3, true},
               {"array", Value::Array{}, true}, {"dictionary", Value::Dictionary{}, true},
               {"null", Value(), true},       {"data", NSData{1}, false},
               {"object", Value(std::make_shared<RFEmpty>()), false}};
  // Containers count as serializable even when empty, and so does the null value; raw data and
  // model objects do not, as they need converting first.
  for (const auto& c : plain) EXPECT_EQ(NSObject_isSerializationObject(&c.object), c.serializable) << c.what;
  EXPECT_FALSE(NSObject_isSerializationObject(nullptr)) << "nil";

  auto order = std::make_shared<RFOrderPlus>();
  order->spec = std::make_shared<RFSpec>();
  // Serialization uses the deep property list, so a RFOrderPlus gives "paid" together with the
  // inherited values, and the nested RFSpec becomes a dictionary of its own.
  EXPECT_EQ(serialization(Value(order)),
            Value(Value::Dictionary{{"paid", false},
                                    {"name", "order"},
                                    {"spec", Value::Dictionary{{"width", 295}, {"label", "一寸"}}},
                                    {"count", 1}}))
      << "the nil note is left out, the spec nests";
  EXPECT_EQ(serialization(Value(std::make_shared<RFEmpty>())), Value("RFEmpty"));
  // Data has no properties to read either, so its kind name stands in for the bytes.
  EXPECT_EQ(serialization(Value(NSData{1})), Value("NSData"));
  // The expected text has "label" before "width", though width is registered first, and keeps the
  // Chinese characters unescaped.
  EXPECT_EQ(NSObject_jsonString(Value(order->spec)), "{\n  \"label\" : \"一寸\",\n  \"width\" : 295\n}")
      << "the JSON text of an object goes through its serialization";
}

TEST(Reflection, FillingFromSerializedDataSkipsValuesOfAnotherType) {
  auto order = std::make_shared<RFOrderPlus>();
  order->spec = std::make_shared<RFSpec>();
  // Unlike serialization, filling does not climb to the superclass: "paid" is set, while "name"
  // belongs to RFOrder and is passed over even though its value has the right type.
  initWithSerializedData(*order, Value::Dictionary{{"paid", true}, {"name", "x"}});
  EXPECT_TRUE(order->paid);
  EXPECT_EQ(order->name, "order") << "only the class's own properties";

  auto o = std::make_shared<RFOrder>();
  o->spec = std::make_shared<RFSpec>();
  // One call mixes fitting, convertible and unfitting values, so it also shows that the rejected
  // "name" does not stop the other keys from being applied.
  initWithSerializedData(*o, Value::Dictionary{{"name", 5}, {"count", "12"}, {"note", "hi"}, {"spec", Value()}});
  EXPECT_EQ(o->name, "order") << "a number does not go into a text";
  EXPECT_EQ(o->count, 12) << "a text goes into a number, as key-value coding reads it";
  EXPECT_EQ(o->note, "hi");
  EXPECT_EQ(o->spec, nullptr) << "the null object clears an object";
  o->spec = std::make_shared<RFSpec>();
  // The spec is renewed first because the previous call cleared it; otherwise a kept object could
  // not be told from a rejected dictionary. Nested dictionaries are not turned back into objects
  // here, so serializing and filling are not exact inverses.
  initWithSerializedData(*o, Value::Dictionary{{"spec", Value::Dictionary{{"width", 1}}}, {"count", Value()}});
  EXPECT_NE(o->spec, nullptr) << "a dictionary is no RFSpec";
  EXPECT_EQ(o->count, 12) << "null does not go into a number";
  // The array holds a dictionary that would fit, which shows that filling does not look inside it.
  initWithSerializedData(*o, Value::Array{Value::Dictionary{{"name", "z"}}});
  EXPECT_EQ(o->name, "order") << "not a dictionary: nothing";
}

TEST(Reflection, TypeNames) {
  struct Case {
    const char* encoding;
    const char* name;
  } cases[] = {{"@", "id"},       {"v", "void"},     {"f", "float"}, {"i", "int"},      {"B", "BOOL"},
               {"*", "char *"},   {"d", "double"},   {"#", "class"}, {":", "SEL"},      {"I", "unsigned int"},
               {"@\"NSString\"", "NSString"}, {"^i", "int *"}, {"^^d", "double * *"}, {"^@\"UIView\"", "UIView *"},
               {"@?", "@?"},      {"q", "q"},        {"{CGPoint=dd}", "{CGPoint=dd}"}};
  // A leading "^" appends " *" to the decoded rest, once per level, so "^^d" becomes "double * *".
  // Quoted class names lose the "@" and the quotes. Encodings without a name, such as "q", "@?" or
  // a struct, come back unchanged.
  for (const auto& c : cases) EXPECT_EQ(NSString_decodeType(c.encoding), c.name) << c.encoding;
}

class RFGreeter : public NSObject {
 public:
  static Class base();
  static Class child();
};
// Adds no C++ members; a separate type lets the builder in child() tie its instances to a runtime
// class of their own.
class RFGreeterChild : public RFGreeter {};
Class RFGreeter::base() {
  static Class cls = ClassBuilder<RFGreeter>("RFGreeter", NSObject_class())
                         .rawInstanceMethod("greet", "@16@0:8", [](NSObject*, const NSArray&) { return Value("base"); })
                         .registerClass();
  return cls;
}
Class RFGreeter::child() {
  // "greet" is deliberately absent here: the child inherits it from base(), which is the case the
  // swizzling test needs.
  static Class cls = ClassBuilder<RFGreeterChild>("RFGreeterChild", base())
                         .rawInstanceMethod("k_greet", "@16@0:8", [](NSObject*, const NSArray&) { return Value("override"); })
                         .registerClass();
  return cls;
}

TEST(Reflection, SwizzlingAnInheritedMethodChangesTheSubclassAloneAndTwiceRestores) {
  const Class base = RFGreeter::base(), child = RFGreeter::child();
  auto b = std::make_shared<RFGreeter>();
  auto c = std::make_shared<RFGreeterChild>();
  // After this swap the child answers "greet" with its own "k_greet" code and "k_greet" with the
  // inherited one. The exchange must give the child a "greet" of its own; swapping the inherited
  // entry in place would change RFGreeter too.
  NSObject_methodSwizzleWithClass(child, "greet", "k_greet");
  EXPECT_EQ(objc_msgSend(c.get(), "greet"), Value("override"));
  EXPECT_EQ(objc_msgSend(c.get(), "k_greet"), Value("base"));
  EXPECT_EQ(objc_msgSend(b.get(), "greet"), Value("base")) << "the superclass keeps its method";
  // Swapping again undoes the first exchange, which also leaves the shared class as other code in
  // the process expects it.
  NSObject_methodSwizzleWithClass(child, "greet", "k_greet");
  EXPECT_EQ(objc_msgSend(c.get(), "greet"), Value("base"));
  EXPECT_EQ(objc_msgSend(c.get(), "k_greet"), Value("override"));
  NSObject_methodSwizzleWithClass(child, "greet", "missing");
  EXPECT_EQ(objc_msgSend(c.get(), "greet"), Value("base")) << "an unknown name changes nothing";
}

class RFHooks : public NSObject {
 public:
  static Class objcClass();
  std::vector<std::string> log;
};
// Class methods have no instance to keep a log in, so they share this one; a test clears it before
// use.
std::vector<std::string> gClassLog;
Class RFHooks::objcClass() {
  // The tag is captured as a pointer, which holds because the callers pass string literals. Adding
  // the class name records which receiver the hook ran on.
  auto classHook = [](const char* tag) {
    return [tag](NSObject* self, const NSArray&) {
      gClassLog.push_back(std::string(tag) + "@" + self->className());
      return Value();
    };
  };
  auto instanceHook = [](const char* tag) {
    return [tag](RFHooks& self, const NSArray& a) {
      std::string args;
      for (const auto& v : a) args += "," + v.description();
      // Arguments are joined by their descriptions, where a text is quoted and a number is not:
      // "x" and 2 under tag p give p,"x",2.
      self.log.push_back(tag + args);
      return Value();
    };
  };
  // The names are near misses as well as matches. "a_reload" and "p_fill:with:" have an underscore
  // before the name and run; the bare "reload" and "fill:with:" do not, and neither does
  // "r_refill:with:", which ends in the same letters without the underscore. The annotation method
  // answers "T" for exactly one null argument.
  static Class cls = ClassBuilder<RFHooks>("RFHooks", NSObject_class())
                         .classMethod("a_reload", "v16@0:8", classHook("a"))
                         .classMethod("reload", "v16@0:8", classHook("plain"))
                         .classMethod("b_reload", "v16@0:8", classHook("b"))
                         .classMethod("annotion_support_title", "@24@0:8@16",
                                      [](const NSArray& a) { return Value(a.size() == 1 && a[0].isNull() ? "T" : "?"); })
                         .instanceMethod("p_fill:with:", "v32@0:8@16@24", instanceHook("p"))
                         .instanceMethod("q_fill:with:", "v32@0:8@16@24", instanceHook("q"))
                         .instanceMethod("fill:with:", "v32@0:8@16@24", instanceHook("plain"))
                         .instanceMethod("r_refill:with:", "v32@0:8@16@24", instanceHook("r"))
                         .registerClass();
  return cls;
}

TEST(Reflection, ExtendInvokeRunsEveryMethodEndingInTheName) {
  const Class cls = RFHooks::objcClass();
  gClassLog.clear();
  extendInvoke(cls, "+[RFHooks reload]", "ignored", {});
  EXPECT_EQ(gClassLog, (std::vector<std::string>{"a@RFHooks", "b@RFHooks"})) << "once each, the receiver as target";

  auto hooks = std::make_shared<RFHooks>();
  Value first("x"), second(2);
  // Arguments go in as addresses of local values, which stay alive through the call; both hooks
  // receive them in the order given, and the hooks run in order of registration.
  extendInvoke(hooks, "-[RFHooks fill:with:]", "", {&first, &second});
  EXPECT_EQ(hooks->log, (std::vector<std::string>{"p,\"x\",2", "q,\"x\",2"}));
  hooks->log.clear();
  // A class name that does not fit the receiver, a signature without a method and an empty one
  // must each run nothing, so the log is checked once after all three.
  extendInvoke(hooks, "-[Nobody fill:with:]", "", {&first, &second});
  extendInvoke(hooks, "-[RFHooks]", "", {});
  extendInvoke(hooks, "", "", {});
  EXPECT_TRUE(hooks->log.empty());

  // The short name "title" leads to the class method "annotion_support_title", called with a
  // single null. A name without such a method gives null instead of failing.
  EXPECT_EQ(NSObject_annotations(cls, "title"), Value("T"));
  EXPECT_TRUE(NSObject_annotations(cls, "other").isNull());
}

}  // namespace
