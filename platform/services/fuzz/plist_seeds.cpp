// Seeds for plist_fuzz: the property lists given (the shipped skins), each
// as it is and written again as XML and as binary, and a few small lists of
// every kind. Usage: plist_seeds <plist>... <corpus folder>
#include <filesystem>
#include <string>

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyList.h"
#include "platform/services/fuzz/FuzzSupport.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[argc - 1];
  std::filesystem::create_directories(dir);
  int n = 0;
  auto put = [&](const NSData& bytes) {
    return fuzzsupport::writeFile(dir + "/seed-" + std::to_string(n++), bytes.data(), bytes.size());
  };
  auto both = [&](const Value& v) {
    for (auto format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0})
      if (auto d = NSPropertyListSerialization::dataWithPropertyList(v, format)) {
        if (!put(*d)) return false;
      }
    return true;
  };
  for (int i = 1; i < argc - 1; ++i) {
    auto data = NSData_dataWithContentsOfFile(argv[i]);
    if (!data || !put(*data)) return 1;
    if (auto v = NSPropertyListSerialization::propertyListWithData(*data); v && !both(*v)) return 1;
  }
  const uint8_t raw[] = {0, 1, 0xFF};
  const Value small(Value::Dictionary{
      {"flag", Value(true)},
      {"count", Value(int64_t(-3))},
      {"ratio", Value(0.25)},
      {"name", Value("Kalmora")},
      {"bytes", Value(NSData(raw, raw + sizeof raw))},
      {"when", Value(NSDate::dateWithTimeIntervalSince1970(978307199.5))},
      {"list", Value(Value::Array{Value(int64_t(1)), Value(Value::Array{}), Value(Value::Dictionary{})})},
  });
  return both(small) ? 0 : 1;
}
