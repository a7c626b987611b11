// The edges of what a property list may hold and still read: the depth and
// size limits fall where a list grows past them, not a step before, and a
// list just inside them reads whole.
#include "platform/foundation/NSPropertyList.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using PropertyListLimits = FoundationTest;

void putBigEndian(NSData& d, uint64_t v, unsigned n) {
  for (unsigned i = n; i-- > 0;) d.push_back(uint8_t(v >> (8 * i)));
}

// A binary list of the given objects, object 0 on top, with references
// `refSize` bytes wide (written by the caller into the objects).
NSData binaryList(const std::vector<NSData>& objects, unsigned refSize) {
  NSData d = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(d.size());
    d.insert(d.end(), o.begin(), o.end());
  }
  const size_t table = d.size();
  for (size_t o : offsets) putBigEndian(d, o, 4);
  d.insert(d.end(), 6, 0);
  d.push_back(4);
  d.push_back(uint8_t(refSize));
  putBigEndian(d, objects.size(), 8);
  putBigEndian(d, 0, 8);
  putBigEndian(d, table, 8);
  return d;
}

// An array's marker for `count` elements (a long count follows as an integer).
NSData arrayHeader(uint64_t count) {
  if (count < 15) return {uint8_t(0xA0 | count)};
  NSData h = {0xAF, 0x13};
  putBigEndian(h, count, 8);
  return h;
}

// `levels` arrays, each holding the next twice: 2^(levels + 1) - 1 nodes
// once the shared arrays are copied, from levels + 1 objects.
NSData doublingList(unsigned levels) {
  std::vector<NSData> objects;
  for (unsigned i = 0; i < levels; ++i) objects.push_back({0xA2, uint8_t(i + 1), uint8_t(i + 1)});
  objects.push_back({0xA0});
  return binaryList(objects, 1);
}

// A top array of chain[0..n], where chain[0] is empty and chain[k] holds
// chain[k - 1]: the top's first elements are met before the later ones that
// hold them, so chain[n] sits n + 1 levels above its empty end although no
// path of references walked from the top runs deeper than two.
NSData chainReachedThroughSiblings(unsigned n) {
  std::vector<NSData> objects;
  NSData top = arrayHeader(n + 1);
  for (unsigned k = 0; k <= n; ++k) putBigEndian(top, k + 1, 3);
  objects.push_back(top);
  objects.push_back({0xA0});
  for (unsigned k = 1; k <= n; ++k) {
    NSData o = {0xA1};
    putBigEndian(o, k, 3);  // chain[k - 1] is object k
    objects.push_back(o);
  }
  return binaryList(objects, 3);
}

NSData text(const std::string& s) { return NSData(s.begin(), s.end()); }

std::string repeat(const std::string& s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

const std::string kXMLHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";

TEST_F(PropertyListLimits, ListsJustInsideTheLimitsReadAndThoseJustPastDoNot) {
  struct Case {
    const char* what;
    NSData plist;
    bool reads;
  } cases[] = {
      // 513 arrays: the innermost, empty, sits at depth 512, which toValue
      // still takes.
      {"XML, 513 arrays with an empty one innermost",
       text(kXMLHead + repeat("<array>", 513) + repeat("</array>", 513) + "</plist>"), true},
      // Empty arrays written short open nothing.
      {"XML, 600 short empty arrays side by side", text(kXMLHead + "<array>" + repeat("<array/>", 600) + "</array></plist>"),
       true},
      {"XML, 600 short empty dictionaries side by side",
       text(kXMLHead + "<array>" + repeat("<dict/>", 600) + "</array></plist>"), true},
      // 2^18 - 1 nodes from a list of about a hundred bytes is still taken;
      // twice that is past what sharing may add.
      {"binary, 17 doubling levels", doublingList(17), true},
      {"binary, 18 doubling levels", doublingList(18), false},
      // Depth built up through arrays seen earlier counts as depth.
      {"binary, 511 deep through siblings", chainReachedThroughSiblings(511), true},
      {"binary, 300000 deep through siblings", chainReachedThroughSiblings(300000), false},
  };
  for (const auto& c : cases) {
    NSError error;
    auto v = NSPropertyListSerialization::propertyListWithData(c.plist, &error);
    EXPECT_EQ(bool(v), c.reads) << c.what;
    if (!v) {
      EXPECT_EQ(error.code, 3840) << c.what;
    }
  }
}

}  // namespace
