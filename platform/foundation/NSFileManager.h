// File manager and whole-file reads and writes.
//
//   auto fm = NSFileManager::defaultManager();
//   bool dir = false;
//   if (!fm->fileExistsAtPath(p, &dir)) fm->createDirectoryAtPath(p, true);
//   fm->createFileAtPath(file, bytes);                // replaces an existing file
//   NSError err; if (!fm->removeItemAtPath(file, &err)) log(err.description());
//   auto attrs = fm->attributesOfItemAtPath(file);    // NSFileSize, NSFileType, NSFileModificationDate
//   std::optional<NSData> d = NSData_dataWithContentsOfFile(file);
//
// Errors use NSCocoaErrorDomain codes: 4 no such file, 513 no permission,
// 516 destination exists, 512 any other write failure, 260 read failure.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* NSFileSize = "NSFileSize";
inline constexpr const char* NSFileType = "NSFileType";
inline constexpr const char* NSFileModificationDate = "NSFileModificationDate";
inline constexpr const char* NSFilePosixPermissions = "NSFilePosixPermissions";
inline constexpr const char* NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* NSFileTypeUnknown = "NSFileTypeUnknown";

enum NSCocoaFileError : long {
  NSFileNoSuchFileError = 4,
  NSFileReadUnknownError = 256,
  NSFileReadNoSuchFileError = 260,
  NSFileWriteUnknownError = 512,
  NSFileWriteNoPermissionError = 513,
  NSFileWriteFileExistsError = 516,
};

class NSFileManager : public NSObject {
 public:
  static std::shared_ptr<NSFileManager> defaultManager();

  bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;
  // Attributes may carry NSFilePosixPermissions (an integer); others are ignored.
  bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                             const Value* attributes = nullptr, NSError* error = nullptr) const;
  bool createFileAtPath(const std::string& path, const NSData& contents, const Value* attributes = nullptr) const;
  // Removes a file or a whole folder tree.
  bool removeItemAtPath(const std::string& path, NSError* error = nullptr) const;
  // Both fail when the destination exists.
  bool moveItemAtPath(const std::string& src, const std::string& dst, NSError* error = nullptr) const;
  bool copyItemAtPath(const std::string& src, const std::string& dst, NSError* error = nullptr) const;
  // Names (not paths) of the folder's entries, sorted.
  std::vector<std::string> contentsOfDirectoryAtPath(const std::string& path, NSError* error = nullptr) const;
  // Every item below the folder, as paths relative to it, in the order of a
  // directory enumeration: each entry (sorted) followed by what lies in it.
  // Symbolic links to folders are listed, not entered. Empty when missing.
  std::vector<std::string> subpathsOfDirectoryAtPath(const std::string& path) const;
  std::optional<Value> attributesOfItemAtPath(const std::string& path, NSError* error = nullptr) const;
  std::optional<NSData> contentsAtPath(const std::string& path) const;
  std::string temporaryDirectory() const;
};

std::optional<NSData> NSData_dataWithContentsOfFile(const std::string& path);
// Atomically: write a sibling temporary file, then rename it over the target.
bool NSData_writeToFile(const NSData& data, const std::string& path, bool atomically);
// Removes from the folder the temporary files of atomic writes whose process
// ended before the rename ("<name>.tmp-<pid>-<n>" of a process that is gone;
// with ofName, only those of that name); those of running processes stay.
// Answers how many went.
size_t NSData_removeStaleTemporaryFiles(const std::string& folder, const std::string& ofName = "");
std::optional<std::string> NSString_stringWithContentsOfFile(const std::string& path, NSError* error = nullptr);
bool NSString_writeToFile(const std::string& text, const std::string& path, bool atomically, NSError* error = nullptr);

// The exclude-from-backup resource value (NSURLIsExcludedFromBackupKey) of a
// file URL. Kept as an extended attribute where the file system has them.
bool NSURL_setExcludedFromBackup(const std::string& path, bool excluded, NSError* error = nullptr);
bool NSURL_isExcludedFromBackup(const std::string& path);
