#ifndef QVDNN_PORT_ENV_H_
#define QVDNN_PORT_ENV_H_

#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/library/status.h"

namespace qvd {
namespace port {

class FileSystem;
class LogWriter;

// Records nothing on this platform; kept for the interface.
class MallocLogger {
 public:
  virtual ~MallocLogger() = default;
};

class Env {
 public:
  virtual int64_t now_micros() = 0;
  virtual Status advise_free(void* addr, size_t length) = 0;
  virtual Status get_cpu_max_freq(std::vector<float>* frequency) = 0;
  virtual Status sched_set_affinity(const std::vector<size_t>& cpu_ids) = 0;
  virtual FileSystem* file_system() = 0;
  virtual LogWriter* log_writer() = 0;
  virtual std::vector<std::string> back_trace(int max_frames) = 0;
  virtual std::unique_ptr<MallocLogger> new_malloc_logger() = 0;

 protected:
  // Never deleted: the process-wide instance lives until exit.
  ~Env() = default;
};

Env* env();

}  // namespace port
}  // namespace qvd

#endif  // QVDNN_PORT_ENV_H_
