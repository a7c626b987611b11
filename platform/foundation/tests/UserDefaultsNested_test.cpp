// A value the file cannot hold is refused wherever it sits inside the value
// given, a dictionary's entries as much as an array's elements.
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using UserDefaultsNested = FoundationTest;

TEST_F(UserDefaultsNested, AnUnstorableEntryOfADictionaryRefusesTheWhole) {
  struct Case {
    const char* what;
    Value value;
  } cases[] = {
      {"not a number in a dictionary", Value::Dictionary{{"ratio", std::nan("")}}},
      {"infinity two dictionaries down",
       Value::Dictionary{{"a", Value::Dictionary{{"b", std::numeric_limits<double>::infinity()}}}}},
      {"an object in a dictionary", Value::Dictionary{{"o", Value(std::make_shared<NSObject>())}}},
      {"the form of stored data in a dictionary", Value::Dictionary{{"x", Value::Dictionary{{"$data", "zz"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The key holds "old" first, so a refusal shows as the old value staying and not just as a
    // missing key. The write to "after" shows that a refused value does not block the ones that
    // follow.
    auto d = NSUserDefaults::standardUserDefaults();
    d->setObject("old", "k");
    d->setObject(c.value, "k");
    d->setObject("written", "after");
    EXPECT_TRUE(d->synchronize());
    // Forgetting the shared object makes the next one read the file, so the checks see what was
    // stored, not what was in memory.
    NSUserDefaults::resetForTests();
    auto e = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(e->stringForKey("k"), "old");
    EXPECT_EQ(e->stringForKey("after"), "written");
    // The file outlives the reset, so the keys are removed to start the next case without them.
    e->removeObjectForKey("k");
    e->removeObjectForKey("after");
    NSUserDefaults::resetForTests();
  }
}

}  // namespace
