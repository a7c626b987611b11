/*
 * Implements the status value returned by engine calls: a code plus an optional heap-held message.
 * Copying goes through information() and so rewrites the message, while moving transfers it
 * unchanged.
 */
#include "qvdnn/library/status.h"

namespace qvd {

namespace {
std::string code_name(int32_t code) {
  switch (code) {
    case Status::SUCCESS: return "Success";
    case Status::INVALID_ARGS: return "Invalid Arguments";
    case Status::OUT_OF_RESOURCES: return "Out of Resources";
    case Status::UNSUPPORTED: return "Unsupported";
    case Status::RUNTIME_ERROR: return "Runtime error";
    // A number outside the enum prints as itself, so 7 gives "7".
    default: return std::to_string(code);
  }
}
const std::string kEmpty;

// An empty message is stored as null, which message() reads back as kEmpty.
std::unique_ptr<std::string> message_copy(const std::string& message) {
  return message.empty() ? nullptr : std::make_unique<std::string>(message);
}
}  // namespace

Status::Status() : Status(SUCCESS) {}

Status::Status(Code code) : code_(code) {}

Status::Status(Code code, const std::string& message) : code_(code), message_(message_copy(message)) {}

// The text grows with each copy: INVALID_ARGS with "bad" is copied with the message "Invalid
// Arguments: bad", and a copy of a bare success holds "Success".
Status::Status(const Status& other) : code_(other.code()), message_(message_copy(other.information())) {}

// A moved-from status has no record; reading it is outside the contract, but
// it reads as a failure rather than crashing.
Status::Status(Status&& other) noexcept : code_(other.code_), message_(std::move(other.message_)) {
  other.code_ = RUNTIME_ERROR;
}

Status& Status::operator=(const Status& other) {
  if (this != &other) {
    code_ = other.code();
    message_ = message_copy(other.information());
  }
  return *this;
}

Status& Status::operator=(Status&& other) noexcept {
  // Without this guard a self-move would end with the status's own code set to RUNTIME_ERROR.
  if (this != &other) {
    code_ = other.code_;
    message_ = std::move(other.message_);
    other.code_ = RUNTIME_ERROR;
  }
  return *this;
}

Status::~Status() = default;

Status::Code Status::code() const { return static_cast<Code>(code_); }

// The reference may point into this status, so it must not outlive it or a later assignment to it.
const std::string& Status::message() const { return message_ ? *message_ : kEmpty; }

std::string Status::information() const {
  const std::string name = code_name(code());
  if (message().empty()) return name;
  return name + ": " + message();
}

std::ostream& operator<<(std::ostream& os, const Status& status) {
  return os << status.information();
}

}  // namespace qvd
