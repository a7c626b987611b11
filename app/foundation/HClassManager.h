// A process-wide registry from a key, or a protocol, to the classes that
// serve it. Classes are known to the registry only through its own table: a
// class is described by an HClass (name, plain allocate-and-initialise, and
// the class operations a creator may name), and nothing is invoked by name
// unless that table holds it.
//
//   auto cls = HClass::make<Opener>("Opener");
//   HClassManager::registerClass(cls, HProtocol::of<HAppOpenURLProtocal>("HAppOpenURLProtocal"));
//   auto opener = HClassManager::getObjectOfProtocal(HProtocol::of<HAppOpenURLProtocal>("HAppOpenURLProtocal"));
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

inline constexpr const char* HClassCreatorKey = "HClassCreatorKey";

// A class object as the registry knows it.
struct HClass {
  using Maker = std::function<std::shared_ptr<NSObject>()>;
  std::string name;
  Maker allocInit;
  std::map<std::string, Maker> classOperations;  // creators by name

  template <class T>
  static std::shared_ptr<HClass> make(std::string name, std::map<std::string, Maker> classOperations = {}) {
    auto c = std::make_shared<HClass>();
    c->name = std::move(name);
    c->allocInit = [] { return std::static_pointer_cast<NSObject>(std::make_shared<T>()); };
    c->classOperations = std::move(classOperations);
    return c;
  }
};
using HClassRef = std::shared_ptr<const HClass>;

// A protocol: its name and the test of declared conformance.
struct HProtocol {
  std::string name;
  std::function<bool(const NSObject&)> conformedBy;

  template <class P>
  static HProtocol of(std::string name) {
    return {std::move(name), [](const NSObject& o) { return dynamic_cast<const P*>(&o) != nullptr; }};
  }
};

class HClassContainner : public NSObject {
 public:
  const std::string& containClassName() const { return containClassName_; }
  void setContainClassName(std::string n) { containClassName_ = std::move(n); }
  const Value& userInfo() const { return userInfo_; }
  void setUserInfo(Value v) { userInfo_ = std::move(v); }
  const std::any& H_Reg() const { return hReg_; }
  void setH_Reg(std::any v) { hReg_ = std::move(v); }

 private:
  std::string containClassName_;
  Value userInfo_;
  std::any hReg_;
};

// An entry: the class's name, or a container when registered with user information.
using HClassEntry = std::variant<std::string, std::shared_ptr<HClassContainner>>;

class HClassManager : public NSObject {
 public:
  static std::shared_ptr<HClassManager> sharedKit();

  static void registerClass(const HClassRef& cls, const std::string& forkey);
  static void registerClass(const HClassRef& cls, const std::string& forkey, const std::optional<Value>& userInfo);
  static void registerClass(const HClassRef& cls, const HProtocol& forProtocal);
  static void registerClass(const HClassRef& cls, const HProtocol& forProtocal, const std::string& creator);
  static void removeClassForKey(const std::string& key);
  // Once per entry: the name and its user information (nullptr for a plain entry).
  static void scanClassNameForKey(const std::string& key,
                                  const std::function<void(const std::string&, const Value*)>& fetchblock);
  // As above with the class from the registry's table (nullptr when unknown).
  static void scanClassForKey(const std::string& key,
                              const std::function<void(const HClassRef&, const Value*)>& fetchblock);
  static std::optional<std::string> getClassNameForKey(const std::string& key);
  // A new object of a class registered for the protocol that conforms to it.
  static std::shared_ptr<NSObject> getObjectOfProtocal(const HProtocol& protocol);
  static std::string keyForProtocol(const HProtocol& protocol) { return protocol.name + "RegKey"; }

  // The instance forms of registerClass and removeClassForKey (C++ cannot
  // overload a static and an instance member alike).
  void instanceRegisterClass(const HClassRef& cls, const std::string& key, const std::optional<Value>& userInfo);
  // Empty for an unknown key.
  std::vector<HClassEntry> getClassesForKey(const std::string& key) const;
  void instanceRemoveClassForKey(const std::string& key);
  HClassRef classNamed(const std::string& name) const;

  std::map<std::string, std::vector<HClassEntry>>& classIndex() { return classIndex_; }
  void setClassIndex(std::map<std::string, std::vector<HClassEntry>> index) { classIndex_ = std::move(index); }

  static void resetForTests();

 private:
  std::map<std::string, std::vector<HClassEntry>> classIndex_;
  std::map<std::string, HClassRef> classes_;
};
