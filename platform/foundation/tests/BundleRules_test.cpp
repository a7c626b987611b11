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
  for (const char* name : {"z.json", "a.png", "m.json"}) ASSERT_TRUE(fm->createFileAtPath(root + "/" + name, NSData{}));
  auto b = NSBundle::bundleWithPath(root + "//");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundlePath(), root);
  EXPECT_EQ(b->pathForResource("a", ".png"), root + "/a.png");
  EXPECT_EQ(b->pathsForResourcesOfType(".json"), (std::vector<std::string>{root + "/m.json", root + "/z.json"}));
  EXPECT_EQ(b->pathsForResourcesOfType(""),
            (std::vector<std::string>{root + "/a.png", root + "/m.json", root + "/z.json"}));
  EXPECT_EQ(NSBundle::bundleWithPath("/")->bundlePath(), "/");
}

}  // namespace
