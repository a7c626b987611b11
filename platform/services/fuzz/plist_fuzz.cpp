// libFuzzer target: a property list as found in a bundle or on disk, XML or
// binary. Reading it must not crash, hang or trip a sanitizer; what was read
// must write out in both forms and read back, and once written write and
// read again the same (dates to the microsecond, as the form keeps them).

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/foundation/NSPropertyList.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMaxInput = 256 * 1024;

// NaN is the one value unequal to itself; a list holding one is compared
// no further.
bool holdsNaN(const Value& v) {
  if (v.isDouble()) return std::isnan(v.doubleValue());
  if (v.isArray())
    for (const auto& e : v.array())
      if (holdsNaN(e)) return true;
  if (v.isDictionary())
    for (const auto& [k, e] : v.dictionary())
      if (holdsNaN(e)) return true;
  return false;
}

bool same(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.isDate()) return std::fabs(a.date().timeIntervalSince1970() - b.date().timeIntervalSince1970()) < 1e-5;
  if (a.isArray()) {
    if (a.array().size() != b.array().size()) return false;
    for (size_t i = 0; i < a.array().size(); ++i)
      if (!same(a.array()[i], b.array()[i])) return false;
    return true;
  }
  if (a.isDictionary()) {
    if (a.dictionary().size() != b.dictionary().size()) return false;
    for (const auto& [k, e] : a.dictionary()) {
      const Value* o = b.objectForKey(k);
      if (!o || !same(e, *o)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size > kMaxInput) return 0;
  const NSData bytes(data, data + size);
  NSError error;
  auto plist = NSPropertyListSerialization::propertyListWithData(bytes, &error);
  if (!plist) {
    if (error.code == 0) fault("a refused list gave no error");
    return 0;
  }
  for (auto format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
    auto written = NSPropertyListSerialization::dataWithPropertyList(*plist, format);
    if (!written) continue;  // a text with a zero byte: refused on writing
    auto back = NSPropertyListSerialization::propertyListWithData(*written);
    if (!back) fault("a list written cannot be read back");
    if (holdsNaN(*back)) continue;
    auto again = NSPropertyListSerialization::dataWithPropertyList(*back, format);
    if (!again) fault("a list read back cannot be written");
    auto third = NSPropertyListSerialization::propertyListWithData(*again);
    if (!third || !same(*third, *back)) fault("a list written twice reads back differently");
  }
  return 0;
}
