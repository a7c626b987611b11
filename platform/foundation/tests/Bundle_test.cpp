/*
 * Checks how bundles find their resources and read their Info.json. The fixture builds a small
 * bundle on disk, with a sub-bundle inside it, and makes it the main bundle before each of its
 * tests. The last test goes without the fixture and looks at the bundle of the build tree, so it
 * depends on the build having put the resources there.
 */
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = Foundation_resetForTests();
    root_ = home_ + "/bundle";
    auto fm = NSFileManager::defaultManager();
    fm->createDirectoryAtPath(root_ + "/Resource.bundle/VTRJson", true);
    // The version is a string on purpose of the lookup test: integerValue has to parse it.
    NSString_writeToFile("{\"CFBundleName\":\"Kalmora\",\"CFBundleVersion\":\"3\"}", root_ + "/Info.json", false);
    NSString_writeToFile("[]", root_ + "/Resource.bundle/VTRJson/index.json", false);
    NSString_writeToFile("x", root_ + "/Resource.bundle/VTRJson/Recommend.json", false);
    NSString_writeToFile("x", root_ + "/vert.glsl", false);
    NSBundle::setMainBundlePathForTests(root_);
  }
  void TearDown() override { Foundation_resetForTests(); }
  std::string home_, root_;
};

}  // namespace

TEST_F(BundleTest, LooksUpResourcesInMainAndSubBundles) {
  auto main = NSBundle::mainBundle();
  EXPECT_EQ(main->bundlePath(), root_);
  EXPECT_EQ(main->pathForResource("vert", "glsl"), root_ + "/vert.glsl");
  // A full file name with an empty type must find the same file as name and type given apart.
  EXPECT_EQ(main->pathForResource("vert.glsl", ""), root_ + "/vert.glsl");
  EXPECT_EQ(main->pathForResource("frag", "glsl"), "");
  auto res = NSBundle::bundleWithPath(main->pathForResource("Resource", "bundle"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->pathForResource("index", "json", "VTRJson"), root_ + "/Resource.bundle/VTRJson/index.json");
  // Names sort by byte, so the capital R comes before the small i.
  EXPECT_EQ(res->pathsForResourcesOfType("json", "VTRJson"),
            (std::vector<std::string>{root_ + "/Resource.bundle/VTRJson/Recommend.json",
                                      root_ + "/Resource.bundle/VTRJson/index.json"}));
  EXPECT_EQ(NSBundle::bundleWithPath(main->pathForResource("KVRModel", "bundle")), nullptr);
  // The path climbs out of the bundle and comes back in: from the root up to home_, then down into
  // "bundle" again. What counts is where it ends, and the answer is the normalized path.
  EXPECT_EQ(main->pathForResource("../bundle/vert", "glsl", "Resource.bundle/.."), root_ + "/vert.glsl");
  EXPECT_EQ(main->pathForResource("../../etc/passwd", ""), "") << "lookups stay inside the bundle";
}

TEST_F(BundleTest, ReadsTheInfoDictionary) {
  auto main = NSBundle::mainBundle();
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleName").stringValue(), "Kalmora");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleVersion").integerValue(), 3);
  EXPECT_TRUE(main->objectForInfoDictionaryKey("CFBundleIdentifier").isNull());
  auto other = NSBundle::bundleWithPath(root_ + "/Resource.bundle");
  // This bundle has no Info.json. The kind is checked as well because count is 0 for a null value
  // too.
  EXPECT_TRUE(other->infoDictionary().isDictionary());
  EXPECT_EQ(other->infoDictionary().count(), 0u);
}

TEST_F(BundleTest, BrokenInfoGivesAnEmptyDictionary) {
  // Replaces the valid file written by SetUp, then names the main bundle again so that the lookup
  // starts from the broken text.
  NSString_writeToFile("{not json", root_ + "/Info.json", false);
  NSBundle::setMainBundlePathForTests(root_);
  EXPECT_EQ(NSBundle::mainBundle()->infoDictionary().count(), 0u);
}

TEST(BundleDefault, MainBundleOfTheBuildTreeHoldsTheAppInfo) {
  Foundation_resetForTests();
  // Keeps the expected path independent of the environment the tests are started in.
  unsetenv("KALMORA_BUNDLE");
  auto main = NSBundle::mainBundle();
  EXPECT_EQ(main->bundlePath(), KALMORA_BUILD_DIR "/resources");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleName").stringValue(), "Kalmora");
  // The version just has to be present, so raising it does not break the test.
  EXPECT_FALSE(main->objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue().empty());
  EXPECT_EQ(main->bundleIdentifier(), "org.kalmora.Kalmora");
  NSBundle::resetForTests();
}
