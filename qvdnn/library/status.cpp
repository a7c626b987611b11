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
    default: return std::to_string(code);
  }
}
const std::string kEmpty;
}  // namespace

Status::Status() : Status(SUCCESS) {}

Status::Status(Code code) : state_(new State{code, std::string()}) {}

Status::Status(Code code, const std::string& message) : state_(new State{code, message}) {}

Status::Status(const Status& other) : state_(new State{other.code(), other.information()}) {}

Status::Status(Status&& other) noexcept = default;

Status& Status::operator=(const Status& other) {
  if (this != &other) state_.reset(new State{other.code(), other.information()});
  return *this;
}

Status& Status::operator=(Status&& other) noexcept = default;

Status::~Status() = default;

// A moved-from status has no record; reading it is outside the contract, but
// it reads as a failure rather than crashing.
Status::Code Status::code() const {
  return state_ ? static_cast<Code>(state_->code) : RUNTIME_ERROR;
}

const std::string& Status::message() const { return state_ ? state_->message : kEmpty; }

std::string Status::information() const {
  const std::string name = code_name(code());
  if (message().empty()) return name;
  return name + ": " + message();
}

std::ostream& operator<<(std::ostream& os, const Status& status) {
  return os << status.information();
}

}  // namespace qvd
