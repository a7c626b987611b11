// Sandbox folders and path-text helpers.
//
// The app home is $KALMORA_HOME, else $XDG_DATA_HOME/Kalmora, else
// ~/.local/share/Kalmora. It holds Documents, Library, Library/Caches and tmp,
// made on first use (as a fresh sandbox has them).
//
//   std::string docs = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0];
//   std::string tmp = NSTemporaryDirectory();          // ends with "/"
//   std::string p = NSString_stringByAppendingPathComponent(docs, orderId);
//
// Tests: set KALMORA_HOME (or call Sandbox_setHomeForTests) and
// Sandbox_resetForTests() so the next call reads it again.
#pragma once

#include <string>
#include <vector>

enum NSSearchPathDirectory {
  NSLibraryDirectory = 5,
  NSDocumentDirectory = 9,
  NSCachesDirectory = 13,
  NSApplicationSupportDirectory = 14,
};
enum NSSearchPathDomainMask { NSUserDomainMask = 1 };

std::string NSHomeDirectory();
// The account's home folder: $HOME, else the one the password database
// names, else /tmp.
std::string Sandbox_accountHome();
std::string NSTemporaryDirectory();
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domain, bool expandTilde);

void Sandbox_setHomeForTests(const std::string& home);
void Sandbox_resetForTests();

// Path text, as the platform's NSString path members.
std::string NSString_stringByAppendingPathComponent(const std::string& path, const std::string& component);
std::string NSString_lastPathComponent(const std::string& path);
std::string NSString_stringByDeletingLastPathComponent(const std::string& path);
std::string NSString_pathExtension(const std::string& path);
std::string NSString_stringByDeletingPathExtension(const std::string& path);
std::string NSString_stringByAppendingPathExtension(const std::string& path, const std::string& ext);
