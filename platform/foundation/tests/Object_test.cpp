/*
 * Checks the base object, URL, Base64 and process information helpers through small inputs with
 * known results. The object tests are about lifetime: values attached to an object must go when it
 * goes, and a block bound to an object must not keep it alive. The URL and Base64 tests pair
 * accepted inputs with malformed ones, which must yield an empty result.
 */
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSProcessInfo.h"
#include "platform/foundation/NSURL.h"

#include <gtest/gtest.h>

#include <functional>

namespace screens {
// Sits in a namespace so that the className test can show the qualifier being stripped.
class KVRHomeViewController : public NSObject {};
}  // namespace screens

namespace {
// Copies share one counter, so a weak pointer to it expires only when the last copy, including one
// stored in an object, is gone.
struct Tracker {
  std::shared_ptr<int> alive = std::make_shared<int>(1);
};
// The address is the key and the value is unused, so both can be 0 and still be different keys.
const char kFlagKey = 0;
const char kOtherKey = 0;
}  // namespace

TEST(Object, ClassNameIsTheBareName) {
  screens::KVRHomeViewController vc;
  EXPECT_EQ(vc.className(), "KVRHomeViewController");
  EXPECT_EQ(NSObject().className(), "NSObject");
}

TEST(Object, AssociatedValuesLiveAndDieWithTheObject) {
  std::weak_ptr<int> watch;
  {
    auto vc = std::make_shared<NSObject>();
    EXPECT_EQ(objc_getAssociatedObject<bool>(vc.get(), &kFlagKey), nullptr);
    objc_setAssociatedObject(vc.get(), &kFlagKey, true);
    ASSERT_NE(objc_getAssociatedObject<bool>(vc.get(), &kFlagKey), nullptr);
    EXPECT_TRUE(*objc_getAssociatedObject<bool>(vc.get(), &kFlagKey));
    EXPECT_EQ(objc_getAssociatedObject<int>(vc.get(), &kFlagKey), nullptr) << "wrong type reads as absent";
    Tracker t;
    watch = t.alive;
    objc_setAssociatedObject(vc.get(), &kOtherKey, t);
    objc_removeAssociatedObject(vc.get(), &kFlagKey);
    EXPECT_EQ(objc_getAssociatedObject<bool>(vc.get(), &kFlagKey), nullptr);
    NSObject copy = *vc;
    EXPECT_EQ(objc_getAssociatedObject<Tracker>(&copy, &kOtherKey), nullptr) << "copies start without values";
  }
  // The local tracker and the object have both left scope, so expiry shows that the stored copy
  // was released too.
  EXPECT_TRUE(watch.expired());
}

TEST(Object, WeakBlocksDoNothingOnceTheirObjectIsGone) {
  auto screen = std::make_shared<NSObject>();
  int calls = 0;
  std::function<void(int)> tapped = weakBlock(screen, [&](const std::shared_ptr<NSObject>& self, int n) {
    EXPECT_EQ(self, screen);
    calls += n;
  });
  // The first call adds 2. After the reset the second must not run the body, or the total would be
  // 7.
  tapped(2);
  screen.reset();
  tapped(5);
  EXPECT_EQ(calls, 2);
}

TEST(URL, StrictParsingAndParts) {
  auto u = NSURL::URLWithString("https://example.org:8080/a/b%20c.png?x=1&y=%E4%B8%AD#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->host(), "example.org");
  EXPECT_EQ(u->port(), 8080);
  // The path is percent-decoded, while the query below keeps its escapes.
  EXPECT_EQ(u->path(), "/a/b c.png");
  EXPECT_EQ(u->lastPathComponent(), "b c.png");
  EXPECT_EQ(u->pathExtension(), "png");
  EXPECT_EQ(u->query(), "x=1&y=%E4%B8%AD");
  EXPECT_EQ(u->fragment(), "top");
  EXPECT_FALSE(NSURL::URLWithString("http://x.org/a")->query());
  // Unescaped spaces, raw non-ASCII text and an unclosed IPv6 bracket are refused, not repaired.
  for (const char* bad : {"", "http://x.org/a b", "中文", "http://[::1"}) EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
  EXPECT_TRUE(NSURL::URLWithString("itms-apps://itunes.apple.com/app/id1"));
}

TEST(URL, FileURLs) {
  NSURL dir = NSURL::fileURLWithPath("/tmp/a b", true);
  EXPECT_EQ(dir.absoluteString(), "file:///tmp/a%20b/");
  EXPECT_TRUE(dir.isFileURL());
  EXPECT_TRUE(dir.hasDirectoryPath());
  EXPECT_EQ(dir.path(), "/tmp/a b/");
  NSURL f = NSURL::fileURLWithPath("/tmp/x").URLByAppendingPathExtension("temp");
  EXPECT_EQ(f.path(), "/tmp/x.temp");
  EXPECT_EQ(NSURL::fileURLWithPath("/tmp").URLByAppendingPathComponent("y").path(), "/tmp/y");
  EXPECT_EQ(dir.URLByAppendingPathComponent("y").path(), "/tmp/a b/y");
  // On a directory the extension goes before the trailing slash, which is kept.
  EXPECT_EQ(dir.URLByAppendingPathExtension("d").absoluteString(), "file:///tmp/a%20b.d/");
  EXPECT_EQ(NSURL::fileURLWithPath("/tmp/x", false).absoluteString(), "file:///tmp/x");
}

TEST(Base64, EncodeAndDecode) {
  NSData abc{'a', 'b', 'c'}, ab{'a', 'b'}, a{'a'};
  EXPECT_EQ(NSData_base64EncodedString({}), "");
  EXPECT_EQ(NSData_base64EncodedString(abc), "YWJj");
  EXPECT_EQ(NSData_base64EncodedString(ab), "YWI=");
  // The byte 0x61 splits into 011000 and 01 padded to 010000, that is 24 and 16, or Y and Q; two
  // padding signs complete the group of four.
  EXPECT_EQ(NSData_base64EncodedString(a), "YQ==");
  EXPECT_EQ(NSData_initWithBase64EncodedString("YQ=="), a);
  EXPECT_EQ(NSData_initWithBase64EncodedString("YWI="), ab);
  struct Bad {
    const char* text;
    unsigned options;
  } bad[] = {{"YQ", 0}, {"Y Q==", 0}, {"Y=Q=", 0}, {"Y===", 0}, {"YQ=", NSDataBase64DecodingIgnoreUnknownCharacters}};
  // The last case shows that skipping unknown characters does not excuse missing padding.
  for (const auto& b : bad) EXPECT_FALSE(NSData_initWithBase64EncodedString(b.text, b.options)) << b.text;
  EXPECT_EQ(NSData_initWithBase64EncodedString("Y Q\n==", NSDataBase64DecodingIgnoreUnknownCharacters), a);
  EXPECT_EQ(NSData_hexString({0x0A, 0xFF}), "0aff");
}

TEST(ProcessInfo, Facts) {
  auto& p = NSProcessInfo::processInfo();
  EXPECT_GE(p.processorCount(), p.activeProcessorCount());
  EXPECT_GE(p.activeProcessorCount(), 1u);
  setenv("KALMORA_PROBE", "1", 1);
  // The process object was obtained before setenv, so an environment captured at its construction
  // would miss this variable.
  EXPECT_EQ(p.environment()["KALMORA_PROBE"], "1");
  unsetenv("KALMORA_PROBE");
  std::string a = p.globallyUniqueString(), b = p.globallyUniqueString();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(a, b);
}
