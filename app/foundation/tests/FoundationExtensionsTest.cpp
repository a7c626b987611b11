/*
 * Checks the free functions that add digests, text, JSON, random order, class-checked access,
 * dates, folder paths and file copies to the Foundation types. Each test starts from a reset
 * environment whose home folder is kept in the fixture, and the time zone is fixed to UTC so that
 * calendar texts and epoch seconds can be compared as constants. Most expectations are exact
 * outputs, so a change of letter case, padding or separators fails here. The file tests build
 * their items under the home folder and read them back through the default file manager.
 */
#include "app/foundation/NSData+Kalmora.h"
#include "app/foundation/NSDate+Kalmora.h"
#include "app/foundation/NSFileManager+Kalmora.h"
#include "app/foundation/NSObject+JSON.h"
#include "app/foundation/NSString+Kalmora.h"
#include "app/foundation/QVL_Safe.h"

#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSPathUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <map>
#include <set>

#include <unistd.h>

namespace {

class FoundationExtensions : public ::testing::Test {
 protected:
  // The zone has to be set before a test formats or parses a date, and tzset makes the C library
  // read the changed variable. Without it 1709164800 would show as another hour, and in zones
  // behind UTC as another day.
  void SetUp() override {
    home_ = Foundation_resetForTests();
    setenv("TZ", "UTC", 1);
    tzset();
  }
  std::string home_;
};

// Copies by iterator range, so a zero byte inside the string is kept and the length comes from the
// string, not from a terminator.
NSData bytes(const std::string& s) { return NSData(s.begin(), s.end()); }

TEST_F(FoundationExtensions, DataDigestsAndHex) {
  // Hex text is lower case with two digits a byte, so 0x0A gives "0a" and keeps its leading zero.
  EXPECT_EQ(NSData_hexString(NSData{0x0A, 0xFF}), "0aff");
  // The checksum text is not padded: a checksum of zero gives one digit, not eight. The next value
  // is the well-known check value of CRC-32 for the nine digits, which fixes the polynomial and
  // the bit order.
  EXPECT_EQ(NSData_crc32({}), "0");
  EXPECT_EQ(NSData_crc32(bytes("123456789")), "cbf43926");
  // The MD5 text is upper case, unlike the hex and checksum texts above, so the forms can't be
  // compared with each other without folding case.
  EXPECT_EQ(NSData_md5({}), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(NSData_md5(bytes("abc")), "900150983CD24FB0D6963F7D28E17F72");
  // Every byte counts, also those after a zero byte.
  EXPECT_NE(NSData_md5(NSData{'a', 0, 'b'}), NSData_md5(NSData{'a', 0, 'c'}));
  EXPECT_EQ(NSData_JSONValue(bytes("{\"a\":[1]}"))->objectForKey("a")->objectAtIndex(0)->intValue(), 1);
  EXPECT_FALSE(NSData_JSONValue(bytes("{broken")));
}

TEST_F(FoundationExtensions, TextMembers) {
  EXPECT_EQ(NSString_md5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(NSString_md5(std::string("abc\0def", 7)), NSString_md5("abc"));  // up to a zero character
  EXPECT_EQ(NSString_stringByTrim(" \t中 文\n"), "中 文");
  EXPECT_EQ(NSString_trim("\u3000x\u3000"), "x");
  struct Blank {
    const char* text;
    bool notBlank;
  } blanks[] = {{"", false}, {" \n\t", false}, {"\u3000", false}, {" x ", true}, {"中", true}};
  for (const auto& b : blanks) EXPECT_EQ(NSString_isNotBlank(b.text), b.notBlank) << b.text;

  // Parsing skips leading blanks and stops at the first character that is no digit. The next value
  // needs more than 32 bits, which shows that the result is not cut to an int.
  EXPECT_EQ(NSString_longValue(" 12abc"), 12);
  EXPECT_EQ(NSString_longValue("-5000000000"), -5000000000LL);
  // 300 is 256 + 44, so the low 8 bits hold 44.
  EXPECT_EQ(NSString_charValue("300"), 44);  // 300 cut to 8 bits
  EXPECT_EQ(NSString_JSONValue("[1,2]")->count(), 2u);
  EXPECT_FALSE(NSString_JSONValue("nope"));

  // Reserved characters are escaped along with the blank, which becomes %20 and not a plus. The
  // last character takes three UTF-8 bytes, E4 B8 AD, and so three escapes.
  EXPECT_EQ(NSString_encode("a b!*'();:@&=+$,/?%#[]中"),
            "a%20b%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%E4%B8%AD");
  // Decoding is wider than the reverse of encoding: a plus sign is read as a blank too, although
  // the encoder writes %20 for one.
  EXPECT_EQ(NSString_decode("a+b%20c%E4%B8%AD"), "a b c中");
  // Two of the three bytes of a character are no valid UTF-8, so the whole decoding answers none
  // instead of a shortened text.
  EXPECT_FALSE(NSString_decode("%E4%B8"));
}

TEST_F(FoundationExtensions, EmojiDetection) {
  // The cases pin a test by code point range, not a list of pictures: U+2100 to U+27BF and U+1D000
  // to U+1F9FF count at both ends. So the trademark sign U+2122 counts as emoji, while U+1FA70,
  // past the upper range, does not.
  struct Case {
    const char* text;
    bool emoji;
  } cases[] = {{"sun \u2600", true}, {"\U0001F600", true}, {"plain text", false}, {"中文字", false},
               {"\u2122", true}, {"\U0001FA70", false}, {"", false},
               // The ends of both ranges count; the characters just past them do not.
               {"\u2100", true}, {"\u27BF", true}, {"\u27C0", false}, {"\u20AC", false},
               {"\U0001D000", true}, {"\U0001F9FF", true}, {"\U0001CF50", false}, {"\U0001FA00", false}};
  for (const auto& c : cases) EXPECT_EQ(NSString_stringContainsEmoji(c.text), c.emoji) << c.text;
}

TEST_F(FoundationExtensions, JSONTextOfCollections) {
  // The writer takes it: its pretty form.
  EXPECT_EQ(NSDictionary_jsonString({{"a", 1}}), "{\n  \"a\" : 1\n}");
  // Two blanks of indent, one item a line and no newline at the end; callers that compare texts
  // depend on this exact layout.
  EXPECT_EQ(NSArray_jsonString({"x", 1}), "[\n  \"x\",\n  1\n]");
  // The writer refuses data: built by hand, numbers cut to int, text escaped.
  EXPECT_EQ(NSArray_jsonString({"x", 2.7, NSData{1}}), "[\"x\",2,]");
  // An item without a text of its own adds nothing, but its separator stays, hence the comma
  // before the closing bracket. Quotes, backslashes and newlines in texts are escaped in the
  // hand-built form as well.
  EXPECT_EQ(NSArray_jsonString({"say \"hi\"\n", NSData{}}), "[\"say \\\"hi\\\"\\n\",]");
  EXPECT_EQ(NSDictionary_jsonString({{"k\"", "v\\"}, {"d", NSData{}}}), "{,\"k\\\"\":\"v\\\\\"}");
  // The choice of form is made again for each nested collection. The outer array holds data
  // further down and is built by hand, its first child is accepted by the writer and comes out
  // pretty, and its second child is built by hand again.
  EXPECT_EQ(NSArray_jsonString({Value::Array{1}, Value::Array{NSData{}}}), "[[\n  1\n],[]]");
  // A date makes the writer refuse as well; the hand-built form puts the quoted class name in its
  // place.
  EXPECT_EQ(NSArray_jsonString({NSDate::dateWithTimeIntervalSince1970(0), NSData{}}), "[\"NSDate\",]");

  EXPECT_EQ(NSNumber_jsonString(Value(2.5)), "2.5");
  EXPECT_EQ(NSObject_jsonString(Value()), "null");
  EXPECT_EQ(NSObject_jsonString(Value("text")), "text");
  // A value with no serialised form of its own gives its class name, while a number passes through
  // unchanged.
  EXPECT_EQ(NSObject_serialization(Value(NSData{1})), Value("NSData"));
  EXPECT_EQ(NSObject_serialization(Value(3)), Value(3));
}

TEST_F(FoundationExtensions, RandomOrderKeepsTheElements) {
  NSArray one{1};
  EXPECT_EQ(NSMutableArray_randomOrder(one), NSArray{1});
  NSArray none;
  EXPECT_TRUE(NSMutableArray_randomOrder(none).empty());
  std::set<std::vector<int>> seen;
  // Stops as soon as all six orders have been seen. If they are equally likely, missing one in 400
  // rounds has a chance below one in 10^30, so the limit only ends the loop when an order can't
  // come out.
  for (int round = 0; round < 400 && seen.size() < 6; ++round) {
    NSArray a{1, 2, 3};
    NSMutableArray_randomOrder(a);
    std::vector<int> order;
    for (const auto& v : a) order.push_back(v.intValue());
    // Sorting a copy shows that no element was lost or doubled, and leaves the drawn order intact
    // for the set.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<int>{1, 2, 3}));
    seen.insert(order);
  }
  EXPECT_EQ(seen.size(), 6u);  // every order of three can come out
}

// Each position swaps with one at or after it, so the six orders of three are
// equally likely. Swapping with any position instead gives 27 equal draws over
// six orders: four or five of 27 each, 8889 or 11111 in 60000, far outside
// the band below (the standard deviation of one count is about 91).
TEST_F(FoundationExtensions, RandomOrderIsUniform) {
  std::map<std::vector<int>, int> counts;
  for (int round = 0; round < 60000; ++round) {
    NSArray a{1, 2, 3};
    NSMutableArray_randomOrder(a);
    std::vector<int> order;
    for (const auto& v : a) order.push_back(v.intValue());
    ++counts[order];
  }
  ASSERT_EQ(counts.size(), 6u);
  // The band of 600 is more than six standard deviations wide on each side, so a fair shuffle
  // practically stays inside it, while 8889 misses the lower edge of 9400.
  for (const auto& [order, n] : counts) EXPECT_NEAR(n, 10000, 600) << order[0] << order[1] << order[2];
}

TEST_F(FoundationExtensions, SafeAccessors) {
  NSDictionary d{{"s", "text"}, {"n", 5}};
  ASSERT_TRUE(NSDictionary_c_safeObjectForKey(d, "s", QVLClass::NSString));
  // The class is checked as well as the key: a number asked for as a string answers none, though
  // the key is there.
  EXPECT_FALSE(NSDictionary_c_safeObjectForKey(d, "n", QVLClass::NSString));
  EXPECT_TRUE(NSDictionary_c_safeObjectForKey(d, "n", QVLClass::NSObject));
  EXPECT_TRUE(NSDictionary_c_safeObjectForKey(NSDictionary{{"z", Value()}}, "z", QVLClass::NSObject));  // null is an object
  EXPECT_FALSE(NSDictionary_c_safeObjectForKey(d, std::nullopt, QVLClass::NSObject));
  // A missing object leaves the old entry alone and does not remove it, and a missing key adds
  // nothing, so the size stays two.
  NSMutableDictionary_c_safeSetObject(d, std::nullopt, "s");
  EXPECT_EQ(d["s"], Value("text"));
  NSMutableDictionary_c_safeSetObject(d, Value(1), std::nullopt);
  EXPECT_EQ(d.size(), 2u);
  NSMutableDictionary_c_safeSetObject(d, Value(7), "n");
  EXPECT_EQ(d["n"], Value(7));

  auto defaults = NSUserDefaults::standardUserDefaults();
  NSUserDefaults_c_safeSetObject(*defaults, Value("x"), "k");
  NSUserDefaults_c_safeSetObject(*defaults, std::nullopt, "k");
  EXPECT_EQ(NSUserDefaults_c_safeObjectForKey(*defaults, "k", QVLClass::NSString), Value("x"));
  EXPECT_FALSE(NSUserDefaults_c_safeObjectForKey(*defaults, "k", QVLClass::NSNumber));
  EXPECT_FALSE(NSUserDefaults_c_safeObjectForKey(*defaults, std::nullopt, QVLClass::NSString));
}

TEST_F(FoundationExtensions, DatesAndErrors) {
  // 1709164800 is midnight UTC on 29 February 2024, and 36000 is ten hours. Style 1 takes a bare
  // date only, so the same style refuses the text with a time on the next line.
  EXPECT_EQ(NSDate_dateWithString("2024-02-29", 1)->timeIntervalSince1970(), 1709164800);
  EXPECT_FALSE(NSDate_dateWithString("2024-02-29 10:00:00", 1));
  EXPECT_EQ(NSDate_dateWithString("2024-02-29 10:00:00")->timeIntervalSince1970(), 1709164800 + 36000);
  EXPECT_EQ(NSDate_dateWithString("2024-02-29 10:00:00", 3)->timeIntervalSince1970(), 1709164800 + 36000);
  EXPECT_FALSE(NSDate_dateWithString(std::nullopt, 1));
  const NSDate d = NSDate::dateWithTimeIntervalSince1970(1709164800 + 36000);
  // Style 3 shows month and day only, although parsing with style 3 above takes the full text.
  // Styles 0 and 7 both give the full form.
  struct Style {
    int style;
    const char* text;
  } styles[] = {{1, "2024-02-29"}, {3, "02-29"}, {0, "2024-02-29 10:00:00"}, {7, "2024-02-29 10:00:00"}};
  for (const auto& s : styles) EXPECT_EQ(NSDate_displayDescWithStyle(d, s.style), s.text) << s.style;
  EXPECT_EQ(NSDate_displayDesc(d), "2024-02-29 10:00:00");
  // Hours run 0 to 23.
  EXPECT_EQ(NSDate_displayDesc(NSDate::dateWithTimeIntervalSince1970(1709164800 + 15 * 3600 + 4 * 60 + 5)),
            "2024-02-29 15:04:05");
  EXPECT_EQ(NSDate_dateWithString("2024-02-29 15:04:05")->timeIntervalSince1970(), 1709164800 + 15 * 3600 + 4 * 60 + 5);

  // 30000 days are 2592000000 seconds, more than a signed 32-bit integer holds, so the product has
  // to be formed in 64 bits.
  EXPECT_EQ(NSDate_timeAfterNDays(30000, 0), 30000LL * 86400);
  EXPECT_EQ(NSDate_timeAfterNMonth(1, 1706659200), 1709164800);  // 31 January + 1 month: 29 February
  EXPECT_EQ(NSDate_timeAfterNMonth(-12, 1709164800), 1677542400);  // back a year: 28 February 2023
  NSError e = NSError_errorWithDomain(std::nullopt, 7, "broken", "why");
  EXPECT_EQ(e.domain, "");
  EXPECT_EQ(e.code, 7);
  EXPECT_EQ(e.localizedDescription, "broken");
  EXPECT_EQ(NSError_errorWithDomain("d", 1, std::nullopt).localizedDescription, "");
  EXPECT_EQ(NSError_errorWithDomain(std::nullopt, 3).domain, "");
  EXPECT_EQ(NSError_errorWithDomain(std::nullopt, 3, "x").domain, "");
}

// Dates far outside any calendar: the arithmetic stays 64-bit and defined,
// parsing answers none, and showing such a date gives a text, not a fault.
TEST_F(FoundationExtensions, DatesOutOfRange) {
  EXPECT_EQ(NSDate_timeAfterNDays(-30000, 0), -30000LL * 86400);
  EXPECT_EQ(NSDate_timeAfterNDays(0, INT64_MAX), INT64_MAX);
  // Past the 64-bit range the sum wraps as 64-bit arithmetic does.
  EXPECT_EQ(NSDate_timeAfterNDays(1, INT64_MAX), int64_t(uint64_t(INT64_MAX) + 86400u));
  // With a 64-bit long the product wraps to -86400. On the next line LONG_MIN times an even number
  // wraps to 0, and adding the start value of -1 leaves -1. The expected values are computed
  // unsigned, where wrapping is defined.
  EXPECT_EQ(NSDate_timeAfterNDays(LONG_MAX, 0), int64_t(uint64_t(LONG_MAX) * 86400u));
  EXPECT_EQ(NSDate_timeAfterNDays(LONG_MIN, -1), int64_t(uint64_t(LONG_MIN) * 86400u - 1u));
  for (int64_t t : {INT64_MAX, INT64_MIN, int64_t(0)})
    for (long n : {1L, -1L, LONG_MAX, LONG_MIN}) (void)NSDate_timeAfterNMonth(n, t);  // no fault
  EXPECT_EQ(NSDate_timeAfterNMonth(0, 1709164800), 1709164800);

  for (const char* text : {"2024-13-01", "2024-02-30", "0000-00-00", "-1-01-01", ""})
    EXPECT_FALSE(NSDate_dateWithString(std::string(text), 1)) << text;
  // The last two values lie one second outside the years 1 to 9999: just before the start of year
  // 1 and at the start of year 10000.
  for (double t : {1e300, -1e300, double(INFINITY), double(NAN), -62135596801.0, 253402300800.0})
    (void)NSDate_displayDesc(NSDate::dateWithTimeIntervalSince1970(t));  // no fault
}

TEST_F(FoundationExtensions, FolderPathsStayInTheirFolders) {
  const std::string docs = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0];
  EXPECT_EQ(NSFileManager_documentPath(), docs);
  EXPECT_EQ(NSFileManager_documentPath("order-1"), docs + "/order-1");
  EXPECT_EQ(NSFileManager_cachePath("c"),
            NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true)[0] + "/c");
  EXPECT_EQ(NSFileManager_libPath("l"),
            NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true)[0] + "/l");
  EXPECT_EQ(NSFileManager_tempPath("x.png"), NSTemporaryDirectory() + "x.png");
  EXPECT_EQ(NSFileManager_sharePath("a", "group.x"), NSFileManager_libPath("a"));
  // A name must be a single path component. "a/b" would stay inside the folder and is refused all
  // the same, as are both dot names.
  for (const char* bad : {"../escape", "a/b", "..", ".", "/etc/passwd"}) {
    EXPECT_FALSE(NSFileManager_documentPath(bad)) << bad;
    EXPECT_FALSE(NSFileManager_cachePath(bad)) << bad;
    EXPECT_FALSE(NSFileManager_libPath(bad)) << bad;
    EXPECT_FALSE(NSFileManager_tempPath(bad)) << bad;
  }
}

TEST_F(FoundationExtensions, AtomicCopies) {
  auto fm = NSFileManager::defaultManager();
  const std::string src = home_ + "/src", dst = home_ + "/dst";
  fm->createFileAtPath(src, bytes("new"));
  // Gives a marker text for a missing file, so that it can't be mistaken for an empty one.
  auto contents = [&](const std::string& p) {
    auto d = fm->contentsAtPath(p);
    return d ? std::string(d->begin(), d->end()) : std::string("<none>");
  };

  EXPECT_TRUE(NSFileManager_copyItemAtPath(*fm, src, dst, true, false));
  EXPECT_EQ(contents(dst), "new");
  EXPECT_FALSE(fm->fileExistsAtPath(dst + ".temp"));

  fm->createFileAtPath(dst, bytes("old"));
  NSError err;
  // Atomic without overwrite fails at the move; the temporary copy goes away.
  EXPECT_FALSE(NSFileManager_copyItemAtPath(*fm, src, dst, true, false, &err));
  EXPECT_EQ(err.code, NSFileWriteFileExistsError);
  EXPECT_EQ(contents(dst), "old");
  EXPECT_FALSE(fm->fileExistsAtPath(dst + ".temp"));
  EXPECT_FALSE(NSFileManager_copyItemAtPath(*fm, src, dst, true));
  EXPECT_FALSE(fm->fileExistsAtPath(dst + ".temp"));
  EXPECT_FALSE(NSFileManager_copyItemAtPath(*fm, src, dst, false, true));  // no overwrite on the plain road

  // A stale temporary item beside the destination is cleared first.
  fm->createFileAtPath(dst + ".temp", bytes("stale"));
  EXPECT_TRUE(NSFileManager_copyItemAtPath(*fm, src, dst, true, true));
  EXPECT_EQ(contents(dst), "new");
  EXPECT_FALSE(fm->fileExistsAtPath(dst + ".temp"));

  // Cleared first, so that the code read below comes from this call and not from the failed move
  // above.
  err = {};
  EXPECT_FALSE(NSFileManager_copyItemAtPath(*fm, home_ + "/missing", home_ + "/m", true, true, &err));
  EXPECT_EQ(err.code, NSFileNoSuchFileError);
  EXPECT_FALSE(fm->fileExistsAtPath(home_ + "/m.temp"));
  EXPECT_FALSE(NSFileManager_copyItemAtPath(*fm, "", dst, true, true));

  const NSURL u = NSURL::fileURLWithPath(home_ + "/u");
  fm->createFileAtPath(home_ + "/u.temp", bytes("stale"));
  EXPECT_TRUE(NSFileManager_copyItemAtURL(*fm, NSURL::fileURLWithPath(src), u, true));
  EXPECT_EQ(contents(home_ + "/u"), "new");
  EXPECT_FALSE(NSFileManager_copyItemAtURL(*fm, NSURL::fileURLWithPath(src), u, true));
  EXPECT_FALSE(fm->fileExistsAtPath(home_ + "/u.temp"));
}

// An empty destination is no place to copy to: every form fails and leaves
// alone the ".temp" item its temporary name would make in the working folder.
TEST_F(FoundationExtensions, CopiesToAnEmptyDestinationTouchNothing) {
  auto fm = NSFileManager::defaultManager();
  const std::string src = home_ + "/src";
  fm->createFileAtPath(src, bytes("new"));
  // With a null buffer getcwd allocates the text itself, so it is released with free at the end.
  // The working folder belongs to the whole process and has to be put back for the tests that
  // follow.
  char* was = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(home_.c_str()), 0);
  const NSURL nowhere = NSURL::fileURLWithPath("");
  struct Case {
    const char* name;
    std::function<bool()> copy;
  } cases[] = {
      {"path, atomic", [&] { return NSFileManager_copyItemAtPath(*fm, src, "", true); }},
      {"path, plain", [&] { return NSFileManager_copyItemAtPath(*fm, src, "", false); }},
      {"path, atomic overwrite", [&] { return NSFileManager_copyItemAtPath(*fm, src, "", true, true); }},
      {"url, atomic", [&] { return NSFileManager_copyItemAtURL(*fm, NSURL::fileURLWithPath(src), nowhere, true); }},
      {"url, plain", [&] { return NSFileManager_copyItemAtURL(*fm, NSURL::fileURLWithPath(src), nowhere, false); }},
  };
  for (const auto& c : cases) {
    // Written again for each case, so that a form that removed it can't hide behind or spoil the
    // next one.
    fm->createFileAtPath(home_ + "/.temp", bytes("mine"));
    EXPECT_FALSE(c.copy()) << c.name;
    auto kept = fm->contentsAtPath(home_ + "/.temp");
    EXPECT_EQ(kept ? std::string(kept->begin(), kept->end()) : "<gone>", "mine") << c.name;
  }
  EXPECT_EQ(chdir(was), 0);
  std::free(was);
}

TEST_F(FoundationExtensions, SkipBackup) {
  auto fm = NSFileManager::defaultManager();
  const std::string f = home_ + "/keep";
  fm->createFileAtPath(f, bytes("x"));
  EXPECT_TRUE(NSFileManager_skipBackupAttributeToItemAtFilePath(*fm, f));
  // The same item is accepted as a plain path and as the text of its file URL.
  EXPECT_TRUE(NSFileManager_skipBackupAttributeToItemAtFilePath(*fm, NSURL::fileURLWithPath(f).absoluteString()));
  EXPECT_FALSE(NSFileManager_skipBackupAttributeToItemAtFilePath(*fm, ""));
  EXPECT_FALSE(NSFileManager_skipBackupAttributeToItemAtFilePath(*fm, home_ + "/missing"));
}

}  // namespace
