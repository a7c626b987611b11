/*
 * Owns the model pack and the sessions built from it, and runs single nets on the engine.
 * createFromBuffer parses the pack, createSession has a Head build the nets, resizeSession lets
 * that Head set up the outputs for the input's shape, and runSession hands it the input and
 * outputs. A session must be resized successfully before it can run. EngineNet wraps one engine
 * model, with buffers allocated at build and reused by each run.
 */
#include "app/face/lightface/nn/Interpreter.h"

#include <algorithm>
#include <map>

#include "app/face/lightface/nn/Head.h"

namespace qvlf {
namespace nn {

class Session {
 public:
  int threads = 1;
  Tensor input;
  // resizeSession empties this map, so output pointers obtained earlier must be fetched again
  // afterwards.
  std::map<std::string, Tensor> outputs;
  std::unique_ptr<Head> head;
  bool sized = false;
};

Interpreter* Interpreter::createFromBuffer(const void* buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  std::unique_ptr<Interpreter> net(new Interpreter());
  // Parsing works on the interpreter's own copy, so the caller may free the buffer once this
  // returns.
  net->pack_.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
  if (!ReadModelPack(net->pack_.data(), net->pack_.size(), &net->kind_, &net->nets_)) return nullptr;
  return net.release();
}

// Defined here because destroying the unique_ptrs to Session needs the complete type, which the
// header only declares.
Interpreter::~Interpreter() = default;

Session* Interpreter::createSession(const ScheduleConfig& config) {
  if (pack_.empty()) {
    error_ = "the model was released";
    return nullptr;
  }
  auto session = std::make_unique<Session>();
  // Zero or a negative thread count becomes 1.
  session->threads = std::max(1, config.numThread);
  session->head = MakeHead(kind_);
  error_.clear();
  if (!session->head || !session->head->build(nets_, session->threads, &error_)) return nullptr;
  // Only a fully built session is stored. The interpreter keeps ownership, and growth of the
  // vector moves the unique_ptrs rather than the sessions, so pointers returned earlier stay
  // valid.
  sessions_.push_back(std::move(session));
  return sessions_.back().get();
}

bool Interpreter::releaseSession(Session* session) {
  // Compares addresses without dereferencing the argument, so null or a pointer from another
  // interpreter just gives false.
  auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == session; });
  if (it == sessions_.end()) return false;
  sessions_.erase(it);
  return true;
}

Tensor* Interpreter::getSessionInput(const Session* session, const char*) {
  return session ? &const_cast<Session*>(session)->input : nullptr;
}

Tensor* Interpreter::getSessionOutput(const Session* session, const char* name) {
  if (!session || !name) return nullptr;
  auto& outputs = const_cast<Session*>(session)->outputs;
  auto it = outputs.find(name);
  return it == outputs.end() ? nullptr : &it->second;
}

void Interpreter::resizeTensor(Tensor* tensor, const std::vector<int>& dims) {
  // Changes the tensor alone; the session's outputs are not refitted until resizeSession is
  // called.
  if (tensor && tensor->shape() != dims) tensor->reshape(dims);
}

ErrorCode Interpreter::resizeSession(Session* session) {
  if (!session) return INVALID_VALUE;
  // Cleared first so that no output of the previous shape survives, even when the head rejects the
  // new one.
  session->outputs.clear();
  session->sized = session->head->resize(session->input.shape(), &session->outputs);
  return session->sized ? NO_ERROR : INVALID_VALUE;
}

void Interpreter::releaseModel() {
  pack_.clear();
  // clear alone would keep the capacity, so this asks for the memory back. The empty pack is also
  // what makes createSession refuse from now on.
  pack_.shrink_to_fit();
  nets_.clear();
}

ErrorCode Interpreter::runSession(Session* session) const {
  if (!session || !session->sized) return INVALID_VALUE;
  return session->head->run(session->input, &session->outputs);
}

int Interpreter::sessionThreads(const Session* session) { return session ? session->threads : 0; }

// EngineNet

size_t EngineNet::inputSize() const {
  size_t n = 1;
  // Dimensions {1, 3, 96, 96} give 27648 floats. Before a successful build there is no input, and
  // at(0) throws.
  for (int64_t d : info_.inputs.at(0).dims) n *= static_cast<size_t>(d);
  return n;
}

bool EngineNet::build(const PackedNet& net, int threads, std::string* error) {
  if (net.inputs.size() != 1 || net.outputs.empty()) {
    *error = net.name + ": a net needs one input and some outputs";
    return false;
  }
  qvd::EngineConfig config(qvd::CPU);
  config.set_cpu_thread_policy(threads, 0);
  std::vector<std::string> outs;
  for (const auto& o : net.outputs) outs.push_back(o.name);
  qvd::Status status;
  engine_ = qvd::create_engine_from_buffer(net.model, net.size, {net.inputs[0].name}, outs, config, &status);
  if (!engine_) {
    *error = net.name + ": the engine refused the model";
    return false;
  }
  // Must precede the allocations below, since inputSize and the output loop read info_.
  info_ = net;
  info_.model = nullptr;  // the engine keeps its own copy
  // The array deleter matches new[], and the parentheses zero the buffer.
  in_.reset(new float[inputSize()](), std::default_delete<float[]>());
  out_.clear();
  for (const auto& o : info_.outputs) {
    size_t n = 1;
    for (int64_t d : o.dims) n *= static_cast<size_t>(d);
    out_.emplace_back(new float[n](), std::default_delete<float[]>());
  }
  return true;
}

// The caller must supply at least inputSize() floats, as the length is not checked here.
bool EngineNet::run(const float* input, std::vector<std::vector<float>>* outputs) {
  if (!engine_) return false;
  const size_t n = inputSize();
  std::copy(input, input + n, in_.get());
  const auto& in = info_.inputs[0];
  std::map<std::string, qvd::EngineTensor> inputs{
      {in.name, qvd::EngineTensor(in.dims, in_, in.dims.size() == 4 ? qvd::NCHW : qvd::NONE)}};
  // Image-shaped outputs come back channels last, the order the networks
  // were written in (anchors, then values per anchor).
  std::map<std::string, qvd::EngineTensor> outs;
  for (size_t i = 0; i < info_.outputs.size(); ++i) {
    const auto& o = info_.outputs[i];
    // Only the order of dimensions changes, so the buffer sized at build still fits: {1, 18, 12,
    // 10} is requested as {1, 12, 10, 18}.
    if (o.dims.size() == 4)
      outs.emplace(o.name, qvd::EngineTensor({o.dims[0], o.dims[2], o.dims[3], o.dims[1]}, out_[i], qvd::NHWC));
    else
      outs.emplace(o.name, qvd::EngineTensor(o.dims, out_[i], qvd::NONE));
  }
  if (engine_->run(inputs, &outs) != qvd::Status::SUCCESS) return false;
  outputs->resize(info_.outputs.size());
  for (size_t i = 0; i < info_.outputs.size(); ++i) {
    const auto& t = outs.at(info_.outputs[i].name);
    // Counted from the tensor's shape after the run. The values are then copied out, so a later
    // run cannot overwrite the caller's results.
    size_t count = 1;
    for (int64_t d : t.shape()) count *= static_cast<size_t>(d);
    (*outputs)[i].assign(t.data().get(), t.data().get() + count);
  }
  return true;
}

}  // namespace nn
}  // namespace qvlf
