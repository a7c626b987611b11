/*
 * Checks a runtime layer that gives C++ classes Objective-C style reflection: lookup by name,
 * properties, key-value coding, message sends, method tables, signatures and invocations. Two
 * fixture classes, one deriving from the other, describe themselves to ClassBuilder, and the tests
 * compare what the runtime answers with what the C++ members hold. Both are registered when the
 * namespace constants are initialized, so lookups by name depend on those constants. The
 * registered classes are shared state between the tests, so the test that adds and swaps methods
 * does so on a leaf class of its own.
 */
#include "platform/foundation/ObjCRuntime.h"

#include <gtest/gtest.h>

namespace {

class RTShape : public NSObject {
 public:
  static Class objcClass();
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  double area() const { return 2.5; }
  // Keeps the text last passed to echo:, so a test can see that an invocation reached this very
  // object.
  std::string said;

 private:
  std::string name_;
};

class RTSquare : public RTShape {
 public:
  static Class objcClass();
  long side() const { return side_; }
  void setSide(long s) { side_ = s; }
  std::shared_ptr<RTShape> inner() const { return inner_; }
  void setInner(std::shared_ptr<RTShape> s) { inner_ = std::move(s); }
  std::vector<std::shared_ptr<RTShape>> parts() const { return parts_; }
  void setParts(std::vector<std::shared_ptr<RTShape>> p) { parts_ = std::move(p); }

 private:
  long side_ = 0;
  std::shared_ptr<RTShape> inner_;
  std::vector<std::shared_ptr<RTShape>> parts_;
};

Value says(const char* what) {
  return Value(what);
}

Class RTShape::objcClass() {
  // The function-local static runs the registration once, and later calls return the same class.
  // The order of the builder calls matters, because the tests compare property and method lists
  // element by element.
  static Class cls = ClassBuilder<RTShape>("RTShape", NSObject_class())
                         .property("name", &RTShape::name, &RTShape::setName)
                         .readOnlyProperty("area", &RTShape::area)
                         .instanceMethod("speak", "@16@0:8", [](RTShape&, const NSArray&) { return says("shape"); })
                         .instanceMethod("echo:", "@24@0:8@16",
                                         [](RTShape& s, const NSArray& a) {
                                           // The arguments come without self and _cmd, so a[0] is
                                           // what an invocation stores at index 2. A send without
                                           // arguments clears said and answers null instead of
                                           // reading past the end.
                                           s.said = a.empty() ? "" : a[0].stringValue();
                                           return a.empty() ? Value() : a[0];
                                         })
                         .classMethod("kind", "@16@0:8", [](const NSArray&) { return says("shapes"); })
                         .registerClass();
  return cls;
}

Class RTSquare::objcClass() {
  // Calling RTShape::objcClass() here registers the superclass first, whichever of the two
  // functions is called first.
  static Class cls = ClassBuilder<RTSquare>("RTSquare", RTShape::objcClass())
                         .property("side", &RTSquare::side, &RTSquare::setSide)
                         .property("inner", &RTSquare::inner, &RTSquare::setInner)
                         .property("parts", &RTSquare::parts, &RTSquare::setParts)
                         .instanceMethod("shout", "@16@0:8", [](RTSquare&, const NSArray&) { return says("SQUARE"); })
                         .registerClass();
  return cls;
}

// Initializing these constants is what registers the classes, which lets objc_getClass find
// RTSquare without a test calling objcClass() itself.
const Class kShape = RTShape::objcClass();
const Class kSquare = RTSquare::objcClass();

std::vector<std::string> names(const std::vector<objc_property_t>& list) {
  std::vector<std::string> out;
  for (auto p : list) out.push_back(property_getName(p));
  return out;
}

TEST(ObjCRuntime, ClassesDeclareSuperclassAndPropertiesInOrder) {
  EXPECT_EQ(objc_getClass("RTSquare"), kSquare);
  EXPECT_EQ(class_getSuperclass(kSquare), kShape);
  EXPECT_EQ(class_getSuperclass(kShape), NSObject_class());
  EXPECT_EQ(objc_getClass("NoSuchClass"), nullptr);
  // Only the class's own properties are listed: name and area are missing from the square's list
  // although class_getProperty finds name through it.
  EXPECT_EQ(names(class_copyPropertyList(kSquare)), (std::vector<std::string>{"side", "inner", "parts"}));
  EXPECT_EQ(names(class_copyPropertyList(kShape)), (std::vector<std::string>{"name", "area"}));

  // In an attribute string T leads the type encoding, C means copy, & retain, R read-only, N
  // nonatomic, and V names the backing variable. The builder derives these from the accessor
  // types: std::string gives a copied NSString, long gives q, double gives d, and a vector of
  // shapes gives a plain NSArray.
  struct Case {
    Class cls;
    const char* property;
    const char* attributes;
  } cases[] = {
      {kShape, "name", "T@\"NSString\",C,N,V_name"},
      {kShape, "area", "Td,R,N,V_area"},
      {kSquare, "side", "Tq,N,V_side"},
      {kSquare, "inner", "T@\"RTShape\",&,N,V_inner"},
      {kSquare, "parts", "T@\"NSArray\",&,N,V_parts"},
      {kSquare, "name", "T@\"NSString\",C,N,V_name"},  // inherited
  };
  for (const auto& c : cases) {
    objc_property_t p = class_getProperty(c.cls, c.property);
    ASSERT_NE(p, nullptr) << c.property;
    EXPECT_EQ(property_getAttributes(p), c.attributes);
  }
  // A single attribute comes back without its letter, so T yields the encoding alone, quotes
  // included.
  EXPECT_EQ(property_copyAttributeValue(class_getProperty(kSquare, "inner"), "T"), "@\"RTShape\"");
  EXPECT_EQ(class_getProperty(kShape, "side"), nullptr) << "a superclass does not see its subclass's properties";
}

TEST(ObjCRuntime, ObjectsFindTheirClassByName) {
  auto sq = std::make_shared<RTSquare>();
  EXPECT_EQ(object_getClass(sq.get()), kSquare);
  EXPECT_TRUE(NSObject_isKindOfClass(sq.get(), kShape));
  EXPECT_FALSE(NSObject_isKindOfClass(std::make_shared<RTShape>().get(), kSquare));
  // A class object's own class is its metaclass, the place where class methods are looked up.
  EXPECT_EQ(object_getClass(kSquare.get()), objc_getMetaClass("RTSquare"));
  EXPECT_TRUE(class_isMetaClass(object_getClass(kSquare.get())));
  // This class has no ClassBuilder call, so the runtime must place its objects by their C++
  // ancestry.
  class RTUnregistered : public RTSquare {};
  auto sub = std::make_shared<RTUnregistered>();
  EXPECT_EQ(object_getClass(sub.get()), kSquare) << "an unregistered subclass falls under its nearest class";
  EXPECT_EQ(objc_msgSend(sub.get(), "shout"), Value("SQUARE"));
  EXPECT_EQ(object_getClass(std::make_shared<NSObject>().get()), NSObject_class());
  // The instance must have the C++ type given to ClassBuilder, not just a matching class name, or
  // the cast would give null.
  auto made = class_createInstance(kSquare);
  EXPECT_NE(std::dynamic_pointer_cast<RTSquare>(made), nullptr);
}

TEST(ObjCRuntime, KeyValueCodingThroughValue) {
  auto sq = std::make_shared<RTSquare>();
  auto inner = std::make_shared<RTShape>();
  inner->setName("core");
  EXPECT_TRUE(NSObject_setValueForKey(*sq, Value("big"), "name"));
  EXPECT_TRUE(NSObject_setValueForKey(*sq, Value(4), "side"));
  EXPECT_TRUE(NSObject_setValueForKey(*sq, Value(inner), "inner"));
  // The setter takes only shapes, so the string is dropped while the call still succeeds: two
  // elements go in and one is stored.
  EXPECT_TRUE(NSObject_setValueForKey(*sq, Value(Value::Array{Value(inner), Value("x")}), "parts"));
  EXPECT_FALSE(NSObject_setValueForKey(*sq, Value(9.0), "area")) << "read-only";
  EXPECT_FALSE(NSObject_setValueForKey(*sq, Value(1), "missing"));

  EXPECT_EQ(sq->name(), "big");
  EXPECT_EQ(sq->side(), 4);
  EXPECT_EQ(sq->inner(), inner);
  ASSERT_EQ(sq->parts().size(), 1u) << "elements of another class are left out";
  EXPECT_EQ(NSObject_valueForKey(*sq, "side"), Value(4));
  EXPECT_EQ(NSObject_valueForKey(*sq, "area"), Value(2.5));
  EXPECT_TRUE(NSObject_valueForKey(*sq, "missing").isNull());
  EXPECT_EQ(NSObject_valueForKeyPath(*sq, "inner.name"), Value("core"));
  // The side is a number and has no keys to walk into, so the rest of the path reads as null.
  EXPECT_TRUE(NSObject_valueForKeyPath(*sq, "side.name").isNull());

  EXPECT_TRUE(NSObject_setValueForKey(*sq, Value(), "inner"));
  EXPECT_EQ(sq->inner(), nullptr) << "the null value clears an object";
}

TEST(ObjCRuntime, ValuesFitDeclaredTypes) {
  auto sq = std::make_shared<RTSquare>();
  // Null fits an object type but not a scalar, which has no way to hold it. A string fits the
  // numeric side, while a number does not fit the string name. A subclass instance fits where its
  // superclass is declared, but a plain NSObject does not.
  struct Case {
    const char* property;
    Value value;
    bool fits;
  } cases[] = {
      {"name", Value("x"), true},       {"name", Value(3), false},
      {"name", Value(), true},          {"side", Value(3), true},
      {"side", Value("12"), true},      {"side", Value(), false},
      {"side", Value::Array{}, false},  {"inner", Value(std::make_shared<RTShape>()), true},
      {"inner", Value(sq), true},       {"inner", Value(std::make_shared<NSObject>()), false},
      {"inner", Value("x"), false},     {"parts", Value(Value::Array{}), true},
      {"parts", Value(Value::Dictionary{}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(property_valueFits(class_getProperty(kSquare, c.property), c.value), c.fits)
        << c.property << " " << c.value.description();
}

TEST(ObjCRuntime, MessagesSearchTheClassThenItsSuperclasses) {
  auto sq = std::make_shared<RTSquare>();
  EXPECT_EQ(objc_msgSend(sq.get(), "speak"), Value("shape"));
  EXPECT_EQ(objc_msgSend(sq.get(), "shout"), Value("SQUARE"));
  EXPECT_TRUE(objc_msgSend(std::make_shared<RTShape>().get(), "shout").isNull()) << "unknown: nothing happens";
  EXPECT_TRUE(objc_msgSend(nullptr, "speak").isNull());
  EXPECT_EQ(objc_msgSend(kSquare.get(), "kind"), Value("shapes")) << "class methods are inherited";
  EXPECT_TRUE(objc_msgSend(kSquare.get(), "speak").isNull()) << "a class does not answer instance methods";
  EXPECT_TRUE(NSObject_respondsToSelector(sq.get(), "echo:"));
  EXPECT_NE(class_getClassMethod(kSquare, "kind"), nullptr);
  EXPECT_EQ(class_getInstanceMethod(kSquare, "kind"), nullptr);

  // Explicit methods come first and accessors after them, although the builder was given the
  // properties before speak. The read-only area brings a getter and no setter.
  std::vector<std::string> own;
  for (Method m : class_copyMethodList(kShape)) own.push_back(method_getName(m));
  EXPECT_EQ(own, (std::vector<std::string>{"speak", "echo:", "name", "setName:", "area"}))
      << "properties bring their accessors";
  objc_msgSend(sq.get(), "setName:", {Value("by message")});
  EXPECT_EQ(sq->name(), "by message");
  EXPECT_EQ(objc_msgSend(sq.get(), "side"), Value(0));
  // Read as a void return, a 24-byte frame, self at offset 0, _cmd at 8 and the long at 16; three
  // 8-byte arguments make the 24.
  EXPECT_EQ(method_getTypeEncoding(class_getInstanceMethod(kSquare, "setSide:")), "v24@0:8q16");
  std::vector<std::string> cls;
  // Class methods are stored on the metaclass, so listing them means asking for the class of the
  // class object.
  for (Method m : class_copyMethodList(object_getClass(kShape.get()))) cls.push_back(method_getName(m));
  EXPECT_EQ(cls, (std::vector<std::string>{"kind"}));
}

TEST(ObjCRuntime, AddingReplacingAndExchangingMethods) {
  // A separate class keeps the changes below away from RTShape and RTSquare, which other tests
  // rely on.
  class RTLeaf : public RTSquare {};
  Class leaf = ClassBuilder<RTLeaf>("RTLeaf", kSquare).registerClass();
  auto l = std::make_shared<RTLeaf>();
  IMP loud = [](NSObject*, const NSArray&) { return Value("LOUD"); };

  EXPECT_FALSE(class_addMethod(kShape, "speak", loud, "@16@0:8")) << "the class defines it itself";
  EXPECT_TRUE(class_addMethod(leaf, "speak", loud, "@16@0:8")) << "only inherited";
  EXPECT_EQ(objc_msgSend(l.get(), "speak"), Value("LOUD"));
  // Adding an override to the leaf must leave its superclass answering as before.
  EXPECT_EQ(objc_msgSend(std::make_shared<RTSquare>().get(), "speak"), Value("shape"));

  IMP old = class_replaceMethod(leaf, "speak", [](NSObject*, const NSArray&) { return Value("soft"); }, "@16@0:8");
  ASSERT_TRUE(old);
  // The implementation handed back stays callable after it was replaced, which lets a replacement
  // call through to it.
  EXPECT_EQ(old(l.get(), {}), Value("LOUD"));
  EXPECT_EQ(objc_msgSend(l.get(), "speak"), Value("soft"));
  EXPECT_FALSE(class_replaceMethod(leaf, "whisper", loud, "@16@0:8")) << "added: nothing replaced";
  EXPECT_EQ(objc_msgSend(l.get(), "whisper"), Value("LOUD"));

  // Both methods now belong to the leaf itself, so the exchange cannot reach a superclass. Before
  // it speak answers soft and whisper LOUD; after it the answers are swapped, while names and type
  // encodings stay put.
  Method a = class_getInstanceMethod(leaf, "speak"), b = class_getInstanceMethod(leaf, "whisper");
  method_exchangeImplementations(a, b);
  EXPECT_EQ(objc_msgSend(l.get(), "speak"), Value("LOUD"));
  EXPECT_EQ(objc_msgSend(l.get(), "whisper"), Value("soft"));
  EXPECT_EQ(method_getTypeEncoding(a), "@16@0:8");
}

TEST(ObjCRuntime, SignaturesAndInvocations) {
  // Digits after a complete type are frame offsets and are dropped, so @16 reads as @. Digits
  // inside a type stay, as in the array count of [4i] and the width in b3. Qualifiers such as r
  // and V, quoted class names and a block's bracketed signature also stay part of their type.
  struct Case {
    const char* types;
    const char* returns;
    std::vector<std::string> arguments;
  } cases[] = {
      {"v16@0:8", "v", {"@", ":"}},
      {"@24@0:8@16", "@", {"@", ":", "@"}},
      {"v32@0:8@\"NSString\"16^{CGPoint=dd}24", "v", {"@", ":", "@\"NSString\"", "^{CGPoint=dd}"}},
      {"Vv@:@?<v@?@>r*", "Vv", {"@", ":", "@?<v@?@>", "r*"}},
      {"B@:[4i]{S={T=ii}d}b3", "B", {"@", ":", "[4i]", "{S={T=ii}d}", "b3"}},
  };
  for (const auto& c : cases) {
    auto sig = NSMethodSignature::signatureWithObjCTypes(c.types);
    ASSERT_NE(sig, nullptr) << c.types;
    EXPECT_EQ(sig->methodReturnType(), c.returns) << c.types;
    ASSERT_EQ(sig->numberOfArguments(), c.arguments.size()) << c.types;
    for (size_t i = 0; i < c.arguments.size(); ++i) EXPECT_EQ(sig->getArgumentTypeAtIndex(i), c.arguments[i]);
  }
  // An unclosed brace or quote, or a character that is no type, makes the whole signature null
  // instead of giving a partial one.
  for (const char* bad : {"", "{open", "@\"unclosed", "%"})
    EXPECT_EQ(NSMethodSignature::signatureWithObjCTypes(bad), nullptr) << bad;

  auto sq = std::make_shared<RTSquare>();
  auto sig = NSObject_methodSignatureForSelector(sq.get(), "echo:");
  ASSERT_NE(sig, nullptr);
  auto inv = NSInvocation::invocationWithMethodSignature(sig);
  inv->setTarget(sq);
  inv->setSelector("echo:");
  // Indexes 0 and 1 stand for self and _cmd, so the first real argument is 2. The signature of
  // echo: has three arguments, which puts index 3 past the end, and setting it has no effect on
  // the call.
  inv->setArgument(Value("hi"), 2);
  inv->setArgument(Value("ignored"), 3);
  inv->invoke();
  EXPECT_EQ(sq->said, "hi");
  EXPECT_EQ(inv->returnValue(), Value("hi"));
  EXPECT_EQ(NSObject_methodSignatureForSelector(sq.get(), "nothing"), nullptr);
}

TEST(ObjCRuntime, ValueClasses) {
  // Booleans share NSNumber with integers, and arrays and dictionaries report their mutable
  // classes. A value holding an object answers with that object's registered class.
  struct Case {
    Value value;
    const char* cls;
  } cases[] = {{Value("a"), "NSString"},  {Value(1), "NSNumber"},       {Value(true), "NSNumber"},
               {Value(), "NSNull"},       {Value::Array{}, "NSMutableArray"}, {Value::Dictionary{}, "NSMutableDictionary"},
               {Value(NSData{}), "NSData"}, {Value(std::make_shared<RTSquare>()), "RTSquare"}};
  for (const auto& c : cases) EXPECT_EQ(class_getName(Value_class(c.value)), c.cls);
  EXPECT_TRUE(class_isSubclassOfClass(objc_getClass("NSMutableArray"), objc_getClass("NSArray")));
  // A class can be held in a Value like any other object. The ten characters compared are the
  // opening bracket, the eight letters of the name and the colon; the rest of the text is left
  // open.
  Value holder(kSquare);
  EXPECT_EQ(holder.objectAs<objc_class>(), kSquare) << "a class is an object";
  EXPECT_EQ(holder.description().substr(0, 10), "<RTSquare:");
}

}  // namespace
