#ifndef QVDNN_LIBRARY_STATUS_H_
#define QVDNN_LIBRARY_STATUS_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace qvd {

// Result of every fallible engine call. Copies carry the source's
// information() text as their message; callers rely on that form.
class Status {
 public:
  enum Code : int32_t {
    SUCCESS = 0,
    INVALID_ARGS = 1,
    OUT_OF_RESOURCES = 2,
    UNSUPPORTED = 3,
    RUNTIME_ERROR = 4,
  };

  Status();
  Status(Code code);  // NOLINT: statuses are built from bare codes everywhere
  Status(Code code, const std::string& message);
  Status(const Status& other);
  Status(Status&& other) noexcept;
  Status& operator=(const Status& other);
  Status& operator=(Status&& other) noexcept;
  ~Status();

  Code code() const;
  const std::string& message() const;
  std::string information() const;

  bool operator==(Code code) const { return this->code() == code; }
  bool operator!=(Code code) const { return this->code() != code; }

 private:
  // The code is held in place and only a message on the heap: every engine
  // call returns a status, and a success built from its code alone costs
  // no allocation.
  int32_t code_;
  std::unique_ptr<std::string> message_;
};

std::ostream& operator<<(std::ostream& os, const Status& status);

}  // namespace qvd

#endif  // QVDNN_LIBRARY_STATUS_H_
