/*
 * Wraps minizip to pull a small set of named entries out of an archive. UnzipOpenFile must succeed
 * before UnzipFileTo, which walks the entries, collects each one in packets and joins them into a
 * single-column matrix. UnzipCloseFile may be called at any point, and both the destructor and a
 * new open rely on that.
 */
#include "editsdk/makeuplab/ZipWrapper.h"

#include <cstdio>
#include <cstring>

#include <unzip.h>
#include <zip.h>

namespace {
void say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}
}  // namespace

ZipWrapper::~ZipWrapper() {
  m_password.clear();
  if (m_zipWriter) zipClose(static_cast<zipFile>(m_zipWriter), nullptr);
  m_zipWriter = nullptr;
  UnzipCloseFile();
}

bool ZipWrapper::UnzipOpenFile(const char* path) {
  if (!path) return false;
  // A second open replaces the first archive without leaking it.
  UnzipCloseFile();
  m_unzFile = unzOpen(path);
  if (m_unzFile) {
    unz_global_info info;
    // The count is only printed; failing to get it doesn't fail the open.
    if (unzGetGlobalInfo(static_cast<unzFile>(m_unzFile), &info) == UNZ_OK) {
      std::printf("%ld entries in the zip file\n", static_cast<long>(info.number_entry));
      std::fflush(stdout);
    }
  }
  return m_unzFile != nullptr;
}

bool ZipWrapper::UnzipFileTo(bool, std::vector<cv::Mat*>& list) {
  unzFile zip = static_cast<unzFile>(m_unzFile);
  if (!zip) {
    say("unzGoToFirstFile failed.\n");
    return false;
  }
  int ret = unzGoToFirstFile(zip);
  unsigned char buffer[4096];
  std::memset(buffer, 0, sizeof buffer);
  list.resize(3, nullptr);
  // Marks the slots filled by this call. The resize keeps pointers the list already held, and
  // those must not be deleted as duplicates.
  bool made[3] = {false, false, false};
  if (ret != UNZ_OK) {
    say("unzGoToFirstFile failed.\n");
    return false;
  }
  do {
    ret = m_password.empty() ? unzOpenCurrentFile(zip) : unzOpenCurrentFilePassword(zip, m_password.c_str());
    if (ret != UNZ_OK) {
      say("unzOpenCurrentFile failed.\n");
      // Matrices from earlier entries stay in the list on this return, and the caller still has to
      // delete them.
      return false;
    }
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      say("unzOpenCurrentFile failed.\n");
      unzCloseCurrentFile(zip);
      return false;
    }
    // The first query gives the name's length, the second the name itself; the extra byte is for
    // the terminator, so "a.json" needs 7.
    std::vector<char> name(info.size_filename + 1, '\0');
    unzGetCurrentFileInfo(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0);
    name[info.size_filename] = '\0';

    std::vector<buffer_packet> packets;
    size_t total = 0;
    int got = 0;
    // A positive result is a byte count, 0 the end of the entry and a negative one an error. An
    // entry of 10000 bytes takes at least three reads of up to 4096.
    while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
      buffer_packet p;
      p.data = new unsigned char[got];
      p.length = static_cast<size_t>(got);
      std::memcpy(p.data, buffer, p.length);
      packets.push_back(p);
      total += p.length;
    }
    if (got < 0) say("Failed to reading zip file\n");
    // An empty entry makes no matrix, so its slot is left as it was.
    if (!packets.empty()) {
      auto* m = new cv::Mat(static_cast<int>(total), 1, CV_8UC1);
      size_t at = 0;
      for (buffer_packet& p : packets) {
        std::memcpy(m->data + at, p.data, p.length);
        at += p.length;
        delete[] p.data;
      }
      int slot = -1;
      // The whole stored name must match, so an entry inside a folder, such as "x/a.json", is
      // dropped.
      if (std::strcmp(name.data(), "a.json") == 0) slot = 0;
      else if (std::strcmp(name.data(), "b.bin") == 0) slot = 1;
      else if (std::strcmp(name.data(), "c.bin") == 0) slot = 2;
      if (slot >= 0) {
        // A name met twice keeps its last entry; the earlier one is freed.
        if (made[slot]) delete list[slot];
        list[slot] = m;
        made[slot] = true;
      } else {
        delete m;
      }
    }
    unzCloseCurrentFile(zip);
    ret = unzGoToNextFile(zip);
  } while (ret == UNZ_OK);
  // True says the walk ended, not that all three names were found.
  return true;
}

bool ZipWrapper::UnzipFileTo(const char*, bool) { return false; }

bool ZipWrapper::UnzipCloseFile() {
  m_password.clear();
  if (!m_unzFile) return true;
  const int ret = unzClose(static_cast<unzFile>(m_unzFile));
  // Cleared even when the close reports an error, so the handle is never closed twice.
  m_unzFile = nullptr;
  return ret == UNZ_OK;
}
