// Key-value observing, made explicit: a class lists its observable keys and
// announces changes; observers get the initial, prior, old and new values.
//
//   class Skinnable : public NSObject, public NSKeyValueObservable {
//    public:
//     Skinnable() {
//       registerObservableKey("skin", [this] { return std::any(skin_); },
//                             [this]() -> NSKeyValueObservable* { return skin_.get(); });  // for key paths
//     }
//     void setSkin(std::shared_ptr<Skin> s) { setValueNotifying("skin", skin_, std::move(s)); }
//    private:
//     std::shared_ptr<Skin> skin_;
//   };
//
//   // Keep the token: the observation ends when it is destroyed or invalidated
//   // (or when the observed object goes away), so no observer dangles.
//   token_ = obj->observe("skin.normalColor", NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial,
//                         [](const std::string& keyPath, NSKeyValueObservable* object, const NSKeyValueChange& c) {
//                           if (auto* v = c.newAs<std::string>()) ...;
//                         });
//
// A dotted key path is followed through the `child` of each key; the
// observer hears of a change of any object along it, with the new value at
// the end of the path. Notifications run synchronously on the thread that
// changes the value.
#pragma once

#include "platform/foundation/NSObject.h"

#include <any>
#include <functional>
#include <memory>
#include <string>

enum NSKeyValueObservingOptions : unsigned {
  NSKeyValueObservingOptionNew = 1,
  NSKeyValueObservingOptionOld = 2,
  NSKeyValueObservingOptionInitial = 4,
  NSKeyValueObservingOptionPrior = 8,
};

struct NSKeyValueChange {
  std::any oldValue;  // with Old: the value before the change (prior report too); none on the initial report
  std::any newValue;  // with New: the value after the change or the current one (initial); none on a prior report
  bool initial = false;
  bool prior = false;
  template <class T>
  const T* newAs() const { return std::any_cast<T>(&newValue); }
  template <class T>
  const T* oldAs() const { return std::any_cast<T>(&oldValue); }
};

class NSKeyValueObservable;
using NSKeyValueObserverBlock =
    std::function<void(const std::string& keyPath, NSKeyValueObservable* object, const NSKeyValueChange& change)>;

class NSKeyValueObservation : public NSObject {
 public:
  ~NSKeyValueObservation() override;
  void invalidate();
  struct Impl;
  explicit NSKeyValueObservation(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

class NSKeyValueObservable {
 public:
  NSKeyValueObservable();
  virtual ~NSKeyValueObservable();
  NSKeyValueObservable(const NSKeyValueObservable&) = delete;
  NSKeyValueObservable& operator=(const NSKeyValueObservable&) = delete;

  [[nodiscard]] std::shared_ptr<NSKeyValueObservation> observe(const std::string& keyPath, unsigned options,
                                                               NSKeyValueObserverBlock block);
  // The value of a registered key or key path; empty when unknown.
  std::any valueForKey(const std::string& key) const;
  std::any valueForKeyPath(const std::string& keyPath) const;

  void willChangeValueForKey(const std::string& key);
  void didChangeValueForKey(const std::string& key);

  struct State;

 protected:
  void registerObservableKey(const std::string& key, std::function<std::any()> getter,
                             std::function<NSKeyValueObservable*()> child = nullptr);
  // Assigns and announces the change (also when the value is equal, as the platform does).
  template <class T, class U>
  void setValueNotifying(const std::string& key, T& field, U&& value) {
    willChangeValueForKey(key);
    field = std::forward<U>(value);
    didChangeValueForKey(key);
  }

 private:
  std::shared_ptr<State> state_;
};
