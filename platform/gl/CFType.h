// Reference counting of the Core Video and Core Media objects: every object
// starts with one reference owned by its creator; CFRelease of the last
// reference frees it.
#pragma once

#include <atomic>
#include <cstdint>

using CFIndex = long;
using Boolean = bool;
using OSType = std::uint32_t;
using OSStatus = std::int32_t;

// Allocators are accepted for the sake of the call shapes; only the default exists.
typedef const struct __CFAllocator* CFAllocatorRef;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
// Dictionaries of options; every caller here passes none.
typedef const struct __CFDictionary* CFDictionaryRef;

struct __CFType {
  __CFType() = default;
  __CFType(const __CFType&) = delete;
  __CFType& operator=(const __CFType&) = delete;
  virtual ~__CFType() = default;
  mutable std::atomic<CFIndex> retainCount{1};
};
typedef const __CFType* CFTypeRef;

// Both refuse a null reference with a message instead of crashing.
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
