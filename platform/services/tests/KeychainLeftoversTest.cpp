// A keychain write killed before its rename leaves a hidden temporary store
// beside the store; the next write, holding the store's lock, removes it.
#include "platform/services/Keychain.h"
#include "platform/services/tests/KilledWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sorted because a directory is listed in no fixed order. The lock file is skipped since it stays
// between writes and is no leftover.
std::vector<std::string> hiddenIn(const std::string& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' && name != ".lock") out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(KeychainLeftovers, AWriteKilledPartWayIsClearedByTheNextWrite) {
  char tmpl[] = "/tmp/keychain-left-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  const std::string folder = KeychainAccessor::storeFolder();
  // This whole write creates the folder and an item that must still be readable after the kills
  // and clean-ups below.
  ASSERT_TRUE(KeychainAccessor::storePassword("FeedType", "1", "Vantor", false));
  // Eight bytes is less than the store's text, so the child dies inside the write and open_id
  // never reaches the store.
  writeKilledAfter(8, [] { KeychainAccessor::storePassword("open_id", "12_34", "Vantor", false); });
  ASSERT_EQ(hiddenIn(folder).size(), 1u) << "the kill left nothing behind";
  // Names the store never makes stay.
  for (const char* other : {".items.json.old", ".items.json.ABCDEFG", ".notes"}) std::ofstream(folder + "/" + other) << "x";

  struct Case {
    const char* what;
    std::function<bool()> write;
  } cases[] = {
      {"a store", [] { return KeychainAccessor::storePassword("open_id", "12_34", "Vantor", false); }},
      {"a delete", [] { return KeychainAccessor::deleteItem("open_id", "Vantor"); }},
  };
  // The order matters: the first case adds open_id, which the delete case then removes.
  for (auto& c : cases) {
    // The first case clears the leftover made above, so a later case needs a new kill to have
    // something to clear.
    if (&c != cases) writeKilledAfter(8, [] { KeychainAccessor::storePassword("x", "y", "Vantor", false); });
    // Three foreign names plus one leftover make four.
    ASSERT_EQ(hiddenIn(folder).size(), 4u) << c.what;
    EXPECT_TRUE(c.write()) << c.what;
    EXPECT_EQ(hiddenIn(folder), (std::vector<std::string>{".items.json.ABCDEFG", ".items.json.old", ".notes"}))
        << c.what;
  }
  EXPECT_EQ(KeychainAccessor::passwordForAccount("FeedType", "Vantor"), "1");
  fs::remove_all(dir);
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
