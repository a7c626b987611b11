#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

namespace {

using BundleRules = FoundationTest;

// A type is asked for with or without its dot; no type lists every file,
// in name order; a bundle path loses its trailing slashes, but the root stays.
TEST_F(BundleRules, TypesWithOrWithoutTheirDot) {
  const std::string root = home_ + "/b";
  auto fm = NSFileManager::defaultManager();
  ASSERT_TRUE(fm->createDirectoryAtPath(root, true));
  for (const char* name : {"z.json", "a.png", "m.json", "q.json", "b.json", "y.json", "c.json", "k.json"})
    ASSERT_TRUE(fm->createFileAtPath(root + "/" + name, NSData{}));
  auto b = NSBundle::bundleWithPath(root + "//");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundlePath(), root);
  EXPECT_EQ(b->pathForResource("a", ".png"), root + "/a.png");
  const std::vector<std::string> json = {root + "/b.json", root + "/c.json", root + "/k.json", root + "/m.json",
                                         root + "/q.json", root + "/y.json", root + "/z.json"};
  EXPECT_EQ(b->pathsForResourcesOfType(".json"), json);
  std::vector<std::string> all = json;
  all.insert(all.begin(), root + "/a.png");
  EXPECT_EQ(b->pathsForResourcesOfType(""), all);
  EXPECT_EQ(NSBundle::bundleWithPath("/")->bundlePath(), "/");
}

}  // namespace
