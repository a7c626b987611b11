// Standard folders and safe copies.
//
//   NSFileManager_documentPath("order-1")  // <home>/Documents/order-1
//   NSFileManager_documentPath("../x")     // nothing: a name stays in its folder
//   NSFileManager_copyItemAtPath(*fm, src, dst, /*atomically=*/true, /*isOverwrite=*/true, &err);
#pragma once

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"

#include <optional>
#include <string>

// The folder, or "<folder>/<name>" with a name. A name holding "/", or one
// that is "." or "..", would leave the folder and answers nothing.
std::optional<std::string> NSFileManager_documentPath(const std::optional<std::string>& name = std::nullopt);
std::optional<std::string> NSFileManager_cachePath(const std::optional<std::string>& name = std::nullopt);
std::optional<std::string> NSFileManager_libPath(const std::optional<std::string>& name = std::nullopt);
// The temporary folder (ending in "/") with the name appended directly.
std::optional<std::string> NSFileManager_tempPath(const std::optional<std::string>& name = std::nullopt);
// The app group's shared container; the Library folder when there is none,
// which is always the case on this platform.
std::optional<std::string> NSFileManager_sharePath(const std::optional<std::string>& name, const std::string& appGroup);

// Atomic copies go through "<destination>.temp", which never stays behind.
// With isOverwrite an existing destination is replaced (a file in one
// rename, so it is never missing); an empty path fails.
bool NSFileManager_copyItemAtPath(const NSFileManager& fm, const std::string& src, const std::string& dst,
                                  bool atomically, bool isOverwrite, NSError* error = nullptr);
bool NSFileManager_copyItemAtPath(const NSFileManager& fm, const std::string& src, const std::string& dst,
                                  bool atomically, NSError* error = nullptr);
bool NSFileManager_copyItemAtURL(const NSFileManager& fm, const NSURL& src, const NSURL& dst, bool atomically,
                                 NSError* error = nullptr);
// A path or "file://" URL text; true when the item exists and was marked.
bool NSFileManager_skipBackupAttributeToItemAtFilePath(const NSFileManager& fm, const std::string& pathOrURL);
