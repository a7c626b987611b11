// Turns a file read-only for every user of the test, root included.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// The immutable flag where the file system and the user allow it, else the
// file's mode; false when neither holds (root without the flag's right).
inline bool makeFileReadOnly(const std::string& path, bool readOnly) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    int flags = 0;
    bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (set) {
      flags = readOnly ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    if (set) return true;
  }
  if (geteuid() == 0) return false;
  return chmod(path.c_str(), readOnly ? 0444 : 0644) == 0;
}
