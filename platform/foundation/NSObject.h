// Object conventions shared by every platform stand-in.
//
//   NSObject      base of classes with identity; hold them in std::shared_ptr,
//                 refer back weakly with std::weak_ptr (weakOf(obj)).
//   NSError       failure report filled through an optional out pointer
//                 (NSError* error = nullptr), as the platform's calls do.
//   NSData        bytes: std::vector<uint8_t>.
//   NSTimeInterval seconds as double.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using NSData = std::vector<uint8_t>;
using NSTimeInterval = double;
using NSInteger = long;
using NSUInteger = unsigned long;

class NSObject : public std::enable_shared_from_this<NSObject> {
 public:
  virtual ~NSObject() = default;
  // Typed shared_ptr to this object; the object must already be owned by one.
  template <class T>
  std::shared_ptr<T> self() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::weak_ptr<T> weakSelf() {
    return self<T>();
  }
};

template <class T>
std::weak_ptr<T> weakOf(const std::shared_ptr<T>& p) {
  return p;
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
