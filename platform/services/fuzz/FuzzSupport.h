// Shared by the fuzz targets and their seed programs: a private scratch
// folder per process, and small file helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sanitizer/common_interface_defs.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fuzzsupport {

// Scratch folders are named so, each held by its run through a read lock
// on the folder (an open file description's record lock: the stores' flock
// on a folder they write in, FolderLock, never meets it).
inline constexpr const char* kScratchPrefix = "kalmora-fuzz.";
// A folder made this recently may not be locked yet by its run.
inline constexpr int kScratchGraceSeconds = 5;

inline bool lockFolder(int fd) {
  struct flock l {};
  l.l_type = F_RDLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

inline bool folderHeld(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &l) != 0 || l.l_type != F_UNLCK;
}

// Removes the scratch folders under `base` that no live run holds: a run
// that ends without its exit handlers (libFuzzer's -timeout, a crash, the
// test's timeout killing it) leaves its folder, and the next run takes it away.
inline void removeLeftoverScratch(const std::string& base) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(kScratchPrefix, 0) != 0) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && std::time(nullptr) - st.st_mtime > kScratchGraceSeconds &&
        !folderHeld(fd)) {
      std::error_code removed;
      std::filesystem::remove_all(it->path(), removed);
    }
    ::close(fd);
  }
}

// Made once under $TMPDIR, else in memory (/dev/shm: the stores flush every
// write to the disk, which would cost most of each run), else /tmp; removed
// at exit (kept alive for the exit handler, which runs after ordinary
// statics are gone). Its lock lasts as long as the process, however it ends.
inline const std::string& scratch() {
  static const std::string* dir = [] {
    const char* t = std::getenv("TMPDIR");
    std::string base = t && *t ? t : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    removeLeftoverScratch(base);
    auto* pattern = new std::string(base + "/" + kScratchPrefix + "XXXXXX");
    if (!mkdtemp(pattern->data())) std::abort();
    const int fd = ::open(pattern->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || !lockFolder(fd)) std::abort();  // the descriptor stays open: the lock with it
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch(), ec);
    });
    return pattern;
  }();
  return *dir;
}

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
  return std::fclose(f) == 0 && ok;
}
inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeFile(path, bytes.data(), bytes.size());
}
inline bool writeFile(const std::string& path, const std::string& text) {
  return writeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// A fault the target found: reported where the sanitizers report (stderr
// may be closed by -close_fd_mask) and ended the libFuzzer way.
[[noreturn]] inline void fault(const char* what) {
  __sanitizer_report_error_summary((std::string("fuzz fault: ") + what).c_str());
  std::abort();
}

}  // namespace fuzzsupport
