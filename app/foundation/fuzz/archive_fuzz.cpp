// libFuzzer target: a keyed archive as stored on disk (JSON), unarchived
// into the app's archivable classes (catalogue specs, kit objects) and
// through a coder asked for every kind of value, boxed geometry included.
// Nothing may crash or trip a sanitizer; an object rebuilt must archive
// again and come back.

#include <cstddef>
#include <cstdint>

#include "app/foundation/VantorProduct.h"
#include "app/foundation/ZObject.h"
#include "platform/foundation/NSValue.h"
#include "platform/graphics/NSValue+UIGeometry.h"
#include "platform/services/KeyedArchiver.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;

// Asks its coder for every key in every way a class of the app does.
class Probe : public NSCoding {
 public:
  std::string archiveClassName() const override { return "FuzzProbe"; }
  void encodeWithCoder(NSCoder& coder) const override {
    for (const auto& [k, v] : held) coder.encodeObject(v, k);
  }
  Value::Dictionary held;
};

void readBoxed(const Value& v) {
  if (auto boxed = v.objectAs<NSValue>()) {
    (void)NSValue_CGPointValue(boxed.get());
    (void)NSValue_CGSizeValue(boxed.get());
    double out[8];
    boxed->getValue(out, sizeof out);
    size_t size = 0, align = 0;
    (void)NSGetSizeAndAlignment(boxed->objCType().c_str(), &size, &align);
  }
  if (v.isArray())
    for (const auto& e : v.array()) readBoxed(e);
  if (v.isDictionary())
    for (const auto& [k, e] : v.dictionary()) readBoxed(e);
}

// Each way of asking rebuilds what the key holds, so probes nested in probes
// asked every way at every level take time doubling with each level (22
// levels: a minute). Past the outer levels a key is rebuilt once.
constexpr int kLevelsAskedEveryWay = 3;
thread_local int probeLevel = 0;

const bool kRegistered = [] {
  (void)ZObject::objcClass();
  NSKeyedUnarchiver::registerClass("FuzzProbe", [](const NSCoder& coder) -> std::shared_ptr<NSCoding> {
    ++probeLevel;
    struct Leave {
      ~Leave() { --probeLevel; }
    } leave;
    auto probe = std::make_shared<Probe>();
    for (const auto& [k, v] : coder.entries()) {
      (void)coder.decodeInt64ForKey(k);
      if (probeLevel <= kLevelsAskedEveryWay) {
        (void)coder.decodeObjectForKey(k);
        (void)coder.decodeObjectsForKey(k);
      }
      Value value = coder.decodeObjectValueForKey(k);
      readBoxed(value);
      probe->held[k] = std::move(value);
    }
    return probe;
  });
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size > kMaxInput || !kRegistered) return 0;
  const NSData bytes(data, data + size);
  auto object = NSKeyedUnarchiver::unarchiveObjectWithData(bytes);
  if (!object) return 0;
  const NSData again = NSKeyedArchiver::archivedDataWithRootObject(*object);
  if (again.empty()) fault("an object rebuilt cannot be archived");
  auto back = NSKeyedUnarchiver::unarchiveObjectWithData(again);
  if (!back) fault("an object archived again cannot be rebuilt");
  if (back->archiveClassName() != object->archiveClassName()) fault("an object came back as another class");
  return 0;
}
