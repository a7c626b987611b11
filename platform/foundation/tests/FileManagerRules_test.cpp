/*
 * Checks what the shared file manager reports and what it refuses, using real files under home_,
 * which the fixture supplies. Each test first builds its items there and asserts that this worked.
 * It then compares the returned values and error codes with what was put on disk.
 */
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileManagerRules = FoundationTest;

TEST_F(FileManagerRules, ExistenceAndKindOfWhatIsThere) {
  auto fm = NSFileManager::defaultManager();
  ASSERT_TRUE(fm->createFileAtPath(home_ + "/file", NSData{1}));
  struct Case {
    std::string path;
    bool exists, directory;
  } cases[] = {{home_ + "/file", true, false}, {home_, true, true}, {home_ + "/none", false, false}};
  for (const auto& c : cases) {
    // Starts as the opposite of the wanted answer, so the call must write it, even to false for a
    // path with nothing there.
    bool dir = !c.directory;
    EXPECT_EQ(fm->fileExistsAtPath(c.path, &dir), c.exists) << c.path;
    EXPECT_EQ(dir, c.directory) << c.path;
  }
}

// Attributes describe the item itself (a link, not what it points to), its
// permission bits and its modification time to the nanosecond.
TEST_F(FileManagerRules, AttributesOfEachKindOfItem) {
  auto fm = NSFileManager::defaultManager();
  const std::string file = home_ + "/f", dir = home_ + "/d", link = home_ + "/l";
  const Value perms = Value::Dictionary{{NSFilePosixPermissions, 0600}};
  ASSERT_TRUE(fm->createFileAtPath(file, NSData{1, 2}, &perms));
  const Value dirPerms = Value::Dictionary{{NSFilePosixPermissions, 0750}};
  ASSERT_TRUE(fm->createDirectoryAtPath(dir, false, &dirPerms));
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  // The first entry is the access time, the second the modification time. Its half second is lost
  // if just whole seconds are read, and a double holds 1000000000.5 exactly.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Linux reports 0777 for a symbolic link; the target's 0600 here would show that the link was
  // followed.
  struct Case {
    std::string path;
    const char* type;
    int64_t permissions;
  } cases[] = {{file, NSFileTypeRegular, 0600}, {dir, NSFileTypeDirectory, 0750}, {link, NSFileTypeSymbolicLink, 0777}};
  for (const auto& c : cases) {
    auto a = fm->attributesOfItemAtPath(c.path);
    ASSERT_TRUE(a) << c.path;
    EXPECT_EQ(a->objectForKey(NSFileType)->string(), c.type) << c.path;
    EXPECT_EQ(a->objectForKey(NSFilePosixPermissions)->integerValue(), c.permissions) << c.path;
  }
  EXPECT_DOUBLE_EQ(fm->attributesOfItemAtPath(file)->objectForKey(NSFileModificationDate)->doubleValue(), 1000000000.5);
}

TEST_F(FileManagerRules, RefusalsKeepWhatIsThere) {
  auto fm = NSFileManager::defaultManager();
  NSError err;
  ASSERT_TRUE(fm->createDirectoryAtPath(home_ + "/d", false));
  EXPECT_FALSE(fm->createDirectoryAtPath(home_ + "/d", false, nullptr, &err)) << "already there";
  EXPECT_EQ(err.code, NSFileWriteFileExistsError);

  ASSERT_TRUE(fm->createFileAtPath(home_ + "/src", NSData{1}));
  ASSERT_TRUE(fm->createFileAtPath(home_ + "/dst", NSData{2}));
  // The two files hold different bytes, so the checks below can tell a replaced target or a lost
  // source.
  EXPECT_FALSE(fm->moveItemAtPath(home_ + "/src", home_ + "/dst", &err)) << "a move never replaces";
  EXPECT_EQ(err.code, NSFileWriteFileExistsError);
  EXPECT_EQ(*fm->contentsAtPath(home_ + "/dst"), NSData{2});
  EXPECT_EQ(*fm->contentsAtPath(home_ + "/src"), NSData{1});

  // An empty list could also mean an empty folder; the error code tells the two apart.
  EXPECT_TRUE(fm->contentsOfDirectoryAtPath(home_ + "/none", &err).empty());
  EXPECT_EQ(err.code, NSFileReadNoSuchFileError) << "a read of what is missing";
}

TEST_F(FileManagerRules, DirectoryListingsAreSortedByName) {
  auto fm = NSFileManager::defaultManager();
  const std::string dir = home_ + "/list";
  ASSERT_TRUE(fm->createDirectoryAtPath(dir, false));
  // Created out of order; the listing must come back by byte value: digits, capitals, then small
  // letters.
  const std::vector<std::string> names = {"m", "b", "z", "a", "q", "c", "y", "k", "0", "B"};
  for (const auto& n : names) ASSERT_TRUE(fm->createFileAtPath(dir + "/" + n, NSData{}));
  EXPECT_EQ(fm->contentsOfDirectoryAtPath(dir),
            (std::vector<std::string>{"0", "B", "a", "b", "c", "k", "m", "q", "y", "z"}));
}

}  // namespace
