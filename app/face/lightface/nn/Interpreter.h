// The network runtime of the face library, shaped like the calls its models
// make: an interpreter made from a model file in memory, a CPU session with
// a thread count, input resizing, runs and host copies of named outputs.
//
//   std::shared_ptr<Interpreter> net(Interpreter::createFromBuffer(bytes, size));
//   ScheduleConfig config;  config.numThread = 1;
//   Session* s = net->createSession(config);
//   Tensor* in = net->getSessionInput(s, nullptr);
//   net->resizeTensor(in, {1, 3, 96, 96});  net->resizeSession(s);
//   ... fill in ...;  net->runSession(s);
//   Tensor* out = net->getSessionOutput(s, "613");
//
// The model file is a pack of engine models (ModelPack.h); an unreadable
// file gives no interpreter.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/face/lightface/nn/ImageProcess.h"
#include "app/face/lightface/nn/ModelPack.h"
#include "app/face/lightface/nn/Tensor.h"

namespace qvlf {
namespace nn {

enum ForwardType { FORWARD_CPU = 0 };

struct BackendConfig {
  enum MemoryMode { Memory_Normal = 0, Memory_High = 1, Memory_Low = 2 };
  enum PowerMode { Power_Normal = 0, Power_High = 1, Power_Low = 2 };
  enum PrecisionMode { Precision_Normal = 0, Precision_High = 1, Precision_Low = 2 };
  MemoryMode memory = Memory_Normal;
  PowerMode power = Power_Normal;
  PrecisionMode precision = Precision_Normal;
  void* sharedContext = nullptr;
};

struct ScheduleConfig {
  ForwardType type = FORWARD_CPU;
  int numThread = 4;
  enum Path { Op = 0, Tensor = 1 };
  int mode = Op;
  ForwardType backupType = FORWARD_CPU;
  BackendConfig* backendConfig = nullptr;
};

class Session;
class Head;

class Interpreter {
 public:
  // nullptr for a buffer that is not a model pack. The bytes are copied.
  static Interpreter* createFromBuffer(const void* buffer, size_t size);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // nullptr when the nets cannot be built (or the model was released).
  Session* createSession(const ScheduleConfig& config);
  bool releaseSession(Session* session);
  // The session's single input; the name is not needed.
  Tensor* getSessionInput(const Session* session, const char* name);
  // nullptr for an unknown name.
  Tensor* getSessionOutput(const Session* session, const char* name);
  void resizeTensor(Tensor* tensor, const std::vector<int>& dims);
  // Sizes the outputs for the input's current shape.
  ErrorCode resizeSession(Session* session);
  // Drops the model file; existing sessions keep running.
  void releaseModel();
  ErrorCode runSession(Session* session) const;

  HeadKind kind() const { return kind_; }
  // Why the last createSession failed.
  const std::string& lastError() const { return error_; }
  // Threads of a session's nets, as configured.
  static int sessionThreads(const Session* session);

 private:
  Interpreter() = default;
  std::vector<uint8_t> pack_;
  HeadKind kind_ = HeadKind::kPlain;
  std::vector<PackedNet> nets_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::string error_;
};

}  // namespace nn
}  // namespace qvlf
