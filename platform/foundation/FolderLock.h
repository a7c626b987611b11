// An exclusive lock on a folder (flock on the folder itself), held for the
// object's life: for a read-modify-write of files in it that another copy of
// the app may make at the same time. No lock file is added to the folder.
// Where the folder cannot be opened nothing is locked.
#pragma once

#include <string>

class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};
