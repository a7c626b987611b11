#include "platform/foundation/ObjCRuntime.h"

#include <gtest/gtest.h>

namespace {

class RRBase : public NSObject {};
class RRMid : public RRBase {};
class RRBottom : public RRMid {};  // never registered
class RRLoose : public NSObject {};  // never registered

class RRHolder : public NSObject {
 public:
  static Class objcClass() {
    static Class cls = ClassBuilder<RRHolder>("RRHolder", NSObject_class())
                           .rawProperty("flag", "B", [](RRHolder&) { return Value(true); })
                           .rawProperty("copier", "@\"<NSCopying>\"", [](RRHolder&) { return Value(); })
                           .rawProperty("loose", "@\"RRLoose\"", [](RRHolder&) { return Value(); })
                           .rawProperty("info", "@\"NSDictionary\"",
                                        [](RRHolder&) {
                                          return Value(Value::Dictionary{{"size", Value::Dictionary{{"w", 295}}}});
                                        })
                           .classMethod("shared", "@16@0:8", [](const NSArray&) { return Value("one"); })
                           .registerClass();
    return cls;
  }
};

// Scalar, protocol-only and unregistered-class types take the values their
// encodings allow.
TEST(ObjCRuntimeRules, ValuesFitScalarProtocolAndUnregisteredTypes) {
  const Class holder = RRHolder::objcClass();
  struct Case {
    const char* property;
    Value value;
    bool fits;
  } cases[] = {
      {"flag", Value(true), true},
      {"flag", Value("YES"), true},
      {"flag", Value::Array{}, false},
      {"copier", Value("x"), true},  // an id with protocols only takes any object
      {"copier", Value(3), true},
      {"loose", Value(std::make_shared<RRLoose>()), true},  // matched by its class's name
      {"loose", Value(std::make_shared<NSObject>()), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(property_valueFits(class_getProperty(holder, c.property), c.value), c.fits)
        << c.property << " " << c.value.description();
}

// A key path walks into dictionaries a property answers, key by key.
TEST(ObjCRuntimeRules, KeyPathsWalkIntoDictionaries) {
  RRHolder h;
  RRHolder::objcClass();
  struct Case {
    const char* path;
    Value want;
  } cases[] = {
      {"info.size.w", Value(295)},
      {"info.size", Value(Value::Dictionary{{"w", 295}})},
      {"info.size.h", Value()},
      {"info.none.w", Value()},
      {"flag.x", Value()},
  };
  for (const auto& c : cases) EXPECT_EQ(NSObject_valueForKeyPath(h, c.path), c.want) << c.path;
}

// The root's metaclass inherits from the root, so every class object is an
// NSObject too.
TEST(ObjCRuntimeRules, MetaclassesEndInTheRootClass) {
  const Class root = NSObject_class();
  const Class rootMeta = objc_getMetaClass("NSObject");
  ASSERT_TRUE(rootMeta);
  EXPECT_EQ(class_getSuperclass(rootMeta), root);
  EXPECT_TRUE(class_isSubclassOfClass(objc_getMetaClass("NSString"), root));
  EXPECT_EQ(class_getSuperclass(root), nullptr);
  // asked of a metaclass, the class methods are its own instance methods
  const Class holder = RRHolder::objcClass();
  EXPECT_NE(class_getClassMethod(holder, "shared"), nullptr);
  EXPECT_NE(class_getClassMethod(object_getClass(holder.get()), "shared"), nullptr);
}

// An object of an unregistered class falls under its nearest registered
// class, and again under a nearer one registered later.
TEST(ObjCRuntimeRules, UnregisteredSubclassesFollowALaterNearerClass) {
  const Class base = ClassBuilder<RRBase>("RRBase", NSObject_class()).registerClass();
  auto bottom = std::make_shared<RRBottom>();
  EXPECT_EQ(object_getClass(bottom.get()), base);
  const Class mid = ClassBuilder<RRMid>("RRMid", base).registerClass();
  EXPECT_EQ(object_getClass(bottom.get()), mid);
}

TEST(ObjCRuntimeRules, SignaturesOfBlocksAndBitFields) {
  auto sig = NSMethodSignature::signatureWithObjCTypes("v24@0:8@?16");
  ASSERT_NE(sig, nullptr);
  ASSERT_EQ(sig->numberOfArguments(), 3u);
  EXPECT_EQ(sig->getArgumentTypeAtIndex(2), "@?") << "a block without its signature is one type";
  EXPECT_EQ(NSMethodSignature::signatureWithObjCTypes("v@:b"), nullptr) << "a bit field needs its width";
  auto offsets = NSMethodSignature::signatureWithObjCTypes("v24@0:8i-4");
  ASSERT_NE(offsets, nullptr) << "a negative frame offset is skipped";
  EXPECT_EQ(offsets->getArgumentTypeAtIndex(2), "i");

  // An invocation holds the arguments after self and _cmd, no more.
  auto inv = NSInvocation::invocationWithMethodSignature(NSMethodSignature::signatureWithObjCTypes("v24@0:8@16"));
  ASSERT_NE(inv, nullptr);
  inv->setArgument(Value("kept"), 2);
  inv->setArgument(Value("beyond"), 3);
  EXPECT_EQ(inv->getArgument(2), Value("kept"));
  EXPECT_TRUE(inv->getArgument(3).isNull());
  EXPECT_TRUE(inv->getArgument(1).isNull());
}

}  // namespace
