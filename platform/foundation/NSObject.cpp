/*
 * Gives objects their run-time class name and a store of associated values. An object's map is
 * created on its first non-empty set, and one process-wide mutex guards the maps of all objects.
 * Replaced, removed and leftover values are moved out under that mutex and destroyed after it is
 * released.
 */
#include "platform/foundation/NSObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <typeinfo>

namespace {
std::mutex gAssociatedMutex;  // associated values may be touched from any thread
}

NSObject::~NSObject() {
  std::unique_ptr<std::map<const void*, std::any>> values;
  {
    std::lock_guard<std::mutex> lock(gAssociatedMutex);
    values.swap(associated_);
  }
  // Released after unlocking: a value's destructor may reach other objects.
}

std::string NSObject::className() const { return NSObject_bareTypeName(typeid(*this)); }

std::string NSObject_bareTypeName(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && d ? d : mangled;
  std::free(d);
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

void NSObject::setAssociatedValue(const void* key, std::any value) {
  // Declared before the lock so that it is destroyed after the unlock: the mutex is not recursive,
  // and a value whose destructor used associated values would deadlock under it.
  std::any old;
  std::lock_guard<std::mutex> lock(gAssociatedMutex);
  if (!value.has_value()) {
    if (associated_) {
      auto it = associated_->find(key);
      if (it != associated_->end()) {
        old = std::move(it->second);
        associated_->erase(it);
      }
    }
    return;
  }
  if (!associated_) associated_ = std::make_unique<std::map<const void*, std::any>>();
  std::any& slot = (*associated_)[key];
  old = std::move(slot);
  slot = std::move(value);
}

const std::any* NSObject::associatedValue(const void* key) const {
  std::lock_guard<std::mutex> lock(gAssociatedMutex);
  if (!associated_) return nullptr;
  auto it = associated_->find(key);
  return it == associated_->end() ? nullptr : &it->second;
}
