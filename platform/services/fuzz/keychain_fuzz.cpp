// libFuzzer target: a keychain store file as found on disk. Reads must not
// crash; a store that cannot be read is never overwritten (it may hold the
// reset flag that guards the orders); a readable one keeps its other items
// when an item is added.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/services/Keychain.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {
constexpr size_t kMaxInput = 64 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size > kMaxInput) return 0;
  static const bool once = [] {
    setenv("XDG_DATA_HOME", fuzzsupport::scratch().c_str(), 1);
    std::filesystem::create_directories(KeychainAccessor::storeFolder());
    return true;
  }();
  (void)once;
  const std::string file = KeychainAccessor::storeFolder() + "/items.json";
  if (!fuzzsupport::writeFile(file, data, size)) fault("cannot write the scratch store");

  KeychainStatus status = KeychainStatus::Success;
  auto flag = KeychainAccessor::passwordForAccount("DeleteAllRealm2", "Vantor", &status);
  if (flag.has_value() != (status == KeychainStatus::Success)) fault("a password and its status disagree");
  const bool readable = status != KeychainStatus::ReadFailed;

  const bool stored = KeychainAccessor::storePassword("fuzz", "secret", "Fuzz", true, &status);
  const std::vector<uint8_t> after = fuzzsupport::readFile(file);
  if (!readable) {
    if (stored || after != std::vector<uint8_t>(data, data + size)) fault("an unreadable store was overwritten");
    return 0;
  }
  if (!stored) fault("a readable store refused a new item");
  if (KeychainAccessor::passwordForAccount("fuzz", "Fuzz") != std::optional<std::string>("secret"))
    fault("a stored item reads back differently");
  if (KeychainAccessor::passwordForAccount("DeleteAllRealm2", "Vantor") != flag) fault("storing an item lost another");
  if (!KeychainAccessor::deleteItem("fuzz", "Fuzz") || KeychainAccessor::passwordForAccount("fuzz", "Fuzz"))
    fault("an item cannot be deleted");
  return 0;
}
