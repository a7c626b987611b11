// libFuzzer target: a skin's property list (a skin may come from the app
// home's caches) read as its colour list and as its font list, every role
// and size then asked for. Nothing may crash or trip a sanitizer.

#include <cstddef>
#include <cstdint>

#include "app/foundation/ZSkin.h"
#include "platform/foundation/NSPropertyList.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {
constexpr size_t kMaxInput = 64 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  auto plist = NSPropertyListSerialization::propertyListWithData(NSData(data, data + size));
  if (!plist || !plist->isDictionary()) return 0;
  if (auto color = ZObject::objectFromDictionary<ZColorSkin>(*plist)) {
    for (int r = 0; r < ZColorSkin::RoleCount; ++r) (void)color->color(ZColorSkin::Role(r));
    (void)color->description();
  }
  if (auto font = ZObject::objectFromDictionary<ZFontSkin>(*plist)) {
    (void)font->familyName();
    (void)font->largeSize();
    (void)font->middleSize();
    (void)font->smallSize();
    (void)font->description();
  }
  return 0;
}
