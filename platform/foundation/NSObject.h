// Object conventions shared by every platform stand-in.
//
//   NSObject      base of classes with identity; hold them in std::shared_ptr,
//                 refer back weakly with std::weak_ptr (weakOf(obj)).
//                 className() is the bare C++ class name (no namespace);
//                 associated values (objc_setAssociatedObject) live and die
//                 with the object:
//                   static const char kFlag = 0;
//                   objc_setAssociatedObject(vc.get(), &kFlag, true);
//                   if (auto* b = objc_getAssociatedObject<bool>(vc.get(), &kFlag)) ...
//   weakBlock(obj, [](const std::shared_ptr<T>& self, args...) { ... })
//                 a closure that holds obj weakly and does nothing once it is gone.
//   NSError       failure report filled through an optional out pointer
//                 (NSError* error = nullptr), as the platform's calls do.
//   NSData        bytes: std::vector<uint8_t>.
//   NSTimeInterval seconds as double.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using NSData = std::vector<uint8_t>;
using NSTimeInterval = double;
using NSInteger = long;
using NSUInteger = unsigned long;

class NSObject : public std::enable_shared_from_this<NSObject> {
 public:
  NSObject() = default;
  NSObject(const NSObject&) : std::enable_shared_from_this<NSObject>() {}  // identity and associated values are not copied
  NSObject& operator=(const NSObject&) { return *this; }
  virtual ~NSObject();
  virtual std::string className() const;

  // Associated values; an empty std::any removes the entry.
  void setAssociatedValue(const void* key, std::any value);
  // nullptr when absent.
  const std::any* associatedValue(const void* key) const;

  // Typed shared_ptr to this object; the object must already be owned by one.
  template <class T>
  std::shared_ptr<T> self() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::weak_ptr<T> weakSelf() {
    return self<T>();
  }

 private:
  std::unique_ptr<std::map<const void*, std::any>> associated_;
};

// The bare C++ name of a type (no namespace), as className() answers it.
std::string NSObject_bareTypeName(const std::type_info& type);

template <class T>
void objc_setAssociatedObject(NSObject* object, const void* key, T value) {
  if (object) object->setAssociatedValue(key, std::any(std::move(value)));
}
inline void objc_removeAssociatedObject(NSObject* object, const void* key) {
  if (object) object->setAssociatedValue(key, std::any());
}
// The value under the key when it is a T, else nullptr.
template <class T>
const T* objc_getAssociatedObject(const NSObject* object, const void* key) {
  const std::any* a = object ? object->associatedValue(key) : nullptr;
  return a ? std::any_cast<T>(a) : nullptr;
}

template <class T>
std::weak_ptr<T> weakOf(const std::shared_ptr<T>& p) {
  return p;
}

// A closure holding `object` weakly: each call runs `f(strongObject, args…)`
// while the object lives and does nothing after.
template <class T, class F>
auto weakBlock(const std::shared_ptr<T>& object, F f) {
  return [weak = std::weak_ptr<T>(object), f = std::move(f)](auto&&... args) {
    if (auto strong = weak.lock()) f(strong, std::forward<decltype(args)>(args)...);
  };
}

struct NSError {
  std::string domain;
  long code = 0;
  std::string localizedDescription;

  std::string description() const {
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
  }
  // Fills *out when the caller asked for an error; convenience for implementers.
  static void set(NSError* out, std::string domain, long code, std::string text) {
    if (out) *out = NSError{std::move(domain), code, std::move(text)};
  }
};

inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
