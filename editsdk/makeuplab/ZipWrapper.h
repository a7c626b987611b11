// Reads the makeup model archive into memory: one byte matrix per known
// entry ("a.json", "b.bin", "c.bin" into slots 0, 1, 2).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

struct buffer_packet {
  unsigned char* data = nullptr;
  size_t length = 0;
};

class ZipWrapper {
 public:
  ZipWrapper() = default;
  // Also closes an archive a failed read left open.
  ~ZipWrapper();
  ZipWrapper(const ZipWrapper&) = delete;
  ZipWrapper& operator=(const ZipWrapper&) = delete;

  // Prints "%ld entries in the zip file" when the archive opens.
  bool UnzipOpenFile(const char* path);
  // The list becomes three slots; the matrices are the caller's to delete.
  bool UnzipFileTo(bool, std::vector<cv::Mat*>& list);
  bool UnzipFileTo(const char*, bool);
  bool UnzipCloseFile();

 private:
  void* m_zipWriter = nullptr;
  void* m_unzFile = nullptr;
  std::string m_password;
};
