/*
 * Checks how classes registered under a key are listed, scanned, removed and turned into objects,
 * and how a tuple of optional values behaves. The registry is shared by the whole process, so the
 * fixture resets it before and after each of its tests. A class goes in under a plain key, with or
 * without user information, or under a protocol, whose key is made from its name. The protocol
 * path ends in an object, built by default or by a named creator, which the tests cast to the
 * protocol's C++ type. The tuple test stands apart and uses no registry state.
 */
#include "app/foundation/HClassManager.h"
#include "app/foundation/Tuple.h"

#include <gtest/gtest.h>

namespace {

class HAppOpenURLProtocal {
 public:
  virtual ~HAppOpenURLProtocal() = default;
  virtual std::string opened() const = 0;
};

// how_ tells which path built the object: "init" for default construction, "shared" for the
// creator the tests list.
class Opener : public NSObject, public HAppOpenURLProtocal {
 public:
  explicit Opener(std::string how = "init") : how_(std::move(how)) {}
  std::string opened() const override { return how_; }

 private:
  std::string how_;
};

// An NSObject that does not implement the protocol, used as a second class and as one that must
// yield no object.
class Stranger : public NSObject {};

const HProtocol kOpenURL = HProtocol::of<HAppOpenURLProtocal>("HAppOpenURLProtocal");

class ClassRegistry : public ::testing::Test {
 protected:
  void SetUp() override { HClassManager::resetForTests(); }
  void TearDown() override { HClassManager::resetForTests(); }
};

TEST_F(ClassRegistry, OneEntryPerClassAndKey) {
  auto opener = HClass::make<Opener>("Opener");
  HClassManager::registerClass(opener, "k");
  // Neither a repeat with user information nor one without adds an entry, and after the last,
  // plain one the scan below is given no information.
  HClassManager::registerClass(opener, "k", Value(Value::Dictionary{{"x", 1}}));
  HClassManager::registerClass(opener, "k");
  EXPECT_EQ(HClassManager::sharedKit()->getClassesForKey("k").size(), 1u);

  // A null class and an empty key are both ignored; the name list further down would show an extra
  // entry otherwise.
  HClassManager::registerClass(nullptr, "k");
  HClassManager::registerClass(opener, "");
  EXPECT_TRUE(HClassManager::sharedKit()->getClassesForKey("").empty());
  EXPECT_TRUE(HClassManager::sharedKit()->getClassesForKey("missing").empty());

  HClassManager::registerClass(HClass::make<Stranger>("Stranger"), "k");
  std::vector<std::string> names;
  HClassManager::scanClassNameForKey("k", [&](const std::string& n, const Value* info) {
    names.push_back(n);
    EXPECT_EQ(info, nullptr);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Opener", "Stranger"}));
  EXPECT_EQ(HClassManager::getClassNameForKey("k"), "Opener");  // the first of the key's classes

  // With the key removed there is no name to give, and the scan does not call its block at all.
  HClassManager::removeClassForKey("k");
  EXPECT_FALSE(HClassManager::getClassNameForKey("k"));
  int calls = 0;
  HClassManager::scanClassNameForKey("k", [&](const std::string&, const Value*) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST_F(ClassRegistry, ContainersCarryUserInformation) {
  HClassManager::registerClass(HClass::make<Opener>("Opener"), "k", Value(Value::Dictionary{{"x", 1}}));
  EXPECT_EQ(HClassManager::getClassNameForKey("k"), "Opener");
  int calls = 0;
  HClassManager::scanClassForKey("k", [&](const HClassRef& cls, const Value* info) {
    // Counted before the assertions, since a failing ASSERT leaves only the lambda. The count
    // afterwards proves that the block ran.
    ++calls;
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->name, "Opener");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->objectForKey("x")->intValue(), 1);
  });
  EXPECT_EQ(calls, 1);
}

TEST_F(ClassRegistry, ObjectsOfAProtocol) {
  EXPECT_EQ(HClassManager::getObjectOfProtocal(kOpenURL), nullptr);  // nothing registered

  HClassManager::registerClass(HClass::make<Opener>("Opener"), kOpenURL);
  // The registry answers an NSObject pointer, so the protocol has to be reached by a cast across
  // the class's two bases.
  auto made = std::dynamic_pointer_cast<HAppOpenURLProtocal>(HClassManager::getObjectOfProtocal(kOpenURL));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->opened(), "init");
  // The protocol's key is its name followed by "RegKey", which makes the entry visible to the
  // plain key lookups too.
  EXPECT_EQ(HClassManager::getClassNameForKey("HAppOpenURLProtocalRegKey"), "Opener");
}

TEST_F(ClassRegistry, CreatorsComeOnlyFromTheTable) {
  // Creators are a table from name to function, given when the class is made. Each must return an
  // NSObject pointer, hence the cast.
  auto opener = HClass::make<Opener>(
      "Opener", {{"shared", [] { return std::static_pointer_cast<NSObject>(std::make_shared<Opener>("shared")); }}});
  HClassManager::registerClass(opener, kOpenURL, "shared");
  auto made = std::dynamic_pointer_cast<HAppOpenURLProtocal>(HClassManager::getObjectOfProtocal(kOpenURL));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->opened(), "shared");

  // A creator name the class does not list invokes nothing.
  HClassManager::removeClassForKey(HClassManager::keyForProtocol(kOpenURL));
  // Opener could be built by default, as the previous test shows, but an unlisted creator name
  // gives null and no such fallback.
  HClassManager::registerClass(opener, kOpenURL, "system");
  EXPECT_EQ(HClassManager::getObjectOfProtocal(kOpenURL), nullptr);
}

TEST_F(ClassRegistry, TheCreatorIsReadFromItsNamedEntry) {
  auto opener = HClass::make<Opener>(
      "Opener", {{"shared", [] { return std::static_pointer_cast<NSObject>(std::make_shared<Opener>("shared")); }}});
  HClassManager::registerClass(opener, kOpenURL, "shared");
  std::optional<Value> info;
  HClassManager::scanClassNameForKey("HAppOpenURLProtocalRegKey", [&](const std::string&, const Value* i) {
    if (i) info = *i;
  });
  // The creator's name is kept as ordinary user information under HClassCreatorKey, which is why
  // the handwritten dictionary below works the same way.
  EXPECT_EQ(info, Value(Value::Dictionary{{"HClassCreatorKey", "shared"}}));

  // Registered by hand under the protocol's key, the entry's creator is used too.
  HClassManager::removeClassForKey("HAppOpenURLProtocalRegKey");
  HClassManager::registerClass(opener, "HAppOpenURLProtocalRegKey", Value(Value::Dictionary{{"HClassCreatorKey", "shared"}}));
  auto made = std::dynamic_pointer_cast<HAppOpenURLProtocal>(HClassManager::getObjectOfProtocal(kOpenURL));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->opened(), "shared");
}

// A class that does not implement the protocol gives null, not an object of the wrong kind.
TEST_F(ClassRegistry, NonConformingClassesGiveNil) {
  HClassManager::registerClass(HClass::make<Stranger>("Stranger"), kOpenURL);
  EXPECT_EQ(HClassManager::getObjectOfProtocal(kOpenURL), nullptr);
}

TEST(TupleTest, ItemsNilsAndUnpacking) {
  // A nil item keeps its place: it counts in the size and prints as "nil".
  auto t = Tuple::initWithObjects(Value("a"), std::nullopt, Value(3));
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.first(), Value("a"));
  EXPECT_FALSE(t.second());
  EXPECT_EQ(t.third(), Value(3));
  // Reading outside the tuple, at -1 or at 3 of three items, gives the same empty item as a stored
  // nil; only size() tells them apart.
  EXPECT_FALSE(t.forth());
  EXPECT_FALSE(t.objectAtIndex(-1));
  EXPECT_FALSE(t[3]);
  EXPECT_EQ(t.printableString(), "a, nil, 3");
  EXPECT_EQ(Tuple().printableString(), "");

  int seen = 0;
  for (const auto& item : t) seen += item ? 1 : 0;
  EXPECT_EQ(seen, 2);

  auto pair = Tuple::initWithArray({1, 2});
  Tuple::Item a, b, c = Value("stale");
  // Targets beyond the last item are cleared, so the third loses its stale value.
  pair.unpack(&a, &b, &c);
  EXPECT_EQ(a, Value(1));
  EXPECT_EQ(b, Value(2));
  EXPECT_FALSE(c);
  Tuple::Item untouched = Value("x");
  // A null target ends the unpacking instead of skipping one place; otherwise untouched would now
  // be 2.
  pair.unpack(static_cast<Tuple::Item*>(nullptr), &untouched);
  EXPECT_EQ(untouched, Value("x"));

  // The lambda dereferences each item unchecked, which holds because pair has no nil. map answers
  // a new tuple and leaves pair as it was.
  auto doubled = pair.map([](const Tuple::Item& i) -> Tuple::Item { return Value(i->intValue() * 2); });
  EXPECT_EQ(doubled.printableString(), "2, 4");
  EXPECT_EQ(pair.printableString(), "1, 2");
  Tuple copy = t;
  EXPECT_EQ(copy.printableString(), t.printableString());
}

}  // namespace
