// libFuzzer target: a user defaults file as found on disk. Whatever it
// holds, reading it must not crash, and once written back and read again it
// must give the same values.

#include <cstddef>
#include <cstdint>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {
constexpr size_t kMaxInput = 256 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size > kMaxInput) return 0;
  const std::string path = fuzzsupport::scratch() + "/Preferences/org.kalmora.Kalmora.json";
  std::filesystem::create_directories(fuzzsupport::scratch() + "/Preferences");
  if (!fuzzsupport::writeFile(path, data, size)) fault("cannot write the scratch file");

  Value before;
  {
    NSUserDefaults d(path);
    before = d.dictionaryRepresentation();
    for (const auto& [key, value] : before.dictionary()) {
      (void)d.stringForKey(key);
      (void)d.integerForKey(key);
      (void)d.doubleForKey(key);
      (void)d.boolForKey(key);
      (void)d.dataForKey(key);
    }
    if (!d.synchronize()) fault("the values read cannot be written");
  }
  NSUserDefaults again(path);
  if (!(again.dictionaryRepresentation() == before)) fault("the values written read back differently");
  again.setObject(Value("1"), "FeedType");
  NSUserDefaults third(path);
  if (third.stringForKey("FeedType") != std::optional<std::string>("1")) fault("a value set is lost");
  for (const auto& [key, value] : before.dictionary())
    if (key != "FeedType" && !third.objectForKey(key)) fault("setting one key lost another");
  return 0;
}
