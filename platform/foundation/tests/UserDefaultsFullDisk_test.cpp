// The disk fills up as the defaults file is rewritten: the write reports the
// failure and every value stored before is still there at the next start.
#include "platform/foundation/tests/FoundationTest.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/tests/FullDisk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using UserDefaultsFullDisk = FoundationTest;

TEST_F(UserDefaultsFullDisk, AWriteThatRunsOutOfRoomKeepsEveryStoredValue) {
  auto d = NSUserDefaults::standardUserDefaults();
  d->setObject("1", "FeedType");
  d->setInteger(42, "count");
  const auto size = fs::file_size(d->filePath());
  {
    FullDisk full(size + 8);
    d->setObject(std::string(4096, 'x'), "big");
    EXPECT_FALSE(d->synchronize());
  }
  EXPECT_EQ(fs::file_size(d->filePath()), size);
  NSUserDefaults::resetForTests();
  auto e = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(e->stringForKey("FeedType"), "1");
  EXPECT_EQ(e->integerForKey("count"), 42);
  EXPECT_FALSE(e->objectForKey("big"));
  for (auto& f : fs::directory_iterator(fs::path(e->filePath()).parent_path()))
    EXPECT_EQ(f.path().filename(), fs::path(e->filePath()).filename()) << "left behind";
}

}  // namespace
