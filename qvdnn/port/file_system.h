/*
 * Declares the owners of a mapped file and of an open output stream, the factory that creates
 * both, and the log sink. Each owner releases its resource on destruction, and callers receive it
 * through a unique_ptr.
 */
#ifndef QVDNN_PORT_FILE_SYSTEM_H_
#define QVDNN_PORT_FILE_SYSTEM_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "qvdnn/library/status.h"

namespace qvd {
namespace port {

class ReadOnlyMemoryRegion {
 public:
  // A nonzero length must describe a live mmap mapping, since the destructor passes both values to
  // munmap.
  ReadOnlyMemoryRegion(const void* data, int64_t length) : data_(data), length_(length) {}
  virtual ~ReadOnlyMemoryRegion();
  // Null when length() is 0; otherwise the pointer is good only while the region lives.
  virtual const void* data() const { return data_; }
  virtual int64_t length() const { return length_; }

 private:
  const void* data_;
  int64_t length_;
};

class WritableFile {
 public:
  // Takes over the open stream; the path serves only the error messages.
  WritableFile(const std::string& path, FILE* file) : path_(path), file_(file) {}
  virtual ~WritableFile();
  virtual Status append(const char* data, size_t length);
  virtual Status close();
  virtual Status flush();

 private:
  std::string path_;
  FILE* file_;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Status new_read_only_memory_region(const std::string& path,
                                             std::unique_ptr<ReadOnlyMemoryRegion>* result);
  virtual Status new_writable_file(const std::string& path, std::unique_ptr<WritableFile>* result);
};

class LogWriter {
 public:
  virtual ~LogWriter() = default;
  virtual void write_log(const char* file, int line, int severity, const char* message);
};

}  // namespace port
}  // namespace qvd

#endif  // QVDNN_PORT_FILE_SYSTEM_H_
