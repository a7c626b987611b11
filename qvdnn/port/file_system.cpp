/*
 * Implements file access, with mmap for reading and stdio for writing, and the console log.
 * FileSystem opens a file and gives the caller a ReadOnlyMemoryRegion or a WritableFile, whose
 * destructor releases the mapping or the stream. Failures come back as RUNTIME_ERROR; the writing
 * side also logs errno, while the reading side returns the status alone.
 */
#include "qvdnn/port/file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qvdnn/utils/logging.h"

namespace qvd {
namespace port {

namespace {
// These failures carry the code name as their message, as a copied status does.
Status runtime_error_copy() {
  const Status fresh(Status::RUNTIME_ERROR);
  return Status(fresh);
}
}  // namespace

ReadOnlyMemoryRegion::~ReadOnlyMemoryRegion() {
  // Length 0 marks a region without a mapping, and munmap rejects a zero length.
  if (length_ != 0) munmap(const_cast<void*>(data_), static_cast<size_t>(length_));
}

WritableFile::~WritableFile() {
  if (file_ != nullptr) fclose(file_);
}

Status WritableFile::append(const char* data, size_t length) {
  // fwrite may only fill the stdio buffer, so a full disk can first show up in flush() or close().
  size_t written = fwrite(data, 1, length, file_);
  if (written != length) {
    LOG(ERROR) << "Failed to append file: " << path_ << ", requested: " << length
               << ", written: " << written << ", error: " << errno;
    return Status::RUNTIME_ERROR;
  }
  return Status::SUCCESS;
}

Status WritableFile::close() {
  if (fclose(file_) != 0) {
    LOG(ERROR) << "Failed to close file: " << path_ << ", error: " << errno;
    return Status::RUNTIME_ERROR;
  }
  // Cleared so that the destructor does not close the stream a second time.
  file_ = nullptr;
  return Status::SUCCESS;
}

Status WritableFile::flush() {
  // Hands the buffered bytes to the kernel; it does not force them to disk as fsync would.
  if (fflush(file_) != 0) {
    LOG(ERROR) << "Failed to flush file: " << path_ << ", error: " << errno;
    return Status::RUNTIME_ERROR;
  }
  return Status::SUCCESS;
}

Status FileSystem::new_read_only_memory_region(const std::string& path,
                                               std::unique_ptr<ReadOnlyMemoryRegion>* result) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return runtime_error_copy();
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0) {
    // mmap refuses a zero length, so an empty file becomes a null region of length 0 and counts as
    // success.
    result->reset(new ReadOnlyMemoryRegion(nullptr, 0));
    close(fd);
    return Status::SUCCESS;
  }
  void* addr = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (addr == MAP_FAILED) return runtime_error_copy();
  result->reset(new ReadOnlyMemoryRegion(addr, st.st_size));
  return Status::SUCCESS;
}

Status FileSystem::new_writable_file(const std::string& path, std::unique_ptr<WritableFile>* result) {
  // Mode "w" creates the file or cuts an existing one to zero length.
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) {
    LOG(ERROR) << "Failed to open file to write: " << path << ", error: " << errno;
    return Status::RUNTIME_ERROR;
  }
  result->reset(new WritableFile(path, f));
  return Status::SUCCESS;
}

void LogWriter::write_log(const char* file, int line, int severity, const char* message) {
  static const char kLetters[] = "IWEF";
  // Severities 1 to 4 pick I, W, E and F, so 3 gives 'E'; a value outside that range falls back to
  // 'I'.
  char letter = (severity >= 1 && severity <= 4) ? kLetters[severity - 1] : 'I';
  printf("%c %s:%d] %s\n", letter, file, line, message);
  // Flushed per line: a fatal line must not die in a pipe buffer at abort().
  fflush(stdout);
  if (severity >= FATAL) {
    fprintf(stderr, "%c %s:%d] %s\n", letter, file, line, message);
  }
}

}  // namespace port
}  // namespace qvd
