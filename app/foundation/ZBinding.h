// Skin bindings: an object binds one of its properties to a key path of the
// current skin, or hands over a callback that receives the skin; the binding
// re-applies itself whenever the current skin changes. Targets are held
// weakly and their bindings cleared away once they are gone.
//
//   bindTo(label, "textColor", "color.rq_beauty_bottom");      // set now and after every change
//   bindTo(button, "titleColor", "color.txt1");                // setTitleColor:forState:, normal state
//   bindBlock(label, [](const std::shared_ptr<NSObject>& target, const std::shared_ptr<ZSkin>& skin) { ... });
//   ZBindingAssistant(label)["textColor"] = "color.txt2";      // the same as bindTo
//
// The setter is found by name in the object runtime ("set<Property>:"), so
// the target's class must be known there (UIKitRuntime.h for views). A
// binding site is the caller's source location with the object's address
// and class: one object bound twice from one line keeps one binding.
//
// The functions carry their selector's keywords in their names (bindTo for
// bind:to:) because a free function named bind would meet the C library's
// and std::bind.
#pragma once

#include "app/foundation/ZSkin.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/foundation/NSNotificationCenter.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

// Where a binding was made. clang before 15 has no std::source_location with
// libstdc++ (the fuzz tree builds with clang); its builtins give the same.
#if defined(__cpp_lib_source_location)
using ZSourceLocation = std::source_location;
#else
struct ZSourceLocation {
  static constexpr ZSourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                           unsigned column = __builtin_COLUMN()) {
    ZSourceLocation l;
    l.file_ = file;
    l.line_ = line;
    l.column_ = column;
    return l;
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  constexpr unsigned column() const { return column_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0, column_ = 0;
};
#endif

using ZBindCallback = std::function<void(const std::shared_ptr<NSObject>& target, const std::shared_ptr<ZSkin>& skin)>;

class ZBinder : public NSObject {
 public:
  ZBinder(const std::shared_ptr<NSObject>& target, std::string identifier);
  std::shared_ptr<NSObject> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<NSObject>& t) { target_ = t; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string i) { identifier_ = std::move(i); }

 private:
  std::weak_ptr<NSObject> target_;
  std::string identifier_;
};

class ZKVOBinder : public ZBinder {
 public:
  // `parameter`: the setter's second argument, when it takes one.
  ZKVOBinder(const std::shared_ptr<NSObject>& target, std::string identifier, std::string tKeyPath,
             std::shared_ptr<NSObject> observer, std::string oKeyPath, std::optional<Value> parameter);
  const std::shared_ptr<NSObject>& observer() const { return observer_; }
  const std::string& tKeyPath() const { return tKeyPath_; }
  const std::string& oKeyPath() const { return oKeyPath_; }
  const std::string& sel() const { return sel_; }
  const std::optional<Value>& parameter() const { return parameter_; }

  // The key-value change of the observed path: applies its new value.
  void observeValueForKeyPath(const std::string& keyPath, const NSKeyValueChange& change);
  // Sends the setter to the target with the value (the null value does nothing).
  void notifyTarget(const Value& value);
  // "set<Name>:", or "setTitleColor:forState:" for a button's titleColor.
  std::string selectorFromKeyPath(const std::string& keyPath) const;

  // The key-value observation while the binder is listed.
  std::shared_ptr<NSKeyValueObservation> observation;
  std::string description() const;

 private:
  std::shared_ptr<NSObject> observer_;
  std::string tKeyPath_, oKeyPath_, sel_;
  std::optional<Value> parameter_;
};

class ZBlockBinder : public ZBinder {
 public:
  ZBlockBinder(const std::shared_ptr<NSObject>& target, std::string identifier, ZBindCallback block);
  const ZBindCallback& block() const { return block_; }
  std::string description() const;

 private:
  ZBindCallback block_;
};

class ZBinderManager : public NSObject, public NSKeyValueObservable {
 public:
  static std::shared_ptr<ZBinderManager> instance();
  ZBinderManager();
  ~ZBinderManager() override;

  void bind(const std::shared_ptr<NSObject>& target, const std::string& identifier, ZBindCallback callback);
  void bind(const std::shared_ptr<NSObject>& target, const std::string& identifier, const std::string& tKeyPath,
            const std::shared_ptr<NSObject>& observer, const std::string& oKeyPatrh,
            const std::optional<Value>& parameter);
  void unBind(const std::shared_ptr<NSObject>& target, const std::string& tKeyPath, const std::string& oKeyPath);
  // The skin key path bound to the target's property; nothing when none.
  std::optional<std::string> bindInfo(const std::shared_ptr<NSObject>& target, const std::string& tKeyPath) const;
  void skinDidChanged(const NSNotification& notification);
  void collectGarbage();
  bool binderExisted(const std::string& key, const std::string& identifier) const;
  void appendBinder(const std::shared_ptr<ZBinder>& binder, const std::string& key);
  std::vector<std::shared_ptr<ZBinder>> binderListWithKey(const std::string& key) const;

  const std::shared_ptr<ZSkinManager>& skinManager() const { return skinManager_; }
  void setSkinManager(std::shared_ptr<ZSkinManager> m) { setValueNotifying("skinManager", skinManager_, std::move(m)); }
  const std::map<std::string, std::vector<std::shared_ptr<ZBinder>>>& binderMap() const { return binderMap_; }
  std::string description() const;

  // Tests: the next instance() makes a new manager (after ZSkinManager's
  // reset); a fresh default notification centre does the same.
  static void resetForTests();

 private:
  void initVariable();
  void initObserver();
  std::shared_ptr<ZSkinManager> skinManager_;
  std::map<std::string, std::vector<std::shared_ptr<ZBinder>>> binderMap_;
  std::shared_ptr<NSNotificationCenter> center_;  // where skinDidChanged: is registered
};

// Subscript binding: assistant[property] = skin key path.
class ZBindingAssistant : public NSObject {
 public:
  // nullptr for a nil target.
  static std::shared_ptr<ZBindingAssistant> initWithTarget(const std::shared_ptr<NSObject>& target);
  explicit ZBindingAssistant(std::shared_ptr<NSObject> target) : target_(std::move(target)) {}
  const std::shared_ptr<NSObject>& target() const { return target_; }
  void setObject(const std::string& value, const std::string& key,
                 ZSourceLocation site = ZSourceLocation::current());

  // A property name with the place it is written at, which names the binding site.
  struct Key {
    Key(const char* k, ZSourceLocation s = ZSourceLocation::current()) : key(k), site(s) {}
    Key(std::string k, ZSourceLocation s = ZSourceLocation::current()) : key(std::move(k)), site(s) {}
    std::string key;
    ZSourceLocation site;
  };
  struct Slot {
    ZBindingAssistant& owner;
    Key key;
    Slot& operator=(const std::string& skinKeyPath) {
      owner.setObject(skinKeyPath, key.key, key.site);
      return *this;
    }
  };
  Slot operator[](Key key) { return Slot{*this, std::move(key)}; }

 private:
  std::shared_ptr<NSObject> target_;
};

// The NSObject binding members.
void bindTo(const std::shared_ptr<NSObject>& target, const std::string& property, const std::string& skinKeyPath,
            ZSourceLocation site = ZSourceLocation::current());
void bindToWithParam(const std::shared_ptr<NSObject>& target, const std::string& property,
                     const std::string& skinKeyPath, const Value& param,
                     ZSourceLocation site = ZSourceLocation::current());
void bindBlock(const std::shared_ptr<NSObject>& target, ZBindCallback callback,
               ZSourceLocation site = ZSourceLocation::current());
void unBind(const std::shared_ptr<NSObject>& target, const std::string& property, const std::string& skinKeyPath);
std::optional<std::string> bindInfo(const std::shared_ptr<NSObject>& target, const std::string& property);
// "<address>_<class>_<file>:<line>:<column>" of the binding site.
std::string collectIdentifier(const std::shared_ptr<NSObject>& target, const ZSourceLocation& site);
